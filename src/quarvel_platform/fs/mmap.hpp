#pragma once
// Memory mappings with RAII. A zero-length file maps to an empty view (mmap
// itself refuses length 0). Failures throw std::system_error carrying errno;
// callers turn its code() into their own error kind.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace quarvel_platform::fs {

// A read-only private mapping of a whole file.
class MappedFile {
 public:
  static MappedFile open(const std::filesystem::path& path);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  friend class PositionalFile;
  MappedFile(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void reset() noexcept;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A shared read-write mapping: stores through data() reach the file.
class WritableMapping {
 public:
  // Creates the file (or truncates an existing one) with `length` zero bytes.
  static WritableMapping create(const std::filesystem::path& path, std::size_t length);
  // Maps an existing file at its current length.
  static WritableMapping open_existing(const std::filesystem::path& path);

  WritableMapping() = default;
  WritableMapping(WritableMapping&& other) noexcept;
  WritableMapping& operator=(WritableMapping&& other) noexcept;
  WritableMapping(const WritableMapping&) = delete;
  WritableMapping& operator=(const WritableMapping&) = delete;
  // Unmaps without waiting for the data to reach the disk; call flush() first
  // when that matters.
  ~WritableMapping();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> bytes() { return {data_, size_}; }
  // Writes dirty pages back and waits for them (msync).
  void flush();

 private:
  WritableMapping(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void reset() noexcept;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A read-only descriptor for positional reads of a file that is also mapped.
// Copying a range out of a fresh mapping faults each of its pages in, which
// on some machines (shadow-paged guests) costs several times the copy
// itself; pread copies from the page cache without touching page tables.
class PositionalFile {
 public:
  static PositionalFile open(const std::filesystem::path& path);

  PositionalFile() = default;
  PositionalFile(PositionalFile&& other) noexcept;
  PositionalFile& operator=(PositionalFile&& other) noexcept;
  PositionalFile(const PositionalFile&) = delete;
  PositionalFile& operator=(const PositionalFile&) = delete;
  ~PositionalFile();

  // The length at opening.
  std::uint64_t size() const { return size_; }
  // Exactly out.size() bytes from `offset`; a range past the end (the file
  // shrank) fails with EIO. Safe to call from several threads at once.
  void read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // A read-only mapping of bytes [offset, offset + length) (the offset a
  // multiple of the page size, the range inside the length at opening),
  // its pages faulted in by the mapping call itself: for one pass over a
  // file a window at a time, which then costs no copy and no fault per page.
  MappedFile map_window(std::uint64_t offset, std::size_t length) const;

 private:
  PositionalFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace quarvel_platform::fs
