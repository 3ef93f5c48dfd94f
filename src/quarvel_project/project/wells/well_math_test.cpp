/*
 * Checks the well-view numerics against hand-worked cases and, for one long well, against a Python
 * script run as a separate process. Small builders make survey rows and resolved stations with
 * nearly all optional fields absent, so a test sets just the values it is about. Trajectory cases
 * go from rows through sorting and gap filling to stations, then check numbers, the origin flag of
 * a value and the notes. Notes accumulate in the list passed in, so a test that reuses one list
 * must clear it before checking it again. The remaining cases cover station lookup by depth,
 * time-depth evaluation and the panel filters, mostly at range ends, gaps and NaN.
 */
#include "quarvel_project/project/wells/well_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_project::project {
namespace {
namespace well_math_test {

using O = TrajectoryValueOrigin;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Offsets and both vertical depths stay unset, which is what makes the resolver fill them; a test
// that wants an imported value sets it on the returned row.
TrajectoryRow survey(double md, double inc, double azi) {
  TrajectoryRow r;
  r.measured_depth = md;
  r.inclination_deg = inc;
  r.azimuth_deg = azi;
  return r;
}

// The ratio factor for a 10 degree bend is 2/b * tan(b/2) with b = 0.174533 rad, about 1.002547.
// North is 50 * (sin 0 + sin 10) * 1.002547 = 8.7045 and vertical is 50 * (cos 0 + cos 10) *
// 1.002547 = 99.4931.
TEST(MinimumCurvature, WorkedTenDegreeBuild) {
  std::vector<std::string> notes;
  auto st = resolve_trajectory_rows({survey(0, 0, 0), survey(100, 10, 0)}, "traj", notes);
  ASSERT_EQ(st.size(), 2u);
  EXPECT_DOUBLE_EQ(*st[1].northing_offset_m, 8.704516337208162);
  EXPECT_DOUBLE_EQ(*st[1].true_vertical_depth_m, 99.49307700452988);
  // Exact equality holds because the sine of a zero azimuth is exactly zero, so no rounding enters
  // the easting.
  EXPECT_EQ(*st[1].easting_offset_m, 0.0);
  EXPECT_EQ(*st[0].northing_offset_m, 0.0);
  EXPECT_EQ(*st[0].true_vertical_depth_m, 0.0);
  // The zero assumed at the first station counts as derived, since no row supplied it.
  EXPECT_EQ(st[0].true_vertical_depth_origin, O::Derived);
  EXPECT_EQ(st[1].northing_offset_origin, O::Derived);
  EXPECT_EQ(st[1].inclination_origin, O::Imported);
  // Subsea depth gets no assumed zero start: with no subsea value on the first row it stays
  // absent, and so does its origin.
  EXPECT_FALSE(st[1].true_vertical_depth_subsea_m);
  EXPECT_FALSE(st[1].true_vertical_depth_subsea_origin);
  std::vector<std::string> expected = {
      "trajectory asset 'traj' used minimum-curvature interpolation to resolve missing lateral offsets from "
      "MD/inc/azi stations",
      "trajectory asset 'traj' used minimum-curvature interpolation to resolve true vertical depth from "
      "MD/inc/azi stations",
      "trajectory asset 'traj' is missing offset values at its first station; minimum-curvature offsets assume "
      "a zero-origin there",
      "trajectory asset 'traj' is missing TVD at its first station; minimum-curvature TVD assumes a zero-origin "
      "there"};
  // The whole list is compared, so wording and order both matter: the two method notes come first,
  // then the two zero-origin notes, offsets before depth each time.
  EXPECT_EQ(notes, expected);
}

// An interval that is zero, negative or NaN must give no displacement at all. A NaN leaking into a
// result would fail the near checks, because no comparison with NaN holds.
TEST(MinimumCurvature, DeltaCases) {
  struct Case {
    SurveyStation a, b;
    Displacement want;
  };
  // In the straight hold, 10 m at 30 degrees towards azimuth 90 gives 5 east and about 8.66 down.
  // The angle does not change there, so the ratio factor has to come out as 1 without dividing by
  // a zero bend.
  double s = std::sin(30 * M_PI / 180), c = std::cos(30 * M_PI / 180);
  std::vector<Case> cases = {
      {{0, 0, 0}, {50, 0, 0}, {0, 0, 50}},                                         // vertical
      {{0, 30, 90}, {10, 30, 90}, {10 * s * std::cos(M_PI / 2), 10 * s, 10 * c}},  // straight hold
      {{100, 10, 0}, {100, 20, 0}, {0, 0, 0}},                                     // zero interval
      {{100, 10, 0}, {50, 20, 0}, {0, 0, 0}},                                      // upwards
      {{kNaN, 10, 0}, {50, 20, 0}, {0, 0, 0}},                                     // NaN depth
  };
  for (const auto& k : cases) {
    Displacement d = minimum_curvature_delta(k.a, k.b);
    EXPECT_NEAR(d.north, k.want.north, 1e-12);
    EXPECT_NEAR(d.east, k.want.east, 1e-12);
    EXPECT_NEAR(d.vertical, k.want.vertical, 1e-12);
  }
}

TEST(MinimumCurvature, OrderingAndCopyPath) {
  std::vector<std::string> notes;
  TrajectoryRow a = survey(200, 5, 0), b = survey(100, 1, 0), c = survey(100, 2, 0);
  // A single missing angle turns off the computation for the whole trajectory, so even the rows
  // with both angles get no vertical depth below, and no note is added.
  c.inclination_deg.reset();  // one row lacks an angle: rows copied as they are
  auto st = resolve_trajectory_rows({a, b, c}, "t", notes);
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(st[0].inclination_deg, 1.0);  // equal depths keep input order
  EXPECT_FALSE(st[1].inclination_deg);
  EXPECT_FALSE(st[1].inclination_origin);
  EXPECT_EQ(st[2].measured_depth_m, 200);
  EXPECT_FALSE(st[2].true_vertical_depth_m);
  EXPECT_EQ(st[2].azimuth_origin, O::Imported);
  EXPECT_TRUE(notes.empty());
  // A NaN depth does not break the sort.
  auto with_nan = resolve_trajectory_rows({survey(kNaN, 0, 0), survey(10, 0, 0), survey(5, 0, 0)}, "t", notes);
  // Just the count is checked; where the row with the NaN depth ends up is not fixed here.
  EXPECT_EQ(with_nan.size(), 3u);
}

// An imported depth in mid-well replaces the value at its own station but does not restart the
// running sum. The last station is 100 + 96.47 + 90.52 + 81.81 = 368.8, not 300 + 81.81 = 381.8.
TEST(MinimumCurvature, SumsNeverResetFromRowValues) {
  std::vector<TrajectoryRow> rows = {survey(0, 10, 45), survey(100, 20, 45), survey(200, 30, 45), survey(300, 40, 45)};
  rows[0].true_vertical_depth = 100;
  rows[2].true_vertical_depth = 300;
  std::vector<std::string> notes;
  auto st = resolve_trajectory_rows(rows, "t", notes);
  // The sum starts from the depth imported on the first row, not from zero.
  double sum = 100;
  for (int k = 1; k < 4; ++k)
    sum += minimum_curvature_delta({rows[k - 1].measured_depth, *rows[k - 1].inclination_deg, 45},
                                   {rows[k].measured_depth, *rows[k].inclination_deg, 45})
               .vertical;
  EXPECT_DOUBLE_EQ(*st[3].true_vertical_depth_m, sum);
  EXPECT_EQ(st[2].true_vertical_depth_m, 300.0);
  EXPECT_EQ(st[2].true_vertical_depth_origin, O::Imported);
  EXPECT_EQ(st[3].true_vertical_depth_origin, O::Derived);
}

TEST(MinimumCurvature, DepthFillFlags) {
  std::vector<std::string> notes;
  // TVDSS only: TVD never computed, TVDSS gaps from the first row plus steps.
  std::vector<TrajectoryRow> rows = {survey(0, 0, 0), survey(100, 0, 0)};
  // The well is vertical, so the second station lies 100 deeper: -25 + 100 = 75. Subsea depth is
  // positive downwards like the step added to it.
  rows[0].true_vertical_depth_subsea = -25;
  auto st = resolve_trajectory_rows(rows, "t", notes);
  EXPECT_FALSE(st[1].true_vertical_depth_m);
  EXPECT_DOUBLE_EQ(*st[1].true_vertical_depth_subsea_m, 75);
  EXPECT_EQ(st[1].true_vertical_depth_subsea_origin, O::Derived);
  // TVD on every row, no TVDSS: nothing computed, no depth note.
  notes.clear();
  rows = {survey(0, 0, 0), survey(100, 0, 0)};
  rows[0].true_vertical_depth = 1;
  rows[1].true_vertical_depth = 2;
  // Offsets are supplied on both rows because a missing one would trigger the lateral notes and
  // the empty-list check would fail.
  rows[0].northing_offset = rows[1].northing_offset = 0;
  rows[0].easting_offset = rows[1].easting_offset = 0;
  st = resolve_trajectory_rows(rows, "t", notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(st[1].true_vertical_depth_m, 2.0);
  EXPECT_FALSE(st[1].true_vertical_depth_subsea_m);
  // Northing imported, easting derived on the same row.
  rows = {survey(0, 0, 0), survey(100, 10, 90)};
  // Origin is tracked for each value, not for each row: the imported northing must survive while
  // the easting beside it is computed.
  rows[1].northing_offset = 3;
  st = resolve_trajectory_rows(rows, "t", notes);
  EXPECT_EQ(st[1].northing_offset_m, 3.0);
  EXPECT_EQ(st[1].northing_offset_origin, O::Imported);
  EXPECT_EQ(st[1].easting_offset_origin, O::Derived);
  // Calling the inner function directly reaches its precondition of at least one row, which it
  // enforces by throwing.
  EXPECT_THROW(resolve_trajectory_rows_with_minimum_curvature({}, "t", notes), quarvel_core::LasError);
}

// A long synthetic well against an independent computation in Python.
TEST(MinimumCurvature, LongTrajectoryMatchesIndependentReference) {
  std::vector<TrajectoryRow> rows;
  std::ostringstream in;
  for (int k = 0; k <= 400; ++k) {
    // Steps of 12.5 m up to k = 400 give 401 stations down to 5000 m, long enough for small errors
    // in the running sums to add up.
    double md = k * 12.5;
    double inc = std::min(85.0, k * 0.35) + 3 * std::sin(k * 0.1);
    if (inc < 0) inc = 0;
    // The azimuth passes north between k = 366 (359.4) and k = 367 (0.3), so a bend computed from
    // the plain azimuth difference would show up as an error.
    double azi = std::fmod(30 + k * 0.9, 360.0);
    rows.push_back(survey(md, inc, azi));
    // Seventeen significant digits restore a double exactly, so both programs work from the same
    // inputs and differences come from the arithmetic alone.
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g\n", md, inc, azi);
    in << buf;
  }
  // A folder of its own: test runs of other checkouts may share the machine.
  const auto tmp = quarvel_platform::fs::TempDir::create("quarvel-min-curvature-");
  const std::string input_path = (tmp / "in.txt").string();
  const std::string output_path = (tmp / "out.txt").string();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the script opens the file.
  std::ofstream(input_path) << in.str();
  // QUARVEL_TEST_FIXTURES must be a string literal, since it is joined to its neighbours at
  // compile time.
  std::string cmd =
      "/usr/bin/python3 " QUARVEL_TEST_FIXTURES "/wells/min_curvature.py < " + input_path + " > " + output_path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the Python reference could not run";
  std::ifstream out(output_path);
  std::vector<std::string> notes;
  auto st = resolve_trajectory_rows(rows, "t", notes);
  for (const auto& s : st) {
    double n, e, v;
    // The script must print north, east and vertical for each station in the same order; output
    // that is too short or unreadable stops the test here.
    ASSERT_TRUE(out >> n >> e >> v);
    EXPECT_NEAR(*s.northing_offset_m, n, 1e-8);
    EXPECT_NEAR(*s.easting_offset_m, e, 1e-8);
    EXPECT_NEAR(*s.true_vertical_depth_m, v, 1e-8);
  }
}

TEST(TrajectoryChecks, UnitsAndReferences) {
  // Surrounding spaces and letter case are ignored in a unit, and an absent unit passes.
  EXPECT_NO_THROW(validate_metric_length_unit(std::string(" Metres "), "depth", "a"));
  EXPECT_NO_THROW(validate_metric_length_unit(std::nullopt, "depth", "a"));
  try {
    validate_metric_length_unit(std::string("ft"), "coordinate", "a1");
    // Reached when nothing was thrown, so a silently accepted foot unit fails the test.
    FAIL();
  } catch (const quarvel_core::LasError& e) {
    EXPECT_EQ(e.display(),
              "Validation error: trajectory asset 'a1' declares a non-metric coordinate unit 'ft'; the resolved "
              "trajectory contract currently requires meter-based inputs");
  }
  using D = CoordinateReferenceDescriptor;
  struct Case {
    D a, b;
    bool want;
  };
  // Identifiers present on both sides decide alone, ignoring case, so the differing names x and y
  // do not matter. Two empty descriptors are compatible, but a third field set on one side alone
  // is not. The last pair differs just in the case of the unit, which is compared exactly.
  std::vector<Case> cases = {
      {D{"EPSG:32631", "x", {}, {}}, D{"epsg:32631", "y", {}, {}}, true},
      {D{"EPSG:1", "n", {}, {}}, D{{}, "N", {}, {}}, true},  // id on one side falls through to names
      {D{}, D{}, true},
      {D{{}, {}, "WGS84", {}}, D{}, false},
      {D{{}, {}, "WGS84", "m"}, D{{}, {}, "WGS84", "M"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(coordinate_reference_descriptors_compatible(c.a, c.b), c.want);
}

TEST(TrajectoryChecks, AbsoluteXyDecision) {
  std::vector<std::string> notes;
  // Without an anchor there is nothing to place the well by, and that is not worth a note.
  EXPECT_FALSE(can_resolve_absolute_xy(std::nullopt, std::nullopt, "a", notes));
  EXPECT_TRUE(notes.empty());
  WellboreAnchorReference anchor;
  // An anchor lacking a reference is still accepted, with a note recording the gap, so a note does
  // not by itself mean refusal.
  EXPECT_TRUE(can_resolve_absolute_xy(anchor, std::nullopt, "a", notes));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("has no coordinate reference"), std::string::npos);
  notes.clear();
  anchor.coordinate_reference = CoordinateReferenceDescriptor{{}, {}, {}, "ft"};
  EXPECT_FALSE(can_resolve_absolute_xy(anchor, std::nullopt, "a", notes));
  EXPECT_NE(notes.at(0).find("not expressed in a metric coordinate system"), std::string::npos);
  notes.clear();
  anchor.coordinate_reference = CoordinateReferenceDescriptor{"EPSG:1", {}, {}, "m"};
  // A trajectory that declares no reference of its own is accepted silently once the anchor's is
  // metric.
  EXPECT_TRUE(can_resolve_absolute_xy(anchor, std::nullopt, "a", notes));
  EXPECT_TRUE(notes.empty());
  EXPECT_FALSE(can_resolve_absolute_xy(anchor, CoordinateReferenceDescriptor{"EPSG:2", {}, {}, {}}, "a", notes));
  EXPECT_EQ(notes.at(0),
            "trajectory asset 'a' does not share the wellbore anchor coordinate reference, so absolute XY was "
            "left unresolved");
}

// The subsea origin is left unset even when a subsea depth is given; angles and offsets stay
// absent too.
ResolvedTrajectoryStation station(double md, std::optional<double> tvd, std::optional<double> tvdss = {}) {
  ResolvedTrajectoryStation s;
  s.measured_depth_m = md;
  s.true_vertical_depth_m = tvd;
  s.true_vertical_depth_origin = value_origin(tvd);
  s.true_vertical_depth_subsea_m = tvdss;
  return s;
}

TEST(StationInterpolation, ByDepth) {
  using K = DepthReferenceKind;
  std::vector<ResolvedTrajectoryStation> st = {station(1000, 990), station(1100, 1080)};
  // The fraction is (1035 - 990) / (1080 - 990) = 0.5, which puts measured depth halfway between
  // 1000 and 1100.
  auto r = interpolate_trajectory_station_by_depth(st, K::TrueVerticalDepth, 1035);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->measured_depth_m, 1050);
  EXPECT_DOUBLE_EQ(*r->true_vertical_depth_m, 1035);
  EXPECT_EQ(r->true_vertical_depth_origin, O::Derived);
  // Within tolerance of a station: that station as stored.
  r = interpolate_trajectory_station_by_depth(st, K::MeasuredDepth, 1100 + 5e-7);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->true_vertical_depth_origin, O::Imported);
  // Ten times the tolerance away, the result is interpolated and its depth is marked derived,
  // although it nearly equals the station.
  r = interpolate_trajectory_station_by_depth(st, K::MeasuredDepth, 1000 + 1e-5);
  EXPECT_EQ(r->true_vertical_depth_origin, O::Derived);
  EXPECT_FALSE(interpolate_trajectory_station_by_depth(st, K::MeasuredDepth, 999));
  EXPECT_FALSE(interpolate_trajectory_station_by_depth(st, K::MeasuredDepth, 1101));
  EXPECT_FALSE(interpolate_trajectory_station_by_depth({}, K::MeasuredDepth, 0));
  // A missing depth on the second station ends the search.
  std::vector<ResolvedTrajectoryStation> gap = {station(0, {}, 10), station(10, {}, {}), station(20, {}, 30)};
  // The outer stations at 10 and 30 would bracket 25, but the search does not bridge the gap
  // between them.
  EXPECT_FALSE(interpolate_trajectory_station_by_depth(gap, K::TrueVerticalDepthSubsea, 25));
  // First bracketing pair wins.
  std::vector<ResolvedTrajectoryStation> turn = {station(100, {}), station(200, {}), station(150, {})};
  r = interpolate_trajectory_station_by_depth(turn, K::MeasuredDepth, 150);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->measured_depth_m, 150);
  // Equal depths different from the target are skipped without dividing.
  std::vector<ResolvedTrajectoryStation> flat = {station(0, {}), station(5, {}), station(5, {}), station(9, {})};
  // The pair 5 to 9 answers, with fraction (7 - 5) / (9 - 5) = 0.5.
  r = interpolate_trajectory_station_by_depth(flat, K::MeasuredDepth, 7);
  EXPECT_DOUBLE_EQ(r->measured_depth_m, 7);
}

TEST(StationInterpolation, FractionsAndOneSidedValues) {
  auto s = station(0, 10), e = station(10, {});
  s.azimuth_deg = 350;
  e.azimuth_deg = 10;
  auto r = interpolate_resolved_trajectory_station(s, e, 0.5);
  // Azimuth is blended as a plain number, (350 + 10) / 2 = 180, although the direction midway
  // between the two is north.
  EXPECT_EQ(r.azimuth_deg, 180.0);  // no wrap-around
  EXPECT_EQ(r.azimuth_origin, O::Derived);
  // A value missing on either end stays missing, together with its origin, instead of being copied
  // from the other end.
  EXPECT_FALSE(r.true_vertical_depth_m);
  EXPECT_FALSE(r.true_vertical_depth_origin);
  // The fraction is not clamped: 0 + 2 * 10 = 20. Staying inside the survey is up to the search by
  // depth.
  EXPECT_EQ(interpolate_resolved_trajectory_station(s, e, 2).measured_depth_m, 20);
}

TEST(TimeDepth, ModelEvaluation) {
  // Pairs are written time first, then depth, while the lookup goes from depth to time.
  auto model = [](std::vector<std::pair<float, float>> pairs) {
    WellTimeDepthModel1D m;
    for (auto [t, d] : pairs) m.samples.push_back({t, d});
    return m;
  };
  struct Case {
    WellTimeDepthModel1D m;
    double depth;
    std::optional<double> want;
  };
  auto a = model({{0, 0}, {100, 200}, {300, 800}});
  // Depths here step back from 300 to 200. For 350 the pair 200 to 400 brackets the target: 20 +
  // 0.75 * 20 = 35.
  auto odd = model({{0, 0}, {30, 300}, {20, 200}, {40, 400}});
  // Both ends of the depth range are included, and nothing is extrapolated past them. A repeated
  // depth yields the time of its first sample, and a single sample answers for its own depth
  // alone.
  std::vector<Case> cases = {
      {a, 500, 200},
      {a, 200, 100},
      {a, 800, 300},
      {a, 801, {}},
      {a, -1, {}},
      {model({{10, 100}, {20, 100}}), 100, 10},
      {model({{50, 400}}), 400, 50},
      {model({{50, 400}}), 401, {}},
      {model({}), 0, {}},
      {odd, 250, 25},
      {odd, 350, 35},
  };
  for (const auto& c : cases) {
    auto got = interpolate_well_time_depth_model_ms(c.m, c.depth);
    // Agreement on presence has to be settled first, because the comparison below dereferences
    // both optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.depth;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.want) << c.depth;
    }
  }
}

TEST(PanelDepths, DistinctAndFilters) {
  double inf = std::numeric_limits<double>::infinity();
  // Distance is measured from the last depth kept: 1 + 5e-7 is dropped, yet 1 + 1.2e-6 stays
  // because it is 1.2e-6 from 1, though just 7e-7 from the dropped one.
  EXPECT_EQ(distinct_panel_depths({5, 1, 1 + 5e-7, kNaN, 3, 1 + 1.2e-6}), (std::vector<double>{1, 1 + 1.2e-6, 3, 5}));
  EXPECT_TRUE(distinct_panel_depths({kNaN, inf, -inf}).empty());
  std::vector<TopRow> tops(3);
  tops[0].top_depth = 1000;
  tops[1].top_depth = 1500;
  tops[2].top_depth = 999.99;
  // The lower limit is inclusive and an absent upper limit leaves the range open, so 1000 and 1500
  // remain.
  EXPECT_EQ(filter_top_rows_for_depth_range(tops, 1000, std::nullopt).size(), 2u);
  quarvel_compute::functions::LogCurveData curve;
  curve.depths = {999, 1000, kNaN, 1001};
  // One value fewer than depths: samples are paired by index, and the surplus depth is left out.
  curve.values = {1, kNaN, 3};
  auto f = filter_log_curve_for_depth_range(curve, 1000, 1000.5);
  EXPECT_EQ(f.depths.size(), 2u);  // 1000 and the NaN depth; the fourth has no value
  // A NaN value is kept as a gap in the curve, since filtering looks at depth and not at the
  // value.
  EXPECT_TRUE(std::isnan(f.values[0]));
  EXPECT_TRUE(depth_in_range(std::nullopt, std::nullopt, kNaN));
}

}  // namespace well_math_test
}  // namespace
}  // namespace quarvel_project::project
