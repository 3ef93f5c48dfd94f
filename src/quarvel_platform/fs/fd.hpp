#pragma once
// The owned descriptor and the errno failure shared by the file layer's
// sources; nothing outside quarvel_platform/fs includes this.

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quarvel_platform::fs::detail {

[[noreturn]] inline void fail(int err, const std::filesystem::path& path, const char* what) {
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
  int release() { return std::exchange(fd_, -1); }
  // Closes and reports a failure (a delayed write error shows up here).
  int close() {
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// The entry names of an open folder, "." and ".." left out, in the order the
// file system lists them (closes nothing of the caller's).
std::vector<std::string> entry_names(int dir_fd, const std::filesystem::path& shown);

}  // namespace quarvel_platform::fs::detail
