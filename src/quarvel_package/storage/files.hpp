#pragma once
// File-system steps of the package writer and reader. Every failure is the
// I/O kind of LasError with the system's text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel_package::storage::files {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path);
// Creates or truncates the file and writes all bytes. A link at the path is
// refused, never written through (so are the targets of copy_file).
void write_bytes(const fs::path& path, std::string_view bytes);
// mkdir -p; an existing directory is fine.
void create_dirs(const fs::path& path);
// Copies a regular file's bytes over `to` (created or truncated).
void copy_file(const fs::path& from, const fs::path& to);
// rename(2): atomically replaces an existing file at `to`.
void rename_over(const fs::path& from, const fs::path& to);
// Removes a file or a whole tree; symbolic links are removed, never followed.
// A missing path is fine.
void remove_tree(const fs::path& path);
void remove_file(const fs::path& path);
// Whether something (a dangling link included) is at the path.
bool exists_no_follow(const fs::path& path);
// Whether the path names something, following links (a dangling link does not).
bool exists(const fs::path& path);
bool is_directory(const fs::path& path);

struct FileStat {
  std::uint64_t size = 0;
  // Nanoseconds since the epoch; none before the epoch.
  std::optional<std::uint64_t> mtime_ns;
};
FileStat stat_file(const fs::path& path);

// Absolute path with links resolved, or none.
std::optional<fs::path> canonical(const fs::path& path);

}  // namespace quarvel_package::storage::files
