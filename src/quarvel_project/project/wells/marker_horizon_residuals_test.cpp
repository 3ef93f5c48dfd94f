/*
 * Checks the comparison of a marker with a horizon from the bottom up, so a failure in a small
 * step shows before the tests that depend on it. A marker depth is turned into a station on the
 * trajectory, the station's XY into grid ordinals, the ordinals into a sampled horizon depth, and
 * the residual is TVD minus that depth. Small builders supply trajectories, grids and markers with
 * round numbers, so that expected values can be worked out by hand. One test runs a Python script
 * through the shell and reads its output from a scratch directory. The last tests cover the row's
 * copy to and from its DTO and the catalog entry as JSON text.
 */
#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/wells/well_math.hpp"

namespace quarvel_project::project {
namespace {
namespace marker_horizon_residuals_test {

using quarvel_seismic::contracts::resolve_dtos::ProjectedVector2Dto;

// Arguments are the origin, the step for one inline and the step for one crossline, so x = ox + i
// * ix + j * jx and y = oy + i * iy + j * jy. With origin (1000, 2000) and steps (0, 25) and (25,
// 0), ordinals (4, 2) land on (1050, 2100).
SurveyMapGridTransformDto transform(double ox, double oy, double ix, double iy, double jx, double jy) {
  return SurveyMapGridTransformDto{ProjectedPoint2Dto{ox, oy}, ProjectedVector2Dto{ix, iy},
                                   ProjectedVector2Dto{jx, jy}};
}

// Feeds map points back through the transform and expects the ordinals, inline first. An empty
// expectation means the two steps do not span the plane well enough to invert.
TEST(InvertSurveyGridTransform, Cases) {
  struct Case {
    const char* name;
    SurveyMapGridTransformDto t;
    double x, y;
    std::optional<std::pair<double, double>> expected;
  };
  // In the rotated case the determinant is 3 * 3 + 4 * 4 = 25, and the point is written as the
  // forward sum for ordinals (2, 1), which is (2, 11). The last two cases have determinants 2^-52
  // and 2^-51, so the threshold value itself is refused and twice that value passes.
  const Case cases[] = {
      // det = -625: swapped axes still invert
      {"swapped axes", transform(1000, 2000, 0, 25, 25, 0), 1050, 2100, std::pair{4.0, 2.0}},
      {"origin", transform(1000, 2000, 0, 25, 25, 0), 1000, 2000, std::pair{0.0, 0.0}},
      {"rotated", transform(0, 0, 3, 4, -4, 3), 3 * 2 - 4 * 1, 4 * 2 + 3 * 1, std::pair{2.0, 1.0}},
      // neither rounded nor range-checked
      {"outside, fractional", transform(0, 0, 10, 0, 0, 20), -5, 30, std::pair{-0.5, 1.5}},
      {"parallel bases", transform(0, 0, 1, 2, 2, 4), 1, 1, std::nullopt},
      {"zero basis", transform(0, 0, 0, 0, 0, 1), 1, 1, std::nullopt},
      // 2^-52 is the absolute threshold: tiny but regular grids are refused
      {"det at threshold", transform(0, 0, std::ldexp(1.0, -26), 0, 0, std::ldexp(1.0, -26)), 0, 0, std::nullopt},
      {"det just above threshold", transform(0, 0, std::ldexp(1.0, -26), 0, 0, std::ldexp(1.0, -25)), 0, 0,
       std::pair{0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = invert_survey_grid_transform(c.t, c.x, c.y);
    // This must be an ASSERT, because the lines below read both optionals and a mismatch would
    // leave one of them empty.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->first, c.expected->first);
    EXPECT_DOUBLE_EQ(got->second, c.expected->second);
  }
}

// The determinant here is 1, so the grid is accepted. The check is on the grid only, and the NaN
// in x comes out as a NaN ordinal in a present result, which callers have to expect.
TEST(InvertSurveyGridTransform, NonFiniteInputPassesThrough) {
  const auto got = invert_survey_grid_transform(transform(0, 0, 1, 0, 0, 1), std::nan(""), 1);
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::isnan(got->first));
}

// The two values differ in sign and size, so swapped coordinates would show, and both are exact in
// binary, so plain equality is enough.
TEST(ProjectedPointDtoFromSeismic, CopiesBothCoordinates) {
  const quarvel_seismic::contracts::domain::ProjectedPoint2 p{512345.25, -6789012.5};
  EXPECT_EQ(projected_point_dto_from_seismic(p), (ProjectedPoint2Dto{512345.25, -6789012.5}));
}

// ---------------------------------------------------------------- notes

TEST(MergeOptionalNotes, Cases) {
  using N = std::optional<std::string>;
  struct Case {
    N note, message, expected;
  };
  // Blankness of the note matters only when there is a message to take its place. With no message
  // a note of two spaces comes back unchanged, while with one it is dropped and no separator is
  // written.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "m", "m"},
      {"n", std::nullopt, "n"},
      {"  ", std::nullopt, "  "},
      {"n", "m", "n; m"},
      {" n ", "m", " n ; m"},  // the note as stored
      {"", "m", "m"},
      {"  ", "m", "m"},  // blank counts as absent
      {"\t\n", "m", "m"},
  };
  for (const auto& c : cases) {
    // The trace prints both inputs, since these cases have no name of their own.
    SCOPED_TRACE(c.note.value_or("<none>") + "|" + c.message.value_or("<none>"));
    EXPECT_EQ(merge_optional_notes(c.note, c.message), c.expected);
  }
}

// ---------------------------------------------------------------- stations

ResolvedTrajectoryStation station(double md, std::optional<double> tvd, std::optional<double> tvdss,
                                  std::optional<std::pair<double, double>> xy) {
  // Only depths and XY are set. Origins, offsets and angles stay as the type initialises them, and
  // a missing XY pair leaves the station without a position.
  ResolvedTrajectoryStation s;
  s.measured_depth_m = md;
  s.true_vertical_depth_m = tvd;
  s.true_vertical_depth_subsea_m = tvdss;
  if (xy) s.absolute_xy = quarvel_seismic::contracts::domain::ProjectedPoint2{xy->first, xy->second};
  return s;
}

// MD 1000..2000, TVD 900..1700, TVDSS 875..1675, XY (20, 20)..(30, 40).
ResolvedTrajectoryGeometry deviated_trajectory() {
  // Values between the two stations follow one fraction t. MD 1500 gives t = 0.5, hence TVD 1300,
  // TVDSS 1275 and XY (25, 30), the numbers that later tests rely on.
  ResolvedTrajectoryGeometry t;
  t.stations = {station(1000, 900, 875, std::pair{20.0, 20.0}), station(2000, 1700, 1675, std::pair{30.0, 40.0})};
  return t;
}

// The domain text picks which depth of the stations is searched, and case and outer spaces do not
// matter. The found station is identified by its measured depth, whatever domain was used to find
// it.
TEST(ResolveMarkerStation, DepthDomains) {
  const auto t = deviated_trajectory();
  struct Case {
    std::optional<std::string> domain;
    double depth;
    std::optional<double> md;
  };
  // TVD 1300 is (1300 - 900) / 800 = 0.5 of the way and so MD 1500, and TVDSS 1275 gives the same
  // fraction from 875. Elevation finds nothing even though 1500 lies inside the measured range.
  // TVD 1700 is the last station itself, so the lower end is included.
  const Case cases[] = {
      {std::nullopt, 1500, 1500},                         // no domain: measured depth
      {"MD", 1500, 1500},         {" TVD ", 1300, 1500},  // along TVD: halfway
      {"tvdss", 1275, 1500},      {"Elevation", 1500, std::nullopt},
      {"md", 2500, std::nullopt},  // below the last station
      {"tvd", 1700, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain.value_or("<none>"));
    const auto s = resolve_marker_station(t, c.domain, c.depth);
    ASSERT_EQ(s.has_value(), c.md.has_value());
    if (s) {
      EXPECT_DOUBLE_EQ(s->measured_depth_m, *c.md);
    }
  }
}

// ---------------------------------------------------------------- horizon grids

ImportedHorizonGrid grid_of(std::uint64_t ni, std::uint64_t nx, std::vector<float> values,
                            std::vector<std::uint8_t> validity = {}) {
  // The list sizes are not compared with the counts, so a caller has to pass ni * nx values for a
  // well-formed grid. An empty validity list stands for all cells valid.
  ImportedHorizonGrid g;
  g.inline_count = ni;
  g.xline_count = nx;
  // This has to come before the values are moved out below, because it takes its length from them.
  if (validity.empty()) validity.assign(values.size(), 1);
  g.values = std::move(values);
  g.validity = std::move(validity);
  return g;
}

// Cell (i, j) holds 100 i + j.
ImportedHorizonGrid ramp_grid(std::uint64_t ni, std::uint64_t nx) {
  // Values go in inline by inline, so cell (i, j) sits at position i * nx + j. The numbers are
  // small integers, exact in float, and name their own cell as long as nx is at most 100.
  std::vector<float> v;
  for (std::uint64_t i = 0; i < ni; ++i)
    for (std::uint64_t j = 0; j < nx; ++j) v.push_back(static_cast<float>(100 * i + j));
  return grid_of(ni, nx, std::move(v));
}

// A cell is looked up by its position in the flat lists, not by checking each ordinal against its
// own count. In the 3 x 4 grid (1, 4) is position 8, which is cell (2, 0), and (3, 0) is position
// 12, one past the end.
TEST(HorizonCellValue, BoundsAndValidity) {
  auto g = ramp_grid(3, 4);
  EXPECT_EQ(horizon_cell_value(g, 2, 3), 203.0f);
  EXPECT_EQ(horizon_cell_value(g, 1, 4), 200.0f);  // the position wraps into the next inline, as stored
  EXPECT_FALSE(horizon_cell_value(g, 3, 0));       // past the value list
  EXPECT_FALSE(horizon_cell_value(g, std::numeric_limits<std::uint64_t>::max(), 1));  // product overflows
  EXPECT_FALSE(horizon_cell_value(g, 0, std::numeric_limits<std::uint64_t>::max()));  // sum overflows

  // Flags remain for positions 0 to 4 only. Cell (1, 0) is position 4 and still readable, while
  // (1, 1) is position 5 and counts as absent although its value is stored.
  g.validity.resize(5);  // shorter validity list
  EXPECT_EQ(horizon_cell_value(g, 1, 0), 100.0f);
  EXPECT_FALSE(horizon_cell_value(g, 1, 1));
  // The flags are complete again, so the next failure can come only from the values: six remain,
  // and cell (1, 2) is position 6.
  g.validity.assign(12, 1);
  g.values.resize(6);  // shorter value list
  EXPECT_FALSE(horizon_cell_value(g, 1, 2));

  g = ramp_grid(3, 4);
  g.validity[5] = 0;  // a value is stored, the flag is clear
  EXPECT_FALSE(horizon_cell_value(g, 1, 1));
  // Position 6 is cell (1, 2) with its flag set, so the NaN is returned as a present value. Code
  // that uses a cell has to deal with non-finite numbers itself.
  g.values[6] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(*horizon_cell_value(g, 1, 2)));  // not checked here
}

// Covers which ordinals are accepted and which cells must be valid for them. The ramp is a plane,
// 100 u + v, which bilinear sampling reproduces, so (2.5, 3.5) must give 253.5.
TEST(BilinearSampleHorizonDepth, RangeAndValidity) {
  const auto full = ramp_grid(4, 5);  // ni - 1 = 3, nx - 1 = 4
  // Returns a fresh copy of the ramp with some flags cleared. The values stay in place, so a
  // sampler that overlooked a flag would return a plausible number and fail the case. The factor 5
  // is the crossline count of this grid and has to change with it.
  auto without = [&](std::vector<std::pair<int, int>> cells) {
    auto g = ramp_grid(4, 5);
    for (auto [i, j] : cells) g.validity[i * 5 + j] = 0;
    return g;
  };
  struct Case {
    const char* name;
    ImportedHorizonGrid grid;
    double u, v;
    std::optional<float> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Limits are inclusive at 3 and 4, the last node on each axis, and there is no tolerance beyond
  // them. The worked cell is the mean of its corners, (1000 + 1020 + 1010 + 1030) / 4 = 1015. The
  // empty grid matters because an unsigned count of 0 minus 1 would wrap round to a huge upper
  // limit.
  const Case cases[] = {
      {"node", full, 2, 3, 203.0f},
      {"last inline included", full, 3, 0, 300.0f},
      {"last crossline included", full, 0, 4, 4.0f},
      {"past the last inline", full, 3 + 1e-9, 0, std::nullopt},
      {"past the last crossline", full, 0, 4 + 1e-9, std::nullopt},
      {"just below zero", full, -1e-12, 0, std::nullopt},
      {"NaN", full, nan, 1, std::nullopt},
      {"infinite", full, 1, inf, std::nullopt},
      {"half node along inline: the mean", full, 2.5, 3, 253.0f},
      {"half node along crossline", full, 2, 3.5, 203.5f},
      {"inside a cell", full, 2.5, 3.5, 253.5f},
      // on a node only that cell counts
      {"node with invalid neighbours", without({{3, 3}, {2, 4}, {3, 4}}), 2, 3, 203.0f},
      {"node itself invalid", without({{2, 3}}), 2, 3, std::nullopt},
      // with one whole ordinal only the two cells on that line count
      {"half node, other line invalid", without({{2, 4}, {3, 4}}), 2.5, 3, 253.0f},
      {"half node, second cell invalid", without({{3, 3}}), 2.5, 3, std::nullopt},
      {"half node along crossline, second cell invalid", without({{2, 4}}), 2, 3.5, std::nullopt},
      {"inside, one corner invalid", without({{3, 4}}), 2.5, 3.5, std::nullopt},
      {"inside, first corner invalid", without({{2, 3}}), 2.5, 3.5, std::nullopt},
      {"the worked cell", grid_of(2, 2, {1000, 1020, 1010, 1030}), 0.5, 0.5, 1015.0f},
      {"empty grid, ordinal 0", grid_of(0, 0, {}), 0, 0, std::nullopt},
      {"one cell", grid_of(1, 1, {7}), 0, 0, 7.0f},
      {"one cell, past it", grid_of(1, 1, {7}), 0.5, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = bilinear_sample_horizon_depth(c.grid, c.u, c.v);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      // Exact comparison works here because the expected results are whole numbers or halves,
      // which float holds without rounding.
      EXPECT_EQ(*got, *c.expected);
    }
  }
}

// The sample against a NumPy float32 transcription of the same arithmetic,
// compared bit for bit on random grids and ordinals.
TEST(BilinearSampleHorizonDepth, MatchesNumpyFloat32ToTheBit) {
  auto dir = testing::scratch_dir();
  const fs::path out = dir / "samples.txt";
  // The paths stand in single quotes so that spaces in them survive the shell.
  const std::string cmd =
      fmt::format("/usr/bin/python3 '{}/horizons/bilinear_reference.py' '{}'", QUARVEL_TEST_FIXTURES, out.string());
  // Stopping here keeps a failed script from showing up later as a confusing count of zero grids.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the NumPy reference could not run";
  std::ifstream in(out);
  std::size_t grids = 0, samples = 0;
  std::uint64_t ni = 0, nx = 0;
  // Each block holds two decimal counts, ni * nx cell values as hex bit patterns, a decimal number
  // of queries, and then three hex words per query: u, v and the expected sample. The loop ends
  // when no further pair of counts can be read.
  while (in >> ni >> nx) {
    ImportedHorizonGrid g;
    g.inline_count = ni;
    g.xline_count = nx;
    for (std::uint64_t k = 0; k < ni * nx; ++k) {
      // The number base stays set on the stream, so it is put back to decimal after the hex word.
      // Otherwise the next count would be read as hex.
      std::uint32_t bits = 0;
      in >> std::hex >> bits >> std::dec;
      float value;
      // Copying the bits restores the exact float, whereas a cast would convert the integer's
      // numeric value.
      std::memcpy(&value, &bits, 4);
      g.values.push_back(value);
      g.validity.push_back(1);
    }
    std::size_t queries = 0;
    in >> queries;
    for (std::size_t q = 0; q < queries; ++q) {
      std::uint64_t ubits = 0, vbits = 0;
      std::uint32_t expected = 0;
      in >> std::hex >> ubits >> vbits >> expected >> std::dec;
      double u, v;
      std::memcpy(&u, &ubits, 8);
      std::memcpy(&v, &vbits, 8);
      const auto got = bilinear_sample_horizon_depth(g, u, v);
      // The queries are all expected to lie inside their grid, and every cell was marked valid
      // above, so an empty sample is a failure and not a case to skip.
      ASSERT_TRUE(got) << u << " " << v;
      std::uint32_t got_bits;
      std::memcpy(&got_bits, &*got, 4);
      // Comparing bit patterns also tells +0 from -0, which float equality treats as the same.
      EXPECT_EQ(got_bits, expected) << "grid " << grids << " at (" << u << ", " << v << ")";
      ++samples;
    }
    ++grids;
  }
  // An empty or shortened file would end the loop early with no failed comparison, so the totals
  // are checked too.
  EXPECT_EQ(grids, 20u);
  EXPECT_GE(samples, 2000u);
}

// ---------------------------------------------------------------- one marker

ResidualMarkerInput marker(double depth, std::optional<std::string> domain, std::optional<std::string> note) {
  // Name, kind, reference and datum are fixed, so that the status test can compare the copied
  // fields with constants. Depth, domain and note are what the cases vary.
  return ResidualMarkerInput{"Top A",           std::string("top"), depth,          std::string("kb"),
                             std::move(domain), std::string("kb"),  std::move(note)};
}

// Origin (0, 0), 10 m along x per inline, 20 m along y per crossline.
const SurveyMapGridTransformDto kGrid = transform(0, 0, 10, 0, 0, 20);

// Each case stops at one step, and the row keeps what was found up to there. The table therefore
// checks the status together with how far the row has been filled.
TEST(ResolveSingleResidual, StatusesInTheirOrder) {
  // 4 x 3 cells: 1400 + 10 i + 20 j
  std::vector<float> values;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) values.push_back(static_cast<float>(1400 + 10 * i + 20 * j));
  const auto horizon = grid_of(4, 3, values);
  // Changes one cell in a copy of the horizon. The factor 3 is the crossline count of this grid.
  auto with_cell = [&](int i, int j, float value, std::uint8_t valid) {
    auto g = horizon;
    g.values[i * 3 + j] = value;
    g.validity[i * 3 + j] = valid;
    return g;
  };
  const double inf = std::numeric_limits<float>::infinity();

  // MD 1500 falls on ordinals (2.5, 1.5), so its sample uses cells (2, 1), (2, 2), (3, 1) and (3,
  // 2). The cases with a bad corner alter one of these.
  ResolvedTrajectoryGeometry located = deviated_trajectory();  // (20, 20)..(30, 40): ordinals (2, 1)..(3, 2)
  ResolvedTrajectoryGeometry no_tvd;
  no_tvd.stations = {station(1000, std::nullopt, std::nullopt, std::pair{20.0, 20.0}),
                     station(2000, std::nullopt, std::nullopt, std::pair{30.0, 40.0})};
  ResolvedTrajectoryGeometry no_xy;
  no_xy.stations = {station(1000, 900, 875, std::nullopt), station(2000, 1700, 1675, std::nullopt)};
  // The single station is found at exactly MD 1000. Its ordinals (10, 1) come from a transform
  // that does not check the range, so the row reports them although the grid has only 4 inlines
  // and no sample exists.
  ResolvedTrajectoryGeometry outside;  // x 100 is inline 10
  outside.stations = {station(1000, 900, std::nullopt, std::pair{100.0, 20.0})};

  struct Case {
    const char* name;
    ResidualMarkerInput input;
    // A pointer lets the check after the call recognise one trajectory by its address. The
    // trajectories are locals declared before the table, so they outlive it.
    const ResolvedTrajectoryGeometry* trajectory;
    ImportedHorizonGrid horizon;
    SurveyMapGridTransformDto grid;
    std::string status;
    std::optional<std::string> note;
    // The first flag is set once the marker has a station, the second once that station's XY has
    // been turned into ordinals.
    bool station_values, ordinals;
  };
  const std::string sample_message =
      "marker lies outside the horizon grid or adjacent cells are invalid for bilinear sampling";
  // A success leaves the marker's note as it was. A failure adds its message after "; ", or
  // replaces the note when that is absent or blank.
  const Case cases[] = {
      {"ok", marker(1500, std::nullopt, "picked"), &located, horizon, kGrid, "ok", "picked", true, true},
      {"elevation", marker(1500, "Elevation", std::nullopt), &located, horizon, kGrid,
       "marker_not_resolved_on_trajectory", "marker depth could not be located on the definitive trajectory", false,
       false},
      {"below the trajectory", marker(2500, "md", "n"), &located, horizon, kGrid, "marker_not_resolved_on_trajectory",
       "n; marker depth could not be located on the definitive trajectory", false, false},
      {"TVDSS keeps its station", marker(1275, "TVDSS", std::nullopt), &located, horizon, kGrid,
       "unsupported_depth_reference_for_horizon",
       "marker uses TVDSS but imported horizons do not yet carry an explicit vertical datum relation", true, false},
      {"no TVD", marker(1500, std::nullopt, std::nullopt), &no_tvd, horizon, kGrid, "marker_missing_tvd",
       "resolved marker station does not contain TVD in meters", true, false},
      {"no XY", marker(1500, std::nullopt, std::nullopt), &no_xy, horizon, kGrid, "marker_missing_xy",
       "resolved marker station has no absolute XY coordinates", true, false},
      {"parallel bases", marker(1500, std::nullopt, std::nullopt), &located, horizon, transform(0, 0, 1, 1, 2, 2),
       "survey_grid_transform_unavailable", "marker XY could not be inverted into survey grid coordinates", true,
       false},
      {"outside the grid", marker(1000, std::nullopt, "n"), &outside, horizon, kGrid, "horizon_sample_unavailable",
       "n; " + sample_message, true, true},
      {"two blanks and a failure", marker(1000, std::nullopt, "  "), &outside, horizon, kGrid,
       "horizon_sample_unavailable", sample_message, true, true},
      {"an invalid corner", marker(1500, std::nullopt, std::nullopt), &located, with_cell(3, 2, 0, 0), kGrid,
       "horizon_sample_unavailable", sample_message, true, true},
      // usable cells holding NaN or an infinity give no horizon depth
      {"a NaN corner", marker(1500, std::nullopt, std::nullopt), &located,
       with_cell(3, 2, std::numeric_limits<float>::quiet_NaN(), 1), kGrid, "horizon_sample_unavailable", sample_message,
       true, true},
      {"an infinite corner", marker(1500, std::nullopt, std::nullopt), &located,
       with_cell(2, 1, static_cast<float>(inf), 1), kGrid, "horizon_sample_unavailable", sample_message, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = resolve_single_well_marker_horizon_residual(c.input, *c.trajectory, c.horizon, c.grid);
    EXPECT_EQ(row.marker_name, "Top A");
    EXPECT_EQ(row.marker_kind, "top");
    EXPECT_EQ(row.source_depth, c.input.source_depth);
    EXPECT_EQ(row.source_depth_reference, "kb");
    // The domain is returned as the marker spelled it, for example "Elevation", and not in its
    // normalised form.
    EXPECT_EQ(row.source_depth_domain, c.input.source_depth_domain);
    EXPECT_EQ(row.source_depth_datum, "kb");
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.note, c.note);
    EXPECT_EQ(row.measured_depth.has_value(), c.station_values);
    EXPECT_EQ(row.horizon_inline_ordinal.has_value(), c.ordinals);
    EXPECT_EQ(row.horizon_xline_ordinal.has_value(), c.ordinals);
    // Horizon depth and residual are present together and only with status "ok", so a reader may
    // rely on the status alone.
    EXPECT_EQ(row.horizon_depth.has_value(), c.status == "ok");
    EXPECT_EQ(row.residual.has_value(), c.status == "ok");
    if (c.trajectory == &no_tvd) {  // XY without TVD: the XY stays
      EXPECT_EQ(row.x, 25.0);
      EXPECT_EQ(row.y, 30.0);
      EXPECT_EQ(row.true_vertical_depth, std::nullopt);
    }
  }
}

// Follows the numbers of three markers through the whole calculation, where the test above checks
// only which fields are present.
TEST(ResolveSingleResidual, ValuesOfALocatedMarker) {
  std::vector<float> values;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) values.push_back(static_cast<float>(1400 + 10 * i + 20 * j));
  const auto horizon = grid_of(4, 3, values);
  // MD 1500 lies halfway: TVD 1300, XY (25, 30), ordinals (2.5, 1.5), depth 1455
  auto row = resolve_single_well_marker_horizon_residual(marker(1500, std::nullopt, std::nullopt),
                                                         deviated_trajectory(), horizon, kGrid);
  EXPECT_EQ(row.measured_depth, 1500.0);
  EXPECT_EQ(row.true_vertical_depth, 1300.0);
  EXPECT_EQ(row.true_vertical_depth_subsea, 1275.0);
  EXPECT_EQ(row.x, 25.0);
  EXPECT_EQ(row.y, 30.0);
  EXPECT_EQ(row.horizon_inline_ordinal, 2.5);
  EXPECT_EQ(row.horizon_xline_ordinal, 1.5);
  EXPECT_EQ(row.horizon_depth, 1455.0);
  // The four corner cells are 1440, 1460, 1450 and 1470, with mean 1455. The residual is -155,
  // negative because the marker is shallower than the horizon.
  EXPECT_EQ(row.residual, 1300.0 - 1455.0);
  EXPECT_EQ(row.note, std::nullopt);

  // located along TVD, compared by the station's TVD: 1500 - 1490 = 10
  const auto flat = grid_of(4, 3, std::vector<float>(12, 1490.0f));
  // TVD 1500 is (1500 - 900) / 800 = 0.75 of the way, hence MD 1750. A constant horizon makes the
  // residual independent of XY, so only the choice of depth can change it.
  row = resolve_single_well_marker_horizon_residual(marker(1500, "tvd", std::nullopt), deviated_trajectory(), flat,
                                                    kGrid);
  EXPECT_EQ(row.status, "ok");
  EXPECT_EQ(row.residual, 10.0);
  EXPECT_EQ(row.measured_depth, 1750.0);

  // the TVDSS stop keeps every station value
  row = resolve_single_well_marker_horizon_residual(marker(1275, "tvdss", std::nullopt), deviated_trajectory(), flat,
                                                    kGrid);
  EXPECT_EQ(row.measured_depth, 1500.0);
  EXPECT_EQ(row.true_vertical_depth, 1300.0);
  EXPECT_EQ(row.true_vertical_depth_subsea, 1275.0);
  EXPECT_EQ(row.x, 25.0);
  EXPECT_EQ(row.y, 30.0);
}

TEST(ResidualRowDto, RoundTripCopiesEveryField) {
  // The values follow the declaration order of the members, so a member added or moved in the type
  // shifts everything after it in both lists here.
  WellMarkerHorizonResidualRow row{"Top A", "top", 1500, "kb", "md", "kb", 1500, 1300,    1275,
                                   25,      30,    1455, -155, 2.5,  1.5,  "ok", "picked"};
  const auto dto = well_marker_horizon_residual_row_dto(row);
  EXPECT_EQ(dto, (WellMarkerHorizonResidualRowDto{"Top A", "top", 1500, "kb", "md", "kb", 1500, 1300, 1275, 25, 30,
                                                  1455, -155, 2.5, 1.5, "ok", "picked"}));
  // The way back is checked by converting once more and comparing DTOs, which needs no equality on
  // the row type.
  EXPECT_EQ(well_marker_horizon_residual_row_dto(well_marker_horizon_residual_row_from_dto(dto)), dto);
  // With only name and status set, this checks that absent values stay absent in both directions.
  WellMarkerHorizonResidualRow sparse;
  sparse.marker_name = "B";
  sparse.status = "marker_missing_xy";
  const auto sparse_dto = well_marker_horizon_residual_row_dto(sparse);
  EXPECT_EQ(well_marker_horizon_residual_row_dto(well_marker_horizon_residual_row_from_dto(sparse_dto)), sparse_dto);
}

// ---------------------------------------------------------------- catalog entry

TEST(ResidualCatalogEntry, FieldByFieldForBothKinds) {
  using quarvel_compute::semantics::AssetSemanticFamily;
  namespace json = quarvel_platform::json;
  // The entry is compared as compact text, so key order, wording and null defaults are all part of
  // what is expected.
  const std::string tops = json::to_compact(well_marker_horizon_residual_catalog_entry(AssetSemanticFamily::TopSet));
  EXPECT_EQ(tops,
            R"({"metadata":{"id":"well_markers:depth_horizon_residuals","provider":"tops",)"
            R"("name":"Compute Depth-Horizon Residuals","category":"Interpretation",)"
            R"("description":"Sample a depth-domain horizon at each marker XY and compute residual = marker TVD - )"
            R"(horizon depth.","default_output_mnemonic":"marker_horizon_residuals","output_curve_type":"Computed",)"
            R"("tags":["tops","horizon","residual"]},"input_specs":["TopSet"],"parameters":[)"
            R"({"String":{"name":"survey_asset_id","label":"Survey Asset Id",)"
            R"("description":"Seismic survey asset that owns the imported depth horizon.","default":null}},)"
            R"({"String":{"name":"horizon_id","label":"Horizon Id",)"
            R"("description":"Imported horizon identifier inside the selected survey asset.","default":null}},)"
            R"({"String":{"name":"marker_name","label":"Marker Name",)"
            R"("description":"Optional canonical marker name to filter before computing residuals.","default":null}}],)"
            R"("binding_candidates":[],"availability":"Available"})");
  // The marker-set entry differs only in provider, first tag and input.
  std::string markers =
      json::to_compact(well_marker_horizon_residual_catalog_entry(AssetSemanticFamily::WellMarkerSet));
  // Each pair rewrites one expected difference to the wording of the tops entry. After the three
  // replacements the texts must be equal, so any further difference fails the last check.
  for (auto [from, to] : {std::pair<std::string, std::string>{R"("provider":"well_markers")", R"("provider":"tops")"},
                          {R"("tags":["well-markers",)", R"("tags":["tops",)"},
                          {R"("input_specs":["WellMarkerSet"])", R"("input_specs":["TopSet"])"}}) {
    const auto at = markers.find(from);
    // replace() throws when given the position npos, so a missing fragment has to stop the test
    // here, with the fragment named.
    ASSERT_NE(at, std::string::npos) << from;
    markers.replace(at, from.size(), to);
  }
  EXPECT_EQ(markers, tops);
}

}  // namespace marker_horizon_residuals_test
}  // namespace
}  // namespace quarvel_project::project
