#pragma once
// A file's lines, read in bounded chunks and checked as UTF-8 while they are
// read, so a reader stops at the first byte that is not UTF-8 instead of
// loading a stray binary whole. Lines are split at line feeds; one carriage
// return before a line feed is dropped.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel_project::project_vendor_import {

class Utf8LineReader {
 public:
  // Opens the file; failure is the I/O kind with the system's text. Lines
  // longer than `max_line` bytes are passed over without being kept.
  explicit Utf8LineReader(const std::filesystem::path& path,
                          std::size_t max_line = std::numeric_limits<std::size_t>::max());
  ~Utf8LineReader();
  Utf8LineReader(const Utf8LineReader&) = delete;
  Utf8LineReader& operator=(const Utf8LineReader&) = delete;

  // The next line (valid until the next call); none at the end of the file
  // or once a chunk holds a byte that is not UTF-8 (then `valid()` is false). Read
  // failures are the I/O kind.
  std::optional<std::string_view> next();
  bool valid() const { return valid_; }

 private:
  void fill();

  int fd_ = -1;
  std::size_t max_line_;
  std::string buf_;
  std::size_t pos_ = 0;        // start of the unread line
  std::size_t validated_ = 0;  // bytes before this are checked UTF-8
  std::size_t end_ = 0;        // bytes read into the buffer
  bool eof_ = false;
  bool valid_ = true;
  bool skipping_ = false;  // inside an overlong line
};

// Every line of a UTF-8 text file; a byte that is not UTF-8 is the I/O kind
// "stream did not contain valid UTF-8" (lines of the chunk that holds it are
// not seen).
template <typename F>
void for_each_utf8_file_line(const std::filesystem::path& path, F&& line);

}  // namespace quarvel_project::project_vendor_import

#include "quarvel_core/error.hpp"

namespace quarvel_project::project_vendor_import {

template <typename F>
void for_each_utf8_file_line(const std::filesystem::path& path, F&& line) {
  Utf8LineReader reader(path);
  while (auto l = reader.next()) line(*l);
  if (!reader.valid()) throw quarvel_core::LasError::io("stream did not contain valid UTF-8");
}

}  // namespace quarvel_project::project_vendor_import
