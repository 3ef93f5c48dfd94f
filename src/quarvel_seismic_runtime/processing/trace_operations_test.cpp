/*
 * Checks the trace operations against worked numbers, against a plain restatement of the AGC gain,
 * and against the exact texts of their failures. The AGC kernels run at each processor level and
 * are compared bit by bit, so a vector form that differs in a single rounding fails. The remaining
 * tests cover window rounding, normalisation, sample arithmetic with a secondary trace, the lookup
 * and slicing of secondary matrices, and the dispatch from an operation to its implementation.
 */
#include "quarvel_seismic_runtime/processing/trace_operations.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarvel_platform/testing/cpu_level.hpp"
#include "quarvel_seismic_runtime/processing/lane_kernels.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {

namespace tl = quarvel_seismic::contracts::processing;
using testing::error_text;
using Op = TraceLocalVolumeArithmeticOperator;

// Takes its input by value, so callers can reuse the same trace although the operation works in
// place. The state is sized to the trace, as the length check demands.
std::vector<float> agc(std::vector<float> x, float dt, float w) {
  TraceComputeState state(x.size(), false);
  state.apply_agc_rms(x, dt, w);
  return x;
}

// At 4 ms, 8 ms is 2 samples and so h = 1: the first window holds 1 and 2, its rms is sqrt(5 / 2)
// = 1.5811, and 1 / 1.5811 = 0.6325. A window of 16 ms gives h = 2, so the middle sample sees the
// whole trace: 3 / sqrt(55 / 5) = 0.9045. 5.9 ms rounds to one sample, which leaves each value
// divided by its own magnitude.
TEST(TraceOperations, AgcWorkedExamples) {
  const std::vector<float> x = {1, 2, 3, 4, 5};
  const std::vector<float> short_window = {0.6324555f, 0.9258201f, 0.96490127f, 0.97979593f, 1.1043153f};
  EXPECT_EQ(agc(x, 4.0f, 8.0f), short_window);
  EXPECT_EQ(agc(x, 4.0f, 10.0f), short_window);  // 2.5 intervals round to 3: h = 1
  EXPECT_EQ(agc(x, 4.0f, 16.0f), (std::vector<float>{0.46291006f, 0.73029673f, 0.90453404f, 1.0886621f, 1.2247449f}));
  EXPECT_EQ(agc(x, 4.0f, 5.9f), std::vector<float>(5, 1.0f));
}

// The AGC kernels at every processor level.
class AgcForms : public quarvel_platform::testing::AtCpuLevel {};
QUARVEL_AT_EVERY_CPU_LEVEL(AgcForms);

// Guards the parameterised comparison below: if the level were ignored, that test would run one
// form repeatedly and still pass.
TEST_P(AgcForms, RunTheFormOfTheLevel) {
  using quarvel_platform::cpu::Level;
  const Level expected = GetParam() >= Level::Avx2 ? Level::Avx2 : Level::Baseline;
  EXPECT_EQ(agc_gains_form(), expected);
  EXPECT_EQ(square_prefix_form(), expected);
}

// The gain of each sample as written down: running sums of squares in
// double precision, sample by sample, the window cut at both ends.
std::vector<float> agc_definition(const std::vector<float>& x, std::size_t h) {
  // Uses none of the lane kernels, so an error in them cannot show up on both sides of the
  // comparison. The order of the operations and the narrowing to float before the gain must stay
  // as they are, since the result is compared bit for bit.
  const std::size_t n = x.size();
  std::vector<double> p(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) p[i + 1] = p[i] + static_cast<double>(x[i]) * static_cast<double>(x[i]);
  std::vector<float> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = i >= h ? i - h : 0, b = std::min(n, i + h + 1);
    const float rms = static_cast<float>(std::sqrt((p[b] - p[a]) / static_cast<double>(b - a)));
    const float g = 1.0f / (rms > 1e-8f ? rms : 1e-8f);
    y[i] = x[i] * (g < 1e6f ? g : 1e6f);
  }
  return y;
}

// Groups of one to six traces (four go through the lanes together), every
// half width from none to past the trace, tails of every length.
TEST_P(AgcForms, TracesTogetherEqualTheDefinition) {
  // A fixed seed, so a failing combination comes back with the same samples on the next run.
  std::uint64_t seed = 17;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift leaves 53 bits, so the signed value is never negative and the remainder lies in 0
    // to 2000000. Samples therefore run from -1000 to 1000 in steps of a thousandth.
    return static_cast<float>(static_cast<std::int64_t>(seed >> 11) % 2000001 - 1000000) / 1000.0f;
  };
  for (std::size_t n : {1, 2, 3, 7, 8, 9, 31, 200})
    for (std::size_t h : {0, 1, 2, 3, 13, 99, 250})
      for (std::size_t count : {1, 3, 4, 6}) {
        std::vector<std::vector<float>> traces(count, std::vector<float>(n));
        for (auto& t : traces)
          for (auto& v : t) v = next();
        // The length test keeps n / 2 + 1 inside the trace. At half width 0 both samples fall
        // under the floor and take the gain 1e6, also when the tiny square vanishes in the running
        // sum.
        if (n > 4) traces[0][n / 2] = 0.0f, traces[0][n / 2 + 1] = 1e-30f;  // a quiet stretch
        std::vector<float*> pointers;
        for (auto& t : traces) pointers.push_back(t.data());
        std::vector<std::vector<float>> expected;
        // Computed before the call, because the traces are overwritten in place.
        for (const auto& t : traces) expected.push_back(agc_definition(t, h));
        TraceComputeState state(n, false);
        // At 1 ms a window of 2h + 1 comes back as exactly h after the halving: h = 13 asks for 27
        // ms, and 27 / 2 is 13. The largest, 501 ms, stays within the accepted range.
        state.apply_agc_rms_to_traces(pointers, n, 1.0f, static_cast<float>(2 * h + 1));
        // Comparing the bits also tells -0 from 0, which float equality would not.
        for (std::size_t t = 0; t < count; ++t)
          for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(traces[t][i]), std::bit_cast<std::uint32_t>(expected[t][i]))
                << "n " << n << " h " << h << " traces " << count << " trace " << t << " sample " << i;
      }
}

// Covers the rounding (6 / 4 = 1.5 gives 2), the minimum of 1 and both ends of the range. 10 /
// 1e-38 overflows float to infinity and must saturate instead of being cast.
TEST(TraceOperations, AgcWindowSamples) {
  struct Case {
    float window, dt;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {500.0f, 4.0f, 125},
      {500.0f, 2.0f, 250},
      {10.0f, 4.0f, 3},
      {6.0f, 4.0f, 2},
      {5.9f, 4.0f, 1},
      {1.0f, 4.0f, 1},
      {1e-30f, 4.0f, 1},
      {10.0f, 1e-38f, std::numeric_limits<std::size_t>::max()},
      {10.0f, -4.0f, 1},  // negative: 0, raised to 1
      {10.0f, std::numeric_limits<float>::quiet_NaN(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(agc_window_samples(c.window, c.dt), c.expected) << c.window << "/" << c.dt;
}

TEST(TraceOperations, AgcEdgeCases) {
  // Half width 0: each sample over its own magnitude; zero stays zero; tiny
  // magnitudes take the 1e6 cap.
  EXPECT_EQ(agc({-3.0f, 0.0f, 2.5f, 1e-7f, -1e-9f}, 4.0f, 4.0f),
            (std::vector<float>{-1.0f, 0.0f, 1.0f, 1e-7f * 1e6f, -1e-9f * 1e6f}));
  // A half width of n - 1 or more equals the whole-trace normalisation.
  const std::vector<float> x = {0.5f, -1.25f, 3.0f, 0.0f, 7.5f, -2.0f, 0.125f};
  // 48 ms is 12 samples, so h = 6 = n - 1, the smallest half width at which every window covers
  // all 7 samples. Results must equal the normalisation exactly, although the sums come from
  // another kernel.
  for (float w : {48.0f, 52.0f, 1000.0f, 10000.0f}) {
    std::vector<float> norm = x;
    trace_rms_normalize(norm);
    EXPECT_EQ(agc(x, 4.0f, w), norm) << w;
  }
  // An empty trace is fine.
  EXPECT_TRUE(agc({}, 4.0f, 100.0f).empty());
}

TEST(TraceOperations, AgcFailures) {
  TraceComputeState state(4, false);
  std::vector<float> x = {1, 2, 3, 4};
  EXPECT_EQ(error_text([&] { state.apply_agc_rms(x, 4.0f, 0.0f); }), "AGC window_ms must be in (0.0, 10000], found 0");
  // Window and interval are both invalid here; the window is the one reported.
  EXPECT_EQ(error_text([&] { state.apply_agc_rms(x, 0.0f, 0.0f); }), "AGC window_ms must be in (0.0, 10000], found 0");
  EXPECT_EQ(error_text([&] { state.apply_agc_rms(x, -1.0f, 8.0f); }),
            "sample interval must be finite and > 0 ms, found -1");
  std::vector<float> longer = {1, 2, 3, 4, 5};
  EXPECT_EQ(error_text([&] { state.apply_agc_rms(longer, 4.0f, 8.0f); }),
            "AGC workspace length mismatch: expected trace length 4, found 5");
  // The length is checked before anything is written, so the rejected trace is unchanged.
  EXPECT_EQ(longer, (std::vector<float>{1, 2, 3, 4, 5}));
}

TEST(TraceOperations, RmsNormalize) {
  std::vector<float> tiny = {1e-7f, -1e-7f};
  trace_rms_normalize(tiny);
  EXPECT_EQ(tiny, (std::vector<float>{0.1f, -0.1f}));  // gain capped at 1e6
  std::vector<float> zeros(6, 0.0f);
  trace_rms_normalize(zeros);
  EXPECT_EQ(zeros, std::vector<float>(6, 0.0f));
  // The first constant sits right at the gain cap. The last squares to 1e60, far beyond float, so
  // it needs the energy summed in double.
  for (float c : {1e-6f, -2.5f, 1e30f}) {
    std::vector<float> constant(9, c);
    trace_rms_normalize(constant);
    for (float v : constant) EXPECT_NEAR(v, c > 0 ? 1.0f : -1.0f, 1e-6f) << c;
  }
  std::vector<float> empty;
  trace_rms_normalize(empty);
}

TEST(TraceOperations, VolumeArithmetic) {
  const std::vector<float> x = {1.0f, -2.0f, 3.0f, 4.0f};
  // The divisors straddle the divide threshold: 1e-8 is still treated as zero and gives 0, while
  // -1.1e-8 is just outside it and divides.
  const std::vector<float> s = {2.0f, 0.0f, 1e-8f, -1.1e-8f};
  struct Case {
    Op op;
    std::vector<float> with, dead;
  };
  const std::vector<Case> cases = {
      {Op::Add, {3.0f, -2.0f, 3.0f + 1e-8f, 4.0f - 1.1e-8f}, x},
      {Op::Subtract, {-1.0f, -2.0f, 3.0f - 1e-8f, 4.0f + 1.1e-8f}, x},
      {Op::Multiply, {2.0f, -0.0f, 3e-8f, 4.0f * -1.1e-8f}, {0, 0, 0, 0}},
      {Op::Divide, {0.5f, 0.0f, 0.0f, 4.0f / -1.1e-8f}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<float> a = x;
    apply_volume_arithmetic(a, std::span<const float>(s), c.op);
    EXPECT_EQ(a, c.with);
    std::vector<float> b = x;
    apply_volume_arithmetic(b, std::nullopt, c.op);
    EXPECT_EQ(b, c.dead);
  }
  // Only the shorter length is paired.
  std::vector<float> a = x;
  // Two secondary samples against four: the last two values, 3 and 4, pass through.
  apply_volume_arithmetic(a, std::span<const float>(s).first(2), Op::Add);
  EXPECT_EQ(a, (std::vector<float>{3.0f, -2.0f, 3.0f, 4.0f}));
}

// The matrix holds two traces of three samples, the second marked as not occupied; that yields no
// slice, whereas an index beyond the data is a failure.
TEST(TraceOperations, SecondaryTraceSlices) {
  SecondaryTraceMatrix m{{1, 2, 3, 4, 5, 6}, std::vector<std::uint8_t>{1, 0}};
  EXPECT_THAT(*m.trace_slice(0, 3), ::testing::ElementsAre(1, 2, 3));
  EXPECT_FALSE(m.trace_slice(1, 3).has_value());  // dead
  EXPECT_EQ(error_text([&] { m.trace_slice(2, 3); }),
            "secondary trace matrix length 6 is smaller than required end offset 9");
  EXPECT_EQ(error_text([&] { m.trace_slice(std::numeric_limits<std::size_t>::max(), 2); }), "trace offset overflow");
  EXPECT_EQ(error_text([&] { m.trace_slice(1ull << 63, 3); }), "trace offset overflow");
  // The offset 2 * (max / 2) = max - 1 still fits, and only adding the length wraps, so this
  // reaches the second overflow check and not the first.
  EXPECT_EQ(error_text([&] { m.trace_slice(2, std::numeric_limits<std::size_t>::max() / 2); }), "trace slice overflow");
  // Without an occupancy list the trace counts as present.
  SecondaryTraceMatrix no_occupancy{{1, 2, 3, 4}, std::nullopt};
  EXPECT_THAT(*no_occupancy.trace_slice(1, 2), ::testing::ElementsAre(3, 4));
}

TEST(TraceOperations, SecondaryStorePaths) {
  const std::vector<TraceLocalProcessingOperation> ops = {
      tl::VolumeArithmetic{Op::Add, " b.qmvol "},  tl::Envelope{},
      tl::VolumeArithmetic{Op::Divide, "b.qmvol"}, tl::VolumeArithmetic{Op::Add, "\xc3\xa9.qmvol"},
      tl::VolumeArithmetic{Op::Add, "   "},        tl::VolumeArithmetic{Op::Multiply, "a.qmvol\n"}};
  // Paths are trimmed, blank ones dropped, duplicates merged and the rest sorted: " b.qmvol " and
  // "b.qmvol" become one entry, and the non-ASCII name comes last.
  EXPECT_THAT(secondary_store_paths(ops), ::testing::ElementsAre("a.qmvol", "b.qmvol", "\xc3\xa9.qmvol"));
  EXPECT_TRUE(secondary_store_paths(std::vector<TraceLocalProcessingOperation>{tl::Envelope{}}).empty());
}

// Trace 1 of two samples starts at offset 2, so 30 and 40 are added to 1 and 2. The path is given
// with blanks and the map key without, so the lookup has to trim.
TEST(TraceOperations, DispatchOfVolumeArithmetic) {
  TraceComputeState state(2, false);
  SecondaryInputs inputs;
  inputs["other"] = SecondaryTraceMatrix{{10, 20, 30, 40}, std::vector<std::uint8_t>{1, 1}};
  const TraceLocalProcessingOperation add = tl::VolumeArithmetic{Op::Add, "  other "};
  std::vector<float> x = {1, 2};
  apply_operation_to_trace(x, 1, 2, state, add, &inputs, 4.0f);
  EXPECT_EQ(x, (std::vector<float>{31, 42}));
  EXPECT_EQ(error_text([&] { apply_operation_to_trace(x, 1, 2, state, add, nullptr, 4.0f); }),
            "volume arithmetic requires secondary trace matrices");
  const TraceLocalProcessingOperation missing = tl::VolumeArithmetic{Op::Add, " gone "};
  EXPECT_EQ(error_text([&] { apply_operation_to_trace(x, 1, 2, state, missing, &inputs, 4.0f); }),
            "volume arithmetic secondary input 'gone' was not loaded");
  // Trace 2 would need samples 4 and 5, an end offset of 6 in a matrix of 4.
  EXPECT_EQ(error_text([&] { apply_operation_to_trace(x, 2, 2, state, add, &inputs, 4.0f); }),
            "secondary trace matrix length 4 is smaller than required end offset 6");
}

// A state without a workspace is enough for the scalar but must refuse the envelope. With a
// workspace, the dispatched envelope has to equal a direct call on a fresh one.
TEST(TraceOperations, ScalarAndSpectralDispatch) {
  TraceComputeState plain(3, false);
  std::vector<float> x = {1.0f, -2.0f, 0.5f};
  apply_operation_to_trace(x, 0, 3, plain, tl::AmplitudeScalar{0.0f}, nullptr, 4.0f);
  EXPECT_EQ(x, (std::vector<float>{0.0f, -0.0f, 0.0f}));
  EXPECT_EQ(error_text([&] { apply_operation_to_trace(x, 0, 3, plain, tl::Envelope{}, nullptr, 4.0f); }),
            "spectral operation reached a trace state without a spectral workspace");
  TraceComputeState spectral(3, true);
  std::vector<float> y = {1.0f, -2.0f, 0.5f};
  apply_operation_to_trace(y, 0, 3, spectral, tl::Envelope{}, nullptr, 4.0f);
  std::vector<float> z = {1.0f, -2.0f, 0.5f};
  SpectralWorkspace(3).apply_envelope(z);
  EXPECT_EQ(y, z);
  std::vector<float> longer = {1, 2, 3, 4};
  // The dispatcher passes the trace's own length on, so the mismatch with the 3-sample workspace
  // is found there and reported under the filter's name.
  EXPECT_EQ(error_text([&] {
              apply_operation_to_trace(longer, 0, 3, spectral, tl::LowpassFilter{10, 20}, nullptr, 4.0f);
            }),
            "lowpass workspace length mismatch: expected 3, found 4");
}

}  // namespace
}  // namespace quarvel_seismic_runtime::processing
