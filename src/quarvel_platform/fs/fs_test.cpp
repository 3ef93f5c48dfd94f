/*
 * Runs the file helpers against real files in a scratch folder: mappings, positional reads,
 * whole-file and block reads, replacing writes, temporary folders, and tree removal and copying. A
 * fixture test builds its paths with at(), sets up files with write_file and checks results by
 * reading them back. Expected failures run as lambdas through error_of, whose result is compared
 * with an errno value. Tests that count the entries of root_ rely on that folder holding nothing
 * but what the test itself put there.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/testing/fs_test_support.hpp"

namespace quarvel_platform::fs {
namespace {

namespace stdfs = std::filesystem;

// Only hands the folder name prefix to the base class, which supplies at() and root_ to the tests.
class FsTest : public testing::ScratchFolderTest {
 protected:
  FsTest() : ScratchFolderTest("quarvel-fs-test-") {}
};

using testing::error_of;

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 drops the file
// type and keeps the permission, setuid, setgid and sticky bits. The check is an EXPECT because a
// fatal assertion cannot be used in a function that returns a value; after a failed lstat the
// zeroed struct gives mode 0.
mode_t mode_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST_F(FsTest, MappedFileViewsTheBytes) {
  // The length 7 has to be given: built from the literal alone, the string would end at the NUL
  // and hold 3 bytes. The NUL in the middle shows that text() takes its length from the file and
  // not from a terminator.
  std::string content("abc\0def", 7);
  write_file(at("f.bin"), content);
  MappedFile m = MappedFile::open(at("f.bin"));
  EXPECT_EQ(m.size(), 7u);
  EXPECT_EQ(m.text(), content);
  MappedFile moved = std::move(m);
  EXPECT_EQ(moved.text(), content);
  // Reading the moved-from object is intended: the move constructor leaves it with a null pointer
  // and size 0.
  EXPECT_TRUE(m.empty());
}

TEST_F(FsTest, MappedFileOfAnEmptyFileIsAnEmptyView) {
  write_file(at("empty"), "");
  MappedFile m = MappedFile::open(at("empty"));
  EXPECT_TRUE(m.empty());
  // A zero size is never passed to mmap, so no address exists to return.
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(m.bytes().size(), 0u);
}

TEST_F(FsTest, MappingFailuresCarryErrno) {
  EXPECT_EQ(error_of([&] { MappedFile::open(at("missing")); }), ENOENT);
  stdfs::create_directory(at("dir"));
  // Opening a folder read-only succeeds, so this error comes from the file type check that follows
  // the open.
  EXPECT_EQ(error_of([&] { MappedFile::open(at("dir")); }), EISDIR);
  EXPECT_EQ(error_of([&] { WritableMapping::open_existing(at("missing")); }), ENOENT);
}

TEST_F(FsTest, WritableMappingReachesTheFile) {
  {
    WritableMapping w = WritableMapping::create(at("tiles.bin"), 8192);
    ASSERT_EQ(w.size(), 8192u);
    // Growing a file with ftruncate fills it with zero bytes, and the mapping must show them
    // before anything is stored.
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w.data()[i], 0) << i;
    w.data()[0] = 'Q';
    // The last valid index. With 4096-byte pages it lies in the second page, so both pages are
    // written.
    w.data()[8191] = 'Z';
    w.flush();
  }
  std::string back = read_file(at("tiles.bin"));
  ASSERT_EQ(back.size(), 8192u);
  EXPECT_EQ(back.front(), 'Q');
  EXPECT_EQ(back.back(), 'Z');
  {
    WritableMapping w = WritableMapping::open_existing(at("tiles.bin"));
    // There is no flush here: a store in a shared mapping is visible to later reads of the file,
    // even before it is on disk.
    w.data()[1] = 'R';
  }
  // The Q stored through the first mapping must survive, which shows that open_existing does not
  // truncate.
  EXPECT_EQ(read_file(at("tiles.bin")).substr(0, 2), "QR");
  WritableMapping none = WritableMapping::create(at("zero.bin"), 0);
  EXPECT_EQ(none.size(), 0u);
  // With no mapping behind it, flush has nothing to write and must not fail.
  none.flush();
  EXPECT_EQ(stdfs::file_size(at("zero.bin")), 0u);
}

TEST_F(FsTest, PositionalFileReadsRangesAndRefusesPastTheEnd) {
  std::string content(10000, '\0');
  // Since 7 is odd, the pattern repeats only every 256 bytes, so a read that starts a few bytes
  // off gives different content.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write_file(at("f.bin"), content);
  PositionalFile f = PositionalFile::open(at("f.bin"));
  EXPECT_EQ(f.size(), 10000u);
  std::string got(300, '\0');
  // Bytes 4095 to 4394: the range starts one byte before a 4096 boundary, so it straddles it.
  f.read_exact_at(4095, {reinterpret_cast<std::uint8_t*>(got.data()), got.size()});
  EXPECT_EQ(got, content.substr(4095, 300));
  // An empty span never enters the read loop, so no system call is made.
  f.read_exact_at(0, {});
  PositionalFile moved = std::move(f);
  // 9700 + 300 = 10000, so the range ends exactly at the end of the file, the last one that can
  // succeed.
  moved.read_exact_at(9700, {reinterpret_cast<std::uint8_t*>(got.data()), got.size()});
  EXPECT_EQ(got, content.substr(9700));
  // The file shrinks under the open descriptor: the read fails, it never returns short.
  ::truncate(at("f.bin").c_str(), 9800);
  // With the file cut to 9800 bytes, the first pread can give at most 100 of the 300 bytes. The
  // read at 9800 then returns 0, which becomes EIO.
  EXPECT_EQ(error_of([&] {
              moved.read_exact_at(9700, {reinterpret_cast<std::uint8_t*>(got.data()), got.size()});
            }),
            EIO);
  EXPECT_EQ(error_of([&] { PositionalFile::open(at("missing")); }), ENOENT);
  stdfs::create_directory(at("dir"));
  EXPECT_EQ(error_of([&] { PositionalFile::open(at("dir")); }), EISDIR);
}

TEST_F(FsTest, MappedWindowsOfAPositionalFile) {
  // Three blocks of 4096 and a tail of 100 bytes, 12388 in all, so the last window ends inside a
  // page.
  std::string content(3 * 4096 + 100, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
  write_file(at("f.bin"), content);
  const PositionalFile f = PositionalFile::open(at("f.bin"));
  struct Case {
    std::uint64_t offset;
    std::size_t length;
  };
  // The offsets are multiples of 4096, as map_window needs on 4096-byte pages. 8192 + 4196 = 12388
  // ends exactly at the end of the file, the zero length must give an empty view, and the last
  // case is the short tail alone.
  for (const Case& c : {Case{0, content.size()}, Case{4096, 4096}, Case{8192, 4196}, Case{4096, 0}, Case{12288, 100}}) {
    const MappedFile w = f.map_window(c.offset, c.length);
    EXPECT_EQ(w.text(), std::string_view(content).substr(c.offset, c.length)) << c.offset << " " << c.length;
  }
  // Unaligned, or past the end.
  EXPECT_EQ(error_of([&] { f.map_window(100, 10); }), EINVAL);
  // 8192 + 5000 = 13192 is beyond the 12388 bytes, though the offset itself is aligned and inside
  // the file.
  EXPECT_EQ(error_of([&] { f.map_window(8192, 5000); }), EINVAL);
  // The offset is aligned but past the end, so it is refused even for an empty range.
  EXPECT_EQ(error_of([&] { f.map_window(16384, 0); }), EINVAL);
}

TEST_F(FsTest, ReadAndWriteWholeFiles) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 31));
  write_file(at("big"), bytes);
  EXPECT_EQ(read_file(at("big")), bytes);
  // Writing 5 bytes over 200000 shows that the old tail is cut off.
  write_file(at("big"), "short");
  EXPECT_EQ(read_file(at("big")), "short");
  EXPECT_EQ(error_of([&] { read_file(at("missing")); }), ENOENT);
  EXPECT_EQ(error_of([&] { read_file(root_.path()); }), EISDIR);
  // Missing parent folders are an error; write_file does not create them.
  EXPECT_EQ(error_of([&] { write_file(at("no/such/dir/f"), "x"); }), ENOENT);
}

// Blocks in order, each at most the block size, adding up to the file; a
// file that changes size after its size was taken is never handed on past
// that size, and the count returned says it changed.
TEST_F(FsTest, ReadFileBlocksHandsOnTheFileInBlocksUpToItsSize) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i * 7));
  // `seen` is the expected return value and `handed` the bytes expected from the block callback.
  // For the file that grows, the four bytes of "tail" make `seen` 10004 while only the first 10000
  // bytes are handed on. For the one cut to 10 bytes, both stop at 10.
  struct Case {
    const char* name;
    std::string content;
    std::size_t block;
    std::string after_size;  // appended once the size is taken; "-" truncates to 10 bytes
    std::uint64_t seen;
    std::string handed;
  } cases[] = {
      {"empty", "", 4096, "", 0, ""},
      {"one block", "abc", 4096, "", 3, "abc"},
      {"many blocks", bytes, 999, "", bytes.size(), bytes},
      {"grew meanwhile", bytes, 4096, "tail", bytes.size() + 4, bytes},
      {"shrank meanwhile", bytes, 4096, "-", 10, bytes.substr(0, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(at("f"), c.content);
    // Starts at 1 so that the empty file proves the size callback ran and reported 0.
    std::uint64_t size = 1;
    std::string handed;
    std::size_t largest = 0;
    // The first callback gets the size before any block is handed on. Changing the file inside it
    // therefore stands for another process changing it between the size check and the reads.
    const std::uint64_t seen = read_file_blocks(
        at("f"),
        [&](std::uint64_t n) {
          size = n;
          // A failed ASSERT leaves only this lambda, not the whole test.
          if (c.after_size == "-") ASSERT_EQ(::truncate(at("f").c_str(), 10), 0);
          else if (!c.after_size.empty()) write_file(at("f"), c.content + c.after_size);
        },
        [&](std::string_view block) {
          largest = std::max(largest, block.size());
          handed.append(block);
        },
        c.block);
    EXPECT_EQ(size, c.content.size());
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(handed, c.handed);
    // For the empty file no bytes are handed on, so the largest block stays 0 and the check still
    // holds.
    EXPECT_LE(largest, c.block);
  }
  auto no_size = [](std::uint64_t) {};
  auto no_block = [](std::string_view) {};
  EXPECT_EQ(error_of([&] { read_file_blocks(at("missing"), no_size, no_block); }), ENOENT);
  EXPECT_EQ(error_of([&] { read_file_blocks(root_.path(), no_size, no_block); }), EISDIR);
}

TEST_F(FsTest, SameFileBytesComparesSizesThenContent) {
  // 3 MiB and 17 bytes. `late` differs only in the very last byte and `early` only at index 5, so
  // a comparison that skips the tail or looks only at the tail fails one of the two cases.
  const std::string big(3 * (1 << 20) + 17, 'q');
  std::string late = big;
  late.back() = 'r';
  std::string early = big;
  early[5] = 'r';
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {{"", "", true},       {big, big, true},          {big, late, false}, {big, early, false},
                        {big, big + "x", false}, {"abc", "abd", false}, {std::string(1 << 20, 'z'), std::string(1 << 20, 'z'), true}};
  for (const Case& c : cases) {
    write_file(at("a"), c.a);
    write_file(at("b"), c.b);
    EXPECT_EQ(same_file_bytes(at("a"), at("b")), c.same) << c.a.size() << " " << c.b.size();
  }
  // The same path on both sides must compare equal as well.
  EXPECT_TRUE(same_file_bytes(at("a"), at("a")));
  EXPECT_EQ(error_of([&] { same_file_bytes(at("a"), at("missing")); }), ENOENT);
  stdfs::create_directory(at("dir"));
  EXPECT_EQ(error_of([&] { same_file_bytes(at("dir"), at("a")); }), EISDIR);
}

TEST_F(FsTest, ReplacingWritesThroughTheNamedTemporary) {
  write_file(at("head.json"), "old");
  // The new content goes to head.tmp first, and that name must be gone once the call returns.
  write_file_replacing(at("head.json"), at("head.tmp"), "new");
  EXPECT_EQ(read_file(at("head.json")), "new");
  EXPECT_FALSE(stdfs::exists(at("head.tmp")));
  // a stale temporary from an earlier crash is overwritten, not appended to
  write_file(at("head.tmp"), "stale stale stale");
  // "newer" is shorter than the stale text, so leftover bytes would show in the result if the
  // temporary were not cut first.
  write_file_replacing(at("head.json"), at("head.tmp"), "newer");
  EXPECT_EQ(read_file(at("head.json")), "newer");
}

TEST_F(FsTest, AtomicWriteLeavesNoTemporaryBehind) {
  write_file(at("manifest.json"), "{\"v\":1}");
  write_file_atomic(at("manifest.json"), "{\"v\":2}");
  EXPECT_EQ(read_file(at("manifest.json")), "{\"v\":2}");
  write_file_atomic(at("fresh.json"), "{}");
  EXPECT_EQ(read_file(at("fresh.json")), "{}");
  std::size_t entries = 0;
  for (const auto& e : stdfs::directory_iterator(root_.path())) {
    (void)e;
    ++entries;
  }
  // The entries are manifest.json and fresh.json; a leftover temporary would make the count
  // larger.
  EXPECT_EQ(entries, 2u);
}

TEST_F(FsTest, FailedAtomicWriteKeepsTheOldContentAndRemovesTheTemporary) {
  stdfs::create_directory(at("target"));  // renaming a file over a folder fails
  // The write gets as far as the rename, which fails because the target is a folder. By then a
  // temporary exists, so the count below checks its removal.
  EXPECT_EQ(error_of([&] { write_file_atomic(at("target"), "x"); }), EISDIR);
  std::size_t entries = 0;
  for (const auto& e : stdfs::directory_iterator(root_.path())) {
    EXPECT_EQ(e.path().filename(), "target");
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(error_of([&] { write_file_atomic(at("missing/x"), "x"); }), ENOENT);
}

// Plain TEST and not the fixture, because TempDir makes and removes its own folders.
TEST(TempDirTest, ExclusiveMode0700AndRemovedWithItsContent) {
  stdfs::path kept;
  stdfs::path first;
  {
    TempDir a = TempDir::create("quarvel-tmp-");
    // The same prefix twice must still give two different folders.
    TempDir b = TempDir::create("quarvel-tmp-");
    first = a.path();
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(stdfs::is_directory(a.path()));
    EXPECT_EQ(mode_of(a.path()), 0700u);
    // rfind with position 0 looks only at the start, so this checks that the name begins with the
    // prefix.
    EXPECT_EQ(a.path().filename().native().rfind("quarvel-tmp-", 0), 0u);
    EXPECT_EQ(a / "x/y", a.path() / "x/y");
    stdfs::create_directories(a / "x/y");
    write_file(a / "x/y/f", "data");
    // After release the destructor of `b` leaves the folder alone, so the test has to remove
    // `kept` itself.
    kept = b.release();
  }
  EXPECT_FALSE(stdfs::exists(first));
  EXPECT_TRUE(stdfs::is_directory(kept));
  remove_tree(kept);
  EXPECT_FALSE(stdfs::exists(kept));
}

TEST_F(FsTest, RemoveTreeUnlinksLinksAndNeverFollowsThem) {
  stdfs::create_directories(at("outside/keep"));
  write_file(at("outside/keep/precious"), "keep me");
  stdfs::create_directories(at("victim/sub"));
  write_file(at("victim/sub/f"), "x");
  stdfs::create_directory_symlink(at("outside"), at("victim/sub/link_to_outside"));
  stdfs::create_symlink(at("outside/keep/precious"), at("victim/file_link"));
  // The link leads from victim to its parent, the scratch folder. Following it would delete the
  // files in outside too.
  stdfs::create_directory_symlink("..", at("victim/loop"));
  stdfs::create_symlink("dangling-target", at("victim/dangling"));
  remove_tree(at("victim"));
  // symlink_status looks at the name itself. A plain exists would follow a link and report a
  // dangling one as absent.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(at("victim"))));
  EXPECT_EQ(read_file(at("outside/keep/precious")), "keep me");

  // the root itself a link: the link goes, its target stays
  stdfs::create_directory_symlink(at("outside"), at("root_link"));
  remove_tree(at("root_link"));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(at("root_link"))));
  EXPECT_TRUE(stdfs::exists(at("outside/keep/precious")));

  // missing paths are fine; a trailing separator names the folder
  remove_tree(at("never-there"));
  stdfs::create_directories(at("trail/x"));
  // Passed as text with the separator at its end, since at() alone would give the path without
  // one.
  remove_tree(at("trail").native() + "/");
  EXPECT_FALSE(stdfs::exists(at("trail")));
}

TEST_F(FsTest, CopyTreeCopiesFilesAndRecreatesLinks) {
  stdfs::create_directories(at("src/a/b"));
  write_file(at("src/top.txt"), "top");
  write_file(at("src/a/b/deep.bin"), std::string("\0\1\2", 3));
  ::chmod(at("src/a/b/deep.bin").c_str(), 0600);
  ::chmod(at("src/top.txt").c_str(), 0755);
  stdfs::create_directory_symlink("..", at("src/a/loop"));  // would loop if followed
  stdfs::create_symlink("top.txt", at("src/rel_link"));
  copy_tree(at("src"), at("dst"));
  EXPECT_EQ(read_file(at("dst/top.txt")), "top");
  EXPECT_EQ(read_file(at("dst/a/b/deep.bin")), std::string("\0\1\2", 3));
  // 0600 and 0755 must arrive exactly, whatever the umask is.
  EXPECT_EQ(mode_of(at("dst/a/b/deep.bin")), 0600u);
  EXPECT_EQ(mode_of(at("dst/top.txt")), 0755u);
  EXPECT_TRUE(stdfs::is_symlink(at("dst/a/loop")));
  // The text of the link is copied as it stands. The relative target now resolves inside dst and
  // not inside src.
  EXPECT_EQ(stdfs::read_symlink(at("dst/a/loop")), "..");
  EXPECT_EQ(stdfs::read_symlink(at("dst/rel_link")), "top.txt");
  // the destination must be new
  EXPECT_EQ(error_of([&] { copy_tree(at("src"), at("dst")); }), EEXIST);
  EXPECT_EQ(error_of([&] { copy_tree(at("nothing"), at("dst2")); }), ENOENT);
}

}  // namespace
}  // namespace quarvel_platform::fs
