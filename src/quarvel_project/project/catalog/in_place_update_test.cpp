// An existing asset revised in place (the horizon import's road): revisions
// share unchanged files, the package keeps what did not change and is
// swapped entry by entry, and nothing a failure or a kill leaves stays.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_project/project/catalog/file_failure_test_support.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/publication.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/revision_state.hpp"

namespace quarvel_project::project {
namespace {
namespace in_place_update_test {

using quarvel_core::LasError;
using testing::scratch_dir;
using testing::TempDir;
namespace pfs = quarvel_platform::fs;

// Every file below `root` with its bytes, links not followed.
std::map<std::string, std::string> tree_bytes(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::is_directory(root)) {
    if (fs::exists(root)) out[""] = testing::read_text(root);
    return out;
  }
  for (const auto& rel : testing::list_files(root)) out[rel] = testing::read_text(root / rel);
  return out;
}

std::uint64_t inode_of(const fs::path& p) { return pfs::regular_file_identity(p)->inode; }

std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * (2 * seed + 1) + (i >> 10));
  return s;
}

class InPlaceUpdateTest : public ::testing::Test {
 protected:
  InPlaceUpdateTest() : project(QuarvelProject::create(dir / "p")) {
    testing::insert_well(project, "well_1", "Alpha");
    testing::insert_wellbore(project, "wb_1", "well_1", "Alpha");
    collection = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::SeismicTraceData, "Survey");
    survey = publish_survey();
  }

  // A survey asset whose store folder holds a large first file.
  AssetRecord publish_survey() {
    AssetId id(unique_id("asset"));
    StagedAssetSnapshot staged = stage_project_asset_root(project.root(), id);
    testing::write_text(staged.root / "metadata.json", "{\"survey\":1}");
    testing::write_text(staged.root / "store/amplitude.bin", pattern(1 << 20, 1));
    testing::write_text(staged.root / "store/manifest.json", "{\"format\":\"qmvol\"}");
    testing::write_text(staged.root / "store/occupancy.bin", std::string(64, '\1'));
    AssetManifest m = testing::sample_manifest(collection, id, WellId("well_1"));
    m.bulk_data_descriptors = {{"store", "application/vnd.quarvel.qmvol", "seismic_store"}};
    project_assets::write_asset_manifest(staged.root, m);
    const fs::path rel = asset_package_rel_path(AssetKind::SeismicTraceData, id);
    AssetRecord record{id, collection.logical_asset_id, collection.id, WellId("well_1"), collection.wellbore_id,
                       AssetKind::SeismicTraceData, AssetStatus::Bound, path_text(project.root() / rel), m};
    publish_new_asset_version(project, record, rel, staged, default_asset_diff_summary(AssetKind::SeismicTraceData));
    return project.asset_by_id(id);
  }

  // One update as the horizon import makes it: a horizon file and a source
  // added, the manifest rewritten; with `sorted`, the descriptors in byte
  // order of their paths as the horizon import keeps them (the source file
  // then comes first and is the revision's data blob).
  AssetRevisionRecord update(const std::string& horizon, const std::function<void(InPlaceUpdate&)>& before_commit = {},
                             bool sorted = false) {
    AssetRecord asset = project.asset_by_id(survey.id);
    auto parent = project.current_asset_revision(asset.id);
    InPlaceUpdate u(project, asset);
    StagedAssetSnapshot staged = u.stage();
    files::create_dirs(staged.root / "store/horizons");
    files::write_bytes(staged.root / "store/horizons" / (horizon + ".values.f32le.bin"), pattern(4096, 7));
    files::write_bytes(staged.root / "store/horizons/manifest.json", "{\"horizons\":\"" + horizon + "\"}");
    files::create_dirs(staged.root / "sources");
    files::write_bytes(staged.root / "sources" / (horizon + ".xyz"), "1 2 3\n");
    BulkDataDescriptor source{"sources/" + horizon + ".xyz", "text/plain", "source_artifact"};
    auto& list = asset.manifest.bulk_data_descriptors;
    if (std::find(list.begin(), list.end(), source) == list.end()) list.push_back(source);
    if (sorted)
      std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.relative_path < b.relative_path; });
    project_assets::write_asset_manifest(staged.root, asset.manifest);
    AssetRevisionRecord revision = project.build_asset_revision_from_snapshot(
        asset, parent->revision_id,
        directory_diff_summary(AssetKind::SeismicTraceData, DirectoryAssetDiffSummary{true, 1}), staged);
    if (before_commit) before_commit(u);
    u.commit(asset, revision);
    u.done();
    return revision;
  }

  fs::path revision_root(const AssetRevisionRecord& r) { return project.root() / r.package_snapshot_rel_path; }
  fs::path package() { return fs::path(survey.package_path); }

  // Only what committed rows point to; staging empty.
  void expect_nothing_left() {
    const fs::path revisions = project.root() / ".quarvel/asset-revisions" / survey.id.text;
    for (const auto& name : files::sorted_entry_names(revisions))
      EXPECT_EQ(testing::count_rows(project, ("SELECT count(*) FROM asset_revisions WHERE id = '" + name + "'").c_str()),
                1)
          << "revision folder without its row: " << name;
    const fs::path staging = project.root() / ".quarvel/staging";
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging)) << testing::list_tree(staging).front();
    EXPECT_TRUE(testing::leftovers_named_next(package()).empty());
  }

  // The visible package is the current revision's, byte for byte.
  void expect_visible_is_current() {
    auto current = project.current_asset_revision(survey.id);
    ASSERT_TRUE(current);
    AssetRecord asset = project.asset_by_id(survey.id);
    for (const auto& rel : asset_visible_relative_paths(asset))
      EXPECT_EQ(tree_bytes(package() / rel), tree_bytes(revision_root(*current) / rel)) << rel;
  }

  TempDir dir = scratch_dir();
  QuarvelProject project;
  AssetCollectionRecord collection;
  AssetRecord survey;
};

TEST_F(InPlaceUpdateTest, RevisionsShareUnchangedFilesAndThePreviousOneStaysAsItWas) {
  auto first = *project.current_asset_revision(survey.id);
  const auto first_bytes = tree_bytes(revision_root(first));
  const std::uint64_t visible_amplitude = inode_of(package() / "store/amplitude.bin");

  auto second = update("top");
  EXPECT_EQ(tree_bytes(revision_root(first)), first_bytes) << "the previous revision is untouched";
  expect_visible_is_current();
  expect_nothing_left();
  // The amplitudes: one file for both revisions where the file system has no
  // shared extents, the visible one kept (moved, not copied), and never the
  // revision's own.
  const fs::path a1 = revision_root(first) / "store/amplitude.bin";
  const fs::path a2 = revision_root(second) / "store/amplitude.bin";
  if (!pfs::clones_share_extents(project.root())) {
    EXPECT_EQ(inode_of(a1), inode_of(a2));
  }
  EXPECT_EQ(inode_of(package() / "store/amplitude.bin"), visible_amplitude);
  EXPECT_NE(inode_of(package() / "store/amplitude.bin"), inode_of(a2));
  EXPECT_EQ(fs::hard_link_count(package() / "store/amplitude.bin"), 1u);
  // The data hash resumed past the amplitudes is the walk's, and the
  // revision's files are sealed.
  EXPECT_EQ(second.data_blob.content_hash, stable_project_path_hash("asset-data", revision_root(second) / "store"));
  EXPECT_EQ(second.data_blob.byte_count, path_byte_count(revision_root(second) / "store"));
  struct stat st {};
  ASSERT_EQ(::stat(a2.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // The catalog has the new manifest; the row of the new revision names its parent.
  EXPECT_EQ(project.asset_by_id(survey.id).manifest.bulk_data_descriptors.size(), 2u);
  EXPECT_EQ(second.parent_revision_id, first.revision_id);

  auto third = update("base");
  EXPECT_EQ(tree_bytes(revision_root(first)), first_bytes);
  expect_visible_is_current();
  expect_nothing_left();
  EXPECT_EQ(inode_of(package() / "store/amplitude.bin"), visible_amplitude);
  EXPECT_EQ(third.data_blob.content_hash, stable_project_path_hash("asset-data", revision_root(third) / "store"));
  EXPECT_EQ(project.asset_revisions(survey.id).size(), 3u);
}

// What a user's tool changed in the package since it was published is what
// the next revision holds: such a file is copied from the package, not taken
// from the revision.
TEST_F(InPlaceUpdateTest, AChangedOrReplacedVisibleFileIsCopiedFromThePackage) {
  // Written in place (the same file, new bytes), and replaced by a new file.
  const std::uint64_t manifest_inode = inode_of(package() / "store/manifest.json");
  testing::write_text(package() / "store/manifest.json", "{\"edited\":1}");
  ASSERT_EQ(inode_of(package() / "store/manifest.json"), manifest_inode);
  const std::string replaced = pattern(1 << 20, 2);
  fs::remove(package() / "store/amplitude.bin");
  testing::write_text(package() / "store/amplitude.bin", replaced);

  auto second = update("top");
  EXPECT_EQ(testing::read_text(revision_root(second) / "store/manifest.json"), "{\"edited\":1}");
  EXPECT_EQ(testing::read_text(revision_root(second) / "store/amplitude.bin"), replaced);
  EXPECT_EQ(second.data_blob.content_hash, stable_project_path_hash("asset-data", revision_root(second) / "store"));
  expect_visible_is_current();
  expect_nothing_left();
}

// A revision's file written behind the file layer's back (its seal lifted)
// is not the bytes the package was made from any more: the next update
// copies the package's file and hashes it whole.
TEST_F(InPlaceUpdateTest, ARevisionFileChangedBehindTheLayerIsNotTaken) {
  auto second = update("top");
  const fs::path shared = revision_root(second) / "store/amplitude.bin";
  const std::string visible = testing::read_text(package() / "store/amplitude.bin");
  ::chmod(shared.c_str(), 0644);
  {
    std::FILE* f = std::fopen(shared.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite("XXXX", 1, 4, f), 4u);
    std::fclose(f);
  }
  auto third = update("base");
  EXPECT_EQ(testing::read_text(revision_root(third) / "store/amplitude.bin"), visible);
  EXPECT_NE(inode_of(revision_root(third) / "store/amplitude.bin"), inode_of(shared));
  EXPECT_EQ(third.data_blob.content_hash, stable_project_path_hash("asset-data", revision_root(third) / "store"));
  expect_visible_is_current();
}

// The same update built twice within one second is the same revision: the
// second commit succeeds without a second row, and the revision's folder stays.
// The clock stands still for both, so that they share their second however
// long each takes.
TEST_F(InPlaceUpdateTest, TheSameUpdateTwiceWithinItsSecondKeepsOneRow) {
  struct StillClock {
    StillClock() { unix_seconds_for_tests = now_unix_seconds(); }
    ~StillClock() { unix_seconds_for_tests.reset(); }
  } still;
  auto a = update("top");
  const auto rows = testing::count_rows(project, "SELECT count(*) FROM asset_revisions");
  auto b = update("top");
  EXPECT_EQ(a.revision_id, b.revision_id);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_revisions"), rows);
  EXPECT_TRUE(fs::exists(revision_root(a) / "store/amplitude.bin"));
  expect_visible_is_current();
  expect_nothing_left();
}

// A refused row: the package as it was, the new revision's folder and the
// staging entry gone, the catalog's manifest unchanged.
TEST_F(InPlaceUpdateTest, ARefusedCommitLeavesThePackageAndNothingElse) {
  const auto before = tree_bytes(package());
  testing::exec_sql(project, "CREATE TRIGGER abort_revision BEFORE INSERT ON asset_revisions "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(testing::error_text([&] { update("top"); }), "Storage error: project catalog error: refused");
  EXPECT_EQ(tree_bytes(package()), before);
  EXPECT_EQ(project.asset_revisions(survey.id).size(), 1u);
  EXPECT_EQ(project.asset_by_id(survey.id).manifest, survey.manifest);
  expect_nothing_left();
  testing::exec_sql(project, "DROP TRIGGER abort_revision");
  update("top");
  expect_visible_is_current();
}

// A run killed at each step of its files (every copy, link and rename the
// file layer takes), in a child process: whatever it leaves, the next open
// puts the package back as the current revision's, removes the revision
// folder without its row and the staging entry, and the next update works.
TEST_F(InPlaceUpdateTest, AKillAtAnyStepIsClearedByTheNextOpen) {
  const fs::path root = project.root();
  static int steps_left = 0;
  int killed = 0;
  for (int step = 1; step < 200; ++step) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      steps_left = step;
      auto kill_at_step = [](const fs::path&, const fs::path&) {
        if (--steps_left == 0) ::raise(SIGKILL);
      };
      test_hooks::before_copy = kill_at_step;
      test_hooks::before_rename = kill_at_step;
      try {
        auto child = QuarvelProject::open(root);
        AssetRecord asset = child.asset_by_id(survey.id);
        auto parent = child.current_asset_revision(asset.id);
        InPlaceUpdate u(child, asset);
        StagedAssetSnapshot staged = u.stage();
        files::create_dirs(staged.root / "store/horizons");
        files::write_bytes(staged.root / "store/horizons/h.values.f32le.bin", pattern(4096, step));
        asset.manifest.imported_at_unix_seconds = static_cast<std::uint64_t>(step);
        project_assets::write_asset_manifest(staged.root, asset.manifest);
        auto revision = child.build_asset_revision_from_snapshot(
            asset, parent->revision_id,
            directory_diff_summary(AssetKind::SeismicTraceData, DirectoryAssetDiffSummary{true, 1}), staged);
        u.commit(asset, revision);
        u.done();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "step " << step;
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << step;
    ++killed;
    SCOPED_TRACE("killed at step " + std::to_string(step));
    project = QuarvelProject::open(root);
    expect_visible_is_current();
    expect_nothing_left();
  }
  EXPECT_GE(killed, 8) << "the kill never landed in the publication";
  project = QuarvelProject::open(root);
  expect_visible_is_current();
  expect_nothing_left();
  update("after");
  expect_visible_is_current();
  expect_nothing_left();
}

// A project copied with its times (cp -a), as a restore or a move leaves it:
// every file has a new identity, yet the update shares the unchanged
// amplitudes with the revision, known by their bytes against the hash state
// kept with it, and moves the visible file into the new entry instead of
// copying it; an amplitude file whose bytes changed is copied from the
// package.
TEST_F(InPlaceUpdateTest, ACopiedProjectIsUpdatedWithoutCopyingWhatDidNotChange) {
  update("top", {}, /*sorted=*/true);
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "amplitudes edited in the copy" : "the copy as it was");
    const fs::path copy = dir / (edited ? "edited" : "copied");
    ASSERT_EQ(quarvel_platform::testing::run_program({"cp", "-a", project.root().string(), copy.string()}).status, 0);
    QuarvelProject original = std::move(project);
    project = QuarvelProject::open(copy);
    survey = project.asset_by_id(survey.id);
    std::string amplitudes = testing::read_text(package() / "store/amplitude.bin");
    if (edited) {
      amplitudes[amplitudes.size() / 2] ^= 1;
      testing::write_text(package() / "store/amplitude.bin", amplitudes);
    }
    const auto before = *project.current_asset_revision(survey.id);
    const std::uint64_t visible = inode_of(package() / "store/amplitude.bin");
    const auto next = update("base", {}, /*sorted=*/true);
    EXPECT_EQ(next.data_blob.relative_path, "sources/base.xyz");
    const fs::path kept = revision_root(next) / "store/amplitude.bin";
    EXPECT_EQ(testing::read_text(kept), amplitudes);
    if (!pfs::clones_share_extents(copy)) {
      EXPECT_EQ(inode_of(kept) == inode_of(revision_root(before) / "store/amplitude.bin"), !edited);
      // Known by comparing it with the revision's file.
      EXPECT_EQ(inode_of(revision_root(next) / "store/occupancy.bin"),
                inode_of(revision_root(before) / "store/occupancy.bin"));
    }
    EXPECT_EQ(inode_of(package() / "store/amplitude.bin"), visible) << "the visible file kept, not copied";
    expect_visible_is_current();
    expect_nothing_left();
    project = std::move(original);
    survey = project.asset_by_id(survey.id);
  }
}

// What lies in the staging folder names nothing but the asset of a staging
// entry: journals an earlier build left (cut off, garbage, naming a path
// outside the package, another asset's file) are never read and go; a file
// of unknown kind stays; a dead run's entry of the survey is settled against
// the survey's catalog rows only, and one of a log leaves the log as it is.
TEST_F(InPlaceUpdateTest, WhatLiesInStagingNamesNothingButItsAsset) {
  update("top");
  auto logs = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Logs");
  auto v = testing::stage_version(project, logs, WellId("well_1"), "log");
  publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
  const fs::path log_package(v.record.package_path);
  testing::write_text(dir / "outside/precious.txt", "keep me");

  const fs::path staging = project.root() / ".quarvel/staging";
  const std::string log_rel = v.rel.string();
  const std::vector<std::pair<std::string, std::string>> journals = {
      {"project-materialize-backup-0000000000000001.journal",
       "{\"kind\":\"commit\",\"asset_id\":\"" + v.record.id.text + "\",\"package\":\"" + log_rel +
           "\",\"revision_id\":\"asset-revision-0\",\"backup\":\"x\",\"entries\":[\"curves.parquet\"]}\n"
           "{\"entry\":0,\"device\":1,\"inode\":2,\"exis"},
      {"project-materialize-backup-0000000000000002.journal",
       "{\"kind\":\"commit\",\"asset_id\":\"" + survey.id.text +
           "\",\"package\":\"../../outside\",\"revision_id\":\"r\",\"backup\":\"../..\",\"entries\":[\"precious.txt\"]}\n"},
      {"in-place-update-0000000000000003.journal", std::string("\0\xff garbage\n\n{", 14)},
      {".in-place-update-0000000000000004.journal-0123456789ab", ""},
  };
  for (const auto& [name, text] : journals) testing::write_text(staging / name, text);
  testing::write_text(staging / "notes.txt", "not a staging entry");
  testing::write_text(staging / survey.id.text / "asset-stage-x/store/amplitude.bin", "half written");
  testing::write_text(staging / v.record.id.text / "asset-stage-y/curves.parquet", "half written");
  const auto log_files = tree_bytes(log_package);
  const auto revisions = tree_bytes(project.root() / ".quarvel/asset-revisions");

  project = QuarvelProject::open(project.root());
  EXPECT_EQ(tree_bytes(log_package), log_files);
  EXPECT_EQ(tree_bytes(project.root() / ".quarvel/asset-revisions"), revisions);
  EXPECT_EQ(testing::read_text(dir / "outside/precious.txt"), "keep me");
  EXPECT_EQ(testing::list_tree(staging), (std::vector<std::string>{"notes.txt"}));
  expect_visible_is_current();
  update("base");
  expect_visible_is_current();
  EXPECT_EQ(tree_bytes(log_package), log_files);
  EXPECT_EQ(testing::read_text(staging / "notes.txt"), "not a staging entry");
}

}  // namespace in_place_update_test
}  // namespace
}  // namespace quarvel_project::project
