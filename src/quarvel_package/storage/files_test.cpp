/*
 * Exercises the package's file operations on a real temporary directory, chiefly how they treat
 * symbolic links. Trees and links are set up first, then the tests check both what is gone or
 * refused and that the link targets kept their content. Error text and repeated directory creation
 * are covered as well.
 */
#include "quarvel_package/storage/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "quarvel_core/error.hpp"
#include "quarvel_package/testing/temp_dir.hpp"

namespace {

using namespace quarvel_package::storage;
using quarvel_package::testing::temp_dir;
namespace fs = std::filesystem;

TEST(PackageFiles, RemoveTreeRemovesLinksNotTheirTargets) {
  auto tmp = temp_dir();
  fs::path keep = tmp / "keep";
  files::create_dirs(keep / "inner");
  files::write_bytes(keep / "inner" / "precious.txt", "x");
  files::write_bytes(keep / "file.txt", "y");
  fs::path doomed = tmp / "doomed";
  files::create_dirs(doomed / "sub");
  files::write_bytes(doomed / "sub" / "a", "1");
  // The three links cover a directory target, a file target one level down, and no target at all.
  // Following the first one would delete the contents of keep.
  ASSERT_EQ(::symlink(keep.c_str(), (doomed / "dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((keep / "file.txt").c_str(), (doomed / "sub" / "filelink").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent/target", (doomed / "dangling").c_str()), 0);

  files::remove_tree(doomed);
  EXPECT_FALSE(files::exists_no_follow(doomed));
  EXPECT_EQ(files::read_bytes(keep / "inner" / "precious.txt"), "x");
  EXPECT_EQ(files::read_bytes(keep / "file.txt"), "y");

  // A link given as the root is removed as a link.
  fs::path ln = tmp / "link";
  ASSERT_EQ(::symlink(keep.c_str(), ln.c_str()), 0);
  files::remove_tree(ln);
  EXPECT_FALSE(files::exists_no_follow(ln));
  EXPECT_TRUE(files::exists(keep / "file.txt"));
  EXPECT_NO_THROW(files::remove_tree(tmp / "missing"));
}

TEST(PackageFiles, ErrorsAreTheSystemText) {
  auto tmp = temp_dir();
  try {
    files::read_bytes(tmp / "nope");
    FAIL();
  } catch (const quarvel_core::LasError& e) {
    EXPECT_EQ(e.display(), "I/O error: No such file or directory (os error 2)");
  }
  files::write_bytes(tmp / "f", "x");
  // The parent is a regular file, so mkdir fails with something other than ENOENT and the
  // directory check rejects the path.
  EXPECT_THROW(files::create_dirs(tmp / "f" / "g"), quarvel_core::LasError);
  EXPECT_NO_THROW(files::create_dirs(tmp / "a" / "b" / "c"));
  // The repeat finds the directory in place and must succeed.
  EXPECT_NO_THROW(files::create_dirs(tmp / "a" / "b" / "c"));
  EXPECT_TRUE(files::is_directory(tmp / "a" / "b" / "c"));
}

TEST(PackageFiles, WritesNeverFollowALink) {
  auto tmp = temp_dir();
  files::write_bytes(tmp / "elsewhere", "untouched");
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "metadata.next").c_str()), 0);
  EXPECT_THROW(files::write_bytes(tmp / "metadata.next", "new"), quarvel_core::LasError);
  files::write_bytes(tmp / "src", "new");
  // The source is a readable regular file, so the refusal comes from the link at the target.
  EXPECT_THROW(files::copy_file(tmp / "src", tmp / "metadata.next"), quarvel_core::LasError);
  EXPECT_EQ(files::read_bytes(tmp / "elsewhere"), "untouched");
}

}  // namespace
