// The survey map document and the horizon scalar-field layout.

#include "quarvel_seismic/contracts/survey_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quarvel_seismic::contracts::resolve_dtos {
namespace {

namespace json = quarvel_platform::json;

// Empty surveys and wells are still written as [], while empty horizons and an unset scalar field
// drop their keys.
TEST(SurveyMapSourceTest, EmptyHorizonsAndFieldAreLeftOut) {
  ResolvedSurveyMapSourceDto doc;
  const std::vector<std::string> surveys = {"seis-a", "seis-b"};
  // The id joins survey ids with commas, then a colon, then the well ids. The colon stays when
  // either list is empty, so a list of surveys can't be mistaken for the same list of wells.
  doc.id = survey_map_source_id(surveys, {});
  EXPECT_EQ(doc.id, "survey-map:seis-a,seis-b:");
  EXPECT_EQ(
      json::to_compact(doc),
      R"({"schema_version":2,"id":"survey-map:seis-a,seis-b:","name":"Resolved Survey Map Source","surveys":[],"wells":[]})");
  const std::vector<std::string> wells = {"wb-1", "wb-2"};
  EXPECT_EQ(survey_map_source_id({}, wells), "survey-map::wb-1,wb-2");
}

TEST(SurveyMapSurveyTest, OptionalKeysAndNames) {
  ResolvedSurveyMapSurveyDto s;
  s.asset_id = "a";
  s.logical_asset_id = "l";
  // A name made of spaces counts as blank, so the fallback "survey" is used.
  s.name = survey_display_name("  ", "survey");
  domain::GeometrySummary summary;
  summary.inline_axis = domain::AxisSummaryI32{2, 1, 2, 1, true};
  // An axis with a single line has no spacing, so its step is unset and written as null instead of
  // being left out.
  summary.xline_axis = domain::AxisSummaryI32{1, 5, 5, std::nullopt, false};
  s.index_grid = survey_index_grid(summary);
  s.native_spatial.notes = {"no spatial descriptor"};
  s.transform_diagnostics = base_transform_diagnostics(std::nullopt, std::nullopt);
  // The adjacent raw strings join into one text with nothing between them. Status and availability
  // were not set above, so this also pins their defaults, native_only and unavailable.
  EXPECT_EQ(
      json::to_compact(s),
      // clang-format off
            R"({"asset_id":"a","logical_asset_id":"l","name":"survey","index_grid":{"inline_axis":{"count":2,"first":1,"last":2,"step":1,"regular":true},"xline_axis":{"count":1,"first":5,"last":5,"step":null,"regular":false}},)"
            R"("native_spatial":{"coordinate_reference":null,"grid_transform":null,"footprint":null,"availability":"unavailable","notes":["no spatial descriptor"]},)"
            R"("transform_status":"native_only","transform_diagnostics":{"policy":"best_available","degraded":false}})");
  // clang-format on
  EXPECT_EQ(survey_display_name("Survey A", "survey"), "Survey A");
}

// The coordinate reference and surface location stay as null keys when unset, and trajectories
// stays as []. An empty plan trajectory drops its key.
TEST(SurveyMapWellTest, UnavailableWellKeepsNullsAndLeavesThePlanOut) {
  ResolvedSurveyMapWellDto w;
  w.well_id = "w";
  w.wellbore_id = "wb";
  w.name = "WB-1";
  w.transform_status = SurveyMapTransformStatusDto::DisplayUnavailable;
  w.transform_diagnostics = base_transform_diagnostics(std::nullopt, "EPSG:4326");
  w.notes = {"no current trajectory asset"};
  EXPECT_EQ(
      json::to_compact(w),
      R"({"well_id":"w","wellbore_id":"wb","name":"WB-1","coordinate_reference":null,"transform_status":"display_unavailable","transform_diagnostics":{"target_coordinate_reference_id":"EPSG:4326","policy":"best_available","degraded":false},"surface_location":null,"trajectories":[],"notes":["no current trajectory asset"]})");
  w.plan_trajectory = {{1, 2}};
  w.surface_location = w.plan_trajectory.front();
  // The searched text spans both keys, so it also checks that the plan directly follows the
  // surface location.
  EXPECT_NE(json::to_compact(w).find(R"("surface_location":{"x":1.0,"y":2.0},"plan_trajectory":[{"x":1.0,"y":2.0}])"),
            std::string::npos);
}

TEST(SurveyMapTrajectoryStationTest, SubseaDepthIsLeftOutOthersAreNull) {
  // The members are filled by position. The third is the subsea depth, the one unset value here
  // whose key is left out.
  SurveyMapTrajectoryStationDto s{100.0, std::nullopt, std::nullopt, 10.0, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(
      json::to_compact(s),
      R"({"measured_depth":100.0,"true_vertical_depth":null,"azimuth_deg":10.0,"inclination_deg":null,"northing_offset":null,"easting_offset":null})");
  s.true_vertical_depth_subsea = -25.5;
  EXPECT_EQ(
      json::to_compact(s),
      R"({"measured_depth":100.0,"true_vertical_depth":null,"true_vertical_depth_subsea":-25.5,"azimuth_deg":10.0,"inclination_deg":null,"northing_offset":null,"easting_offset":null})");
}

// The id is the survey id and horizon id joined by "::". Flags and the preview status are written
// even at their defaults, while unset references and empty notes are not.
TEST(SurveyMapHorizonTest, OptionalReferencesAndNotesAreLeftOut) {
  ResolvedSurveyMapHorizonDto h;
  h.id = survey_map_horizon_id("seis-a", "h1");
  h.survey_asset_id = "seis-a";
  h.name = "Top";
  h.source_path = "/x/top.xyz";
  h.point_count = 10;
  h.mapped_point_count = 9;
  h.missing_cell_count = 1;
  EXPECT_EQ(
      json::to_compact(h),
      R"({"id":"seis-a::h1","survey_asset_id":"seis-a","name":"Top","source_path":"/x/top.xyz","point_count":10,"mapped_point_count":9,"missing_cell_count":1,"transformed":false,"preview_available":false,"preview_status":"native_only"})");
}

// Values are stored one inline after another, so inline i, crossline j sits at i * 3 + j; 4.0 is
// inline 1, crossline 0.
const std::vector<float> kGrid = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};  // 2 inlines x 3 crosslines
// One byte per cell, in the same order as the values: 1 keeps the cell and 0 marks it empty.
const std::vector<std::uint8_t> kAll = {1, 1, 1, 1, 1, 1};

TEST(ScalarFieldLayoutTest, InlineRowsKeepStoredOrder) {
  // Crosslines run along x and inlines along y, so inlines can serve as rows without moving a
  // value. The x step comes from the crossline basis and the y step from the inline basis.
  const SurveyMapGridTransformDto t{{500, 600}, {0, 25}, {12.5, 0}};
  const auto f = layout_scalar_field("seis::h", "Top", kGrid, kAll, 2, 3, t);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(
      json::to_compact(*f),
      R"({"id":"seis::h","name":"Top","columns":3,"rows":2,"values":[1.0,2.0,3.0,4.0,5.0,6.0],"origin":{"x":500.0,"y":600.0},"step":{"x":12.5,"y":25.0},"min_value":1.0,"max_value":6.0})");
}

TEST(ScalarFieldLayoutTest, InlineBasisAlongXTransposes) {
  // Inlines run along x here, so they become the columns and the values must be transposed: row 0
  // takes crossline 0 of both inlines, 1.0 and 4.0. The 1e-7 component falls within the zero
  // tolerance, and the step keeps its negative sign.
  const SurveyMapGridTransformDto t{{0, 0}, {-10, 1e-7}, {0, 20}};
  const auto f = layout_scalar_field("id", "n", kGrid, kAll, 2, 3, t);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->rows, 3u);
  EXPECT_EQ(f->columns, 2u);
  EXPECT_EQ(f->values, (std::vector<float>{1.0f, 4.0f, 2.0f, 5.0f, 3.0f, 6.0f}));
  EXPECT_EQ(f->step, (ProjectedPoint2Dto{-10, 20}));
}

TEST(ScalarFieldLayoutTest, RotatedOrDegenerateTransformsGiveNoField) {
  // A field needs one basis along x and the other along y, each with a non-zero length. The
  // tolerance includes its limit, so a basis of (0, 1e-6) has no length left.
  const std::vector<SurveyMapGridTransformDto> transforms = {
      {{0, 0}, {10, 10}, {-10, 10}},  // rotated
      {{0, 0}, {0, 0}, {10, 0}},      // zero inline basis
      {{0, 0}, {0, 1e-6}, {10, 0}},   // a component at 1e-6 counts as zero
  };
  for (const auto& t : transforms) EXPECT_FALSE(layout_scalar_field("id", "n", kGrid, kAll, 2, 3, t).has_value());
  const SurveyMapGridTransformDto ok{{0, 0}, {0, 25}, {12.5, 0}};
  // One value can't fill the six cells of a 2 by 3 grid, so a size mismatch gives no field even
  // with a usable transform.
  EXPECT_FALSE(layout_scalar_field("id", "n", std::vector<float>{1.0f}, std::vector<std::uint8_t>{1}, 2, 3, ok));
}

TEST(ScalarFieldLayoutTest, EmptyCellsAreNullAndBoundsIgnoreThem) {
  const SurveyMapGridTransformDto t{{0, 0}, {0, 25}, {12.5, 0}};
  const std::vector<std::uint8_t> some = {0, 1, 1, 0, 1, 0};
  // The empty cells hold 100, 7 and 9, each above the expected maximum of 2.0, so a bound that
  // ignored the validity bytes would show up.
  const std::vector<float> grid = {100.0f, 0.1f, -3.5f, 7.0f, 2.0f, 9.0f};
  const auto f = layout_scalar_field("id", "n", grid, some, 2, 3, t);
  ASSERT_TRUE(f.has_value());
  const std::string text = json::to_compact(*f);
  // The value 0.1f must be printed as 0.1, not with the extra digits it would show if widened to
  // double.
  EXPECT_NE(text.find(R"("values":[null,0.1,-3.5,null,2.0,null])"), std::string::npos) << text;
  EXPECT_EQ(f->min_value, -3.5f);
  EXPECT_EQ(f->max_value, 2.0f);
  // With no valid cell there is still a field, but it has no bounds and their keys are left out.
  // This differs from an unusable transform, which gives no field.
  const std::vector<std::uint8_t> none(6, 0);
  const auto empty = layout_scalar_field("id", "n", grid, none, 2, 3, t);
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->min_value.has_value());
  EXPECT_FALSE(empty->max_value.has_value());
  EXPECT_EQ(json::to_compact(*empty).find("min_value"), std::string::npos);
}

// The field laid out in the values' own storage equals the copied one, for
// every outcome; the sizes-only check agrees with both.
TEST(ScalarFieldLayoutTest, OwnedValuesGiveTheSameField) {
  const std::vector<std::uint8_t> some = {0, 1, 1, 0, 1, 1};
  const std::vector<float> grid = {100.0f, 0.1f, -0.0f, 7.0f, 0.0f, 9.0f};
  const std::vector<SurveyMapGridTransformDto> transforms = {
      {{0, 0}, {0, 25}, {12.5, 0}},     // rows of inlines
      {{0, 0}, {25, 0}, {0, -12.5}},    // transposed
      {{0, 0}, {10, 10}, {-10, 10}},    // rotated
      {{0, 0}, {0, 2e-6}, {2e-6, 0}},   // 2e-6 is not zero
      {{0, 0}, {1e-6, 25}, {12.5, 0}},  // 1e-6 is
  };
  for (const auto& t : transforms)
    for (const auto& validity : {kAll, some}) {
      const auto copied = layout_scalar_field("id", "n", grid, validity, 2, 3, t);
      // The owned variant takes its vector by move, so each round needs a fresh copy and leaves
      // grid intact for the next.
      auto values = grid;
      const auto owned = layout_scalar_field_owned("id", "n", std::move(values), validity, 2, 3, t);
      ASSERT_EQ(copied.has_value(), owned.has_value());
      EXPECT_EQ(scalar_field_lays_out(grid.size(), validity.size(), 2, 3, t), copied.has_value());
      // Both results have the same presence by now, so this check also guards the dereference of
      // owned.
      if (copied) {
        EXPECT_EQ(json::to_compact(*copied), json::to_compact(*owned));
      }
    }
  const SurveyMapGridTransformDto ok = transforms[0];
  EXPECT_FALSE(layout_scalar_field_owned("id", "n", {1.0f}, kAll, 2, 3, ok));
  // The sizes are checked separately: five validity bytes don't cover six cells, and a 3 by 3 grid
  // needs nine values. A 3 by 2 grid passes because its product is six.
  EXPECT_FALSE(scalar_field_lays_out(6, 5, 2, 3, ok));
  EXPECT_FALSE(scalar_field_lays_out(6, 6, 3, 3, ok));
  EXPECT_TRUE(scalar_field_lays_out(6, 6, 3, 2, ok));
}

// The bounds keep fmin's and fmax's answers on signed zeros.
TEST(ScalarFieldLayoutTest, RangeOfSignedZerosFollowsFminFmax) {
  const std::vector<std::vector<float>> cases = {{-0.0f, 0.0f}, {0.0f, -0.0f}, {0.0f}, {-0.0f, 1.0f, -1.0f, 0.0f}};
  for (const auto& values : cases) {
    // Starting from plus and minus infinity lets the first value replace both bounds. The expected
    // answers come from running fmin and fmax in the same order, because the standard doesn't fix
    // which zero they return.
    float lo = std::numeric_limits<float>::infinity();
    float hi = -lo;
    for (float v : values) {
      lo = std::fmin(lo, v);
      hi = std::fmax(hi, v);
    }
    const FiniteF32Range r = finite_f32_range(values);
    ASSERT_TRUE(r.min && r.max);
    // The two zeros compare equal, so the equality checks below can't tell them apart and the sign
    // bit has to be compared as well.
    EXPECT_EQ(std::signbit(*r.min), std::signbit(lo));
    EXPECT_EQ(std::signbit(*r.max), std::signbit(hi));
    EXPECT_EQ(*r.min, lo);
    EXPECT_EQ(*r.max, hi);
  }
}

}  // namespace
}  // namespace quarvel_seismic::contracts::resolve_dtos
