#pragma once
// Whole-file reads and writes with errno-carrying failures
// (std::system_error; callers map code() into their own error kind).

#include <filesystem>
#include <string>
#include <string_view>

namespace quarvel_platform::fs {

// The whole file as bytes.
std::string read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes (no fsync).
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes to `temp` (created or truncated), flushes them to disk
// and renames `temp` over `path`: a reader sees the old or the new content,
// never a truncated file. `temp` must sit in the same folder as `path`.
void write_file_replacing(const std::filesystem::path& path, const std::filesystem::path& temp,
                          std::string_view bytes);

// The same through a fresh, exclusively created temporary sibling whose name
// starts with "." and the file name; the temporary is removed on failure.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries (a rename inside it) to disk.
void sync_directory(const std::filesystem::path& dir);

}  // namespace quarvel_platform::fs
