#pragma once
// A tree moved onto another file system in one pass: each file's bytes go
// across in the kernel where it can (copy_file_range, else sendfile, else
// reads and writes of large buffers), holes stay holes, and chosen files are
// written to a second destination in the same pass, each block to both from
// one read of the source (a second copy that would otherwise read the first
// one again). The source goes as soon as the copy is whole.

#include <filesystem>
#include <span>
#include <string>

namespace quarvel_platform::fs {

// A file of the tree (its "/"-separated path below the root) that is also
// written to `file`, which must not exist (its folder must).
struct CrossingMirror {
  std::string relative_path;
  std::filesystem::path file;
};

// Puts the tree `from` at `to` (which must not exist; its parent must): one
// rename on one file system, else a copy as above and the source removed.
// Returns whether it was a rename (no mirror is written then). A mirror is
// written only when its file is in the tree and is a regular file. Failures
// throw std::system_error and leave the source whole; what was copied
// (`to`, the mirrors) is removed.
bool move_tree_across(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::span<const CrossingMirror> mirrors = {});

// The copy alone: `from` stays.
void copy_tree_across(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::span<const CrossingMirror> mirrors = {});

}  // namespace quarvel_platform::fs
