#pragma once
// A copy of a file or folder hashed from the bytes it writes, so that a large
// payload (a seismic store) is read once for its copy and all its content
// hashes instead of once per hash.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/hash/streamed_tree_hash.hpp"

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

struct HashedCopy {
  // stable_project_path_hash(prefix, to) of the copy, one per prefix.
  std::vector<std::string> hashes;
  // The sizes of the files copied, summed (path_byte_count of the copy).
  std::uint64_t byte_count = 0;
  // tree_stamp(to) right after the copy.
  std::string stamp;
};

// Copies `from` to `to` as files::copy_path does (folders, files with their
// permission bits, links recreated as links), except that `to` must not exist
// yet: the copy is exactly the source's tree. Each file's bytes are read once
// into memory, written from there, and fed to one hasher per prefix on its own
// thread. A source file that changes size while it is copied fails the copy.
// When `first_file` is given and the folder's first entry is its file, that
// file's bytes also go to it as they are copied (for a tree hash of the copy
// finished after its other files change).
HashedCopy copy_path_hashed(const fs::path& from, const fs::path& to, std::span<const std::string_view> prefixes,
                            quarvel_platform::hash::StreamedTreeHash* first_file = nullptr);

// The names, kinds, inodes, sizes and change times of a tree's entries: two
// equal stamps mean nothing in it was replaced, added, removed or rewritten
// in between.
std::string tree_stamp(const fs::path& path);

}  // namespace quarvel_project::project::inline catalog
