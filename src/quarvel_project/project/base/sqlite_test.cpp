#include "quarvel_project/project/base/sqlite.hpp"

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

}  // namespace
}  // namespace quarvel_project::project
