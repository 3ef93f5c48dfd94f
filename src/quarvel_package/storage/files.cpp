/*
 * Wraps POSIX file calls so that a failure surfaces as a LasError, mostly one built from errno.
 * Writing and copying share write_all and close_checked, so short writes are continued and a
 * failing close is reported. remove_tree handles the root and leaves the descent to
 * remove_contents, which works relative to open directories. The existence queries return false on
 * failure instead of throwing.
 */
#include "quarvel_package/storage/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/files.hpp"

namespace quarvel_package::storage::files {

using quarvel_core::LasError;

namespace {

// Reads errno at the moment of the call, so it must directly follow the failed call. Where cleanup
// comes first, the code saves errno and throws from the saved value.
[[noreturn]] void fail() { throw LasError::os(errno); }

// Closes on scope exit and ignores the result, which suits error paths. Keep a descriptor in one
// Fd only, since a copy would close the same number twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail();
    }
    // write may accept fewer bytes than asked: if 4096 of 10000 are taken, the next round offers
    // the remaining 5904.
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void close_checked(Fd& f) {
  int fd = f.fd;
  // Cleared before closing, so the destructor does not close the number again when fail throws.
  f.fd = -1;
  if (::close(fd) != 0) fail();
}

// Removes the entries of an open directory, then nothing else; links are
// unlinked as names, directories entered only through O_NOFOLLOW.
void remove_contents(int dirfd) {
  // Takes over dirfd: on success closedir releases it, otherwise it is closed here. Callers must
  // not close it themselves.
  DIR* dir = ::fdopendir(dirfd);
  if (!dir) {
    int err = errno;
    ::close(dirfd);
    throw LasError::os(err);
  }
  // Names are gathered before anything is deleted, because removing entries during a readdir scan
  // makes its results unspecified.
  std::vector<std::string> names;
  // readdir returns null both at the end and on error; only a cleared errno tells them apart.
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  int read_err = errno;
  if (read_err != 0) {
    ::closedir(dir);
    throw LasError::os(read_err);
  }
  int fd = ::dirfd(dir);
  for (const auto& n : names) {
    struct stat st {};
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since the scan is already in the wanted state.
      if (errno == ENOENT) continue;
      int err = errno;
      ::closedir(dir);
      throw LasError::os(err);
    }
    if (S_ISDIR(st.st_mode)) {
      // If the name becomes a link after the check above, O_NOFOLLOW makes this open fail instead
      // of entering the target.
      int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        int err = errno;
        ::closedir(dir);
        throw LasError::os(err);
      }
      try {
        remove_contents(sub);
      } catch (...) {
        ::closedir(dir);
        throw;
      }
      if (::unlinkat(fd, n.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        int err = errno;
        ::closedir(dir);
        throw LasError::os(err);
      }
    } else if (::unlinkat(fd, n.c_str(), 0) != 0 && errno != ENOENT) {
      int err = errno;
      ::closedir(dir);
      throw LasError::os(err);
    }
  }
  ::closedir(dir);
}

}  // namespace

std::string read_bytes(const fs::path& path) {
  try {
    return quarvel_platform::fs::read_file(path);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666)};
  if (f.fd < 0) fail();
  write_all(f.fd, bytes.data(), bytes.size());
  close_checked(f);
}

void create_dirs(const fs::path& path) {
  if (path.empty()) return;
  if (::mkdir(path.c_str(), 0777) == 0) return;
  // The leaf is tried first, and only ENOENT, a missing parent, leads upward. For a/b/c with only
  // a present, the call recurses once to make a/b.
  if (errno != ENOENT) {
    int err = errno;
    // An existing directory counts as success. errno is saved first because this check can
    // overwrite it.
    if (files::is_directory(path)) return;
    throw LasError::os(err);
  }
  fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path) create_dirs(parent);
  if (::mkdir(path.c_str(), 0777) != 0) {
    int err = errno;
    if (files::is_directory(path)) return;
    throw LasError::os(err);
  }
}

void copy_file(const fs::path& from, const fs::path& to) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) fail();
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) fail();
  // Checked before the target is opened, since O_TRUNC would already have emptied it.
  if (!S_ISREG(st.st_mode)) throw LasError::io("the source is not a regular file");
  Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666)};
  if (out.fd < 0) fail();
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail();
    }
    if (n == 0) break;
    write_all(out.fd, buf, static_cast<std::size_t>(n));
  }
  close_checked(out);
}

void rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail();
}

void remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail();
}

void remove_tree(const fs::path& path) {
  struct stat st {};
  // lstat describes a link itself, so a link given as root is unlinked and its target stays.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    fail();
  }
  if (!S_ISDIR(st.st_mode)) {
    remove_file(path);
    return;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail();
  remove_contents(fd);
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) fail();
}

bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileStat stat_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail();
  FileStat out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  // Casting negative seconds to unsigned would wrap, so times before 1970 leave the field
  // untouched. 2 s and 5 ns give 2000000005.
  if (st.st_mtim.tv_sec >= 0)
    out.mtime_ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                   static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return out;
}

std::optional<fs::path> canonical(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  fs::path out(resolved);
  // realpath allocates the buffer when given null, and the caller must free it.
  std::free(resolved);
  return out;
}

}  // namespace quarvel_package::storage::files
