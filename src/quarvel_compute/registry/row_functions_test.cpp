// The eight structured row functions.

#include "quarvel_compute/registry/row_functions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarvel_compute/testing/curves.hpp"

namespace quarvel_compute::registry {
namespace {
namespace row_functions_test {

using testing::bits_text;
using testing::bits_texts;
using V = ComputeParameterValue;

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Builds one station per inclination, 100 apart in measured depth. The azimuth and true vertical
// depth are fixed non-zero values, so a function that disturbs them is noticed.
std::vector<TrajectoryDataRow> stations(const std::vector<std::optional<double>>& inclinations) {
  std::vector<TrajectoryDataRow> rows;
  for (std::size_t i = 0; i < inclinations.size(); ++i) {
    TrajectoryDataRow r;
    r.measured_depth = 100.0 * static_cast<double>(i);
    r.inclination_deg = inclinations[i];
    r.azimuth_deg = 45.0;
    r.true_vertical_depth = 7.0;
    rows.push_back(r);
  }
  return rows;
}

TEST(SmoothInclination, GapsTakeTheMeanOfTheirNeighbours) {
  struct Case {
    std::vector<std::optional<double>> inclinations;
    ComputeParameters params;
    std::vector<std::string> expected;
  };
  // In the second case row 1 sees only the 1 and row 3 only the 5, while row 2 sees three gaps and
  // is missing. With the default of 5, the first row averages 1, 2, 3 to 2 and the second averages
  // 1 to 4 to 2.5. The boolean case gives 2 everywhere because a window of 5 covers all three rows
  // from any position; a window of 3 would give 1.5, 2, 2.5.
  const std::vector<Case> cases = {
      {{10.0, std::nullopt, 30.0}, {{"window", V::Number(3)}}, {"10", "20", "30"}},
      {{1.0, std::nullopt, std::nullopt, std::nullopt, 5.0},
       {{"window", V::Number(3)}},
       {"1", "1", "missing", "5", "5"}},
      {{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, {}, {"2", "2.5", "3", "4", "4.5", "5"}},  // default 5
      {{1.0, 2.0, 3.0}, {{"window", V::Boolean(true)}}, {"2", "2", "2"}},        // read as absent
      {{}, {}, {}},
  };
  TrajectorySmoothInclinationFunction f;
  for (const auto& c : cases) {
    const auto rows = stations(c.inclinations);
    const auto out = f.execute(rows, c.params);
    // Stops here on a size mismatch, since the loop indexes both vectors together.
    ASSERT_EQ(out.size(), rows.size());
    std::vector<std::optional<double>> got;
    for (std::size_t i = 0; i < out.size(); ++i) {
      got.push_back(out[i].inclination_deg);
      // Every other field is carried unchanged.
      TrajectoryDataRow same = out[i];
      // Putting the input inclination back lets one whole-row comparison check the remaining
      // fields.
      same.inclination_deg = rows[i].inclination_deg;
      EXPECT_EQ(same, rows[i]);
    }
    EXPECT_EQ(bits_texts(got), c.expected);
  }
}

TEST(PressureAndDrillingSmoothing, WindowsCountRows) {
  std::vector<PressureObservationDataRow> pressures;
  for (double p : {100.0, 110.0, 120.0, 130.0}) {
    PressureObservationDataRow r;
    r.pressure = p;
    r.phase = "gas";
    pressures.push_back(r);
  }
  PressureMovingAverageFunction pf;
  // Values are compared as text because NaN never equals itself, so a direct comparison could not
  // confirm the NaN rows below.
  auto values = [](const std::vector<PressureObservationDataRow>& rows) {
    std::vector<std::optional<double>> v;
    for (const auto& r : rows) v.push_back(r.pressure);
    return bits_texts(v);
  };
  // At the ends the window shrinks to the rows that exist: the first value is the mean of 100 and
  // 110, the last that of 120 and 130.
  const std::vector<std::string> smoothed = {"105", "110", "120", "125"};
  EXPECT_EQ(values(pf.execute(pressures, {{"window", V::Number(3)}})), smoothed);
  // An even width acts as the next odd one, so 2 gives the same result as 3.
  EXPECT_EQ(values(pf.execute(pressures, {{"window", V::Number(2)}})), smoothed);
  EXPECT_EQ(values(pf.execute(pressures, {})), smoothed);  // default 3
  EXPECT_EQ(values(pf.execute(pressures, {{"window", V::Number(1)}})),
            (std::vector<std::string>{"100", "110", "120", "130"}));
  // Here the first row averages 100, 110, 120 to 110, and the two middle rows average all four
  // values to 115.
  EXPECT_EQ(values(pf.execute(pressures, {{"window", V::Number(4.4)}})),  // 4 acts as 5
            (std::vector<std::string>{"110", "115", "115", "120"}));
  EXPECT_EQ(pf.execute(pressures, {})[0].phase, "gas");

  // A pressure of NaN poisons its windows but is never replaced by a missing value.
  pressures[1].pressure = kNan;
  // With a window of 3, rows 0 to 2 all include the NaN in row 1; row 3 averages only 120 and 130.
  EXPECT_EQ(values(pf.execute(pressures, {})), (std::vector<std::string>{"nan", "nan", "nan", "125"}));

  std::vector<DrillingObservationDataRow> drilling;
  for (std::optional<double> v :
       {std::optional<double>(2.0), std::optional<double>(), std::optional<double>(4.0), std::optional<double>()}) {
    DrillingObservationDataRow r;
    r.event_kind = "rop";
    r.value = v;
    drilling.push_back(r);
  }
  DrillingMovingAverageValueFunction df;
  std::vector<std::optional<double>> got;
  for (const auto& r : df.execute(drilling, {})) got.push_back(r.value);
  // The default window of 3 fills the inner gap with the mean of 2 and 4, and the final gap with
  // the 4 before it, its only present neighbour.
  EXPECT_EQ(bits_texts(got), (std::vector<std::string>{"2", "3", "4", "4"}));
}

TEST(NormalizeAzimuth, EuclideanRemainder) {
  struct Case {
    double azimuth;
    std::string expected;
  };
  // Adding 360 to -1e-14 rounds to exactly 360, because the step between doubles just below 360 is
  // larger than that. -360 leaves a remainder of -0, which is not below zero and so is not
  // shifted.
  const std::vector<Case> cases = {
      {-90, "270"},    {720, "0"},     {360, "0"},    {359.5, "359.5"},
      {-1e-14, "360"}, {-0.0, "-0"},   {-360, "-0"},  {1e300, bits_text(std::fmod(1e300, 360.0))},
      {kInf, "nan"},   {-kInf, "nan"}, {kNan, "nan"}, {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    const double got = normalize_azimuth_deg(c.azimuth);
    // NaN is checked by kind, not by text, so the case does not depend on its sign or payload.
    if (c.expected == "nan") EXPECT_TRUE(std::isnan(got)) << c.azimuth;
    else EXPECT_EQ(bits_text(got), c.expected) << c.azimuth;
  }
  TrajectoryNormalizeAzimuthFunction f;
  auto rows = stations({1.0, 2.0});
  rows[0].azimuth_deg = -90.0;
  rows[1].azimuth_deg = std::nullopt;
  const auto out = f.execute(rows, {});
  EXPECT_EQ(out[0].azimuth_deg, 270.0);
  EXPECT_EQ(out[1].azimuth_deg, std::nullopt);
  EXPECT_EQ(out[0].inclination_deg, 1.0);
}

// Names carry the input index, T0, T1 and so on, so the names after a sort show exactly how the
// rows moved and whether ties kept their order.
std::vector<TopDataRow> tops(const std::vector<std::pair<double, std::optional<double>>>& depths) {
  std::vector<TopDataRow> rows;
  for (std::size_t i = 0; i < depths.size(); ++i) {
    TopDataRow r;
    r.name = "T" + std::to_string(i);
    r.top_depth = depths[i].first;
    r.base_depth = depths[i].second;
    r.source = "pick";
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::string> names(const std::vector<TopDataRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(SortTops, StableInTheTotalOrder) {
  const double negative_nan = -std::numeric_limits<double>::quiet_NaN();
  // Confirms that negation really set the sign bit; without it the expected place at the front
  // would not hold.
  ASSERT_TRUE(std::signbit(negative_nan));
  struct Case {
    std::vector<double> depths;
    std::vector<std::string> expected;
  };
  // In the zero case both -0 rows come before both +0 rows, and each pair keeps its input order.
  // The mixed case runs from negative NaN through -infinity, -5, 5 and +infinity to positive NaN.
  const std::vector<Case> cases = {
      {{2000, 1500, 2000}, {"T1", "T0", "T2"}},
      {{0.0, -0.0, 0.0, -0.0}, {"T1", "T3", "T0", "T2"}},
      {{kNan, 5, negative_nan, -kInf, kInf, -5}, {"T2", "T3", "T5", "T1", "T4", "T0"}},
      {{kNan, kNan, 1}, {"T2", "T0", "T1"}},
      {{}, {}},
  };
  TopSortByDepthFunction f;
  for (const auto& c : cases) {
    std::vector<std::pair<double, std::optional<double>>> d;
    for (double x : c.depths) d.push_back({x, std::nullopt});
    EXPECT_EQ(names(f.execute(tops(d), {})), c.expected);
  }
}

TEST(FillBase, FromTheNextTopInDepthOrder) {
  TopFillBaseFromNextTopFunction f;
  // The input is out of depth order on purpose: T1 at 1500 must take its base from T2 at 1800, not
  // from its input neighbour. T2 already has a base, and T0 at 2000 is deepest with nothing below
  // it.
  const auto out = f.execute(tops({{2000, std::nullopt}, {1500, std::nullopt}, {1800, 1700.0}}), {});
  EXPECT_EQ(names(out), (std::vector<std::string>{"T1", "T2", "T0"}));
  EXPECT_EQ(out[0].base_depth, 1800.0);
  EXPECT_EQ(out[1].base_depth, 1700.0);  // kept
  EXPECT_EQ(out[2].base_depth, std::nullopt);
  EXPECT_EQ(out[0].source, "pick");
  // Equal tops give a zero-thickness interval.
  const auto same = f.execute(tops({{10, std::nullopt}, {10, std::nullopt}}), {});
  EXPECT_EQ(same[0].base_depth, 10.0);
  // An empty input must return without reading a next row.
  EXPECT_TRUE(f.execute({}, {}).empty());
}

TEST(Labels, TrimUnicodeBlanksAndUpperCaseAscii) {
  struct Case {
    std::string input, phase, event_kind;
  };
  // Each input is paired with both labels, as they differ only in the replacement of spaces and
  // hyphens. The tab case shows that outer tabs are trimmed but an inner one survives in both.
  const std::vector<Case> cases = {
      {"  gas ", "GAS", "GAS"},
      {"lost-circulation", "LOST-CIRCULATION", "LOST_CIRCULATION"},
      {"stuck  pipe", "STUCK  PIPE", "STUCK__PIPE"},
      {"\tkick\tcheck\t", "KICK\tCHECK", "KICK\tCHECK"},
      {"\u00a0\u2003wet\u3000", "WET", "WET"},
      {"\u00e9tat gaz\u00df", "\u00e9TAT GAZ\u00df", "\u00e9TAT_GAZ\u00df"},  // only ASCII letters change
      {"   ", "", ""},
      {"a_b-c d", "A_B-C D", "A_B_C_D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_phase_label(c.input), c.phase) << c.input;
    EXPECT_EQ(normalize_event_kind(c.input), c.event_kind) << c.input;
  }
  PressureObservationDataRow p;
  p.phase = std::nullopt;
  // An absent phase must come back absent, not as an empty label.
  EXPECT_EQ(PressureNormalizePhaseFunction().execute({p}, {})[0].phase, std::nullopt);
  DrillingObservationDataRow d;
  d.event_kind = " trip-out ";
  d.comment = " keep ";
  const auto out = DrillingNormalizeEventKindFunction().execute({d}, {});
  EXPECT_EQ(out[0].event_kind, "TRIP_OUT");
  // The blanks around the comment survive, showing that only the event kind is cleaned.
  EXPECT_EQ(out[0].comment, " keep ");
}

}  // namespace row_functions_test
}  // namespace
}  // namespace quarvel_compute::registry
