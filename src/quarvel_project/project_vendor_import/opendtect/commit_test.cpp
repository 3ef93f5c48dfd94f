/*
 * Checks the OpendTect commit against a survey folder that a Python script generates, at two
 * levels. The plain tests go through plan and commit by dispatch, then reopen the project to look
 * at what was stored. The fixture tests call the commit of one object directly, which lets them
 * pass edited objects, absent bindings and handmade bridge outputs. Each test builds its own
 * survey and an empty project in a scratch folder before it commits.
 */
#include "quarvel_project/project_vendor_import/opendtect/commit.hpp"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/seismic/seismic_assets_test_support.hpp"
#include "quarvel_project/project_vendor_import/common/vendor_test_support.hpp"
#include "quarvel_project/project_vendor_import/dispatch/commit.hpp"
#include "quarvel_project/project_vendor_import/dispatch/plan.hpp"
#include "quarvel_project/project_vendor_import/dispatch/scan.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace quarvel_project::project_vendor_import {
namespace {
namespace opendtect_commit_test {

using project::testing::scratch_dir;
using project::testing::TempDir;
using project::testing::write_text;
using testing::failure;

// One binding serves the seismic and the well objects alike; the optional members stay unset.
AssetBindingInput binding() { return {"F03-2", "F03-2", std::nullopt, std::nullopt, {}}; }

// The documented fixture survey of the seismic and vendor tests.
void make_survey(const fs::path& dir, int ni = 4, int nx = 3, int ns = 25) {
  // A fatal assertion needs a function returning void and leaves just this helper, so the calling
  // test still runs on after a failed script. The three sizes are inlines, crosslines and samples:
  // 5, 4, 30 comes back as the stored shape {5, 4, 30}.
  ASSERT_EQ(std::system(fmt::format("/usr/bin/python3 '{}/opendtect/make_survey.py' '{}' {} {} {}",
                                    QUARVEL_TEST_FIXTURES, dir.string(), ni, nx, ns)
                            .c_str()),
            0);
}

// Builds the request from a real plan of the survey, so planning is exercised along with the
// commit. It sets no coordinate reference, so the EPSG:23031 that the SEG-Y test finds is not
// supplied by the test.
VendorProjectCommitRequest commit_request(const fs::path& survey, const fs::path& project,
                                          std::vector<std::string> ids) {
  VendorProjectPlanRequest plan;
  plan.vendor = VendorProjectImportVendor::Opendtect;
  plan.project_root = survey.string();
  plan.selected_vendor_object_ids = std::move(ids);
  VendorProjectCommitRequest request;
  request.plan = plan_vendor_project_import(plan);
  request.target_project_root = project.string();
  request.binding = binding();
  request.dry_run = false;
  return request;
}

// Keeps one inner list per report, so a single comparison pins the number of reports, their order
// and the checks in each.
std::vector<std::vector<std::string>> checks_of(const VendorProjectCommitResponse& r) {
  std::vector<std::vector<std::string>> out;
  for (const auto& report : r.validation_reports) out.push_back(report.checks);
  return out;
}

// Returns a reference into `scan`, so the scan has to outlive its use and must not be a temporary.
// An id that was not scanned throws, which fails the test instead of handing back an empty object.
const VendorProjectObjectPreview& scanned(const VendorProjectScanResponse& scan, std::string_view id) {
  for (const auto& o : scan.objects)
    if (o.vendor_object_id == id) return o;
  throw std::runtime_error("no object");
}

TEST(OpendtectCommit, SegyCompanionBecomesTheSurveyWithTheSegyioAmplitudes) {
  auto dir = scratch_dir();
  // Three different sizes, so that swapped axes would show up in the shape.
  make_survey(dir / "F3_Demo", 5, 4, 30);
  project::QuarvelProject::create(dir / "p");
  const std::string segy = (dir / "F3_Demo/Rawdata/Seismic_data.sgy").string();
  // The companion's content is kept from before the commit and compared afterwards, to prove that
  // the import leaves the vendor's file as it was.
  const std::string before = project::testing::read_text(segy);
  auto response =
      commit_vendor_project_import(commit_request(dir / "F3_Demo", dir / "p", {"seismic-segy:Seismic_data"}));
  ASSERT_EQ(response.imported_assets.size(), 1u);
  const auto& asset = response.imported_assets[0];
  EXPECT_EQ(asset.collection_name, "Seismic_data");
  // The recorded source is the vendor's own file, not a path inside the project.
  EXPECT_EQ(asset.source_paths, std::vector<std::string>{segy});
  EXPECT_EQ(checks_of(response), (std::vector<std::vector<std::string>>{
                                     {"imported_open_segy_volume: canonical seismic trace-data asset created from the "
                                      "vendor project's SEG-Y companion"}}));
  EXPECT_EQ(project::testing::read_text(segy), before);

  // Opened anew from the folder, so the checks below see what the commit stored and not objects it
  // held in memory.
  auto project = project::QuarvelProject::open(dir / "p");
  auto surveys = project.project_well_overlay_inventory().surveys;
  ASSERT_EQ(surveys.size(), 1u);
  EXPECT_EQ(surveys[0].effective_coordinate_reference_id, "EPSG:23031");
  EXPECT_EQ(surveys[0].effective_coordinate_reference_name, "ED50 / UTM zone 31N");
  const auto record = project.asset_by_id(project::AssetId(*asset.asset_id));
  // The volume store lies in the `store` folder of the asset's package.
  auto reader = quarvel_seismic_runtime::storage::qmvol::QmvolReader::open(fs::path(record.package_path) / "store");
  auto dense = quarvel_seismic_runtime::storage::read_dense_volume(reader);
  // Fatal, because the loops below index by these sizes. As an example of the values, sample 7 of
  // trace (2, 3) has to be 203.007 rounded to a 32-bit float; exact equality holds because both
  // sides are rounded the same way.
  ASSERT_EQ(dense.shape, (quarvel_seismic_runtime::storage::Shape3{5, 4, 30}));
  // The values segyio wrote: sample s of trace (i, j) is i * 100 + j + s / 1000 as a 32-bit float.
  for (std::uint64_t i = 0; i < 5; ++i)
    for (std::uint64_t j = 0; j < 4; ++j)
      for (std::uint64_t s = 0; s < 30; ++s)
        ASSERT_EQ(dense.at(i, j, s), static_cast<float>(i * 100.0 + j + s / 1000.0)) << i << " " << j << " " << s;
}

// Four selected objects give four reports but five assets, since the time-depth object yields one
// model from each of its two files.
TEST(OpendtectCommit, WellFamilyObjects) {
  auto dir = scratch_dir();
  make_survey(dir / "F3_Demo");
  project::QuarvelProject::create(dir / "p");
  auto response = commit_vendor_project_import(commit_request(
      dir / "F3_Demo", dir / "p", {"well:F03-2", "well-logs:F03-2", "well-markers:F03-2", "well-time-depth:F03-2"}));
  std::vector<std::string> collections;
  // A missing name becomes an empty string and so shows up as a mismatch in the comparison.
  for (const auto& a : response.imported_assets) collections.push_back(a.collection_name.value_or(""));
  EXPECT_EQ(collections, (std::vector<std::string>{"trajectory", "GR", "markers", "F03-2 checkshot TD", "F03-2 CS"}));
  EXPECT_EQ(checks_of(response), (std::vector<std::vector<std::string>>{{"imported_trajectory_rows: 3"},
                                                                        {"imported_logs: 1"},
                                                                        {"imported_markers: 2"},
                                                                        {"imported_time_depth_models: 2"}}));
  // Logs and time-depth models report the imported names as notes, where the trajectory and marker
  // reports repeat the object's own notes.
  EXPECT_EQ(response.validation_reports[1].notes, std::vector<std::string>{"GR"});
  EXPECT_EQ(response.validation_reports[3].notes, (std::vector<std::string>{"F03-2 checkshot TD", "F03-2 CS"}));
  // Index 3 is the first time-depth model, which is read from the `.wlt` file ahead of the
  // checkshot model.
  EXPECT_EQ(response.imported_assets[3].source_paths,
            std::vector<std::string>{(dir / "F3_Demo/WellInfo/F03-2.wlt").string()});
  auto project = project::QuarvelProject::open(dir / "p");
  // Index 2 is the marker asset; its stored manifest has to name the vendor's `.wlm` file.
  auto markers = project.asset_by_id(project::AssetId(*response.imported_assets[2].asset_id));
  EXPECT_EQ(markers.manifest.provenance.source_path, (dir / "F3_Demo/WellInfo/F03-2.wlm").string());
}

// Calls the commit of one object without a plan, so a test decides the binding, reference and
// bridge output itself. GoogleTest builds a new fixture for each test, so the lists start empty
// there.
class OpendtectObjectCommit : public ::testing::Test {
 protected:
  // The survey has to be written before the scan, which reads it from disk.
  void SetUp() override {
    make_survey(dir / "F3_Demo");
    project::QuarvelProject::create(dir / "p");
    scan = scan_vendor_project({VendorProjectImportVendor::Opendtect, (dir / "F3_Demo").string()});
  }
  // Opens the project again on each call, so a later commit works from what earlier ones saved.
  void commit(const VendorProjectObjectPreview& object, const std::optional<AssetBindingInput>& b,
              const std::optional<CoordinateReferenceDescriptor>& crs,
              const VendorProjectBridgeOutput* output = nullptr) {
    auto project = project::QuarvelProject::open(dir / "p");
    commit_opendtect_object(project, (dir / "F3_Demo").string(), object, b, crs, output, lists);
  }
  TempDir dir = scratch_dir();
  VendorProjectScanResponse scan;
  // Gathers over the commits of one test: the results of a second commit sit at index 1, not 0.
  VendorCommitLists lists;
  // Just the identifier is given; it stands for the reference that comes with the request.
  const CoordinateReferenceDescriptor crs{"EPSG:23031", std::nullopt, std::nullopt, std::nullopt};
};

// With neither binding nor reference, this passes just because the raw route leaves before the
// binding check.
TEST_F(OpendtectObjectCommit, RawSourcesGoToTheArchiveWithoutABinding) {
  commit(scanned(scan, "fault:Fault_A"), std::nullopt, std::nullopt);
  ASSERT_EQ(lists.preserved_raw_sources.size(), 1u);
  EXPECT_TRUE(lists.imported_assets.empty());
  EXPECT_EQ(lists.preserved_raw_sources[0].collection_name, "Fault_A");
  EXPECT_EQ(lists.validation_reports[0].checks,
            std::vector<std::string>{"preserved_raw_source_bundle: 1 source files"});
}

TEST_F(OpendtectObjectCommit, Refusals) {
  // Edits a copy, so the shared scan stays as it was for the other cases.
  auto object_with = [&](std::string_view id, auto edit) {
    VendorProjectObjectPreview o = scanned(scan, id);
    edit(o);
    return o;
  };
  // Names a file that exists but belongs to another object, so the id mismatch alone can cause the
  // refusal.
  VendorProjectBridgeOutput other{"seismic-cbvs:Far_Stack",
                                  VendorProjectBridgeFormat::Segy,
                                  (dir / "F3_Demo/Rawdata/Seismic_data.sgy").string(),
                                  std::nullopt,
                                  {}};
  // The reverse of the one above: the right object id with a path that does not exist.
  VendorProjectBridgeOutput missing{
      "seismic-cbvs:7a_AI_Cube_Std", VendorProjectBridgeFormat::Segy, (dir / "none.sgy").string(), std::nullopt, {}};
  // `output` points at the locals above, or is null for a commit without bridge output.
  struct Case {
    VendorProjectObjectPreview object;
    std::optional<AssetBindingInput> binding;
    std::optional<CoordinateReferenceDescriptor> crs;
    const VendorProjectBridgeOutput* output;
    std::string error;
  };
  // Ids with the stem `Nope` keep a known prefix and so get as far as the missing-file check,
  // while `nocolon` fails earlier, at the stem. The texts start with `Validation error: `, which
  // the messages written in the commit itself do not contain.
  const std::vector<Case> cases{
      {scanned(scan, "well-logs:F03-2"), std::nullopt, crs, nullptr,
       "Validation error: Vendor object `F03-2 logs` requires a binding for non-dry-run commit."},
      {scanned(scan, "seismic-segy:Seismic_data"), std::nullopt, crs, nullptr,
       "Validation error: Vendor object `Seismic_data` requires a binding for non-dry-run commit."},
      {scanned(scan, "well:F03-2"), binding(), std::nullopt, nullptr,
       "Validation error: Vendor object `F03-2` requires a coordinate reference for non-dry-run commit."},
      {object_with("seismic-segy:Seismic_data", [](auto& o) { o.source_paths.clear(); }), binding(), crs, nullptr,
       "Validation error: Missing SEG-Y source path for OpendTect seismic object `Seismic_data`."},
      {scanned(scan, "seismic-cbvs:7a_AI_Cube_Std"), binding(), crs, nullptr,
       "Validation error: OpendTect seismic object `7a_AI_Cube_Std` requires bridge kind `OpendtectCbvsVolumeExport` "
       "output before canonical commit."},
      {scanned(scan, "seismic-cbvs:7a_AI_Cube_Std"), binding(), crs, &other,
       "Validation error: Bridge output vendor object id `seismic-cbvs:Far_Stack` does not match planned object "
       "`seismic-cbvs:7a_AI_Cube_Std`."},
      {scanned(scan, "seismic-cbvs:7a_AI_Cube_Std"), binding(), crs, &missing,
       "Validation error: Bridge output path `" + (dir / "none.sgy").string() + "` does not exist."},
      {object_with("well-markers:F03-2", [](auto& o) { o.vendor_object_id = "well-markers:Nope"; }), binding(), crs,
       nullptr, "Validation error: Missing `.wlm` file for OpendTect well `Nope`."},
      {object_with("well:F03-2", [](auto& o) { o.vendor_object_id = "well:Nope"; }), binding(), crs, nullptr,
       "Validation error: Missing `.well` file for OpendTect well `Nope`."},
      {object_with("well-logs:F03-2", [](auto& o) { o.vendor_object_id = "nocolon"; }), binding(), crs, nullptr,
       "Validation error: Could not resolve an OpendTect well-family stem from `nocolon`."},
      // The commit's support checks refuse these earlier; the object commit guards itself too.
      {scanned(scan, "horizon-hor:Demo_0_--__FS4"), binding(), crs, nullptr,
       "Validation error: OpendTect vendor object `horizon-hor:Demo_0_--__FS4` is not supported for non-dry-run "
       "commit yet."},
  };
  // The cases share one project and one set of lists, so the emptiness check also covers the cases
  // that ran before.
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { commit(c.object, c.binding, c.crs, c.output); }), c.error);
    EXPECT_TRUE(lists.imported_assets.empty()) << c.error;
  }
}

// Commits the same cube twice, first from a SEG-Y output with its own reference and notes, then
// from a store with neither, to cover both importers and both sources of the reference.
TEST_F(OpendtectObjectCommit, CbvsBridgeOutputsBySegyAndByStore) {
  // The one active survey's effective reference (a second commit supersedes the first).
  auto survey_crs = [&] {
    auto project = project::QuarvelProject::open(dir / "p");
    auto surveys = project.project_well_overlay_inventory().surveys;
    // Any count but one, zero included, gives `several`, which matches no expected reference and
    // so fails the comparison.
    return surveys.size() == 1 ? surveys[0].effective_coordinate_reference_id : std::optional<std::string>("several");
  };
  const auto& cube = scanned(scan, "seismic-cbvs:7a_AI_Cube_Std");
  fs::create_directories(dir / "export");
  project::testing::write_segy(dir / "export/cube.sgy", 3, 2, 10);
  // Its reference differs from the fixture's `crs`, so the result shows which of the two was
  // applied.
  VendorProjectBridgeOutput segy{cube.vendor_object_id,
                                 VendorProjectBridgeFormat::Segy,
                                 (dir / "export/cube.sgy").string(),
                                 CoordinateReferenceDescriptor{"EPSG:32631", std::nullopt, std::nullopt, std::nullopt},
                                 {"exported by hand"}};
  commit(cube, binding(), crs, &segy);
  ASSERT_EQ(lists.imported_assets.size(), 1u);
  // The expected order is the object's own source paths, then the path of the bridge output.
  std::vector<std::string> sources = cube.source_paths;
  sources.push_back(segy.path);
  EXPECT_EQ(lists.imported_assets[0].source_paths, sources);
  std::vector<std::string> notes = cube.notes;
  notes.push_back("exported by hand");
  EXPECT_EQ(lists.imported_assets[0].notes, notes);
  EXPECT_EQ(lists.validation_reports[0].checks,
            std::vector<std::string>{"imported_cbvs_via_bridge_output: Segy -> canonical seismic trace-data asset"});
  EXPECT_EQ(lists.validation_reports[0].notes, notes);
  // The output's own reference wins for that object.
  EXPECT_EQ(survey_crs(), "EPSG:32631");

  // Carries no reference and no notes, so the commit has to fall back on the request's reference.
  project::testing::write_volume_store(dir / "export/cube.qmvol", 2, 3, 10);
  VendorProjectBridgeOutput store{cube.vendor_object_id,
                                  VendorProjectBridgeFormat::QmvolStore,
                                  (dir / "export/cube.qmvol").string(),
                                  std::nullopt,
                                  {}};
  commit(cube, binding(), crs, &store);
  ASSERT_EQ(lists.imported_assets.size(), 2u);
  EXPECT_EQ(
      lists.validation_reports[1].checks,
      std::vector<std::string>{"imported_cbvs_via_bridge_output: QmvolStore -> canonical seismic trace-data asset"});
  // The store takes the request's reference.
  EXPECT_EQ(survey_crs(), "EPSG:23031");
}

}  // namespace opendtect_commit_test
}  // namespace
}  // namespace quarvel_project::project_vendor_import
