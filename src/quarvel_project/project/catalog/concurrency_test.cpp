// Several processes working on one project at the same time.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/testing/env_guard.hpp"
#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/staging.hpp"
#include "quarvel_project/project/base/schema.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_core::LasError;
using testing::scratch_dir;

// Runs `work` in `n` child processes released together; returns their exit codes.
std::vector<int> run_together(int n, const std::function<int(int)>& work) {
  int gate[2];
  EXPECT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      while (::read(gate[0], &c, 1) > 0) {
      }
      int code = 3;
      try {
        code = work(i);
      } catch (const LasError& e) {
        std::fprintf(stderr, "child %d: %s\n", i, e.what());
        code = 1;
      } catch (...) {
        code = 2;
      }
      std::fflush(stderr);
      ::_exit(code);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // releases every child at once
  std::vector<int> codes;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
  }
  return codes;
}

TEST(Concurrency, TwoProcessesPublishIntoOneCollection) {
  auto dir = scratch_dir();
  fs::path root = dir / "p";
  {
    auto project = QuarvelProject::create(root);
    testing::insert_well(project, "well_1", "Alpha");
    testing::insert_wellbore(project, "wb_1", "well_1", "Alpha");
  }
  constexpr int kVersions = 6;
  auto codes = run_together(2, [&](int who) {
    auto project = QuarvelProject::open(root);
    for (int i = 0; i < kVersions; ++i) {
      // Both create the same collection on their first round.
      auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
      auto v = testing::stage_version(project, c, WellId("well_1"), fmt::format("{}-{}", who, i));
      publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
    }
    return 0;
  });
  int succeeded = 0;
  for (int code : codes) {
    EXPECT_TRUE(code == 0 || code == 1) << "a failure must be a clean error, not a crash: " << code;
    succeeded += code == 0;
  }
  EXPECT_GE(succeeded, 1);

  auto project = QuarvelProject::open(root);
  auto db = testing::open_catalog(project);
  auto stmt = db.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_text(0), "ok");
  stmt.reset();
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_collections"), 1);
  auto assets = project.list_assets(WellboreId("wb_1"));
  EXPECT_EQ(static_cast<int>(assets.size()), succeeded * kVersions);
  // Every version has its revision row and complete visible files.
  for (const auto& a : assets) {
    EXPECT_TRUE(project.current_asset_revision(a.id)) << a.id.text;
    auto tree = testing::list_tree(a.package_path);
    EXPECT_EQ(tree, (std::vector<std::string>{"asset_manifest.json", "curves.parquet", "metadata.json"})) << a.id.text;
  }
  // The collection is never left without an active version.
  auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  EXPECT_TRUE(project.latest_active_asset_for_collection(c.id));
  // Exactly one is active, and the versions form one line: the first
  // supersedes none, every other one the version committed just before it.
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM assets WHERE status != 'superseded'"), 1);
  std::vector<AssetRecord> oldest_first(assets.rbegin(), assets.rend());
  for (std::size_t i = 0; i < oldest_first.size(); ++i) {
    std::optional<AssetId> expected;
    if (i > 0) expected = oldest_first[i - 1].id;
    EXPECT_EQ(oldest_first[i].manifest.supersedes, expected) << i;
    EXPECT_EQ(oldest_first[i].status, i + 1 == oldest_first.size() ? AssetStatus::Bound : AssetStatus::Superseded) << i;
  }
  for (const auto& e : testing::list_tree(root / "assets")) EXPECT_EQ(e.find(".next"), std::string::npos) << e;
}

TEST(Concurrency, ProcessesBringingOneNewWellCreateItOnce) {
  auto dir = scratch_dir();
  fs::path root = dir / "p";
  QuarvelProject::create(root);
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    const std::string uwi = fmt::format("100/01-0{}-001-01W1/00", round);
    auto codes = run_together(4, [&](int who) {
      auto project = QuarvelProject::open(root);
      // Each names the well differently: only the UWI matches.
      WellIdentifierSet identifiers{fmt::format("Well {} of {}", round, who), uwi, std::nullopt, {}};
      auto well = project.resolve_or_create_well(identifiers);
      project.resolve_or_create_wellbore(well.record.id, WellIdentifierSet{"main", std::nullopt, std::nullopt, {}});
      return 0;
    });
    for (int code : codes) EXPECT_EQ(code, 0) << "round " << round;
  }
  auto project = QuarvelProject::open(root);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM wells"), kRounds);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(DISTINCT uwi) FROM wells"), kRounds);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM wellbores"), kRounds);
}

TEST(Concurrency, ProcessesMigratingOneOlderCatalogAllSucceed) {
  for (int round = 0; round < 3; ++round) {
    auto dir = scratch_dir();
    fs::path root = dir / "p";
    {
      fs::create_directories(root);
      auto c = sqlite::Connection::open(root / "catalog.sqlite");
      c.execute_batch(
          "CREATE TABLE wells (id TEXT PRIMARY KEY, primary_name TEXT NOT NULL, normalized_name TEXT NOT NULL, "
          "uwi TEXT, api TEXT, identifiers_json TEXT NOT NULL, created_at_unix_seconds INTEGER NOT NULL);"
          "CREATE TABLE wellbores (id TEXT PRIMARY KEY, well_id TEXT NOT NULL, primary_name TEXT NOT NULL, "
          "normalized_name TEXT NOT NULL, identifiers_json TEXT NOT NULL, created_at_unix_seconds INTEGER NOT NULL);");
      testing::write_text(root / "quarvel-project.json", R"({"schema_version":"0.4.0","created_at_unix_seconds":3})");
    }
    auto codes = run_together(6, [&](int) {
      auto project = QuarvelProject::open(root);
      return project.summary().well_count == 0 ? 0 : 4;
    });
    for (int code : codes) EXPECT_EQ(code, 0) << "round " << round;
    auto c = sqlite::Connection::open(root / "catalog.sqlite");
    EXPECT_EQ(table_columns(c, "wellbores").size(), 12u);
    EXPECT_EQ(table_columns(c, "wells").size(), 8u);
  }
}

// A child process that takes the catalog's write lock in a transaction,
// inserts a well with `uwi`, tells the parent it holds the lock, then waits
// for the parent's word (or `longest`, then exits 7), commits and exits 0.
// With `die_holding`, it kills itself while it holds the lock instead.
struct Holder {
  pid_t pid = -1;
  int to_parent = -1;
  int to_child = -1;

  Holder(const fs::path& root, const std::string& uwi, std::chrono::milliseconds longest, bool die_holding = false) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    pid = ::fork();
    if (pid == 0) {
      ::close(up[0]);
      ::close(down[1]);
      int code = 0;
      try {
        auto project = QuarvelProject::open(root);
        sqlite::Transaction transaction(CatalogConnection::of(project));
        project.resolve_or_create_well(WellIdentifierSet{"Held", uwi, std::nullopt, {}});
        if (die_holding) {
          (void)!::write(up[1], "h", 1);
          ::raise(SIGKILL);
        }
        (void)!::write(up[1], "h", 1);
        // Released by the parent's word, or by its pipe closing.
        const auto deadline = std::chrono::steady_clock::now() + longest;
        char c;
        struct timeval tv {};
        fd_set set;
        bool released = false;
        while (!released && std::chrono::steady_clock::now() < deadline) {
          FD_ZERO(&set);
          FD_SET(down[0], &set);
          tv.tv_sec = 0;
          tv.tv_usec = 50000;
          if (::select(down[0] + 1, &set, nullptr, nullptr, &tv) > 0) released = ::read(down[0], &c, 1) >= 0;
        }
        if (!released) code = 7;
        transaction.commit();
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    ::close(up[1]);
    ::close(down[0]);
    to_parent = up[0];
    to_child = down[1];
    char c = 0;
    EXPECT_EQ(::read(to_parent, &c, 1), 1) << "the holder holds the lock";
  }
  void release() {
    if (to_child >= 0) ::close(std::exchange(to_child, -1));
  }
  bool running() { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
  int exit_code() {
    release();
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(to_parent);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// A writer that finds the write lock held waits for as long as the holder
// needs, longer than any fixed busy wait, and then sees what it committed:
// the import of a well with the holder's UWI finds the holder's well.
TEST(Concurrency, AWriterBehindALongHolderWaitsAndSucceeds) {
  auto dir = scratch_dir();
  fs::path root = dir / "p";
  QuarvelProject::create(root);
  const std::string uwi = "100/01-01-001-01W1/00";
  Holder holder(root, uwi, std::chrono::milliseconds(6000));
  const auto start = std::chrono::steady_clock::now();
  auto project = QuarvelProject::open(root);
  auto well = project.resolve_or_create_well(WellIdentifierSet{"Waiter", uwi, std::nullopt, {}});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(holder.exit_code(), 7) << "the holder held the lock for its whole time";
  EXPECT_FALSE(well.created);
  EXPECT_EQ(well.record.name, "Held");
  EXPECT_GE(waited, std::chrono::milliseconds(5500)) << "the writer waited for the holder";
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM wells"), 1);
}

// The lock dies with its holder: a writer behind one killed while holding it
// goes on, and the killed one's uncommitted row is gone.
TEST(Concurrency, AWriterBehindAKilledHolderGoesOn) {
  auto dir = scratch_dir();
  fs::path root = dir / "p";
  QuarvelProject::create(root);
  const std::string uwi = "100/01-01-001-01W1/00";
  Holder holder(root, uwi, std::chrono::milliseconds(60000), /*die_holding=*/true);
  EXPECT_EQ(holder.exit_code(), 128 + SIGKILL);
  auto project = QuarvelProject::open(root);
  auto well = project.resolve_or_create_well(WellIdentifierSet{"Waiter", uwi, std::nullopt, {}});
  EXPECT_TRUE(well.created);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM wells"), 1);
}

// What dead runs left goes before a command's first write and without the
// write lock: while another process holds the lock, the staging folder of a
// dead run goes with its package and revision folders (no row names its
// asset id), and so do the temporary folders of killed seismic imports;
// what a live run holds, what a committed row names and what is not an
// import's stays.
TEST(Concurrency, WhatDeadRunsLeftGoesWithoutTheWriteLock) {
  auto dir = scratch_dir();
  fs::path root = dir / "p";
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  quarvel_platform::testing::EnvGuard tmpdir("TMPDIR", tmp.string());
  {
    auto project = QuarvelProject::create(root);
    testing::insert_well(project, "well_1", "Alpha");
    testing::insert_wellbore(project, "wb_1", "well_1", "Alpha");
    auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
    auto v = testing::stage_version(project, c, WellId("well_1"), "kept");
    publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
  }
  // The other process first (its own first write clears before it locks).
  Holder holder(root, "100/01-01-001-01W1/00", std::chrono::milliseconds(30000));
  auto project = QuarvelProject::open(root);
  const AssetId committed = project.list_assets(WellboreId("wb_1")).front().id;
  const fs::path staging = root / ".quarvel" / "staging";
  const fs::path revisions = root / ".quarvel" / "asset-revisions";
  auto leave = [&](const std::string& id) {
    testing::write_text(staging / id / "asset-stage-0000000000000000" / "curves.parquet", "x");
    testing::write_text(root / asset_package_rel_path(AssetKind::Log, AssetId(id)) / "curves.parquet", "x");
    testing::write_text(revisions / id / "asset-revision-0000000000000000" / "curves.parquet", "x");
  };
  leave("asset_dead");
  // A dead run of the committed asset (an update): its staging goes, the
  // asset's package and revisions stay.
  testing::write_text(staging / committed.as_str() / "asset-stage-0000000000000001" / "x", "x");
  // A live run of this process.
  const fs::path live = hold_staging_entry(staging, [&] {
    fs::create_directories(staging / "asset_live");
    return staging / "asset_live";
  });
  for (const char* name : {"seismic-volume-import_1_2", "seismic-store-import_3_4"})
    testing::write_text(tmp / name / "store.qmvol" / "amplitude.bin", "x");
  fs::create_directories(tmp / "seismic-volume-importer_5_6");
  fs::create_directories(tmp / "seismic-volume-import");
  const fs::path live_import = quarvel_platform::fs::hold_entry(tmp, [&] {
    fs::create_directories(tmp / "seismic-volume-import_7_8");
    return tmp / "seismic-volume-import_7_8";
  });

  clear_dead_runs(project);
  EXPECT_TRUE(holder.running()) << "cleared while the other process holds the write lock";
  EXPECT_EQ(holder.exit_code(), 0);

  EXPECT_FALSE(fs::exists(staging / "asset_dead"));
  EXPECT_FALSE(fs::exists(root / asset_package_rel_path(AssetKind::Log, AssetId("asset_dead"))));
  EXPECT_FALSE(fs::exists(revisions / "asset_dead"));
  EXPECT_FALSE(fs::exists(staging / committed.as_str()));
  EXPECT_TRUE(fs::exists(fs::path(project.asset_by_id(committed).package_path) / "curves.parquet"));
  EXPECT_TRUE(project.current_asset_revision(committed));
  EXPECT_TRUE(fs::is_directory(live));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"seismic-volume-import", "seismic-volume-import_7_8",
                                            "seismic-volume-importer_5_6"}));
  release_staging_entry(live);
  quarvel_platform::fs::release_entry(live_import);
}

}  // namespace
}  // namespace quarvel_project::project
