/*
 * Reads, writes, copies, compares, flushes and walks files through direct POSIX calls, with
 * failures thrown by fail while the errno is still at hand. Plain writes and copies open their
 * destination through open_for_writing; replacing writes go through a StagedFile that is written
 * with sync and then published. The walk and the folder copy recurse in the same way: names from
 * sorted_entry_names, then an lstat of each, so a link is seen as a link and the order is
 * repeatable. copy_path chooses between copy_file and copy_below, and copy_below comes back to
 * copy_file for each regular file.
 */
#include "quarvel_platform/fs/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "quarvel_platform/fs/fd.hpp"
#include "quarvel_platform/fs/transaction.hpp"

namespace quarvel_platform::fs {

namespace test_hooks {
// Runs before copy_file opens anything, so a hook that throws leaves the destination as it was.
StepHook before_copy = nullptr;
StepHook before_rename = nullptr;
}  // namespace test_hooks

namespace {

using detail::copy_content;
using detail::fail;
using detail::Fd;

using detail::write_all;

// The flags decide what is accepted: with O_DIRECTORY anything but a folder fails at the open. A
// read-only descriptor is enough for fsync.
void sync_fd_path(const std::filesystem::path& path, int flags) {
  Fd f(::open(path.c_str(), flags | O_CLOEXEC));
  if (f.get() < 0) fail(errno, path, "open");
  if (::fsync(f.get()) != 0) fail(errno, path, "fsync");
}

// Keeps a leading "/" off names directly below the root: "" and "a" give "a", then "a" and "b"
// give "a/b".
std::string join_rel(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

// Goes depth first, with `rel` growing by one name per level. The visitor comes as a function
// pointer and a context, so the recursion is compiled here once whatever callable walk_tree was
// given.
void walk_below(const std::filesystem::path& dir, const std::string& rel, void* context,
                void (*visit)(void*, const WalkEntry&)) {
  // The names are read in full before the first visit, so no folder stays open during the
  // recursion and entries added by a visitor to this folder are not seen. One removed meanwhile
  // fails at the lstat.
  for (const auto& name : sorted_entry_names(dir)) {
    std::filesystem::path child = dir / name;
    struct stat st {};
    if (::lstat(child.c_str(), &st) != 0) fail(errno, child, "stat");
    WalkEntry e;
    e.path = child;
    e.relative_path = join_rel(rel, name);
    if (S_ISLNK(st.st_mode)) {
      e.kind = EntryKind::Link;
      // readlink adds no terminator and returns the length, to which the string is cut: a 13-byte
      // target gets a buffer of 14 and ends at 13.
      std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
      ssize_t n = ::readlink(child.c_str(), target.data(), target.size());
      if (n < 0) fail(errno, child, "read link");
      target.resize(static_cast<std::size_t>(n));
      e.link_target = std::move(target);
      visit(context, e);
    } else if (S_ISDIR(st.st_mode)) {
      e.kind = EntryKind::Folder;
      visit(context, e);
      walk_below(child, e.relative_path, context, visit);
    } else {
      // Whatever is neither link nor folder lands here, so pipes, sockets and devices are reported
      // as files too.
      e.kind = EntryKind::File;
      e.size = static_cast<std::uint64_t>(st.st_size);
      visit(context, e);
    }
  }
}

// Expects `to` to exist already. Entries there that the source does not name are left alone.
void copy_below(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const auto& name : sorted_entry_names(from)) {
    std::filesystem::path src = from / name;
    std::filesystem::path dst = to / name;
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) fail(errno, src, "stat");
    if (S_ISLNK(st.st_mode)) {
      std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
      ssize_t n = ::readlink(src.c_str(), target.data(), target.size());
      if (n < 0) fail(errno, src, "read link");
      target.resize(static_cast<std::size_t>(n));
      // symlink does not replace what is there, so an old file or link is removed first. A folder
      // is kept, and symlink then fails with EEXIST.
      struct stat old {};
      if (::lstat(dst.c_str(), &old) == 0 && !S_ISDIR(old.st_mode) && ::unlink(dst.c_str()) != 0)
        fail(errno, dst, "remove");
      if (::symlink(target.c_str(), dst.c_str()) != 0) fail(errno, dst, "create link");
    } else if (S_ISDIR(st.st_mode)) {
      if (::mkdir(dst.c_str(), 0777) != 0 && !(errno == EEXIST && fs::is_directory(dst)))
        fail(errno, dst, "create folder");
      copy_below(src, dst);
    } else if (S_ISREG(st.st_mode)) {
      // The fs:: is needed: with std::filesystem::path arguments, an unqualified call would also
      // find std::filesystem::copy_file and be ambiguous.
      fs::copy_file(src, dst);
    } else {
      fail(ENOTSUP, src, "copy");
    }
  }
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.get() < 0) fail(errno, path, "open");
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) fail(errno, path, "stat");
  if (S_ISDIR(st.st_mode)) fail(EISDIR, path, "read");
  std::string out;
  // The size is just a hint to save reallocations. The loop reads to the end, so a file that
  // reports size 0, as many under /proc do, still comes back whole.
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

std::uint64_t read_file_blocks(const std::filesystem::path& path, const std::function<void(std::uint64_t)>& begin,
                               const std::function<void(std::string_view)>& block, std::size_t block_bytes) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.get() < 0) fail(errno, path, "open");
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) fail(errno, path, "stat");
  if (S_ISDIR(st.st_mode)) fail(EISDIR, path, "read");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  begin(size);
  // At least one byte, because a read into an empty buffer returns 0 and would pass for the end of
  // the file.
  std::vector<char> buf(std::max<std::size_t>(block_bytes, 1));
  std::uint64_t seen = 0;
  for (;;) {
    ssize_t n = ::read(f.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, path, "read");
    }
    if (n == 0) break;
    const auto got = static_cast<std::uint64_t>(n);
    // With a size of 10, blocks of 8 and a file that has grown to 20, the first read hands over 8
    // bytes and the second 2 of its 8; the loop then stops and returns 16.
    if (seen < size) block(std::string_view(buf.data(), static_cast<std::size_t>(std::min(got, size - seen))));
    seen += got;
    // Reaching the size exactly does not stop the loop: one more read shows whether the file has
    // grown.
    if (seen > size) break;
  }
  return seen;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd f(open_for_writing(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (f.get() < 0) fail(errno, path, "create");
  write_all(f.get(), bytes, path);
  // Closed explicitly because some file systems report a failed write no earlier than close.
  if (int err = f.close()) fail(err, path, "close");
}

void write_file_replacing(const std::filesystem::path& path, const std::filesystem::path& temp,
                          std::string_view bytes) {
  StagedFile staged(temp, path);
  staged.write(bytes, {.sync = true});
  staged.publish();
}

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  StagedFile staged = StagedFile::beside(path);
  staged.write(bytes, {.sync = true});
  staged.publish();
}

void sync_directory(const std::filesystem::path& dir) { sync_fd_path(dir, O_RDONLY | O_DIRECTORY); }

void sync_tree(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders;
  walk_tree(root, [&](const WalkEntry& e) {
    if (e.kind == EntryKind::File) files.push_back(e.path);
    else if (e.kind == EntryKind::Folder) folders.push_back(e.path);
  });
  // Writeback of a batch is started for every file before any is waited
  // for; the batch bounds the descriptors held at once.
  constexpr std::size_t kBatch = 256;
  std::vector<Fd> open_files;
  // 600 files go as 0 to 255, 256 to 511 and 512 to 599; open_files restarts at 0 for each batch,
  // hence the index i - at below.
  for (std::size_t at = 0; at < files.size(); at += kBatch) {
    const std::size_t end = std::min(files.size(), at + kBatch);
    open_files.clear();
    for (std::size_t i = at; i < end; ++i) {
      Fd f(::open(files[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (f.get() < 0) fail(errno, files[i], "open");
      (void)::sync_file_range(f.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
      open_files.push_back(std::move(f));
    }
    // fdatasync is what waits and reports failures. The sync_file_range above merely starts the
    // writing, so its result is dropped.
    for (std::size_t i = at; i < end; ++i)
      if (::fdatasync(open_files[i - at].get()) != 0) fail(errno, files[i], "fsync");
  }
  // Folders after the files they name.
  for (const auto& dir : folders) sync_fd_path(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

// A stat that fails for another reason, such as a parent folder that may not be searched, also
// gives false.
bool exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool exists_no_follow(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tries the full path first and climbs only on ENOENT. For a/b/c with just a present, the first
// mkdir fails, the recursion makes a/b, and the second mkdir makes c.
void create_directories(const std::filesystem::path& path) {
  if (path.empty()) return;
  if (::mkdir(path.c_str(), 0777) == 0) return;
  int err = errno;
  if (err == EEXIST) {
    if (fs::is_directory(path)) return;
    fail(EEXIST, path, "create folder");
  }
  if (err != ENOENT) {
    if (fs::is_directory(path)) return;
    fail(err, path, "create folder");
  }
  std::filesystem::path parent = path.parent_path();
  // The root is its own parent, so the comparison ends the recursion there.
  if (!parent.empty() && parent != path) fs::create_directories(parent);
  if (::mkdir(path.c_str(), 0777) != 0) {
    err = errno;
    // The folder may be there by now: another process made it, or the path was "out/", whose
    // parent "out" the recursion has just created.
    if (fs::is_directory(path)) return;
    fail(err, path, "create folder");
  }
}

void rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (test_hooks::before_rename) test_hooks::before_rename(from, to);
  if (::rename(from.c_str(), to.c_str()) != 0) fail(errno, to, "rename");
}

void remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(errno, path, "remove");
}

FileStat stat_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail(errno, path, "stat");
  FileStat out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  // A time before the epoch leaves mtime_ns empty, since its negative seconds would wrap as
  // unsigned. 2 s and 5 ns give 2000000005.
  if (st.st_mtim.tv_sec >= 0)
    out.mtime_ns =
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return out;
}

std::optional<std::filesystem::path> canonical(const std::filesystem::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it is released with free.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::filesystem::path out(resolved);
  std::free(resolved);
  return out;
}

std::vector<std::string> sorted_entry_names(const std::filesystem::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() < 0) fail(errno, dir, "open");
  std::vector<std::string> names = detail::entry_names(d.get(), dir);
  // Ascending byte order, whatever order the file system lists them in.
  std::sort(names.begin(), names.end());
  return names;
}

bool same_file_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
  if (fa.get() < 0) fail(errno, a, "open");
  Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (fb.get() < 0) fail(errno, b, "open");
  struct stat sa {}, sb {};
  if (::fstat(fa.get(), &sa) != 0) fail(errno, a, "stat");
  if (::fstat(fb.get(), &sb) != 0) fail(errno, b, "stat");
  if (!S_ISREG(sa.st_mode)) fail(S_ISDIR(sa.st_mode) ? EISDIR : EINVAL, a, "compare");
  if (!S_ISREG(sb.st_mode)) fail(S_ISDIR(sb.st_mode) ? EISDIR : EINVAL, b, "compare");
  if (sa.st_size != sb.st_size) return false;
  // Same device and inode means one file under two names, so nothing needs reading.
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<char> ba(kBlock), bb(kBlock);
  // Both read to their ends: a file that changes length meanwhile differs.
  auto fill = [](int fd, std::vector<char>& buf, const std::filesystem::path& shown) {
    std::size_t got = 0;
    // read may return less than asked for before the end, so the block is filled in a loop; a
    // short count then means the end of the file, which the comparison below relies on.
    while (got < buf.size()) {
      const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(errno, shown, "read");
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  };
  for (;;) {
    const std::size_t na = fill(fa.get(), ba, a);
    const std::size_t nb = fill(fb.get(), bb, b);
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
    // Files of 2.5 MiB end on their half-filled third block. Files of exactly 1 MiB take a second
    // round, in which both give 0 bytes.
    if (na < kBlock) return true;
  }
}

void copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (test_hooks::before_copy) test_hooks::before_copy(from, to);
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) fail(errno, from, "open");
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) fail(errno, from, "stat");
  // Checked before `to` is opened, since that open would already create or truncate it.
  if (S_ISDIR(st.st_mode)) fail(EISDIR, from, "copy");
  Fd out(open_for_writing(to, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) fail(errno, to, "create");
  // copy_content does not shorten its output, so a longer old file depends on the O_TRUNC above to
  // lose its tail.
  copy_content(in.get(), out.get(), to);
  if (int err = out.close()) fail(err, to, "close");
}

void copy_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) {
    // A missing source counts as a file and fails at its opening.
    if (errno == ENOENT && test_hooks::before_copy) test_hooks::before_copy(from, to);
    fail(errno, from, "open");
  }
  if (S_ISDIR(st.st_mode)) {
    // Made first because copy_below creates entries inside `to` but not `to` itself.
    fs::create_directories(to);
    copy_below(from, to);
    return;
  }
  if (to.has_parent_path()) fs::create_directories(to.parent_path());
  fs::copy_file(from, to);
}

namespace detail {
void walk_tree_impl(const std::filesystem::path& root, void* context, void (*visit)(void*, const WalkEntry&)) {
  struct stat st {};
  // stat here, against lstat for the entries below, is what lets a root that is a link to a folder
  // be walked as that folder.
  if (::stat(root.c_str(), &st) != 0) fail(errno, root, "stat");
  WalkEntry e;
  e.path = root;
  if (S_ISDIR(st.st_mode)) {
    e.kind = EntryKind::Folder;
    visit(context, e);
    walk_below(root, "", context, visit);
    return;
  }
  e.kind = EntryKind::File;
  e.size = static_cast<std::uint64_t>(st.st_size);
  visit(context, e);
}
}  // namespace detail

}  // namespace quarvel_platform::fs
