#include "quarvel_platform/fs/transaction.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_platform::fs {
namespace {

namespace stdfs = std::filesystem;
namespace qfs = quarvel_platform::fs;

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = TempDir::create("quarvel-txn-test-"); }
  stdfs::path at(const std::string& rel) const { return root_.path() / rel; }
  TempDir root_;
};

template <typename F>
int error_of(F&& f) {
  try {
    f();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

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
    qfs::create_directories(target);
    qfs::write_file(target / "keep", "target");
    if (c.setup == 1) {
      qfs::create_directories(dest);
      qfs::write_file(dest / "old", "old");
    } else if (c.setup == 2) {
      stdfs::create_directory_symlink(target, dest);
    } else if (c.setup == 3) {
      qfs::write_file(dest, "file");
    }
    const stdfs::path staging = at(std::string("stage-") + c.name);
    {
      StagedFolder staged(staging, dest);
      qfs::write_file(staged.path() / "new", "new");
      EXPECT_EQ(error_of([&] { staged.publish({.sync = true, .replace = c.replace}); }), c.error) << c.name;
    }
    // Published or not, the staging folder is gone; a link's target is untouched.
    EXPECT_FALSE(qfs::exists_no_follow(staging)) << c.name;
    EXPECT_EQ(qfs::read_file(target / "keep"), "target") << c.name;
    if (c.error == 0) {
      EXPECT_EQ(qfs::read_file(dest / "new"), "new") << c.name;
      EXPECT_FALSE(qfs::exists(dest / "old")) << c.name;
    } else if (c.setup == 1) {
      EXPECT_EQ(qfs::read_file(dest / "old"), "old") << c.name;
    }
  }
}

TEST_F(TransactionTest, StagingRemovesALeftoverAndReleaseKeepsTheFolder) {
  const stdfs::path staging = at("store.tmp");
  qfs::create_directories(staging);
  qfs::write_file(staging / "stale", "x");
  stdfs::path kept;
  {
    StagedFolder staged(staging, at("store"));
    EXPECT_FALSE(qfs::exists(staging / "stale"));
    kept = staged.release();
  }
  EXPECT_TRUE(qfs::is_directory(kept));
}

// A run killed between stage and publish leaves its held entry; the next
// sweep removes it, never the entry a live process holds, nor what it did
// not select.
TEST_F(TransactionTest, SweepRemovesOnlyWhatDeadRunsHeld) {
  const stdfs::path parent = at("staging");
  auto make = [&](const std::string& name) {
    return [&parent, name] {
      const stdfs::path entry = parent / name;
      qfs::create_directories(entry);
      return entry;
    };
  };
  // A child holds "dead-run" and is killed before it publishes.
  const pid_t dead = ::fork();
  if (dead == 0) {
    hold_entry(parent, make("run-dead"));
    qfs::write_file(parent / "run-dead" / "payload", "partial");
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
  qfs::create_directories(parent / "other-dead");

  std::vector<std::string> seen;
  const std::size_t removed = sweep_unheld(
      parent, [](std::string_view name) { return name.starts_with("run-"); },
      [&](const stdfs::path& entry) { seen.push_back(entry.filename().native()); });
  EXPECT_EQ(removed, 1u);
  EXPECT_EQ(seen, std::vector<std::string>{"run-dead"});
  EXPECT_FALSE(qfs::exists(parent / "run-dead"));
  EXPECT_TRUE(qfs::is_directory(parent / "run-live"));
  EXPECT_TRUE(qfs::is_directory(mine));
  EXPECT_TRUE(qfs::is_directory(parent / "other-dead"));

  (void)!::write(go[1], &c, 1);
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  release_entry(mine);
  EXPECT_EQ(sweep_unheld(parent, [](std::string_view name) { return name.starts_with("run-"); }), 2u);
  for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

TEST_F(TransactionTest, HoldingTwiceInOneProcessNeedsTwoReleases) {
  const stdfs::path parent = at("staging");
  auto create = [&] {
    qfs::create_directories(parent / "a");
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
  qfs::create_directories(at("p/name-0"));
  const stdfs::path made = create_exclusive_folder(at("p"), [](unsigned k) { return "name-" + std::to_string(k); });
  EXPECT_EQ(made.filename(), "name-1");
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TransactionTest, MoveAndCloneKeepTheTreeExactly) {
  const stdfs::path from = at("from");
  qfs::create_directories(from / "sub");
  qfs::write_file(from / "a.bin", std::string(100000, 'a'));
  qfs::write_file(from / "sub" / "b", "b");
  ::chmod((from / "sub" / "b").c_str(), 0640);
  stdfs::create_symlink("a.bin", from / "link");

  clone_tree(from, at("clone"));
  EXPECT_EQ(qfs::read_file(at("clone/a.bin")), std::string(100000, 'a'));
  EXPECT_TRUE(stdfs::is_symlink(at("clone/link")));
  struct stat st {};
  ASSERT_EQ(::stat(at("clone/sub/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Separate files: writing the clone leaves the source alone.
  qfs::write_file(at("clone/sub/b"), "changed");
  EXPECT_EQ(qfs::read_file(from / "sub" / "b"), "b");
  EXPECT_EQ(error_of([&] { clone_tree(from, at("clone")); }), EEXIST);

  EXPECT_TRUE(move_tree(from, at("moved")));
  EXPECT_FALSE(qfs::exists(from));
  EXPECT_EQ(qfs::read_file(at("moved/sub/b")), "b");
  EXPECT_EQ(error_of([&] { move_tree(at("clone"), at("moved")); }), EEXIST);
}

}  // namespace
}  // namespace quarvel_platform::fs
