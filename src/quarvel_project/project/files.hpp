#pragma once
// File system steps of the project side: copying and removing files and
// trees, atomic small-document writes, the path rules of stored documents.
// Every failure is the Io kind of LasError with the system's text.

#include <filesystem>
#include <string>
#include <string_view>

namespace quarvel_project::project {

namespace fs = std::filesystem;

// A path as text: its bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string path_text(const fs::path& p);

// True when something exists at `p` (symbolic links followed).
bool path_exists(const fs::path& p);
// True when `p` is a folder (symbolic links followed).
bool is_folder(const fs::path& p);

void create_dir_all(const fs::path& p);
std::string read_file(const fs::path& p);
// Replaces `p` with `bytes` through a temporary sibling and a rename, so a
// crash never leaves a truncated document. The folder must exist.
void write_file_atomically(const fs::path& p, std::string_view bytes);

// Copies a file, or a folder recursively (links followed, but a link back into
// a folder being copied is not walked again). A missing source fails.
void copy_path(const fs::path& source, const fs::path& destination);
// The same, only when the source exists.
void copy_if_exists(const fs::path& source, const fs::path& destination);
// Removes a file or folder tree when it exists; a symbolic link is removed
// itself, never the tree it points to.
void remove_path(const fs::path& p);
void rename_path(const fs::path& from, const fs::path& to);

// The destination with its extension replaced by "next", or ".next" added
// when its file name has no extension (a name whose only dot leads has none).
fs::path temporary_path(const fs::path& destination);

// Checks a "/"-separated relative path read from a stored document before it
// is joined to a folder: no absolute path, no "..", no empty segment, no NUL.
// Failure: the Validation kind naming the path and `what` it came from.
fs::path checked_relative_path(std::string_view text, std::string_view what);

// `path` with the whole leading components of `base` removed, or false when
// `path` does not begin with `base`.
bool strip_path_prefix(const fs::path& path, const fs::path& base, fs::path* rest);

namespace test_hooks {
// Called before every rename of the publication steps; a test makes a chosen
// rename fail by throwing from it. Null in production.
using RenameHook = void (*)(const fs::path& from, const fs::path& to);
extern RenameHook before_rename;
// Called before each file copy; a test may throw to make that copy fail.
using CopyHook = void (*)(const fs::path& from, const fs::path& to);
extern CopyHook before_copy;
}  // namespace test_hooks

}  // namespace quarvel_project::project
