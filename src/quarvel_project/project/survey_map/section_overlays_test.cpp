/*
 * Checks the section overlay functions from the bottom up: grid geometry first, then
 * densification, then the splitting into depth and time segments, and last whole requests against
 * a seeded project. The plain tests share one small axis-aligned grid whose numbers can be worked
 * out by hand, and build stations directly without a project. One test repeats the computation on
 * a rotated grid and compares it with the output of a Python script. The project tests seed a
 * survey with the same grid, import trajectories through the ordinary import call and place their
 * wellbores by writing an anchor into the catalog.
 */
#include "quarvel_project/project/survey_map/section_overlays.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quarvel_project/project/survey_map/survey_map_test_support.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"

namespace quarvel_project::project {
namespace {
namespace section_overlays_test {

using quarvel_core::LasError;
using testing::scratch_dir;
using testing::TempDir;
namespace json = quarvel_platform::json;
namespace domain = quarvel_seismic::contracts::domain;
namespace models = quarvel_seismic::contracts::models;
using project_contracts::SectionWellOverlayDomainDto;
using project_contracts::SectionWellOverlayRequestDto;

// What the reference script prints.
struct ReferenceOverlay {
  // Three numbers are expected here; the first is compared with the MD step and the second with
  // the XY chord.
  std::vector<double> settings;
  // One row for each densified station, read by position as measured depth, true vertical depth,
  // x, y.
  std::vector<std::vector<double>> stations;
  // Segments, then samples, then six numbers read by position: trace index, trace coordinate,
  // sample value, measured depth, x, y.
  std::vector<std::vector<std::vector<double>>> segments;
  // Decides which note the first segment must carry: the domain note when the well starts inside
  // the ribbon, otherwise the reason of a split.
  bool first_inside = false;
};

// The pointer parameter is unnamed and never read; its type alone selects this overload.
constexpr auto json_record(ReferenceOverlay*) {
  using namespace quarvel_platform::json;
  using R = ReferenceOverlay;
  // The strings are the keys of the script's JSON output, so renaming one here means renaming it
  // there too.
  return record<R>("ReferenceOverlay", field("settings", &R::settings), field("stations", &R::stations),
                   field("segments", &R::segments), field("first_inside", &R::first_inside));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The subsea depth comes last because most callers leave it out. The northing and easting offsets
// stay unset, so a test of movement by offsets has to fill them in itself.
ResolvedTrajectoryStation station(double md, std::optional<double> tvd, std::optional<domain::ProjectedPoint2> xy,
                                  std::optional<double> tvdss = std::nullopt) {
  ResolvedTrajectoryStation s;
  s.measured_depth_m = md;
  s.true_vertical_depth_m = tvd;
  s.true_vertical_depth_subsea_m = tvdss;
  s.absolute_xy = xy;
  return s;
}

// Inlines along x (25 m), crosslines along y (12.5 m): inline 100 + i, crossline 200 + 2 j.
const SurveyMapGridTransformDto kGrid{{1000, 2000}, {25, 0}, {0, 12.5}};

// Index 102 with first 100 and step 1 is inline ordinal 2, the line x = 1050 on kGrid. The traces
// of an inline section run over the crosslines, so trace j has the coordinate 200 + 2 j. Changing
// these numbers means changing kGrid and the expected coordinates with them.
SectionAxisSpec inline_spec(double index = 102, std::uint64_t traces = 10) {
  SectionAxisSpec s;
  s.axis = SectionAxis::Inline;
  s.index = index;
  s.inline_first = 100;
  s.inline_step = 1;
  s.xline_first = 200;
  s.xline_step = 2;
  s.trace_count = traces;
  return s;
}

// The map position of fractional ordinals (i, j) of kGrid.
domain::ProjectedPoint2 at(double i, double j) { return {1000 + 25 * i, 2000 + 12.5 * j}; }

// ---------------------------------------------------------------- geometry

TEST(SectionGeometryTest, AxisSpecChecksBothAxesInlineFirst) {
  // Each axis reads count, first, last, step, regular: 10 inlines from 100 to 109, and 20
  // crosslines from 200 to 200 + 19 * 2 = 238.
  SurveyIndexGridDto grid{{10, 100, 109, 1, true}, {20, 200, 238, 2, true}};
  auto s = section_axis_spec(grid, SectionAxis::Inline, 104);
  EXPECT_EQ(s.index, 104.0);
  EXPECT_EQ(s.inline_first, 100.0);
  EXPECT_EQ(s.xline_step, 2.0);
  // A section has one trace for each line of the other axis, so an inline section gets the 20
  // crosslines and the crossline section below gets the 10 inlines.
  EXPECT_EQ(s.trace_count, 20u);
  EXPECT_EQ(section_axis_spec(grid, SectionAxis::Xline, 210).trace_count, 10u);
  // `regular` is not consulted.
  grid.inline_axis.regular = false;
  EXPECT_NO_THROW(section_axis_spec(grid, SectionAxis::Inline, 104));

  struct Case {
    std::optional<std::int32_t> inline_step, xline_step;
    const char* error;
  };
  // Two rows have both axes bad to fix the order of the checks: a missing inline step is reported
  // before a zero crossline step, and a zero inline step before a missing crossline step. The
  // other two rows have a good inline axis, so the check gets as far as the crossline one,
  // although an inline section is asked for.
  for (const Case& c : std::vector<Case>{
           {1, std::nullopt,
            "Validation error: survey xline axis is irregular; section overlays currently require regular inline/xline "
            "axes"},
           {std::nullopt, 0,
            "Validation error: survey inline axis is irregular; section overlays currently require regular "
            "inline/xline axes"},
           {0, std::nullopt, "Validation error: survey inline axis step cannot be zero"},
           {1, 0, "Validation error: survey xline axis step cannot be zero"},
       }) {
    SurveyIndexGridDto g = grid;
    g.inline_axis.step = c.inline_step;
    g.xline_axis.step = c.xline_step;
    EXPECT_EQ(testing::error_text([&] { section_axis_spec(g, SectionAxis::Inline, 104); }), c.error);
  }
}

TEST(SectionGeometryTest, PreferredTransformToleranceAndSettings) {
  ResolvedSurveyMapSurveyDto survey;
  EXPECT_FALSE(preferred_section_grid_transform(survey));
  survey.native_spatial.grid_transform = kGrid;
  EXPECT_EQ(preferred_section_grid_transform(survey), kGrid);
  survey.display_spatial = SurveyMapSpatialDescriptorDto{};
  EXPECT_EQ(preferred_section_grid_transform(survey), kGrid);  // a display without a transform
  // The bases are perpendicular, with lengths 5 and 10, so the distance between neighbouring lines
  // equals the basis length and the tolerances below are 5 / 2 and 10 / 2.
  const SurveyMapGridTransformDto other{{0, 0}, {3, 4}, {-8, 6}};
  survey.display_spatial->grid_transform = other;
  EXPECT_EQ(preferred_section_grid_transform(survey), other);

  EXPECT_EQ(default_section_tolerance_m(other, SectionAxis::Inline), 2.5);
  EXPECT_EQ(default_section_tolerance_m(other, SectionAxis::Xline), 5.0);

  struct Case {
    SurveyMapGridTransformDto grid;
    double tolerance;
    double md, chord;
  };
  // The rows fit one rule: the chord is the smaller of half the finer spacing and the tolerance,
  // with spacing and tolerance each raised to at least 1 m, and the MD step is the chord raised to
  // at least 5 m. For kGrid with tolerance 12.5 that is min(12.5 / 2, 12.5) = 6.25 for both. With
  // bases of 0.2 and 0.3 the spacing counts as 1, so the chord is 0.5 while the MD step stays 5.
  for (const Case& c : std::vector<Case>{
           {kGrid, 12.5, 6.25, 6.25},  // half the finer spacing
           {kGrid, 3, 5, 3},           // the tolerance; the MD step at least 5 m
           {kGrid, 0, 5, 1},           // tolerance below 1 m counts as 1 m
           {kGrid, -4, 5, 1},
           {kGrid, kNaN, 5, 1},                         // a NaN operand is ignored
           {{{0, 0}, {0.2, 0}, {0, 0.3}}, 10, 5, 0.5},  // spacing at least 1 m
           {{{0, 0}, {kNaN, 0}, {0, 40}}, 100, 20, 20},
       }) {
    const auto s = section_densification_settings(c.grid, c.tolerance);
    EXPECT_EQ(s.max_md_step_m, c.md) << c.tolerance;
    EXPECT_EQ(s.max_xy_chord_m, c.chord) << c.tolerance;
    EXPECT_EQ(s.max_vertical_chord_m, c.chord) << c.tolerance;
  }
}

TEST(SectionGeometryTest, SubdivisionCountsSaturate) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    double d, step;
    std::uint64_t n;
  };
  // 12 / 5 = 2.4 is rounded up to 3, and the sign of the distance does not matter. The rows with
  // kMax have finite operands but a quotient that overflows to infinity or exceeds 64 bits;
  // converting such a double to an integer is undefined in C++, so the limit has to be applied
  // before the conversion.
  for (const Case& c : std::vector<Case>{{12, 5, 3},
                                         {-12, 5, 3},
                                         {10, 5, 2},
                                         {0, 5, 1},
                                         {1e-9, 5, 1},
                                         {5, 0, 1},
                                         {5, -1, 1},
                                         {kNaN, 5, 1},
                                         {kInf, 5, 1},
                                         {5, kNaN, 1},
                                         {1e300, 1e-300, kMax},
                                         {1e30, 1, kMax},
                                         {1e9, 1, 1000000000}})
    EXPECT_EQ(required_axis_subdivisions(c.d, c.step), c.n) << c.d << " / " << c.step;
  EXPECT_EQ(planar_distance_m({0, 0}, {3, 4}), 5.0);
}

TEST(SectionGeometryTest, TraceIndexRounding) {
  struct Case {
    std::uint64_t traces;
    double position;
    std::optional<std::uint64_t> index;
  };
  // Rounding happens before the range check. So -0.4 becomes -0 and is accepted as trace 0, while
  // -0.5 becomes -1 and is refused. At the other end 9.49 becomes 9, the last of ten traces, and
  // 9.5 becomes 10, one too many.
  for (const Case& c : std::vector<Case>{{10, 2.5, 3},
                                         {10, 2.49, 2},
                                         {10, -0.4, 0},  // rounds to -0
                                         {10, -0.5, std::nullopt},
                                         {10, 9.49, 9},
                                         {10, 9.5, std::nullopt},
                                         {10, kNaN, std::nullopt},
                                         {10, kInf, std::nullopt},
                                         {0, 0.2, 0},
                                         {0, 1, std::nullopt},
                                         {1, 1e300, std::nullopt}})
    EXPECT_EQ(rounded_trace_index(c.traces, c.position), c.index) << c.traces << " " << c.position;
}

TEST(SectionGeometryTest, ProjectionRibbonAndTraces) {
  struct Case {
    const char* name;
    SectionAxisSpec spec;
    domain::ProjectedPoint2 xy;
    double tolerance;
    std::optional<std::uint64_t> trace_index;
    double trace_coordinate;
  };
  // Index 206 is crossline ordinal (206 - 200) / 2 = 3. The traces of this section run over the
  // inlines, so the trace count is replaced as well as the axis.
  SectionAxisSpec xline = inline_spec(206);
  xline.axis = SectionAxis::Xline;
  xline.trace_count = 4;
  // The trace index is rounded but the coordinate keeps its fraction: crossline ordinal 3.2 gives
  // trace 3 and coordinate 200 + 2 * 3.2 = 206.4. The ribbon includes its edge: inline ordinal 2.5
  // lies 0.5 * 25 = 12.5 m from the section and still counts at tolerance 12.5. In the crossline
  // row inline ordinal 1.6 gives trace 2 and coordinate 101.6.
  const std::vector<Case> cases = {
      {"on the section", inline_spec(), at(2, 3.2), 0, 3, 206.4},
      {"exactly at the tolerance", inline_spec(), at(2.5, 3), 12.5, 3, 206},
      {"just beyond it", inline_spec(), at(2.5 + 1e-9, 3), 12.5, std::nullopt, 0},
      {"beyond the last trace", inline_spec(102, 10), at(2, 9.5), 1, std::nullopt, 0},
      {"before the first trace", inline_spec(), at(2, -0.6), 1, std::nullopt, 0},
      {"negative tolerance keeps nothing", inline_spec(), at(2, 3), -1, std::nullopt, 0},
      {"crossline section", xline, at(1.6, 3), 0.0, 2, 101.6},
  };
  for (const auto& c : cases) {
    const auto s = station(10, 100, c.xy);
    const auto p = project_well_station_onto_section(s, c.xy, kGrid, c.spec, c.tolerance);
    ASSERT_EQ(p.has_value(), c.trace_index.has_value()) << c.name;
    // The assertion above has already matched presence with the expectation, so an empty result
    // here is an expected refusal with nothing more to compare.
    if (!p) continue;
    EXPECT_EQ(p->trace_index, *c.trace_index) << c.name;
    EXPECT_NEAR(p->trace_coordinate, c.trace_coordinate, 1e-9) << c.name;
    EXPECT_EQ(p->depth_m, 100.0) << c.name;
  }
  // Depth from TVD, else TVDSS, else none; a degenerate grid places nothing.
  EXPECT_EQ(project_well_station_onto_section(station(1, std::nullopt, at(2, 3), 77), at(2, 3), kGrid, inline_spec(), 1)
                ->depth_m,
            77.0);
  // A station without depth is still projected, only with an empty depth. That lets the depth
  // segments tell a missing depth from a station outside the ribbon and give each its own reason.
  EXPECT_FALSE(project_well_station_onto_section(station(1, std::nullopt, at(2, 3)), at(2, 3), kGrid, inline_spec(), 1)
                   ->depth_m);
  // The bases are parallel, with determinant 1 * 2 - 1 * 2 = 0, so map positions cannot be turned
  // back into ordinals. The huge tolerance rules out the ribbon as the cause of the refusal.
  const SurveyMapGridTransformDto flat{{0, 0}, {1, 1}, {2, 2}};
  EXPECT_FALSE(project_well_station_onto_section(station(1, 1, at(0, 0)), {0, 0}, flat, inline_spec(), 1e9));
}

// ---------------------------------------------------------------- densification

TEST(SectionDensificationTest, CountsAndInterpolation) {
  const SectionDensificationSettings s{5, 6.25, 6.25};
  // 12 m along hole, no lateral or vertical movement: three sub-intervals.
  auto d = densify_trajectory_for_section(
      {station(100, std::nullopt, std::nullopt), station(112, std::nullopt, std::nullopt)}, s);
  // Three sub-intervals of 12 / 3 = 4 m need four stations, because both ends are kept.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[1].measured_depth_m, 104.0);
  EXPECT_EQ(d[2].measured_depth_m, 108.0);
  EXPECT_EQ(
      densified_station_count({station(100, std::nullopt, std::nullopt), station(112, std::nullopt, std::nullopt)}, s),
      4u);
  // Lateral movement from absolute XY, vertical from TVD, else TVDSS, else offsets.
  EXPECT_EQ(required_section_subdivisions(station(0, 0, domain::ProjectedPoint2{0, 0}),
                                          station(1, 0, domain::ProjectedPoint2{0, 20}), s),
            4u);
  // The axis that needs the most pieces decides: the vertical 30 / 6.25 = 4.8 gives 5, although
  // the 1 m along the hole would need only one. The lateral case above works the same way, with 20
  // / 6.25 = 3.2 giving 4.
  EXPECT_EQ(required_section_subdivisions(station(0, 0, std::nullopt), station(1, 30, std::nullopt), s), 5u);
  EXPECT_EQ(required_section_subdivisions(station(0, std::nullopt, std::nullopt, 0),
                                          station(1, std::nullopt, std::nullopt, 13), s),
            3u);
  auto a = station(0, 0, std::nullopt);
  auto b = station(1, 0, std::nullopt);
  // Without absolute XY the lateral movement comes from the offsets: 30 m north and 40 m east make
  // 50 m, and 50 / 6.25 = 8.
  a.northing_offset_m = 0;
  a.easting_offset_m = 0;
  b.northing_offset_m = 30;
  b.easting_offset_m = 40;
  EXPECT_EQ(required_section_subdivisions(a, b, s), 8u);
  // An offset missing at one end leaves no lateral distance to measure, so only the 1 m of
  // measured depth counts and the interval stays whole.
  b.easting_offset_m.reset();
  EXPECT_EQ(required_section_subdivisions(a, b, s), 1u);
  // One station or none: unchanged.
  EXPECT_EQ(densify_trajectory_for_section({station(5, 1, std::nullopt)}, s).size(), 1u);
  EXPECT_TRUE(densify_trajectory_for_section({}, s).empty());
  EXPECT_EQ(densified_station_count({}, s), 0u);
  // Corrupt depths saturate the count instead of wrapping it.
  EXPECT_EQ(densified_station_count(
                {station(0, 0, std::nullopt), station(1e300, 0, std::nullopt), station(2e300, 0, std::nullopt)},
                {1e-300, 1, 1}),
            std::numeric_limits<std::uint64_t>::max());
}

// ---------------------------------------------------------------- segments

const std::string kDepthNote =
    "depth overlay uses a densified trajectory polyline with max MD step 5.000 m, max XY chord 6.250 m, and max "
    "vertical chord 6.250 m";
const std::string kNoXy = "segment was split because a resolved trajectory station has no absolute XY";
// Reasons like this one are put on the segment that begins after the gap, not on the one that
// ended before it.
const std::string kOutside =
    "segment was split because the resolved trajectory moved outside the section tolerance ribbon";
const std::string kNoDepth = "segment was split because a resolved trajectory station has no depth-domain value";

TEST(SectionSegmentsTest, DepthSplitsAndTheirNotes) {
  // These values reappear in the text of kDepthNote. They add no stations here, because the
  // segment builder takes its list as already densified: the first case keeps its two stations
  // although they are 12.5 m apart.
  const SectionDensificationSettings s{5, 6.25, 6.25};
  struct Case {
    const char* name;
    std::vector<ResolvedTrajectoryStation> stations;
    // Measured depths stand for the samples, since they differ between the stations of a case and
    // so tell exactly which ones were kept.
    std::vector<std::vector<double>> segment_mds;
    std::vector<std::vector<std::string>> segment_notes;
    // Notes for the whole overlay, kept apart from the notes of the single segments above.
    std::vector<std::string> notes;
    // Stays empty when no station yields a sample.
    std::optional<DepthReferenceKind> reference;
  };
  // Inline ordinal 5 is 3 * 25 = 75 m off the section, far beyond the 1 m tolerance. Two such
  // stations in a row make one gap, not an empty segment between them. A split before the first
  // sample replaces the domain note, and when several splits precede a segment the last one gives
  // the reason. In the mixed case the first sample uses TVDSS and sets the reference, which the
  // later TVD sample does not change.
  const std::vector<Case> cases = {
      {"one run",
       {station(1, 10, at(2, 1)), station(2, 11, at(2, 2))},
       {{1, 2}},
       {{kDepthNote}},
       {},
       DepthReferenceKind::TrueVerticalDepth},
      {"a split before the first sample",
       {station(1, 10, std::nullopt), station(2, 11, at(2, 2))},
       {{2}},
       {{kNoXy}},
       {},
       DepthReferenceKind::TrueVerticalDepth},
      {"outside, then back",
       {station(1, 10, at(2, 1)), station(2, 11, at(5, 2)), station(3, 12, at(5, 2)), station(4, 13, at(2, 3))},
       {{1}, {4}},
       {{kDepthNote}, {kOutside}},
       {},
       DepthReferenceKind::TrueVerticalDepth},
      {"no depth, mixed references",
       {station(1, std::nullopt, at(2, 1), 5), station(2.5, std::nullopt, at(2, 2)), station(3, 12, at(2, 3))},
       {{1}, {3}},
       {{kDepthNote}, {kNoDepth}},
       {"station at measured depth 2.500 m has no TVD/TVDSS depth, so it was omitted from the depth overlay"},
       DepthReferenceKind::TrueVerticalDepthSubsea},
      {"beyond the last trace", {station(1, 10, at(2, 9.6))}, {}, {}, {}, std::nullopt},
      {"the latest split's reason",
       {station(1, 10, std::nullopt), station(2, 11, at(7, 1)), station(3, 12, at(2, 1))},
       {{3}},
       {{kOutside}},
       {},
       DepthReferenceKind::TrueVerticalDepth},
  };
  for (const auto& c : cases) {
    // Both are filled through reference parameters, so each case gets fresh ones and nothing
    // carries over from the case before.
    std::vector<std::string> notes;
    std::optional<DepthReferenceKind> reference;
    const auto segments = depth_section_overlay_segments(c.stations, kGrid, inline_spec(), 1.0, s, notes, reference);
    ASSERT_EQ(segments.size(), c.segment_mds.size()) << c.name;
    for (std::size_t k = 0; k < segments.size(); ++k) {
      std::vector<double> mds;
      for (const auto& sample : segments[k].samples) mds.push_back(sample.measured_depth_m);
      EXPECT_EQ(mds, c.segment_mds[k]) << c.name;
      EXPECT_EQ(segments[k].notes, c.segment_notes[k]) << c.name;
    }
    EXPECT_EQ(notes, c.notes) << c.name;
    EXPECT_EQ(reference, c.reference) << c.name;
  }
}

TEST(SectionSegmentsTest, DepthSamplesCarryTheStation) {
  std::vector<std::string> notes;
  std::optional<DepthReferenceKind> reference;
  const auto segments = depth_section_overlay_segments({station(7, 70, at(2, 3.25), -30)}, kGrid, inline_spec(), 1.0,
                                                       {5, 6.25, 6.25}, notes, reference);
  ASSERT_EQ(segments.size(), 1u);
  const auto& sample = segments[0].samples.at(0);
  // Comparing the JSON text also fixes the order of the fields and the explicit nulls. Crossline
  // ordinal 3.25 gives y = 2000 + 12.5 * 3.25 = 2040.625 and coordinate 206.5. The sample value is
  // the TVD of 70 although a TVDSS is present, and the two-way time stays null in the depth
  // domain.
  EXPECT_EQ(
      json::to_compact(sample),
      R"({"trace_index":3,"trace_coordinate":206.5,"sample_index":null,"sample_value":70.0,"x":1050.0,"y":2040.625,"measured_depth_m":7.0,"true_vertical_depth_m":70.0,"true_vertical_depth_subsea_m":-30.0,"twt_ms":null})");
}

WellTimeDepthModel1D model(models::TravelTimeReference ttr, DepthReferenceKind reference) {
  WellTimeDepthModel1D m;
  m.depth_reference = reference;
  m.travel_time_reference = ttr;
  // The line rises 2 m for each millisecond and covers depths from 0 to 200 m only; the tests use
  // a depth beyond 200 to force a split.
  m.samples = {{0.0f, 0.0f}, {100.0f, 200.0f}};  // time, depth
  return m;
}

TEST(SectionSegmentsTest, TimeSamplesTwoWayAndCoverage) {
  const std::string kTimeNote =
      "time overlay uses the active compiled well time-depth model evaluated along the densified trajectory polyline";
  // Chosen so that the depth reference matters: the second station has a measured depth but no
  // TVD, and the third is beyond 200 m by either depth.
  const std::vector<ResolvedTrajectoryStation> stations = {station(50, 40, at(2, 1)),
                                                           station(60, std::nullopt, at(2, 2)),
                                                           station(250, 240, at(2, 3)), station(100, 90, at(2, 4))};
  // One-way model by TVD: 40 m is 20 ms one way, 40 ms two way.
  auto segments =
      time_section_overlay_segments(stations, kGrid, inline_spec(), 1.0,
                                    model(models::TravelTimeReference::OneWay, DepthReferenceKind::TrueVerticalDepth));
  // By TVD the second station has no depth and the third, at 240 m, lies past the model, so the
  // first and last stations end up alone in their segments. The last one is at 90 / 2 = 45 ms one
  // way, which is 90 ms two way.
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].notes, std::vector<std::string>{kTimeNote});
  ASSERT_EQ(segments[0].samples.size(), 1u);
  EXPECT_DOUBLE_EQ(*segments[0].samples[0].twt_ms, 40.0);
  EXPECT_EQ(segments[0].samples[0].sample_value, segments[0].samples[0].twt_ms);
  EXPECT_EQ(segments[1].notes,
            std::vector<std::string>{"segment was split because the active well model has no time coverage for that "
                                     "trajectory interval"});
  EXPECT_DOUBLE_EQ(*segments[1].samples[0].twt_ms, 90.0);
  // Two-way by measured depth: unchanged times, every station has the depth.
  segments =
      time_section_overlay_segments(stations, kGrid, inline_spec(), 1.0,
                                    model(models::TravelTimeReference::TwoWay, DepthReferenceKind::MeasuredDepth));
  // Measured depth keeps the second station, so the first segment has samples at 50 / 2 = 25 and
  // 60 / 2 = 30 ms, not doubled. The station at 250 m still splits.
  ASSERT_EQ(segments.size(), 2u);
  ASSERT_EQ(segments[0].samples.size(), 2u);
  EXPECT_DOUBLE_EQ(*segments[0].samples[0].twt_ms, 25.0);
  EXPECT_DOUBLE_EQ(*segments[0].samples[1].twt_ms, 30.0);
  // A station without the model's depth reference splits.
  segments = time_section_overlay_segments(
      stations, kGrid, inline_spec(), 1.0,
      model(models::TravelTimeReference::TwoWay, DepthReferenceKind::TrueVerticalDepthSubsea));
  EXPECT_TRUE(segments.empty());
}

TEST(SectionSegmentsTest, FixedThreeDecimals) {
  EXPECT_EQ(format_fixed3(12.5), "12.500");
  // The double nearest to 0.0005 is slightly above it, so correct rounding goes up.
  EXPECT_EQ(format_fixed3(0.0005), "0.001");
  EXPECT_EQ(format_fixed3(-0.0), "-0.000");
  EXPECT_EQ(format_fixed3(1e9), "1000000000.000");
  // The fmt library writes nan in lower case, so this spelling needs its own branch, while inf
  // matches what the library prints.
  EXPECT_EQ(format_fixed3(kNaN), "NaN");
  EXPECT_EQ(format_fixed3(kInf), "inf");
}

// An independent computation by Python of the Part's formulas: a deviated
// well crossing an inline of a rotated grid, out of the ribbon and back.
TEST(SectionSegmentsTest, AgreesWithAnIndependentComputation) {
  // Turning the grid by 30 degrees gives both bases an x and a y part, so swapped or dropped
  // components, which the axis-aligned kGrid could hide, change the result.
  const double c = std::cos(30 * M_PI / 180), s = std::sin(30 * M_PI / 180);
  const SurveyMapGridTransformDto grid{{430000, 6700000}, {25 * c, 25 * s}, {-12.5 * s, 12.5 * c}};
  SectionAxisSpec spec;
  spec.axis = SectionAxis::Inline;
  spec.index = 104;
  spec.inline_first = 100;
  spec.inline_step = 1;
  spec.xline_first = 200;
  spec.xline_step = 2;
  spec.trace_count = 20;
  // Half the 25 m inline spacing, about 12.5 m, so the ribbon around inline 104 reaches from
  // ordinal 3.5 to 4.5.
  const double tolerance = default_section_tolerance_m(grid, spec.axis);
  // Stations in ordinals (i, j), turned into map positions.
  const auto map = [&](double i, double j) {
    return domain::ProjectedPoint2{grid.origin.x + i * grid.inline_basis.x + j * grid.xline_basis.x,
                                   grid.origin.y + i * grid.inline_basis.y + j * grid.xline_basis.y};
  };
  // The inline ordinals run 2.0, 3.2, 4.1, 5.5, 4.4, 3.6. The well starts outside the ribbon,
  // enters before the third station, leaves toward 5.5, returns before 4.4 and ends inside at 3.6,
  // which makes two segments.
  const std::vector<ResolvedTrajectoryStation> stations = {
      station(0, 0, map(2.0, 3.0)),     station(150, 140, map(3.2, 5.0)),  station(300, 270, map(4.1, 7.5)),
      station(450, 390, map(5.5, 9.0)), station(600, 500, map(4.4, 11.0)), station(750, 600, map(3.6, 13.5))};
  const auto settings = section_densification_settings(grid, tolerance);
  // Must come before the segments are built: the builder only tests the stations it is given, so
  // the places where the well crosses the ribbon's edge are as fine as this list.
  const auto dense = densify_trajectory_for_section(stations, settings);
  std::vector<std::string> notes;
  std::optional<DepthReferenceKind> reference;
  const auto segments = depth_section_overlay_segments(dense, grid, spec, tolerance, settings, notes, reference);

  // Plain braces in fmt print the shortest text that reads back as the same double, so both sides
  // start from identical inputs. The index, the axis starts and steps and the trace count are
  // written out in the text and must be changed together with the spec above.
  std::string input = fmt::format(
      R"({{"origin": [{}, {}], "inline_basis": [{}, {}], "xline_basis": [{}, {}], "inline_first": 100, "inline_step": 1, "xline_first": 200, "xline_step": 2, "trace_count": 20, "axis": "inline", "index": 104, "tolerance": {}, "stations": [)",
      grid.origin.x, grid.origin.y, grid.inline_basis.x, grid.inline_basis.y, grid.xline_basis.x, grid.xline_basis.y,
      tolerance);
  for (std::size_t k = 0; k < stations.size(); ++k)
    input += fmt::format("{}[{}, {}, {}, {}]", k ? ", " : "", stations[k].measured_depth_m,
                         *stations[k].true_vertical_depth_m, stations[k].absolute_xy->x, stations[k].absolute_xy->y);
  // Appended as it stands rather than formatted, so the brace is not doubled as it is in the
  // format string above.
  input += "]}";
  auto dir = scratch_dir();
  testing::write_text(dir / "in.json", input);
  const std::string out =
      testing::capture(fmt::format("/usr/bin/python3 '{}/seismic/section_overlay_reference.py' < '{}'",
                                   QUARVEL_TEST_FIXTURES, (dir / "in.json").string()));
  const auto ref = json::from_str<ReferenceOverlay>(out);
  // The size assertions in this test end it before a missing row or value could be read out of
  // bounds.
  ASSERT_EQ(ref.settings.size(), 3u);
  EXPECT_NEAR(settings.max_md_step_m, ref.settings[0], 1e-12);
  EXPECT_NEAR(settings.max_xy_chord_m, ref.settings[1], 1e-12);
  ASSERT_EQ(dense.size(), ref.stations.size());
  for (std::size_t k = 0; k < dense.size(); ++k) {
    const auto& r = ref.stations[k];
    EXPECT_NEAR(dense[k].measured_depth_m, r[0], 1e-9) << k;
    EXPECT_NEAR(*dense[k].true_vertical_depth_m, r[1], 1e-9) << k;
    EXPECT_NEAR(dense[k].absolute_xy->x, r[2], 1e-9) << k;
    // Near 6,700,000 neighbouring doubles are about 9.3e-10 apart, so this limit allows a
    // difference of about one step and no more; a tighter one would fail on rounding alone.
    EXPECT_NEAR(dense[k].absolute_xy->y, r[3], 1e-9) << k;
  }
  ASSERT_EQ(segments.size(), ref.segments.size());
  ASSERT_GE(segments.size(), 2u) << "the well leaves the ribbon and comes back";
  const std::string first_note = fmt::format(
      "depth overlay uses a densified trajectory polyline with max MD step {} m, max XY chord {} m, and max vertical "
      "chord {} m",
      format_fixed3(settings.max_md_step_m), format_fixed3(settings.max_xy_chord_m),
      format_fixed3(settings.max_vertical_chord_m));
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const auto& rsamples = ref.segments[k];
    ASSERT_EQ(segments[k].samples.size(), rsamples.size()) << k;
    for (std::size_t m = 0; m < rsamples.size(); ++m) {
      const auto& r = rsamples[m];
      const auto& got = segments[k].samples[m];
      // The script's numbers are read as doubles, hence the cast. The index must match exactly,
      // while the measured values below get a small margin.
      EXPECT_EQ(static_cast<double>(got.trace_index), r[0]);
      EXPECT_NEAR(got.trace_coordinate, r[1], 1e-9);
      EXPECT_NEAR(*got.sample_value, r[2], 1e-9);
      EXPECT_NEAR(got.measured_depth_m, r[3], 1e-9);
      EXPECT_NEAR(got.x, r[4], 1e-9);
      EXPECT_NEAR(got.y, r[5], 1e-9);
    }
    // Every split here leaves the ribbon; the first segment keeps the domain
    // note only when the well starts inside it.
    EXPECT_EQ(segments[k].notes, std::vector<std::string>{k == 0 && ref.first_inside ? first_note : kOutside});
  }
}

// ---------------------------------------------------------------- in a project

class SectionOverlayProjectTest : public ::testing::Test {
 protected:
  // The order of the members matters: the project is created inside this directory, so the
  // directory has to be declared first, and it is then destroyed after the project.
  TempDir dir = scratch_dir();
  QuarvelProject project = QuarvelProject::create(dir / "p");
  // Filled in SetUp, because seeding needs the project. GoogleTest builds a new fixture for each
  // test, so assets added by one test do not reach another.
  testing::SeededSurvey survey;

  void SetUp() override {
    // Inlines 100..105 along x (25 m), crosslines 200..218 along y (12.5 m), as kGrid.
    survey = testing::seed_survey(project, dir.path(), "Section Survey", 6, 10,
                                  testing::domain_spatial({25, 0}, {0, 12.5}, {1000, 2000}),
                                  testing::domain_binding("EPSG:32631"));
  }

  // A wellbore whose trajectory rows give these offsets from an anchor at
  // (1000, 2000): rows of (md, tvd, northing, easting).
  WellboreId seed_wellbore(const std::string& name, const std::vector<std::array<double, 4>>& rows,
                           bool anchored = true) {
    std::vector<project_assets::TrajectoryRow> table;
    for (const auto& r : rows) {
      project_assets::TrajectoryRow row;
      row.measured_depth = r[0];
      // NaN in a row stands for a missing TVD and leaves the field unset, since the array itself
      // has no way to hold an absent value.
      if (!std::isnan(r[1])) row.true_vertical_depth = r[1];
      row.northing_offset = r[2];
      row.easting_offset = r[3];
      table.push_back(row);
    }
    // The import takes a path as well as rows. The file holds only a header line; the stations
    // come from the table.
    testing::write_text(dir / (name + ".csv"), "md,tvd,n,e\n");
    const auto result = import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
        project, dir / (name + ".csv"), testing::well_binding("Well " + name, name), std::nullopt, table, std::nullopt,
        {});
    if (anchored) {
      models::WellboreGeometry geometry;
      models::WellboreAnchorReference anchor;
      anchor.location = {1000, 2000};
      geometry.anchor = anchor;
      // The anchor goes straight into the catalog after the import, because the wellbore's id is
      // known only then. The JSON stands between single quotes in the SQL text, so it must not
      // contain one itself.
      testing::exec_sql(project, fmt::format("UPDATE wellbores SET geometry_json = '{}' WHERE id = '{}'",
                                             json::to_compact(geometry), result.resolution.wellbore_id.as_str())
                                     .c_str());
    }
    return result.resolution.wellbore_id;
  }

  // Index 102 is the line x = 1050 of the seeded survey. Without a tolerance the request gets the
  // default, 12.5 m for this grid, and the list of active models stays empty until a test sets it.
  SectionWellOverlayRequestDto request(std::vector<std::string> wellbores, SectionWellOverlayDomainDto domain,
                                       std::optional<double> tolerance = std::nullopt) {
    SectionWellOverlayRequestDto r;
    r.schema_version = 1;
    r.survey_asset_id = survey.asset.id.as_str();
    r.wellbore_ids = std::move(wellbores);
    r.axis = SectionAxis::Inline;
    r.index = 102;
    r.tolerance_m = tolerance;
    r.display_domain = domain;
    return r;
  }
};

TEST_F(SectionOverlayProjectTest, RequestRefusals) {
  auto r = request({"wb"}, SectionWellOverlayDomainDto::Depth);
  // An id made only of blanks counts as missing.
  r.survey_asset_id = "  ";
  EXPECT_EQ(testing::error_text([&] { resolve_section_well_overlays(project, r); }),
            "Validation error: section well overlay request requires a survey asset id");
  r = request({}, SectionWellOverlayDomainDto::Depth);
  EXPECT_EQ(testing::error_text([&] { resolve_section_well_overlays(project, r); }),
            "Validation error: section well overlay request requires at least one wellbore id");
  r = request({"wb"}, SectionWellOverlayDomainDto::Depth);
  r.survey_asset_id = "no-such-survey";
  EXPECT_TRUE(testing::error_text([&] {
                resolve_section_well_overlays(project, r);
              }).starts_with("Storage error: project catalog error: "));
  // This survey is seeded without a spatial description. The wellbore id in the request is unknown
  // too, so the message also fixes that the grid transform is checked before any wellbore is
  // looked up.
  const auto bare = testing::seed_survey(project, dir.path(), "Bare", 2, 2, std::nullopt, std::nullopt);
  r.survey_asset_id = bare.asset.id.as_str();
  EXPECT_EQ(testing::error_text([&] { resolve_section_well_overlays(project, r); }),
            "Validation error: survey 'Bare' has no mappable grid transform for section overlays");
  r = request({"no-such-wellbore"}, SectionWellOverlayDomainDto::Depth);
  EXPECT_TRUE(testing::error_text([&] {
                resolve_section_well_overlays(project, r);
              }).starts_with("Storage error: project catalog error: "));
}

TEST_F(SectionOverlayProjectTest, WellboreWithoutStations) {
  testing::insert_well(project, "well-x", "Well X");
  testing::insert_wellbore(project, "wb-x", "well-x", "WB X");
  // A wellbore without trajectory stations does not fail the request; it gives an overlay with
  // names and diagnostics but no segments.
  const auto response = resolve_section_well_overlays(project, request({"wb-x"}, SectionWellOverlayDomainDto::Depth));
  EXPECT_EQ(response.schema_version, 1u);
  ASSERT_EQ(response.overlays.size(), 1u);
  const auto& o = response.overlays[0];
  EXPECT_EQ(o.well_id, "well-x");
  EXPECT_EQ(o.name, "WB X");
  EXPECT_TRUE(o.segments.empty());
  // The trajectory's own notes come first in the diagnostics. Taking them from the resolver keeps
  // this test independent of their wording.
  const auto trajectory = resolve_wellbore_trajectory(project, WellboreId("wb-x"));
  auto expected = trajectory.notes;
  expected.push_back("section overlay projected against survey 'Section Survey'");
  expected.push_back("section tolerance is 12.500 m");
  expected.push_back("no resolved trajectory stations fell within the requested section tolerance and depth-domain "
                     "coverage");
  EXPECT_EQ(o.diagnostics, expected);
  EXPECT_FALSE(o.depth_reference);
  EXPECT_FALSE(o.active_model_id);
  EXPECT_FALSE(o.travel_time_reference);
  // Absent values are written as explicit nulls, in this order, rather than left out.
  EXPECT_NE(json::to_compact(o).find(R"("active_model_id":null,"depth_reference":null,"travel_time_reference":null)"),
            std::string::npos);
}

TEST_F(SectionOverlayProjectTest, DepthOverlayAlongTheInline) {
  // Down inline 102 (x = 1050) across crosslines 1..3, then away to inline 105.
  const auto wb = seed_wellbore("A", {{0, 0, 12.5, 50}, {10, 10, 25, 50}, {30, 30, 37.5, 50}, {40, 40, 37.5, 125}});
  // The same id twice yields two equal overlays: a repeated wellbore is neither merged nor
  // refused.
  const auto response = resolve_section_well_overlays(
      project, request({wb.as_str(), wb.as_str()}, SectionWellOverlayDomainDto::Depth, 1.0));
  ASSERT_EQ(response.overlays.size(), 2u);
  EXPECT_EQ(json::to_compact(response.overlays[0]), json::to_compact(response.overlays[1]));
  const auto& o = response.overlays[0];
  EXPECT_EQ(o.depth_reference, DepthReferenceKind::TrueVerticalDepth);
  ASSERT_EQ(o.segments.size(), 1u);
  const auto& samples = o.segments[0].samples;
  ASSERT_FALSE(samples.empty());
  // The first row lies 12.5 m north of the anchor, which is crossline ordinal 1, and its
  // coordinate is 200 + 2 * 1 = 202. The last sample kept is 37.5 / 12.5 = 3 crosslines from the
  // origin.
  EXPECT_EQ(samples.front().trace_index, 1u);
  EXPECT_EQ(samples.front().trace_coordinate, 202.0);
  EXPECT_EQ(samples.back().measured_depth_m, 30.0);
  EXPECT_EQ(samples.back().trace_index, 3u);
  EXPECT_EQ(o.segments[0].notes,
            std::vector<std::string>{"depth overlay uses a densified trajectory polyline with max MD step 5.000 m, "
                                     "max XY chord 1.000 m, and max vertical chord 1.000 m"});
  // Counted from the back, because the trajectory's own notes stand in front and their number is
  // of no interest here.
  EXPECT_EQ(o.diagnostics[o.diagnostics.size() - 3], "section overlay projected against survey 'Section Survey'");
  EXPECT_EQ(o.diagnostics[o.diagnostics.size() - 2], "section tolerance is 1.000 m");
  EXPECT_TRUE(o.diagnostics.back().starts_with("trajectory densified from 4 to ")) << o.diagnostics.back();
}

TEST_F(SectionOverlayProjectTest, TimeOverlayModels) {
  const auto wb = seed_wellbore("B", {{0, 0, 12.5, 50}, {40, 40, 37.5, 50}});
  const auto wellbore = project.wellbore_by_id(wb);
  // No model: no segments, the first candidate named.
  auto r = request({wb.as_str()}, SectionWellOverlayDomainDto::Time);
  auto o = resolve_section_well_overlays(project, r).overlays.at(0);
  EXPECT_TRUE(o.segments.empty());
  EXPECT_FALSE(o.active_model_id);
  EXPECT_EQ(o.diagnostics.back(),
            "time-domain section overlay requires an active compiled well time-depth model for this wellbore");
  // Unknown model ids do not fail the request. The overlay names the first candidate but has no
  // travel time reference, as no model was evaluated.
  r.active_well_model_ids = {"missing-model", "other"};
  o = resolve_section_well_overlays(project, r).overlays.at(0);
  EXPECT_EQ(o.active_model_id, "missing-model");
  EXPECT_FALSE(o.travel_time_reference);

  WellTimeDepthModel1D m = model(models::TravelTimeReference::OneWay, DepthReferenceKind::TrueVerticalDepth);
  m.id = "m1";
  m.name = "One way";
  m.source_kind = models::TimeDepthTransformSourceKind::ConstantVelocity;
  testing::write_text(dir / "model.json", "{}");
  // The binding repeats the names that seed_wellbore used for B, so the model is attached to the
  // wellbore seeded above.
  const auto created =
      create_well_time_depth_model(project, dir / "model.json", testing::well_binding("Well B", "B"), std::nullopt, m);
  // Requests name the model by the id of its stored asset, not by the "m1" set on the model
  // itself.
  r.active_well_model_ids = {created.asset.id.as_str()};
  o = resolve_section_well_overlays(project, r).overlays.at(0);
  EXPECT_EQ(o.active_model_id, created.asset.id.as_str());
  // The stored model is one-way, but the overlay reports two-way because its times have already
  // been converted.
  EXPECT_EQ(o.travel_time_reference, models::TravelTimeReference::TwoWay);
  EXPECT_EQ(o.depth_reference, DepthReferenceKind::TrueVerticalDepth);
  // Searched for rather than indexed, so the test does not depend on where the note stands among
  // the others.
  EXPECT_NE(std::find_if(o.diagnostics.begin(), o.diagnostics.end(),
                         [](const std::string& n) { return n.starts_with("trajectory densified from 2 to "); }),
            o.diagnostics.end());
  EXPECT_NE(std::find(o.diagnostics.begin(), o.diagnostics.end(),
                      "active well model '" + created.asset.id.as_str() +
                          "' is one-way time; section overlay converts it to two-way time for display"),
            o.diagnostics.end());
  ASSERT_EQ(o.segments.size(), 1u);
  for (const auto& sample : o.segments[0].samples) {
    ASSERT_TRUE(sample.twt_ms);
    // At 2 m per one-way millisecond a depth d takes d / 2 ms one way and d ms two way, so the two
    // numbers agree. The margin leaves room for the model's single-precision samples.
    EXPECT_NEAR(*sample.twt_ms, *sample.true_vertical_depth_m, 1e-4);  // 200 m per 100 ms one way
  }
  (void)wellbore;
}

TEST_F(SectionOverlayProjectTest, ACorruptTrajectoryIsRefusedBeforeItDensifies) {
  // With the default tolerance the steps are 6.25 m, so a depth of 1e9 m would need 160 million
  // pieces. The count is taken without building the list, so the refusal costs no memory.
  const auto wb = seed_wellbore("C", {{0, 0, 12.5, 50}, {1e9, 1e9, 12.5, 50}});
  const auto text = testing::error_text(
      [&] { resolve_section_well_overlays(project, request({wb.as_str()}, SectionWellOverlayDomainDto::Depth)); });
  EXPECT_EQ(text, "Validation error: trajectory of wellbore '" + wb.as_str() +
                      "' would densify to more than 1000000 stations for the section overlay");
  // Exactly at the cap a trajectory is densified as before.
  const SectionDensificationSettings five{5, 6.25, 6.25};
  // 4999995 / 5 = 999999 pieces and one more station make exactly 1000000. Both TVDs are 0 and
  // there is no XY, so measured depth alone decides the count.
  EXPECT_EQ(densified_station_count({station(0, 0, std::nullopt), station(4999995, 0, std::nullopt)}, five),
            kMaxSectionOverlayStations);
  EXPECT_EQ(
      densify_trajectory_for_section({station(0, 0, std::nullopt), station(4999995, 0, std::nullopt)}, five).size(),
      kMaxSectionOverlayStations);
}

}  // namespace section_overlays_test
}  // namespace
}  // namespace quarvel_project::project
