// The compute and operator catalogs of project assets.

#include "quarvel_project/project/compute/compute_catalogs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quarvel_compute/registry/registry.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/compute/compute_test_support.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"
#include "quarvel_project/project_contracts/operator_contracts.hpp"

namespace quarvel_project::project {
namespace {
namespace compute_catalogs_test {

using namespace testing;
namespace json = quarvel_platform::json;
namespace registry = quarvel_compute::registry;
using quarvel_compute::semantics::AssetSemanticFamily;

// Golden files live in the fixture tree, and expect_golden both reads and rewrites them here, so
// an update run needs write access to this directory.
const fs::path kGoldens = fs::path(QUARVEL_TEST_FIXTURES) / "compute" / "catalogs";

// Builds a small LAS file around the caller's curve lines and data rows. The header declares
// depths 1000.0 to 1001.0 in steps of 0.5, so rows should be the three depths 1000.0, 1000.5 and
// 1001.0, with their values in the order of the curve lines. `curves` must end in a newline,
// because the "~A" section mark follows it directly.
std::string las_text(const std::string& curves, const std::string& rows) {
  return "~VERSION INFORMATION\n VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0\n WRAP.   NO : ONE LINE\n"
         "~WELL INFORMATION\n STRT.M  1000.0 : START\n STOP.M  1001.0 : STOP\n STEP.M  0.5 : STEP\n"
         " NULL.  -999.25 : NULL VALUE\n WELL.  CATALOG 1 : WELL\n~CURVE INFORMATION\n" +
         curves + "~A\n" + rows;
}

// Keeps the catalog's order, so comparing the result with a list checks the order of the functions
// as well as which ones are present.
std::vector<std::string> ids(const registry::ComputeCatalog& catalog) {
  std::vector<std::string> out;
  for (const auto& e : catalog.functions) out.push_back(e.metadata.id);
  return out;
}

std::string error_of(const std::function<void()>& f) { return error_text(f); }

// GoogleTest constructs a new fixture object for each test, so a test starts from its own project
// and may rewrite the lock or the packages several times without restoring them.
class ComputeCatalogTest : public ::testing::Test {
 protected:
  // `project` is created from `dir`, which works only because `dir` is declared before it. `root`
  // is declared last and filled in the body, once the project exists.
  ComputeCatalogTest() : project(QuarvelProject::create(dir / "p")) { root = project.root(); }

  // `name` serves both as the file stem and as the name given to the import, so two logs in one
  // test need different names or the second overwrites the first one's LAS file. The file is
  // written beside the project directory "p", not inside it.
  AssetId import_log(const std::string& name, const std::string& curves, const std::string& rows) {
    const fs::path las = dir / (name + ".las");
    write_text(las, las_text(curves, rows));
    return import_las(project, las, name).asset.id;
  }
  // Both curves hold numbers in all three rows, which is why DEPT and GR both count as numeric
  // curves in the catalogs built from this log.
  AssetId dept_gr_log() {
    return import_log("dept_gr", " DEPT.M  : DEPTH\n GR  .GAPI : GAMMA RAY\n",
                      " 1000.0 64.5\n 1000.5 71.25\n 1001.0 80.0\n");
  }
  // The pretty document equals the golden file (with its final newline);
  // QUARVEL_UPDATE_GOLDENS=1 rewrites the file instead.
  template <typename T>
  void expect_golden(const T& value, const std::string& file) {
    const std::string text = quarvel_core::pretty_json(value) + "\n";
    // The pointer is tested first because getenv returns null for an unset variable, and a
    // std::string must not be built from null. Only the exact value "1" triggers the rewrite. The
    // comparison below still runs afterwards, against the text just written.
    if (const char* update = std::getenv("QUARVEL_UPDATE_GOLDENS"); update && std::string(update) == "1")
      write_text(kGoldens / file, text);
    EXPECT_EQ(text, read_text(kGoldens / file)) << file;
  }

  // Members are destroyed in reverse order, so the project goes away before the directory object
  // that it was created under.
  TempDir dir = scratch_dir();
  QuarvelProject project;
  fs::path root;
};

TEST_F(ComputeCatalogTest, LogWithDepthAndGammaRay) {
  const AssetId log = dept_gr_log();
  const auto catalog = list_compute_catalog(project, log);
  // The expected catalog is built straight from the registry, using the stored curve semantics and
  // the names of the numeric curves. This shows that the listing adds nothing to the built-in
  // functions when the test locks no external package.
  EXPECT_EQ(catalog, registry::ComputeRegistry().catalog_for_log_asset(
                         project.asset_by_id(log).manifest.curve_semantics, {"DEPT", "GR"}));
  // The comparison above would still pass if the registry itself changed, since both sides would
  // change together. The golden files pin the actual content.
  expect_golden(catalog, "log_dept_gr_compute.json");
  expect_golden(list_operator_catalog(project, log), "log_dept_gr_operators.json");
}

TEST_F(ComputeCatalogTest, LogCurvesWithoutSemanticsOrWithAnEmptyValue) {
  // The second RHOB value is the text BAD, which is enough to stop the whole curve from counting
  // as numeric, while GR stays numeric.
  const AssetId log = import_log("three", " DEPT.M : DEPTH\n GR  .GAPI : GAMMA RAY\n RHOB.G/C3 : DENSITY\n",
                                 " 1000.0 64.5 2.31\n 1000.5 71.25 BAD\n 1001.0 80.0 2.4\n");
  // Taken while the semantics are still stored, as the baseline for the listing made after they
  // are cleared.
  const auto with_semantics = list_compute_catalog(project, log);
  AssetRecord record = project.asset_by_id(log);
  // Guards the next step: if the import had stored no semantics, clearing them would change
  // nothing and the comparison would prove nothing.
  ASSERT_EQ(record.manifest.curve_semantics.size(), 3u);
  record.manifest.curve_semantics.clear();
  project.update_asset_manifest(record);
  // Classified afresh from the package, the catalog is the same.
  EXPECT_EQ(list_compute_catalog(project, log), with_semantics);
  // RHOB has a text value: no longer a numeric curve, still a descriptor.
  auto find = [&](const std::string& id) {
    // Returns a copy of the entry, so a caller may loop over a member of the result directly.
    for (const auto& e : with_semantics.functions)
      if (e.metadata.id == id) return e;
    // An absent id ends the test with an exception that carries the id, instead of going on with
    // an empty entry.
    throw std::runtime_error(id);
  };
  const auto ma = find("core:moving_average");
  // The size checks are assertions because index 0 is read right after them. The single match is
  // GR: RHOB is ruled out by its text value, and the depth curve is not offered either.
  ASSERT_EQ(ma.binding_candidates.size(), 1u);
  ASSERT_EQ(ma.binding_candidates[0].matches.size(), 1u);
  EXPECT_EQ(ma.binding_candidates[0].matches[0].curve_name, "GR");
  // Set once any match of any candidate names RHOB. This function picks curves by their semantics,
  // so the density curve is still offered although moving_average no longer sees it.
  bool density_offered = false;
  for (const auto& candidate : find("rock_physics:acoustic_impedance").binding_candidates)
    for (const auto& match : candidate.matches) density_offered |= match.curve_name == "RHOB";
  EXPECT_TRUE(density_offered);
}

TEST_F(ComputeCatalogTest, TopAndMarkerSets) {
  const AssetId tops = insert_asset_of_kind(project, AssetKind::TopSet, "tops_1");
  const AssetId markers = insert_asset_of_kind(project, AssetKind::WellMarkerSet, "markers_1");
  const auto top_catalog = list_compute_catalog(project, tops);
  // Two built-in functions come first and the residual entry last. Its id starts with
  // "well_markers" on a top set too.
  EXPECT_EQ(ids(top_catalog), (std::vector<std::string>{"tops:sort_by_depth", "tops:fill_base_from_next_top",
                                                        "well_markers:depth_horizon_residuals"}));
  expect_golden(top_catalog, "top_set_compute.json");
  expect_golden(list_compute_catalog(project, markers), "well_marker_set_compute.json");
  expect_golden(list_operator_catalog(project, markers), "well_marker_set_operators.json");
  const auto top_operators = list_operator_catalog(project, tops);
  // Must stop the test on failure, since entries 0 and 2 are indexed below.
  ASSERT_EQ(top_operators.operators.size(), 3u);
  // Built-in entries take the built-in manifest's values, the residual entry its own.
  EXPECT_EQ(top_operators.operators[0].provider, "tops");
  // The residual entry takes its provider and tags from the asset's family: "tops" here, but
  // "well_markers" and "well-markers" when it is built for a marker set.
  EXPECT_EQ(top_operators.operators[2].provider, "tops");
  EXPECT_EQ(top_operators.operators[2].tags, (std::vector<std::string>{"tops", "horizon", "residual"}));
  EXPECT_EQ(top_operators.operators[2].output_lifecycle, quarvel_operators::OperatorOutputLifecycle::DerivedAsset);
  EXPECT_EQ(top_operators.operators[2].stability, quarvel_operators::OperatorStability::Preview);
}

TEST_F(ComputeCatalogTest, ExternalOperatorsFollowTheLock) {
  const AssetId log = dept_gr_log();
  const AssetId tops = insert_asset_of_kind(project, AssetKind::TopSet, "tops_1");
  const AssetId markers = insert_asset_of_kind(project, AssetKind::WellMarkerSet, "markers_1");
  const AssetId trajectory = insert_asset_of_kind(project, AssetKind::Trajectory, "trajectory_1");
  // The package mixes operators of three families and lists tops_b before tops_a, so sorting by id
  // would give a different order from the manifest order expected below.
  write_text(root / "pkgs/acme.json",
             package_json("acme", "1.0.0",
                          {operator_json("acme:tops_b", "TopSet"), operator_json("acme:markers", "WellMarkerSet"),
                           operator_json("acme:gr", "Log",
                                         R"(,"input_specs":[{"SingleCurve":{"parameter_name":"gr",)"
                                         R"("allowed_types":["GammaRay"]}}])"),
                           operator_json("acme:tops_a", "TopSet")}));
  write_text(root / "pkgs/more.json", package_json("more", "2.0.0", {operator_json("more:tops", "TopSet")}));
  const std::string acme = lock_entry_json("acme", "1.0.0", "path", "pkgs/acme.json");
  // This entry is locked by absolute path while acme uses a path relative to the project root.
  // Both forms must resolve.
  const std::string more = lock_entry_json("more", "2.0.0", "path", (root / "pkgs/more.json").string());

  write_project_lock(root, lock_json({builtin_entry_json(), acme, more}));
  // Traces the full order: built-ins, then acme in manifest order (tops_b, tops_a), then more as
  // the next lock entry, then the residual entry.
  EXPECT_EQ(ids(list_compute_catalog(project, tops)),
            (std::vector<std::string>{"tops:sort_by_depth", "tops:fill_base_from_next_top", "acme:tops_b",
                                      "acme:tops_a", "more:tops", "well_markers:depth_horizon_residuals"}));
  EXPECT_EQ(ids(list_compute_catalog(project, markers)),
            (std::vector<std::string>{"well_markers:depth_horizon_residuals"}));
  // Neither external package has a Trajectory operator, and trajectories get no residual entry, so
  // only the built-ins remain.
  EXPECT_EQ(ids(list_compute_catalog(project, trajectory)),
            (std::vector<std::string>{"trajectory:smooth_inclination", "trajectory:normalize_azimuth"}));
  const auto log_catalog = list_compute_catalog(project, log);
  // 21 is the 20 built-in log functions plus acme:gr. The external entry comes last, so back()
  // picks it here and in the operator catalog.
  ASSERT_EQ(log_catalog.functions.size(), 21u);
  expect_golden(log_catalog.functions.back(), "external_log_entry.json");
  const auto log_operators = list_operator_catalog(project, log);
  expect_golden(log_operators.operators.back(), "external_log_operator.json");

  // Only the external package: no built-ins, no residual entry.
  write_project_lock(root, lock_json({acme}));
  // The file of the package "more" is still on disk, but its operator disappears because only the
  // lock decides what is offered.
  EXPECT_EQ(ids(list_compute_catalog(project, tops)), (std::vector<std::string>{"acme:tops_b", "acme:tops_a"}));
  EXPECT_TRUE(list_compute_catalog(project, markers).functions.empty());
  EXPECT_TRUE(list_operator_catalog(project, markers).operators.empty());
  EXPECT_EQ(ids(list_compute_catalog(project, log)), (std::vector<std::string>{"acme:gr"}));

  // An id provided twice fails both catalogs, whatever the asset.
  write_text(root / "pkgs/clash.json", package_json("clash", "1.0.0", {operator_json("core:gap_flag", "Trajectory")}));
  // The clashing operator is declared for Trajectory, yet the listings below are for a top set and
  // a log. Duplicate ids are therefore checked across all locked packages before anything is
  // filtered by family.
  write_project_lock(root,
                     lock_json({builtin_entry_json(), lock_entry_json("clash", "1.0.0", "path", "pkgs/clash.json")}));
  // The message names the two providers as name@version, in lock order.
  const std::string duplicate =
      "Validation error: operator id 'core:gap_flag' is provided by both 'quarvel-builtins@0.1.0' and 'clash@1.0.0'";
  EXPECT_EQ(error_of([&] { list_compute_catalog(project, tops); }), duplicate);
  EXPECT_EQ(error_of([&] { list_operator_catalog(project, log); }), duplicate);
}

TEST_F(ComputeCatalogTest, KindsWithoutACatalogAndTheOrderOfChecks) {
  // Pairs each refused kind with its message, without the "Validation error: " prefix that the
  // loop adds. RawSourceBundle shares the text of the observation kinds, while WellTimeDepthModel
  // has its own.
  const struct {
    AssetKind kind;
    const char* message;
  } refused[] = {
      // clang-format off
      {AssetKind::WellMarkerHorizonResidualSet, "compute catalog is not implemented for well marker horizon residual assets"},
      {AssetKind::CheckshotVspObservationSet, "compute catalog is not implemented for well time-depth observation/model assets"},
      {AssetKind::ManualTimeDepthPickSet, "compute catalog is not implemented for well time-depth observation/model assets"},
      {AssetKind::WellTieObservationSet, "compute catalog is not implemented for well time-depth observation/model assets"},
      {AssetKind::WellTimeDepthAuthoredModel, "compute catalog is not implemented for well time-depth observation/model assets"},
      // clang-format on
      {AssetKind::RawSourceBundle, "compute catalog is not implemented for well time-depth observation/model assets"},
      {AssetKind::WellTimeDepthModel, "compute catalog is not implemented for well time-depth model assets"},
      {AssetKind::SeismicTraceData, "compute catalog is not implemented for seismic assets yet"},
  };
  int n = 0;
  for (const auto& r : refused) {
    const AssetId id = insert_asset_of_kind(project, r.kind, "asset_" + std::to_string(n++));
    EXPECT_EQ(error_of([&] { list_compute_catalog(project, id); }), std::string("Validation error: ") + r.message);
    // Seismic assets are left out here because their operator catalog takes another path and fails
    // differently, as checked at the end of this test.
    if (r.kind != AssetKind::SeismicTraceData) {
      EXPECT_EQ(error_of([&] { list_operator_catalog(project, id); }), std::string("Validation error: ") + r.message);
    }
  }
  // An unknown id fails at the lookup of the asset, so the error is a storage error rather than a
  // refusal of the kind.
  EXPECT_EQ(error_of([&] { list_compute_catalog(project, AssetId("nope")); }),
            "Storage error: project catalog error: Query returned no rows");

  // A lock that fails to resolve comes before the kind; the seismic operator
  // catalog does not read the lock.
  const AssetId seismic = insert_asset_of_kind(project, AssetKind::SeismicTraceData, "seismic_1");
  const AssetId bundle = insert_asset_of_kind(project, AssetKind::RawSourceBundle, "bundle_1");
  // No test step writes pkgs/gone.json, so resolving this lock fails when the file is opened.
  write_project_lock(root, lock_json({lock_entry_json("gone", "1", "path", "pkgs/gone.json")}));
  const std::string missing = "I/O error: No such file or directory (os error 2)";
  // The loop above got a validation error for these same kinds. Getting the I/O error now shows
  // that the lock is resolved before the kind is judged.
  EXPECT_EQ(error_of([&] { list_compute_catalog(project, seismic); }), missing);
  EXPECT_EQ(error_of([&] { list_compute_catalog(project, bundle); }), missing);
  EXPECT_EQ(error_of([&] { list_operator_catalog(project, bundle); }), missing);
  // It reads the package's metadata instead (this row has no package).
  EXPECT_EQ(error_of([&] {
              // rfind with position 0 can match only at the start, so this is a prefix test. The
              // text after the opening quote is not compared.
              list_operator_catalog(project, seismic);
            }).rfind("Storage error: failed to read seismic asset metadata '", 0),
            0u);
}

// Letters are lowered, digits kept, and each run of other characters becomes one underscore, with
// none left at either end: "  ..Rock  -Physics!! " gives "rock_physics". If nothing remains, the
// id is "operators". The accented letter in "Pétro" counts as a separator and yields a single
// underscore, although it takes two bytes in UTF-8.
TEST(OperatorGroupId, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"Rock Physics", "rock_physics"},
      {"  ..Rock  -Physics!! ", "rock_physics"},
      {"", "operators"},
      {"...", "operators"},
      {"Quality Control", "quality_control"},
      {"Vp/Vs 2", "vp_vs_2"},
      {"Pétro Physik", "p_tro_physik"},
      {"Transforms", "transforms"},
  };
  for (const auto& [category, expected] : cases) EXPECT_EQ(operator_group_id(category), expected) << category;
}

TEST(ComputeParameterDoc, Table) {
  using registry::BooleanParameterDefinition;
  using registry::NumberParameterDefinition;
  using registry::StringParameterDefinition;
  // Compares the compact JSON text, so key order and explicit nulls are part of the expectation. A
  // parameter is required exactly when it has no default; a boolean default of false is still a
  // default and gives "false". Missing bounds do not affect this. 1e21 is written out as 22 digits
  // with no exponent, and the numbers are passed on without checking the default against the
  // bounds.
  const struct {
    registry::ComputeParameterDefinition definition;
    const char* doc;
  } cases[] = {
      {NumberParameterDefinition{"window", "Window", "Samples", 5.0, 1.0, 501.0, "samples"},
       R"({"name":"window","label":"Window","description":"Samples","value_kind":"number","required":false,)"
       R"("default_value":"5","units":"samples","options":[],"minimum":"1","maximum":"501"})"},
      {NumberParameterDefinition{"angle", "Angle", "Degrees", 0.25, -90.0, 0.000001, std::nullopt},
       R"({"name":"angle","label":"Angle","description":"Degrees","value_kind":"number","required":false,)"
       R"("default_value":"0.25","units":null,"options":[],"minimum":"-90","maximum":"0.000001"})"},
      {NumberParameterDefinition{"k", "K", "No default", std::nullopt, std::nullopt, 1e21, std::nullopt},
       R"({"name":"k","label":"K","description":"No default","value_kind":"number","required":true,)"
       R"("default_value":null,"units":null,"options":[],"minimum":null,"maximum":"1000000000000000000000"})"},
      {StringParameterDefinition{"survey", "Survey", "Which", std::nullopt},
       R"({"name":"survey","label":"Survey","description":"Which","value_kind":"string","required":true,)"
       R"("default_value":null,"units":null,"options":[],"minimum":null,"maximum":null})"},
      {StringParameterDefinition{"mode", "Mode", "How", "fast"},
       R"({"name":"mode","label":"Mode","description":"How","value_kind":"string","required":false,)"
       R"("default_value":"fast","units":null,"options":[],"minimum":null,"maximum":null})"},
      {BooleanParameterDefinition{"flag", "Flag", "On", false},
       R"({"name":"flag","label":"Flag","description":"On","value_kind":"boolean","required":false,)"
       R"("default_value":"false","units":null,"options":["true","false"],"minimum":null,"maximum":null})"},
      {BooleanParameterDefinition{"b", "B", "Maybe", std::nullopt},
       R"({"name":"b","label":"B","description":"Maybe","value_kind":"boolean","required":true,)"
       R"("default_value":null,"units":null,"options":["true","false"],"minimum":null,"maximum":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_compact(compute_parameter_doc(c.definition)), c.doc);
}

TEST(ComputeCatalogConversions, ResidualEntryAndFamilies) {
  // Built without a project or a lock, so the conversions below are tested on their own.
  const auto entry = well_marker_horizon_residual_catalog_entry(AssetSemanticFamily::WellMarkerSet);
  EXPECT_EQ(entry.metadata.provider, "well_markers");
  EXPECT_EQ(entry.metadata.tags, (std::vector<std::string>{"well-markers", "horizon", "residual"}));
  EXPECT_EQ(entry.input_specs, std::vector<registry::ComputeInputSpec>{registry::WellMarkerSetInputSpec{}});
  // The null manifest selects the path for entries that no package describes, where provider and
  // tags come from the entry's own metadata.
  const auto op = operator_catalog_entry_from_compute_entry(AssetSemanticFamily::WellMarkerSet, entry, nullptr);
  EXPECT_EQ(json::to_compact(op.detail), R"({"well_marker_compute":{"input_kinds":["well_marker_set_asset"],)"
                                         R"("parameter_names":["survey_asset_id","horizon_id","marker_name"]}})");
  // The short help and the markdown help carry the same text for this entry.
  EXPECT_EQ(json::to_compact(op.documentation),
            R"({"short_help":"Sample a depth-domain horizon at each marker XY and compute residual = marker TVD - )"
            R"(horizon depth.","help_markdown":"Sample a depth-domain horizon at each marker XY and compute )"
            R"(residual = marker TVD - horizon depth.","help_url":null})");
  EXPECT_EQ(op.group_id, "interpretation");
  EXPECT_TRUE(op.signatures.empty());
  EXPECT_EQ(json::to_compact(project_contracts::project_compute_contract_ref("x")),
            R"({"schema_id":"quarvel.project.compute.v1","contract_id":"x"})");
  EXPECT_EQ(json::to_compact(operator_availability_from_compute(registry::UnavailableCompute{{"a", "b"}})),
            R"({"unavailable":{"reasons":["a","b"]}})");
  const std::pair<AssetSemanticFamily, const char*> subjects[] = {
      {AssetSemanticFamily::Log, R"("log")"},
      {AssetSemanticFamily::Trajectory, R"("trajectory")"},
      {AssetSemanticFamily::TopSet, R"("top_set")"},
      {AssetSemanticFamily::WellMarkerSet, R"("well_marker_set")"},
      {AssetSemanticFamily::PressureObservation, R"("pressure_observation")"},
      {AssetSemanticFamily::DrillingObservation, R"("drilling_observation")"},
  };
  for (const auto& [family, subject] : subjects) {
    EXPECT_EQ(json::to_compact(operator_subject_kind_for_compute_asset_family(family)), subject);
    // The same marker entry is converted for each family in the table, because the family
    // argument, not the entry, chooses the kind of detail. The family read back from that detail
    // must agree with the direct mapping, or an operator would carry details of another family.
    const auto detail = operator_detail_from_compute_entry(family, entry);
    EXPECT_EQ(quarvel_operators::family_of(detail), operator_family_for_compute_asset_family(family));
  }
}

}  // namespace compute_catalogs_test
}  // namespace
}  // namespace quarvel_project::project
