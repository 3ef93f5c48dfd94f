/*
 * Wraps one POSIX descriptor that a SegyFile owns alone and closes when destroyed or overwritten.
 * open() must succeed before the other calls are useful, since a default object holds -1. seek()
 * and read_exact() share the descriptor's file position, so their order matters, while
 * read_exact_at() and at_end() use pread and leave it untouched. Failures return as values, with
 * an empty optional meaning success.
 */
#include "quarvel_seismic_io/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace quarvel_seismic_io {

// Leaving -1 in the source keeps its destructor from closing the descriptor that now belongs here.
SegyFile::SegyFile(SegyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SegyFile& SegyFile::operator=(SegyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SegyFile::~SegyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<IoError> SegyFile::open(const std::filesystem::path& path, SegyFile& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IoError::os(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    return IoError::os(err);
  }
  // Opening a directory read-only succeeds, so it is refused here instead of at the first read.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return IoError::os(EISDIR);
  }
  // Assigning an empty object closes whatever descriptor `out` still held; on the failure paths
  // above `out` stays unchanged.
  out = SegyFile();
  out.fd_ = fd;
  return std::nullopt;
}

std::optional<IoError> SegyFile::size(std::uint64_t& out) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return IoError::os(errno);
  out = static_cast<std::uint64_t>(st.st_size);
  return std::nullopt;
}

std::optional<IoError> SegyFile::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return IoError::os(EINVAL);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return IoError::os(errno);
  return std::nullopt;
}

std::optional<IoError> SegyFile::read_exact(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // A read may return fewer bytes than asked, so the loop carries on from `done`; one request is
    // at most 1 GiB.
    std::size_t want = std::min<std::size_t>(buffer.size() - done, std::size_t{1} << 30);
    ssize_t got = ::read(fd_, buffer.data() + done, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return IoError::os(errno);
    }
    if (got == 0) return IoError::unexpected_eof();
    done += static_cast<std::size_t>(got);
  }
  return std::nullopt;
}

std::optional<IoError> SegyFile::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  while (!buffer.empty()) {
    // Checked on each pass because the offset grows with every partial read.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return IoError::os(EOVERFLOW);
    const std::size_t want = std::min<std::size_t>(buffer.size(), std::size_t{1} << 30);
    const ssize_t got = ::pread(fd_, buffer.data(), want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return IoError::os(errno);
    }
    if (got == 0) return IoError::os(EIO);
    buffer = buffer.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return std::nullopt;
}

std::optional<IoError> SegyFile::at_end(std::uint64_t offset, bool& out) const {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return IoError::os(EOVERFLOW);
  std::uint8_t byte = 0;
  for (;;) {
    // Probes with a real one-byte read, so the answer reflects the file's present length.
    const ssize_t got = ::pread(fd_, &byte, 1, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return IoError::os(errno);
    out = got == 0;
    return std::nullopt;
  }
}

}  // namespace quarvel_seismic_io
