// A tree moved onto another file system: the copy against its source (bytes,
// modes, links, holes), the mirror written beside it, the cleanup of a copy
// that fails, and the move across from /dev/shm where it is another file
// system.

#include "quarvel_platform/fs/crossing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/testing/fs_test_support.hpp"

namespace quarvel_platform::fs {
namespace {
namespace crossing_test {

namespace stdfs = std::filesystem;
using testing::error_of;

class CrossingTest : public testing::ScratchFolderTest {
 protected:
  CrossingTest() : ScratchFolderTest("quarvel-crossing-test-") {}
};

struct stat stat_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// A store-like tree: a large file with a hole in its middle, a small one in a
// folder of its own mode, and a link.
void make_tree(const stdfs::path& root) {
  stdfs::create_directories(root / "segy-export");
  const std::string block(1 << 20, 'a');
  {
    const int fd = ::open((root / "amplitude.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 0), static_cast<ssize_t>(block.size()));
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 9 << 20), static_cast<ssize_t>(block.size()));
    ASSERT_EQ(::ftruncate(fd, 12 << 20), 0);  // ends in a hole too
    ::close(fd);
  }
  write_file(root / "segy-export" / "trace-index.bin", "index");
  ASSERT_EQ(::chmod((root / "segy-export").c_str(), 0750), 0);
  ASSERT_EQ(::symlink("amplitude.bin", (root / "link").c_str()), 0);
}

void expect_same_tree(const stdfs::path& a, const stdfs::path& b) {
  EXPECT_EQ(read_file(a / "amplitude.bin"), read_file(b / "amplitude.bin"));
  EXPECT_EQ(read_file(b / "segy-export" / "trace-index.bin"), "index");
  EXPECT_EQ(stat_of(b / "amplitude.bin").st_mode, stat_of(a / "amplitude.bin").st_mode);
  EXPECT_EQ(stat_of(b / "segy-export").st_mode, stat_of(a / "segy-export").st_mode);
  EXPECT_EQ(stat_of(b).st_mode, stat_of(a).st_mode);
  EXPECT_EQ(stdfs::read_symlink(b / "link"), "amplitude.bin");
}

TEST_F(CrossingTest, CopiesTheTreeWithItsHolesAndWritesTheMirrorInTheSamePass) {
  make_tree(at("from"));
  const CrossingMirror mirror{"amplitude.bin", at("visible.bin")};
  copy_tree_across(at("from"), at("to"), std::span(&mirror, 1));
  expect_same_tree(at("from"), at("to"));
  EXPECT_EQ(read_file(at("visible.bin")), read_file(at("from") / "amplitude.bin"));
  EXPECT_EQ(stat_of(at("visible.bin")).st_mode, stat_of(at("from") / "amplitude.bin").st_mode);
  EXPECT_EQ(stat_of(at("visible.bin")).st_nlink, 1u);
  EXPECT_NE(stat_of(at("visible.bin")).st_ino, stat_of(at("to") / "amplitude.bin").st_ino);
  // 2 MiB of data in a file of 12: the holes stay holes (where the file
  // system keeps them for the source).
  const auto source_blocks = stat_of(at("from") / "amplitude.bin").st_blocks;
  if (source_blocks * 512 < (12 << 20)) {
    EXPECT_LE(stat_of(at("to") / "amplitude.bin").st_blocks, source_blocks + 64);
    EXPECT_LE(stat_of(at("visible.bin")).st_blocks, source_blocks + 64);
  }
  // A mirror names only a regular file of the tree: none for other paths.
  copy_tree_across(at("from"), at("again"), std::span(&mirror, 0));
  expect_same_tree(at("from"), at("again"));
}

TEST_F(CrossingTest, AFailedCopyTakesWhatItMadeAndLeavesTheRest) {
  make_tree(at("from"));
  write_file(at("taken.bin"), "someone else's");
  const CrossingMirror mirror{"amplitude.bin", at("taken.bin")};
  EXPECT_EQ(error_of([&] { copy_tree_across(at("from"), at("to"), std::span(&mirror, 1)); }), EEXIST);
  EXPECT_FALSE(exists_no_follow(at("to")));
  EXPECT_EQ(read_file(at("taken.bin")), "someone else's");
  expect_same_tree(at("from"), at("from"));
  // An existing destination is refused and kept.
  stdfs::create_directory(at("there"));
  write_file(at("there") / "keep", "k");
  EXPECT_EQ(error_of([&] { move_tree_across(at("from"), at("there")); }), EEXIST);
  EXPECT_EQ(read_file(at("there") / "keep"), "k");
  EXPECT_TRUE(stdfs::exists(at("from") / "amplitude.bin"));
}

TEST_F(CrossingTest, OnOneFileSystemItIsARenameWithoutMirror) {
  make_tree(at("from"));
  const std::string bytes = read_file(at("from") / "amplitude.bin");
  const CrossingMirror mirror{"amplitude.bin", at("visible.bin")};
  EXPECT_TRUE(move_tree_across(at("from"), at("to"), std::span(&mirror, 1)));
  EXPECT_FALSE(exists_no_follow(at("from")));
  EXPECT_FALSE(exists_no_follow(at("visible.bin")));
  EXPECT_EQ(read_file(at("to") / "amplitude.bin"), bytes);
}

TEST_F(CrossingTest, FromAnotherFileSystemTheSourceGoesOnceTheCopyIsWhole) {
  if (!stdfs::is_directory("/dev/shm") || same_file_system("/dev/shm", root_.path()))
    GTEST_SKIP() << "no second file system";
  TempDir shm = TempDir::create_in("/dev/shm", "quarvel-crossing-test-");
  make_tree(shm.path() / "store");
  const std::string bytes = read_file(shm.path() / "store" / "amplitude.bin");
  const CrossingMirror mirror{"amplitude.bin", at("visible.bin")};
  EXPECT_FALSE(move_tree_across(shm.path() / "store", at("store"), std::span(&mirror, 1)));
  EXPECT_FALSE(exists_no_follow(shm.path() / "store"));
  EXPECT_EQ(read_file(at("store") / "amplitude.bin"), bytes);
  EXPECT_EQ(read_file(at("visible.bin")), bytes);
  EXPECT_EQ(read_file(at("store") / "segy-export" / "trace-index.bin"), "index");
  EXPECT_EQ(stdfs::read_symlink(at("store") / "link"), "amplitude.bin");
}

}  // namespace crossing_test
}  // namespace
}  // namespace quarvel_platform::fs
