// Structured row imports (tops, markers, trajectories) into real projects.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/packages/supporting_sources.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"

namespace quarvel_project::project {
namespace {

using project_assets::DepthReference;
using project_assets::TopRow;
using project_assets::TrajectoryRow;
using project_assets::VerticalDatum;
using testing::count_rows;
using testing::list_files;
using testing::scratch_dir;
using testing::TempDir;
using testing::write_text;

// Each test gets its own scratch directory, a new project inside it and a source file beside the
// project. Members are initialised in declaration order, so `dir` has to stay above `root`,
// `project` and `source`, which are built from it; destruction runs the other way, so the project
// goes before its directory.
class StructuredImportTest : public ::testing::Test {
 protected:
  TempDir dir = scratch_dir();
  fs::path root = dir / "project";
  QuarvelProject project = QuarvelProject::create(root);
  AssetBindingInput binding{"W-1", "ST1", std::nullopt, std::nullopt, {}};
  fs::path source = dir / "Tops.csv";
  // The rows under test are passed in as structs, so this text matters mainly for its fingerprint.
  // The tops test repeats the exact string to compute the expected value, so both must change
  // together.
  void SetUp() override { write_text(source, "name,md\nA,100\nB,200\n"); }
};

// Imports the same rows twice without a collection name. The first import shows the manifest,
// package and wellbore pointer of a new version; the second shows what a later version changes and
// what it leaves alone.
TEST_F(StructuredImportTest, TopsPublishATableVersionAndTheFirstBecomesDefinitive) {
  // The depth domains differ only in case, "MD" and "md", and still have to count as agreeing: the
  // manifest below reports measured depth, not unknown.
  std::vector<TopRow> rows = {{"A", 100.0, std::nullopt, std::nullopt, std::nullopt, std::string("MD"), std::nullopt},
                              {"B", 200.0, std::nullopt, std::nullopt, std::nullopt, std::string("md"), std::nullopt}};
  LogAssetImportResult first =
      import_tops_rows_with_supporting_sources(project, source, binding, std::nullopt, rows, {});
  // With no name given, the collection is named after the source file without its extension:
  // "Tops.csv" gives "Tops".
  EXPECT_EQ(first.collection.name, "Tops");
  EXPECT_EQ(first.asset.asset_kind, AssetKind::TopSet);
  const auto& m = first.asset.manifest;
  EXPECT_EQ(m.asset_schema_version, "0.1.0");
  EXPECT_EQ(m.extents.index_kind, quarvel_core::asset::IndexKind::Depth);
  EXPECT_EQ(m.extents.start, 100.0);
  EXPECT_EQ(m.extents.stop, 200.0);
  EXPECT_EQ(m.extents.row_count, 2u);
  EXPECT_EQ(m.reference_metadata.depth_reference, DepthReference::MeasuredDepth);
  EXPECT_FALSE(m.reference_metadata.vertical_datum.has_value());
  EXPECT_FALSE(m.reference_metadata.coordinate_reference.has_value());
  EXPECT_EQ(m.reference_metadata.identifiers.primary_name, "W-1");
  ASSERT_EQ(m.source_artifacts.size(), 1u);
  EXPECT_EQ(m.source_artifacts[0].source_fingerprint, source_fingerprint("name,md\nA,100\nB,200\n"));
  // An assertion that stops the test, because the next line indexes the second descriptor.
  ASSERT_EQ(m.bulk_data_descriptors.size(), 2u);
  EXPECT_EQ(m.bulk_data_descriptors[1].role, "bulk_data");
  EXPECT_EQ(list_files(first.asset.package_path),
            (std::vector<std::string>{"asset_manifest.json", "data.parquet", "metadata.json"}));
  EXPECT_EQ(fs::path(first.asset.package_path).filename().string(), first.asset.id.as_str() + ".quarvel-asset");
  EXPECT_EQ(fs::path(first.asset.package_path).parent_path().filename(), "tops");
  EXPECT_EQ(read_tops(project, first.asset.id).size(), 2u);
  EXPECT_EQ(project.wellbore_by_id(first.resolution.wellbore_id).definitive_top_set_asset_id, first.asset.id);
  EXPECT_GT(count_rows(project, "SELECT COUNT(*) FROM well_markers"), 0);

  // The source is passed a second time as a supporting file, while binding and derived name stay
  // the same, so this version lands in the first one's collection and supersedes it.
  LogAssetImportResult second =
      import_tops_rows_with_supporting_sources(project, source, binding, std::nullopt, rows, {source});
  EXPECT_EQ(second.asset.manifest.supersedes, first.asset.id);
  EXPECT_EQ(project.asset_by_id(first.asset.id).status, AssetStatus::Superseded);
  // The pointer stays on the first version.
  EXPECT_EQ(project.wellbore_by_id(first.resolution.wellbore_id).definitive_top_set_asset_id, first.asset.id);
  // A supporting path equal to the source is copied and listed again.
  EXPECT_EQ(second.asset.manifest.source_artifacts.size(), 2u);
  EXPECT_EQ(second.asset.manifest.bulk_data_descriptors.back().relative_path, "sources/Tops.csv");
}

TEST_F(StructuredImportTest, EmptyRowsAndDisagreeingDomains) {
  LogAssetImportResult empty =
      import_tops_rows_with_supporting_sources(project, source, binding, std::string(""), {}, {});
  EXPECT_EQ(empty.collection.name, "");
  // No rows still gives a known count of zero, but there is no depth to form a range, so `start`
  // stays unset instead of becoming 0.
  EXPECT_EQ(empty.asset.manifest.extents.row_count, 0u);
  EXPECT_FALSE(empty.asset.manifest.extents.start.has_value());
  EXPECT_EQ(empty.asset.manifest.reference_metadata.depth_reference, DepthReference::Unknown);
  EXPECT_FALSE(empty.asset.manifest.reference_metadata.vertical_datum.has_value());

  // One row says "md" and the other "tvd". Neither the first nor the last may win, so the
  // reference falls back to unknown.
  std::vector<TopRow> mixed = {{"A", 1.0, std::nullopt, std::nullopt, std::nullopt, std::string("md"), std::nullopt},
                               {"B", 2.0, std::nullopt, std::nullopt, std::nullopt, std::string("tvd"), std::nullopt}};
  LogAssetImportResult r =
      import_tops_rows_with_supporting_sources(project, source, binding, std::string("m"), mixed, {});
  EXPECT_EQ(r.asset.manifest.reference_metadata.depth_reference, DepthReference::Unknown);
}

TEST_F(StructuredImportTest, TrajectoryKeepsItsCoordinateReferenceAndKindDefaults) {
  project_assets::CoordinateReference crs{std::string("EPSG:23031"), std::nullopt, std::nullopt};
  // Measured and vertical depth differ at the second station, 500 against 499, so the `stop` check
  // below proves that the extents follow measured depth.
  std::vector<TrajectoryRow> rows = {{0.0, 0.0, std::nullopt, 0.0, 0.0, 0.0, 0.0},
                                     {500.0, 499.0, std::nullopt, 10.0, 5.0, 1.0, 2.0}};
  LogAssetImportResult r = import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
      project, source, binding, std::nullopt, rows, crs, {});
  EXPECT_EQ(r.collection.name, "Tops");
  EXPECT_EQ(r.asset.manifest.reference_metadata.coordinate_reference, crs);
  EXPECT_EQ(r.asset.manifest.reference_metadata.depth_reference, DepthReference::MeasuredDepth);
  // A trajectory carries a datum that is present but unknown, whereas the tops manifests above
  // have none.
  EXPECT_EQ(r.asset.manifest.reference_metadata.vertical_datum, VerticalDatum::Unknown);
  EXPECT_EQ(r.asset.manifest.extents.stop, 500.0);
  EXPECT_EQ(project.wellbore_by_id(r.resolution.wellbore_id).definitive_trajectory_asset_id, r.asset.id);
  EXPECT_EQ(fs::path(r.asset.package_path).parent_path().filename(), "trajectory");
}

TEST_F(StructuredImportTest, MissingSourceFailsWithoutSupersedingTheActiveVersion) {
  LogAssetImportResult first =
      import_tops_rows_with_supporting_sources(project, source, binding, std::string("c"), {}, {});
  std::string message;
  try {
    // The name "c" matches the first import, so getting as far as publication would have
    // superseded that version. The checks below need the failure to come before that point.
    import_tops_rows_with_supporting_sources(project, dir / "gone.csv", binding, std::string("c"), {}, {});
  } catch (const quarvel_core::LasError& e) {
    message = e.display();
  }
  EXPECT_EQ(message, "I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(project.asset_by_id(first.asset.id).status, AssetStatus::Bound);
  EXPECT_EQ(count_rows(project, "SELECT COUNT(*) FROM assets"), 1);
  // A source path without a last component falls back on the kind's collection name.
  try {
    // The error is swallowed because only the collection's name is of interest. The collection is
    // created before the import fails, so it can still be found afterwards.
    import_tops_rows_with_supporting_sources(project, dir / "x" / "..", binding, std::nullopt, {}, {});
  } catch (const quarvel_core::LasError&) {
  }
  bool found = false;
  // The wellbore also holds collection "c" from the first import, so the loop looks for one match
  // among several and does not depend on their order.
  for (const auto& c : project.list_asset_collections(first.resolution.wellbore_id)) found |= c.name == "top_set";
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace quarvel_project::project
