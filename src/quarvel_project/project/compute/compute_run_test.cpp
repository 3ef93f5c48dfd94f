// Compute runs in real projects: the request document, the string parameter
// readers, the row roads through the imports, the derived log document, the
// refusals by asset kind, and publications that fail.

#include "quarvel_project/project/compute/compute_run.hpp"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/package.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/compute/compute_test_support.hpp"
#include "quarvel_project/project/compute/derived_outputs.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/packages/structured_import.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"
#include "quarvel_project/project/well_views/log_curves.hpp"

namespace quarvel_project::project {
namespace {
namespace compute_run_test {

namespace pa = project_assets;
using quarvel_compute::functions::ComputeParameterValue;
using quarvel_core::asset::CurveItem;
using quarvel_core::asset::LasFile;
using quarvel_core::asset::LasValue;
using quarvel_core::asset::MnemonicCase;
using quarvel_core::asset::SectionItems;
using quarvel_compute::semantics::CurveSemanticType;
using testing::error_text;
using testing::exec_sql;
using testing::list_tree;
using testing::scratch_dir;
using testing::TempDir;
using testing::write_text;

// Reads the text through the json_record description of the request, so these tests cover the same
// field list that the header declares. A json::Error is let through and fails the calling test.
ProjectComputeRunRequest parse(const std::string& text) {
  return quarvel_platform::json::from_str<ProjectComputeRunRequest>(text);
}

// Turns a refusal into its message. A text that parses gives "no error", which contains none of
// the expected messages, so a case that is wrongly accepted still fails its check.
std::string parse_error(const std::string& text) {
  try {
    parse(text);
  } catch (const quarvel_platform::json::Error& e) {
    return e.what();
  }
  return "no error";
}

// Parameters are written as one-key objects whose key names the variant, so {"Number":3} becomes
// Number(3) and {"String":"x"} becomes String("x"). The extra key "other" is passed over without
// an error.
TEST(ComputeRunRequest, ReadsTheFourRequiredKeysAndTwoOptionalOnes) {
  ProjectComputeRunRequest r =
      parse(R"({"source_asset_id":"a1","function_id":"core:gap_flag","curve_bindings":{"curve":"GR"},)"
            R"("parameters":{"window":{"Number":3},"label":{"String":"x"}},"output_collection_name":"Out",)"
            R"("output_mnemonic":"M","other":1})");
  EXPECT_EQ(r.source_asset_id.text, "a1");
  EXPECT_EQ(r.function_id, "core:gap_flag");
  EXPECT_EQ(r.curve_bindings.at("curve"), "GR");
  EXPECT_EQ(r.parameters.at("window"), ComputeParameterValue::Number(3));
  EXPECT_EQ(r.parameters.at("label"), ComputeParameterValue::String("x"));
  EXPECT_EQ(r.output_collection_name, "Out");
  EXPECT_EQ(r.output_mnemonic, "M");

  // Null reads as absent; empty maps are accepted; an empty name is a name.
  ProjectComputeRunRequest n = parse(R"({"source_asset_id":"a1","function_id":"f","curve_bindings":{},"parameters":{},)"
                                     R"("output_collection_name":null,"output_mnemonic":null})");
  EXPECT_FALSE(n.output_collection_name.has_value());
  EXPECT_FALSE(n.output_mnemonic.has_value());
  EXPECT_TRUE(n.curve_bindings.empty());
  // An empty string must stay distinct from an absent name: an absent name makes the run derive
  // one from the source collection, while an empty one is used as given.
  EXPECT_EQ(parse(R"({"source_asset_id":"a","function_id":"f","curve_bindings":{},"parameters":{},)"
                  R"("output_collection_name":""})")
                .output_collection_name,
            "");
}

// The first four cases each leave out one required key. The fifth gives function_id twice with
// different values, which must be refused and not settled by taking the first or the last. The
// sixth puts a number where a binding needs a curve name.
TEST(ComputeRunRequest, RefusesMissingAndRepeatedKeys) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"function_id":"f","curve_bindings":{},"parameters":{}})", "missing field `source_asset_id`"},
      {R"({"source_asset_id":"a","curve_bindings":{},"parameters":{}})", "missing field `function_id`"},
      {R"({"source_asset_id":"a","function_id":"f","parameters":{}})", "missing field `curve_bindings`"},
      {R"({"source_asset_id":"a","function_id":"f","curve_bindings":{}})", "missing field `parameters`"},
      {R"({"source_asset_id":"a","function_id":"f","curve_bindings":{},"parameters":{},"function_id":"g"})",
       "duplicate field `function_id`"},
      {R"({"source_asset_id":"a","function_id":"f","curve_bindings":{"x":1},"parameters":{}})",
       "invalid type: integer `1`, expected a string"},
  };
  // The expected message is searched for inside the error, so any text the codec puts around it
  // does not matter. The input text is printed to tell which case failed.
  for (const auto& c : cases) EXPECT_NE(parse_error(c.text).find(c.message), std::string::npos) << c.text;
}

// The value "blank" holds a no-break space between two plain ones, so the trimming has to know
// Unicode white space and not just ASCII. With an ASCII trim it would count as a present value.
TEST(StringComputeParameters, TrimTextAndTreatOtherVariantsAsAbsent) {
  ComputeParameters p{{"name", ComputeParameterValue::String("  Top A \t")},
                      {"blank", ComputeParameterValue::String(" \u00a0 ")},
                      {"number", ComputeParameterValue::Number(5)},
                      {"flag", ComputeParameterValue::Boolean(true)}};
  EXPECT_EQ(optional_string_compute_parameter(p, "name"), "Top A");
  EXPECT_EQ(required_string_compute_parameter(p, "name"), "Top A");
  // The four ways of having no usable text are a blank string, a number, a boolean and a missing
  // key. All end the same way, because the required reader is built on the optional one and throws
  // when that returns nothing.
  for (const char* name : {"blank", "number", "flag", "absent"}) {
    EXPECT_FALSE(optional_string_compute_parameter(p, name).has_value()) << name;
    EXPECT_EQ(error_text([&] { required_string_compute_parameter(p, name); }),
              std::string("Validation error: parameter '") + name + "' is required");
  }
}

// Checks the record builder by itself, without a project, so the fields that depend on a stored
// source can be seen at their starting values.
TEST(StructuredExecutionRecords, BindingAndBuiltInManifest) {
  auto binding = structured_compute_input_binding("tops_rows", "tops");
  EXPECT_EQ(binding.parameter_name, "tops_rows");
  EXPECT_EQ(binding.curve_name, "tops");
  EXPECT_EQ(binding.semantic_type, CurveSemanticType::Computed);

  ComputeParameters params{{"horizon_id", ComputeParameterValue::String("h1")}};
  auto m = builtin_structured_execution_manifest("well_markers:depth_horizon_residuals", "tops",
                                                 "Compute Depth-Horizon Residuals", {binding}, params, "residuals");
  EXPECT_EQ(m.function_id, "well_markers:depth_horizon_residuals");
  EXPECT_EQ(m.provider, "tops");
  EXPECT_EQ(m.function_name, "Compute Depth-Horizon Residuals");
  EXPECT_EQ(m.function_version, "1.0.0");
  EXPECT_EQ(m.operator_package, "quarvel-builtins");
  EXPECT_EQ(m.operator_package_version, "0.1.0");
  EXPECT_EQ(m.operator_runtime, quarvel_compute::functions::OperatorRuntimeKind::Host);
  EXPECT_TRUE(m.deterministic);
  // The builder is given no source asset, so both ids start empty and the time starts at zero. In
  // a published run the two ids are those of the source, as the tops test below checks.
  EXPECT_EQ(m.source_asset_id, "");
  EXPECT_EQ(m.source_logical_asset_id, "");
  EXPECT_EQ(m.inputs, std::vector<ComputeInputBinding>{binding});
  EXPECT_EQ(m.parameters, params);
  EXPECT_EQ(m.output_curve_name, "residuals");
  EXPECT_EQ(m.output_curve_type, CurveSemanticType::Computed);
  EXPECT_EQ(m.executed_at_unix_seconds, 0u);
}

// ------------------------------------------------------------ derived log document

LasFile two_curve_source() {
  // Three items in all: the index DEPT and two data curves, GR and RHOB. The data curves are there
  // to show that a derived log does not take them over.
  LasFile f;
  f.index = {"DEPT", "DEPT", "M", quarvel_core::asset::IndexKind::Depth};
  std::vector<CurveItem> items;
  items.emplace_back("DEPT", "M", LasValue(), "Depth", std::vector<LasValue>{1.0, 2.0, 3.0});
  items.emplace_back("GR", "GAPI", LasValue(), "Gamma", std::vector<LasValue>{10.0, 20.0, 30.0});
  items.emplace_back("RHOB", "G/C3", LasValue(), "Density", std::vector<LasValue>{2.0, 2.1, 2.2});
  // The Upper rule makes names that differ just in case count as the same mnemonic, which is what
  // sets "dept" against "DEPT" in the test below.
  f.curves = SectionItems<CurveItem>::from_items(std::move(items), MnemonicCase::Upper);
  f.summary.las_version = "2.0";
  // One issue is put in the list while the summary's own count is left alone, so the derived log's
  // issue_count of 1 has something to be measured against.
  f.issues.push_back({});
  return f;
}

// Builds the document directly from hand-made records, with no project or package on disk. The
// middle value of the computed curve is absent and must survive as a gap without turning the
// column into a non-numeric one.
TEST(DerivedLogFile, HoldsTheIndexAndTheComputedCurveWithAbsentValuesAsNaN) {
  LasFile source = two_curve_source();
  AssetRecord asset;
  asset.package_path = "/p/assets/logs/src.laspkg";
  AssetCollectionRecord out;
  out.name = "Logs / Derived / Gap Flags";
  ComputeExecutionManifest exec;
  exec.function_id = "core:gap_flag";
  exec.executed_at_unix_seconds = 42;
  ComputedCurve curve;
  curve.curve_name = "dept";  // named like the index under the case rule
  curve.original_mnemonic = "dept";
  curve.values = {1.0, std::nullopt, 3.0};

  LasFile d = build_derived_log_file(source, asset, out, AssetId("asset_9"), curve, exec);
  ASSERT_EQ(d.curves.len(), 2u);
  // Both names clash under the case rule, so both get a suffix by position: the index comes first
  // as DEPT:1 and the computed curve follows as dept:2. Each keeps its own spelling.
  EXPECT_EQ(d.curves.items[0].session_mnemonic(), "DEPT:1");
  EXPECT_EQ(d.curves.items[1].session_mnemonic(), "dept:2");
  EXPECT_EQ(d.curves.items[1].unit, "");
  EXPECT_EQ(d.curves.items[1].description, "");
  // Stays numeric: the absent row reads back as NaN, hence absent.
  auto values = d.curves.items[1].numeric_data();
  // An ASSERT, because the next lines dereference the optional.
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ((*values)[0], 1.0);
  // NaN is unequal to itself, so the gap has to be tested with isnan and not by comparison.
  EXPECT_TRUE(std::isnan((*values)[1]));
  EXPECT_EQ(d.summary.source_path, "/p/assets/logs/src.laspkg");
  // The name is made of the collection name and the new asset id. Spaces become underscores while
  // the slashes stay: "Logs / Derived" turns into "Logs_/_Derived".
  EXPECT_EQ(d.summary.original_filename, "Logs_/_Derived_/_Gap_Flags-asset_9.las");
  EXPECT_EQ(d.summary.source_fingerprint, quarvel_core::dto::revision_token_for_bytes("compute", "core:gap_flag").text);
  EXPECT_EQ(d.summary.row_count, 3u);
  // The index and the computed curve, against three curves in the source: the counts describe the
  // derived document, not the log it came from.
  EXPECT_EQ(d.summary.curve_count, 2u);
  EXPECT_EQ(d.summary.issue_count, 1u);
  EXPECT_EQ(d.summary.las_version, "2.0");
  EXPECT_EQ(d.provenance.original_filename, d.summary.original_filename);
  // The import time of a derived log is the time of its execution, set to 42 above.
  EXPECT_EQ(d.provenance.imported_at_unix_seconds, 42u);
  // The fingerprint names the function, not the source.
  AssetRecord other;
  other.package_path = "/elsewhere";
  EXPECT_EQ(build_derived_log_file(source, other, out, AssetId("asset_8"), curve, exec).summary.source_fingerprint,
            d.summary.source_fingerprint);
}

// ------------------------------------------------------------ runs in a project

class ComputeRunTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, and each of these needs the one before it:
  // the project is created at root, which lies in dir. They are destroyed in reverse, so the
  // project goes before its directory. Keep this order.
  TempDir dir = scratch_dir();
  fs::path root = dir / "project";
  QuarvelProject project = QuarvelProject::create(root);
  AssetBindingInput binding{"W-1", "ST1", std::nullopt, std::nullopt, {}};
  // The row imports take their rows from vectors in the tests. This file gives them a source path
  // that exists, and its content has no bearing on the rows.
  fs::path source = dir / "rows.csv";
  void SetUp() override { write_text(source, "rows\n"); }

  // Leaves curve_bindings and output_mnemonic unset, since the row families are read whole and
  // need neither. The log tests add their bindings to the returned request themselves.
  ProjectComputeRunRequest request(const AssetId& id, std::string function_id, ComputeParameters parameters = {},
                                   std::optional<std::string> collection = std::nullopt) {
    ProjectComputeRunRequest r;
    r.source_asset_id = id;
    r.function_id = std::move(function_id);
    r.parameters = std::move(parameters);
    r.output_collection_name = std::move(collection);
    return r;
  }

  // Imports one row family through the general structured import. The caller supplies the three
  // parts that differ by family: how the rows are written to a folder, their metadata and their
  // extent. The pressure and drilling rows come in this way, while tops and trajectories have
  // import functions of their own.
  template <typename Row, typename Write, typename Metadata, typename Extent>
  LogAssetImportResult import_rows(AssetKind kind, const std::string& name, const std::vector<Row>& rows, Write write,
                                   Metadata metadata, Extent extent) {
    return import_structured_asset_with_supporting_sources(
        project, source, binding, kind, name, [&](const fs::path& folder) { write(folder, rows); }, metadata(rows),
        structured_asset_extent(kind, extent(rows)), std::nullopt, std::nullopt, {});
  }

  // Everything a refused run must leave alone.
  std::string snapshot() {
    // Joins the project's file tree and two catalog tables into one text, so a single comparison
    // covers leftover files, new rows and changed states. The queries are ordered by id, so two
    // snapshots of an unchanged project compare equal.
    std::string s;
    for (const auto& e : list_tree(root)) s += e + "\n";
    auto db = testing::open_catalog(project);
    // The status is included because superseding an asset changes its row without adding one. A
    // list of ids alone would miss it.
    auto stmt = db.prepare("SELECT id, status FROM assets ORDER BY id");
    while (stmt.step()) s += stmt.column_text(0) + " " + stmt.column_text(1) + "\n";
    // A run can create its receiving collection, so a refused one must not leave an empty
    // collection behind.
    auto c = db.prepare("SELECT id, name FROM asset_collections ORDER BY id");
    while (c.step()) s += c.column_text(0) + " " + c.column_text(1) + "\n";
    return s;
  }
};

std::optional<double> opt(double v) { return v; }

// Follows one derived version through the whole of its manifest, then runs the same request again
// to see the versioning. The second half covers the filling of base depths on another set.
TEST_F(ComputeRunTest, TopsSortAndFillPublishDerivedTopSets) {
  // First and Third share the depth 2000 to show how ties come out, and Mid lies above both
  // although it is listed between them.
  std::vector<pa::TopRow> rows = {
      {"First", 2000.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"Mid", 1500.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"Third", 2000.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  auto imported = import_tops_rows_with_supporting_sources(project, source, binding, std::string("Tops"), rows, {});
  const AssetId src = imported.asset.id;

  ProjectComputeRunResult sorted = run_compute(project, request(src, "tops:sort_by_depth"));
  // The request names no output collection, so the name is put together from the source
  // collection, the word Derived and the function's display name.
  EXPECT_EQ(sorted.collection.name, "Tops / Derived / Sort Tops by Depth");
  EXPECT_EQ(sorted.collection.asset_kind, AssetKind::TopSet);
  EXPECT_EQ(sorted.asset.asset_kind, AssetKind::TopSet);
  EXPECT_EQ(sorted.asset.status, AssetStatus::Bound);
  EXPECT_EQ(fs::path(sorted.asset.package_path), root / "assets" / "tops" / (sorted.asset.id.text + ".quarvel-asset"));
  std::vector<std::string> names;
  for (const auto& r : read_tops(project, sorted.asset.id)) names.push_back(r.name);
  // Mid at 1500 moves to the front. The two tops at 2000 keep the order they were imported in, so
  // the sort has to be stable.
  EXPECT_EQ(names, (std::vector<std::string>{"Mid", "First", "Third"}));

  // The manifest, key by key.
  const auto& m = sorted.asset.manifest;
  EXPECT_EQ(m.asset_kind, AssetKind::TopSet);
  EXPECT_EQ(m.asset_schema_version, "0.1.0");
  // The logical id belongs to the collection and so is shared by its versions, while the storage
  // id on the next line names this one version.
  EXPECT_EQ(m.logical_asset_id, sorted.collection.logical_asset_id);
  EXPECT_EQ(m.storage_asset_id, sorted.asset.id);
  EXPECT_EQ(m.well_id, imported.asset.well_id);
  EXPECT_EQ(m.wellbore_id, imported.asset.wellbore_id);
  EXPECT_EQ(m.asset_collection_id, sorted.collection.id);
  EXPECT_EQ(m.source_artifacts, imported.asset.manifest.source_artifacts);
  // The source of a derived version is the package it was computed from, not the file that was
  // first imported. The artifacts of that first import are carried over separately, as checked
  // just above.
  EXPECT_EQ(m.provenance.source_path, imported.asset.package_path);
  EXPECT_EQ(m.provenance.original_filename, "derived-tops:sort_by_depth");
  EXPECT_EQ(m.provenance.source_fingerprint,
            quarvel_core::dto::revision_token_for_bytes("compute", "tops:sort_by_depth").text);
  // The provenance, creation and import times all equal the execution time in the record, so the
  // manifest and its execution record cannot disagree about when the run took place.
  EXPECT_EQ(m.provenance.imported_at_unix_seconds, sorted.execution.executed_at_unix_seconds);
  EXPECT_TRUE(m.diagnostics.empty());
  EXPECT_EQ(m.extents.index_kind, quarvel_core::asset::IndexKind::Depth);
  // The extent is that of the computed rows: the shallowest top is at 1500 and the deepest at
  // 2000.
  EXPECT_EQ(m.extents.start, 1500.0);
  EXPECT_EQ(m.extents.stop, 2000.0);
  EXPECT_EQ(m.extents.row_count, 3u);
  // The descriptors cover the metadata and the data file. The package also holds
  // asset_manifest.json, which does not list itself.
  ASSERT_EQ(m.bulk_data_descriptors.size(), 2u);
  EXPECT_EQ(m.bulk_data_descriptors[0].relative_path, "metadata.json");
  EXPECT_EQ(m.bulk_data_descriptors[1].relative_path, "data.parquet");
  EXPECT_EQ(m.bulk_data_descriptors[1].media_type, "application/vnd.apache.parquet");
  EXPECT_EQ(m.bulk_data_descriptors[1].role, "bulk_data");
  EXPECT_EQ(m.reference_metadata, imported.asset.manifest.reference_metadata);
  EXPECT_EQ(m.created_at_unix_seconds, sorted.execution.executed_at_unix_seconds);
  EXPECT_EQ(m.imported_at_unix_seconds, sorted.execution.executed_at_unix_seconds);
  // The first version in a fresh collection replaces nothing. Its tie to the source is
  // derived_from, which holds the source's logical id and not the id of one stored version.
  EXPECT_FALSE(m.supersedes.has_value());
  EXPECT_EQ(m.derived_from, imported.asset.logical_asset_id);
  EXPECT_TRUE(m.curve_semantics.empty());
  ASSERT_TRUE(m.compute_manifest.has_value());
  // The result hands back the record exactly as stored. It already carries the source ids that the
  // bare builder leaves empty.
  EXPECT_EQ(*m.compute_manifest, sorted.execution);
  EXPECT_EQ(sorted.execution.source_asset_id, src.text);
  EXPECT_EQ(sorted.execution.source_logical_asset_id, imported.asset.logical_asset_id.text);
  EXPECT_EQ(sorted.execution.inputs,
            (std::vector<ComputeInputBinding>{structured_compute_input_binding("tops_rows", "tops")}));
  // Reading the asset again from the catalog must give the same record that the run returned,
  // manifest included.
  EXPECT_EQ(project.asset_by_id(sorted.asset.id), sorted.asset);

  // The same request finds the collection made by the first run and adds a version to it. The
  // first version is then marked superseded, and the new manifest names it.
  ProjectComputeRunResult again = run_compute(project, request(src, "tops:sort_by_depth"));
  EXPECT_EQ(again.collection.id, sorted.collection.id);
  EXPECT_EQ(again.asset.manifest.supersedes, sorted.asset.id);
  EXPECT_EQ(project.asset_by_id(sorted.asset.id).status, AssetStatus::Superseded);
  // A derived top set changes no definitive pointer.
  EXPECT_EQ(project.wellbore_by_id(imported.asset.wellbore_id).definitive_top_set_asset_id, src);

  // B already has a base of 1700, which lies above its own top of 1800. The odd value is
  // deliberate: it shows that an existing base is left as it is.
  std::vector<pa::TopRow> with_base = {
      {"A", 1500.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"B", 1800.0, opt(1700.0), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"C", 2000.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  auto second_set =
      import_tops_rows_with_supporting_sources(project, source, binding, std::string("Picks"), with_base, {});
  auto filled = run_compute(project, request(second_set.asset.id, "tops:fill_base_from_next_top"));
  std::vector<std::optional<double>> bases;
  for (const auto& r : read_tops(project, filled.asset.id)) bases.push_back(r.base_depth);
  // A takes the top of B, 1800, as its base. B keeps its 1700. C is the last and has no next top,
  // so its base stays absent.
  EXPECT_EQ(bases, (std::vector<std::optional<double>>{1800.0, 1700.0, std::nullopt}));
  EXPECT_EQ(filled.collection.name, "Picks / Derived / Fill Base Depths");
}

TEST_F(ComputeRunTest, TrajectoryRunsDropTheSubseaDepth) {
  // Every station has a subsea depth, so its absence afterwards comes from the run and not from
  // the input. The azimuths include a negative angle, one of two full turns and one of exactly
  // 360, and the second station has no inclination.
  std::vector<pa::TrajectoryRow> rows = {{100.0, opt(99.0), opt(-10.0), opt(-90.0), opt(10.0), opt(0.0), opt(0.0)},
                                         {200.0, opt(198.0), opt(-110.0), opt(720.0), std::nullopt, opt(1.0), opt(1.0)},
                                         {300.0, opt(297.0), opt(-210.0), opt(360.0), opt(30.0), opt(2.0), opt(2.0)},
                                         {400.0, opt(396.0), opt(-310.0), opt(359.5), opt(40.0), opt(3.0), opt(3.0)}};
  auto imported = import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
      project, source, binding, std::string("Survey"), rows, std::nullopt, {});
  auto smoothed = run_compute(project, request(imported.asset.id, "trajectory:smooth_inclination",
                                               {{"window", ComputeParameterValue::Number(3)}}));
  EXPECT_EQ(smoothed.collection.name, "Survey / Derived / Smooth Inclination");
  auto out = read_trajectory_rows(project, smoothed.asset.id);
  ASSERT_EQ(out.size(), 4u);
  // With a window of three over 10, absent, 30, 40, the average is taken over the values present.
  // The first row has 10 alone, the second (10 + 30) / 2 = 20 and the third (30 + 40) / 2 = 35. A
  // gap is therefore filled from its neighbours.
  EXPECT_EQ(out[0].inclination_deg, 10.0);
  EXPECT_EQ(out[1].inclination_deg, 20.0);
  EXPECT_EQ(out[2].inclination_deg, 35.0);
  // The compute rows have no subsea field, so trajectory_rows_from_compute can put nothing there,
  // even for a function that changes just the inclination.
  for (const auto& r : out) EXPECT_FALSE(r.true_vertical_depth_subsea.has_value()) << r.measured_depth;
  // Columns the function does not touch come through the conversion both ways unchanged. Since the
  // rows are built by position, a swapped pair of fields would show up here.
  EXPECT_EQ(out[1].true_vertical_depth, 198.0);
  EXPECT_EQ(out[3].easting_offset, 3.0);

  auto wrapped = run_compute(project, request(imported.asset.id, "trajectory:normalize_azimuth"));
  std::vector<std::optional<double>> azimuths;
  for (const auto& r : read_trajectory_rows(project, wrapped.asset.id)) azimuths.push_back(r.azimuth_deg);
  // The angles are brought into the range from 0 up to but not including 360: -90 becomes 270, and
  // both 720 and 360 become 0. The value 359.5 is already in range and stays.
  EXPECT_EQ(azimuths, (std::vector<std::optional<double>>{270.0, 0.0, 0.0, 359.5}));
  // A derived survey does not become the wellbore's definitive trajectory. That pointer stays on
  // the imported one.
  EXPECT_EQ(project.wellbore_by_id(imported.asset.wellbore_id).definitive_trajectory_asset_id, imported.asset.id);
}

// Runs the two remaining row families, with absent values and untidy labels in the input.
TEST_F(ComputeRunTest, PressureAndDrillingRuns) {
  // clang-format off
  std::vector<pa::PressureObservationRow> pressures = {{opt(1000.0), 100.0, std::string(" gas "), std::nullopt, std::nullopt},
                                                       {opt(1010.0), 110.0, std::nullopt, std::nullopt, std::nullopt},
                                                       {opt(1020.0), 120.0, std::string("Oil"), std::nullopt, std::nullopt},
                                                       {opt(1030.0), 130.0, std::string("w"), std::nullopt, std::nullopt}};
  auto p = import_rows(AssetKind::PressureObservation, "Pressure", pressures, pa::write_pressure_package,
                       pa::pressure_metadata, pa::pressure_extent);
  auto smoothed = run_compute(project, request(p.asset.id, "pressure:moving_average", {{"window", ComputeParameterValue::Number(3)}}));
  // clang-format on
  EXPECT_EQ(smoothed.collection.name, "Pressure / Derived / Smooth Pressure");
  EXPECT_EQ(smoothed.asset.asset_kind, AssetKind::PressureObservation);
  std::vector<double> values;
  for (const auto& r : read_pressure_observations(project, smoothed.asset.id)) values.push_back(r.pressure);
  // At the ends the window of three holds two values: (100 + 110) / 2 = 105 and (120 + 130) / 2 =
  // 125. The inner rows average three values and stay at 110 and 120.
  EXPECT_EQ(values, (std::vector<double>{105.0, 110.0, 120.0, 125.0}));
  auto phases = run_compute(project, request(p.asset.id, "pressure:normalize_phase_labels"));
  std::vector<std::optional<std::string>> labels;
  for (const auto& r : read_pressure_observations(project, phases.asset.id)) labels.push_back(r.phase);
  // Labels are trimmed and put in capitals, and nothing more: "w" becomes "W" and is not spelled
  // out. An absent phase stays absent.
  EXPECT_EQ(labels, (std::vector<std::optional<std::string>>{"GAS", std::nullopt, "OIL", "W"}));

  std::vector<pa::DrillingObservationRow> drilling = {
      {opt(500.0), "lost-circulation", opt(2.0), std::string("m3"), std::nullopt, std::nullopt},
      {opt(510.0), "kick  taken", std::nullopt, std::nullopt, std::nullopt, std::string("note")},
      {opt(520.0), "x", opt(4.0), std::nullopt, std::nullopt, std::nullopt}};
  auto d = import_rows(AssetKind::DrillingObservation, "Drilling", drilling, pa::write_drilling_package,
                       pa::drilling_metadata, pa::drilling_extent);
  auto kinds = run_compute(project, request(d.asset.id, "drilling:normalize_event_kind", {}, std::string("")));
  EXPECT_EQ(kinds.collection.name, "");  // an empty name is used unchanged
  std::vector<std::string> events;
  for (const auto& r : read_drilling_observations(project, kinds.asset.id)) events.push_back(r.event_kind);
  // Every space or hyphen becomes one underscore. The two spaces in "kick  taken" therefore give
  // two underscores and are not merged into one.
  EXPECT_EQ(events, (std::vector<std::string>{"LOST_CIRCULATION", "KICK__TAKEN", "X"}));
  auto avg = run_compute(project, request(d.asset.id, "drilling:moving_average_value"));
  std::vector<std::optional<double>> averaged;
  for (const auto& r : read_drilling_observations(project, avg.asset.id)) averaged.push_back(r.value);
  // Run without a window parameter, over 2, absent, 4. The result is that of a window of three:
  // the ends see one value each, and the middle row gets (2 + 4) / 2 = 3.
  EXPECT_EQ(averaged, (std::vector<std::optional<double>>{2.0, 3.0, 4.0}));
  // The record keeps the parameters as they were requested. A default the function falls back on
  // is not written into it.
  EXPECT_EQ(avg.execution.parameters, ComputeParameters{});
}

// Naming the source's own collection as the output is allowed. The derived version then joins that
// collection and replaces its source, whereas the default name keeps the two apart.
TEST_F(ComputeRunTest, TheSourceCollectionAsOutputSupersedesTheSource) {
  std::vector<pa::TopRow> rows = {{"A", 2.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                  {"B", 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  auto imported = import_tops_rows_with_supporting_sources(project, source, binding, std::string("Tops"), rows, {});
  auto out = run_compute(project, request(imported.asset.id, "tops:sort_by_depth", {}, std::string("Tops")));
  EXPECT_EQ(out.collection.id, imported.collection.id);
  EXPECT_EQ(out.asset.manifest.supersedes, imported.asset.id);
  EXPECT_EQ(project.asset_by_id(imported.asset.id).status, AssetStatus::Superseded);
}

// The table holds the nine kinds that ensure_compute_execution_supported refuses, five of which
// share one message. A kind added to the refusals there needs a row here.
TEST_F(ComputeRunTest, RefusalsByAssetKindComeAfterTheLockAndChangeNothing) {
  struct Case {
    AssetKind kind;
    const char* message;
  } cases[] = {
      {AssetKind::WellMarkerSet, "compute execution is not implemented for well marker set assets"},
      {AssetKind::WellMarkerHorizonResidualSet,
       "compute execution is not implemented for well marker horizon residual assets"},
      {AssetKind::CheckshotVspObservationSet,
       "compute execution is not implemented for well time-depth observation/model assets"},
      {AssetKind::ManualTimeDepthPickSet,
       "compute execution is not implemented for well time-depth observation/model assets"},
      {AssetKind::WellTieObservationSet,
       "compute execution is not implemented for well time-depth observation/model assets"},
      {AssetKind::WellTimeDepthAuthoredModel,
       "compute execution is not implemented for well time-depth observation/model assets"},
      {AssetKind::RawSourceBundle, "compute execution is not implemented for well time-depth observation/model assets"},
      {AssetKind::WellTimeDepthModel, "compute execution is not implemented for well time-depth model assets"},
      {AssetKind::SeismicTraceData, "compute execution is not implemented for seismic assets yet"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The asset is put in directly, without an import, and the counter gives each one a name of
    // its own. The snapshot is taken after this, so that it includes the new asset.
    AssetId id = testing::insert_asset_of_kind(project, c.kind, "kind_" + std::to_string(n++));
    const std::string before = snapshot();
    // The function id is a built-in one that the lock resolves, so the run gets past the lock and
    // the refusal comes from the asset kind.
    EXPECT_EQ(error_text([&] { run_compute(project, request(id, "core:moving_average")); }),
              std::string("Validation error: ") + c.message);
    // An id missing from the lock is refused first, whatever the kind.
    EXPECT_EQ(error_text([&] { run_compute(project, request(id, "acme:none")); }),
              "Validation error: operator 'acme:none' is not available in this project's operator lock");
    // One comparison after both refusals, so neither of them may have left a file, an asset or a
    // collection.
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(ComputeRunTest, ExternalPackagesAndTheResidualRoadAreRefusedInThisBuild) {
  // The package file lies inside the project, and the lock below names it by its path relative to
  // the project root. The built-in entry is kept in the lock next to it.
  write_text(root / "pkgs" / "acme.json", testing::package_json("acme", "1.0.0", {testing::operator_json("acme:gr")}));
  testing::write_project_lock(
      root, testing::lock_json({testing::builtin_entry_json(),
                                testing::lock_entry_json("acme", "1.0.0", "path", std::string("pkgs/acme.json"))}));
  std::vector<pa::TopRow> rows = {{"A", 2.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  auto imported = import_tops_rows_with_supporting_sources(project, source, binding, std::string("Tops"), rows, {});
  // Taken after the package and the lock are written, since both are files under the project root
  // and would otherwise show up as changes.
  const std::string before = snapshot();
  // The default build reads the rows, checks the parameters, and refuses
  // as the operator is to be invoked.
  EXPECT_EQ(error_text([&] { run_compute(project, request(imported.asset.id, "acme:gr")); }),
            "Validation error: Kelpwave/Quarvel developer mode is disabled; refusing to execute external python "
            "operators. Rebuild with the 'unsafe-developer-mode' feature and set QUARVEL_ENABLE_DEVELOPER_MODE=1 to "
            "re-enable it.");
  // Reached by id alone, without the lock: its own parameter check refuses.
  EXPECT_EQ(error_text([&] {
              // The request has no parameters, so the run stops at the first one it looks for. The
              // wording differs from that of required_string_compute_parameter: the residual road
              // makes a check of its own.
              run_compute(project, request(imported.asset.id, std::string(kDepthHorizonResidualFunctionId)));
            }),
            "Validation error: string compute parameter 'survey_asset_id' is required");
  EXPECT_EQ(snapshot(), before);
}

// Makes the catalog refuse the new row in the middle of publication, then checks that the catalog,
// the staging folder and the package folder are all as they were after the first run.
TEST_F(ComputeRunTest, AFailingRowInsertLeavesThePreviousVersionActive) {
  std::vector<pa::TopRow> rows = {{"A", 2.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                  {"B", 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  auto imported = import_tops_rows_with_supporting_sources(project, source, binding, std::string("Tops"), rows, {});
  auto first = run_compute(project, request(imported.asset.id, "tops:sort_by_depth"));
  // Listed after the first derived version is published, so it holds the imported package and that
  // one.
  const auto packages_before = list_tree(root / "assets" / "tops");
  // The trigger aborts any later insert into assets, so it has to be created after the import and
  // the first run.
  exec_sql(project, "CREATE TRIGGER refuse_assets BEFORE INSERT ON assets BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  const std::string error = error_text([&] { run_compute(project, request(imported.asset.id, "tops:sort_by_depth")); });
  EXPECT_NE(error.find("injected"), std::string::npos) << error;
  // Publishing a second version would supersede the first. As the new row could not be stored, the
  // first must still be bound and still be the collection's active version.
  EXPECT_EQ(project.asset_by_id(first.asset.id).status, AssetStatus::Bound);
  EXPECT_EQ(project.latest_active_asset_for_collection(first.collection.id)->id, first.asset.id);
  // The imported set and the first derived one; the refused version has no row.
  EXPECT_EQ(project.list_assets(imported.asset.wellbore_id).size(), 2u);
  // Neither a half-built package in staging nor a finished one without a catalog row may remain.
  // The next check covers the second case.
  EXPECT_EQ(list_tree(root / ".quarvel" / "staging"), std::vector<std::string>{});
  EXPECT_EQ(list_tree(root / "assets" / "tops"), packages_before);
  EXPECT_EQ(testing::list_files(first.asset.package_path),
            (std::vector<std::string>{"asset_manifest.json", "data.parquet", "metadata.json"}));
}

// Compares the selective read with the slower way, which opens the full document and takes the
// same curves from it. The two have to agree for every set of bindings and for both ways of
// keeping the depths.
TEST_F(ComputeRunTest, BoundCurvesAreThoseTheWholeDocumentGives) {
  // Nulls (NaN numbers), a text cell, a repeated mnemonic, a unit of
  // blanks, names in two cases: what the run reads from the curve file
  // equals what the opened document gives, curve for curve.
  const std::string las = R"(~VERSION INFORMATION
VERS. 2.0 : V
WRAP. NO : W
~WELL INFORMATION
STRT.M 1.0 : S
STOP.M 4.0 : S
STEP.M 1.0 : S
NULL. -999.25 : N
WELL. Alpha : W
~CURVE INFORMATION
DEPT.M : D
GR.GAPI : G
GR.GAPI : G again
RHOB.  : DENSITY
ZONE. : Z
vp.M/S : P
~A
1 10 11 2.1 A 3000
2 -999.25 21 2.2 B 3100
3 30 31 -999.25 x 3200
4 40 41 2.4 D -999.25
)";
  write_text(dir / "b.las", las);
  auto imported = import_las(project, dir / "b.las", std::string("Logs"));
  // The whole package opened as a document, the reference for every comparison below.
  const auto session = quarvel_package::storage::open_package(imported.asset.package_path);
  // The repeated GR is bound by its session names GR:1 and GR:2. DEPT binds the index itself as an
  // input, and ZONE is a text column. NONE matches no curve and the last set is empty, so both
  // must give no curves and still succeed.
  const std::vector<std::set<std::string>> bindings = {
      {"GR:1"}, {"GR:1", "GR:2", "RHOB"}, {"DEPT"}, {"DEPT", "vp"}, {"ZONE"}, {"ZONE", "RHOB"}, {"NONE"}, {}};
  for (const auto& names : bindings) {
    std::string label;
    ProjectComputeRunRequest r = request(imported.asset.id, "core:moving_average");
    int n = 0;
    for (const auto& name : names) {
      // The input names in0, in1 and so on are arbitrary. Opening the curves looks at the bound
      // curve names and ignores the parameter names.
      r.curve_bindings["in" + std::to_string(n++)] = name;
      label += name + " ";
    }
    for (const BoundDepths kept : {BoundDepths::EachCurve, BoundDepths::Shared}) {
      SCOPED_TRACE(label + (kept == BoundDepths::Shared ? "(shared depths)" : "(depths in each curve)"));
      const BoundLogCurves bound = open_bound_log_curves(imported.asset, r, kept);
      // Field by field, the samples bit for bit (NaN equals NaN).
      const auto expected =
          log_curve_data_for_compute(session.file(), imported.asset.manifest.curve_semantics, &names);
      // Turns the samples into a string of their raw bytes. Comparing the vectors themselves would
      // fail on any NaN and would take 0.0 and -0.0 for equal.
      auto bits = [](const std::vector<double>& v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
      };
      // An ASSERT, because the loop below indexes both lists by the same position.
      ASSERT_EQ(bound.curves.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(bound.curves[i].curve_name, expected[i].curve_name);
        EXPECT_EQ(bound.curves[i].original_mnemonic, expected[i].original_mnemonic);
        EXPECT_EQ(bound.curves[i].unit, expected[i].unit);
        EXPECT_EQ(bound.curves[i].semantic_type, expected[i].semantic_type);
        EXPECT_EQ(bits(bound.curves[i].values), bits(expected[i].values)) << expected[i].curve_name;
        // In shared mode the one vector beside the curves must equal the depths that each expected
        // curve carries. The curves' own stay empty, so nothing is held twice.
        if (kept == BoundDepths::Shared) {
          EXPECT_TRUE(bound.curves[i].depths.empty()) << expected[i].curve_name;
          EXPECT_EQ(bits(bound.depths), bits(expected[i].depths)) << expected[i].curve_name;
        } else {
          EXPECT_EQ(bits(bound.curves[i].depths), bits(expected[i].depths)) << expected[i].curve_name;
        }
      }
      // In this mode the shared vector is never filled, not even when no curve is bound and the
      // depths have no curve to go to.
      if (kept == BoundDepths::EachCurve) {
        EXPECT_TRUE(bound.depths.empty());
      }
      // The document keeps one curve whatever was bound, even when DEPT was not among the names:
      // the index is always read, as the derived log needs it.
      ASSERT_EQ(bound.file.curves.len(), 1u);
      EXPECT_EQ(bound.file.curves.items[0], session.file().curve("DEPT"));
      EXPECT_EQ(bound.file.row_count(), 4u);
      EXPECT_EQ(bound.file.index, session.file().index);
      // The summary still describes the whole source log. It is not recounted for the one curve
      // that is left.
      EXPECT_EQ(bound.file.summary, session.file().summary);
    }
  }
}

// Runs one log successfully, from a manifest without semantics, then takes the wellbore away and
// repeats the run. The successful run comes first because the deletion cannot be undone here.
TEST_F(ComputeRunTest, AMissingWellboreRefusesALogRunBeforeAnythingIsWritten) {
  const std::string las = R"(~VERSION INFORMATION
VERS. 2.0 : V
WRAP. NO : W
~WELL INFORMATION
STRT.M 1.0 : S
STOP.M 3.0 : S
STEP.M 1.0 : S
NULL. -999.25 : N
WELL. Alpha : W
~CURVE INFORMATION
DEPT.M : D
GR.GAPI : G
~A
1 10
2 20
3 30
)";
  write_text(dir / "a.las", las);
  auto imported = import_las(project, dir / "a.las", std::string("Logs"));
  ProjectComputeRunRequest r = request(imported.asset.id, "core:moving_average");
  // GR occurs once in this log, so its session name carries no suffix and can be bound as it is.
  r.curve_bindings = {{"curve", "GR"}};
  // A manifest without curve semantics has the package classified afresh.
  AssetRecord stored = project.asset_by_id(imported.asset.id);
  // The import must have stored semantics, or clearing them on the next line would change nothing
  // and the test would prove nothing.
  ASSERT_FALSE(stored.manifest.curve_semantics.empty());
  stored.manifest.curve_semantics.clear();
  // The change has to reach the catalog, because run_compute loads the asset again by its id and
  // does not see this local record.
  project.update_asset_manifest(stored);
  auto classified = run_compute(project, r);
  // With the stored list empty, the type can come only from classifying the package itself, and it
  // ends up in the record of the run's inputs.
  EXPECT_EQ(classified.execution.inputs.at(0).semantic_type, CurveSemanticType::GammaRay);
  // The derived log's revision is measured from the bytes its package write
  // produced: the same as a fresh hash of the stored file.
  auto revision = project.current_asset_revision(classified.asset.id);
  ASSERT_TRUE(revision.has_value());
  // The revision gives its snapshot folder relative to the project root, so the root is put in
  // front.
  const fs::path kept = root / revision->package_snapshot_rel_path / "curves.parquet";
  EXPECT_EQ(revision->data_blob.byte_count, fs::file_size(kept));
  EXPECT_EQ(revision->data_blob.content_hash, stable_project_path_hash("asset-data", kept));

  exec_sql(project, "DELETE FROM wellbores");
  // Taken after the deletion and with the first derived log already in place, so it is the state
  // the refused run has to leave.
  const std::string before = snapshot();
  EXPECT_EQ(error_text([&] { run_compute(project, r); }),
            "Storage error: project catalog error: Query returned no rows");
  // The missing wellbore is an error of the catalog lookup, and it has to come before any package,
  // asset row or collection is made.
  EXPECT_EQ(snapshot(), before);
}

}  // namespace compute_run_test
}  // namespace
}  // namespace quarvel_project::project
