/*
 * Reads a file through one buffer in which pos_ <= validated_ <= end_ holds. next() cuts lines
 * only from the validated part and calls fill() when no line feed is left there; fill() moves the
 * unread rest to the front, reads more and advances validated_. Returned views point into this
 * buffer, so the next call may overwrite them.
 */
#include "quarvel_project/project_vendor_import/common/line_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project_vendor_import {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

// Where the bytes [from, end) stop being complete UTF-8 sequences: the start
// of a lead byte whose sequence the buffer does not yet hold, else `end`.
std::size_t complete_prefix_end(const std::string& buf, std::size_t from, std::size_t end) {
  // Looks back at most three bytes for a lead byte. With E2 82 at the end, E2 needs three bytes
  // but only two are there, so the result is end - 2.
  for (std::size_t k = 1; k <= 3 && k <= end - from; ++k) {
    unsigned char b = static_cast<unsigned char>(buf[end - k]);
    if ((b & 0xC0) == 0x80) continue;
    if (b < 0xC0) return end;
    std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return need > k ? end - k : end;
  }
  return end;
}

}  // namespace

Utf8LineReader::Utf8LineReader(const std::filesystem::path& path, std::size_t max_line) : max_line_(max_line) {
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) throw quarvel_core::LasError::os(errno);
  // Small files get a buffer of their own size; the chunk bounds the rest.
  struct stat st {};
  std::size_t size = kChunk;
  // The extra byte leaves room for the read that reports the end without doubling the buffer, and
  // keeps an empty file's buffer from having size zero.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) < kChunk)
    size = static_cast<std::size_t>(st.st_size) + 1;
  buf_.resize(size);
}

Utf8LineReader::~Utf8LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

void Utf8LineReader::fill() {
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    validated_ -= pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
  ssize_t n;
  do {
    n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw quarvel_core::LasError::os(errno);
  if (n == 0) {
    // No more bytes can complete a cut sequence, so the whole rest is checked, including a tail
    // held back earlier.
    eof_ = true;
    if (!quarvel_platform::text::is_valid_utf8(std::string_view(buf_).substr(validated_, end_ - validated_)))
      valid_ = false;
    else validated_ = end_;
    return;
  }
  end_ += static_cast<std::size_t>(n);
  std::size_t stop = complete_prefix_end(buf_, validated_, end_);
  if (!quarvel_platform::text::is_valid_utf8(std::string_view(buf_).substr(validated_, stop - validated_)))
    valid_ = false;
  else validated_ = stop;
}

std::optional<std::string_view> Utf8LineReader::next() {
  for (;;) {
    if (!valid_) return std::nullopt;
    // Fetched on each pass because fill() may reallocate the buffer.
    const char* base = buf_.data();
    const void* nl = std::memchr(base + pos_, '\n', validated_ - pos_);
    if (nl) {
      std::size_t at = static_cast<const char*>(nl) - base;
      std::string_view line(base + pos_, at - pos_);
      pos_ = at + 1;
      if (skipping_ || line.size() > max_line_) {
        skipping_ = false;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return line;
    }
    if (eof_) {
      if (pos_ >= end_) return std::nullopt;
      std::string_view line(base + pos_, end_ - pos_);
      pos_ = end_;
      if (skipping_ || line.size() > max_line_) return std::nullopt;
      return line;
    }
    // Drops the bytes seen so far, so an overlong line cannot grow the buffer; skipping_ then
    // discards its remainder up to the line feed.
    if (validated_ - pos_ > max_line_) {
      skipping_ = true;
      pos_ = validated_;
    }
    fill();
  }
}

}  // namespace quarvel_project::project_vendor_import
