// Moving average, z-score, min-max scaling and gap flags.

#include "quarvel_compute/registry/normalization.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarvel_compute/testing/curves.hpp"
#include "quarvel_compute/testing/las_outcome.hpp"

namespace quarvel_compute::registry {
namespace {
namespace normalization_test {

using testing::bits_texts;
using testing::expected_texts;
using testing::kMissing;
using testing::log_curve;
using testing::outcome;
using T = CurveSemanticType;
using V = ComputeParameterValue;

// Serves as a window parameter and as a present NaN among optional values. In a plain series of
// doubles NaN marks a missing sample, so it can't play the second part there.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Binds the curve by reference under "curve", the one input name these functions use. A temporary
// curve in the argument is enough, since it lives until the full expression calling run() ends.
ComputedCurve run(const LogComputeFunction& f, const LogCurveData& curve, const ComputeParameters& params = {},
                  std::optional<std::string> mnemonic = std::nullopt) {
  return f.execute({{"curve", std::cref(curve)}}, params, mnemonic);
}

TEST(MovingAverage, WindowsFromTheEdgeCases) {
  struct Case {
    std::vector<double> values;
    // Empty leaves the parameter out altogether, so that the function's default applies.
    std::optional<double> window;
    std::vector<double> expected;
  };
  // Worked example: in {1, missing, 3, 4} a window of 3 gives position 2 the mean of 3 and 4,
  // which is 3.5, and fills position 1 with (1 + 3) / 2 = 2. A window of 4 reaches two samples to
  // each side, so position 1 becomes (1 + 3 + 4) / 3. In the overflow case 1e308 + 1e308 is
  // already infinite before the division, while the last window holds only 1e308 and 1 and stays
  // finite at 5e307.
  const std::vector<Case> cases = {
      {{1, kMissing, 3, 4}, 3, {1, 2, 3.5, 3.5}},
      {{1, kMissing, 3, 4}, 4, {2, 8.0 / 3.0, 8.0 / 3.0, 3.5}},  // 4 acts as 5
      {{1, 2, 3, 4, 5}, 2, {1.5, 2, 3, 4, 4.5}},                 // 2 acts as 3
      {{1, kMissing, 3}, 1, {1, kMissing, 3}},
      {{1, kMissing, kMissing, kMissing, 5}, 3, {1, 1, kMissing, 5, 5}},
      {{1, 2, 3, 4, 5, 6}, 3.5, {2, 2.5, 3, 4, 4.5, 5}},  // rounds to 4, acts as 5
      {{1, 2, 3}, 1.4, {1, 2, 3}},
      {{1, 2, 3}, std::nullopt, {2, 2, 2}},  // default 5
      {{1, 2, 3}, 2.5, {1.5, 2, 2.5}},       // halves away from zero: 3
      {{}, 3, {}},
      // Hostile windows: huge saturates to the whole curve, negative and NaN act as 1.
      {{1, 2, 3}, 1e300, {2, 2, 2}},
      {{1, 2, 3}, -3, {1, 2, 3}},
      {{1, 2, 3}, kNan, {1, 2, 3}},
      {{1, 2, 3}, -kInf, {1, 2, 3}},
      {{1, 2, 3}, kInf, {2, 2, 2}},
      // Extremes: infinities poison their windows, an overflowing sum is infinite.
      {{1, kInf, 3, 4}, 3, {kInf, kInf, kInf, 3.5}},
      {{kInf, -kInf, 1}, 1, {kInf, -kInf, 1}},
      {{1e308, 1e308, 1}, 3, {kInf, kInf, 5e307}},
      {{-0.0, -0.0}, 1, {0.0, 0.0}},  // the sum starts at +0
      {{5e-324, 5e-324, kMissing}, 3, {5e-324, 5e-324, 5e-324}},
  };
  MovingAverageFunction f;
  for (const auto& c : cases) {
    ComputeParameters p;
    if (c.window) p["window"] = V::Number(*c.window);
    const auto out = run(f, log_curve("GR", T::GammaRay, c.values), p);
    // Compared as texts, which tell missing from NaN and -0 from 0. In a failure message -1 stands
    // for the case without a window.
    EXPECT_EQ(bits_texts(out.values), expected_texts(c.expected)) << (c.window ? *c.window : -1);
  }
}

// Calls the shared average directly, because only optional values can hold a present NaN beside a
// missing sample.
TEST(MovingAverage, OptionalValuesKeepAPresentNaN) {
  const std::vector<std::optional<double>> values = {1.0, kNan, 3.0, std::nullopt, 5.0, 6.0, 7.0};
  // The NaN at index 1 lies in the windows of positions 0 to 2. Position 3 is itself missing but
  // averages its neighbours 3 and 5 to 4.
  EXPECT_EQ(bits_texts(moving_average_values(values, 3)),
            (std::vector<std::string>{"nan", "nan", "nan", "4", "5.5", "6", "6.5"}));
  // A window of 0 acts as 1, so each output sees just its own sample and the missing one stays
  // missing.
  EXPECT_EQ(bits_texts(moving_average_values(values, 0)),
            (std::vector<std::string>{"1", "nan", "3", "missing", "5", "6", "7"}));
  // A window far beyond the sample count covers everything (never overflows).
  const std::vector<std::optional<double>> two = {1.0, 2.0};
  // The largest size_t is odd and is used as it stands; the value one below it is even and has to
  // be raised to that same maximum. In both cases position plus half the window must not wrap
  // round, and both samples average to 1.5.
  EXPECT_EQ(bits_texts(moving_average_values(two, std::numeric_limits<std::size_t>::max())),
            (std::vector<std::string>{"1.5", "1.5"}));
  EXPECT_EQ(bits_texts(moving_average_values(two, std::numeric_limits<std::size_t>::max() - 1)),
            (std::vector<std::string>{"1.5", "1.5"}));
}

TEST(MovingAverage, LongWindowsMatchAnInOrderSum) {
  // Enough samples for the side-by-side sums and their scalar tail.
  std::vector<double> v;
  // One sample in 17 is missing, so even a window of 5 cut at an end keeps a present value and the
  // expected count is never zero.
  for (int i = 0; i < 1000; ++i) v.push_back(i % 17 == 0 ? kMissing : std::sin(i * 0.37) * 1e3 + i * 0.1);
  MovingAverageFunction f;
  for (double window : {5.0, 40.0, 501.0}) {
    const auto out = run(f, log_curve("X", T::Unknown, v), {{"window", V::Number(window)}});
    // Integer division serves odd and even windows alike: 40 acts as 41, and both halve to 20.
    // Signed numbers let i - h go below zero before it is cut to 0.
    const long h = static_cast<long>(window) / 2;
    for (long i = 0; i < static_cast<long>(v.size()); ++i) {
      double sum = 0.0;
      int count = 0;
      // Floating-point addition depends on order, so the expected sum adds from the lowest index
      // up, starting at +0. Any regrouping of the terms in the function could change the last bits
      // and fail the comparison below.
      for (long k = std::max(0L, i - h); k <= std::min<long>(v.size() - 1, i + h); ++k)
        if (!std::isnan(v[k])) sum += v[k], ++count;
      ASSERT_EQ(testing::bits_text(out.values[i]), testing::bits_text(sum / count)) << window << " at " << i;
    }
  }
}

TEST(MovingAverage, ALongLogInPiecesMatchesAnInOrderSum) {
  // Long enough to be averaged in pieces on several threads, with windows
  // narrower and wider than a piece; the positions checked straddle the
  // pieces' edges and both ends.
  const std::size_t n = 100000;
  // Every element starts out missing; the loop leaves those at multiples of 23 that way.
  std::vector<std::optional<double>> v(n);
  for (std::size_t i = 0; i < n; ++i)
    if (i % 23 != 0) v[i] = std::sin(static_cast<double>(i) * 0.37) * 1e3 + static_cast<double>(i) * 0.1;
  // Half windows of 3, 250 and 40,000. With the widest, only positions 40,000 to 59,999 have a
  // window that isn't cut at an end.
  for (std::size_t window : {std::size_t{7}, std::size_t{501}, std::size_t{80001}}) {
    const auto out = moving_average_values(v, window);
    ASSERT_EQ(out.size(), n);
    const long h = static_cast<long>(window) / 2;
    // Includes h and n - 1 - h, the first and last positions with a full window, and h - 1 and h +
    // 1 around the first. Only selected positions are checked because summing up to 80,001 terms
    // for each of the 100,000 outputs would take billions of additions.
    std::vector<long> at = {0, 1, h - 1, h, h + 1, static_cast<long>(n) / 2, static_cast<long>(n) - 1 - h,
                            static_cast<long>(n) - 1};
    // Adds 99 multiples of 1000 with the neighbour on each side, 297 positions in all.
    for (long edge = 1000; edge < static_cast<long>(n); edge += 1000)
      for (long d : {-1L, 0L, 1L}) at.push_back(edge + d);
    for (long i : at) {
      // Needed once half the window is longer than the log, where n - 1 - h turns negative and h
      // runs past the end.
      if (i < 0 || i >= static_cast<long>(n)) continue;
      double sum = 0.0;
      int count = 0;
      for (long k = std::max(0L, i - h); k <= std::min<long>(n - 1, i + h); ++k)
        if (v[k]) sum += *v[k], ++count;
      ASSERT_EQ(testing::bits_text(out[i]), testing::bits_text(sum / count)) << window << " at " << i;
    }
  }
}

TEST(ZScore, ValuesOfTheEdgeCases) {
  struct Case {
    std::vector<double> values;
    // Texts and not doubles, because a NaN in a list of doubles would stand for a missing sample
    // and couldn't express a present NaN.
    std::vector<std::string> expected;
  };
  // In the first case the mean is 5 and the squared differences add up to 32; divided by all 8
  // samples this gives a deviation of 2, so the value 2 becomes (2 - 5) / 2 = -1.5. Dividing by 7
  // would fail the case. A missing sample counts in neither sum nor divisor. A constant curve
  // gives 0 and not 0 / 0, unless rounding leaves a deviation above the limit, as with 3.3. An
  // infinite sample makes the mean infinite and each result NaN.
  const std::vector<Case> cases = {
      {{2, 4, 4, 4, 5, 5, 7, 9}, {"-1.5", "-0.5", "-0.5", "-0.5", "0", "0", "1", "2"}},
      {{2, 4, kMissing, 4, 4, 5, 5, 7, 9}, {"-1.5", "-0.5", "missing", "-0.5", "-0.5", "0", "0", "1", "2"}},
      {{7}, {"0"}},
      {{5, 5, 5}, {"0", "0", "0"}},
      {{3.3, 3.3, 3.3}, {"1", "1", "1"}},  // the mean is one ulp low, the deviation above epsilon
      {{1, kInf}, {"nan", "nan"}},
      {{1e308, -1e308, 0}, {"0", "-0", "0"}},  // the squares overflow: x / inf
  };
  ZScoreNormalizeFunction f;
  for (const auto& c : cases) EXPECT_EQ(bits_texts(run(f, log_curve("GR", T::GammaRay, c.values)).values), c.expected);
}

TEST(MinMaxScale, RangesOfTheEdgeCases) {
  struct Case {
    std::vector<double> values;
    ComputeParameters params;
    std::vector<double> expected;
  };
  // With the target running from 1 down to 0, the value 20 lies halfway between 10 and 30 and
  // becomes 1 + 0.5 x (0 - 1) = 0.5. A constant curve has no range to divide by and takes
  // target_min, here -2. Either bound may be given alone: the other keeps its default, 0 for the
  // minimum and 1 for the maximum.
  const std::vector<Case> cases = {
      {{10, 20, kMissing, 30}, {}, {0, 0.5, kMissing, 1}},
      {{10, 20, kMissing, 30}, {{"target_min", V::Number(1)}, {"target_max", V::Number(0)}}, {1, 0.5, kMissing, 0}},
      {{4, 4, kMissing}, {{"target_min", V::Number(-2)}}, {-2, -2, kMissing}},
      {{10, 20}, {{"target_min", V::String("5")}}, {0, 1}},  // a text counts as absent
      {{1, 2, 3}, {{"target_min", V::Number(-1)}, {"target_max", V::Number(1)}}, {-1, 0, 1}},
  };
  MinMaxScaleFunction f;
  for (const auto& c : cases) {
    const auto out = run(f, log_curve("GR", T::GammaRay, c.values), c.params);
    EXPECT_EQ(bits_texts(out.values), expected_texts(c.expected));
  }
}

TEST(GapFlags, EveryEntryBecomesZeroOrOne) {
  GapFlagFunction f;
  // Zero and infinity are present samples and get 0; only missing ones get 1, so the output itself
  // has no gaps.
  const auto out = run(f, log_curve("GR", T::GammaRay, {3.2, kMissing, 0, kMissing, -kInf}));
  EXPECT_EQ(bits_texts(out.values), (std::vector<std::string>{"0", "1", "0", "1", "0"}));
}

TEST(Normalization, NamesUnitsAndDescriptions) {
  const LogCurveData curve = log_curve("GR_1", T::GammaRay, {1, 2}, "gAPI");
  LogCurveData renamed = curve;
  // Makes the two names of the curve differ, so the descriptions below show that they quote
  // curve_name and not the original mnemonic.
  renamed.original_mnemonic = "GR";
  struct Case {
    std::unique_ptr<LogComputeFunction> f;
    std::string name, description;
    std::optional<std::string> unit;
  };
  // Filled by push_back because an initializer list would have to copy its elements, and a
  // unique_ptr can't be copied.
  std::vector<Case> cases;
  // An average keeps the unit of its input; the other three results have none.
  cases.push_back({std::make_unique<MovingAverageFunction>(), "MA", "Moving average of GR_1", "gAPI"});
  cases.push_back({std::make_unique<ZScoreNormalizeFunction>(), "ZSCORE", "Z-score normalized GR_1", std::nullopt});
  cases.push_back({std::make_unique<MinMaxScaleFunction>(), "SCALED", "Min-max scaled GR_1", std::nullopt});
  cases.push_back({std::make_unique<GapFlagFunction>(), "GAP_FLAG", "Gap flags for GR_1", std::nullopt});
  for (const auto& c : cases) {
    const auto out = run(*c.f, renamed);
    EXPECT_EQ(out.curve_name, c.name);
    EXPECT_EQ(out.original_mnemonic, c.name);
    EXPECT_EQ(out.description, c.description);
    EXPECT_EQ(out.unit, c.unit);
    EXPECT_EQ(out.semantic_type, T::Computed);
    EXPECT_TRUE(out.semantic_parameters.empty());
    // A mnemonic from the caller replaces the default in both names exactly as given, outer spaces
    // included.
    const auto named = run(*c.f, curve, {}, " my out ");
    EXPECT_EQ(named.curve_name, " my out ");
    EXPECT_EQ(named.original_mnemonic, " my out ");
  }
}

TEST(Normalization, Failures) {
  // A curve with samples but none present, beside one with no samples at all: both must be treated
  // alike.
  const LogCurveData none = log_curve("GR", T::GammaRay, {kMissing, kMissing});
  const LogCurveData empty = log_curve("GR", T::GammaRay, {});
  MovingAverageFunction ma;
  ZScoreNormalizeFunction z;
  MinMaxScaleFunction mm;
  GapFlagFunction gap;
  struct Case {
    std::string got, expected;
  };
  // Z-score and min-max need at least one present sample to have a mean or a range, so they refuse
  // both curves. The moving average and the gap flags can answer for any curve and return
  // normally. In the gap flag case a curve is bound, but under another input name, which counts as
  // unbound.
  const std::vector<Case> cases = {
      {outcome([&] { ma.execute({}, {}, {}); }), "Validation error: moving average requires a bound input curve"},
      {outcome([&] { z.execute({}, {}, {}); }), "Validation error: z-score normalize requires a bound input curve"},
      {outcome([&] { mm.execute({}, {}, {}); }), "Validation error: min-max scale requires a bound input curve"},
      {outcome([&] {
         gap.execute({{"other", std::cref(none)}}, {}, {});
       }),
       "Validation error: gap flag requires a bound input curve"},
      {outcome([&] { run(z, none); }), "Validation error: curve 'GR' has no numeric samples to normalize"},
      {outcome([&] { run(z, empty); }), "Validation error: curve 'GR' has no numeric samples to normalize"},
      {outcome([&] { run(mm, none); }), "Validation error: curve 'GR' has no numeric samples to scale"},
      {outcome([&] { run(mm, empty); }), "Validation error: curve 'GR' has no numeric samples to scale"},
      {outcome([&] { run(ma, none); }), "ok"},
      {outcome([&] { run(ma, empty); }), "ok"},
      {outcome([&] { run(gap, empty); }), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace normalization_test
}  // namespace
}  // namespace quarvel_compute::registry
