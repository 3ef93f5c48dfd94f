#pragma once
// Folder trees: exclusive temporary folders, and removal and copying that
// never follow a symbolic link to a folder (a link is removed or recreated,
// never the tree it points to). Failures throw std::system_error.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "quarvel_platform/fs/prepared_copy.hpp"

namespace quarvel_platform::fs {

// A folder created exclusively (mkdtemp: a fresh name, mode 0700) and
// removed with everything inside when the owner goes away, unless released.
class TempDir {
 public:
  // A new folder "{prefix}XXXXXX" inside `parent`.
  static TempDir create_in(const std::filesystem::path& parent, std::string_view prefix);
  // The same inside the system temporary folder ($TMPDIR or /tmp).
  static TempDir create(std::string_view prefix);

  TempDir() = default;
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // A name inside the folder.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // Keeps the folder: the caller owns it from now on.
  std::filesystem::path release();
  // Removes the folder now; errors are reported, unlike in the destructor.
  void remove();

 private:
  explicit TempDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

// Removes `path` and everything below it. A symbolic link (also one to a
// folder) is unlinked, not followed. A missing path is not an error.
void remove_tree(const std::filesystem::path& path);

// Copies the folder `from` to `to` (created; its parent must exist; it must
// not exist yet). Regular files keep their permission bits; a symbolic link is
// recreated as the same link, never followed; other kinds are refused.
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// copy_tree, where each regular file named in `prepared` is taken from its
// prepared copy when that is a regular file of the source's size on the
// destination's file system (and given the source's permission bits);
// otherwise it is copied as usual. Prepared copies not taken stay where they are.
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
               std::span<const PreparedCopy> prepared);

namespace detail {

// Writes the regular file `name` of the open folder `from_dir` (its status
// `st`, its "/"-separated path below the copied root `rel`) into `to_dir`.
using CopyFileAt = std::function<void(int from_dir, int to_dir, const std::string& name, const struct stat& st,
                                      const std::filesystem::path& shown, const std::string& rel)>;

// The walk both tree copies share: every entry of `from_dir` into `to_dir`,
// opened relative to the folders so that a link swapped in cannot redirect
// it. A folder is created (mode 0700 until its own entries are in, then the
// source's bits), a symbolic link recreated as the same link, a regular file
// handed to `file`, any other kind refused. `shown` names `from_dir` in
// errors and `rel` is its path below the root ("" for the root).
void copy_entries_at(int from_dir, int to_dir, const std::filesystem::path& shown, const std::string& rel,
                     const CopyFileAt& file);

}  // namespace detail

}  // namespace quarvel_platform::fs
