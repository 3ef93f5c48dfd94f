#pragma once
// Plain reads of a SEG-Y file: one seek, then exact reads, or positional
// reads that any thread may make on one shared descriptor. Every
// failure comes back as an IoError value (the prefetch thread hands them on
// as values); a read that ends early is UnexpectedEof.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "quarvel_seismic_io/io_error.hpp"

namespace quarvel_seismic_io {

class SegyFile {
 public:
  SegyFile() = default;
  SegyFile(SegyFile&& other) noexcept;
  SegyFile& operator=(SegyFile&& other) noexcept;
  SegyFile(const SegyFile&) = delete;
  SegyFile& operator=(const SegyFile&) = delete;
  ~SegyFile();

  // Opens the file for reading into `out`.
  [[nodiscard]] static std::optional<IoError> open(const std::filesystem::path& path, SegyFile& out);

  // The length from the file's metadata.
  [[nodiscard]] std::optional<IoError> size(std::uint64_t& out) const;
  [[nodiscard]] std::optional<IoError> seek(std::uint64_t offset);
  // Fills the whole buffer from the current position.
  [[nodiscard]] std::optional<IoError> read_exact(std::span<std::uint8_t> buffer);
  // Fills the whole buffer from `offset`, leaving the position alone, so
  // several threads may read at once. A read past the end is the Os error
  // EIO, as the platform's positional reads report it.
  [[nodiscard]] std::optional<IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
  // Whether the file ends at `offset` (a read there finds nothing).
  [[nodiscard]] std::optional<IoError> at_end(std::uint64_t offset, bool& out) const;

 private:
  int fd_ = -1;
};

}  // namespace quarvel_seismic_io
