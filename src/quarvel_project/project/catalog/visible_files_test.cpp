#include "quarvel_project/project/catalog/visible_files.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/file_failure_test_support.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"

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
  EXPECT_EQ(maps[3].source, fs::path("/rev/sources/a.las"));
  EXPECT_EQ(maps[3].destination, fs::path("/p/assets/logs/x.laspkg/sources/a.las"));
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

// ---------------------------------------------------------------- the replace protocol

class ReplaceTest : public ::testing::Test {
 protected:
  ReplaceTest() {
    root = dir / "project";
    package = root / "assets/logs/a.laspkg";
    revision = root / ".quarvel/asset-revisions/a/r";
    fs::create_directories(package);
  }
  std::vector<ArtifactMapping> mappings(const std::vector<std::string>& rels) {
    std::vector<ArtifactMapping> out;
    for (const auto& rel : rels) out.push_back({revision / rel, package / rel, rel});
    return out;
  }
  std::vector<std::string> backups() {
    std::vector<std::string> out;
    fs::path staging = root / ".quarvel/staging";
    if (!fs::exists(staging)) return out;
    for (const auto& e : fs::directory_iterator(staging))
      if (e.path().filename().string().rfind("project-materialize-backup-", 0) == 0) out.push_back(e.path());
    return out;
  }
  TempDir dir = scratch_dir();
  fs::path root, package, revision;
};

TEST_F(ReplaceTest, FirstPublicationWritesThroughTemporaryPathsAndRemovesTheEmptyBackup) {
  fs::remove_all(package);
  testing::write_text(revision / "metadata.json", "m");
  testing::write_text(revision / "store/a/b.bin", "bin");
  testing::Injection inject;
  materialize_project_visible_files(root, mappings({"metadata.json", "store"}));
  EXPECT_EQ(testing::list_tree(package),
            (std::vector<std::string>{"metadata.json", "store/", "store/a/", "store/a/b.bin"}));
  EXPECT_EQ(testing::g_rename_count, 2);
  EXPECT_TRUE(backups().empty());
}

TEST_F(ReplaceTest, RenameFailureOnTheThirdOfFivePairsPutsEveryTouchedEntryBack) {
  // Pairs 1 and 3 had visible entries before; 2, 4 and 5 are new or old-only.
  testing::write_text(package / "p1", "old1");
  testing::write_text(package / "p3", "old3");
  testing::write_text(package / "p4", "old4");
  for (const char* p : {"p1", "p2", "p3", "p4", "p5"}) testing::write_text(revision / p, std::string("new-") + p);
  testing::Injection inject;
  testing::g_fail_rename_to = "p3";
  auto e = testing::error_of([&] {
    materialize_project_visible_files(root, mappings({"p1", "p2", "p3", "p4", "p5"}));
  });
  EXPECT_EQ(e.display(), "I/O error: Input/output error (os error 5)");
  EXPECT_EQ(testing::read_text(package / "p1"), "old1");
  EXPECT_FALSE(fs::exists(package / "p2")) << "an entry without a backup is removed";
  EXPECT_EQ(testing::read_text(package / "p3"), "old3");
  EXPECT_EQ(testing::read_text(package / "p4"), "old4");
  EXPECT_FALSE(fs::exists(package / "p5"));
  EXPECT_TRUE(testing::leftovers_named_next(package).empty());
  EXPECT_EQ(backups().size(), 1u) << "the backup folder stays after a failure";
}

TEST_F(ReplaceTest, FailingCopyBeforeTheRenameAlsoRestores) {
  testing::write_text(package / "metadata.json", "old-meta");
  testing::write_text(package / "curves.parquet", "old-curves");
  testing::write_text(revision / "metadata.json", "new-meta");
  testing::write_text(revision / "curves.parquet", "new-curves");
  testing::Injection inject;
  testing::g_fail_copy_to = "curves.next";
  auto e = testing::error_of([&] {
    materialize_project_visible_files(root, mappings({"metadata.json", "curves.parquet"}));
  });
  EXPECT_EQ(e.display(), "I/O error: No space left on device (os error 28)");
  EXPECT_EQ(testing::read_text(package / "metadata.json"), "old-meta");
  EXPECT_EQ(testing::read_text(package / "curves.parquet"), "old-curves");
  EXPECT_TRUE(testing::leftovers_named_next(package).empty());
}

TEST_F(ReplaceTest, BackupsMirrorRelativePathsSoEqualNamesStayApart) {
  testing::write_text(package / "metadata.json", "package meta");
  testing::write_text(package / "sources/metadata.json", "source meta");
  testing::write_text(revision / "metadata.json", "new package meta");
  testing::write_text(revision / "sources/metadata.json", "new source meta");
  testing::write_text(revision / "z.bin", "z");
  testing::Injection inject;
  testing::g_fail_rename_to = "z.bin";
  EXPECT_THROW(materialize_project_visible_files(root, mappings({"metadata.json", "sources/metadata.json", "z.bin"})),
               LasError);
  EXPECT_EQ(testing::read_text(package / "metadata.json"), "package meta");
  EXPECT_EQ(testing::read_text(package / "sources/metadata.json"), "source meta");
}

TEST_F(ReplaceTest, LeftoverTemporaryPathIsReplacedAndUnlistedEntriesStay) {
  testing::write_text(package / "metadata.next", "stale half-written");
  testing::write_text(package / "notes.txt", "not listed");
  testing::write_text(revision / "metadata.json", "m");
  materialize_project_visible_files(root, mappings({"metadata.json"}));
  EXPECT_EQ(testing::list_tree(package), (std::vector<std::string>{"metadata.json", "notes.txt"}));
}

TEST_F(ReplaceTest, ALinkAtTheDestinationIsReplacedNeverFollowed) {
  fs::path outside = dir / "outside";
  testing::write_text(outside / "precious.txt", "keep me");
  fs::create_directory_symlink(outside, package / "store");
  testing::write_text(revision / "store/data.bin", "new");
  materialize_project_visible_files(root, mappings({"store"}));
  EXPECT_FALSE(fs::is_symlink(package / "store"));
  EXPECT_EQ(testing::read_text(package / "store/data.bin"), "new");
  EXPECT_EQ(testing::list_tree(outside), (std::vector<std::string>{"precious.txt"}));
  EXPECT_EQ(testing::read_text(outside / "precious.txt"), "keep me");
}

TEST_F(ReplaceTest, RestoreCopiesBackupsAndLeavesUnbackedEntriesUnlessAsked) {
  fs::path backup = dir / "backup";
  testing::write_text(backup / "a", "backed");
  testing::write_text(package / "a", "current");
  testing::write_text(package / "b", "no backup");
  restore_project_visible_files(backup, mappings({"a", "b"}));
  EXPECT_EQ(testing::read_text(package / "a"), "backed");
  EXPECT_EQ(testing::read_text(package / "b"), "no backup");
  restore_project_visible_files(backup, mappings({"a", "b"}), /*remove_unbacked=*/true);
  EXPECT_FALSE(fs::exists(package / "b"));
  EXPECT_TRUE(fs::exists(backup / "a")) << "the backup folder stays";
}

}  // namespace
}  // namespace quarvel_project::project
