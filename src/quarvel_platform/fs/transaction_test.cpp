#include "quarvel_platform/fs/transaction.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/testing/fs_test_support.hpp"

namespace quarvel_platform::fs {
namespace {
namespace transaction_test {

namespace stdfs = std::filesystem;

class TransactionTest : public testing::ScratchFolderTest {
 protected:
  TransactionTest() : ScratchFolderTest("quarvel-txn-test-") {}
};

using testing::error_of;

// Publishing a staged folder, by what sits at the destination.
TEST_F(TransactionTest, PublishByDestination) {
  struct Case {
    const char* name;
    int setup;  // 0 nothing, 1 a folder with a file, 2 a link to a folder, 3 a file
    bool replace;
    int error;
  };
  const Case cases[] = {
      {"fresh", 0, false, 0},
      {"folder kept without replace", 1, false, EEXIST},
      {"folder replaced", 1, true, 0},
      {"link refused", 2, true, ELOOP},
      {"link refused without replace", 2, false, ELOOP},
      {"file refused", 3, true, ENOTDIR},
  };
  for (const Case& c : cases) {
    const stdfs::path dest = at(std::string("dest-") + c.name);
    const stdfs::path target = at(std::string("target-") + c.name);
    fs::create_directories(target);
    write_file(target / "keep", "target");
    if (c.setup == 1) {
      fs::create_directories(dest);
      write_file(dest / "old", "old");
    } else if (c.setup == 2) {
      stdfs::create_directory_symlink(target, dest);
    } else if (c.setup == 3) {
      write_file(dest, "file");
    }
    const stdfs::path staging = at(std::string("stage-") + c.name);
    {
      StagedFolder staged(staging, dest);
      write_file(staged.path() / "new", "new");
      EXPECT_EQ(error_of([&] { staged.publish({.sync = true, .replace = c.replace}); }), c.error) << c.name;
    }
    // Published or not, the staging folder is gone; a link's target is untouched.
    EXPECT_FALSE(exists_no_follow(staging)) << c.name;
    EXPECT_EQ(read_file(target / "keep"), "target") << c.name;
    if (c.error == 0) {
      EXPECT_EQ(read_file(dest / "new"), "new") << c.name;
      EXPECT_FALSE(fs::exists(dest / "old")) << c.name;
    } else if (c.setup == 1) {
      EXPECT_EQ(read_file(dest / "old"), "old") << c.name;
    }
  }
}

TEST_F(TransactionTest, StagingRemovesALeftoverAndReleaseKeepsTheFolder) {
  const stdfs::path staging = at("store.tmp");
  fs::create_directories(staging);
  write_file(staging / "stale", "x");
  stdfs::path kept;
  {
    StagedFolder staged(staging, at("store"));
    EXPECT_FALSE(fs::exists(staging / "stale"));
    kept = staged.release();
  }
  EXPECT_TRUE(fs::is_directory(kept));
}

TEST_F(TransactionTest, KeptStagingOutlivesItsOwnerAndPublishesWhereToldLate) {
  const stdfs::path staging = at("kept.tmp");
  {
    StagedFolder staged(staging, at("unused"), StagedFolder::Unpublished::keep);
    write_file(staged.path() / "part", "p");
  }
  EXPECT_EQ(read_file(staging / "part"), "p");
  // The next run clears it, and its destination can be named last.
  StagedFolder again(staging, {}, StagedFolder::Unpublished::keep);
  EXPECT_FALSE(fs::exists(staging / "part"));
  write_file(again.path() / "whole", "w");
  again.publish_to(at("named-late"), {.sync = true});
  EXPECT_EQ(read_file(at("named-late/whole")), "w");
  EXPECT_FALSE(exists_no_follow(staging));
  EXPECT_EQ(error_of([&] { again.publish(); }), EINVAL);
}

// A staged file, by where it is staged and what is in the way.
TEST_F(TransactionTest, StagedFileByNameAndObstacle) {
  struct Case {
    const char* name;
    bool fresh;    // a fresh sibling, else the fixed name "{name}.next"
    int obstacle;  // 0 none, 1 a folder at the staged name, 2 a link there, 3 a folder at the destination
    bool publish;
    int error;
  };
  const Case cases[] = {
      {"fixed", false, 0, true, 0},
      {"fresh", true, 0, true, 0},
      {"fixed dropped", false, 0, false, 0},
      {"fresh dropped", true, 0, false, 0},
      {"folder at staged name", false, 1, true, EISDIR},
      {"link at staged name", false, 2, true, ELOOP},
      {"folder at destination", false, 3, true, EISDIR},
      {"folder at destination, fresh", true, 3, true, EISDIR},
  };
  for (const Case& c : cases) {
    const stdfs::path dir = at(std::string("dir-") + c.name);
    fs::create_directories(dir);
    const stdfs::path dest = dir / "doc";
    if (c.obstacle == 3) {
      fs::create_directories(dest);
    } else {
      write_file(dest, "old");
    }
    if (c.obstacle == 1) fs::create_directories(dir / "doc.next" / "occupied");
    if (c.obstacle == 2) {
      write_file(at(std::string("aim-") + c.name), "aim");
      stdfs::create_symlink(at(std::string("aim-") + c.name), dir / "doc.next");
    }
    stdfs::path staged_at;
    const int error = error_of([&] {
      StagedFile staged = c.fresh ? StagedFile::beside(dest) : StagedFile(dir / "doc.next", dest);
      staged_at = staged.path();
      staged.write("new", {.sync = c.fresh});
      if (c.publish) staged.publish();
    });
    EXPECT_EQ(error, c.error) << c.name;
    if (c.fresh) {
      const std::string name = staged_at.filename().native();
      EXPECT_TRUE(name.starts_with(".doc.tmp-")) << c.name << ": " << name;
      EXPECT_EQ(name.size(), std::string(".doc.tmp-").size() + 12) << c.name;
    }
    const bool replaced = c.publish && c.error == 0;
    if (c.obstacle != 3) {
      EXPECT_EQ(read_file(dest), replaced ? "new" : "old") << c.name;
    }
    // Whatever happened, no staged file is left; a folder in the way stays,
    // a link goes as a link.
    std::vector<std::string> left = sorted_entry_names(dir);
    std::vector<std::string> expected{"doc"};
    if (c.obstacle == 1) expected.push_back("doc.next");
    EXPECT_EQ(left, expected) << c.name;
    if (c.obstacle == 1) {
      EXPECT_TRUE(fs::is_directory(dir / "doc.next" / "occupied")) << c.name;
    } else if (c.obstacle == 2) {
      EXPECT_EQ(read_file(at(std::string("aim-") + c.name)), "aim") << c.name;
    }
  }
  EXPECT_EQ(error_of([&] { StagedFile::beside(at("missing/doc")); }), ENOENT);
}

// A run killed between stage and publish leaves its held entry; the next
// sweep removes it, never the entry a live process holds, nor what it did
// not select.
TEST_F(TransactionTest, SweepRemovesOnlyWhatDeadRunsHeld) {
  const stdfs::path parent = at("staging");
  auto make = [&](const std::string& name) {
    return [&parent, name] {
      const stdfs::path entry = parent / name;
      fs::create_directories(entry);
      return entry;
    };
  };
  // A child holds "dead-run" and is killed before it publishes.
  const pid_t dead = ::fork();
  if (dead == 0) {
    hold_entry(parent, make("run-dead"));
    write_file(parent / "run-dead" / "payload", "partial");
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(dead, &status, 0), dead);
  // Another child holds "run-live" and waits until told to go.
  int go[2];
  int ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t live = ::fork();
  if (live == 0) {
    hold_entry(parent, make("run-live"));
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(go[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const stdfs::path mine = hold_entry(parent, make("run-mine"));
  fs::create_directories(parent / "other-dead");

  std::vector<std::string> seen;
  const std::size_t removed = sweep_unheld(
      parent, [](std::string_view name) { return name.starts_with("run-"); },
      [&](const stdfs::path& entry) { seen.push_back(entry.filename().native()); });
  EXPECT_EQ(removed, 1u);
  EXPECT_EQ(seen, std::vector<std::string>{"run-dead"});
  EXPECT_FALSE(fs::exists(parent / "run-dead"));
  EXPECT_TRUE(fs::is_directory(parent / "run-live"));
  EXPECT_TRUE(fs::is_directory(mine));
  EXPECT_TRUE(fs::is_directory(parent / "other-dead"));

  (void)!::write(go[1], &c, 1);
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  release_entry(mine);
  EXPECT_EQ(sweep_unheld(parent, [](std::string_view name) { return name.starts_with("run-"); }), 2u);
  for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

// Processes that take one entry in turn, each removing it as it lets it go
// (an in-place update of one asset from several commands): never two
// holders at once, and never a holder of a folder that has gone. A marker
// made exclusively in the held folder shows both.
TEST_F(TransactionTest, AnEntryRemovedAsItIsLetGoIsNeverHeldTwice) {
  const stdfs::path parent = at("staging");
  const stdfs::path entry = parent / "asset";
  constexpr int kProcesses = 6;
  constexpr int kRounds = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      int status = 0;
      try {
        for (int round = 0; round < kRounds && status == 0; ++round) {
          hold_entry(parent, [&] {
            fs::create_directories(entry);
            return entry;
          });
          const stdfs::path marker = entry / "holder";
          const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (fd < 0) {
            status = errno == EEXIST ? 2 : 3;  // two holders; a folder that went
          } else {
            ::close(fd);
            ::usleep(200);
            ::unlink(marker.c_str());
          }
          release_and_remove_entry(entry);
        }
      } catch (...) {
        status = 4;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: two holders at once, 3: a held folder gone, 4: a hold failed";
  }
  EXPECT_FALSE(fs::exists(entry));
}

// The last release removes an empty entry; an earlier one, or one with
// something left in it, leaves it.
TEST_F(TransactionTest, ReleaseAndRemoveTakesOnlyAnEmptyEntryAtItsLastHold) {
  const stdfs::path parent = at("staging");
  auto create = [&] {
    fs::create_directories(parent / "a");
    return parent / "a";
  };
  hold_entry(parent, create);
  hold_entry(parent, create);
  release_and_remove_entry(parent / "a");
  EXPECT_TRUE(holds_entry(parent / "a"));
  EXPECT_TRUE(fs::is_directory(parent / "a"));
  release_and_remove_entry(parent / "a");
  EXPECT_FALSE(holds_entry(parent / "a"));
  EXPECT_FALSE(fs::exists(parent / "a"));

  hold_entry(parent, create);
  write_file(parent / "a" / "left", "x");
  release_and_remove_entry(parent / "a");
  EXPECT_FALSE(holds_entry(parent / "a"));
  EXPECT_TRUE(fs::exists(parent / "a" / "left"));
}

TEST_F(TransactionTest, HoldingTwiceInOneProcessNeedsTwoReleases) {
  const stdfs::path parent = at("staging");
  auto create = [&] {
    fs::create_directories(parent / "a");
    return parent / "a";
  };
  hold_entry(parent, create);
  hold_entry(parent, create);
  release_entry(parent / "a");
  EXPECT_TRUE(holds_entry(parent / "a"));
  release_entry(parent / "a");
  EXPECT_FALSE(holds_entry(parent / "a"));
}

TEST_F(TransactionTest, ExclusiveFolderNeverReusesAName) {
  fs::create_directories(at("p/name-0"));
  const stdfs::path made = create_exclusive_folder(at("p"), [](unsigned k) { return "name-" + std::to_string(k); });
  EXPECT_EQ(made.filename(), "name-1");
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TransactionTest, MoveAndCloneKeepTheTreeExactly) {
  const stdfs::path from = at("from");
  fs::create_directories(from / "sub");
  write_file(from / "a.bin", std::string(100000, 'a'));
  write_file(from / "sub" / "b", "b");
  ::chmod((from / "sub" / "b").c_str(), 0640);
  stdfs::create_symlink("a.bin", from / "link");

  clone_tree(from, at("clone"));
  EXPECT_EQ(read_file(at("clone/a.bin")), std::string(100000, 'a'));
  EXPECT_TRUE(stdfs::is_symlink(at("clone/link")));
  struct stat st {};
  ASSERT_EQ(::stat(at("clone/sub/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Separate files: writing the clone leaves the source alone.
  write_file(at("clone/sub/b"), "changed");
  EXPECT_EQ(read_file(from / "sub" / "b"), "b");
  EXPECT_EQ(error_of([&] { clone_tree(from, at("clone")); }), EEXIST);

  EXPECT_TRUE(move_tree(from, at("moved")));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read_file(at("moved/sub/b")), "b");
  EXPECT_EQ(error_of([&] { move_tree(at("clone"), at("moved")); }), EEXIST);
}

// A clone takes a file from its prepared copy (by rename, with the source's
// permission bits) only when that copy is a regular file of the source's
// size; anything else is copied from the source and the prepared file stays.
TEST_F(TransactionTest, CloneTakesPreparedCopiesThatFit) {
  const stdfs::path from = at("from");
  fs::create_directories(from / "store");
  write_file(from / "store" / "amplitude.bin", std::string(5000, 'a'));
  ::chmod((from / "store" / "amplitude.bin").c_str(), 0640);
  write_file(from / "store" / "manifest.json", "{}");
  struct Case {
    const char* name;
    std::string prepared_bytes;  // empty: a link to the source instead of a file
    bool taken;
  };
  const Case cases[] = {
      {"fits", std::string(5000, 'a'), true},
      {"other size", std::string(4999, 'a'), false},
      {"a link", "", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const stdfs::path prepared = at("prepared-" + std::to_string(n));
    const stdfs::path to = at("clone-" + std::to_string(n++));
    if (c.prepared_bytes.empty()) {
      stdfs::create_symlink(from / "store" / "amplitude.bin", prepared);
    } else {
      write_file(prepared, c.prepared_bytes);
    }
    const PreparedCopy copies[] = {{"store/amplitude.bin", prepared}, {"store/absent.bin", at("nothing")}};
    clone_tree(from, to, copies);
    EXPECT_EQ(read_file(to / "store" / "amplitude.bin"), std::string(5000, 'a')) << c.name;
    EXPECT_EQ(read_file(to / "store" / "manifest.json"), "{}") << c.name;
    EXPECT_EQ(stdfs::exists(stdfs::symlink_status(prepared)), !c.taken) << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat((to / "store" / "amplitude.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << c.name;
    EXPECT_FALSE(stdfs::exists(to / "store" / "absent.bin")) << c.name;
  }
  // The source is never touched.
  EXPECT_EQ(read_file(from / "store" / "amplitude.bin"), std::string(5000, 'a'));
}

// A file with a second name (a revision's, shared) or without write bits
// (sealed) is never written into: each writer that replaces the whole
// content gives its own name a new file, and an in-place open is refused.
TEST_F(TransactionTest, SharedFilesAreReplacedNeverWrittenInto) {
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> write;
    int error;  // 0: replaced
  };
  const stdfs::path source = at("source.bin");
  write_file(source, "new bytes");
  const Case cases[] = {
      {"write_file", [](const stdfs::path& p) { write_file(p, "new bytes"); }, 0},
      {"copy_file", [&](const stdfs::path& p) { fs::copy_file(source, p); }, 0},
      {"staged file by name",
       [](const stdfs::path& p) {
         StagedFile f(p, p);
         f.write("new bytes");
         f.publish();
       },
       0},
      {"writable mapping created",
       [](const stdfs::path& p) {
         auto m = WritableMapping::create(p, 9);
         std::memcpy(m.data(), "new bytes", 9);
       },
       0},
      {"writable mapping opened", [](const stdfs::path& p) { (void)WritableMapping::open_existing(p); }, EPERM},
      {"open for writing in place",
       [](const stdfs::path& p) {
         const int fd = open_for_writing(p, O_WRONLY, 0644);
         if (fd < 0) throw std::system_error(errno, std::system_category(), "open");
         ::close(fd);
       },
       EPERM},
  };
  for (const bool linked : {true, false}) {
    for (const Case& c : cases) {
      const std::string tag = std::string(linked ? "linked-" : "sealed-") + c.name;
      const stdfs::path kept = at("kept-" + tag);
      const stdfs::path staged = at("staged-" + tag);
      write_file(kept, "old bytes");
      if (linked) {
        stdfs::create_hard_link(kept, staged);
      } else {
        write_file(staged, "old bytes");
        seal_file(staged);
      }
      EXPECT_EQ(error_of([&] { c.write(staged); }), c.error) << tag;
      EXPECT_EQ(read_file(kept), "old bytes") << tag;
      EXPECT_EQ(read_file(staged), c.error ? "old bytes" : "new bytes") << tag;
      if (linked && c.error == 0) {
        EXPECT_EQ(stdfs::hard_link_count(kept), 1u) << tag;
      }
    }
  }
  // A file of one name with its write bits is written in place as before.
  write_file(at("plain"), "old");
  const auto before = regular_file_identity(at("plain"));
  write_file(at("plain"), "new");
  EXPECT_EQ(regular_file_identity(at("plain"))->inode, before->inode);
}

// Sharing a file: a clone where the folder's file system shares extents,
// else a hard link; either way the source is sealed and keeps its bytes.
TEST_F(TransactionTest, ShareFileClonesWhereExtentsAreSharedElseLinks) {
  std::vector<stdfs::path> folders = {at("here")};
  // A second file system where there is one (tmpfs), for the other branch.
  if (stdfs::is_directory("/dev/shm")) folders.push_back(stdfs::path("/dev/shm"));
  for (const stdfs::path& base : folders) {
    fs::create_directories(base);
    TempDir dir = TempDir::create_in(base, "quarvel-share-");
    const stdfs::path from = dir / "amplitude.bin";
    const stdfs::path to = dir / "staged.bin";
    write_file(from, std::string(70000, 'z'));
    const bool clones = clones_share_extents(dir.path());
    EXPECT_EQ(share_file(from, to), clones) << base;
    EXPECT_EQ(read_file(to), std::string(70000, 'z')) << base;
    const auto a = regular_file_identity(from);
    const auto b = regular_file_identity(to);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->inode == b->inode, !clones) << base;
    EXPECT_EQ(stdfs::hard_link_count(from), clones ? 1u : 2u) << base;
    struct stat st {};
    ASSERT_EQ(::stat(from.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "sealed: " << base;
    // A writer of the second name leaves the first alone.
    write_file(to, "changed");
    EXPECT_EQ(read_file(from), std::string(70000, 'z')) << base;
    EXPECT_EQ(error_of([&] { share_file(from, to); }), EEXIST) << base;
  }
}

// The identity moves with every change of the file and keeps its content
// part through a new link; an exchange trades two entries in one step.
TEST_F(TransactionTest, IdentitiesAndExchanges) {
  write_file(at("f"), "one");
  const auto first = *regular_file_identity(at("f"));
  stdfs::create_hard_link(at("f"), at("g"));
  const auto linked = *regular_file_identity(at("f"));
  EXPECT_TRUE(linked.same_content_as(first));
  write_file_atomic(at("f"), "two");
  EXPECT_FALSE(regular_file_identity(at("f"))->same_content_as(first));
  EXPECT_FALSE(regular_file_identity(at("missing")));
  fs::create_directories(at("dir"));
  EXPECT_FALSE(regular_file_identity(at("dir")));

  write_file(at("dir/inside"), "x");
  exchange_paths(at("f"), at("dir"));
  EXPECT_EQ(read_file(at("dir")), "two");
  EXPECT_EQ(read_file(at("f/inside")), "x");
  EXPECT_EQ(error_of([&] { rename_no_replace(at("g"), at("dir")); }), EEXIST);
  rename_no_replace(at("g"), at("h"));
  EXPECT_EQ(read_file(at("h")), "one");
  EXPECT_EQ(error_of([&] { exchange_paths(at("h"), at("none")); }), ENOENT);
}

// Entries put in place from what was built beside them: each destination
// as it was (a file, a folder, a link to a folder outside, nothing, nothing
// in a missing folder); a failure at the third move puts the first two back
// or leaves them, as asked.
TEST_F(TransactionTest, EntriesPutInPlaceOneStepEachAndBackOnAFailure) {
  static std::string fail_at;
  test_hooks::before_rename = [](const std::filesystem::path&, const std::filesystem::path& to) {
    if (!fail_at.empty() && to.filename() == fail_at) throw std::system_error(EIO, std::system_category());
  };
  struct Reset {
    ~Reset() {
      test_hooks::before_rename = nullptr;
      fail_at.clear();
    }
  } reset;
  const std::vector<std::string> names = {"file", "folder", "link", "new", "sub/deeper"};
  for (const char* failing : {"", "link"})
    for (bool put_back : {true, false}) {
      SCOPED_TRACE(std::string("failing at '") + failing + "', put back " + (put_back ? "yes" : "no"));
      remove_tree(at("pkg"));
      remove_tree(at("built"));
      remove_tree(at("outside"));
      for (const char* folder : {"pkg/folder", "outside"}) fs::create_directories(at(folder));
      write_file(at("pkg/file"), "old file");
      write_file(at("pkg/folder/inner"), "old inner");
      write_file(at("outside/precious"), "keep");
      stdfs::create_directory_symlink(at("outside"), at("pkg/link"));
      std::vector<EntryMove> moves;
      for (const auto& n : names) {
        fs::create_directories(at("built/" + n));
        write_file(at("built/" + n + "/content"), "new " + n);
        moves.push_back({at("built/" + n), at("pkg/" + n)});
      }
      fail_at = failing;
      const int err = error_of([&] { place_entries(moves, put_back); });
      fail_at.clear();
      EXPECT_EQ(read_file(at("outside/precious")), "keep") << "a link is moved, never followed";
      if (*failing == 0) {
        EXPECT_EQ(err, 0);
        for (const auto& n : names) EXPECT_EQ(read_file(at("pkg/" + n + "/content")), "new " + n) << n;
        // What was replaced is where the new entries were built.
        EXPECT_EQ(read_file(at("built/file")), "old file");
        EXPECT_EQ(read_file(at("built/folder/inner")), "old inner");
        EXPECT_TRUE(stdfs::is_symlink(at("built/link")));
        EXPECT_FALSE(exists_no_follow(at("built/new")));
        continue;
      }
      EXPECT_EQ(err, EIO);
      EXPECT_TRUE(stdfs::is_symlink(at("pkg/link"))) << "the failing move changed nothing";
      EXPECT_FALSE(exists_no_follow(at("pkg/new")));
      EXPECT_FALSE(exists_no_follow(at("pkg/sub/deeper")));
      if (put_back) {
        EXPECT_EQ(read_file(at("pkg/file")), "old file");
        EXPECT_EQ(read_file(at("pkg/folder/inner")), "old inner");
        for (const auto& n : names) EXPECT_EQ(read_file(at("built/" + n + "/content")), "new " + n) << n;
      } else {
        EXPECT_EQ(read_file(at("pkg/file/content")), "new file");
        EXPECT_EQ(read_file(at("pkg/folder/content")), "new folder");
        EXPECT_EQ(read_file(at("built/file")), "old file");
      }
    }
}

}  // namespace transaction_test
}  // namespace
}  // namespace quarvel_platform::fs
