/*
 * Loops over open descriptors that the rest of the file layer builds on: writing a whole buffer,
 * copying one file's content into another, listing a folder. The descriptors stay the caller's to
 * close, and the path passed along serves just to name the file in the error thrown. A copy tries
 * a clone, then the in-kernel copy, then a buffered loop that ends in write_all.
 */
#include "quarvel_platform/fs/fd.hpp"

#include <dirent.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quarvel_platform::fs {

void detail::write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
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

void detail::copy_content(int in, int out, const std::filesystem::path& shown) {
  if (::ioctl(out, FICLONE, in) == 0) return;
  bool kernel_copy = true;
  for (;;) {
    if (kernel_copy) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (n > 0) continue;
      if (n == 0) return;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
        fail(errno, shown, "copy");
      // The kernel copy moves both descriptors' own offsets, so the read loop carries on where it
      // stopped.
      kernel_copy = false;
      continue;
    }
    char buf[1 << 16];
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, shown, "read");
    }
    if (n == 0) return;
    write_all(out, std::string_view(buf, static_cast<std::size_t>(n)), shown);
  }
}

std::vector<std::string> detail::entry_names(int dir_fd, const std::filesystem::path& shown) {
  int dup_fd = ::dup(dir_fd);
  if (dup_fd < 0) fail(errno, shown, "open");
  DIR* d = ::fdopendir(dup_fd);
  if (!d) {
    int err = errno;
    ::close(dup_fd);
    fail(err, shown, "open");
  }
  std::vector<std::string> names;
  // readdir returns null at the end and on failure alike; an errno cleared before each call tells
  // them apart.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  if (err) fail(err, shown, "read folder");
  return names;
}

}  // namespace quarvel_platform::fs
