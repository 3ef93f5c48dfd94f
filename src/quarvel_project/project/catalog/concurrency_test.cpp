// Several processes working on one project at the same time.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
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

}  // namespace
}  // namespace quarvel_project::project
