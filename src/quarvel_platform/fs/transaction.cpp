/*
 * Builds files and folders under staging names and moves them into place by rename or exchange, so
 * a reader of the final name sees the old or the new content. Staging entries are guarded between
 * processes by flock and inside one process by a table of holds; sweep_unheld removes entries
 * whose lock is free. Where both are needed, the lock on the parent folder is taken before the
 * table's mutex. The last part lets several names share one file's content, and open_for_writing
 * keeps such files from being changed in place.
 */
#include "quarvel_platform/fs/transaction.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "quarvel_platform/fs/fd.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/hash/blake3.hpp"
#include "quarvel_platform/hash/uuid.hpp"
#include "quarvel_platform/process/test_stage.hpp"

namespace quarvel_platform::fs {

namespace {

using detail::fail;
using detail::Fd;

// Returns -1 with errno set when the path is missing or is no folder; callers decide what that
// means.
int open_folder(const std::filesystem::path& p) { return ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Whether `p` still names the folder open at `fd`.
bool names_folder(const std::filesystem::path& p, int fd) {
  // Device and inode together identify the folder. While `fd` is open its inode number cannot be
  // reused, so a folder made again under the same name compares as different.
  struct stat at_path {}, open {};
  return ::stat(p.c_str(), &at_path) == 0 && ::fstat(fd, &open) == 0 && at_path.st_dev == open.st_dev &&
         at_path.st_ino == open.st_ino;
}

// The entries this process holds: their locked descriptors and hold counts.
struct Held {
  // The flock belongs to this descriptor: closing it is what lets other processes take the entry.
  int fd = -1;
  // Number of holds taken in this process; the descriptor is closed when it drops to 0.
  int users = 0;
};
// Guards held(). As function-local statics, both are set up on first use and do not depend on the
// order of static initialization.
std::mutex& held_mutex() {
  static std::mutex m;
  return m;
}
// Keyed by the path text, so an entry has to be released under the same spelling hold_entry
// returned.
std::map<std::string, Held>& held() {
  static std::map<std::string, Held> entries;
  return entries;
}

}  // namespace

// Makes or finds an entry through `create` and locks it for this process. The parent's shared lock
// spans both steps, so a sweep or a removal, which need it exclusively, cannot come between them.
// A matching release_entry or release_and_remove_entry has to follow.
std::filesystem::path hold_entry(const std::filesystem::path& parent,
                                 const std::function<std::filesystem::path()>& create, int wait_ms) {
  fs::create_directories(parent);
  // Counts the sleeps in steps of 10 ms and not the real time passed. With wait_ms 25, tries
  // happen at 0, 10, 20 and 30, and the fourth gives up; with 0 there is a single try.
  for (int waited = 0;; waited += 10) {
    Fd dir(open_folder(parent));
    if (dir.get() < 0) fail(errno, parent, "open");
    if (::flock(dir.get(), LOCK_SH) != 0) fail(errno, parent, "lock");
    // Runs again on every round, so it must cope with being called repeatedly and with the entry
    // existing or having vanished.
    const std::filesystem::path entry = create();
    {
      std::lock_guard lock(held_mutex());
      // A second flock through a new descriptor would conflict even within one process, so a
      // further hold only raises the count.
      auto it = held().find(entry.native());
      if (it != held().end()) {
        ++it->second.users;
        return entry;
      }
      // Its last holder removes the folder before it lets it go
      // (release_and_remove_entry): gone since `create` found it, or no
      // longer the folder we locked, the entry is made again.
      Fd fd(open_folder(entry));
      if (fd.get() < 0) {
        // ENOENT means the entry was removed after `create` returned it, which leads to another
        // round.
        if (errno != ENOENT) fail(errno, entry, "open");
      } else if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        // The lock may have been won on a folder that was removed just before. Only if the path
        // still leads to it is the hold worth anything.
        if (names_folder(entry, fd.get())) {
          // The descriptor moves into the table, so the lock outlives this call.
          held()[entry.native()] = Held{fd.release(), 1};
          return entry;
        }
      } else if (errno != EWOULDBLOCK) {
        fail(errno, entry, "lock");
      }
    }
    // Another live process holds it (or has just let it go): wait without
    // blocking sweeps.
    if (waited >= wait_ms) fail(EWOULDBLOCK, entry, "lock");
    dir = Fd();
    quarvel_platform::process::test_stage("staging-entry-wait");
    ::usleep(10000);
  }
}

// Gives back one hold and leaves the folder in place. After the last one it is unlocked, so a
// later sweep may remove it. An entry this process does not hold is ignored.
void release_entry(const std::filesystem::path& entry) {
  std::lock_guard lock(held_mutex());
  auto it = held().find(entry.native());
  if (it == held().end()) return;
  if (--it->second.users > 0) return;
  ::close(it->second.fd);
  held().erase(it);
}

void release_and_remove_entry(const std::filesystem::path& entry) {
  {
    std::lock_guard lock(held_mutex());
    auto it = held().find(entry.native());
    if (it == held().end()) return;
    // With other holds left, no folder is removed and the parent's lock is not needed.
    if (it->second.users > 1) {
      --it->second.users;
      return;
    }
  }
  // The last hold: the folder goes while it is still locked and while the
  // parent is held exclusively, so that no process is between finding the
  // entry and locking it (hold_entry does both with the parent
  // share-locked). The parent's lock is taken before this process's table,
  // which hold_entry takes inside the parent's.
  Fd dir(open_folder(entry.parent_path()));
  // This lock waits, and a signal can interrupt the wait, hence the repeat on EINTR.
  if (dir.get() >= 0)
    while (::flock(dir.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  std::lock_guard lock(held_mutex());
  // Looked up again because the mutex was free while waiting for the parent: another thread may
  // have added or dropped a hold.
  auto it = held().find(entry.native());
  if (it == held().end()) return;
  if (--it->second.users > 0) return;
  // Not empty: what is left in it stays for the sweep.
  ::rmdir(entry.c_str());
  ::close(it->second.fd);
  held().erase(it);
}

// Locks the mutex itself, so it must not be called by code that already holds it.
bool holds_entry(const std::filesystem::path& entry) {
  std::lock_guard lock(held_mutex());
  return held().count(entry.native()) != 0;
}

// Removes the entries chosen by `select` that no process holds, and returns how many went. A
// result of 0 can also mean that the parent is missing or its lock was busy.
std::size_t sweep_unheld(const std::filesystem::path& parent, const std::function<bool(std::string_view)>& select,
                         const std::function<void(const std::filesystem::path&)>& before_remove) {
  if (!fs::is_directory(parent)) return 0;
  Fd dir(open_folder(parent));
  if (dir.get() < 0) return 0;
  // With the parent held exclusively, every entry has its owner's lock or
  // belongs to a dead run; a run creating an entry just now only delays the
  // sweep to the next one.
  if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) return 0;
  std::size_t removed = 0;
  for (const auto& name : sorted_entry_names(parent)) {
    if (!select(name)) continue;
    const std::filesystem::path entry = parent / name;
    // Skips what this process holds without touching its lock.
    if (holds_entry(entry)) continue;
    // A plain folder only: a link or a file is nobody's staging entry.
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // O_NOFOLLOW refuses a link that took the name after the lstat above.
    Fd fd(::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) continue;
    // Getting the lock shows that no holder is left. It is kept until the end of this round and so
    // covers both before_remove and the removal.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (before_remove) {
      // What cannot be settled now keeps its entry for a later sweep.
      try {
        before_remove(entry);
      } catch (...) {
        continue;
      }
    }
    try {
      remove_tree(entry);
    } catch (const std::system_error& e) {
      // Not ours to remove (another user's, in a shared folder): left alone.
      if (e.code().value() == EACCES || e.code().value() == EPERM) continue;
      // Any other failure ends the sweep; entries already removed stay removed.
      throw;
    }
    ++removed;
  }
  return removed;
}

// mkdir either creates the folder or reports EEXIST in one step, so two callers cannot both get
// the same one. There is no limit on attempts, so `name` has to give different names for different
// numbers. The umask still applies to `mode`.
std::filesystem::path create_exclusive_folder(const std::filesystem::path& parent,
                                              const std::function<std::string(unsigned)>& name, unsigned mode) {
  for (unsigned attempt = 0;; ++attempt) {
    std::filesystem::path folder = parent / name(attempt);
    if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0) return folder;
    if (errno != EEXIST) fail(errno, folder, "create folder");
  }
}

// ---------------------------------------------------------------- staged folders

StagedFolder::StagedFolder(std::filesystem::path staging, std::filesystem::path destination, Unpublished unpublished)
    : staging_(std::move(staging)), destination_(std::move(destination)), unpublished_(unpublished) {
  // A leftover of an unfinished run; a link there is removed, not followed.
  remove_tree(staging_);
  fs::create_directories(staging_);
  // Set last, once there is a folder for this object to remove.
  owned_ = true;
}

// Ownership passes to the new object, so the source's destructor does not remove the folder.
StagedFolder::StagedFolder(StagedFolder&& o) noexcept
    : staging_(std::move(o.staging_)),
      destination_(std::move(o.destination_)),
      unpublished_(o.unpublished_),
      owned_(std::exchange(o.owned_, false)) {}

StagedFolder& StagedFolder::operator=(StagedFolder&& o) noexcept {
  if (this != &o) {
    // The folder held so far is dropped as the destructor would do it. Errors are swallowed
    // because this function is noexcept.
    if (owned_ && unpublished_ == Unpublished::remove) {
      try {
        remove_tree(staging_);
      } catch (...) {
      }
    }
    staging_ = std::move(o.staging_);
    destination_ = std::move(o.destination_);
    unpublished_ = o.unpublished_;
    owned_ = std::exchange(o.owned_, false);
  }
  return *this;
}

// Removes a folder that was neither published nor released, unless it was asked to be kept.
// Exceptions must not leave a destructor.
StagedFolder::~StagedFolder() {
  if (!owned_ || unpublished_ == Unpublished::keep) return;
  try {
    remove_tree(staging_);
  } catch (...) {
    // a folder that cannot be removed is left for the next run
  }
}

// The caller takes over the folder. A later publish on this object fails with EINVAL.
std::filesystem::path StagedFolder::release() {
  owned_ = false;
  return staging_;
}

// The new destination is stored first and remains even if publishing fails.
void StagedFolder::publish_to(std::filesystem::path destination, Publish how) {
  destination_ = std::move(destination);
  publish(how);
}

// Moves the staged folder to its destination, once. The checks come before any change, so a
// refusal leaves both paths as they were and the staging folder still owned.
void StagedFolder::publish(Publish how) {
  if (!owned_) fail(EINVAL, staging_, "publish");
  struct stat st {};
  // lstat sees a link as a link, so publishing never goes through one to a folder elsewhere.
  const bool present = ::lstat(destination_.c_str(), &st) == 0;
  if (present && S_ISLNK(st.st_mode)) fail(ELOOP, destination_, "publish");
  if (present && !how.replace) fail(EEXIST, destination_, "publish");
  if (present && !S_ISDIR(st.st_mode)) fail(ENOTDIR, destination_, "publish");
  // Synced before the rename, so the final name is not given to a folder that has yet to be
  // synced. The parent is synced after it, because the rename changes the parent.
  if (how.sync) fs::sync_directory(staging_);
  if (test_hooks::before_rename) test_hooks::before_rename(staging_, destination_);
  if (present) {
    // The two trade places in one step: the destination never goes missing.
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_EXCHANGE) != 0)
      fail(errno, destination_, "publish");
    // After the exchange staging_ names the old content. Ownership is dropped before removing it,
    // so if that throws, the destructor does not try again, and the new folder is already in
    // place.
    owned_ = false;
    remove_tree(staging_);
  } else {
    if (::rename(staging_.c_str(), destination_.c_str()) != 0) fail(errno, destination_, "publish");
    owned_ = false;
  }
  if (how.sync) {
    // A bare name such as "out" has no parent part; it lives in the current folder.
    const std::filesystem::path parent = destination_.has_parent_path() ? destination_.parent_path() : ".";
    fs::sync_directory(parent);
  }
}

// ---------------------------------------------------------------- staged files

StagedFile::StagedFile(std::filesystem::path staging, std::filesystem::path destination)
    : staging_(std::move(staging)), destination_(std::move(destination)) {}

// Creates the temporary in the destination's own folder, so publishing is a rename within one
// directory. For a/head.json the name is a/.head.json.tmp- followed by a random hex tag. A path
// without a file name, such as one ending in a slash, is refused.
StagedFile StagedFile::beside(const std::filesystem::path& destination) {
  if (!destination.has_filename()) fail(EINVAL, destination, "write");
  std::filesystem::path temp;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto tag = hash::uuid_v4_bytes();
    temp = destination;
    temp.replace_filename("." + destination.filename().native() + ".tmp-" + hash::to_hex(tag.data(), 6));
    // O_EXCL makes an existing name fail instead of opening someone else's file. Only that failure
    // draws a new tag, at most 16 times.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      StagedFile staged(temp, destination);
      // The descriptor stays open, so the first write goes to the very file created here.
      staged.fd_ = fd;
      return staged;
    }
    if (errno != EEXIST) fail(errno, temp, "create");
  }
  fail(EEXIST, temp, "create");
}

StagedFile::StagedFile(StagedFile&& o) noexcept
    : staging_(std::move(o.staging_)),
      destination_(std::move(o.destination_)),
      fd_(std::exchange(o.fd_, -1)),
      owned_(std::exchange(o.owned_, false)) {}

// Unless it was published or moved from, the staged file is deleted.
StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  // unlink(2) never removes a folder someone put at the staged name
  if (owned_) ::unlink(staging_.c_str());
}

void StagedFile::write(std::string_view bytes, Write how) {
  if (!owned_) fail(EINVAL, staging_, "write");
  // The first write after beside() uses the descriptor left open there; how.mode plays no part
  // then. A later write opens the path again with O_TRUNC and so replaces the content, not adds to
  // it.
  Fd f(fd_ >= 0 ? std::exchange(fd_, -1)
                : open_for_writing(staging_, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, how.mode));
  if (f.get() < 0) fail(errno, staging_, "create");
  detail::write_all(f.get(), bytes, staging_);
  if (how.sync && ::fsync(f.get()) != 0) fail(errno, staging_, "fsync");
  // Closed by hand because a delayed write error can show up only here, and the destructor could
  // not report it.
  if (int err = f.close()) fail(err, staging_, "close");
}

void StagedFile::publish() {
  if (!owned_) fail(EINVAL, staging_, "publish");
  // Still open only if nothing was written since beside().
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  rename_path(staging_, destination_);
  // Cleared after the rename, so a failed publish still has its temporary removed by the
  // destructor.
  owned_ = false;
}

// ---------------------------------------------------------------- moves and clones

bool move_tree(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Needed because a plain rename would silently replace an existing file or an empty folder.
  if (fs::exists_no_follow(to)) fail(EEXIST, to, "move");
  if (test_hooks::before_rename) test_hooks::before_rename(from, to);
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  // EXDEV means that the two paths lie on different file systems, where rename cannot work and the
  // content has to be copied. The result is true for a rename and false for a copy.
  if (errno != EXDEV) fail(errno, to, "move");
  try {
    clone_tree(from, to);
  } catch (...) {
    try {
      // Takes away the partial copy. A failure here is swallowed so that the caller gets the error
      // that stopped the copy.
      remove_tree(to);
    } catch (...) {
    }
    throw;
  }
  // The source goes only after the copy is complete.
  remove_tree(from);
  return false;
}

// Finds out by trying: one byte is written to one file and cloned to the other. Any failure,
// including a file system without unnamed files, counts as no.
bool clones_share_extents(const std::filesystem::path& folder) {
  // Two unnamed files: nothing to remove afterwards.
  Fd a(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  Fd b(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (a.get() < 0 || b.get() < 0) return false;
  if (::write(a.get(), "x", 1) != 1) return false;
  return ::ioctl(b.get(), FICLONE, a.get()) == 0;
}

// Follows links and compares device numbers. False also covers the case where either path cannot
// be examined.
bool same_file_system(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

void clone_tree(const std::filesystem::path& from, const std::filesystem::path& to) { clone_tree(from, to, {}); }

// Copies one file or a whole tree to a name that must not exist yet. stat follows a link given as
// `from`, so its target is copied. `prepared` matters only for folders.
void clone_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                std::span<const PreparedCopy> prepared) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) fail(errno, from, "stat");
  if (fs::exists_no_follow(to)) fail(EEXIST, to, "copy");
  if (S_ISDIR(st.st_mode)) {
    copy_tree(from, to, prepared);
  } else if (S_ISREG(st.st_mode)) {
    if (test_hooks::before_copy) test_hooks::before_copy(from, to);
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) fail(errno, from, "open");
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
    if (out.get() < 0) fail(errno, to, "create");
    detail::copy_content(in.get(), out.get(), to);
    // The umask cuts the mode given to open: 0666 under umask 022 creates 0644. fchmod then sets
    // the exact bits.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail(errno, to, "chmod");
    if (int err = out.close()) fail(err, to, "close");
  } else {
    fail(ENOTSUP, from, "copy");
  }
}

}  // namespace quarvel_platform::fs

// ---------------------------------------------------------------- shared files

namespace quarvel_platform::fs {

namespace {

// Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
std::int64_t nanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

// Errors taken to mean that cloning is not possible here, for which share_file falls back to a
// hard link. Others, such as ENOSPC, are reported.
bool clone_unsupported(int err) {
  return err == EOPNOTSUPP || err == ENOTTY || err == EXDEV || err == EINVAL || err == ENOSYS || err == EPERM;
}

}  // namespace

// The change time is included because programs can set mtime back but not ctime. It also moves on
// chmod and on new links, so sealing a file changes its identity.
FileIdentity file_identity(const struct ::stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size), nanos(st.st_mtim), nanos(st.st_ctim)};
}

// Empty for a missing path, a folder or a link; lstat does not look through the link.
std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return file_identity(st);
}

// True when a write in place could reach other names or the file has no write bit at all. Mode
// 0644 with one name is false, 0644 with two names is true, and 0444 is true.
bool is_shared_or_sealed(const struct ::stat& st) {
  return S_ISREG(st.st_mode) && (st.st_nlink > 1 || (st.st_mode & 0222) == 0);
}

// Like open(2), returns a descriptor, or -1 with errno set, but avoids changing bytes that other
// names share. With O_TRUNC a shared or sealed file is replaced by a new one under this name;
// without it the call fails with EPERM, since the caller wants the existing bytes.
int open_for_writing(const std::filesystem::path& path, int flags, unsigned mode) {
  const bool truncate = (flags & O_TRUNC) != 0;
  // O_TRUNC is held back because open would empty the file before its link count could be checked.
  // The ftruncate at the end does it instead.
  const int base = flags & ~O_TRUNC;
  const auto fresh = [&] {
    // The other names keep the old bytes; this one gets a file of its own.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    // O_EXCL makes this fail if another file took the name after the unlink.
    return ::open(path.c_str(), base | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && is_shared_or_sealed(st)) {
    if (!truncate) {
      errno = EPERM;
      return -1;
    }
    return fresh();
  }
  Fd fd(::open(path.c_str(), base, static_cast<mode_t>(mode)));
  if (fd.get() < 0) return -1;
  // Linked meanwhile: judged as above. (A file this open created has one
  // name; its own mode may lack write bits.)
  if (::fstat(fd.get(), &st) != 0) return -1;
  // Checked on the open descriptor, so a link added after the lstat is noticed before any byte
  // changes.
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    fd = Fd();
    if (!truncate) {
      errno = EPERM;
      return -1;
    }
    return fresh();
  }
  // Only regular files are cut; ftruncate fails on pipes and terminals.
  if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0) return -1;
  return fd.release();
}

// Clears the three write bits and keeps the others: 0644 becomes 0444 and 0755 becomes 0555.
// Links, folders and files already sealed are left as they are.
void seal_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) fail(errno, path, "stat");
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return;
  if (::chmod(path.c_str(), st.st_mode & 07555) != 0) fail(errno, path, "seal");
}

// Gives `to` the content of `from` without copying bytes. Returns true for a clone, which is a
// file of its own, and false for a hard link, where both names are one file. `from` ends up sealed
// either way.
bool share_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (test_hooks::before_copy) test_hooks::before_copy(from, to);
  // Comes before the fstat below, so the mode given to a clone is already the sealed one. A hard
  // link shares the mode anyway.
  seal_file(from);
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) fail(errno, from, "open");
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) fail(errno, from, "stat");
  if (!S_ISREG(st.st_mode)) fail(EINVAL, from, "share");
  {
    // Created writable for its owner; the final mode is set once the clone has succeeded.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) fail(errno, to, "create");
    if (::ioctl(out.get(), FICLONE, in.get()) == 0) {
      if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail(errno, to, "seal");
      if (int err = out.close()) fail(err, to, "close");
      return true;
    }
    // Saved at once, because the close and the unlink that follow can change errno. The empty file
    // has to go before link can use the name.
    const int err = errno;
    out = Fd();
    ::unlink(to.c_str());
    if (!clone_unsupported(err)) fail(err, to, "clone");
  }
  if (::link(from.c_str(), to.c_str()) != 0) fail(errno, to, "link");
  return false;
}

// Unlike share_file it does not seal, so a write through either name shows in both. The paths must
// lie on one file system.
void link_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (test_hooks::before_copy) test_hooks::before_copy(from, to);
  if (::link(from.c_str(), to.c_str()) != 0) fail(errno, to, "link");
}

void copy_file_unshared(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (test_hooks::before_copy) test_hooks::before_copy(from, to);
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) fail(errno, from, "open");
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) fail(errno, from, "stat");
  if (!S_ISREG(st.st_mode)) fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, from, "copy");
  // The owner's write bit is added so that the copy of a sealed file can be edited: 0444 becomes
  // 0644.
  const mode_t mode = (st.st_mode & 07777) | S_IWUSR;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (out.get() < 0) fail(errno, to, "create");
  detail::copy_content(in.get(), out.get(), to);
  // Such a copy is made to be published, which flushes it: its writeback
  // starts now, beside what the publication does before that flush.
  (void)::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (::fchmod(out.get(), mode) != 0) fail(errno, to, "chmod");
  if (int err = out.close()) fail(err, to, "close");
}

// Swaps two existing paths in one step; if either is missing the call fails and nothing moves.
void exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b, bool hooked) {
  if (hooked && test_hooks::before_rename) test_hooks::before_rename(a, b);
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) fail(errno, b, "exchange");
}

void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (test_hooks::before_rename) test_hooks::before_rename(from, to);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  // EINVAL is taken as a file system that lacks the flag. Everything else, EEXIST included, is a
  // real failure.
  if (errno != EINVAL) fail(errno, to, "rename");
  // A file system without the flag: the check and the rename apart.
  if (exists_no_follow(to)) fail(EEXIST, to, "rename");
  if (::rename(from.c_str(), to.c_str()) != 0) fail(errno, to, "rename");
}

// Puts built entries in place one after another. An existing destination is swapped, so its old
// content ends up at the built path; otherwise the entry is renamed. With put_back a failure
// undoes the finished steps before the error is thrown on; without it they stay. Parent folders
// created on the way are not removed.
void place_entries(std::span<const EntryMove> moves, bool put_back) {
  struct Made {
    const EntryMove* move;
    bool traded;
  };
  // Holds finished steps only, so the step that failed is not undone.
  std::vector<Made> made;
  try {
    for (const EntryMove& m : moves) {
      if (m.destination.has_parent_path()) fs::create_directories(m.destination.parent_path());
      struct stat st {};
      if (::lstat(m.destination.c_str(), &st) == 0) {
        exchange_paths(m.built, m.destination);
        made.push_back({&m, true});
      } else {
        if (errno != ENOENT) fail(errno, m.destination, "stat");
        rename_no_replace(m.built, m.destination);
        made.push_back({&m, false});
      }
    }
  } catch (...) {
    if (!put_back) throw;
    // Steps back are not hooked: a test fails or kills forward steps only.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if (it->traded) {
        // A second exchange of the same two paths restores them.
        exchange_paths(it->move->built, it->move->destination, /*hooked=*/false);
      } else if (::rename(it->move->destination.c_str(), it->move->built.c_str()) != 0) {
        // A step back that fails is reported in place of the first error and ends the undoing.
        fail(errno, it->move->destination, "put back");
      }
    }
    throw;
  }
}

}  // namespace quarvel_platform::fs
