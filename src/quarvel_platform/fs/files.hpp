#pragma once
// The one file layer of every library: reads, writes, copies, removal and
// tree walks. Failures throw std::system_error carrying errno (callers map
// code() into their own error kind in one place; the project and package
// libraries through quarvel_core/files.hpp).
//
// Links, the same everywhere:
// - Removal never follows a link: the link goes, its target stays.
// - Inside a tree that is copied, hashed or measured a link is never followed:
//   a copy recreates it as the same link, a walk reports it as a link.
// - A path the caller names is taken as it resolves (a link to a regular file
//   reads that file), except by removal; a write or copy never goes through a
//   link that sits at its destination (ELOOP).
//
// Shared files, the same everywhere: a file shared with a revision, or
// sealed, is never written into; a whole-content write gives its name a new
// file (see the shared files of transaction.hpp).
//
// Syncing, the same everywhere:
// - A document that replaces another by rename (write_file_replacing,
//   write_file_atomic) is flushed before the rename, so the name never
//   points at a truncated file.
// - Plain writes, copies and new trees are not flushed: what a killed
//   process wrote is in the page cache, and a publication moves a whole new
//   tree into place by one rename. (Flushing every file of a package costs
//   one disk flush per file on every import.)

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarvel_platform::fs {

// The whole file as bytes.
std::string read_file(const std::filesystem::path& path);

// The file front to back in blocks of up to `block_bytes`, without holding
// it whole: `begin` gets its size (fstat) before the first block, and no
// more than that many bytes are handed to `block`. Returns how many bytes
// the reads gave: more than the size if the file grew meanwhile, fewer if it
// shrank.
std::uint64_t read_file_blocks(const std::filesystem::path& path, const std::function<void(std::uint64_t)>& begin,
                               const std::function<void(std::string_view)>& block,
                               std::size_t block_bytes = std::size_t{1} << 20);

// Creates or truncates the file (mode 0666 through the umask) and writes the
// bytes; a link at the path is refused (no fsync).
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes to `temp` (created or truncated), flushes them to disk
// and renames `temp` over `path`: a reader sees the old or the new content,
// never a truncated file. `temp` must sit in the same folder as `path`.
void write_file_replacing(const std::filesystem::path& path, const std::filesystem::path& temp, std::string_view bytes);

// The same through a fresh, exclusively created temporary sibling whose name
// starts with "." and the file name; the temporary is removed on failure.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries (a rename inside it) to disk.
void sync_directory(const std::filesystem::path& dir);

// Flushes a file, or every file and folder of a tree (links are not
// followed), to stable storage: writeback of every file is started first, so
// the device sees the whole tree at once, then each is waited for. A
// publication calls it before the catalog names the tree.
void sync_tree(const std::filesystem::path& root);

// Whether the path names something, following links (a dangling link does not).
bool exists(const std::filesystem::path& path);
// Whether something, a dangling link included, is at the path.
bool exists_no_follow(const std::filesystem::path& path);
bool is_directory(const std::filesystem::path& path);
bool is_regular_file(const std::filesystem::path& path);

// mkdir -p (mode 0777 through the umask); an existing folder is fine, a
// non-folder in the way fails (EEXIST or ENOTDIR).
void create_directories(const std::filesystem::path& path);
// rename(2): atomically replaces an existing file (or empty folder) at `to`.
void rename_path(const std::filesystem::path& from, const std::filesystem::path& to);
// unlink(2) of a file or link; a missing path is fine.
void remove_file(const std::filesystem::path& path);

struct FileStat {
  std::uint64_t size = 0;
  // Nanoseconds since the epoch; none before the epoch.
  std::optional<std::uint64_t> mtime_ns;
};
FileStat stat_file(const std::filesystem::path& path);

// Absolute path with links resolved, or none.
std::optional<std::filesystem::path> canonical(const std::filesystem::path& path);

// The entry names of a folder in ascending byte order.
std::vector<std::string> sorted_entry_names(const std::filesystem::path& dir);

// Whether two regular files (taken as their paths resolve) hold the same
// bytes: sizes first, then both read a block at a time, stopping at the
// first block that differs.
bool same_file_bytes(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies a regular file's bytes over `to` (created or truncated, with the
// source's permission bits through the umask): a reflink where the file system
// shares extents, else copy_file_range, else read and write.
void copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies a file, or a folder into `to` (created with its missing parents, or
// merged into an existing folder), entries in ascending byte order; links
// inside are recreated as links, other kinds than files, folders and links
// are refused (ENOTSUP).
void copy_path(const std::filesystem::path& from, const std::filesystem::path& to);

// What a tree walk reports of one entry.
enum class EntryKind { File, Folder, Link };
struct WalkEntry {
  EntryKind kind = EntryKind::File;
  // "/"-separated path below the walked root ("" for the root itself).
  std::string relative_path;
  std::filesystem::path path;
  // Size of a file, target text of a link.
  std::uint64_t size = 0;
  std::string link_target;
};
// Visits the root and then, for a folder, every entry below in ascending byte
// order (parents before children). The root is taken as it resolves; links
// below are reported, never entered. A missing root fails (ENOENT).
template <typename Visit>
void walk_tree(const std::filesystem::path& root, Visit&& visit);

namespace test_hooks {
// Called before every file copy and every rename of this layer; a test makes a
// chosen step fail by throwing from it. Null in production.
using StepHook = void (*)(const std::filesystem::path& from, const std::filesystem::path& to);
extern StepHook before_copy;
extern StepHook before_rename;
}  // namespace test_hooks

// ---------------------------------------------------------------- walk_tree

namespace detail {
void walk_tree_impl(const std::filesystem::path& root, void* context, void (*visit)(void*, const WalkEntry&));
}

template <typename Visit>
void walk_tree(const std::filesystem::path& root, Visit&& visit) {
  using V = std::remove_reference_t<Visit>;
  detail::walk_tree_impl(root, const_cast<void*>(static_cast<const void*>(&visit)),
                         [](void* c, const WalkEntry& e) { (*static_cast<V*>(c))(e); });
}

}  // namespace quarvel_platform::fs
