#pragma once
// The one way files are written transactionally: a payload is staged under a
// name its owner chooses, written (and hashed while it is written, see
// quarvel_platform/hash/streamed_tree_hash.hpp), then published by one
// rename; a copy that must stay apart from its source is a clone; and what a
// killed run left is swept by the next run, never what a live one holds.
//
// Holding: a staging entry belongs to the live process that holds an
// exclusive flock on it. The entry is created and locked while its parent
// folder is share-locked, and a sweep takes the parent exclusively, so a
// sweep never sees an entry before its lock. Locks die with their process:
// the entries of a killed run are free for the next sweep.
//
// Failures throw std::system_error carrying errno.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_platform::fs {

// Creates (through `create`, which returns the entry's path) and holds an
// entry of `parent` (created with its missing parents). An entry this process
// already holds is held once more (released as often as held); one another
// live process holds is waited for, up to `wait_ms`, then EWOULDBLOCK.
std::filesystem::path hold_entry(const std::filesystem::path& parent,
                                 const std::function<std::filesystem::path()>& create, int wait_ms = 5000);
// Gives up one hold of `entry` (the entry itself stays).
void release_entry(const std::filesystem::path& entry);
// Gives up one hold of `entry`; with the last one the folder goes too when
// it is empty. It is removed while still locked: removed after its release,
// it could be the folder a waiting process has just locked as its own.
void release_and_remove_entry(const std::filesystem::path& entry);
// Whether this process holds `entry`.
bool holds_entry(const std::filesystem::path& entry);

// Removes every entry of `parent` that `select` picks (by name) and that no
// live process holds; `before_remove` runs first for each, while the entry
// is locked (it may remove what belongs with it; an entry for which it
// throws stays, and the sweep goes on). Skipped as a whole, without
// error, while another process creates an entry, or when `parent` is not a
// folder. Returns how many entries went.
std::size_t sweep_unheld(const std::filesystem::path& parent, const std::function<bool(std::string_view)>& select,
                         const std::function<void(const std::filesystem::path&)>& before_remove = {});

// A folder of `parent` created exclusively (mode `mode` through the umask)
// under the first free name `name(attempt)` gives, attempt 0, 1, ...: a
// folder that exists already is never reused.
std::filesystem::path create_exclusive_folder(const std::filesystem::path& parent,
                                              const std::function<std::string(unsigned)>& name, unsigned mode = 0700);

// A folder staged at `staging` for `destination`: removed with what it holds
// when its owner goes away unpublished (a link at `staging` is removed, not
// followed), unless it is to be kept for the next run to clear. A leftover at
// `staging` is removed before the new one is made.
class StagedFolder {
 public:
  enum class Unpublished { remove, keep };
  StagedFolder(std::filesystem::path staging, std::filesystem::path destination,
               Unpublished unpublished = Unpublished::remove);
  StagedFolder(StagedFolder&& other) noexcept;
  StagedFolder& operator=(StagedFolder&& other) noexcept;
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;
  ~StagedFolder();

  const std::filesystem::path& path() const { return staging_; }
  const std::filesystem::path& destination() const { return destination_; }

  struct Publish {
    // Flush the folder's entries before the rename and the rename after it.
    bool sync = false;
    // Replace a folder at the destination (its content goes); otherwise an
    // existing destination fails with EEXIST.
    bool replace = false;
  };
  // Moves the staged folder to its destination by one rename. A link at the
  // destination is refused (ELOOP), never followed or replaced.
  void publish(Publish how);
  void publish() { publish(Publish{}); }
  // The same at a destination named only once the content is known.
  void publish_to(std::filesystem::path destination, Publish how);
  // Keeps the staged folder where it is: the caller owns it from now on.
  std::filesystem::path release();

 private:
  std::filesystem::path staging_;
  std::filesystem::path destination_;
  Unpublished unpublished_ = Unpublished::remove;
  bool owned_ = false;
};

// A file staged beside `destination` (in its folder) and renamed over it on
// publish: a reader of the destination sees the old or the new content,
// never a part. Until published, the staged name is removed when its owner
// goes away (a folder there is left alone).
class StagedFile {
 public:
  // At a name the caller fixes; nothing is created before `write` (or the
  // caller's own write to path()).
  StagedFile(std::filesystem::path staging, std::filesystem::path destination);
  // At a fresh sibling ".{name}.tmp-{12 hex digits}", created exclusively
  // (mode 0644 through the umask).
  static StagedFile beside(const std::filesystem::path& destination);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  const std::filesystem::path& path() const { return staging_; }
  const std::filesystem::path& destination() const { return destination_; }

  struct Write {
    // Flushed to disk before the file is closed.
    bool sync = false;
    // Of a file this write creates, through the umask.
    unsigned mode = 0644;
  };
  // The file's whole content (created or truncated; a link at the staged name
  // is refused), then closed.
  void write(std::string_view bytes, Write how);
  void write(std::string_view bytes) { write(bytes, Write{}); }
  // Renames the staged file over the destination.
  void publish();

 private:
  std::filesystem::path staging_;
  std::filesystem::path destination_;
  int fd_ = -1;
  bool owned_ = true;
};

// Puts the tree `from` at `to` (which must not exist; its parent must): one
// rename on one file system, else a clone (see clone_tree) and the source
// removed. Returns whether it was a rename.
bool move_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// A copy of the file or folder `from` at `to` (which must not exist; its
// parent must) that shares nothing writable with it: each file a clone of
// shared extents where the file system can (FICLONE), else an in-kernel copy;
// links recreated as links; never a hard link.
void clone_tree(const std::filesystem::path& from, const std::filesystem::path& to);
// Whether a clone in `folder` shares extents instead of copying bytes (a
// file system with FICLONE). False when that cannot be told.
bool clones_share_extents(const std::filesystem::path& folder);

// Whether two existing paths lie on one file system.
bool same_file_system(const std::filesystem::path& a, const std::filesystem::path& b);

// The same, taking the files named in `prepared` from their prepared copies
// (see copy_tree) instead of copying them again.
void clone_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                std::span<const PreparedCopy> prepared);

// ---------------------------------------------------------------- shared files
//
// Revisions of one asset share the files they have in common: each a clone
// of shared extents where the file system can, else a hard link to the same
// file. A shared file is sealed (its write bits cleared) and never written
// again: a writer that changes it makes a new file at its name instead. The
// rule holds for every writer of this layer (write_file, copy_file, staged
// files, writable mappings): an in-place open of a shared or sealed file is
// refused with EPERM, and a write that replaces the whole content unlinks
// the name first, so the other names keep their bytes.

// What tells a file apart from the one that was once at its name: device,
// inode, size and the modification and change times (nanoseconds).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  // The same file with the same bytes: all but the change time, which a new
  // link or a seal moves without touching a byte.
  bool same_content_as(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && mtime_ns == o.mtime_ns;
  }
};
FileIdentity file_identity(const struct ::stat& st);
// Of the regular file at `path` (not followed when a link); none when there
// is none.
std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path);

// Whether a regular file is shared (more than one name) or sealed (no write bit).
bool is_shared_or_sealed(const struct ::stat& st);

// open(2) for writing under the rule above: with O_TRUNC a shared or sealed
// file at `path` is unlinked first and a new one created; without it such a
// file is refused (EPERM). Returns the descriptor.
int open_for_writing(const std::filesystem::path& path, int flags, unsigned mode);

// Clears the write bits of a regular file (nothing when none is set).
void seal_file(const std::filesystem::path& path);

// A second name `to` (which must not exist) for the bytes of `from`, which is
// sealed first: a clone where the file system shares extents, else a hard
// link. Returns whether it is a clone.
bool share_file(const std::filesystem::path& from, const std::filesystem::path& to);

// A new name `to` (which must not exist) for the file `from`: a hard link,
// for a file that moves into a new tree while its old tree stays readable.
void link_file(const std::filesystem::path& from, const std::filesystem::path& to);

// A copy of the regular file `from` at `to` (which must not exist) that
// shares no inode with it, with `from`'s permission bits plus the owner's
// write bit.
void copy_file_unshared(const std::filesystem::path& from, const std::filesystem::path& to);

// The two paths trade places in one step (renameat2 RENAME_EXCHANGE): each
// name always names a complete entry. A step that puts things back after a
// failure is not `hooked` (the test hooks fail or kill only forward steps).
void exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b, bool hooked = true);
// rename(2) that fails with EEXIST rather than replace what is at `to`.
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// ---------------------------------------------------------------- entries put in place
//
// The entries of a folder replaced by complete entries built elsewhere on its
// file system: each by one step, so that a reader of a destination sees its
// old entry or its new one, whole, and never none.

struct EntryMove {
  std::filesystem::path built;        // the complete new entry
  std::filesystem::path destination;  // where it goes (missing parents are made)
};

// Puts each built entry at its destination, in order: where a destination
// exists (a link there is taken as the entry, never followed) the two trade
// places, so that the entry it replaced is then at `built`; elsewhere one
// rename that never replaces. On a failure, with `put_back`, the moves
// already made are undone last first (an old entry traded back, a new entry
// that replaced nothing moved back to `built`) before the error is rethrown;
// without it the error is rethrown at once.
void place_entries(std::span<const EntryMove> moves, bool put_back);

}  // namespace quarvel_platform::fs
