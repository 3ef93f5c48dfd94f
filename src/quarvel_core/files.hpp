#pragma once
// The platform file layer (quarvel_platform/fs/files.hpp, whose rules for
// links and syncing hold here) with every failure the Io kind of LasError
// carrying the system's text: the one place where the package and project
// libraries turn file-system errors into LasError.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/fs/files.hpp"

namespace quarvel_core::files {

namespace fs = std::filesystem;
using quarvel_platform::fs::FileStat;

std::string read_bytes(const fs::path& path);
// The file in blocks, without holding it whole (quarvel_platform::fs::
// read_file_blocks): returns how many bytes the reads gave.
std::uint64_t read_blocks(const fs::path& path, const std::function<void(std::uint64_t size)>& begin,
                          const std::function<void(std::string_view block)>& block);
// The same for a text document: bytes that are not UTF-8 are the Io kind too.
std::string read_utf8_text(const fs::path& path);
// Creates or truncates the file and writes all bytes. A link at the path is
// refused, never written through (so are the targets of copy_file).
void write_bytes(const fs::path& path, std::string_view bytes);
// Replaces `path` through a fresh temporary sibling, flushed, and a rename,
// so a crash never leaves a truncated document. The folder must exist.
void write_file_atomic(const fs::path& path, std::string_view bytes);
// mkdir -p; an existing directory is fine, a non-folder in the way fails.
void create_dirs(const fs::path& path);
// Copies a regular file's bytes over `to` (created or truncated).
void copy_file(const fs::path& from, const fs::path& to);
// Copies a file, or a folder tree (links inside recreated as links), creating
// missing parents. A missing source fails.
void copy_path(const fs::path& from, const fs::path& to);
// rename(2): atomically replaces an existing file at `to`.
void rename_over(const fs::path& from, const fs::path& to);
// Removes a file or a whole tree; symbolic links are removed, never followed.
// A missing path is fine.
void remove_tree(const fs::path& path);
void remove_file(const fs::path& path);
// Flushes one folder's entries to disk.
void sync_directory(const fs::path& path);
// Flushes a file, or every file and folder of a tree, to stable storage.
void sync_tree(const fs::path& path);
// Whether something (a dangling link included) is at the path.
bool exists_no_follow(const fs::path& path);
// Whether the path names something, following links (a dangling link does not).
bool exists(const fs::path& path);
bool is_directory(const fs::path& path);
FileStat stat_file(const fs::path& path);
// Absolute path with links resolved, or none.
std::optional<fs::path> canonical(const fs::path& path);
// Entry names of a folder in ascending byte order.
std::vector<std::string> sorted_entry_names(const fs::path& dir);

}  // namespace quarvel_core::files
