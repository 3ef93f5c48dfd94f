#include "quarvel_project/project/catalog/publication.hpp"

#include <cerrno>
#include <cstdio>
#include <span>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_project/project/catalog/file_failure_test_support.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/staging.hpp"

namespace quarvel_project::project {
namespace {
namespace publication_test {

using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using testing::error_of;
using testing::g_fail_rename_to;
using testing::Injection;
using testing::leftovers_named_next;
using testing::scratch_dir;
using testing::TempDir;
namespace json = quarvel_platform::json;

// ---------------------------------------------------------------- whole publications

class PublicationTest : public ::testing::Test {
 protected:
  PublicationTest() : project(QuarvelProject::create(dir / "p")) {
    testing::write_text(dir / "outside/untouched.txt", "outside");
    testing::insert_well(project, "well_1", "Alpha");
    testing::insert_wellbore(project, "wb_1", "well_1", "Alpha");
    collection = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
    first = publish("v1");
  }

  AssetRecord publish(const std::string& content) {
    auto v = testing::stage_version(project, collection, WellId("well_1"), content);
    publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
    return v.record;
  }

  // What every failure must leave: the first version active and visible,
  // no temporary entry under "assets", nothing outside the project changed.
  void expect_first_version_intact() {
    auto active = project.latest_active_asset_for_collection(collection.id);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->id, first.id);
    EXPECT_EQ(active->status, AssetStatus::Bound);
    fs::path pkg(first.package_path);
    EXPECT_EQ(testing::list_files(pkg),
              (std::vector<std::string>{"asset_manifest.json", "curves.parquet", "metadata.json"}));
    EXPECT_EQ(testing::read_text(pkg / "curves.parquet"), "PAR1v1PAR1");
    EXPECT_EQ(testing::read_text(pkg / "metadata.json"), "{\"version\":\"v1\"}");
    EXPECT_TRUE(leftovers_named_next(project.root() / "assets").empty());
    EXPECT_EQ(testing::list_tree(dir / "outside"), (std::vector<std::string>{"untouched.txt"}));
    EXPECT_EQ(integrity(), "ok");
  }

  std::string integrity() {
    auto db = testing::open_catalog(project);
    auto stmt = db.prepare("PRAGMA integrity_check");
    std::string out;
    while (stmt.step()) out += stmt.column_text(0);
    return out;
  }

  std::int64_t asset_rows() { return testing::count_rows(project, "SELECT count(*) FROM assets"); }

  TempDir dir = scratch_dir();
  QuarvelProject project;
  AssetCollectionRecord collection;
  AssetRecord first;
};

TEST_F(PublicationTest, SuccessfulPublicationEndsAsSpecified) {
  auto second = publish("v2");
  auto old = project.asset_by_id(first.id);
  auto now = project.asset_by_id(second.id);
  EXPECT_EQ(old.status, AssetStatus::Superseded);
  EXPECT_EQ(now.status, AssetStatus::Bound);
  EXPECT_EQ(now.manifest.supersedes, first.id);
  EXPECT_EQ(now.package_path, path_text(project.root() / "assets/logs" / (second.id.text + ".laspkg")));
  fs::path pkg(now.package_path);
  EXPECT_EQ(testing::list_tree(pkg),
            (std::vector<std::string>{"asset_manifest.json", "curves.parquet", "metadata.json"}));
  auto revision = project.current_asset_revision(second.id);
  ASSERT_TRUE(revision);
  EXPECT_EQ(testing::read_text(pkg / "asset_manifest.json"),
            testing::read_text(project.root() / revision->package_snapshot_rel_path / "asset_manifest.json"));
  EXPECT_EQ(revision->change_summary, "initial log asset revision");
  // Staging emptied, backup folders gone.
  for (const auto& e : fs::directory_iterator(project.root() / ".quarvel/staging")) {
    EXPECT_TRUE(fs::is_directory(e.path()));
    EXPECT_TRUE(fs::is_empty(e.path())) << e.path();
  }
  EXPECT_EQ(integrity(), "ok");
}

// The visible package and the revision share bytes (a clone or an in-kernel
// copy), never an inode: a change made to the visible file, in place or by a
// replace, leaves the revision as it was published.
TEST_F(PublicationTest, RevisionAndVisibleFileHoldTheSameBytesButNeverOneInode) {
  std::string payload(3 << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 131) ^ (i >> 9));
  auto second = publish(payload);
  auto revision = project.current_asset_revision(second.id);
  ASSERT_TRUE(revision);
  fs::path visible = fs::path(second.package_path) / "curves.parquet";
  fs::path kept = project.root() / revision->package_snapshot_rel_path / "curves.parquet";
  const std::string published = "PAR1" + payload + "PAR1";
  ASSERT_EQ(testing::read_text(visible), published);
  ASSERT_EQ(testing::read_text(kept), published);
  EXPECT_NE(fs::status(visible).type(), fs::file_type::not_found);
  EXPECT_EQ(fs::hard_link_count(visible), 1u);
  EXPECT_EQ(fs::hard_link_count(kept), 1u);
  EXPECT_FALSE(fs::equivalent(visible, kept));

  // In place: the first bytes of the visible file overwritten.
  {
    std::FILE* f = std::fopen(visible.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite("XXXX", 1, 4, f), 4u);
    ASSERT_EQ(std::fclose(f), 0);
  }
  EXPECT_EQ(testing::read_text(kept), published);

  // Replaced as publications replace entries, by other content.
  testing::write_text(visible.parent_path() / "other.parquet", "PAR1otherPAR1");
  const quarvel_platform::fs::EntryMove move{visible.parent_path() / "other.parquet", visible};
  quarvel_platform::fs::place_entries(std::span(&move, 1), /*put_back=*/true);
  EXPECT_EQ(testing::read_text(visible), "PAR1otherPAR1");
  EXPECT_EQ(testing::read_text(kept), published);
  EXPECT_EQ(revision->data_blob.byte_count, published.size());
  EXPECT_EQ(revision->data_blob.content_hash, stable_project_path_hash("asset-data", kept));
}

TEST_F(PublicationTest, AVersionCommittedMeanwhileIsTheOneSuperseded) {
  // Staged while the first version was active; another writer commits a
  // version before this one reaches its transaction.
  auto late = testing::stage_version(project, collection, WellId("well_1"), "v2");
  ASSERT_EQ(late.record.manifest.supersedes, first.id);
  AssetRecord meanwhile;
  {
    auto other = QuarvelProject::open(project.root());
    auto v = testing::stage_version(other, collection, WellId("well_1"), "v3");
    publish_new_asset_version(other, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
    meanwhile = v.record;
  }
  AssetRecord published;
  auto revision = publish_new_asset_version(project, late.record, late.rel, late.staged,
                                            default_asset_diff_summary(AssetKind::Log), &published);
  EXPECT_EQ(published.manifest.supersedes, meanwhile.id);
  EXPECT_EQ(project.asset_by_id(late.record.id).manifest, published.manifest);
  EXPECT_EQ(project.asset_by_id(first.id).status, AssetStatus::Superseded);
  EXPECT_EQ(project.asset_by_id(meanwhile.id).status, AssetStatus::Superseded);
  EXPECT_EQ(project.latest_active_asset_for_collection(collection.id)->id, late.record.id);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM assets WHERE status != 'superseded'"), 1);
  // The revision follows its new manifest: hash, identity and folder; the
  // visible manifest is the revision's, and no other folder is left.
  EXPECT_EQ(project.current_asset_revision(late.record.id), revision);
  fs::path snapshot = project.root() / revision.package_snapshot_rel_path;
  const std::string manifest = testing::read_text(snapshot / "asset_manifest.json");
  EXPECT_EQ(project_assets::parse_asset_manifest(manifest), published.manifest);
  EXPECT_EQ(revision.metadata_blob.content_hash, stable_project_blob_hash("asset-manifest", manifest));
  EXPECT_EQ(snapshot.filename().string(), revision.revision_id.text);
  EXPECT_EQ(testing::list_tree(snapshot.parent_path()).front(), revision.revision_id.text + "/");
  EXPECT_EQ(testing::list_files(snapshot.parent_path()).size(), 3u);
  EXPECT_EQ(testing::read_text(fs::path(published.package_path) / "asset_manifest.json"), manifest);
  EXPECT_EQ(integrity(), "ok");
}

TEST_F(PublicationTest, RowsOfAPublicationKilledHalfWayAreClearedByTheNext) {
  // The earlier protocol killed after the revision row and the superseded
  // mark, before the asset row: the collection has no active version.
  project.mark_asset_superseded(first.id);
  fs::path dead_folder = project.root() / ".quarvel/asset-revisions/asset_dead";
  testing::write_text(dead_folder / "asset-revision-1/asset_manifest.json", "{}");
  auto db = testing::open_catalog(project);
  auto insert = db.prepare(
      "INSERT INTO asset_revisions (id, asset_id, logical_asset_id, asset_kind, parent_revision_id, revision_json, "
      "created_at_unix_seconds) VALUES ('asset-revision-1', 'asset_dead', ?1, 'log', NULL, '{}', 5)");
  insert.bind(1, collection.logical_asset_id.text).execute();
  // A collection left without an active version by other means is not touched.
  auto retired_collection = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Retired");
  auto v = testing::stage_version(project, retired_collection, WellId("well_1"), "r1");
  publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
  project.mark_asset_superseded(v.record.id);

  // The next publication, into yet another collection, clears them.
  auto side = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Side");
  auto s1 = testing::stage_version(project, side, WellId("well_1"), "s1");
  publish_new_asset_version(project, s1.record, s1.rel, s1.staged, default_asset_diff_summary(AssetKind::Log));
  EXPECT_EQ(project.asset_by_id(first.id).status, AssetStatus::Bound);
  EXPECT_EQ(project.asset_by_id(v.record.id).status, AssetStatus::Superseded);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_revisions WHERE asset_id = 'asset_dead'"), 0);
  EXPECT_FALSE(fs::exists(dead_folder));
  // Every committed version keeps its revision row and folder.
  for (const auto& a : {first, v.record, s1.record}) {
    auto revision = project.current_asset_revision(a.id);
    ASSERT_TRUE(revision) << a.id.text;
    EXPECT_TRUE(fs::exists(project.root() / revision->package_snapshot_rel_path)) << a.id.text;
  }
  expect_first_version_intact();
}

TEST_F(PublicationTest, AbortedRevisionInsertLeavesThePreviousVersionActive) {
  testing::exec_sql(project, "CREATE TRIGGER abort_revision BEFORE INSERT ON asset_revisions "
                             "BEGIN SELECT RAISE(ABORT, 'revision insert refused'); END");
  auto v = testing::stage_version(project, collection, WellId("well_1"), "v2");
  auto e = error_of([&] {
    publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
  });
  EXPECT_EQ(e.display(), "Storage error: project catalog error: revision insert refused");
  expect_first_version_intact();
  EXPECT_EQ(asset_rows(), 1);
  // The new package shows none of its visible entries; the revision it built
  // goes with its failure, as do its staging folders.
  EXPECT_TRUE(testing::list_files(v.record.package_path).empty());
  EXPECT_FALSE(fs::exists(project.root() / ".quarvel/asset-revisions" / v.record.id.text));
  EXPECT_FALSE(fs::exists(project.root() / ".quarvel/staging" / v.record.id.text));
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_revisions"), 1);
  EXPECT_EQ(integrity(), "ok");
}

TEST_F(PublicationTest, UnwritableDestinationFailsBeforeAnythingIsVisible) {
  auto v = testing::stage_version(project, collection, WellId("well_1"), "v2");
  // A file where the package folder must be made.
  testing::write_text(v.record.package_path, "in the way");
  auto e = error_of([&] {
    publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
  });
  EXPECT_EQ(e.kind(), LasErrorKind::Io);
  expect_first_version_intact();
  EXPECT_EQ(testing::read_text(v.record.package_path), "in the way");
  EXPECT_EQ(asset_rows(), 1);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_revisions"), 1);
}

TEST_F(PublicationTest, FailingCopyOfAMissingSourceClearsTheNewPackage) {
  auto v = testing::stage_version(project, collection, WellId("well_1"), "v2");
  // A supporting source the staging folder never received.
  v.record.manifest.bulk_data_descriptors.push_back({"sources/extra.las", "text/plain", "source_artifact"});
  project_assets::write_asset_manifest(v.staged.root, v.record.manifest);
  auto e = error_of([&] {
    publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
  });
  EXPECT_EQ(e.display(), "I/O error: No such file or directory (os error 2)");
  expect_first_version_intact();
  EXPECT_TRUE(testing::list_files(v.record.package_path).empty()) << "no half-published entries";
  EXPECT_EQ(asset_rows(), 1);
}

TEST_F(PublicationTest, FailingAssetRowInsertGivesThePreviousVersionItsStatusBack) {
  testing::exec_sql(project, "CREATE TRIGGER abort_asset BEFORE INSERT ON assets "
                             "BEGIN SELECT RAISE(ABORT, 'asset insert refused'); END");
  auto v = testing::stage_version(project, collection, WellId("well_1"), "v2");
  auto e = error_of([&] {
    publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
  });
  EXPECT_EQ(e.display(), "Storage error: project catalog error: asset insert refused");
  expect_first_version_intact();
  EXPECT_EQ(asset_rows(), 1);
}

TEST_F(PublicationTest, InPlaceUpdatePutsThePreviousRevisionBackWhenItsRowFails) {
  auto before = project.current_asset_revision(first.id);
  ASSERT_TRUE(before);
  auto staged = stage_existing_asset_root(project.root(), first);
  EXPECT_EQ(testing::list_tree(staged.root),
            (std::vector<std::string>{"asset_manifest.json", "curves.parquet", "metadata.json"}));
  testing::write_text(staged.root / "curves.parquet", "PAR1updatedPAR1");
  testing::write_text(staged.root / "sources/new.txt", "added by the update");
  AssetRecord updated = first;
  updated.manifest.bulk_data_descriptors.push_back({"sources/new.txt", "text/plain", "source_artifact"});
  project_assets::write_asset_manifest(staged.root, updated.manifest);
  auto revision = project.build_asset_revision_from_snapshot(updated, before->revision_id,
                                                             default_asset_diff_summary(AssetKind::Log), staged);
  EXPECT_EQ(revision.parent_revision_id, before->revision_id);
  testing::exec_sql(project, "CREATE TRIGGER abort_revision BEFORE INSERT ON asset_revisions "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto e = error_of([&] { project.commit_asset_revision(updated, revision); });
  EXPECT_EQ(e.display(), "Storage error: project catalog error: refused");
  // The earlier revision's files again, and the path it lacked removed.
  expect_first_version_intact();

  testing::exec_sql(project, "DROP TRIGGER abort_revision");
  project.commit_asset_revision(updated, revision);
  project.update_asset_manifest(updated);
  fs::path pkg(first.package_path);
  EXPECT_EQ(testing::read_text(pkg / "curves.parquet"), "PAR1updatedPAR1");
  EXPECT_EQ(testing::read_text(pkg / "sources/new.txt"), "added by the update");
  EXPECT_EQ(project.asset_revisions(first.id).size(), 2u);
  EXPECT_EQ(project.asset_by_id(first.id).manifest.bulk_data_descriptors.size(), 3u);
}

// The visible entries of an in-place update change only once its row is
// committed: a step that fails there returns its error with the revision
// recorded, and the next open makes the package the revision's.
TEST_F(PublicationTest, AFailedStepAfterAnInPlaceCommitIsSettledByTheNextOpen) {
  auto before = project.current_asset_revision(first.id);
  auto staged = stage_existing_asset_root(project.root(), first);
  testing::write_text(staged.root / "curves.parquet", "PAR1updatedPAR1");
  testing::write_text(staged.root / "metadata.json", "{\"version\":\"updated\"}");
  auto revision = project.build_asset_revision_from_snapshot(first, before->revision_id,
                                                             default_asset_diff_summary(AssetKind::Log), staged);
  {
    Injection inject;
    g_fail_rename_to = "curves.parquet";
    auto e = error_of([&] { project.commit_asset_revision(first, revision); });
    EXPECT_EQ(e.kind(), LasErrorKind::Io);
  }
  EXPECT_EQ(project.asset_revisions(first.id).size(), 2u);
  EXPECT_TRUE(fs::exists(project.root() / ".quarvel/staging" / first.id.text)) << "the mark of the unfinished package";
  // The run that staged ends; the next command opens the project.
  release_staging_entry(staged.root.parent_path());
  project = QuarvelProject::open(project.root());
  fs::path pkg(first.package_path);
  EXPECT_EQ(testing::read_text(pkg / "curves.parquet"), "PAR1updatedPAR1");
  EXPECT_EQ(testing::read_text(pkg / "metadata.json"), "{\"version\":\"updated\"}");
  EXPECT_EQ(testing::list_files(pkg),
            (std::vector<std::string>{"asset_manifest.json", "curves.parquet", "metadata.json"}));
  EXPECT_FALSE(fs::exists(project.root() / ".quarvel/staging" / first.id.text));
  EXPECT_EQ(integrity(), "ok");
}

}  // namespace publication_test
}  // namespace
}  // namespace quarvel_project::project
