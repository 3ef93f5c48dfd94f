/*
 * Opens files, checks that they are regular, and then maps them or reads them by position. An
 * OwnedFd holds the descriptor meanwhile, so an error thrown on the way closes it. A mapping stays
 * valid after its descriptor is closed, so only PositionalFile keeps one open, for read_exact_at
 * and map_window. Writable mappings open through open_for_writing, which never hands out a file
 * that has other names. Moves leave the source with null and 0, or with descriptor -1, so its
 * destructor has nothing to release.
 */
#include "quarvel_platform/fs/mmap.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

#include "quarvel_platform/fs/fd.hpp"
#include "quarvel_platform/fs/transaction.hpp"

namespace quarvel_platform::fs {

using detail::fail;

namespace {

// A null result means an empty file and not an error; errors throw.
std::uint8_t* map(int fd, std::size_t size, int prot, int flags, const std::filesystem::path& path) {
  if (size == 0) return nullptr;
  void* p = ::mmap(nullptr, size, prot, flags, fd, 0);
  if (p == MAP_FAILED) fail(errno, path, "mmap");
  return static_cast<std::uint8_t*>(p);
}

// Asks the open descriptor and not the path, so the size belongs to the file that was opened even
// if the name has been given to another since. Folders get EISDIR; devices, pipes and sockets get
// EINVAL, as their st_size is no length to map.
std::size_t regular_size(int fd, const std::filesystem::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno, path, "stat");
  if (S_ISDIR(st.st_mode)) fail(EISDIR, path, "map");
  if (!S_ISREG(st.st_mode)) fail(EINVAL, path, "map");
  return static_cast<std::size_t>(st.st_size);
}

}  // namespace

MappedFile MappedFile::open(const std::filesystem::path& path) {
  OwnedFd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.get() < 0) fail(errno, path, "open");
  std::size_t size = regular_size(f.get(), path);
  return MappedFile(map(f.get(), size, PROT_READ, MAP_PRIVATE, path), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this check a self-move would unmap the data and leave the object empty.
  if (this != &other) {
    reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { reset(); }

// A null data_ stands for no mapping, so calling this on an empty or moved-from object, or twice,
// does nothing.
void MappedFile::reset() noexcept {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

WritableMapping WritableMapping::create(const std::filesystem::path& path, std::size_t length) {
  OwnedFd f{open_for_writing(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (f.get() < 0) fail(errno, path, "create");
  // The length must be set before mapping: touching a mapped page that lies wholly past the end of
  // the file raises SIGBUS. Growing from length 0 is also what makes the bytes zero.
  if (::ftruncate(f.get(), static_cast<off_t>(length)) != 0) fail(errno, path, "resize");
  return WritableMapping(map(f.get(), length, PROT_READ | PROT_WRITE, MAP_SHARED, path), length);
}

WritableMapping WritableMapping::open_existing(const std::filesystem::path& path) {
  // Without O_CREAT the mode 0 is unused and a missing file gives ENOENT. A file with several
  // names or no write bits is refused with EPERM.
  OwnedFd f{open_for_writing(path, O_RDWR | O_CLOEXEC, 0)};
  if (f.get() < 0) fail(errno, path, "open");
  std::size_t size = regular_size(f.get(), path);
  return WritableMapping(map(f.get(), size, PROT_READ | PROT_WRITE, MAP_SHARED, path), size);
}

WritableMapping::WritableMapping(WritableMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

WritableMapping& WritableMapping::operator=(WritableMapping&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

WritableMapping::~WritableMapping() { reset(); }

void WritableMapping::flush() {
  if (data_ && ::msync(data_, size_, MS_SYNC) != 0) throw std::system_error(errno, std::system_category(), "msync");
}

void WritableMapping::reset() noexcept {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

PositionalFile PositionalFile::open(const std::filesystem::path& path) {
  OwnedFd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.get() < 0) fail(errno, path, "open");
  const std::size_t size = regular_size(f.get(), path);
  // The descriptor is given up only after the type check, so a refused file is closed on the way
  // out.
  return PositionalFile(f.release(), size);
}

PositionalFile::PositionalFile(PositionalFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

PositionalFile& PositionalFile::operator=(PositionalFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far must be closed before it is overwritten, or it would leak.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

PositionalFile::~PositionalFile() {
  if (fd_ >= 0) ::close(fd_);
}

MappedFile PositionalFile::map_window(std::uint64_t offset, std::size_t length) const {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // Checking offset > size_ first keeps the subtraction from wrapping, and subtracting avoids an
  // overflow of offset + length. With size 12388 and offset 8192, 4196 bytes are left, so a length
  // of 5000 is refused.
  if (offset % page != 0 || offset > size_ || length > size_ - offset)
    throw std::system_error(EINVAL, std::system_category(), "map window");
  if (length == 0) return MappedFile();
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, static_cast<off_t>(offset));
  if (p == MAP_FAILED) throw std::system_error(errno, std::system_category(), "mmap");
  // Because the offset is page-aligned, p is the start of the mapping, which is the address munmap
  // needs later.
  return MappedFile(static_cast<std::uint8_t*>(p), length);
}

// pread takes its offset as an argument and leaves the descriptor's own position alone, so
// concurrent calls do not disturb each other.
void PositionalFile::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  while (!out.empty()) {
    // off_t is signed: a larger offset would not fit and could turn negative in the cast.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
      throw std::system_error(EOVERFLOW, std::system_category(), "pread");
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category(), "pread");
    }
    // Zero means end of file while bytes are still wanted. Looping again would never finish.
    if (n == 0) throw std::system_error(EIO, std::system_category(), "pread past the end of the file");
    // A short read is continued: if 100 of 300 bytes arrive, the next call asks for 200 at offset
    // + 100.
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

}  // namespace quarvel_platform::fs
