#pragma once
// A file of a tree about to be copied that already has a copy elsewhere (the
// same bytes, written beside the original): the copy of the tree takes that
// file by one rename instead of copying the bytes again (copy_tree,
// clone_tree). `relative_path` is the file's path below the tree's root,
// "/"-separated.

#include <filesystem>
#include <string>

namespace quarvel_platform::fs {

struct PreparedCopy {
  std::string relative_path;
  std::filesystem::path file;
};

}  // namespace quarvel_platform::fs
