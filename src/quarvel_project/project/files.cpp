/*
 * Copies, replaces, removes and renames files and folders through POSIX calls and std::filesystem,
 * and checks or splits path text. A failed operation ends in a LasError built from the system's
 * error code, while path_exists and is_folder answer false instead. copy_path starts copy_tree,
 * which recurses through folders and hands each file to copy_file_content; write_file_atomically
 * goes through a temporary sibling. The shared state is the pair of test hooks, null unless set,
 * which run ahead of a file copy or a rename_path call.
 */
#include "quarvel_project/project/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project {

using quarvel_core::LasError;

namespace test_hooks {
RenameHook before_rename = nullptr;
CopyHook before_copy = nullptr;
}  // namespace test_hooks

namespace {

// Call it straight after the failed call. errno is read before unwinding starts, so a close in an
// Fd destructor cannot change the reported error.
[[noreturn]] void fail_errno() { throw LasError::os(errno); }

using DevIno = std::pair<dev_t, ino_t>;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives up ownership so the caller can close the descriptor itself and see the result; the -1
  // left behind keeps the destructor from closing it twice.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

void write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    // write may take fewer bytes than asked: if 4 of 10 go out, the next round starts at offset 4
    // with 6 left.
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail_errno();
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void copy_file_content(const fs::path& source, const fs::path& destination, mode_t mode) {
  if (test_hooks::before_copy) test_hooks::before_copy(source, destination);
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) fail_errno();
  // Never write through a link that sits at the destination.
  struct stat dst;
  if (::lstat(destination.c_str(), &dst) == 0 && S_ISLNK(dst.st_mode)) {
    if (::unlink(destination.c_str()) != 0) fail_errno();
  }
  // The mode counts just when the file is created, and the umask still applies; an existing file
  // keeps its own permissions.
  Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 07777));
  if (out.get() < 0) fail_errno();
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t r = ::read(in.get(), buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      fail_errno();
    }
    if (r == 0) break;
    write_all(out.get(), buf.data(), static_cast<std::size_t>(r));
  }
  // Closed by hand because a delayed write error can surface here, and the destructor ignores the
  // result.
  if (::close(out.release()) != 0) fail_errno();
}

// Entry names of a folder, sorted in ascending byte order.
std::vector<std::string> sorted_entries(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) fail_errno();
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; a cleared errno tells them apart. It is
  // saved below before closedir can overwrite it.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) throw LasError::os(err);
  std::sort(names.begin(), names.end());
  return names;
}

void copy_tree(const fs::path& source, const fs::path& destination, std::vector<DevIno>& ancestors) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) {
    // A missing source counts as a file and fails at its opening.
    if (errno == ENOENT) {
      if (test_hooks::before_copy) test_hooks::before_copy(source, destination);
      throw LasError::os(ENOENT);
    }
    fail_errno();
  }
  if (S_ISDIR(st.st_mode)) {
    DevIno id{st.st_dev, st.st_ino};
    // stat follows links, so a link to an enclosing folder would recurse without end. With a/loop
    // pointing to a, loop has a's device and inode and is skipped. The list holds the current
    // chain alone, so a folder linked from two places is copied at both.
    if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) return;
    create_dir_all(destination);
    ancestors.push_back(id);
    for (const auto& name : sorted_entries(source)) copy_tree(source / name, destination / name, ancestors);
    ancestors.pop_back();
    return;
  }
  if (destination.has_parent_path()) create_dir_all(destination.parent_path());
  copy_file_content(source, destination, st.st_mode);
}

}  // namespace

std::string path_text(const fs::path& p) { return quarvel_platform::text::lossy_utf8(p.native()); }

bool path_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool is_folder(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void create_dir_all(const fs::path& p) {
  if (p.empty()) return;
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) throw LasError::os(ec);
  // create_directories reports success when a non-folder exists there.
  if (!is_folder(p)) throw LasError::os(EEXIST);
}

std::string read_file(const fs::path& p) {
  try {
    return quarvel_platform::fs::read_file(p);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

// The bytes are written beside p and renamed over it, so a reader finds the old content or the
// new, and a failure before the rename leaves p unchanged.
void write_file_atomically(const fs::path& p, std::string_view bytes) {
  auto nanos = std::chrono::system_clock::now().time_since_epoch().count();
  fs::path tmp = p;
  tmp += fmt::format(".tmp-{}-{}", ::getpid(), nanos);
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) fail_errno();
  try {
    write_all(fd.get(), bytes.data(), bytes.size());
    if (::close(fd.release()) != 0) fail_errno();
    if (::rename(tmp.c_str(), p.c_str()) != 0) fail_errno();
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
}

void copy_path(const fs::path& source, const fs::path& destination) {
  std::vector<DevIno> ancestors;
  copy_tree(source, destination, ancestors);
}

void copy_if_exists(const fs::path& source, const fs::path& destination) {
  if (path_exists(source)) copy_path(source, destination);
}

void remove_path(const fs::path& p) {
  struct stat st;
  // lstat looks at the link itself, so a link to a folder is unlinked and its target stays. A path
  // that is already gone counts as removed.
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    fail_errno();
  }
  if (S_ISDIR(st.st_mode)) {
    // remove_all removes links inside the tree as links.
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec) throw LasError::os(ec);
    return;
  }
  if (::unlink(p.c_str()) != 0) fail_errno();
}

void rename_path(const fs::path& from, const fs::path& to) {
  if (test_hooks::before_rename) test_hooks::before_rename(from, to);
  if (::rename(from.c_str(), to.c_str()) != 0) fail_errno();
}

fs::path temporary_path(const fs::path& destination) {
  std::string name = destination.filename().native();
  std::size_t dot = name.rfind('.');
  // "data.json" gives "data.next" and "a.tar.gz" gives "a.tar.next"; a leading dot starts no
  // extension, so ".env" gives ".env.next".
  std::string next = (dot == std::string::npos || dot == 0 || name == "..") ? name + ".next"
                                                                            : name.substr(0, dot) + ".next";
  return destination.parent_path() / next;
}

fs::path checked_relative_path(std::string_view text, std::string_view what) {
  auto refuse = [&] {
    return LasError::validation(fmt::format(
        "{} path '{}' must be relative to its folder, without '..', empty segments or NUL", what,
        quarvel_platform::text::lossy_utf8(text)));
  };
  if (text.empty() || text.find('\0') != std::string_view::npos) throw refuse();
  fs::path out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    std::string_view segment = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    // "/a", "a//b" and "a/" each yield an empty segment, so absolute paths and trailing slashes
    // are refused by this same test.
    if (segment.empty() || segment == "..") throw refuse();
    out /= std::string(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

namespace {
// Path components with empty and inner "." components dropped, as a
// component-wise comparison sees them.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  bool first = true;
  for (const auto& c : p) {
    const std::string& s = c.native();
    // "a/./b/" comes out as a, b. A leading "." is kept, so "./a" and "a" do not match.
    if (s.empty() || (s == "." && !first)) continue;
    out.push_back(s);
    first = false;
  }
  return out;
}
}  // namespace

// Whole components are compared as text, without reading the disk: base "/a/b" does not match
// "/a/bc", and "/a/b/c" under "/a" leaves "b/c". Equal paths leave an empty rest; when the result
// is false, rest is untouched.
bool strip_path_prefix(const fs::path& path, const fs::path& base, fs::path* rest) {
  auto pc = components(path);
  auto bc = components(base);
  if (bc.size() > pc.size()) return false;
  for (std::size_t i = 0; i < bc.size(); ++i)
    if (pc[i] != bc[i]) return false;
  fs::path out;
  for (std::size_t i = bc.size(); i < pc.size(); ++i) out /= pc[i];
  if (rest) *rest = out;
  return true;
}

}  // namespace quarvel_project::project
