#pragma once
// The content hash of a folder tree (content_hash.hpp) carried past its
// first entry. A tree whose first entry in byte order is one large file that
// stays as it is from one version of the tree to the next (a store's
// amplitudes beside its small files) is read whole once: the hash state
// after that file is kept, and a later walk of a tree whose first entry is
// the same file resumes from it, reading only the rest. The result is the
// same text as a walk from the start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_platform/hash/siphash.hpp"

namespace quarvel_platform::hash {

// The hash of a walk fed up to the end of its first entry: the prefix, the
// root folder, and the file `name` of `size` bytes.
struct FirstFileState {
  std::string name;
  std::uint64_t size = 0;
  SipHasher13::State state;
  friend bool operator==(const FirstFileState&, const FirstFileState&) = default;
};

struct TreeHashResult {
  std::string hash;
  // The sizes of every file of the tree, summed.
  std::uint64_t byte_count = 0;
  // When the tree is a folder whose first entry is a regular file.
  std::optional<FirstFileState> first;
};

// The walk of `root` under `prefix` from the start, keeping the state after
// its first entry. Failures throw as hash_tree_into does.
TreeHashResult hash_tree_keeping_first(const std::filesystem::path& root, std::string_view prefix);

// The same walk resumed from `first` (taken to be the hash of the folder's
// first file as it is now: the caller knows the file did not change): none
// when `root` is not a folder whose first entry is a regular file of that
// name and size.
std::optional<TreeHashResult> resume_tree_hash(const std::filesystem::path& root, std::string_view prefix,
                                               const FirstFileState& first);

// Whether the file `first.name` of `folder` holds the bytes of the file the
// state was kept after: the walk of a folder up to its first entry fed again
// with this file as that entry (one read of it), its state compared. A file
// of another size is not read. Failures throw as hash_tree_into does.
bool holds_first_file(const std::filesystem::path& folder, std::string_view prefix, const FirstFileState& first);

}  // namespace quarvel_platform::hash
