/*
 * Checks what importing a seismic store, a SEG-Y file or a legacy Zarr folder leaves behind in a
 * project. The import tests share one fixture with a fresh project: they write a source, import
 * it, then compare the returned asset with the database rows, the stored revision and the visible
 * package. Many compare byte snapshots or hashes taken on both sides of an import, so the snapshot
 * must come first. Tests that look for leftovers point TMPDIR at a folder of their own and expect
 * it to be empty afterwards. The last two tests need no project and cover the temporary folder and
 * the naming rules.
 */
#include "quarvel_project/project/seismic/seismic_assets.hpp"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/testing/env_guard.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_project/project/catalog/publication.hpp"
#include "quarvel_project/project/seismic/seismic_assets_test_support.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor;
using testing::scratch_dir;
using testing::TempDir;

class SeismicImportTest : public ::testing::Test {
 protected:
  SeismicImportTest() : project(QuarvelProject::create(dir / "p")) {}

  // Looks the asset up again on every call. A result returned by an earlier import is a snapshot
  // and would not show that a later import superseded it.
  AssetStatus status_of(const AssetId& id) { return project.asset_by_id(id).status; }

  // Must stay declared before project: members are initialised in declaration order, and the
  // constructor builds the project's path from dir. Destruction runs the other way, so the project
  // goes before its folder.
  TempDir dir = scratch_dir();
  QuarvelProject project;
};

// TMPDIR pointed at a fresh folder for one test.
class TemporaryFolderOverride : quarvel_platform::testing::EnvGuard {
 public:
  // The folder is made while the base constructor's argument is evaluated, so it exists before the
  // guard is handed its path. That is also why the helper is static: no object exists yet at that
  // point.
  explicit TemporaryFolderOverride(const fs::path& folder) : EnvGuard("TMPDIR", created(folder)) {}

 private:
  static std::string created(const fs::path& folder) {
    fs::create_directories(folder);
    return folder.string();
  }
};

TEST_F(SeismicImportTest, ASecondImportSupersedesTheFirst) {
  testing::write_volume_store(dir / "cube.qmvol", 4, 3, 20);
  // With no collection name given, the name comes from the file's stem, "cube". The second import
  // derives the same name and so lands in the same collection, which is what makes it a new
  // version.
  auto first = import_seismic_trace_data_store(project, dir / "cube.qmvol", testing::well_binding(), std::nullopt);
  EXPECT_EQ(first.collection.name, "cube");
  EXPECT_EQ(first.asset.manifest.supersedes, std::nullopt);
  // The first import has to create the well named by the binding; the second must find that well
  // and wellbore again instead of adding duplicates.
  EXPECT_TRUE(first.resolution.created_well);
  auto second = import_seismic_trace_data_store(project, dir / "cube.qmvol", testing::well_binding(), std::nullopt);
  EXPECT_FALSE(second.resolution.created_well);
  EXPECT_FALSE(second.resolution.created_wellbore);
  EXPECT_EQ(second.collection, first.collection);
  EXPECT_EQ(second.asset.manifest.supersedes, std::optional<AssetId>(first.asset.id));
  EXPECT_EQ(status_of(first.asset.id), AssetStatus::Superseded);
  EXPECT_EQ(status_of(second.asset.id), AssetStatus::Bound);
  // The superseded version keeps its package and its revision.
  EXPECT_TRUE(fs::exists(fs::path(first.asset.package_path) / "store/manifest.json"));
  EXPECT_EQ(project.asset_revisions(first.asset.id).size(), 1u);
  // Two assets now belong to the collection, and the lookup must pick the bound one, not the
  // superseded one.
  EXPECT_EQ(project.latest_active_asset_for_collection(first.collection.id)->id, second.asset.id);
}

TEST_F(SeismicImportTest, AFailedInsertLeavesThePreviousVersionActive) {
  testing::write_volume_store(dir / "cube.qmvol", 2, 2, 10);
  auto first = import_seismic_trace_data_store(project, dir / "cube.qmvol", testing::well_binding(), std::nullopt);
  // The trigger aborts every later insert into assets, so the second import fails inside the
  // database. The word "refused" must survive into the error text, which shows that this failure,
  // and not some other, was met.
  testing::exec_sql(project,
                    "CREATE TRIGGER refuse BEFORE INSERT ON assets BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_NE(testing::error_text([&] {
              import_seismic_trace_data_store(project, dir / "cube.qmvol", testing::well_binding(), std::nullopt);
            }).find("refused"),
            std::string::npos);
  // Superseding the old version and inserting the new one must stand or fall together. If the
  // status change outlived the refused insert, the collection would be left with no active
  // version.
  EXPECT_EQ(status_of(first.asset.id), AssetStatus::Bound);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM assets"), 1);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_revisions"), 1);
}

TEST_F(SeismicImportTest, AVolumeFileNamesItsCollectionAndProvenance) {
  auto tmp = scratch_dir();
  TemporaryFolderOverride temporary(tmp / "t");
  const fs::path segy = dir / "North Sea.sgy";
  // The sizes give the extents checked below: 4 x 3 traces make a row count of 12, and 25 samples
  // span 24 intervals of 4, so the last one lies at 96.
  testing::write_segy(segy, 4, 3, 25);
  auto r = import_seismic_volume(project, segy, testing::well_binding(), std::nullopt, std::nullopt);
  EXPECT_EQ(r.collection.name, "North Sea");
  const auto& m = r.asset.manifest;
  EXPECT_EQ(m.provenance.original_filename, "North Sea.sgy");
  EXPECT_EQ(m.provenance.source_path, segy.string());
  // The fingerprint is recomputed here by hashing the source path afresh, so the import's own way
  // of getting it must agree with that function to the last character.
  EXPECT_EQ(m.provenance.source_fingerprint, stable_project_path_hash("seismic-source", segy));
  EXPECT_EQ(m.provenance.source_fingerprint.rfind("seismic-source-", 0), 0u);
  // ASSERT, not EXPECT: the next line indexes the first element, which must not happen on an empty
  // vector. The descriptors below are guarded in the same way.
  ASSERT_EQ(m.source_artifacts.size(), 1u);
  EXPECT_EQ(m.source_artifacts[0].source_fingerprint, m.provenance.source_fingerprint);
  EXPECT_EQ(m.extents.index_kind, quarvel_core::asset::IndexKind::Time);
  EXPECT_EQ(m.extents.row_count, std::optional<std::uint64_t>(12));
  EXPECT_EQ(m.extents.stop, std::optional<double>(96.0));
  ASSERT_EQ(m.bulk_data_descriptors.size(), 1u);
  EXPECT_EQ(m.bulk_data_descriptors[0],
            (BulkDataDescriptor{"store", "application/vnd.quarvel.qmvol", "seismic_store"}));
  EXPECT_EQ(m.reference_metadata.identifiers.primary_name, "Well A");
  EXPECT_EQ(m.reference_metadata.coordinate_reference, std::nullopt);
  EXPECT_EQ(m.created_at_unix_seconds, m.imported_at_unix_seconds);
  EXPECT_EQ(m.derived_from, std::nullopt);
  // The package: the store, its metadata (named after "store") and the manifest.
  const fs::path package(r.asset.package_path);
  auto metadata = read_seismic_asset_metadata(package);
  EXPECT_EQ(metadata.descriptor.id.text, "store");
  // The metadata saved in the package must equal a new description of the packaged store, so
  // neither can drift from the other during publication.
  EXPECT_EQ(metadata, describe_project_seismic_store(package / "store"));
  EXPECT_EQ(project.asset_by_id(r.asset.id), r.asset);
  // The temporary root is gone.
  EXPECT_TRUE(fs::is_empty(tmp / "t"));
}

TEST_F(SeismicImportTest, AFolderThatIsNoStoreCreatesNothing) {
  // An existing folder that holds no store gets past any test for a missing path, so the failure
  // has to come from describing it.
  fs::create_directories(dir / "notes");
  testing::write_text(dir / "notes/readme.txt", "hello");
  std::string text = testing::error_text(
      [&] { import_seismic_trace_data_store(project, dir / "notes", testing::well_binding(), std::nullopt); });
  // rfind with position 0 matches only at the start of the text, so this pins the prefix and
  // leaves the runtime's own wording after it open.
  EXPECT_EQ(text.rfind(fmt::format("Storage error: failed to describe seismic store '{}': volume error: ",
                                   (dir / "notes").string()),
                       0),
            0u)
      << text;
  EXPECT_EQ(testing::project_rows(project), 0);
  EXPECT_TRUE(fs::is_empty(dir / "p/assets"));
  // The staging folder must not even have been created: the source is described before anything is
  // staged.
  EXPECT_FALSE(fs::exists(dir / "p/.quarvel/staging"));
}

TEST_F(SeismicImportTest, ACoordinateReferenceGoesIntoACopyNeverIntoTheCallersStore) {
  auto tmp = scratch_dir();
  TemporaryFolderOverride temporary(tmp / "t");
  testing::write_volume_store(dir / "cube.qmvol", 3, 2, 10);
  testing::write_gather_store(dir / "gathers.qmgath", 2, 2, 3, 8);
  // Volume and gather stores both go through the loop, since the override has to work for either
  // kind.
  for (const char* store : {"cube.qmvol", "gathers.qmgath"}) {
    // Keeps the bytes of every entry, so a changed, added or removed file in the caller's store
    // shows up in the comparison after the import.
    const auto before = testing::snapshot_tree(dir / store);
    auto r = import_seismic_trace_data_store_with_coordinate_reference(
        project, dir / store, testing::well_binding(), std::string("Seismic"),
        CoordinateReferenceDescriptor{"EPSG:23031", "ED50 / UTM zone 31N", std::nullopt, std::nullopt});
    EXPECT_EQ(testing::snapshot_tree(dir / store), before) << store;
    // Provenance must name the caller's store, not the temporary copy that received the override
    // and is gone by now.
    EXPECT_EQ(r.asset.manifest.provenance.source_path, (dir / store).string());
    EXPECT_EQ(r.asset.manifest.provenance.source_fingerprint, stable_project_path_hash("seismic-source", dir / store));
    // The override is recorded in the store's own descriptor, checked below; the asset manifest's
    // field stays empty even so.
    EXPECT_EQ(r.asset.manifest.reference_metadata.coordinate_reference, std::nullopt);
    const fs::path package(r.asset.package_path);
    auto metadata = read_seismic_asset_metadata(package);
    ASSERT_TRUE(metadata.descriptor.coordinate_reference_binding) << store;
    const auto& effective = metadata.descriptor.coordinate_reference_binding->effective;
    ASSERT_TRUE(effective);
    EXPECT_EQ(effective->id, std::optional<std::string>("EPSG:23031"));
    EXPECT_EQ(effective->name, std::optional<std::string>("ED50 / UTM zone 31N"));
    EXPECT_EQ(describe_project_seismic_store(package / "store").descriptor, metadata.descriptor);
    EXPECT_TRUE(fs::is_empty(tmp / "t"));
  }
  // Both imports used the collection name "Seismic" and the same well, and the inventory is
  // expected to list a single survey, carrying the id of the override.
  auto surveys = project.project_well_overlay_inventory().surveys;
  ASSERT_EQ(surveys.size(), 1u);
  EXPECT_EQ(surveys[0].effective_coordinate_reference_id, std::optional<std::string>("EPSG:23031"));
}

// A SEG-Y source is fingerprinted from the ingest's own pass over it; a
// folder (a legacy Zarr store here) is walked instead, after the ingest that
// may rewrite its manifest; both are the walk of the source.
TEST_F(SeismicImportTest, AFolderSourceIsFingerprintedByItsWalk) {
  auto tmp = scratch_dir();
  TemporaryFolderOverride temporary(tmp / "t");
  auto made = quarvel_platform::testing::run_program(
      {"/usr/bin/python3", std::string(QUARVEL_TEST_FIXTURES) + "/zarr/make_legacy.py", dir.path().string()});
  ASSERT_EQ(made.status, 0) << "make_legacy.py failed (python3-zarr installed?)";
  // The legacy store's manifest is rewritten into the current form when the
  // ingest opens it: the fingerprint is that of the store as the import
  // leaves it, never of a half-rewritten one.
  auto r = import_seismic_volume(project, dir / "store", testing::well_binding(), std::string("Zarr"), std::nullopt);
  // The expected hash is computed after the import on purpose. One taken beforehand would describe
  // the manifest as it was before the ingest rewrote it.
  EXPECT_EQ(r.asset.manifest.provenance.source_fingerprint, stable_project_path_hash("seismic-source", dir / "store"));
  EXPECT_TRUE(fs::is_empty(tmp / "t"));
}

TEST_F(SeismicImportTest, AnIngestFailureLeavesNoTemporaryFolderAndNoRows) {
  auto tmp = scratch_dir();
  TemporaryFolderOverride temporary(tmp / "t");
  // 5000 bytes are more than the 3600 that SEG-Y's text and binary headers take, so the file has
  // room for both, but every byte in them is an "x".
  testing::write_text(dir / "broken.sgy", std::string(5000, 'x'));
  std::string text = testing::error_text(
      [&] { import_seismic_volume(project, dir / "broken.sgy", testing::well_binding(), std::nullopt, std::nullopt); });
  EXPECT_EQ(text.rfind(
                fmt::format("Storage error: failed to ingest seismic volume `{}`: ", (dir / "broken.sgy").string()), 0),
            0u)
      << text;
  EXPECT_TRUE(fs::is_empty(tmp / "t"));
  EXPECT_EQ(testing::project_rows(project), 0);
  // A store whose override cannot be written fails likewise, naming the caller's path.
  fs::create_directories(dir / "bare");
  text = testing::error_text([&] {
    import_seismic_trace_data_store_with_coordinate_reference(
        project, dir / "bare", testing::well_binding(), std::nullopt,
        CoordinateReferenceDescriptor{"EPSG:4326", std::nullopt, std::nullopt, std::nullopt});
  });
  // The work is done on a copy, yet the message must show the path the caller passed; a temporary
  // path would mean nothing to them once the folder is removed.
  EXPECT_EQ(text.rfind(fmt::format("Storage error: failed to apply coordinate reference to seismic store `{}`: ",
                                   (dir / "bare").string()),
                       0),
            0u)
      << text;
  EXPECT_TRUE(fs::is_empty(tmp / "t"));
  EXPECT_EQ(testing::project_rows(project), 0);
}

TEST_F(SeismicImportTest, AnOlderManifestIsUpgradedOnlyInThePackage) {
  testing::write_volume_store(dir / "old.qmvol", 2, 3, 10);
  const fs::path manifest = dir / "old.qmvol/manifest.json";
  std::string text = testing::read_text(manifest);
  // The 12 characters replaced are exactly the quoted key, the colon, the space and the digit. If
  // the writer's format changes and the text is not found, replace throws, so the test cannot go
  // on with a current manifest.
  text.replace(text.find("\"version\": 2"), 12, "\"version\": 1");
  testing::write_text(manifest, text);
  const auto before = testing::snapshot_tree(dir / "old.qmvol");
  auto r = import_seismic_trace_data_store(project, dir / "old.qmvol", testing::well_binding(), std::nullopt);
  EXPECT_EQ(testing::snapshot_tree(dir / "old.qmvol"), before);
  const fs::path package(r.asset.package_path);
  // The upgrade is checked twice: in the raw manifest text of the package, and below through the
  // metadata reader.
  EXPECT_NE(testing::read_text(package / "store/manifest.json").find("\"version\": 2"), std::string::npos);
  EXPECT_EQ(std::get<0>(read_seismic_asset_metadata(package).store.value).version, 2u);
}

// Whether the import's temporary folder shares the project's file system
// (the amplitudes then go into the visible package from the copy written
// beside the hash) or not (the package is copied from the revision), the
// visible store holds the revision's bytes in files of its own, and nothing
// is left in the temporary folder.
TEST_F(SeismicImportTest, AVolumesVisibleStoreIsItsOwnCopyOfTheRevision) {
  const fs::path segy = dir / "cube.sgy";
  testing::write_segy(segy, 5, 4, 30);
  auto tmp = scratch_dir();
  std::vector<fs::path> temporaries{tmp / "t"};
  // /dev/shm is normally a tmpfs, a different file system from the project's, which forces the
  // second path. Reusing the scratch folder's own name keeps concurrent runs apart there.
  if (fs::is_directory("/dev/shm")) temporaries.push_back(fs::path("/dev/shm") / tmp.path().filename());
  for (const fs::path& t : temporaries) {
    TemporaryFolderOverride temporary(t);
    auto r = import_seismic_volume(project, segy, testing::well_binding(), std::string("Cube"), std::nullopt);
    const auto revisions = project.asset_revisions(r.asset.id);
    ASSERT_EQ(revisions.size(), 1u) << t;
    // The snapshot path is relative to the project's root, whereas the package path of the asset
    // is used as it stands.
    const fs::path stored = dir / "p" / revisions[0].package_snapshot_rel_path / "store";
    const fs::path visible = fs::path(r.asset.package_path) / "store";
    EXPECT_EQ(testing::snapshot_tree(stored), testing::snapshot_tree(visible)) << t;
    EXPECT_EQ(revisions[0].data_blob.content_hash, stable_project_path_hash("asset-data", visible)) << t;
    struct stat a {
    }, b{};
    // lstat does not follow links, so a symbolic link into the revision would fail the
    // regular-file check below instead of passing for a copy.
    ASSERT_EQ(::lstat((stored / "amplitude.bin").c_str(), &a), 0);
    ASSERT_EQ(::lstat((visible / "amplitude.bin").c_str(), &b), 0);
    EXPECT_TRUE(S_ISREG(b.st_mode)) << t;
    // Different inodes rule out a hard link between the two, and the link count of 1 below rules
    // out a further name for the visible file elsewhere. With either, an edit in the package could
    // reach the revision.
    EXPECT_NE(a.st_ino, b.st_ino) << t;
    EXPECT_EQ(a.st_mode, b.st_mode) << t;
    EXPECT_EQ(b.st_nlink, 1u) << t;
    EXPECT_TRUE(fs::is_empty(t)) << t;
    // The source fingerprint comes from the ingest's own pass over the file.
    EXPECT_EQ(r.asset.manifest.provenance.source_fingerprint, stable_project_path_hash("seismic-source", segy)) << t;
    // Nothing is left in staging: no copy made for the package on the way in.
    EXPECT_TRUE(fs::is_empty(dir / "p/.quarvel/staging")) << t;
    // The /dev/shm folder lies outside the scratch folder, so it has to be removed here
    // explicitly.
    fs::remove_all(t);
  }
}

// Whether two files hold their bytes once: one inode, or clones of the same
// extents where the file system shares them.
bool share_bytes(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  // A path that cannot be examined counts as not shared.
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one file system, so the device has to match as well.
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  // Where clones do not share extents, a second inode already means a second set of bytes, and the
  // extent query can be skipped.
  if (!quarvel_platform::fs::clones_share_extents(a.parent_path())) return false;
  // A clone: every extent of the file shared.
  for (const fs::path& p : {a, b}) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel writes the extent records directly behind the header, so the buffer needs room
    // for both and the header's alignment. Zeroing it also sets fm_start to 0, the beginning of
    // the file.
    alignas(struct fiemap) char buffer[sizeof(struct fiemap) + 32 * sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(buffer);
    map->fm_length = FIEMAP_MAX_OFFSET;
    // Flushes the file before mapping it, so that data still waiting to be written is reported
    // with its real extents.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    // Must not exceed the 32 records the buffer has room for, or the kernel would write past its
    // end.
    map->fm_extent_count = 32;
    // No mapped extents counts as failure: the loop below would otherwise run zero times and
    // report an empty file as shared.
    const bool ok = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents > 0;
    ::close(fd);
    if (!ok) return false;
    for (unsigned k = 0; k < map->fm_mapped_extents; ++k)
      if (!(map->fm_extents[k].fe_flags & FIEMAP_EXTENT_SHARED)) return false;
  }
  return true;
}

// A re-import of the same SEG-Y makes a new version whose revision holds the
// amplitudes and the trace headers as the previous revision does (a second
// name of the same sealed file), hashed and named as a full write of them;
// the visible package is its own copy. A file whose bytes changed is the
// new revision's own.
TEST_F(SeismicImportTest, AReimportSharesTheUnchangedFilesOfThePreviousRevision) {
  auto tmp = scratch_dir();
  TemporaryFolderOverride temporary(tmp / "t");
  const fs::path segy = dir / "cube.sgy";
  testing::write_segy(segy, 80, 60, 60);  // 4,800 traces: both files above 1 MiB
  const std::string original = testing::read_text(segy);
  // File, well and collection name are fixed, so each call adds a version to the same collection,
  // and only the bytes of the SEG-Y differ between calls.
  auto import = [&] { return import_seismic_volume(project, segy, testing::well_binding(), std::string("Cube"), std::nullopt); };
  // The lambda returns a path, and gtest's ASSERT macros work only in functions returning void. So
  // the count is merely expected, and at(0) throws rather than reading from an empty list.
  auto revision_store = [&](const AssetId& id) {
    const auto revisions = project.asset_revisions(id);
    EXPECT_EQ(revisions.size(), 1u);
    return dir / "p" / revisions.at(0).package_snapshot_rel_path / "store";
  };
  const std::string amplitudes = "amplitude.bin", headers = "segy-export/trace-headers.bin";
  // The first trace's samples start at byte 3600 + 240; its header at 3600.
  std::string samples_changed = original;
  // Flipping a bit with XOR is certain to change the byte, whatever its value; storing a constant
  // might not.
  samples_changed[3600 + 240 + 9] ^= 0x40;
  std::string both_changed = original;
  // Starts again from the original and flips a different byte, 3853 rather than 3849. Each step is
  // compared with the one just before it, so flipping 3849 again would give the same samples as
  // that step, and the amplitudes would rightly be shared.
  both_changed[3600 + 240 + 13] ^= 0x40;
  both_changed[3600 + 1] ^= 0x01;  // the trace sequence number, read by nothing
  struct Step {
    const char* what;
    std::string bytes;
    bool amplitudes_shared, headers_shared;
  };
  // The flags say what is shared with the revision of the step directly before. Those of the first
  // row are never read, as there is no previous revision then.
  const Step steps[] = {{"the first import", original, false, false},
                        {"the same bytes again", original, true, true},
                        {"new samples", samples_changed, false, true},
                        {"new samples and headers", both_changed, false, false}};
  std::optional<LogAssetImportResult> previous;
  for (const Step& step : steps) {
    testing::write_text(segy, step.bytes);
    std::map<std::string, std::string> before;
    // Taken before the import, because the check further down must notice whether sharing files
    // with the new revision altered the old one.
    if (previous) before = testing::snapshot_tree(revision_store(previous->asset.id));
    const LogAssetImportResult r = import();
    const fs::path stored = revision_store(r.asset.id);
    const fs::path visible = fs::path(r.asset.package_path) / "store";
    const auto revision = project.asset_revisions(r.asset.id).at(0);
    // Hashed and measured as the bytes are, whatever is shared.
    EXPECT_EQ(revision.data_blob.content_hash, stable_project_path_hash("asset-data", stored)) << step.what;
    EXPECT_EQ(revision.data_blob.byte_count, path_byte_count(stored)) << step.what;
    EXPECT_EQ(testing::snapshot_tree(stored), testing::snapshot_tree(visible)) << step.what;
    EXPECT_EQ(r.asset.manifest.provenance.source_fingerprint, stable_project_path_hash("seismic-source", segy))
        << step.what;
    for (const std::string& file : {amplitudes, headers}) {
      // Guards the fixture: both files are meant to be at least 1 MiB here. For the headers, 4,800
      // traces of 240 bytes make 1,152,000 bytes, against a bound of 1,048,576.
      ASSERT_GE(fs::file_size(stored / file), std::uintmax_t{1} << 20) << file;
      // The visible package never shares a byte with a revision.
      EXPECT_FALSE(share_bytes(visible / file, stored / file)) << step.what << " " << file;
      struct stat st {};
      ASSERT_EQ(::lstat((visible / file).c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 1u) << step.what << " " << file;
    }
    if (previous) {
      const fs::path old = revision_store(previous->asset.id);
      // Compared with the expected flag in both directions, so a needless copy fails as well as
      // sharing a file whose bytes changed.
      EXPECT_EQ(share_bytes(old / amplitudes, stored / amplitudes), step.amplitudes_shared) << step.what;
      EXPECT_EQ(share_bytes(old / headers, stored / headers), step.headers_shared) << step.what;
      // The small files and the manifest (a new store id) are the new revision's own.
      EXPECT_FALSE(share_bytes(old / "manifest.json", stored / "manifest.json")) << step.what;
      // The previous revision keeps its bytes.
      EXPECT_EQ(testing::snapshot_tree(old), before) << step.what;
      EXPECT_EQ(status_of(previous->asset.id), AssetStatus::Superseded) << step.what;
    }
    // Moves the baseline on, so the next step is measured against this version and not against the
    // first import.
    previous = r;
  }
}

// The revision's data hash and the source fingerprint come from the copy
// into staging where they can; they must equal a fresh walk of the stored
// store and of the source, also when describing the copy rewrote its manifest.
TEST_F(SeismicImportTest, TheRevisionAndTheFingerprintHashWhatIsStored) {
  auto tmp = scratch_dir();
  TemporaryFolderOverride temporary(tmp / "t");
  testing::write_volume_store(dir / "cube.qmvol", 3, 2, 10);
  testing::write_gather_store(dir / "gathers.qmgath", 2, 2, 3, 8);
  testing::write_volume_store(dir / "old.qmvol", 2, 3, 10);
  {
    const fs::path manifest = dir / "old.qmvol/manifest.json";
    std::string text = testing::read_text(manifest);
    // Turns the store into one whose manifest is rewritten when its copy is described. A hash
    // gathered while copying would then cover the old manifest, so these cases fail if it is not
    // brought up to date.
    text.replace(text.find("\"version\": 2"), 12, "\"version\": 1");
    testing::write_text(manifest, text);
  }
  const CoordinateReferenceDescriptor crs{"EPSG:23031", std::nullopt, std::nullopt, std::nullopt};
  struct Case {
    const char* store;
    // Empty means the import runs through the same function with no override to apply.
    std::optional<CoordinateReferenceDescriptor> reference;
  };
  const std::vector<Case> cases = {
      {"cube.qmvol", std::nullopt}, {"gathers.qmgath", std::nullopt}, {"old.qmvol", std::nullopt},
      {"cube.qmvol", crs},          {"gathers.qmgath", crs},          {"old.qmvol", crs},
  };
  for (const auto& c : cases) {
    const std::string shown = fmt::format("{} {}", c.store, c.reference ? "with a reference" : "as it is");
    auto r = import_seismic_trace_data_store_with_coordinate_reference(project, dir / c.store, testing::well_binding(),
                                                                       std::string("Seismic"), c.reference);
    // Hashed from the caller's store, not the copy: with an override or an upgraded manifest the
    // two differ, and the fingerprint must stand for the source.
    EXPECT_EQ(r.asset.manifest.provenance.source_fingerprint, stable_project_path_hash("seismic-source", dir / c.store))
        << shown;
    const auto revisions = project.asset_revisions(r.asset.id);
    // All six cases use the collection name "Seismic", but revisions are listed by asset, and each
    // import makes a new asset, so one is expected every time.
    ASSERT_EQ(revisions.size(), 1u) << shown;
    const auto& blob = revisions[0].data_blob;
    const fs::path stored = dir / "p" / revisions[0].package_snapshot_rel_path / "store";
    EXPECT_EQ(blob.relative_path, "store") << shown;
    EXPECT_EQ(blob.content_hash, stable_project_path_hash("asset-data", stored)) << shown;
    EXPECT_EQ(blob.content_hash, stable_project_path_hash("asset-data", fs::path(r.asset.package_path) / "store"))
        << shown;
    EXPECT_EQ(blob.byte_count, path_byte_count(stored)) << shown;
    EXPECT_EQ(testing::snapshot_tree(stored), testing::snapshot_tree(fs::path(r.asset.package_path) / "store"))
        << shown;
  }
}

TEST(SeismicTemporaryRoot, IsPrivateFreshAndRemovedWithoutFollowingLinks) {
  auto tmp = scratch_dir();
  TemporaryFolderOverride temporary(tmp / "t");
  fs::create_directories(tmp / "outside");
  testing::write_text(tmp / "outside/keep.txt", "keep");
  // Declared outside the inner block, so the path is still known once the destructors have run.
  fs::path made;
  {
    SeismicTemporaryRoot a("seismic-store-import");
    // Same prefix while the first is still alive: the two must get different folders.
    SeismicTemporaryRoot b("seismic-store-import");
    made = a.path();
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().parent_path(), tmp / "t");
    EXPECT_EQ(a.path().filename().string().rfind("seismic-store-import_", 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must give access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A removal that followed this link would delete keep.txt outside the root; only the link
    // itself may go.
    fs::create_directory_symlink(tmp / "outside", a.path() / "link");
    testing::write_text(a.path() / "x/y.bin", "y");
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(testing::read_text(tmp / "outside/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_empty(tmp / "t"));
}

TEST(SeismicAssetNames, LeafAndStemRules) {
  struct Case {
    const char* path;
    const char* original_filename;
    const char* collection;
  };
  // "survey.tar.gz" loses only its last extension, and ".hidden" keeps its name because a leading
  // dot starts no extension. "/" and "a/.." end in no usable name, so both results fall back to
  // "seismic_trace_data". The byte ff cannot occur in UTF-8 and becomes ef bf bd, the encoding of
  // the replacement character U+FFFD.
  const Case cases[] = {
      {"/data/North Sea.sgy", "North Sea.sgy", "North Sea"},
      {"cube.qmvol", "cube.qmvol", "cube"},
      {"a/b/survey.tar.gz", "survey.tar.gz", "survey.tar"},
      {"/data/.hidden", ".hidden", ".hidden"},
      {"/data/stores/", "stores", "stores"},
      {"/", "seismic_trace_data", "seismic_trace_data"},
      {"a/..", "seismic_trace_data", "seismic_trace_data"},
      {"bad\xff.sgy", "bad\xef\xbf\xbd.sgy", "bad\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seismic_original_filename(c.path, AssetKind::SeismicTraceData), c.original_filename) << c.path;
    EXPECT_EQ(seismic_default_collection_name(c.path, AssetKind::SeismicTraceData), c.collection) << c.path;
  }
}

}  // namespace
}  // namespace quarvel_project::project
