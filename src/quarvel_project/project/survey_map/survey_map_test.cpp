/*
 * Checks how survey maps are built, from single functions up to whole maps resolved in a temporary
 * project. The path under test runs from a horizon grid and a grid transform to a scalar field,
 * from the native and display fields to a horizon preview, and from the previews of the requested
 * surveys to one map that carries a single scalar field. Well trajectories take a separate path
 * that yields plan points, a status and notes. Tables of cases drive the pure functions, while a
 * fixture gives each project test its own directory and project. The note texts are compared word
 * for word, so rewording a message means changing it here too.
 */
#include "quarvel_project/project/survey_map/survey_map.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/survey_map/survey_map_test_support.hpp"
#include "quarvel_project/project/survey_map/survey_map_wells.hpp"
#include "quarvel_project/project_contracts/section_overlay.hpp"

namespace quarvel_project::project {
namespace {
namespace survey_map_test {

using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using testing::scratch_dir;
using testing::TempDir;
namespace json = quarvel_platform::json;
namespace domain = quarvel_seismic::contracts::domain;
using Status = SurveyMapTransformStatusDto;

// NaN differs from itself, so a test that expects NaN cells has to use isnan or the printed JSON
// instead of comparing vectors.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 2 x 3 grid (inlines x crosslines), stored inline-major.
ImportedHorizonGrid grid_2x3(std::vector<std::uint8_t> validity = {1, 1, 1, 1, 1, 1}) {
  // Cell (inline i, crossline x) sits at i * 3 + x, so the value 4 is inline 1, crossline 0. The
  // six distinct values make a wrong transposition visible.
  ImportedHorizonGrid g;
  g.descriptor.id = "top";
  g.descriptor.name = "Top";
  // A note of the horizon's own, so that the preview test can show it is kept and comes before the
  // notes added on the way.
  g.descriptor.notes = {"own note"};
  g.inline_count = 2;
  g.xline_count = 3;
  g.values = {1, 2, 3, 4, 5, 6};
  g.validity = std::move(validity);
  return g;
}

// ---------------------------------------------------------------- scalar fields

TEST(SurveyMapScalarFieldTest, AxisRulesAndTolerance) {
  // Each transform lists the origin, then the step from one inline to the next, then the step from
  // one crossline to the next. A field comes out only if one step lies along x and the other along
  // y. Whichever runs along x supplies the columns.
  struct Case {
    const char* name;
    std::optional<SurveyMapGridTransformDto> transform;
    bool field;
    std::uint64_t columns, rows;
    ProjectedPoint2Dto step;
    std::vector<float> values;
    std::vector<std::string> notes;
  };
  // Skewed, parallel and NaN bases share this text; only a missing transform has its own.
  const std::string rotated =
      "native horizon preview is unavailable because the survey grid is rotated or skewed and the current map "
      "scalar-field renderer only supports axis-aligned rectilinear grids";
  // In the transposed case inlines run along x, so there are 2 columns and 3 rows, and each row is
  // one crossline: (1, 4), (2, 5), (3, 6). The negative y step is kept as -12.5, with the rows
  // neither flipped nor reordered. The two tolerance cases fix the limit for the off-axis part as
  // inclusive: 1e-6 passes and 2e-6 does not.
  const std::vector<Case> cases = {
      {"inlines along y",
       SurveyMapGridTransformDto{{10, 20}, {0, 25}, {12.5, 0}},
       true,
       3,
       2,
       {12.5, 25},
       {1, 2, 3, 4, 5, 6},
       {}},
      {"inlines along x, transposed",
       SurveyMapGridTransformDto{{10, 20}, {25, 0}, {0, -12.5}},
       true,
       2,
       3,
       {25, -12.5},
       {1, 4, 2, 5, 3, 6},
       {}},
      {"1e-6 counts as zero",
       SurveyMapGridTransformDto{{0, 0}, {1e-6, 25}, {12.5, -1e-6}},
       true,
       3,
       2,
       {12.5, 25},
       {1, 2, 3, 4, 5, 6},
       {}},
      {"2e-6 does not", SurveyMapGridTransformDto{{0, 0}, {2e-6, 25}, {12.5, 0}}, false, 0, 0, {}, {}, {rotated}},
      {"rotated", SurveyMapGridTransformDto{{0, 0}, {3, 4}, {-4, 3}}, false, 0, 0, {}, {}, {rotated}},
      {"both bases along one axis",
       SurveyMapGridTransformDto{{0, 0}, {0, 25}, {0, 12.5}},
       false,
       0,
       0,
       {},
       {},
       {rotated}},
      {"a NaN component aligns nothing",
       SurveyMapGridTransformDto{{0, 0}, {std::nan(""), 25}, {12.5, 0}},
       false,
       0,
       0,
       {},
       {},
       {rotated}},
      {"no transform",
       std::nullopt,
       false,
       0,
       0,
       {},
       {},
       {"native horizon preview is unavailable because the survey grid transform is missing"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    // The word "native" is put into the refusal text and picks no branch visible here; the preview
    // test gets the same sentences with "display".
    const auto f = survey_map_scalar_field_from_horizon_grid(grid_2x3(), "s::top", "Top", c.transform, "native", notes);
    EXPECT_EQ(notes, c.notes) << c.name;
    // Asserting here stops the test before a wrong outcome could dereference an empty field below.
    ASSERT_EQ(f.has_value(), c.field) << c.name;
    if (!f) continue;
    EXPECT_EQ(f->id, "s::top");
    EXPECT_EQ(f->name, "Top");
    EXPECT_EQ(f->columns, c.columns) << c.name;
    EXPECT_EQ(f->rows, c.rows) << c.name;
    EXPECT_EQ(f->step, c.step) << c.name;
    EXPECT_EQ(f->values, c.values) << c.name;
    // Dereferencing the transform is fine at this point, because the one case without a transform
    // expects no field and has already moved on.
    EXPECT_EQ(f->origin, c.transform->origin) << c.name;
    EXPECT_FALSE(f->unit);
    EXPECT_EQ(f->min_value, 1.0f);
    EXPECT_EQ(f->max_value, 6.0f);
  }
}

TEST(SurveyMapScalarFieldTest, InvalidCellsAreNaNAndPrintAsNull) {
  std::vector<std::string> notes;
  // Inlines along x force the transposed path, so validity has to be moved together with the
  // values. If it were read in stored order, the nulls would land in other cells.
  const SurveyMapGridTransformDto transposed{{0, 0}, {25, 0}, {0, 12.5}};
  auto f =
      survey_map_scalar_field_from_horizon_grid(grid_2x3({1, 0, 1, 0, 1, 1}), "i", "n", transposed, "display", notes);
  ASSERT_TRUE(f);
  // Stored (0,0)=1 (0,2)=3 (1,1)=5 (1,2)=6 valid; rows are crosslines.
  const std::string text = json::to_compact(*f);
  // Row by row this is crossline 0 (1, invalid 4), crossline 1 (invalid 2, 5), crossline 2 (3, 6).
  // Invalid cells hold NaN in memory and print as null, since JSON has no NaN.
  EXPECT_NE(text.find(R"("values":[1.0,null,null,5.0,3.0,6.0])"), std::string::npos) << text;
  EXPECT_EQ(f->min_value, 1.0f);
  EXPECT_EQ(f->max_value, 6.0f);

  // A grid without one valid cell still gives a full-size field and no note. Only the range is
  // missing, so callers must not take the presence of a field as proof that min and max exist.
  f = survey_map_scalar_field_from_horizon_grid(grid_2x3({0, 0, 0, 0, 0, 0}), "i", "n", transposed, "display", notes);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->values.size(), 6u);
  for (float v : f->values) EXPECT_TRUE(std::isnan(v));
  EXPECT_FALSE(f->min_value);
  EXPECT_FALSE(f->max_value);
  EXPECT_TRUE(notes.empty());
}

TEST(SurveyMapScalarFieldTest, FiniteRange) {
  struct Case {
    std::vector<float> values;
    std::optional<float> min, max;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Infinities are skipped like NaN, so {-0, 3, inf} ends at 3 and not at infinity. With no finite
  // value left, both ends are empty and not zero.
  for (const auto& c : std::vector<Case>{{{}, std::nullopt, std::nullopt},
                                         {{kNaN, inf, -inf}, std::nullopt, std::nullopt},
                                         {{1, kNaN, -2}, -2.0f, 1.0f},
                                         {{kNaN, 7}, 7.0f, 7.0f},
                                         {{-0.0f, 3, inf}, -0.0f, 3.0f}}) {
    const auto r = finite_f32_range(c.values);
    EXPECT_EQ(r.min, c.min);
    EXPECT_EQ(r.max, c.max);
  }
}

// ---------------------------------------------------------------- horizon previews

TEST(SurveyMapHorizonPreviewTest, StatusesNotesAndFieldChoice) {
  const SurveyMapGridTransformDto aligned{{430000, 6700000}, {0, 25}, {12.5, 0}};
  const SurveyMapGridTransformDto display_aligned{{1, 2}, {0, 0.001}, {0.0005, 0}};
  // The off-axis parts, 1e-5 and 3e-6, look tiny but are above the 1e-6 limit. Steps in degrees
  // are themselves only about 2e-4, so this grid really is rotated.
  const SurveyMapGridTransformDto rotated{{1, 2}, {-1e-5, 2e-4}, {2e-4, 3e-6}};
  const std::string fallback =
      "map preview fell back to native survey coordinates because the display-transformed horizon grid cannot be "
      "represented by the current axis-aligned scalar-field renderer";
  const std::string display_rotated =
      "display horizon preview is unavailable because the survey grid is rotated or skewed and the current map "
      "scalar-field renderer only supports axis-aligned rectilinear grids";
  struct Case {
    const char* name;
    std::optional<SurveyMapGridTransformDto> native_grid;
    bool has_display;
    std::optional<SurveyMapGridTransformDto> display_grid;
    Status survey_status;
    // The preview status can be worse than the survey status: a survey that was transformed well
    // still gives a degraded preview when its display grid cannot be drawn as a field.
    Status preview_status;
    const char* field_from;  // "native", "display" or ""
    std::vector<std::string> notes;
  };
  // The display field wins when there is one, otherwise the native field is used. The fallback
  // note appears only if a display grid was refused and a native field could replace it. Without a
  // native grid there is nothing to fall back to, so the last case is degraded with no field and
  // no fallback note. An unavailable display keeps its own status even though the native field is
  // shown.
  const std::vector<Case> cases = {
      {"transformed and aligned",
       aligned,
       true,
       display_aligned,
       Status::DisplayTransformed,
       Status::DisplayTransformed,
       "display",
       {"own note"}},
      {"equivalent",
       aligned,
       true,
       aligned,
       Status::DisplayEquivalent,
       Status::DisplayEquivalent,
       "display",
       {"own note"}},
      {"transformed and rotated",
       aligned,
       true,
       rotated,
       Status::DisplayTransformed,
       Status::DisplayDegraded,
       "native",
       {"own note", display_rotated, fallback}},
      {"no display spatial",
       aligned,
       false,
       std::nullopt,
       Status::DisplayUnavailable,
       Status::DisplayUnavailable,
       "native",
       {"own note",
        "display horizon preview is unavailable because the survey map transform status is display_unavailable"}},
      {"no display spatial, no native grid",
       std::nullopt,
       false,
       std::nullopt,
       Status::DisplayUnavailable,
       Status::DisplayUnavailable,
       "",
       {"own note", "native horizon preview is unavailable because the survey grid transform is missing",
        "display horizon preview is unavailable because the survey map transform status is display_unavailable"}},
      {"display without grid, no native grid",
       std::nullopt,
       true,
       std::nullopt,
       Status::DisplayTransformed,
       Status::DisplayDegraded,
       "",
       {"own note", "native horizon preview is unavailable because the survey grid transform is missing",
        "display horizon preview is unavailable because the survey grid transform is missing"}},
  };
  for (const auto& c : cases) {
    ResolvedSurveyMapSurveyDto survey;
    survey.native_spatial.grid_transform = c.native_grid;
    // A display description without a grid and no display description at all are different inputs:
    // the first ends as degraded, the second as unavailable.
    if (c.has_display) {
      survey.display_spatial = SurveyMapSpatialDescriptorDto{};
      survey.display_spatial->grid_transform = c.display_grid;
    }
    survey.transform_status = c.survey_status;
    const auto p = resolve_survey_map_horizon_preview("seis 1", survey, grid_2x3(), "EPSG:4326");
    // Horizon ids are made unique across surveys by prefixing the survey id, here "seis 1" + "::"
    // + "top". The scalar field must carry the same id so that the two can be matched.
    EXPECT_EQ(p.horizon.id, "seis 1::top") << c.name;
    EXPECT_EQ(p.horizon.survey_asset_id, "seis 1") << c.name;
    EXPECT_EQ(p.horizon.preview_status, c.preview_status) << c.name;
    EXPECT_EQ(p.horizon.notes, c.notes) << c.name;
    const std::string from = c.field_from;
    EXPECT_EQ(p.horizon.preview_available, !from.empty()) << c.name;
    ASSERT_EQ(p.scalar_field.has_value(), !from.empty()) << c.name;
    if (from.empty()) continue;
    // The native and display origins differ in the cases where the choice matters, so the origin
    // tells which grid the field came from. In the equivalent case both grids are the same and the
    // origin cannot tell them apart.
    const auto& grid = from == "native" ? *c.native_grid : *c.display_grid;
    EXPECT_EQ(p.scalar_field->origin, grid.origin) << c.name;
    EXPECT_EQ(p.scalar_field->id, "seis 1::top") << c.name;
  }
}

// ---------------------------------------------------------------- the whole map in a project

class SurveyMapProjectTest : public ::testing::Test {
 protected:
  TempDir dir = scratch_dir();
  // Members are built in the order they are declared and destroyed in reverse, so the directory
  // must stay above the project: it has to exist before create runs and must outlast the project.
  QuarvelProject project = QuarvelProject::create(dir / "p");

  project_contracts::ProjectSurveyMapRequestDto request(std::vector<std::string> surveys,
                                                        std::vector<std::string> wellbores = {},
                                                        std::string display = "EPSG:4326") {
    return {1, std::move(surveys), std::move(wellbores), std::move(display)};
  }
};

TEST_F(SurveyMapProjectTest, RequestRefusals) {
  // The display id is valid here, so the refusal can only come from both lists being empty.
  EXPECT_EQ(testing::error_text([&] { resolve_survey_map_source(project, request({}, {})); }),
            "Validation error: survey-map request requires at least one survey asset id or wellbore id");
  // The display id is checked before any asset is read.
  EXPECT_EQ(testing::error_text([&] { resolve_survey_map_source(project, request({"no-such-asset"}, {}, " \t ")); }),
            "Validation error: project survey-map requests require a non-empty display coordinate reference id");
  // The same unknown id with a usable display id now gets as far as the catalog, which shows that
  // the refusal above came earlier. Only the prefix is compared, leaving the rest of the catalog's
  // message free.
  EXPECT_TRUE(testing::error_text([&] {
                resolve_survey_map_source(project, request({"no-such-asset"}));
              }).starts_with("Storage error: project catalog error: "));
}

TEST_F(SurveyMapProjectTest, WellboreIdsOnly) {
  testing::insert_well(project, "well-1", "Well 1");
  testing::insert_wellbore(project, "wb-1", "well-1", "WB 1");
  // The spaces around the display id are trimmed before use; the target id and the note below show
  // it without them.
  const auto map = resolve_survey_map_source(project, request({}, {"wb-1"}, "  EPSG:4326 "));
  EXPECT_EQ(map.schema_version, 2u);
  // The map id is "survey-map:" + survey ids + ":" + wellbore ids, so an empty survey list leaves
  // two colons in a row. With surveys only, the id ends in a colon instead.
  EXPECT_EQ(map.id, "survey-map::wb-1");
  EXPECT_EQ(map.name, "Resolved Survey Map Source");
  EXPECT_TRUE(map.surveys.empty());
  EXPECT_TRUE(map.horizons.empty());
  EXPECT_FALSE(map.scalar_field);
  ASSERT_EQ(map.wells.size(), 1u);
  const auto& w = map.wells[0];
  EXPECT_EQ(w.wellbore_id, "wb-1");
  EXPECT_EQ(w.well_id, "well-1");
  EXPECT_EQ(w.name, "WB 1");
  // A wellbore without trajectories is still listed, with an unavailable status and a note, and
  // does not fail the request.
  EXPECT_TRUE(w.trajectories.empty());
  EXPECT_EQ(w.transform_status, Status::DisplayUnavailable);
  EXPECT_EQ(w.transform_diagnostics.target_coordinate_reference_id, "EPSG:4326");
  ASSERT_FALSE(w.notes.empty());
  EXPECT_EQ(w.notes.back(),
            "display coordinate reference 'EPSG:4326' was requested but the well trajectory has no transformable "
            "absolute XY geometry");
  const std::string text = json::to_pretty(map);
  // Empty horizons, an absent scalar field and an empty plan trajectory are left out of the JSON
  // altogether, so a reader must treat a missing key as empty.
  EXPECT_EQ(text.find("\"horizons\""), std::string::npos);
  EXPECT_EQ(text.find("\"scalar_field\""), std::string::npos);
  EXPECT_EQ(text.find("\"plan_trajectory\""), std::string::npos);
  // One unknown wellbore fails the whole request, even though the other one resolves.
  EXPECT_THROW(resolve_survey_map_source(project, request({}, {"wb-1", "no-such-wellbore"})), LasError);
}

TEST_F(SurveyMapProjectTest, SameSurveyTwiceReprojectedWithHorizons) {
  const auto spatial = testing::domain_spatial({0, 25}, {12.5, 0});
  const auto s =
      testing::seed_survey(project, dir.path(), "North", 2, 3, spatial, testing::domain_binding("EPSG:32631"));
  // The last cell of the second horizon is invalid, which the point count check further down
  // relies on.
  testing::write_horizon_grids(s.store, {{"top", "Top", {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}},
                                         {"base", "Base", {7, 8, 9, 10, 11, 12}, {1, 1, 1, 1, 1, 0}}});
  const std::string id = s.asset.id.as_str();
  // Duplicate ids are not merged: the survey is resolved once per mention, and the second pass
  // finds what the first one cached.
  const auto map = resolve_survey_map_source(project, request({id, id}));
  EXPECT_EQ(map.id, "survey-map:" + id + "," + id + ":");
  ASSERT_EQ(map.surveys.size(), 2u);
  const auto& first = map.surveys[0];
  const auto& second = map.surveys[1];
  EXPECT_EQ(first.name, "North");
  EXPECT_EQ(first.asset_id, id);
  EXPECT_EQ(first.logical_asset_id, s.asset.logical_asset_id.as_str());
  EXPECT_EQ(first.index_grid.inline_axis.count, 2u);
  EXPECT_EQ(first.index_grid.xline_axis.count, 3u);
  EXPECT_EQ(first.native_spatial, resolve_dtos::to_dto(spatial));
  EXPECT_EQ(first.transform_status, Status::DisplayTransformed);
  EXPECT_EQ(first.transform_diagnostics.notes,
            (std::vector<std::string>{"display spatial was reprojected from EPSG:32631 to EPSG:4326"}));
  EXPECT_EQ(second.transform_status, Status::DisplayTransformed);
  // A cache hit keeps the note of the original reprojection and adds its own after it, so the
  // notes are the one difference checked between the two results.
  EXPECT_EQ(second.transform_diagnostics.notes,
            (std::vector<std::string>{"display spatial was reprojected from EPSG:32631 to EPSG:4326",
                                      "display spatial loaded from cache"}));
  // Exact equality means that the cached geometry must survive writing and reading without losing
  // any digits.
  EXPECT_EQ(second.display_spatial, first.display_spatial);
  EXPECT_TRUE(first.notes.empty());
  // Both passes share one cache entry, so a second file would mean that the same inputs led to
  // different cache names.
  EXPECT_EQ(testing::list_files(project_map_transform_cache_dir(project.root())).size(), 1u);

  // Reprojected grids are rotated: every horizon falls back to its native field.
  ASSERT_EQ(map.horizons.size(), 4u);
  // Horizons follow the order of the requested surveys and, within a survey, the order in which
  // they were written. Because the survey is named twice, their ids repeat and are not unique
  // within this map.
  EXPECT_EQ(map.horizons[0].id, id + "::top");
  EXPECT_EQ(map.horizons[1].id, id + "::base");
  EXPECT_EQ(map.horizons[2].id, id + "::top");
  for (const auto& h : map.horizons) {
    EXPECT_EQ(h.preview_status, Status::DisplayDegraded);
    EXPECT_TRUE(h.preview_available);
    // Only the last note is compared, since the refusal of the display grid is noted before it.
    EXPECT_EQ(h.notes.back(),
              "map preview fell back to native survey coordinates because the display-transformed horizon grid "
              "cannot be represented by the current axis-aligned scalar-field renderer");
  }
  // The count is 6 although one of the six cells is invalid, so it must not be read as the number
  // of valid cells.
  EXPECT_EQ(map.horizons[1].point_count, 6u);
  EXPECT_EQ(map.horizons[1].source_path, "/data/Base.xyz");
  ASSERT_TRUE(map.scalar_field);
  // The map holds one scalar field, taken from the first horizon that has one, and names that
  // horizon by id. Its origin is in native metres because the preview fell back.
  EXPECT_EQ(map.scalar_field_horizon_id, id + "::top");
  EXPECT_EQ(map.scalar_field->origin, (ProjectedPoint2Dto{430000, 6700000}));
  EXPECT_EQ(map.scalar_field->values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST_F(SurveyMapProjectTest, FirstFieldAcrossSurveysAndTheFallbackDescriptor) {
  // A rotated survey gives no field; an identity one does.
  const auto rotated = testing::seed_survey(project, dir.path(), "Rotated", 2, 3,
                                            testing::domain_spatial({3, 4}, {-4, 3}),
                                            testing::domain_binding("EPSG:32631"));
  // In the display reference of this request the survey stays as it is, so the native and display
  // grids are equally rotated and no fallback can help.
  testing::write_horizon_grids(rotated.store, {{"a", "A", {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}}});
  const auto aligned = testing::seed_survey(project, dir.path(), "Aligned", 2, 3,
                                            testing::domain_spatial({25, 0}, {0, 12.5}),
                                            testing::domain_binding("EPSG:32631"));
  // The dead horizon stands before the usable one on purpose, to show that the choice goes by the
  // presence of a field and not by its content.
  testing::write_horizon_grids(aligned.store, {{"dead", "Dead", {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}},
                                               {"b", "B", {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}}});
  // No spatial description, no horizons folder.
  const auto bare = testing::seed_survey(project, dir.path(), "Bare", 2, 3, std::nullopt, std::nullopt);

  const auto map = resolve_survey_map_source(
      project,
      request({rotated.asset.id.as_str(), aligned.asset.id.as_str(), bare.asset.id.as_str()}, {}, "epsg:32631"));
  ASSERT_EQ(map.surveys.size(), 3u);
  // "epsg:32631" matches the surveys' "EPSG:32631", so case is ignored and no reprojection takes
  // place. A rotated grid does not spoil the survey's own status, only that of its horizon.
  EXPECT_EQ(map.surveys[0].transform_status, Status::DisplayEquivalent);
  EXPECT_EQ(map.surveys[1].transform_status, Status::DisplayEquivalent);
  // One horizon comes from the first survey and two from the second. The bare survey adds none and
  // causes no error.
  ASSERT_EQ(map.horizons.size(), 3u);
  EXPECT_FALSE(map.horizons[0].preview_available);
  EXPECT_EQ(map.horizons[0].preview_status, Status::DisplayDegraded);
  // The all-invalid horizon of the second survey still counts as its first field.
  EXPECT_TRUE(map.horizons[1].preview_available);
  EXPECT_EQ(map.horizons[1].preview_status, Status::DisplayEquivalent);
  EXPECT_EQ(map.scalar_field_horizon_id, aligned.asset.id.as_str() + "::dead");
  ASSERT_TRUE(map.scalar_field);
  // The missing minimum shows that the chosen field is the one without valid cells.
  EXPECT_FALSE(map.scalar_field->min_value);
  EXPECT_EQ(map.scalar_field->columns, 2u);  // inlines along x: transposed
  EXPECT_EQ(map.scalar_field->rows, 3u);

  const auto& b = map.surveys[2];
  EXPECT_EQ(b.native_spatial.availability, resolve_dtos::SurveyMapSpatialAvailabilityDto::Unavailable);
  EXPECT_FALSE(b.native_spatial.grid_transform);
  EXPECT_FALSE(b.native_spatial.footprint);
  // The reason for missing geometry goes into the notes of the spatial description, while the
  // failed display request is explained in the notes of the survey itself.
  EXPECT_EQ(
      b.native_spatial.notes,
      (std::vector<std::string>{"projected seismic survey geometry is not yet materialized from ingest metadata"}));
  EXPECT_FALSE(b.coordinate_reference_binding);
  EXPECT_FALSE(b.display_spatial);
  EXPECT_EQ(b.transform_status, Status::DisplayUnavailable);
  // This survey lacks both a reference and geometry, and the note names the reference, so that
  // check comes first. The display id is quoted as it was typed, in lower case.
  EXPECT_EQ(b.notes, (std::vector<std::string>{
                         "display coordinate reference 'epsg:32631' was requested but the survey effective native "
                         "CRS is unknown"}));
}

TEST_F(SurveyMapProjectTest, FallbackReferenceFromTheManifestAndNoGeometry) {
  const auto s =
      testing::seed_survey(project, dir.path(), "Bare", 2, 3, std::nullopt, testing::domain_binding("EPSG:32631"));
  // The manifest's reference and coordinate unit.
  AssetRecord asset = project.asset_by_id(s.asset.id);
  // Unlike the bare survey of the test above, this one has a known reference, so resolving gets
  // past that check and stops at the missing geometry.
  asset.manifest.reference_metadata.coordinate_reference = CoordinateReference{"EPSG:23031", "ED50", "ED50 datum"};
  asset.manifest.reference_metadata.unit_system.coordinate_unit = "m";
  project.update_asset_manifest(asset);
  const auto survey = resolve_survey_map_survey(project, s.asset.id.as_str(), "EPSG:4326");
  // The reference comes from the manifest and not from the EPSG:32631 binding. Its fourth part,
  // "m", is stored separately in the manifest as the coordinate unit and is joined in here.
  EXPECT_EQ(survey.native_spatial.coordinate_reference,
            (CoordinateReferenceDto{"EPSG:23031", "ED50", "ED50 datum", "m"}));
  EXPECT_EQ(survey.transform_status, Status::DisplayUnavailable);
  EXPECT_EQ(survey.notes, (std::vector<std::string>{"display coordinate reference 'EPSG:4326' was requested but the "
                                                    "survey has no transformable native map geometry"}));
  // Nothing was reprojected, so not even the cache directory may have been created.
  EXPECT_FALSE(fs::exists(project_map_transform_cache_dir(project.root())));
  // Without a display id (the section overlays' call) the survey stays native.
  const auto native = resolve_survey_map_survey(project, s.asset.id.as_str(), std::nullopt);
  // Asking for no display reference is not a failure: the status is native only and no note is
  // added, although the survey has no geometry.
  EXPECT_EQ(native.transform_status, Status::NativeOnly);
  EXPECT_TRUE(native.notes.empty());
}

TEST_F(SurveyMapProjectTest, BlankCollectionNameTakesTheVolumeLabel) {
  const auto s = testing::seed_survey(project, dir.path(), "Named", 2, 3, std::nullopt, std::nullopt);
  // The name is blanked directly in the database. Two spaces and not an empty string show that the
  // fallback also covers names made of whitespace.
  testing::exec_sql(
      project,
      ("UPDATE asset_collections SET name = '  ' WHERE id = '" + s.asset.collection_id.as_str() + "'").c_str());
  const auto survey = resolve_survey_map_survey(project, s.asset.id.as_str(), "EPSG:4326");
  const auto metadata = read_seismic_asset_metadata(s.package);
  EXPECT_EQ(survey.name, metadata.descriptor.label);
  // Guards against the comparison above passing because both the name and the label are empty.
  EXPECT_FALSE(survey.name.empty());
}

TEST_F(SurveyMapProjectTest, UnreadableHorizonsBecomeASurveyNote) {
  const auto s = testing::seed_survey(project, dir.path(), "Broken", 2, 3, testing::domain_spatial({0, 25}, {12.5, 0}),
                                      testing::domain_binding("EPSG:32631"));
  // A values file of the wrong size.
  testing::write_horizon_grids(s.store, {{"top", "Top", {1, 2, 3}, {1, 1, 1, 1, 1, 1}}});
  const auto map = resolve_survey_map_source(project, request({s.asset.id.as_str()}, {}, "EPSG:32631"));
  // A horizon that cannot be read costs the survey its horizons but not its place in the map. The
  // error text ends up in the survey's notes, so a caller has to look there to learn why the list
  // is empty.
  EXPECT_TRUE(map.horizons.empty());
  EXPECT_FALSE(map.scalar_field);
  ASSERT_EQ(map.surveys.size(), 1u);
  EXPECT_EQ(map.surveys[0].notes,
            (std::vector<std::string>{fmt::format(
                "failed to resolve imported horizons for survey 'Broken': Storage error: failed to load imported "
                "horizons from '{}': horizon values for Top do not match the store grid shape",
                s.store.string())}));
}

TEST_F(SurveyMapProjectTest, AnAssetOfAnotherKindIsRefused) {
  const auto log = import_las(project, fs::path(QUARVEL_TEST_FIXTURES) / "las/basic_v20.las", std::nullopt);
  const std::string id = log.asset.id.as_str();
  // The log asset exists in the catalog, so the refusal comes from its kind, and the message names
  // both the kind found and the kind needed.
  EXPECT_EQ(testing::error_text([&] { resolve_survey_map_source(project, request({id})); }),
            "Validation error: asset '" + id + "' is log, not seismic_trace_data");
}

// ---------------------------------------------------------------- well plan geometry

quarvel_seismic::contracts::models::ResolvedTrajectoryGeometry trajectory(
    std::optional<std::string> reference_id, std::vector<std::optional<domain::ProjectedPoint2>> xy) {
  quarvel_seismic::contracts::models::ResolvedTrajectoryGeometry t;
  // Without an id the trajectory has no reference at all, whereas a blank id still creates one.
  // The table below uses both, and both must end as an unknown native reference.
  if (reference_id)
    t.coordinate_reference = domain::CoordinateReferenceDescriptor{reference_id, "native name", "WGS 84", "m"};
  double md = 0;
  for (const auto& p : xy) {
    quarvel_seismic::contracts::models::ResolvedTrajectoryStation s;
    // Stations lie 10 m apart in measured depth: 0, 10, 20 and so on. One without a position is
    // still added, so the code under test has to do the omitting.
    s.measured_depth_m = md;
    md += 10;
    s.absolute_xy = p;
    t.stations.push_back(s);
  }
  return t;
}

TEST(SurveyMapWellGeometryTest, CasesInOrder) {
  const domain::ProjectedPoint2 a{430000, 6700000}, b{430010, 6700020};
  const std::string omitted =
      "trajectory stations without resolved absolute XY were omitted from the survey-map plan trajectory";
  struct Case {
    const char* name;
    std::optional<std::string> native;
    std::vector<std::optional<domain::ProjectedPoint2>> xy;
    std::optional<std::string> display;
    Status status;
    std::optional<CoordinateReferenceDto> reference;
    std::optional<std::string> operation_name;
    // Degraded is a flag separate from the status: a partial trajectory without a display id is
    // flagged but stays native only, and an unavailable one is not flagged even if it has no
    // positions.
    bool degraded;
    std::vector<std::string> diagnostic_notes;
    std::vector<std::string> notes;
    std::size_t plan_points;
  };
  const CoordinateReferenceDto native_ref{"EPSG:32631", "native name", "WGS 84", "m"};
  // In the identity case the id is the requested one, trimmed and with its case kept, while name,
  // datum and unit carry over from the native reference.
  const CoordinateReferenceDto lower_ref{"epsg:32631", "native name", "WGS 84", "m"};
  // After reprojection only the id is filled in, because the native name, datum and unit would
  // describe the wrong system.
  const CoordinateReferenceDto display_only{"EPSG:4326", std::nullopt, std::nullopt, std::nullopt};
  // When stations are missing, this sentence gets a suffix in the diagnostics but stays as it is
  // in the caller's notes, where the omission has its own entry.
  const std::string fresh = "display well-map geometry was reprojected from EPSG:32631 to EPSG:4326";
  // An unavailable display leaves no plan points even if the native positions are known, unlike
  // horizons, which fall back to native coordinates. A display id that is not EPSG is refused
  // before it is compared with the native one, so "LOCAL" to "LOCAL" is no identity. Blank display
  // ids count as none, and blank native ids as unknown.
  const std::vector<Case> cases = {
      {"blank display id", "EPSG:32631", {a, b}, "   ", Status::NativeOnly, native_ref, std::nullopt, false, {}, {}, 2},
      {"no display id, partial",
       "EPSG:32631",
       {a, std::nullopt},
       std::nullopt,
       Status::NativeOnly,
       native_ref,
       std::nullopt,
       true,
       {},
       {omitted},
       1},
      {"no display id, no positions",
       std::nullopt,
       {std::nullopt, std::nullopt},
       std::nullopt,
       Status::NativeOnly,
       std::nullopt,
       std::nullopt,
       true,
       {},
       {omitted},
       0},
      {"identity",
       "EPSG:32631",
       {a, b},
       " epsg:32631 ",
       Status::DisplayEquivalent,
       lower_ref,
       "identity",
       false,
       {},
       {},
       2},
      {"identity, partial",
       "EPSG:32631",
       {std::nullopt, b},
       "EPSG:32631",
       Status::DisplayDegraded,
       native_ref,
       "identity",
       true,
       {"display well-map geometry is partial because some stations have no absolute XY"},
       {omitted},
       1},
      {"display not EPSG even when equal",
       "LOCAL",
       {a},
       "LOCAL",
       Status::DisplayUnavailable,
       std::nullopt,
       std::nullopt,
       false,
       {"display coordinate reference 'LOCAL' is not yet supported for well-map reprojection; phase 2 currently "
        "accepts only EPSG identifiers"},
       {"display coordinate reference 'LOCAL' is not yet supported for well-map reprojection; phase 2 currently "
        "accepts only EPSG identifiers"},
       0},
      {"no positions",
       "EPSG:32631",
       {std::nullopt},
       "EPSG:4326",
       Status::DisplayUnavailable,
       std::nullopt,
       std::nullopt,
       false,
       {"display coordinate reference 'EPSG:4326' was requested but the well trajectory has no transformable "
        "absolute XY geometry"},
       {omitted, "display coordinate reference 'EPSG:4326' was requested but the well trajectory has no transformable "
                 "absolute XY geometry"},
       0},
      {"no native reference",
       std::nullopt,
       {a},
       "EPSG:4326",
       Status::DisplayUnavailable,
       std::nullopt,
       std::nullopt,
       false,
       {"display coordinate reference 'EPSG:4326' was requested but the well effective native CRS is unknown"},
       {"display coordinate reference 'EPSG:4326' was requested but the well effective native CRS is unknown"},
       0},
      {"blank native id",
       "  ",
       {a},
       "EPSG:4326",
       Status::DisplayUnavailable,
       std::nullopt,
       std::nullopt,
       false,
       {"display coordinate reference 'EPSG:4326' was requested but the well effective native CRS is unknown"},
       {"display coordinate reference 'EPSG:4326' was requested but the well effective native CRS is unknown"},
       0},
      {"native not EPSG",
       "ESRI:102100",
       {a},
       "EPSG:4326",
       Status::DisplayUnavailable,
       std::nullopt,
       std::nullopt,
       false,
       {"well effective native CRS 'ESRI:102100' is not yet supported for reprojection; phase 2 currently accepts "
        "only EPSG identifiers"},
       {"well effective native CRS 'ESRI:102100' is not yet supported for reprojection; phase 2 currently accepts "
        "only EPSG identifiers"},
       0},
      {"reprojection",
       " EPSG:32631 ",
       {a, b},
       "EPSG:4326",
       Status::DisplayTransformed,
       display_only,
       "proj_crs_to_crs:EPSG:32631->EPSG:4326",
       false,
       {fresh},
       {fresh},
       2},
      {"reprojection, partial",
       "EPSG:32631",
       {a, std::nullopt, b},
       "EPSG:4326",
       Status::DisplayDegraded,
       display_only,
       "proj_crs_to_crs:EPSG:32631->EPSG:4326",
       true,
       {fresh + ", but stations without absolute XY were omitted"},
       {omitted, fresh},
       2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    // Notes are appended to the caller's list, which starts empty for each case so that the whole
    // list can be compared.
    const auto g = resolve_survey_map_well_geometry(trajectory(c.native, c.xy), c.display, notes);
    EXPECT_EQ(g.transform_status, c.status) << c.name;
    EXPECT_EQ(g.coordinate_reference, c.reference) << c.name;
    EXPECT_EQ(g.transform_diagnostics.operation_name, c.operation_name) << c.name;
    // Only a PROJ operation has an operation id; identity has a name but no id, and the other
    // cases have neither.
    EXPECT_EQ(g.transform_diagnostics.operation_id.has_value(),
              c.operation_name && c.operation_name->starts_with("proj"))
        << c.name;
    // Identity moves nothing and so reports an accuracy of exactly 0. After a reprojection the
    // accuracy stays empty, which means unknown and not perfect.
    EXPECT_EQ(g.transform_diagnostics.accuracy_meters,
              c.operation_name == std::optional<std::string>("identity") ? std::optional<double>(0.0) : std::nullopt)
        << c.name;
    EXPECT_EQ(g.transform_diagnostics.degraded, c.degraded) << c.name;
    EXPECT_EQ(g.transform_diagnostics.notes, c.diagnostic_notes) << c.name;
    EXPECT_EQ(notes, c.notes) << c.name;
    ASSERT_EQ(g.plan_trajectory.size(), c.plan_points) << c.name;
    EXPECT_EQ(g.surface_location.has_value(), c.plan_points > 0) << c.name;
    if (c.plan_points > 0) {
      // The surface location is the first station that has a position, which need not be the first
      // station: in the partial identity case it is b.
      EXPECT_EQ(*g.surface_location, g.plan_trajectory.front()) << c.name;
    }
  }
}

TEST(SurveyMapWellGeometryTest, ReprojectedPointsAreProjsAndFailuresAreErrors) {
  std::vector<std::string> notes;
  const auto g = resolve_survey_map_well_geometry(trajectory("EPSG:32631", {domain::ProjectedPoint2{500000, 0}}),
                                                  "EPSG:4326", notes);
  auto t = build_proj_transformer("EPSG:32631", "EPSG:4326");
  ASSERT_EQ(g.plan_trajectory.size(), 1u);
  // Exact equality is possible because the expected point comes from a transformer built for the
  // same pair of references. Any rounding or swapping of axes on the way would show.
  EXPECT_EQ(g.plan_trajectory[0], transform_point(t, {500000, 0}));
  // Easting 500000 is the central meridian of UTM zone 31, 3 degrees east, so x must be the
  // longitude. With latitude first, x would be about 0.
  EXPECT_NEAR(g.plan_trajectory[0].x, 3.0, 1e-9);
  EXPECT_EQ(g.transform_diagnostics.source_coordinate_reference_id, "EPSG:32631");

  std::vector<std::string> more;
  try {
    // The id has the EPSG form and so passes the check that turns "LOCAL" into a status. PROJ then
    // fails to build the transformer, and that is thrown as an error and not reported as
    // unavailable.
    resolve_survey_map_well_geometry(trajectory("EPSG:32631", {domain::ProjectedPoint2{500000, 0}}), "EPSG:999999",
                                     more);
    // Reached only if nothing was thrown; without it the test would pass in silence.
    FAIL() << "an unknown code reprojected";
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Storage);
    EXPECT_TRUE(e.message().starts_with("failed to build PROJ transformer: ")) << e.message();
  }
}

}  // namespace survey_map_test
}  // namespace
}  // namespace quarvel_project::project
