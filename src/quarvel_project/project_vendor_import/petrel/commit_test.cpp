/*
 * Exercises the Petrel commit and the horizon rewrite against small files written into scratch
 * folders. The first test goes through plan and commit and then reads the stored assets back,
 * while the refusal test calls commit_petrel_object directly to reach single branches. The rewrite
 * tests check which lines survive, how output names are formed, and that existing files, folders
 * and links are left alone. Expected error texts are compared in full for most refusals, so
 * changing a message means changing it here too.
 */
#include "quarvel_project/project_vendor_import/petrel/commit.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"
#include "quarvel_project/project_vendor_import/common/vendor_test_support.hpp"
#include "quarvel_project/project_vendor_import/dispatch/commit.hpp"
#include "quarvel_project/project_vendor_import/dispatch/plan.hpp"
#include "quarvel_project/project_vendor_import/dispatch/scan.hpp"

namespace quarvel_project::project_vendor_import::petrel {
namespace {
namespace petrel_commit_test {

using project::testing::read_text;
using project::testing::scratch_dir;
using testing::failure;
using testing::write_bundle;
using testing::write_text;

AssetBindingInput binding() { return {"A1", "A1", std::nullopt, std::nullopt, {}}; }

// Builds the plan from the bundle first, since the commit request carries the finished plan and
// not the selected ids. The dry_run flag is cleared because the tests read back what was stored.
VendorProjectCommitResponse commit(const fs::path& bundle, const fs::path& project, std::vector<std::string> ids) {
  VendorProjectPlanRequest plan;
  plan.project_root = bundle.string();
  plan.selected_vendor_object_ids = std::move(ids);
  VendorProjectCommitRequest request;
  request.plan = plan_vendor_project_import(plan);
  request.target_project_root = project.string();
  request.binding = binding();
  request.dry_run = false;
  return commit_vendor_project_import(request);
}

TEST(PetrelCommit, WellObjectsBecomeAssetsOfTheBoundWellbore) {
  auto dir = scratch_dir();
  write_bundle(dir / "b");
  project::QuarvelProject::create(dir / "p");
  // All four ids end in the same well key, A1. Ids of two different wells would give the blocking
  // issue raised by petrel_plan_blocking_issues.
  auto response =
      commit(dir / "b", dir / "p", {"petrel-log:A1", "petrel-trajectory:A1", "petrel-tops:A1", "petrel-checkshot:A1"});
  ASSERT_EQ(response.imported_assets.size(), 4u);
  EXPECT_EQ(response.target_project_root, (dir / "p").string());
  std::vector<std::string> collections;
  for (const auto& a : response.imported_assets) {
    EXPECT_TRUE(a.asset_id);
    collections.push_back(a.collection_name.value_or(""));
  }
  // The response keeps the order of the selected ids, which the indexed checks below rely on: 0 is
  // the log, 1 the trajectory, 2 the tops and 3 the checkshots.
  EXPECT_EQ(collections, (std::vector<std::string>{"logs", "trajectory", "tops", "checkshots"}));
  EXPECT_EQ(response.imported_assets[0].source_paths, std::vector<std::string>{(dir / "b/Wells/A1.las").string()});
  std::vector<std::vector<std::string>> checks;
  for (const auto& r : response.validation_reports) checks.push_back(r.checks);
  EXPECT_EQ(checks, (std::vector<std::vector<std::string>>{
                        {"imported_petrel_las_logs: canonical log assets created from the Petrel LAS export"},
                        {"imported_trajectory_rows: 2"},
                        {"imported_tops_rows: 2"},
                        {"imported_checkshot_observation_rows: 2"}}));
  // The notes come from the previewed object; the commit copies them into the report beside its
  // own checks.
  EXPECT_EQ(response.validation_reports[2].notes.size(), 2u);

  // Opened again from its folder, so the rows below come from what the commit stored and not from
  // objects still in memory.
  auto project = project::QuarvelProject::open(dir / "p");
  auto tops = read_tops(project, project::AssetId(*response.imported_assets[2].asset_id));
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_EQ(tops[0].name, "Top");
  EXPECT_EQ(tops[0].source, "Petrel tops");
  auto stations = read_trajectory_rows(project, project::AssetId(*response.imported_assets[1].asset_id));
  ASSERT_EQ(stations.size(), 2u);
  EXPECT_EQ(stations[1].easting_offset, 10);
  EXPECT_EQ(stations[1].northing_offset, 20);
}

TEST(PetrelCommit, ObjectRefusals) {
  auto dir = scratch_dir();
  write_bundle(dir / "b", false);
  auto project = project::QuarvelProject::create(dir / "p");
  auto scan = scan_vendor_project({VendorProjectImportVendor::Petrel, (dir / "b").string()});
  // Returns a copy of the scanned object, which lets later cases change the id, sources or
  // disposition without touching the scan. An unknown id throws, so a mistyped one cannot pass as
  // a refusal.
  auto object = [&](const std::string& id) {
    for (const auto& o : scan.objects)
      if (o.vendor_object_id == id) return o;
    throw std::runtime_error(id);
  };
  // One set of lists is shared by all the refusals, so finding it empty afterwards shows that none
  // of them recorded anything before throwing.
  VendorCommitLists lists;
  const auto b = binding();
  // clang-format off
  EXPECT_EQ(failure([&] { commit_petrel_object(project, object("petrel-trajectory:A1"), b, std::nullopt, std::nullopt, lists); }),
            "Validation error: Vendor object `A1 trajectory` requires a coordinate reference for non-dry-run commit.");
  EXPECT_EQ(failure([&] { commit_petrel_object(project, object("petrel-log:A1"), std::nullopt, std::nullopt, std::nullopt, lists); }),
            "Validation error: Vendor object `A1 logs` requires a binding for non-dry-run commit.");
  EXPECT_EQ(failure([&] {
              commit_petrel_object(project, object("petrel-horizon-points:H1.dat"), b, std::nullopt, std::nullopt, lists);
              // clang-format on
            }),
            "Validation error: Petrel horizon object `H1.dat` requires `targetSurveyAssetId` for non-dry-run commit.");
  // A log object under an unsupported id keeps its display name "A1 logs". With a binding it
  // reaches the final refusal and is named by id; without one it stops at the binding check and is
  // named by display name.
  auto other = object("petrel-log:A1");
  other.vendor_object_id = "petrel-fault:F";
  EXPECT_EQ(failure([&] { commit_petrel_object(project, other, b, std::nullopt, std::nullopt, lists); }),
            "Validation error: Petrel vendor object `petrel-fault:F` is not supported for non-dry-run commit yet.");
  EXPECT_EQ(failure([&] { commit_petrel_object(project, other, std::nullopt, std::nullopt, std::nullopt, lists); }),
            "Validation error: Vendor object `A1 logs` requires a binding for non-dry-run commit.");
  // The well key can still be taken from the id, so this gets past the key check and fails on the
  // empty source list.
  auto no_source = object("petrel-tops:A1");
  no_source.source_paths.clear();
  EXPECT_EQ(failure([&] { commit_petrel_object(project, no_source, b, std::nullopt, std::nullopt, lists); }),
            "Validation error: Missing tops source path for Petrel object `A1 tops`.");
  EXPECT_TRUE(lists.imported_assets.empty());
  EXPECT_TRUE(lists.validation_reports.empty());

  // The id still says tops and no binding is given, yet the commit succeeds, because the
  // disposition is looked at before either of them.
  auto raw = object("petrel-tops:A1");
  raw.disposition = VendorProjectImportDisposition::RawSourceOnly;
  commit_petrel_object(project, raw, std::nullopt, std::nullopt, std::nullopt, lists);
  ASSERT_EQ(lists.preserved_raw_sources.size(), 1u);
  EXPECT_EQ(lists.preserved_raw_sources[0].collection_name, "A1 tops");
  EXPECT_EQ(lists.validation_reports.at(0).checks,
            std::vector<std::string>{"preserved_raw_source_bundle: 2 source files"});
}

TEST(PetrelHorizonRewrite, LinesPartsAndNames) {
  auto dir = scratch_dir();
  // Three lines survive. "1 2 3" is taken as it stands, the five-part line gives its last three
  // parts, and "1e3 0.1 -2.50" is written as 1000 0.1 -2.5. Comments, the blank line, the two-part
  // line and the lines with a part that is not a number are dropped without an error.
  write_text(dir / "src/Top Chalk.dat",
             "# header\n1 2 3\na;b;c\n10,20,30,40,50\n// c\n  \n7 8\n1e3 0.1 -2.50\n1 x 3\n");
  fs::create_directories(dir / "out");
  auto written = normalize_petrel_horizon_source_path(dir / "src/Top Chalk.dat", dir / "out");
  EXPECT_EQ(written, dir / "out/Top Chalk.xyz");
  EXPECT_EQ(read_text(written), "1 2 3\n30 40 50\n1000 0.1 -2.5\n");
  // With comments and blanks alone no row is written, so the rewrite throws and removes the output
  // file it had already created.
  write_text(dir / "src/only.dat", "# a\n// b\n\n");
  EXPECT_EQ(failure([&] { normalize_petrel_horizon_source_path(dir / "src/only.dat", dir / "out"); }),
            "Parse error: Petrel horizon export `" + (dir / "src/only.dat").string() +
                "` did not contain any importable x/y/z rows.");
  EXPECT_FALSE(fs::exists(dir / "out/only.xyz"));
  // Never written through something already at the name.
  fs::create_symlink(dir / "victim", dir / "out/H.xyz");
  // The name H.xyz is now a link to a file that does not exist. Exclusive creation refuses the
  // link itself, and the missing victim shows that nothing was created through it.
  write_text(dir / "src/H.dat", "1 2 3\n");
  EXPECT_NE(failure([&] { normalize_petrel_horizon_source_path(dir / "src/H.dat", dir / "out"); }).find("I/O error"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "victim"));
  EXPECT_EQ(failure([] { normalize_petrel_horizon_source_paths({}); }),
            "Validation error: Petrel horizon import requires at least one source path.");
}

TEST(PetrelHorizonRewrite, TakenOrLinkedFolderNamesTakeTheNextReading) {
  auto dir = scratch_dir();
  write_text(dir / "H1.dat", "1 2 3\n");
  const fs::path temp = fs::temp_directory_path();
  // The process id times ten gives each running test process its own block of ten names in the
  // shared temporary folder; the test uses three of them.
  const std::uint64_t base = 4102444800000000000ull + static_cast<std::uint64_t>(::getpid()) * 10;
  auto name = [&](std::uint64_t ns) { return temp / ("quarvel-petrel-horizon-" + std::to_string(ns)); };
  // The first reading is taken by a real folder and the second by a link to one, so both ways of
  // being taken are tried before the third name is free.
  fs::create_directories(name(base));
  fs::create_directory_symlink(dir.path(), name(base + 1));
  std::uint64_t next = base;
  auto written = normalize_petrel_horizon_source_paths({dir / "H1.dat"}, [&] { return next++; });
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], name(base + 2) / "H1.xyz");
  struct stat st {};
  // Uses lstat and not stat, so a link to a folder would fail the check below instead of being
  // followed.
  ASSERT_EQ(::lstat(name(base + 2).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The folder that held the first name stays empty, and no H1.xyz appears in the folder the link
  // points to: neither was reused for output.
  EXPECT_TRUE(fs::is_empty(name(base)));
  EXPECT_FALSE(fs::exists(dir / "H1.xyz"));
  // For the linked name remove_all deletes the link and not the scratch folder behind it.
  for (auto ns : {base, base + 1, base + 2}) fs::remove_all(name(ns));
}

}  // namespace petrel_commit_test
}  // namespace
}  // namespace quarvel_project::project_vendor_import::petrel
