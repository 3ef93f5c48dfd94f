#include "quarvel_platform/fs/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "quarvel_platform/hash/blake3.hpp"
#include "quarvel_platform/hash/uuid.hpp"

namespace quarvel_platform::fs {

namespace {

[[noreturn]] void fail(int err, const std::filesystem::path& path, const char* what) {
  throw std::system_error(err, std::system_category(), std::string(what) + " " + path.native());
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes and reports a failure (a delayed write error shows up here).
  int close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, path, "write");
    }
    done += static_cast<std::size_t>(n);
  }
}

void write_synced(Fd& f, std::string_view bytes, const std::filesystem::path& path) {
  write_all(f.get(), bytes, path);
  if (::fsync(f.get()) != 0) fail(errno, path, "fsync");
  if (int err = f.close()) fail(err, path, "close");
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.get() < 0) fail(errno, path, "open");
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) fail(errno, path, "stat");
  if (S_ISDIR(st.st_mode)) fail(EISDIR, path, "read");
  std::string out;
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, path, "read");
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (f.get() < 0) fail(errno, path, "create");
  write_all(f.get(), bytes, path);
  if (int err = f.close()) fail(err, path, "close");
}

void write_file_replacing(const std::filesystem::path& path, const std::filesystem::path& temp,
                          std::string_view bytes) {
  {
    Fd f(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (f.get() < 0) fail(errno, temp, "create");
    write_synced(f, bytes, temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno, path, "rename");
}

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  if (!path.has_filename()) fail(EINVAL, path, "write");
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    auto tag = hash::uuid_v4_bytes();
    temp = path;
    temp.replace_filename("." + path.filename().native() + ".tmp-" + hash::to_hex(tag.data(), 6));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) fail(errno, temp, "create");
  }
  if (fd < 0) fail(EEXIST, temp, "create");
  Fd f(fd);
  try {
    write_synced(f, bytes, temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno, path, "rename");
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

void sync_directory(const std::filesystem::path& dir) {
  Fd f(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (f.get() < 0) fail(errno, dir, "open");
  if (::fsync(f.get()) != 0) fail(errno, dir, "fsync");
}

}  // namespace quarvel_platform::fs
