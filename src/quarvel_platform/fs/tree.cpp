/*
 * Removes and copies folder trees through open folder descriptors, and owns temporary folders that
 * vanish with their object. Both walks recurse by opening each subfolder relative to its parent's
 * descriptor, so one descriptor per level on removal and two on copying stay open during the
 * descent. Permission bits go on last, once a file's content or a folder's entries are in place. A
 * copy that throws midway leaves what it has already written, and prepared files already moved in
 * are not put back.
 */
#include "quarvel_platform/fs/tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "quarvel_platform/fs/fd.hpp"

namespace quarvel_platform::fs {

namespace {

using detail::entry_names;
using detail::fail;
using detail::Fd;

// Removes the entry `name` of the folder `parent_fd`, relative to which
// everything is opened, so a link swapped in cannot redirect the walk.
void remove_at(int parent_fd, const std::string& name, const std::filesystem::path& shown) {
  struct stat st {};
  // The link itself is examined, so a link to a folder takes the unlink branch below. An entry
  // already gone counts as removed.
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    fail(errno, shown, "stat");
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parent_fd, name.c_str(), 0) != 0 && errno != ENOENT) fail(errno, shown, "remove");
    return;
  }
  {
    // If the folder was replaced by a link after the stat, O_NOFOLLOW makes this open fail instead
    // of descending into the link's target.
    Fd dir(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) fail(errno, shown, "open");
    for (const auto& child : entry_names(dir.get(), shown)) remove_at(dir.get(), child, shown / child);
  }
  // AT_REMOVEDIR only succeeds on an empty folder, so the children have to go first. An entry that
  // appears after the listing makes this call fail.
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail(errno, shown, "remove");
}

// O_EXCL makes an existing entry of that name an error rather than overwriting it.
void copy_file_at(int from_dir, int to_dir, const std::string& name, mode_t mode, const std::filesystem::path& shown) {
  Fd in(::openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) fail(errno, shown, "open");
  Fd out(::openat(to_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
  if (out.get() < 0) fail(errno, shown, "create");
  detail::copy_content(in.get(), out.get(), shown);
  // The creation mode went through the umask; give the file the source's bits.
  if (::fchmod(out.get(), mode & 07777) != 0) fail(errno, shown, "chmod");
  // Closed by hand because a delayed write error may only show up here. release() gives up
  // ownership first, so the descriptor is not closed twice.
  if (::close(out.release()) != 0) fail(errno, shown, "close");
}

// Takes the prepared copy of a file into `to_dir` when it is a regular file
// of the source's size; false (nothing changed) when it is not, or when it
// sits on another file system.
bool take_prepared(const std::filesystem::path& file, int to_dir, const std::string& name, const struct stat& source,
                   const std::filesystem::path& shown) {
  struct stat st {};
  // lstat keeps a link from passing as a regular file. Only type and size are compared, not
  // content.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != source.st_size) return false;
  // A rename moves the prepared file away from its old place. Across file systems it fails with
  // EXDEV before anything has changed, so the caller can still copy normally.
  if (::renameat(AT_FDCWD, file.c_str(), to_dir, name.c_str()) != 0) {
    if (errno == EXDEV) return false;
    fail(errno, shown, "move");
  }
  if (::fchmodat(to_dir, name.c_str(), source.st_mode & 07777, 0) != 0) fail(errno, shown, "chmod");
  return true;
}

// Linear search by exact path text; the first match wins. The pointer refers into the caller's
// span, and null means no prepared copy.
const PreparedCopy* prepared_for(std::span<const PreparedCopy> prepared, const std::string& rel) {
  for (const PreparedCopy& p : prepared)
    if (p.relative_path == rel) return &p;
  return nullptr;
}

}  // namespace

void detail::copy_entries_at(int from_dir, int to_dir, const std::filesystem::path& shown, const std::string& rel,
                             const CopyFileAt& file) {
  for (const auto& name : entry_names(from_dir, shown)) {
    const std::filesystem::path child = shown / name;
    // Builds the key that prepared copies are matched by: "a" at the root, then "a/b" one level
    // down, with no leading slash.
    const std::string child_rel = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    if (::fstatat(from_dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail(errno, child, "stat");
    if (S_ISLNK(st.st_mode)) {
      // For a link, st_size is the length of its target. readlinkat adds no terminator and returns
      // the count, so a 5-character target uses a 6-byte buffer that is then cut to 5.
      std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
      const ssize_t n = ::readlinkat(from_dir, name.c_str(), target.data(), target.size());
      if (n < 0) fail(errno, child, "read link");
      target.resize(static_cast<std::size_t>(n));
      if (::symlinkat(target.c_str(), to_dir, name.c_str()) != 0) fail(errno, child, "create link");
    } else if (S_ISDIR(st.st_mode)) {
      // The owner needs write and search permission while entries are added. Applying a source
      // mode such as 0555 now would make an ordinary user's copy fail inside the folder.
      if (::mkdirat(to_dir, name.c_str(), 0700) != 0) fail(errno, child, "create folder");
      Fd sub_from(::openat(from_dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub_from.get() < 0) fail(errno, child, "open");
      Fd sub_to(::openat(to_dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub_to.get() < 0) fail(errno, child, "open");
      copy_entries_at(sub_from.get(), sub_to.get(), child, child_rel, file);
      if (::fchmod(sub_to.get(), st.st_mode & 07777) != 0) fail(errno, child, "chmod");
    } else if (S_ISREG(st.st_mode)) {
      file(from_dir, to_dir, name, st, child, child_rel);
    } else {
      // Reached for pipes, sockets and devices, and ends the whole copy.
      fail(ENOTSUP, child, "copy");
    }
  }
}

TempDir TempDir::create_in(const std::filesystem::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).native();
  // mkdtemp replaces the six X characters inside `pattern` itself, so the path must be built from
  // it afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail(errno, pattern, "create folder");
  return TempDir(std::filesystem::path(pattern));
}

TempDir TempDir::create(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return create_in(base, prefix);
}

// exchange leaves the source's path empty, which a plain move does not promise. An empty path
// means nothing is owned, so the source's destructor deletes nothing.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // The folder held so far is removed before the new one is taken over. Errors are dropped
    // because an exception leaving a noexcept function would end the program.
    try {
      remove();
    } catch (...) {
    }
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempDir::~TempDir() {
  try {
    remove();
  } catch (...) {
    // a folder that cannot be removed is left behind
  }
}

std::filesystem::path TempDir::release() { return std::exchange(path_, {}); }

void TempDir::remove() {
  if (path_.empty()) return;
  // Ownership ends before the removal starts, so if remove_tree throws, the destructor does not
  // try again.
  std::filesystem::path p = std::exchange(path_, {});
  remove_tree(p);
}

void remove_tree(const std::filesystem::path& path) {
  // "a/b/" names the folder b: drop trailing separators first.
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::filesystem::path trimmed(text);
  std::filesystem::path parent = trimmed.parent_path();
  std::filesystem::path name = trimmed.filename();
  // "/" has an empty filename, and "." and ".." do not name an entry that can be unlinked from its
  // parent, so all are refused before anything is touched.
  if (name.empty() || name == "." || name == "..") fail(EINVAL, path, "remove");
  // A bare name such as "b" has no parent part and is looked up in the current folder. Links in
  // the parent path are followed; only the last component is protected.
  Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    fail(errno, parent, "open");
  }
  remove_at(dir.get(), name.native(), path);
}

void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to) { copy_tree(from, to, {}); }

void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
               std::span<const PreparedCopy> prepared) {
  // No O_NOFOLLOW here: a `from` that is itself a link to a folder is copied as that folder,
  // unlike links found inside the tree.
  Fd src(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (src.get() < 0) fail(errno, from, "open");
  struct stat st {};
  if (::fstat(src.get(), &st) != 0) fail(errno, from, "stat");
  if (::mkdir(to.c_str(), 0700) != 0) fail(errno, to, "create folder");
  Fd dst(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dst.get() < 0) fail(errno, to, "open");
  detail::copy_entries_at(src.get(), dst.get(), from, "",
                          [&](int from_dir, int to_dir, const std::string& name, const struct stat& source,
                              const std::filesystem::path& shown, const std::string& rel) {
                            const PreparedCopy* p = prepared_for(prepared, rel);
                            // A prepared file that is missing or does not fit falls back to
                            // copying from the source.
                            if (!p || !take_prepared(p->file, to_dir, name, source, shown))
                              copy_file_at(from_dir, to_dir, name, source.st_mode, shown);
                          });
  if (::fchmod(dst.get(), st.st_mode & 07777) != 0) fail(errno, to, "chmod");
}

}  // namespace quarvel_platform::fs
