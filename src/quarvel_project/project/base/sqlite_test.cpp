#include "quarvel_project/project/base/sqlite.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"

namespace quarvel_project::project {
namespace {

using testing::scratch_dir;

std::int64_t rows(sqlite::Connection& c) {
  auto stmt = c.prepare("SELECT count(*) FROM t");
  EXPECT_TRUE(stmt.step());
  return stmt.column_int64(0);
}

// A transaction opened inside another joins it: only the outer one commits,
// and a failure of the outer one takes the inner one's rows with it.
TEST(CatalogTransaction, InnerTransactionsJoinTheOuterOne) {
  auto dir = scratch_dir();
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  c.execute_batch("CREATE TABLE t (v INTEGER)");
  auto other = sqlite::Connection::open(dir / "catalog.sqlite");
  EXPECT_FALSE(c.in_transaction());
  {
    sqlite::Transaction outer(c);
    EXPECT_TRUE(c.in_transaction());
    {
      sqlite::Transaction inner(c);
      c.execute_batch("INSERT INTO t VALUES (1)");
      inner.commit();
    }
    EXPECT_TRUE(c.in_transaction()) << "the inner commit leaves the outer transaction open";
    EXPECT_EQ(rows(other), 0) << "nothing is visible before the outer commit";
    {
      sqlite::Transaction inner(c);
      c.execute_batch("INSERT INTO t VALUES (2)");
    }  // an inner one ending without commit does not roll back by itself
    EXPECT_EQ(rows(c), 2);
  }  // the outer one ends without commit: both rows go
  EXPECT_FALSE(c.in_transaction());
  EXPECT_EQ(rows(c), 0);
  {
    sqlite::Transaction outer(c);
    sqlite::Transaction inner(c);
    c.execute_batch("INSERT INTO t VALUES (3)");
    inner.commit();
    outer.commit();
  }
  EXPECT_EQ(rows(other), 1);
}

// Whether another process could take the catalog folder's write lock now.
bool another_process_can_lock(const fs::path& folder) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The write lock is taken by every way of writing and by nothing that only
// reads, and held exactly as long as the write: a transaction to its end, a
// statement outside one while it runs, an explicit lock for its life.
TEST(CatalogWriteLock, EveryWriteHoldsItAndNoReadDoes) {
  auto dir = scratch_dir();
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  c.execute_batch("CREATE TABLE t (v INTEGER)");
  EXPECT_FALSE(c.holds_write_lock());
  EXPECT_TRUE(another_process_can_lock(dir.path()));
  {
    auto read = c.prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(read.step());
    EXPECT_FALSE(c.holds_write_lock()) << "a read";
    EXPECT_TRUE(another_process_can_lock(dir.path())) << "a read";
  }
  struct Case {
    const char* name;
    std::function<void(const std::function<void()>& while_held)> run;
  };
  const Case cases[] = {
      {"a transaction",
       [&](const auto& while_held) {
         sqlite::Transaction t(c);
         c.prepare("INSERT INTO t VALUES (1)").execute();
         while_held();
         t.commit();
       }},
      {"an explicit lock",
       [&](const auto& while_held) {
         sqlite::WriteLock lock(c);
         c.prepare("INSERT INTO t VALUES (2)").execute();
         while_held();
       }},
  };
  for (const auto& k : cases) {
    bool held = false;
    bool free_elsewhere = true;
    k.run([&] {
      held = c.holds_write_lock();
      free_elsewhere = another_process_can_lock(dir.path());
    });
    EXPECT_TRUE(held) << k.name;
    EXPECT_FALSE(free_elsewhere) << k.name << ": another process waits";
    EXPECT_FALSE(c.holds_write_lock()) << k.name << ": released at its end";
    EXPECT_TRUE(another_process_can_lock(dir.path())) << k.name << ": released at its end";
  }
  // A write statement outside a transaction gives it back once done.
  c.prepare("INSERT INTO t VALUES (3)").execute();
  c.execute_batch("INSERT INTO t VALUES (4)");
  EXPECT_FALSE(c.holds_write_lock());
  EXPECT_TRUE(another_process_can_lock(dir.path()));
  EXPECT_EQ(rows(c), 4);
}

// A statement still reading when a write begins would keep a read
// transaction open across it: SQLite refuses to turn that into a write while
// another writer holds its lock (without waiting), and that writer could not
// commit past the read. Every way of writing refuses it, and changes nothing.
TEST(CatalogWriteLock, AWriteWhileAStatementStillReadsIsRefused) {
  auto dir = scratch_dir();
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  c.execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
  const std::function<void()> writes[] = {
      [&] { sqlite::Transaction t(c); },
      [&] { c.prepare("INSERT INTO t VALUES (3)").execute(); },
      [&] { c.execute_batch("INSERT INTO t VALUES (3)"); },
      [&] { sqlite::WriteLock lock(c); },
  };
  auto read = c.prepare("SELECT v FROM t");
  ASSERT_TRUE(read.step());
  for (std::size_t i = 0; i < std::size(writes); ++i)
    EXPECT_EQ(testing::error_text(writes[i]),
              "Storage error: project catalog error: a statement still reads the catalog while a write begins")
        << i;
  EXPECT_FALSE(c.holds_write_lock());
  read.reset();
  EXPECT_EQ(rows(c), 2);
  for (const auto& write : writes) write();
  EXPECT_EQ(rows(c), 4);
}

// Connections of one process share the lock: a second one's write neither
// waits for the first nor takes it from it.
TEST(CatalogWriteLock, ConnectionsOfOneProcessShareIt) {
  auto dir = scratch_dir();
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  c.execute_batch("CREATE TABLE t (v INTEGER)");
  auto other = sqlite::Connection::open(dir / "catalog.sqlite");
  {
    sqlite::WriteLock lock(c);
    other.prepare("INSERT INTO t VALUES (1)").execute();
    EXPECT_FALSE(other.holds_write_lock());
    EXPECT_FALSE(another_process_can_lock(dir.path())) << "still the first one's";
  }
  EXPECT_TRUE(another_process_can_lock(dir.path()));
  EXPECT_EQ(rows(c), 1);
}

// The hook runs once, at the first write and before the lock is taken (so
// that what it does keeps no other writer waiting); reads never run it.
TEST(CatalogWriteLock, TheFirstWriteRunsTheHookOnceBeforeTakingTheLock) {
  auto dir = scratch_dir();
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  c.execute_batch("CREATE TABLE t (v INTEGER)");
  int runs = 0;
  bool held_in_hook = true;
  bool free_in_hook = false;
  c.before_first_write([&] {
    ++runs;
    held_in_hook = c.holds_write_lock();
    free_in_hook = another_process_can_lock(dir.path());
    // Its own catalog work is allowed, and does not run it again.
    EXPECT_GE(rows(c), 0);
    throw std::runtime_error("a failure of the hook is dropped");
  });
  EXPECT_EQ(rows(c), 0);
  EXPECT_EQ(runs, 0) << "reads do not run it";
  c.prepare("INSERT INTO t VALUES (1)").execute();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(held_in_hook);
  EXPECT_TRUE(free_in_hook);
  {
    sqlite::Transaction t(c);
    c.execute_batch("INSERT INTO t VALUES (2)");
    t.commit();
  }
  c.before_first_write([&] { ++runs; });
  c.prepare("INSERT INTO t VALUES (3)").execute();
  c.run_before_first_write();
  EXPECT_EQ(runs, 1) << "set again, it does not run twice";
  EXPECT_EQ(rows(c), 3);

  // Asked for before any write, it runs then and not at the first write.
  auto early = sqlite::Connection::open(dir / "catalog.sqlite");
  int early_runs = 0;
  early.before_first_write([&] { ++early_runs; });
  early.run_before_first_write();
  EXPECT_EQ(early_runs, 1);
  early.prepare("INSERT INTO t VALUES (4)").execute();
  EXPECT_EQ(early_runs, 1);
}

}  // namespace
}  // namespace quarvel_project::project
