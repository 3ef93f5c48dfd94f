// Raw source bundles: source files kept as received under a wellbore or the project archive.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/packages/raw_source_bundle.hpp"
#include "quarvel_project/project/packages/supporting_sources.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_core::LasError;
using testing::count_rows;
using testing::list_files;
using testing::read_text;
using testing::error_text;
using testing::scratch_dir;
using testing::TempDir;
using testing::write_text;

// Gives each test an empty project, one binding and two source files, so bundles can be imported
// under a wellbore or into the archive and then compared with the metadata written to disk. The
// members are built in order, as the project needs root and root needs dir; SetUp then writes the
// files before the test body runs.
class RawSourceBundleTest : public ::testing::Test {
 protected:
  TempDir dir = scratch_dir();
  fs::path root = dir / "project";
  QuarvelProject project = QuarvelProject::create(root);
  AssetBindingInput binding{"W-1", "ST1", std::nullopt, std::nullopt, {}};
  // The names are chosen so that the usual call order, zeta first, is the reverse of the sorted
  // order. That lets a test tell which of the two a result follows.
  fs::path zeta = dir / "in/zeta.dat";
  fs::path alpha = dir / "in/alpha.txt";
  void SetUp() override {
    write_text(zeta, "zeta bytes");
    write_text(alpha, "alpha bytes");
  }
  // Parses metadata.json from the package folder, so the checks cover what was really written. A
  // missing or malformed file makes the test fail here.
  RawSourceBundleMetadata metadata_of(const LogAssetImportResult& r) {
    return quarvel_platform::json::from_str<RawSourceBundleMetadata>(
        read_text(fs::path(r.asset.package_path) / "metadata.json"));
  }
};

TEST_F(RawSourceBundleTest, EntryRefusalsComeBeforeAnyCatalogChange) {
  // An empty list and a list of missing paths give the same message, since missing paths are
  // dropped before the check for at least one file.
  const std::string none = "Validation error: raw source bundle import requires at least one existing source file";
  EXPECT_EQ(error_text([&] { import_raw_source_bundle_with_binding(project, {}, binding, std::nullopt); }), none);
  EXPECT_EQ(error_text([&] { import_raw_source_bundle_into_project_archive(project, {dir / "gone"}, std::nullopt); }),
            none);
  // A folder is refused even when files are listed too.
  EXPECT_EQ(error_text([&] {
              // The folder stands between two good files, so the check has to go through the whole
              // list before anything is imported.
              import_raw_source_bundle_with_binding(project, {zeta, dir / "in", alpha}, binding, std::nullopt);
            }),
            "Validation error: raw source bundle import only supports files, but '" + (dir / "in").string() +
                "' is a directory");
  // These counts cover all three refused calls, including the one for the archive: neither an
  // owner nor a collection may be left.
  EXPECT_EQ(count_rows(project, "SELECT COUNT(*) FROM wells"), 0);
  EXPECT_EQ(count_rows(project, "SELECT COUNT(*) FROM asset_collections"), 0);
  EXPECT_EQ(error_text([&] {
              // The manifest builder has its own check for an empty list. Its message differs from
              // the import's by the word "existing", as no files are looked up here.
              raw_source_bundle_manifest({}, {}, WellId("w"), WellboreId("b"), AssetCollectionId("c"), AssetId("l"),
                                         AssetId("a"), WellIdentifierSet{}, std::nullopt, dir / "pkg");
            }),
            "Validation error: raw source bundle import requires at least one source file");
}

TEST_F(RawSourceBundleTest, BundleUnderABindingKeepsTheExistingFiles) {
  LogAssetImportResult first =
      import_raw_source_bundle_with_binding(project, {dir / "missing.bin", zeta, alpha, zeta}, binding, std::nullopt);
  EXPECT_TRUE(first.resolution.created_well);
  EXPECT_EQ(first.asset.asset_kind, AssetKind::RawSourceBundle);
  // Named after the first existing path.
  EXPECT_EQ(first.collection.name, "zeta");
  // The parent folder depends on the asset kind: bundles go here, while logs are stored under
  // "logs".
  EXPECT_EQ(fs::path(first.asset.package_path).parent_path().filename(), "raw-source-bundles");
  // A file listed twice is one reference but two copies.
  EXPECT_EQ(list_files(first.asset.package_path),
            (std::vector<std::string>{"asset_manifest.json", "metadata.json", "sources/1-zeta.dat", "sources/alpha.txt",
                                      "sources/zeta.dat"}));
  EXPECT_EQ(read_text(fs::path(first.asset.package_path) / "sources/1-zeta.dat"), "zeta bytes");

  RawSourceBundleMetadata meta = metadata_of(first);
  EXPECT_EQ(meta.schema_version, "0.1.0");
  // Four paths were listed and three copies made, but the count is that of distinct existing
  // files: alpha and zeta.
  EXPECT_EQ(meta.source_count, 2u);
  ASSERT_EQ(meta.source_artifacts.size(), 2u);
  // References are sorted by path, so alpha comes first although zeta was listed before it.
  EXPECT_EQ(meta.source_artifacts[0].original_filename, "alpha.txt");
  EXPECT_EQ(meta.source_artifacts[1].source_fingerprint, source_fingerprint("zeta bytes"));

  const auto& m = first.asset.manifest;
  EXPECT_EQ(m.source_artifacts, meta.source_artifacts);
  // The provenance is the first listed existing file, not the first reference.
  EXPECT_EQ(m.provenance.original_filename, "zeta.dat");
  EXPECT_EQ(m.provenance.source_fingerprint, source_fingerprint("zeta bytes"));
  // These are optionals, so the test is whether a value is present, not whether it is zero. Files
  // kept as received are not read for an index or a range.
  EXPECT_FALSE(m.extents.index_kind || m.extents.start || m.extents.stop || m.extents.row_count);
  // One descriptor for the metadata and three for the copies, in call order: zeta, alpha, then the
  // second zeta.
  ASSERT_EQ(m.bulk_data_descriptors.size(), 4u);
  EXPECT_EQ(m.bulk_data_descriptors[0].relative_path, "metadata.json");
  EXPECT_EQ(m.bulk_data_descriptors[1].relative_path, "sources/zeta.dat");
  EXPECT_EQ(m.bulk_data_descriptors[1].role, "source_artifact");
  EXPECT_EQ(m.bulk_data_descriptors[2].media_type, "text/plain");
  EXPECT_EQ(m.reference_metadata.depth_reference, project_assets::DepthReference::Unknown);
  EXPECT_FALSE(m.reference_metadata.unit_system.depth_unit.has_value());
  // There is no header to take an identity from, so the manifest uses the binding's well name,
  // unlike a log import.
  EXPECT_EQ(m.reference_metadata.identifiers.primary_name, "W-1");

  const AssetOwnerBinding owner = project.collection_owner_binding(first.collection.id);
  EXPECT_EQ(owner.scope, AssetOwnerScope::Wellbore);
  EXPECT_EQ(owner.owner_id, first.resolution.wellbore_id.as_str());

  // The same files again: a new version of the same collection.
  LogAssetImportResult second = import_raw_source_bundle_with_binding(project, {zeta, alpha}, binding, std::nullopt);
  // No name is given, so the first path decides again and gives "zeta". With alpha listed first,
  // the bundle would go to another collection and supersede nothing.
  EXPECT_EQ(second.collection.id, first.collection.id);
  EXPECT_EQ(second.asset.manifest.supersedes, first.asset.id);
  EXPECT_EQ(project.asset_by_id(first.asset.id).status, AssetStatus::Superseded);
  EXPECT_EQ(metadata_of(second).source_count, 2u);
}

TEST_F(RawSourceBundleTest, ProjectArchiveOwnsItsBundles) {
  LogAssetImportResult first = import_raw_source_bundle_into_project_archive(project, {alpha}, std::string("Vendor"));
  // The archive needs a well and wellbore to hang its assets on; the first import creates them and
  // later ones reuse them.
  EXPECT_TRUE(first.resolution.created_well);
  EXPECT_EQ(first.collection.name, "Vendor");
  EXPECT_EQ(project.well_by_id(first.resolution.well_id).name, "Quarvel Project Archive");
  const AssetOwnerBinding owner = project.collection_owner_binding(first.collection.id);
  // Although a wellbore record exists, the owner is the project itself, with a fixed id and name.
  EXPECT_EQ(owner, (AssetOwnerBinding{AssetOwnerScope::Project, "project-archive", "Project Archive"}));
  EXPECT_EQ(metadata_of(first).source_count, 1u);

  // Another file under the same name becomes the next version: owner and collection name decide
  // the match, not the content.
  LogAssetImportResult second = import_raw_source_bundle_into_project_archive(project, {zeta}, std::string("Vendor"));
  EXPECT_FALSE(second.resolution.created_well);
  EXPECT_FALSE(second.resolution.created_wellbore);
  EXPECT_EQ(second.resolution.wellbore_id, first.resolution.wellbore_id);
  EXPECT_EQ(second.asset.manifest.supersedes, first.asset.id);
}

TEST(RawSourceBundleNames, CollectionNameRules) {
  // A given name wins even when it is empty. Otherwise the first path loses only its last
  // extension, so "survey.tar.gz" gives "survey.tar", and a path without a stem or an empty list
  // gets the fixed name.
  EXPECT_EQ(raw_source_bundle_collection_name(std::string(""), {"a/b.txt"}), "");
  EXPECT_EQ(raw_source_bundle_collection_name(std::nullopt, {"a/survey.tar.gz"}), "survey.tar");
  EXPECT_EQ(raw_source_bundle_collection_name(std::nullopt, {"/"}), "raw source bundle");
  EXPECT_EQ(raw_source_bundle_collection_name(std::nullopt, {}), "raw source bundle");
}

}  // namespace
}  // namespace quarvel_project::project
