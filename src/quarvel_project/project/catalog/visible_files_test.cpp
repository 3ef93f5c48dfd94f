/*
 * Checks the path rules for visible files and the rebuilding of a package folder from its stored
 * revision. The path tests feed hand-built records to the path functions and compare the results.
 * The materialize tests share a fixture that publishes one log version into a scratch project and
 * reads the asset and its revision back. Each of them then disturbs the package folder, calls
 * materialize_asset_head_from_revision and compares the listed files with the revision's copies.
 * The failure test also makes one copy fail and then repeats the call without the failure.
 */
#include "quarvel_project/project/catalog/publication.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/file_failure_test_support.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using testing::scratch_dir;
using testing::TempDir;

// The failure helpers are named with their namespace: the neighbours of
// this file in a unity batch have their own error_of.

// ---------------------------------------------------------------- path rules

TEST(PackagePaths, KindFolderAndPackageName) {
  EXPECT_EQ(asset_package_rel_path(AssetKind::Log, AssetId("asset_1")), fs::path("assets/logs/asset_1.laspkg"));
  EXPECT_EQ(asset_package_rel_path(AssetKind::TopSet, AssetId("asset_1")),
            fs::path("assets/tops/asset_1.quarvel-asset"));
  EXPECT_EQ(asset_package_rel_path(AssetKind::SeismicTraceData, AssetId("a")),
            fs::path("assets/seismic-trace-data/a.quarvel-asset"));
}

TEST(VisiblePaths, FixedEntriesThenDescriptorsEachOnce) {
  AssetRecord r;
  r.package_path = "/p/assets/logs/x.laspkg";
  r.manifest.bulk_data_descriptors = {{"metadata.json", "application/json", "metadata"},
                                      {"curves.parquet", "p", "curve_samples"},
                                      {"sources/a.las", "t", "source_artifact"},
                                      {"curves.parquet", "p", "again"}};
  EXPECT_EQ(asset_visible_relative_paths(r),
            (std::vector<std::string>{"metadata.json", "asset_manifest.json", "curves.parquet", "sources/a.las"}));
  auto maps = artifact_mappings_for_asset(r, "/rev");
  ASSERT_EQ(maps.size(), 4u);
  // Index 3 is the nested entry, which shows that the subfolder is kept under both the revision
  // root and the package.
  EXPECT_EQ(maps[3].source, fs::path("/rev/sources/a.las"));
  EXPECT_EQ(maps[3].destination, fs::path("/p/assets/logs/x.laspkg/sources/a.las"));
  // The cases are a climb out of the folder, an absolute path, an empty middle segment, an empty
  // last segment and an embedded NUL. The NUL case passes its length, 3, because a string built
  // from the bare literal would end at the NUL and become the valid path "a".
  for (const std::string& bad : {std::string("../../etc/x"), std::string("/abs"), std::string("a//b"),
                                 std::string("sources/"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    r.manifest.bulk_data_descriptors = {{bad, "t", "x"}};
    EXPECT_EQ(testing::error_of([&] { asset_visible_relative_paths(r); }).kind(), LasErrorKind::Validation);
  }
  r.manifest.bulk_data_descriptors = {{"../up", "t", "x"}};
  EXPECT_EQ(testing::error_of([&] { asset_visible_relative_paths(r); }).display(),
            "Validation error: bulk data descriptor path '../up' must be relative to its folder, without '..', empty "
            "segments or NUL");
}

// ---------------------------------------------------------------- a revision made visible

class MaterializeTest : public ::testing::Test {
 protected:
  MaterializeTest() : project(QuarvelProject::create(dir.path() / "p")) {
    testing::insert_well(project, "well_1", "Alpha");
    testing::insert_wellbore(project, "wb_1", "well_1", "Alpha");
    auto collection = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
    auto v = testing::stage_version(project, collection, WellId("well_1"), "v1");
    publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
    // Read back from the catalog, so the tests work with the stored record and not with the one
    // that was staged.
    asset = project.asset_by_id(v.record.id);
    revision = *project.current_asset_revision(asset.id);
    package = asset.package_path;
  }

  // Every listed entry is the revision's, nothing is left under a
  // temporary name or in staging.
  void expect_visible_is_the_revision() {
    for (const auto& rel : asset_visible_relative_paths(asset))
      EXPECT_EQ(testing::read_text(package / rel),
                testing::read_text(project.root() / revision.package_snapshot_rel_path / rel))
          << rel;
    // Matching contents alone would not show a temporary file left beside the entries, so the
    // leftovers are checked separately.
    EXPECT_TRUE(testing::leftovers_named_next(package).empty());
    const fs::path staging = project.root() / ".quarvel/staging";
    // fs::is_empty throws on a missing path, so existence is tested first; a missing staging
    // folder is as good as an empty one.
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging));
  }

  // Must stay declared before project: members are built in declaration order, and the project's
  // path is taken from dir. Destruction runs the other way, so the project goes before its folder.
  TempDir dir = scratch_dir();
  QuarvelProject project;
  AssetRecord asset;
  AssetRevisionRecord revision;
  fs::path package;
};

TEST_F(MaterializeTest, AMissingPackageIsMadeWithEveryListedEntry) {
  fs::remove_all(package);
  project.materialize_asset_head_from_revision(asset, revision);
  // The whole tree is compared, so an extra file fails the test just as a missing one does.
  EXPECT_EQ(testing::list_tree(package),
            (std::vector<std::string>{"asset_manifest.json", "curves.parquet", "metadata.json"}));
  expect_visible_is_the_revision();
}

// A link at a destination is replaced, never followed; entries the manifest
// does not list stay as they are.
TEST_F(MaterializeTest, ALinkIsReplacedNeverFollowedAndUnlistedEntriesStay) {
  // The target's text differs from the revision's file, so a write that went through the link
  // would show up in it.
  testing::write_text(dir.path() / "outside/precious.parquet", "keep me");
  fs::remove(package / "curves.parquet");
  fs::create_symlink(dir.path() / "outside/precious.parquet", package / "curves.parquet");
  testing::write_text(package / "notes.txt", "not listed");
  project.materialize_asset_head_from_revision(asset, revision);
  EXPECT_FALSE(fs::is_symlink(package / "curves.parquet"));
  EXPECT_EQ(testing::read_text(dir.path() / "outside/precious.parquet"), "keep me");
  EXPECT_EQ(testing::read_text(package / "notes.txt"), "not listed");
  expect_visible_is_the_revision();
}

// A copy that fails while the entries are built leaves the package as it
// was: nothing is replaced before every entry is complete.
TEST_F(MaterializeTest, AFailingCopyLeavesThePackageAsItWas) {
  // The edit makes this file differ from the revision. It comes before curves.parquet in the
  // listed order, so replacing entries one by one would already have overwritten it when the copy
  // fails.
  testing::write_text(package / "metadata.json", "edited");
  {
    // The block limits the life of the injection; the second call below runs after it and has to
    // succeed.
    testing::Injection inject;
    testing::g_fail_copy_to = "curves.parquet";
    EXPECT_EQ(testing::error_of([&] { project.materialize_asset_head_from_revision(asset, revision); }).display(),
              "I/O error: No space left on device (os error 28)");
  }
  EXPECT_EQ(testing::read_text(package / "metadata.json"), "edited");
  EXPECT_EQ(testing::read_text(package / "curves.parquet"), "PAR1v1PAR1");
  // The same call now repairs the edited file, and the check also covers temporary files from the
  // failed attempt.
  project.materialize_asset_head_from_revision(asset, revision);
  expect_visible_is_the_revision();
}

}  // namespace
}  // namespace quarvel_project::project
