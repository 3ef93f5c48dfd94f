// The residual compute on real projects: a survey store with a grid
// transform and imported depth and time horizons, a wellbore with a surface
// anchor and a vertical trajectory, tops and markers; each refusal in its
// order, and the published residual sets.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/parquet/parquet.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/compute/compute_run.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_project/project/seismic/seismic_assets_test_support.hpp"
#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"
#include "quarvel_project/project/wells/marker_horizon_residuals_test_support.hpp"
#include "quarvel_seismic_runtime/horizons/draft.hpp"

namespace quarvel_project::project {
namespace {

namespace pa = project_assets;
using quarvel_compute::functions::ComputeParameterValue;
using quarvel_seismic::contracts::models::TimeDepthDomain;
using testing::count_rows;
using testing::error_text;

// The source text given here comes back as the note of the marker's residual row, so the default
// "picks" is what the note assertions look for. Leaving the domain unset leaves the marker input
// without a source depth domain.
pa::TopRow picked_top(const std::string& name, double depth, std::optional<std::string> domain = std::nullopt,
                      std::optional<std::string> source = "picks") {
  pa::TopRow r;
  r.name = name;
  r.top_depth = depth;
  r.depth_domain = std::move(domain);
  r.source = std::move(source);
  return r;
}

// With zero inclination the true vertical depth equals the measured depth, so the expected
// residuals can be worked out by hand from the marker depths.
pa::TrajectoryRow vertical(double md) {
  pa::TrajectoryRow r;
  r.measured_depth = md;
  r.inclination_deg = 0.0;
  r.azimuth_deg = 0.0;
  return r;
}

// Holds one project in which the default request succeeds. A test then alters one thing, in the
// request or in the project, and checks the refusal or the published set that follows.
class ResidualComputeTest : public ::testing::Test {
 protected:
  // The order of the steps matters: the horizons are imported into the survey asset, so that comes
  // first, and the anchor needs the wellbore id that the trajectory import returns.
  ResidualComputeTest() : project(QuarvelProject::create(dir / "p")) {
    survey = import_seismic_trace_data_store(project, fs::path(QUARVEL_TEST_FIXTURES) / "horizons/stores/survey.qmvol",
                                             testing::well_binding("Survey", "S"), "Survey B");
    // 5 x 3 cells, 10 m along x and 20 m along y; the depth at (x, y) is
    // 1400 + x + y, so bilinear sampling is exact.
    import_horizon("Depth Top.xyz", TimeDepthDomain::Depth, [](int i, int j) { return 1400 + i * 10 + j * 20; });
    // This surface exists to be refused for its time domain; no test samples its values.
    import_horizon("Time Top.xyz", TimeDepthDomain::Time, [](int i, int j) { return 800 + i + j; });

    testing::write_text(dir / "source.txt", "rows\n");
    // Two stations span 0 to 3000, so depths of 1500 and 1600 can be located between them while
    // 5000 lies past the end.
    const auto trajectory = import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
        project, dir / "source.txt", binding, std::nullopt, {vertical(0), vertical(3000)}, std::nullopt, {});
    wellbore = trajectory.asset.wellbore_id;
    trajectory_asset = trajectory.asset.id;
    // Map point (25, 30): inline ordinal 2.5, crossline ordinal 1.5, depth 1455.
    testing::set_wellbore_surface_anchor(project, wellbore, 25, 30, "epsg:32631");
    // Each top stands for a case: a plain pick, a depth beyond the trajectory, a name equal to the
    // first but for letter case with a TVD domain and a blank source, and an elevation domain that
    // does not resolve.
    tops = import_tops_rows_with_supporting_sources(
        project, dir / "source.txt", binding, "Picks",
        {picked_top("Top A", 1500), picked_top("Base B", 5000), picked_top("top a", 1600, "TVD", "  "),
         picked_top("Top C", 1500, "elevation")},
        {});
  }

  // Writes the surface as "x,y,depth" text and imports it into the survey, which must already be
  // set. The file name decides the id used in requests: "Depth Top.xyz" is later asked for as
  // "depth-top". A plain function pointer is enough because the lambdas passed in capture nothing.
  void import_horizon(const std::string& name, TimeDepthDomain domain, int (*depth)(int, int)) {
    std::string rows;
    // The nodes run from 0 to 40 on both axes, which keeps the anchor at (25, 30) inside the grid.
    // For i = 2 and j = 1 the depth row is "20,20,1440".
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 3; ++j) rows += fmt::format("{},{},{}\n", i * 10, j * 20, depth(i, j));
    testing::write_text(dir / name, rows);
    quarvel_seismic_runtime::horizons::HorizonSourceImportCanonicalDraft draft;
    draft.selected_source_paths = {(dir / name).string()};
    draft.vertical_domain = domain;
    draft.assume_same_as_survey = true;
    import_horizon_source_into_survey_asset(project, survey.asset.id, draft, {});
  }

  // An empty marker means no filter, yet the parameter is still sent, because a request without
  // marker_name is refused.
  compute::ProjectComputeRunRequest request(const std::string& marker = "",
                                            const std::string& horizon = "depth-top") const {
    compute::ProjectComputeRunRequest r;
    r.source_asset_id = tops.asset.id;
    r.function_id = std::string(compute::kDepthHorizonResidualFunctionId);
    r.parameters = {{"survey_asset_id", ComputeParameterValue::String(survey.asset.id.text)},
                    {"horizon_id", ComputeParameterValue::String(horizon)},
                    {"marker_name", ComputeParameterValue::String(marker)}};
    return r;
  }

  std::int64_t asset_rows() { return count_rows(project, "SELECT count(*) FROM assets"); }

  // The run's error text; nothing may have been published.
  std::string refusal(const compute::ProjectComputeRunRequest& r) {
    // Comparing the rows before and after catches a refusal that comes with the right text but too
    // late, after something was already written.
    const auto before = testing::project_rows(project);
    std::string text = error_text([&] { run_compute(project, r); });
    EXPECT_EQ(testing::project_rows(project), before) << text;
    return text;
  }

  // Members are initialised in declaration order and destroyed in reverse, so dir has to stand
  // before project: the project is created inside it and must be gone before it.
  testing::TempDir dir = testing::scratch_dir();
  QuarvelProject project;
  // Shared by the trajectory, tops and marker imports, so that they meet on one wellbore and the
  // residual compute finds a trajectory for the markers.
  AssetBindingInput binding = testing::well_binding("Well A", "WB A");
  LogAssetImportResult survey;
  LogAssetImportResult tops;
  WellboreId wellbore;
  AssetId trajectory_asset;
};

TEST_F(ResidualComputeTest, MarkerInputsOfTopAndMarkerSets) {
  const auto from_tops = residual_marker_inputs_for_asset(project, tops.asset);
  // "Top A" and "top a" both survive: inputs are not merged by name.
  ASSERT_EQ(from_tops.size(), 4u);
  EXPECT_EQ(from_tops[0],
            (ResidualMarkerInput{"Top A", "top", 1500, std::nullopt, std::nullopt, std::nullopt, "picks"}));
  EXPECT_EQ(from_tops[1].marker_name, "Base B");
  EXPECT_EQ(from_tops[2].marker_name, "top a");
  EXPECT_EQ(from_tops[2].source_depth_domain, "tvd");  // normalised by the import
  // The blank source text is passed on untouched rather than turned into a missing note.
  EXPECT_EQ(from_tops[2].note, "  ");
  for (const auto& input : from_tops) EXPECT_EQ(input.marker_kind, "top");

  // The three rows are copies that lose one more field at a time, which shows where the note comes
  // from: the marker's own note first, then its source, then nothing.
  pa::WellMarkerRow both, source_only, neither;
  both.name = "M1";
  both.marker_kind = "fault";
  both.top_depth = 1200;
  both.source = "interp";
  both.note = "checked";
  both.depth_datum = "KB";
  source_only = both;
  source_only.name = "M2";
  source_only.note.reset();
  neither = source_only;
  neither.name = "M3";
  neither.source.reset();
  neither.marker_kind.reset();
  const auto markers = import_well_marker_rows_with_supporting_sources(project, dir / "source.txt", binding, "Markers",
                                                                       {both, source_only, neither}, {});
  const auto from_markers = residual_marker_inputs_for_asset(project, markers.asset);
  ASSERT_EQ(from_markers.size(), 3u);
  EXPECT_EQ(from_markers[0].marker_name, "M1");
  EXPECT_EQ(from_markers[0].marker_kind, "fault");
  EXPECT_EQ(from_markers[0].source_depth, 1200);
  EXPECT_EQ(from_markers[0].source_depth_reference.value_or("<none>"), "<none>");
  // The datum was given as "KB" and comes back in lower case.
  EXPECT_EQ(from_markers[0].source_depth_datum.value_or("<none>"), "kb");
  EXPECT_EQ(from_markers[0].note, "checked");
  EXPECT_EQ(from_markers[1].note, "interp");
  EXPECT_EQ(from_markers[2].note, std::nullopt);
  EXPECT_EQ(from_markers[2].marker_kind, std::nullopt);

  EXPECT_EQ(error_text([&] { residual_marker_inputs_for_asset(project, project.asset_by_id(trajectory_asset)); }),
            fmt::format("Validation error: asset '{}' is trajectory, not a top-set or well-marker-set source",
                        trajectory_asset.text));
}

TEST_F(ResidualComputeTest, EveryMarkerGetsARowWithItsStatus) {
  const auto result = run_compute(project, request());
  EXPECT_EQ(result.collection.name, "Picks / Derived / Compute Depth-Horizon Residuals");
  EXPECT_EQ(result.collection.asset_kind, AssetKind::WellMarkerHorizonResidualSet);
  EXPECT_EQ(result.collection.wellbore_id, wellbore);
  EXPECT_EQ(result.asset.asset_kind, AssetKind::WellMarkerHorizonResidualSet);
  EXPECT_EQ(result.asset.manifest.supersedes, std::nullopt);
  // The link to the source uses its logical id, while the execution record below names the exact
  // asset version that was read.
  EXPECT_EQ(result.asset.manifest.derived_from, tops.asset.logical_asset_id);
  const auto& ref = result.asset.manifest.reference_metadata;
  EXPECT_EQ(ref.depth_reference, DepthReference::Unknown);
  EXPECT_EQ(ref.vertical_datum, std::nullopt);
  EXPECT_EQ(ref.unit_system.depth_unit, "m");

  const auto& e = result.execution;
  EXPECT_EQ(e.function_id, "well_markers:depth_horizon_residuals");
  EXPECT_EQ(e.provider, "well_markers");
  EXPECT_EQ(e.function_name, "Compute Depth-Horizon Residuals");
  EXPECT_EQ(e.output_curve_name, "well_marker_horizon_residuals");
  EXPECT_EQ(e.source_asset_id, tops.asset.id.text);
  EXPECT_GT(e.executed_at_unix_seconds, 0u);
  ASSERT_EQ(e.inputs.size(), 2u);
  EXPECT_EQ(e.inputs[0].parameter_name, "tops_rows");
  EXPECT_EQ(e.inputs[0].curve_name, "tops");
  EXPECT_EQ(e.inputs[1].parameter_name, "survey_horizon");
  // Survey and horizon ids are joined with "::", so this one input records both.
  EXPECT_EQ(e.inputs[1].curve_name, survey.asset.id.text + "::depth-top");
  // The manifest returned to the caller and the one stored with the asset must agree field by
  // field.
  EXPECT_EQ(result.asset.manifest.compute_manifest, e);

  // The rows are checked in the published package itself, not in anything the run returned.
  const auto batch = pa::read_batch(result.asset.package_path);
  // Markers that could not be placed still get a row; their status tells them apart, so four tops
  // give four rows.
  ASSERT_EQ(batch.num_rows(), 4u);
  ASSERT_EQ(batch.num_columns(), 17u);
  // Throws on an unknown name, so a renamed column fails the test with a message instead of
  // dereferencing a null pointer.
  auto column = [&](const std::string& name) -> const quarvel_platform::parquet::Column& {
    const auto* c = batch.find(name);
    if (!c) throw std::runtime_error("no column " + name);
    return *c;
  };
  const auto& status = column("status");
  const auto& note = column("note");
  const auto& residual = column("residual");
  const auto& horizon = column("horizon_depth");
  const auto& u = column("horizon_inline_ordinal");
  EXPECT_EQ(status.str(0), "ok");
  // The surface at the anchor gives 1400 + 25 + 30 = 1455.
  EXPECT_EQ(horizon.f64(0), 1455.0);
  // Marker depth minus horizon depth, 1500 - 1455 = 45, hence positive when the marker lies below
  // the horizon.
  EXPECT_EQ(residual.f64(0), 45.0);
  // The nodes are 10 m apart along x and 20 m along y, so 25 / 10 = 2.5 here and 30 / 20 = 1.5 for
  // the crossline.
  EXPECT_EQ(u.f64(0), 2.5);
  EXPECT_EQ(column("horizon_xline_ordinal").f64(0), 1.5);
  EXPECT_EQ(note.str(0), "picks");
  EXPECT_EQ(status.str(1), "marker_not_resolved_on_trajectory");
  // The marker's own note is kept in front and the reason is appended after "; ".
  EXPECT_EQ(note.str(1), "picks; marker depth could not be located on the definitive trajectory");
  EXPECT_TRUE(column("measured_depth").is_null(1));
  // found along TVD; a blank note gives way to nothing on "ok"
  EXPECT_EQ(status.str(2), "ok");
  // 1600 - 1455 = 145.
  EXPECT_EQ(residual.f64(2), 145.0);
  EXPECT_EQ(note.str(2), "  ");
  // The depth of 1500 would fit the trajectory; it is the elevation domain that keeps this marker
  // from being located.
  EXPECT_EQ(status.str(3), "marker_not_resolved_on_trajectory");
  EXPECT_TRUE(u.is_null(3));
}

TEST_F(ResidualComputeTest, TheMarkerFilterIgnoresBlanksAndLetterCase) {
  // Trimmed and compared without regard to case, the filter matches both "Top A" and "top a",
  // hence two rows.
  const auto filtered = run_compute(project, request("  TOP a "));
  EXPECT_EQ(pa::read_batch(filtered.asset.package_path).num_rows(), 2u);
  // A filter of blanks counts as no filter, so the four tops come back.
  const auto blank = run_compute(project, request("   "));
  EXPECT_EQ(pa::read_batch(blank.asset.package_path).num_rows(), 4u);
  EXPECT_EQ(refusal(request("Top Z")),
            fmt::format("Validation error: marker 'Top Z' was not found on source asset '{}'", tops.asset.id.text));
}

TEST_F(ResidualComputeTest, ASecondRunSupersedesTheFirstAndANamedCollectionIsItsOwn) {
  const auto first = run_compute(project, request());
  const auto second = run_compute(project, request());
  // Without an output name both runs land in the same derived collection, which is what makes the
  // second a new version of the first.
  EXPECT_EQ(second.collection.id, first.collection.id);
  EXPECT_EQ(second.asset.manifest.supersedes, first.asset.id);
  EXPECT_EQ(project.asset_by_id(first.asset.id).status, AssetStatus::Superseded);
  EXPECT_EQ(project.asset_by_id(second.asset.id).status, AssetStatus::Bound);

  auto named = request();
  named.output_collection_name = "Residuals 2026";
  const auto third = run_compute(project, named);
  EXPECT_EQ(third.collection.name, "Residuals 2026");
  EXPECT_NE(third.collection.id, first.collection.id);
  EXPECT_EQ(third.collection.wellbore_id, wellbore);
  // Superseding works within one collection: the named one starts its own chain, and the latest
  // default result stays bound.
  EXPECT_EQ(third.asset.manifest.supersedes, std::nullopt);
  EXPECT_EQ(project.asset_by_id(second.asset.id).status, AssetStatus::Bound);
}

TEST_F(ResidualComputeTest, AMarkerSetWithoutRowsPublishesAnEmptyTable) {
  const auto markers =
      import_well_marker_rows_with_supporting_sources(project, dir / "source.txt", binding, "Markers", {}, {});
  auto r = request();
  r.source_asset_id = markers.asset.id;
  const auto result = run_compute(project, r);
  // The input names follow the kind of the source: "tops_rows" for a top set, "well_marker_rows"
  // for a marker set.
  EXPECT_EQ(result.execution.inputs[0].parameter_name, "well_marker_rows");
  EXPECT_EQ(result.execution.inputs[0].curve_name, "well_markers");
  // An empty source is not an error, and the table keeps its full set of columns so that readers
  // need no special case.
  const auto batch = pa::read_batch(result.asset.package_path);
  EXPECT_EQ(batch.num_rows(), 0u);
  EXPECT_EQ(batch.num_columns(), 17u);
}

TEST_F(ResidualComputeTest, RefusalsInTheirOrder) {
  // Starts from a fresh valid request each time, so changes do not add up from one refusal to the
  // next.
  auto with = [&](std::function<void(compute::ProjectComputeRunRequest&)> change) {
    auto r = request();
    change(r);
    return r;
  };
  using V = ComputeParameterValue;
  EXPECT_EQ(refusal(with([&](auto& r) { r.source_asset_id = trajectory_asset; })),
            "Validation error: depth-horizon residuals are only available for top-set and well-marker-set assets");
  EXPECT_EQ(refusal(with([](auto& r) { r.parameters.erase("marker_name"); })),
            "Validation error: string compute parameter 'marker_name' is required");
  // A parameter of the wrong type is reported like a missing one, whereas a blank string gets the
  // shorter message checked below.
  EXPECT_EQ(refusal(with([](auto& r) { r.parameters["horizon_id"] = V::Number(3); })),
            "Validation error: string compute parameter 'horizon_id' is required");
  EXPECT_EQ(refusal(with([](auto& r) { r.parameters["survey_asset_id"] = V::String("  "); })),
            "Validation error: parameter 'survey_asset_id' is required");
  EXPECT_EQ(refusal(with([](auto& r) { r.parameters["horizon_id"] = V::String(""); })),
            "Validation error: parameter 'horizon_id' is required");
  // the marker filter before the survey is looked at
  EXPECT_EQ(refusal(with([](auto& r) {
              // Both parameters are wrong here; the text that comes back shows which check runs
              // first.
              r.parameters["marker_name"] = V::String("Nope");
              r.parameters["survey_asset_id"] = V::String("no-such-survey");
            })),
            fmt::format("Validation error: marker 'Nope' was not found on source asset '{}'", tops.asset.id.text));
  EXPECT_EQ(refusal(with([&](auto& r) { r.parameters["survey_asset_id"] = V::String(tops.asset.id.text); })),
            fmt::format("Validation error: asset '{}' is top_set, not seismic_trace_data", tops.asset.id.text));
  // The tail of a catalog error is not fixed, so only the prefix is compared: rfind from position
  // 0 gives 0 exactly when the text starts with it.
  EXPECT_EQ(refusal(with([](auto& r) {
              r.parameters["survey_asset_id"] = V::String("no-such-survey");
            })).rfind("Storage error: project catalog error: ", 0),
            0u);
  // Horizon ids are matched with letter case, unlike marker names.
  EXPECT_EQ(refusal(with([](auto& r) { r.parameters["horizon_id"] = V::String("Depth-Top"); })),
            fmt::format("Validation error: survey '{}' does not contain horizon 'Depth-Top'", survey.asset.id.text));
  EXPECT_EQ(refusal(request("", "time-top")),
            "Validation error: horizon 'time-top' is 'time' domain; depth-horizon residuals require a depth-domain "
            "horizon");

  // an anchor in another reference than the survey's
  testing::set_wellbore_surface_anchor(project, wellbore, 25, 30, "EPSG:4326");
  EXPECT_EQ(refusal(request()),
            fmt::format("Validation error: wellbore '{}' trajectory coordinates are incompatible with survey '{}'",
                        wellbore.text, survey.asset.id.text));
  // without a reference on either side the check passes
  testing::set_wellbore_surface_anchor(project, wellbore, 25, 30, std::nullopt);
  const auto result = run_compute(project, request("Top A"));
  const auto batch = pa::read_batch(result.asset.package_path);
  // Two rows, as the filter "Top A" also matches "top a".
  ASSERT_EQ(batch.num_rows(), 2u);
  EXPECT_EQ(batch.find("status")->str(0), "ok");
}

TEST_F(ResidualComputeTest, StoreFailures) {
  // a store without a grid transform
  testing::write_volume_store(dir / "plain.qmvol", 2, 2, 4);
  const auto plain =
      import_seismic_trace_data_store(project, dir / "plain.qmvol", testing::well_binding("Survey", "S"), "Plain");
  auto r = request();
  r.parameters["survey_asset_id"] = ComputeParameterValue::String(plain.asset.id.text);
  EXPECT_EQ(refusal(r), fmt::format("Validation error: survey '{}' has no resolved grid transform for horizon "
                                    "residual sampling",
                                    plain.asset.id.text));

  // The cases below damage the store inside the imported asset's package and then restore it, so
  // each failure has a single cause.
  const fs::path store = fs::path(survey.asset.package_path) / "store";
  // unreadable horizons
  const fs::path horizons = store / "horizons" / "manifest.json";
  const std::string kept = testing::read_text(horizons);
  // A lone brace is JSON cut short, so the manifest exists but cannot be parsed.
  testing::write_text(horizons, "{");
  EXPECT_EQ(refusal(request()).rfind(
                fmt::format("Storage error: failed to load horizons from survey '{}': ", survey.asset.id.text), 0),
            0u);
  testing::write_text(horizons, kept);
  // no store at all
  fs::rename(store / "manifest.json", dir / "kept-manifest.json");
  EXPECT_EQ(refusal(request()).rfind(
                fmt::format("Storage error: failed to open seismic survey store '{}': ", store.string()), 0),
            0u);
  fs::rename(dir / "kept-manifest.json", store / "manifest.json");
  // A normal run after the files are back shows that the refusals came from the damage alone.
  EXPECT_NO_THROW(run_compute(project, request()));
}

}  // namespace
}  // namespace quarvel_project::project
