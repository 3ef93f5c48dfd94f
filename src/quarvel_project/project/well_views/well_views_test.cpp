/*
 * Runs the well views against throwaway projects built in scratch directories, so the catalog
 * lookup, the imports and the readers run for real. The trajectory cases go from a wellbore with
 * no assets, through an unknown id, to rows imported and read back. The time-depth cases check
 * sample validation and the one-way to two-way conversion on plain values, then the lookup of an
 * active model and the reading of a package from disk. In the import case the trajectory has to
 * come first, because the wellbore id the views are asked for is taken from its result.
 */
#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/packages/well_time_depth.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"

namespace quarvel_project::project {
namespace {

using testing::scratch_dir;

// A known wellbore with nothing attached is a normal result, not an error: the geometry comes back
// empty and its notes say why.
TEST(WellboreTrajectory, WellboreWithoutTrajectoryAssets) {
  auto dir = scratch_dir();
  auto project = QuarvelProject::create(dir / "p");
  WellIdentifierSet ids;
  ids.primary_name = "Well A";
  auto well = project.resolve_or_create_well(ids);
  auto wellbore = project.resolve_or_create_wellbore(well.record.id, ids);
  auto geometry = resolve_wellbore_trajectory(project, wellbore.record.id);
  EXPECT_TRUE(geometry.stations.empty());
  EXPECT_TRUE(geometry.source_asset_ids.empty());
  EXPECT_FALSE(geometry.anchor_fingerprint);
  std::vector<std::string> notes = {
      "no current trajectory assets are available for this wellbore",
      "wellbore geometry has no anchor, so absolute XY could not be resolved from relative offsets"};
  // The whole vector is compared, so an added note or a changed order fails here as well.
  EXPECT_EQ(geometry.notes, notes);
  // The identifier hashes "{wellbore}|None|" (no anchor, no assets).
  EXPECT_EQ(geometry.id, stable_project_blob_hash("resolved-trajectory", wellbore.record.id.text + "|None|"));
  EXPECT_EQ(geometry.wellbore_id, wellbore.record.id.text);
  // Written without the empty lists and absent values.
  std::string json = quarvel_platform::json::to_compact(geometry);
  // The search runs over the complete text, notes included, so a note that used one of these words
  // would fail it too.
  EXPECT_EQ(json.find("stations"), std::string::npos);
  EXPECT_EQ(json.find("coordinate_reference"), std::string::npos);
}

// The counterpart of the empty case: an id the catalog does not hold throws instead of returning a
// geometry with notes.
TEST(WellboreTrajectory, UnknownWellboreFails) {
  auto dir = scratch_dir();
  auto project = QuarvelProject::create(dir / "p");
  EXPECT_THROW(resolve_wellbore_trajectory(project, WellboreId("wellbore_missing")), quarvel_core::LasError);
}

}  // namespace
}  // namespace quarvel_project::project

namespace quarvel_project::project {
namespace {

using quarvel_seismic::contracts::models::TravelTimeReference;
using quarvel_seismic::contracts::models::WellTimeDepthModel1D;

TEST(WellTimeDepth, ValidationAndDisplayTime) {
  WellTimeDepthModel1D m;
  // Captures m by reference, so each call validates the samples assigned just before it. An empty
  // string means that validation passed.
  auto message = [&] {
    try {
      validate_well_time_depth_model(m);
    } catch (const quarvel_core::LasError& e) {
      return e.message();
    }
    return std::string();
  };
  EXPECT_EQ(message(), "well time-depth model requires at least one sample");
  // Samples are {time, depth} pairs. The repeated {10, 100} shows that equal neighbours are
  // accepted, so "increasing" in the messages means "not decreasing".
  m.samples = {{0, 0}, {10, 100}, {10, 100}};
  EXPECT_EQ(message(), "");
  // Times rise 0, 5, 20 while depth drops from 100 to 90, so the depth rule alone is broken.
  m.samples = {{0, 0}, {5, 100}, {20, 90}};
  EXPECT_EQ(message(), "well time-depth model depths must be monotonically increasing");
  // The reverse: depth rises from 0 to 100 while time drops from 10 to 5.
  m.samples = {{10, 0}, {5, 100}};
  EXPECT_EQ(message(), "well time-depth model times must be monotonically increasing");
  // The first argument is the reference the value is in, the second the one wanted: 600 one-way
  // becomes 1200 two-way, 600 two-way becomes 300 one-way, and equal references leave it alone.
  EXPECT_EQ(display_time_ms(TravelTimeReference::OneWay, TravelTimeReference::TwoWay, 600), 1200);
  EXPECT_EQ(display_time_ms(TravelTimeReference::TwoWay, TravelTimeReference::OneWay, 600), 300);
  EXPECT_EQ(display_time_ms(TravelTimeReference::TwoWay, TravelTimeReference::TwoWay, 600), 600);
}

TEST(WellTimeDepth, ActiveModelWithoutCandidatesOrPointer) {
  auto dir = testing::scratch_dir();
  auto project = QuarvelProject::create(dir / "p");
  WellIdentifierSet ids;
  ids.primary_name = "W";
  auto well = project.resolve_or_create_well(ids);
  auto wellbore = project.resolve_or_create_wellbore(well.record.id, ids);
  // Unknown candidates are skipped; no active pointer gives no model.
  EXPECT_FALSE(resolve_active_well_time_depth_model(project, wellbore.record.id, {AssetId("asset_nope")}));
  // A package whose model names another wellbore is refused by the reader's caller, a
  // broken package by the reader itself.
  auto folder = dir / "pkg";
  // A lone opening brace is cut-off JSON, so the reader fails while parsing, before there is a
  // model to look at.
  testing::write_text(folder / "well_time_depth_model.json", "{");
  try {
    read_well_time_depth_model_package(folder);
    // FAIL records the failure and returns from the test, so the handler below sees only what the
    // reader threw.
    FAIL();
  } catch (const quarvel_core::LasError& e) {
    EXPECT_EQ(e.kind(), quarvel_core::LasErrorKind::Parse);
    EXPECT_NE(e.message().find("failed to parse well time-depth model package '"), std::string::npos);
  }
}

}  // namespace
}  // namespace quarvel_project::project

namespace quarvel_project::project {
namespace {

// Trajectory and tops imported through the structured imports, then read
// back through the well views.
TEST(WellViewsWithImportedAssets, TrajectoryAndPanel) {
  auto dir = testing::scratch_dir();
  auto project = QuarvelProject::create(dir / "p");
  // The file has a header and no data lines. The two stations found later therefore come from the
  // rows passed in memory.
  testing::write_text(dir / "survey.csv", "md,inc,azi\n");
  AssetBindingInput binding;
  binding.well_name = "Well A";
  binding.wellbore_name = "Main";
  std::vector<project_assets::TrajectoryRow> rows(2);
  rows[0].measured_depth = 0;
  rows[0].inclination_deg = 0;
  rows[0].azimuth_deg = 0;
  rows[1].measured_depth = 100;
  rows[1].inclination_deg = 10;
  rows[1].azimuth_deg = 0;
  auto traj = import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
      project, dir / "survey.csv", binding, std::nullopt, rows, std::nullopt, {});
  std::vector<project_assets::TopRow> tops(2);
  tops[0].name = "Top A";
  tops[0].top_depth = 40;
  tops[1].name = "Top B";
  tops[1].top_depth = 90;
  // The same binding puts the tops on the wellbore of the trajectory, which is why one panel
  // request finds both.
  import_tops_rows_with_supporting_sources(project, dir / "survey.csv", binding, std::string("Tops"), tops, {});

  WellboreId wellbore = traj.resolution.wellbore_id;
  auto geometry = resolve_wellbore_trajectory(project, wellbore);
  ASSERT_EQ(geometry.stations.size(), 2u);
  // The offsets follow from a circular arc: 100 m of hole turning through 10 degrees has a radius
  // of about 572.96 m, which gives 572.96 * (1 - cos 10) = 8.70 m north and 572.96 * sin 10 =
  // 99.49 m down.
  EXPECT_DOUBLE_EQ(*geometry.stations[1].northing_offset_m, 8.704516337208162);
  EXPECT_DOUBLE_EQ(*geometry.stations[1].true_vertical_depth_m, 99.49307700452988);
  EXPECT_FALSE(geometry.stations[1].absolute_xy);  // no anchor
  EXPECT_EQ(geometry.source_asset_ids, std::vector<std::string>{traj.asset.id.text});
  ASSERT_FALSE(geometry.notes.empty());
  // Only the first and last notes are pinned: the chosen asset leads and the missing anchor closes
  // the list.
  EXPECT_EQ(geometry.notes.front(), "using definitive trajectory asset '" + traj.asset.id.text + "'");
  EXPECT_EQ(geometry.notes.back(),
            "wellbore geometry has no anchor, so absolute XY could not be resolved from relative offsets");
  EXPECT_EQ(geometry.id,
            stable_project_blob_hash("resolved-trajectory", wellbore.text + "|None|" + traj.asset.id.text));

  project_contracts::WellPanelRequestDto request;
  request.schema_version = 1;
  request.wellbore_ids = {wellbore.text};
  // With a minimum of 50 and no maximum, the station at 0 and Top A at 40 fall out, while Top B at
  // 90 and the station at 100 stay.
  request.depth_min = 50;
  auto panel = resolve_well_panel_source(project, request);
  ASSERT_EQ(panel.wells.size(), 1u);
  const auto& well = panel.wells[0];
  ASSERT_EQ(well.trajectories.size(), 1u);
  EXPECT_EQ(well.trajectories[0].rows.size(), 1u);  // only MD 100 lies in the range
  ASSERT_EQ(well.top_sets.size(), 1u);
  EXPECT_EQ(well.top_sets[0].set_kind, "top_set");
  EXPECT_EQ(well.top_sets[0].asset_name, "Tops");
  ASSERT_EQ(well.top_sets[0].rows.size(), 1u);
  EXPECT_EQ(well.top_sets[0].rows[0].name, "Top B");
  // The mapping joins the depths that survived in both tables, in ascending order: 90 from the
  // top, 100 from the trajectory.
  ASSERT_EQ(well.panel_depth_mapping.size(), 2u);
  EXPECT_EQ(well.panel_depth_mapping[0].native_depth, 90);
  EXPECT_EQ(well.panel_depth_mapping[1].native_depth, 100);
}

}  // namespace
}  // namespace quarvel_project::project
