/*
 * Checks the attribute arithmetic on inputs small enough to work out by hand, from single helpers
 * up to whole tiles and section planes. The helper tests fix gate widths, correlation, lag choice
 * and the dip solve. The tile tests then push synthetic blocks from block_of through run, which
 * picks the tile function for a Kind, and compare chosen output samples with known answers. The
 * section tests hold the section-plane functions against the tile functions or against a known
 * slope. Amplitudes run inline first, then crossline, then sample, and the flat indices in the
 * checks rely on that order.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_seismic_runtime/processing/neighborhood_attributes.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {
namespace {

using processing::testing::error_text;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A whole in-memory block whose tile is the block itself.
NeighborhoodTraceMatrix block_of(std::uint64_t ni, std::uint64_t nx, std::uint64_t ns,
                                 const std::function<float(std::uint64_t, std::uint64_t, std::uint64_t)>& value,
                                 const std::set<std::pair<std::uint64_t, std::uint64_t>>& dead = {}) {
  // Sample (i, x, s) lands at (i * nx + x) * ns + s, because the sample loop is the innermost one.
  // The flat indices used by the tests depend on this nesting.
  NeighborhoodTraceMatrix m;
  m.inline_count = ni;
  m.xline_count = nx;
  m.sample_count = ns;
  for (std::uint64_t i = 0; i < ni; ++i)
    for (std::uint64_t x = 0; x < nx; ++x)
      for (std::uint64_t s = 0; s < ns; ++s) m.amplitudes.push_back(value(i, x, s));
  // Occupancy stays unset when no trace is dead, so both the "no occupancy" and the "some dead"
  // forms get exercised. A dead trace keeps the amplitudes that value gave it; a result that
  // treats it as dead can therefore only come from reading the occupancy.
  if (!dead.empty()) {
    m.occupancy = std::vector<std::uint8_t>(ni * nx, 1);
    for (const auto& [i, x] : dead) (*m.occupancy)[i * nx + x] = 0;
  }
  return m;
}

// A three-sample pulse centred on `at`.
float pulse(std::int64_t s, std::int64_t at) {
  // The difference is taken in signed integers since s lies before the pulse for most samples;
  // unsigned arithmetic would wrap there and miss the d == -1 flank.
  const std::int64_t d = s - at;
  return d == 0 ? 1.0f : (d == 1 || d == -1) ? 0.5f : 0.0f;
}

// The half width is the gate in samples, rounded and then halved downwards: 24 / 4 = 6 gives 3, 14
// / 4 = 3.5 rounds to 4 and gives 2, and 2 / 4 = 0.5 rounds to 1 and gives 0. A quotient that is
// infinite or too large is capped at kMax / 2, while NaN and negative gates fall to 0, which
// leaves just the centre sample.
TEST(NeighborhoodArithmetic, GateHalfSamples) {
  struct Row {
    float dt, gate;
    std::uint64_t half;
  };
  const std::vector<Row> rows = {
      {4.0f, 24.0f, 3}, {4.0f, 10.0f, 1},  // 2.5 rounds away from zero to 3
      {4.0f, 4.0f, 0},  {4.0f, 2.0f, 0},  {4.0f, 14.0f, 2}, {0.0f, 24.0f, kMax / 2}, {1e-30f, 10000.0f, kMax / 2},
      {4.0f, kNaN, 0},  {4.0f, -8.0f, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(gate_half_samples(r.dt, r.gate), r.half) << r.dt << " " << r.gate;
  // Bounds are half-open and clipped to the trace. Centre 1 with half width 3 would start at -2,
  // which becomes 0, and ends at 1 + 3 + 1 = 5; centre 8 starts at 5 and its end of 12 becomes 10.
  EXPECT_EQ(symmetric_gate_bounds(1, 10, 3), (std::pair<std::uint64_t, std::uint64_t>{0, 5}));
  EXPECT_EQ(symmetric_gate_bounds(8, 10, 3), (std::pair<std::uint64_t, std::uint64_t>{5, 10}));
  EXPECT_EQ(symmetric_gate_bounds(4, 10, kMax / 2), (std::pair<std::uint64_t, std::uint64_t>{0, 10}));
  // With a half width of kMax, centre + half + 1 does not fit in 64 bits. The expected 10 holds
  // only if that end saturates rather than wraps to a small number.
  EXPECT_EQ(symmetric_gate_bounds(4, 10, kMax), (std::pair<std::uint64_t, std::uint64_t>{0, 10}));
}

TEST(NeighborhoodArithmetic, NormsAndCorrelation) {
  const std::vector<float> a{3.0f, 4.0f}, b{-6.0f, -8.0f}, z{0.0f, 0.0f}, c{1.0f};
  EXPECT_EQ(signal_window_l2_norm({}), 0.0f);
  EXPECT_EQ(signal_window_l2_norm(a), 5.0f);
  // The dot product is -18 - 32 = -50 and the norms are 5 and 10, so the ratio is -1 and its
  // absolute value 1. Opposite polarity counts as full similarity.
  EXPECT_EQ(normalized_cross_correlation_abs_with_left_norm(a, b, 5.0f), 1.0f);
  EXPECT_EQ(normalized_cross_correlation_abs_with_left_norm(a, z, 5.0f), 0.0f);  // denominator at the floor
  EXPECT_EQ(normalized_cross_correlation_abs_with_left_norm(a, c, 5.0f), 0.0f);  // lengths differ
  EXPECT_EQ(normalized_cross_correlation_abs_with_left_norm({}, {}, 5.0f), 0.0f);
  // A wrong left norm cannot push the result past 1.
  EXPECT_EQ(normalized_cross_correlation_abs_with_left_norm(a, a, 1.0f), 1.0f);
}

TEST(NeighborhoodArithmetic, LagSearchTiesAndRange) {
  // Lags -1 and +1 both match, lag 0 does not: -1, met first, stays.
  const std::vector<float> t{1, 0, 1, 0, 1};
  const std::vector<float> w{1, 0, 1};
  // The arguments are the centre window, the sample where it starts, the neighbour trace, the lag
  // limit and the window's norm. Lag -1 compares with samples 0 to 2 and lag +1 with samples 2 to
  // 4, both 1, 0, 1. Lag 0 compares with 0, 1, 0, whose dot product with the window is 0.
  const auto best = best_lag_and_weight(w, 1, t, 1, signal_window_l2_norm(w));
  ASSERT_TRUE(best);
  EXPECT_EQ(best->first, -1.0f);
  EXPECT_EQ(best->second, 1.0f);
  // One-sample windows of non-zero samples all correlate 1: lag 0 wins.
  const std::vector<float> ramp{1, 3, 5, 7, 9};
  const std::vector<float> one{2};
  // Together with the case above this fixes the tie rule: equal weights go to lag 0 if it is among
  // them, even though lag -1 is met earlier. Without it, one-sample gates would report a slope
  // that the data does not show.
  const auto zero = best_lag_and_weight(one, 2, ramp, 1, 2.0f);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->first, 0.0f);
  // At the first sample only lags >= 0 keep the window inside the trace.
  const auto edge =
      best_lag_and_weight(std::vector<float>{3, 5}, 0, ramp, 3, signal_window_l2_norm(std::vector<float>{3, 5}));
  ASSERT_TRUE(edge);
  // Lag 1 matches the samples 3, 5 exactly, while lag 0 sees 1, 3 and reaches only about 0.98.
  // Negative lags would read before the start of the trace.
  EXPECT_GE(edge->first, 0.0f);
  // Nothing for a window longer than the trace, an all-zero neighbour or a huge lag limit on a short trace.
  EXPECT_FALSE(best_lag_and_weight(ramp, 0, one, 1, 1.0f));
  EXPECT_FALSE(best_lag_and_weight(w, 1, std::vector<float>(5, 0.0f), 1, 1.0f));
  // From sample 0 a one-sample window fits at lags 0 to 4 of this five-sample trace. A limit of
  // kMax must therefore be cut to the trace before it is negated or added to the start.
  EXPECT_TRUE(best_lag_and_weight(one, 0, ramp, kMax, 2.0f));
}

TEST(NeighborhoodArithmetic, DipSolveBranchesAndOutputs) {
  // Observations are inline step, crossline step, time shift and weight. One step along each axis
  // is enough for the full two-axis solve, so each shift is returned as that axis's dip.
  DipObservationAccumulator both;
  both.add_observation(1, 0, 4.0f, 1.0f);
  both.add_observation(0, 1, -2.0f, 1.0f);
  EXPECT_EQ(both.solve(), (DipEstimate{4.0f, -2.0f}));
  DipObservationAccumulator inline_only;
  inline_only.add_observation(-1, 0, -4.0f, 0.5f);
  inline_only.add_observation(2, 0, 8.0f, 0.5f);
  // With no crossline step the two-axis system is singular, so the inline slope is fitted alone
  // and crossline stays 0. The weighted fit is (0.5 * 4 + 0.5 * 16) / (0.5 * 1 + 0.5 * 4) = 10 /
  // 2.5 = 4. The negative step with a negative shift supports the same slope.
  EXPECT_EQ(inline_only.solve(), (DipEstimate{4.0f, 0.0f}));
  DipObservationAccumulator xline_only;
  xline_only.add_observation(0, 1, 3.0f, 1.0f);
  EXPECT_EQ(xline_only.solve(), (DipEstimate{0.0f, 3.0f}));
  // Weights that are zero, negative, NaN or infinite must leave no trace in the sums. A single NaN
  // let in would spoil the solve for a whole sample, so the result has to equal the default
  // estimate.
  DipObservationAccumulator ignored;
  ignored.add_observation(1, 1, 4.0f, 0.0f);
  ignored.add_observation(1, 1, 4.0f, -1.0f);
  ignored.add_observation(1, 1, 4.0f, kNaN);
  ignored.add_observation(1, 1, 4.0f, std::numeric_limits<float>::infinity());
  EXPECT_EQ(ignored.solve(), DipEstimate{});

  using O = NeighborhoodDipOutput;
  EXPECT_EQ(dip_output_value(O::Inline, 3.0f, 4.0f), 3.0f);
  EXPECT_EQ(dip_output_value(O::Xline, 3.0f, 4.0f), 4.0f);
  EXPECT_EQ(dip_output_value(O::AbsDip, 3.0f, 4.0f), 5.0f);
  // Azimuth is the angle of (inline, crossline) in degrees, measured from the inline direction
  // towards crossline and moved into 0 to 360. A dip of (0, -1) has the angle -90 and so reads
  // 270. Zero dip has no direction and is defined as 0.
  EXPECT_EQ(dip_output_value(O::Azimuth, 0.0f, 0.0f), 0.0f);
  EXPECT_NEAR(dip_output_value(O::Azimuth, 0.0f, -1.0f), 270.0f, 1e-4);
  EXPECT_NEAR(dip_output_value(O::Azimuth, -1.0f, 0.0f), 180.0f, 1e-4);
  EXPECT_NEAR(dip_output_value(O::Azimuth, 1.0f, -1e-6f), 360.0f, 1e-3);
  // The raw angle is about -0.000057 degrees. Adding 360 gives a value about two float steps below
  // 360, and the range must stay half-open, so a result rounded up to exactly 360 would be wrong.
  const float tiny = dip_output_value(O::Azimuth, 1.0f, -1e-6f);
  EXPECT_TRUE(tiny >= 0.0f && tiny < 360.0f);
}

TEST(NeighborhoodArithmetic, SectionSampleIntervalTexts) {
  // The interval is the size of the step between the first two axis values, so a descending axis
  // still gives a positive 4.
  EXPECT_EQ(sample_interval_ms_from_axis(std::vector<float>{10.0f, 6.0f}), 4.0f);
  EXPECT_EQ(error_text([] { sample_interval_ms_from_axis(std::vector<float>{4.0f}); }),
            "sample axis must contain at least two samples");
  EXPECT_EQ(error_text([] {
              sample_interval_ms_from_axis(std::vector<float>{4.0f, 4.0f});
            }),
            "sample interval must be finite and > 0, found 0");
  EXPECT_EQ(error_text([] {
              sample_interval_ms_from_axis(std::vector<float>{0.0f, kNaN});
            }),
            "sample interval must be finite and > 0, found NaN");
}

// One attribute value of the analytic cases.
enum class Kind { Similarity, Mean, Variance, Minimum, Maximum, InlineDip, XlineDip, Azimuth, AbsDip };

// The tile shape and the live counts are both taken from the block, so the output has no padding
// and is indexed like the input. The interval is fixed at 4 ms, which makes a 24 ms gate seven
// samples long: the centre and three on each side.
std::vector<float> run(Kind kind, const NeighborhoodTraceMatrix& m, const PostStackNeighborhoodWindow& w) {
  const storage::Shape3 tile{m.inline_count, m.xline_count, m.sample_count};
  const std::array<std::uint64_t, 2> counts{m.inline_count, m.xline_count};
  switch (kind) {
    case Kind::Similarity: return similarity_tile_amplitudes(m, w, tile, counts, 4.0f);
    case Kind::Mean: return local_volume_stats_tile_amplitudes(m, w, tile, counts, LocalVolumeStatistic::Mean, 4.0f);
    case Kind::Variance:
      return local_volume_stats_tile_amplitudes(m, w, tile, counts, LocalVolumeStatistic::Variance, 4.0f);
    case Kind::Minimum:
      return local_volume_stats_tile_amplitudes(m, w, tile, counts, LocalVolumeStatistic::Minimum, 4.0f);
    case Kind::Maximum:
      return local_volume_stats_tile_amplitudes(m, w, tile, counts, LocalVolumeStatistic::Maximum, 4.0f);
    case Kind::InlineDip: return dip_tile_amplitudes(m, w, tile, counts, NeighborhoodDipOutput::Inline, 4.0f);
    case Kind::XlineDip: return dip_tile_amplitudes(m, w, tile, counts, NeighborhoodDipOutput::Xline, 4.0f);
    case Kind::Azimuth: return dip_tile_amplitudes(m, w, tile, counts, NeighborhoodDipOutput::Azimuth, 4.0f);
    case Kind::AbsDip: return dip_tile_amplitudes(m, w, tile, counts, NeighborhoodDipOutput::AbsDip, 4.0f);
  }
  // Reached only by a value outside the enumerators. The empty result then fails the size check in
  // the calling test.
  return {};
}

TEST(NeighborhoodAttributes, AnalyticCases) {
  // The first ten samples are zero, so a gate that lies wholly among them has a norm of 0. Sample
  // 3 with a 24 ms gate covers samples 0 to 6 and is such a case, while sample 20 covers 17 to 23.
  const auto wave = [](std::uint64_t, std::uint64_t, std::uint64_t s) {
    return s < 10 ? 0.0f : std::sin(0.7f * static_cast<float>(s));
  };
  const auto negated = [&](std::uint64_t i, std::uint64_t x, std::uint64_t s) {
    return x == 1 ? -wave(i, x, s) : wave(i, x, s);
  };
  const auto constant = [](std::uint64_t, std::uint64_t, std::uint64_t) { return 2.5f; };
  // Inline, crossline and sample occupy separate decimal digits, so an expected value shows which
  // samples took part: 113 is inline 1, crossline 1, sample 3.
  const auto ramp = [](std::uint64_t i, std::uint64_t x, std::uint64_t s) {
    return static_cast<float>(i * 100 + x * 10 + s);
  };
  // The pulse sits one sample later on each next inline, which is 4 ms per inline step at the 4 ms
  // interval. The crossline version below does the same along the other axis.
  const auto inline_reflector = [](std::uint64_t i, std::uint64_t, std::uint64_t s) {
    return pulse(static_cast<std::int64_t>(s), 10 + static_cast<std::int64_t>(i));
  };
  const auto xline_reflector = [](std::uint64_t, std::uint64_t x, std::uint64_t s) {
    return pulse(static_cast<std::int64_t>(s), 10 + static_cast<std::int64_t>(x));
  };
  // One check: the block, the window, the attribute, then the sample (i, x, s) to read and its
  // expected value. A tolerance of 0 asks for exact equality.
  struct Row {
    std::string name;
    NeighborhoodTraceMatrix m;
    PostStackNeighborhoodWindow window;
    Kind kind;
    std::uint64_t i, x, s;
    float expected;
    float tolerance;
  };
  // A window is written as gate in ms, inline stepout, crossline stepout. In the rows with dead
  // neighbours those traces hold the same wave as the centre, so ignoring the occupancy would give
  // a similarity of 1 instead of 0. The mean 7 comes from samples 2 and 12, centre included. The
  // mean 6.5 comes from the clipped gate of samples 0 to 3, averaging 1.5 and 11.5. For the
  // extremes, 12 ms is three samples, rounded down to a half width of 1, so sample 2 sees samples
  // 1 to 3.
  const std::vector<Row> rows = {
      {"identical neighbours", block_of(1, 2, 30, wave), {24, 0, 1}, Kind::Similarity, 0, 0, 20, 1.0f, 1e-6f},
      {"identical neighbours, empty centre window",
       block_of(1, 2, 30, wave),
       {24, 0, 1},
       Kind::Similarity,
       0,
       0,
       3,
       0.0f,
       0.0f},
      {"negated neighbour", block_of(1, 2, 30, negated), {24, 0, 1}, Kind::Similarity, 0, 0, 20, 1.0f, 1e-6f},
      {"dead-only neighbours: similarity",
       block_of(1, 3, 30, wave, {{0, 0}, {0, 2}}),
       {24, 0, 1},
       Kind::Similarity,
       0,
       1,
       20,
       0.0f,
       0.0f},
      {"dead-only neighbours: inline dip",
       block_of(1, 3, 30, wave, {{0, 0}, {0, 2}}),
       {24, 1, 1},
       Kind::InlineDip,
       0,
       1,
       20,
       0.0f,
       0.0f},
      {"dead-only neighbours: crossline dip",
       block_of(1, 3, 30, wave, {{0, 0}, {0, 2}}),
       {24, 1, 1},
       Kind::XlineDip,
       0,
       1,
       20,
       0.0f,
       0.0f},
      {"dead-only neighbours: azimuth",
       block_of(1, 3, 30, wave, {{0, 0}, {0, 2}}),
       {24, 1, 1},
       Kind::Azimuth,
       0,
       1,
       20,
       0.0f,
       0.0f},
      {"dead-only neighbours: abs dip",
       block_of(1, 3, 30, wave, {{0, 0}, {0, 2}}),
       {24, 1, 1},
       Kind::AbsDip,
       0,
       1,
       20,
       0.0f,
       0.0f},
      {"constant variance", block_of(3, 3, 20, constant), {24, 1, 1}, Kind::Variance, 1, 1, 10, 0.0f, 1e-6f},
      {"mean at a dead centre", block_of(3, 3, 20, constant, {{1, 1}}), {24, 1, 1}, Kind::Mean, 1, 1, 10, 0.0f, 0.0f},
      {"mean includes the centre", block_of(1, 2, 5, ramp), {4, 0, 1}, Kind::Mean, 0, 0, 2, 7.0f, 0.0f},
      {"mean over the clipped gate", block_of(1, 1 + 1, 5, ramp), {24, 0, 1}, Kind::Mean, 0, 0, 0, 6.5f, 0.0f},
      {"minimum", block_of(2, 2, 5, ramp), {12, 1, 1}, Kind::Minimum, 1, 1, 2, 1.0f, 0.0f},
      {"maximum", block_of(2, 2, 5, ramp), {12, 1, 1}, Kind::Maximum, 0, 0, 2, 113.0f, 0.0f},
      {"reflector deeper per inline: inline dip",
       block_of(3, 3, 30, inline_reflector),
       {24, 1, 1},
       Kind::InlineDip,
       1,
       1,
       11,
       4.0f,
       1e-5f},
      {"reflector deeper per inline: crossline dip",
       block_of(3, 3, 30, inline_reflector),
       {24, 1, 1},
       Kind::XlineDip,
       1,
       1,
       11,
       0.0f,
       1e-5f},
      {"reflector deeper per inline: azimuth",
       block_of(3, 3, 30, inline_reflector),
       {24, 1, 1},
       Kind::Azimuth,
       1,
       1,
       11,
       0.0f,
       1e-4f},
      {"reflector deeper per inline: abs dip",
       block_of(3, 3, 30, inline_reflector),
       {24, 1, 1},
       Kind::AbsDip,
       1,
       1,
       11,
       4.0f,
       1e-5f},
      {"reflector deeper per crossline: azimuth",
       block_of(3, 3, 30, xline_reflector),
       {24, 1, 1},
       Kind::Azimuth,
       1,
       1,
       11,
       90.0f,
       1e-4f},
      {"reflector deeper per crossline: crossline dip",
       block_of(3, 3, 30, xline_reflector),
       {24, 1, 1},
       Kind::XlineDip,
       1,
       1,
       11,
       4.0f,
       1e-5f},
      {"crossline neighbours only: inline dip",
       block_of(1, 3, 30, xline_reflector),
       {24, 0, 1},
       Kind::InlineDip,
       0,
       1,
       11,
       0.0f,
       0.0f},
      {"crossline neighbours only: crossline dip",
       block_of(1, 3, 30, xline_reflector),
       {24, 0, 1},
       Kind::XlineDip,
       0,
       1,
       11,
       4.0f,
       1e-5f},
      // One-sample windows still search lags -1..1; every non-zero sample correlates 1 and lag 0 wins.
      {"one-sample gate", block_of(3, 1, 30, ramp), {4, 1, 0}, Kind::InlineDip, 1, 0, 5, 0.0f, 0.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<float> out = run(r.kind, r.m, r.window);
    ASSERT_EQ(out.size(), r.m.amplitudes.size());
    const float v = out[(r.i * r.m.xline_count + r.x) * r.m.sample_count + r.s];
    EXPECT_NEAR(v, r.expected, r.tolerance);
    // A tolerance of 1e-6 would also accept a tiny negative variance left by rounding, so the sign
    // is checked on its own.
    if (r.kind == Kind::Variance) {
      EXPECT_GE(v, 0.0f);
    }
  }
}

// Stored amplitudes here are at least 1, so a zero in the output can come only from padding or
// from a dead centre trace, and a computed maximum is always positive.
TEST(NeighborhoodAttributes, EdgeTilesLeavePaddingAndDeadTracesZero) {
  // A 3 x 2 block of which the tile is the top-left 2 x 1 in a 2 x 2 tile shape.
  NeighborhoodTraceMatrix m =
      block_of(3, 2, 6, [](auto i, auto x, auto s) { return static_cast<float>(1 + i + x + s); }, {{1, 0}});
  // The tile shape {2, 2, 6} sets the output size and stride, while the counts {2, 1} say how much
  // of it holds real traces. The third inline and the second crossline of the block serve as
  // neighbours only.
  const std::vector<float> out =
      local_volume_stats_tile_amplitudes(m, {24, 1, 1}, {2, 2, 6}, {2, 1}, LocalVolumeStatistic::Maximum, 4.0f);
  ASSERT_EQ(out.size(), 24u);
  for (std::size_t k = 0; k < 24; ++k) {
    // Output traces are numbered i * 2 + x by the tile shape and not by the counts, which puts the
    // dead trace (1, 0) at number 2 and leaves 1 and 3 as padding.
    const std::size_t trace = k / 6;
    if (trace == 0) {
      EXPECT_GT(out[k], 0.0f);
    } else {
      EXPECT_EQ(out[k], 0.0f) << k;  // padding (1) and (3), dead centre (2)
    }
  }
}

TEST(NeighborhoodAttributes, SectionFormMatchesTheBlockForm) {
  // Inline sections of a 3 x 4 x 20 volume: the section form visits the same
  // neighbours in the same order as the block, so the values agree bit for bit.
  const auto value = [](std::uint64_t i, std::uint64_t x, std::uint64_t s) {
    return std::sin(0.3f * static_cast<float>(s + 2 * i) + 0.7f * static_cast<float>(x));
  };
  const NeighborhoodTraceMatrix m = block_of(3, 4, 20, value, {{0, 2}});
  std::vector<SectionPlane> sections;
  for (std::uint64_t i = 0; i < 3; ++i) {
    SectionPlane p;
    p.axis = SectionAxis::Inline;
    p.index = i;
    p.traces = 4;
    p.samples = 20;
    for (std::uint64_t s = 0; s < 20; ++s) p.sample_axis.push_back(4.0f * static_cast<float>(s));
    for (std::uint64_t x = 0; x < 4; ++x)
      for (std::uint64_t s = 0; s < 20; ++s) p.amplitudes.push_back(value(i, x, s));
    // Mirrors the block's dead trace (0, 2). Its amplitudes are still filled in above, so both
    // forms have to skip it through the occupancy.
    p.occupancy = std::vector<std::uint8_t>{1, 1, static_cast<std::uint8_t>(i == 0 ? 0 : 1), 1};
    sections.push_back(std::move(p));
  }
  const PostStackNeighborhoodWindow w{12.0f, 1, 2};
  const storage::Shape3 tile{3, 4, 20};
  const std::vector<float> sim = similarity_tile_amplitudes(m, w, tile, {3, 4}, 4.0f);
  const std::vector<float> dip = dip_tile_amplitudes(m, w, tile, {3, 4}, NeighborhoodDipOutput::Inline, 4.0f);
  const std::vector<float> var =
      local_volume_stats_tile_amplitudes(m, w, tile, {3, 4}, LocalVolumeStatistic::Variance, 4.0f);
  // The section form takes no interval argument; it derives the 4 ms from the sample axis filled
  // in above, which must match the 4.0f given to the tile functions.
  const SectionPlane sim_plane = similarity_section_plane(SectionAxis::Inline, sections, 1, w);
  const SectionPlane dip_plane = dip_section_plane(SectionAxis::Inline, sections, 1, w, NeighborhoodDipOutput::Inline);
  const SectionPlane var_plane =
      local_volume_stats_section_plane(SectionAxis::Inline, sections, 1, w, LocalVolumeStatistic::Variance);
  // Section 1 starts at 1 * 4 * 20 = 80 in the tile output and is 80 values long. It is the middle
  // section, so a stepout of 1 draws on the sections on both sides.
  for (std::size_t k = 0; k < 80; ++k) {
    EXPECT_EQ(sim_plane.amplitudes[k], sim[80 + k]) << k;
    EXPECT_EQ(dip_plane.amplitudes[k], dip[80 + k]) << k;
    EXPECT_EQ(var_plane.amplitudes[k], var[80 + k]) << k;
  }
  EXPECT_EQ(sim_plane.index, 1u);
  // The dead trace of section 0 stays zero in its own section.
  const SectionPlane first = similarity_section_plane(SectionAxis::Inline, sections, 0, w);
  for (std::size_t s = 0; s < 20; ++s) EXPECT_EQ(first.amplitudes[2 * 20 + s], 0.0f);

  EXPECT_EQ(error_text([&] { similarity_section_plane(SectionAxis::Inline, sections, 3, w); }),
            "similarity preview center section was not loaded");
  EXPECT_EQ(
      error_text([&] { local_volume_stats_section_plane(SectionAxis::Inline, {}, 0, w, LocalVolumeStatistic::Mean); }),
      "local volume stats preview center section was not loaded");
  EXPECT_EQ(error_text([&] { dip_section_plane(SectionAxis::Xline, {}, 0, w, NeighborhoodDipOutput::Xline); }),
            "dip preview center section was not loaded");
  // Works on a copy whose centre section has a single sample, too few to derive an interval, so
  // the call must fail rather than divide by or scale with an invented spacing.
  auto single = sections;
  single[1].samples = 1;
  single[1].sample_axis.resize(1);
  EXPECT_EQ(error_text([&] { similarity_section_plane(SectionAxis::Inline, single, 1, w); }),
            "sample axis must contain at least two samples");
}

TEST(NeighborhoodAttributes, CrosslineSectionsSwapTheRadiiAndDeltas) {
  // The pair is the reach across sections, then the reach along the traces of one section. On an
  // inline section the inline stepout goes across sections; on a crossline section it goes along
  // the traces.
  EXPECT_EQ(section_and_trace_radii(SectionAxis::Inline, {4, 2, 0}), (std::pair<std::uint64_t, std::uint64_t>{2, 0}));
  EXPECT_EQ(section_and_trace_radii(SectionAxis::Xline, {4, 2, 0}), (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
  // One crossline section whose traces step one sample deeper per inline:
  // with the inline stepout along the section, the inline dip is 4 ms.
  SectionPlane p;
  p.axis = SectionAxis::Xline;
  p.traces = 5;
  p.samples = 30;
  for (std::uint64_t s = 0; s < 30; ++s) p.sample_axis.push_back(4.0f * static_cast<float>(s));
  for (std::uint64_t t = 0; t < 5; ++t)
    for (std::uint64_t s = 0; s < 30; ++s)
      p.amplitudes.push_back(pulse(static_cast<std::int64_t>(s), 10 + static_cast<std::int64_t>(t)));
  const SectionPlane inline_dip =
      dip_section_plane(SectionAxis::Xline, {p}, 0, {24, 2, 0}, NeighborhoodDipOutput::Inline);
  // The centre is trace 2, whose pulse peaks at sample 10 + 2 = 12. Traces 0 to 4 lie at steps -2
  // to 2 with shifts of -8 to 8 ms, so the slope is 4 ms per inline.
  EXPECT_NEAR(inline_dip.amplitudes[2 * 30 + 12], 4.0f, 1e-5f);
  EXPECT_EQ(inline_dip.axis, SectionAxis::Xline);
  const SectionPlane xline_dip =
      dip_section_plane(SectionAxis::Xline, {p}, 0, {24, 2, 0}, NeighborhoodDipOutput::Xline);
  // With a crossline stepout of 0 no observation has a crossline step, so the one-axis solve
  // leaves this component at exactly 0.
  EXPECT_EQ(xline_dip.amplitudes[2 * 30 + 12], 0.0f);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
