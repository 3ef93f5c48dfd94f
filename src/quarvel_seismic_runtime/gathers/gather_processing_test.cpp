/*
 * Checks the gather kernels against small gathers whose results can be worked out by hand, and the
 * vectorised moveout row loop against the one-sample interpolation. Most gathers are ramps, where
 * a sample's value is its index, so a corrected amplitude shows directly which position was read.
 * Amplitudes lie trace after trace: sample s of trace k is at k * samples + s. Refusals are
 * compared as whole message texts through error_text, and inputs with two faults at once pin which
 * check comes first. Several tests also copy the gather beforehand to show what a refused call
 * leaves in it.
 */
#include "quarvel_seismic_runtime/gathers/gather_processing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quarvel_platform/testing/cpu_level.hpp"
#include "quarvel_seismic_runtime/gathers/gather_test_support.hpp"
#include "quarvel_seismic_runtime/gathers/moveout_row.hpp"
#include "quarvel_seismic_runtime/test_support.hpp"

namespace quarvel_seismic_runtime::gather_processing {
namespace {

namespace models = quarvel_seismic::contracts::models;
namespace tl = quarvel_seismic::contracts::processing;
using prestack_store::GatherAxisKind;
using testing::error_text;
using testing::offset_gather;
using testing::ramp_gather;

// Serves as an input only. NaN equals nothing, itself included, so no result could be compared
// with it through EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The lengths are not compared here, so the validation test can build models with unequal or empty
// lists.
models::VelocityFunctionSource pairs(std::vector<float> t, std::vector<float> v) {
  return models::TimeVelocityPairs{std::move(t), std::move(v)};
}
models::VelocityFunctionSource constant(float v) { return models::ConstantVelocity{v}; }

// Times outside the model take the nearest end velocity, and times between two pairs are
// interpolated linearly: in `two`, 500 ms is halfway from 1500 to 2500 and gives 2000. All
// expected values are compared exactly.
TEST(GatherKernelTest, VelocityAtTime) {
  const auto two = pairs({0, 1000}, {1500, 2500});
  const auto doubled = pairs({0, 1000, 1000, 2000}, {1500, 2000, 3000, 3500});
  const auto close = pairs({0, 1000, 1000.0005f}, {1500, 2000, 2600});
  struct Case {
    const models::VelocityFunctionSource* model;
    float t;
    float expected;
  };
  const auto c = constant(1800);
  const auto one = pairs({500}, {2100});
  // In `doubled` the velocity jumps at 1000 ms. Exactly 1000 takes the first of the two pairs,
  // 2000, while later times start from the second: 1250 ms gives 3000 + 0.25 * 500 = 3125. In
  // `close` the last two times differ by about 0.0005 ms, inside the 0.001 ms tolerance, so
  // 1000.0002 ms takes 2600 outright instead of a blend of 2000 and 2600.
  const Case cases[] = {
      {&two, -10, 1500},      {&two, 0, 1500},
      {&two, 500, 2000},      {&two, 1000, 2500},
      {&two, 3000, 2500},     {&doubled, 1000, 2000},
      {&doubled, 1500, 3250}, {&doubled, 1250, 3125},
      {&doubled, 2000, 3500}, {&close, 1000.0002f, 2600},
      {&close, 500, 1750},    {&c, -5, 1800},
      {&one, 0, 2100},        {&one, 9000, 2100},
  };
  for (const auto& k : cases) EXPECT_EQ(velocity_at_time_ms(*k.model, k.t), k.expected) << "t " << k.t;

  // NaN counts no time below it: the first velocity.
  EXPECT_EQ(velocity_at_time_ms(two, kNaN), 1500.0f);
  // A reference passes validation but cannot be evaluated, so the refusal comes from this
  // function, whatever the time asked for.
  EXPECT_EQ(error_text([] { velocity_at_time_ms(models::VelocityAssetReference{"vel-01"}, 10); }),
            "velocity asset references are not yet resolvable in the runtime kernel path: vel-01");
}

// Pins the limits of a valid model and the order of the checks. Callers see only the first fault,
// so reordering the checks changes the message for a model with several.
TEST(GatherKernelTest, VelocityModelValidation) {
  struct Case {
    models::VelocityFunctionSource model;
    std::string expected;
  };
  // Empty times are reported before unequal lengths, as the pair of no times and one velocity
  // shows. For times 0, -1 the range check speaks before the order check, though the times also
  // decrease. Equal times are allowed, since they express a velocity jump. A reference of blanks
  // and tabs counts as empty.
  const Case cases[] = {
      {constant(0.5f), "constant velocity must be finite and >= 1 m/s, found 0.5"},
      {constant(1), "<no error>"},
      {constant(kInf), "constant velocity must be finite and >= 1 m/s, found inf"},
      {constant(kNaN), "constant velocity must be finite and >= 1 m/s, found NaN"},
      {pairs({}, {}), "velocity model time-velocity pairs must not be empty"},
      {pairs({}, {1500}), "velocity model time-velocity pairs must not be empty"},
      {pairs({0, 500}, {1500}), "velocity model pair length mismatch: 2 times, 1 velocities"},
      {pairs({0, 500, 400}, {1500, 1600, 1700}), "velocity model times must be nondecreasing, found 400 after 500"},
      {pairs({0, -1}, {1500, 1600}), "velocity model time at index 1 must be finite and >= 0, found -1"},
      {pairs({kNaN}, {1500}), "velocity model time at index 0 must be finite and >= 0, found NaN"},
      // The time of an index is checked before its velocity, and every
      // earlier pair before either.
      {pairs({0, 10, 5}, {0.5f, 1600, 1700}), "velocity model pair velocity must be finite and >= 1 m/s, found 0.5"},
      {pairs({0, 10, 5}, {1500, 0, 1700}), "velocity model pair velocity must be finite and >= 1 m/s, found 0"},
      {pairs({0, 1000, 1000}, {1500, 2000, 3000}), "<no error>"},
      {models::VelocityAssetReference{" \t "}, "velocity asset reference must not be empty"},
      {models::VelocityAssetReference{""}, "velocity asset reference must not be empty"},
      {models::VelocityAssetReference{"vel-01"}, "<no error>"},
  };
  // error_text yields "<no error>" for a call that returns normally, so accepted and refused
  // models share one table.
  for (const auto& c : cases) EXPECT_EQ(error_text([&] { validate_velocity_function_source(c.model); }), c.expected);
}

TEST(GatherKernelTest, ParameterChecks) {
  struct Ratio {
    float r;
    std::string expected;
  };
  // The range is open at 0 and closed at 100: 1e-30 passes, so there is no smaller positive floor,
  // and 100 itself passes. NaN must be refused explicitly or by a comparison that fails for it.
  for (const Ratio& c :
       {Ratio{0, "max_stretch_ratio must be in (0.0, 100], found 0"}, Ratio{100, "<no error>"},
        Ratio{100.5f, "max_stretch_ratio must be in (0.0, 100], found 100.5"},
        Ratio{-1, "max_stretch_ratio must be in (0.0, 100], found -1"},
        Ratio{kNaN, "max_stretch_ratio must be in (0.0, 100], found NaN"}, Ratio{1e-30f, "<no error>"}})
    EXPECT_EQ(error_text([&] { validate_max_stretch_ratio(c.r); }), c.expected) << c.r;

  struct Range {
    std::optional<float> lo, hi;
    std::string expected;
  };
  // A missing pair of bounds is reported first, then finiteness with min_offset before max_offset,
  // then the order of the two. With -inf and NaN together only min_offset is named. Equal bounds
  // are a valid range, and bounds may be negative because offsets carry a sign.
  const Range ranges[] = {
      {std::nullopt, std::nullopt, "offset mute must define at least one of min_offset or max_offset"},
      {2000, 1000, "offset mute range must satisfy min_offset <= max_offset, found [2000, 1000]"},
      {kNaN, 1000, "min_offset must be finite, found NaN"},
      {-kInf, kNaN, "min_offset must be finite, found -inf"},
      {5000, kInf, "max_offset must be finite, found inf"},
      {1000, 1000, "<no error>"},
      {std::nullopt, -5, "<no error>"},
      {0.25f, std::nullopt, "<no error>"},
  };
  for (const auto& c : ranges) EXPECT_EQ(error_text([&] { validate_offset_range(c.lo, c.hi); }), c.expected);
}

TEST(GatherKernelTest, GatherChecksAndInterval) {
  // A descending axis works because the step is taken as an absolute value: |4 - 8| = 4.
  EXPECT_EQ(sample_interval_ms_from_axis(std::vector<float>{8, 4, 0}), 4.0f);
  // Only the first two values count.
  EXPECT_EQ(sample_interval_ms_from_axis(std::vector<float>{0, 2, 100, 101}), 2.0f);
  EXPECT_EQ(error_text([] { sample_interval_ms_from_axis(std::vector<float>{4}); }),
            "gather sample axis must contain at least two entries");
  EXPECT_EQ(error_text([] {
              sample_interval_ms_from_axis(std::vector<float>{4, 4});
            }),
            "gather sample axis step must be finite and > 0 ms, found 0");
  // An infinite second value gives an infinite step, which a test for > 0 alone would let through.
  EXPECT_EQ(error_text([] {
              sample_interval_ms_from_axis(std::vector<float>{0, kInf});
            }),
            "gather sample axis step must be finite and > 0 ms, found inf");

  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*change)(GatherPlane&);
    std::string expected;
  };
  // The starting gather has 3 offsets and 5 samples, hence 15 amplitudes. Each of the length cases
  // breaks one of these three numbers, so its message can come from one check only.
  const Case cases[] = {
      {"angle", [](GatherPlane& g) { g.gather_axis_kind = GatherAxisKind::Angle; },
       "gather processing requires offset gathers in phase one, found Angle"},
      {"ordinal", [](GatherPlane& g) { g.gather_axis_kind = GatherAxisKind::TraceOrdinal; },
       "gather processing requires offset gathers in phase one, found TraceOrdinal"},
      {"depth", [](GatherPlane& g) { g.sample_domain = prestack_store::GatherSampleDomain::Depth; },
       "gather processing requires time-domain gathers in phase one, found Depth"},
      {"offsets", [](GatherPlane& g) { g.horizontal_axis.pop_back(); },
       "gather horizontal axis length mismatch: expected 3, found 2"},
      {"samples", [](GatherPlane& g) { g.sample_axis.push_back(99); },
       "gather sample axis length mismatch: expected 5, found 6"},
      {"amplitudes", [](GatherPlane& g) { g.amplitudes.resize(14); },
       "gather amplitude buffer length mismatch: expected 15, found 14"},
      // The axis kind is looked at before any length.
      {"both",
       [](GatherPlane& g) {
         g.gather_axis_kind = GatherAxisKind::Shot;
         g.amplitudes.clear();
       },
       "gather processing requires offset gathers in phase one, found Shot"},
  };
  for (const auto& c : cases) {
    GatherPlane g = offset_gather({0, 100, 200}, 5, 4);
    c.change(g);
    EXPECT_EQ(error_text([&] { validate_offset_gather(g); }), c.expected) << c.what;
    // Copied after the damage was done, so the comparison below shows that the pipeline refused
    // the gather without altering it further.
    const GatherPlane before = g;
    tl::GatherProcessingPipeline p;
    // A valid operation, so that the refusal can come only from the gather.
    p.operations.push_back(tl::OffsetMute{100, std::nullopt});
    EXPECT_EQ(error_text([&] { apply_gather_processing_pipeline(g, p); }), c.expected) << c.what;
    EXPECT_EQ(g, before) << c.what;
  }
}

TEST(GatherKernelTest, Interpolation) {
  const std::vector<float> trace{10, 20, 30, 40};
  struct Case {
    float t;
    float expected;
  };
  // Four samples at 4 ms: the last lies at 12 ms and the trace ends at 16 ms. Time 11 is position
  // 2.75, so 30 * 0.25 + 40 * 0.75 = 37.5. From 12 up to but not including 16 the last sample is
  // held, and from 16 on the result is 0. Negative zero passes the >= 0 test and reads the first
  // sample. The huge 3.4e38 must be caught before the position is converted to an index, since
  // that conversion would be undefined.
  const Case cases[] = {
      {0, 10}, {2, 15},  {4, 20},    {6, 25},     {11, 37.5f}, {12, 40},  {14, 40},   {15.999f, 40},
      {16, 0}, {100, 0}, {-0.1f, 0}, {-0.0f, 10}, {kNaN, 0},   {kInf, 0}, {-kInf, 0}, {3.4e38f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(interpolate_trace_sample(trace, c.t, 4.0f), c.expected) << c.t;
  EXPECT_EQ(linear_interpolate_trace_sample({}, 0.0f, 4.0f), 0.0f);
  // With one sample there is no right neighbour: 3 ms is position 0.75 and returns the sample
  // itself, while 4 ms is position 1, already past the end.
  EXPECT_EQ(linear_interpolate_trace_sample(std::vector<float>{7}, 3.0f, 4.0f), 7.0f);
  EXPECT_EQ(linear_interpolate_trace_sample(std::vector<float>{7}, 4.0f, 4.0f), 0.0f);
}

// The row loop at every processor level.
class MoveoutRows : public quarvel_platform::testing::AtCpuLevel {};
QUARVEL_AT_EVERY_CPU_LEVEL(MoveoutRows);

// Levels above Avx2 are expected to use the Avx2 form too. Without this check the bit comparison
// below could pass while the baseline loop ran at every level.
TEST_P(MoveoutRows, RunTheFormOfTheLevel) {
  using quarvel_platform::cpu::Level;
  EXPECT_EQ(moveout_row_form(), GetParam() >= Level::Avx2 ? Level::Avx2 : Level::Baseline);
}

// The row loop (eight lanes at a time from AVX2 on) gives the bits of the
// one-sample interpolation everywhere: lanes inside, at and past the trace's
// end, tails of every length, one-sample traces.
TEST_P(MoveoutRows, EqualSingleSamples) {
  // The fixed seed repeats the same draws on each run and at each level, so a mismatch can be
  // reproduced.
  std::mt19937 rng(5);
  std::normal_distribution<float> amplitude(0.0f, 1.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // The trace lengths lie below, at and just above the eight lanes, and the row lengths below add
  // empty rows and rows that end in a partial group.
  for (std::size_t n : {1, 2, 7, 8, 9, 31, 250}) {
    for (std::size_t ns : {0, 1, 5, 8, 13, 64, 251}) {
      // Outputs start at -1 so that an entry the row loop never writes is very likely to show as a
      // mismatch.
      std::vector<float> trace(n), q(ns), s2(ns), out(ns, -1.0f);
      for (auto& a : trace) a = amplitude(rng);
      for (std::size_t s = 0; s < ns; ++s) {
        // Each time is 0.5 to 1.5 times the regular 4 ms grid time, so neighbouring lanes read
        // unrelated positions and some run past the end while others do not.
        const float t = 4.0f * static_cast<float>(s) * (0.5f + unit(rng));
        q[s] = (t / 1000.0f) * (t / 1000.0f);
        s2[s] = 1.0f / ((1500.0f + 2000.0f * unit(rng)) * (1500.0f + 2000.0f * unit(rng)));
      }
      // Exactly on the last sample and on n * dt.
      if (ns > 2) {
        // These hit the boundaries in the pass with x2 = 0, where the root returns the time put
        // in: for n = 8 that is 28 ms and 32 ms. Any rounding reaches both sides of the comparison
        // alike, since both start from the same q.
        q[0] = (4.0f * static_cast<float>(n - 1) / 1000.0f) * (4.0f * static_cast<float>(n - 1) / 1000.0f);
        q[1] = (4.0f * static_cast<float>(n) / 1000.0f) * (4.0f * static_cast<float>(n) / 1000.0f);
      }
      // Squared offsets of 0, 500, 2000 and one million metres. The last adds at least 285 s of
      // moveout, far beyond the longest trace of 1000 ms, so every lane must give 0.
      for (const float x2 : {0.0f, 250000.0f, 4e6f, 1e12f}) {
        for (const bool per_sample : {false, true}) {
          // A null slowness pointer selects the single value 2.5e-7, which is 1 / 2000^2. When the
          // pointer is given, the single value is still passed but must be ignored.
          interpolate_along_moveout(trace, q, per_sample ? s2.data() : nullptr, 2.5e-7f, x2, 4.0f, out.data());
          for (std::size_t s = 0; s < ns; ++s) {
            const float t = nmo_input_time_ms_from_precomputed(q[s], x2, per_sample ? s2[s] : 2.5e-7f);
            // Comparing bits also tells 0 from -0, which a float comparison would treat as equal.
            // ASSERT leaves the test at the first difference instead of printing thousands.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[s]),
                      std::bit_cast<std::uint32_t>(linear_interpolate_trace_sample(trace, t, 4.0f)))
                << "n " << n << " ns " << ns << " s " << s << " x2 " << x2;
          }
        }
      }
    }
  }
}

TEST(GatherKernelTest, NmoCorrectionWorkedExample) {
  // A zero-offset time of 0.4 s squared is 0.16, and 1000 m at 2000 m/s adds 0.5 s squared, 0.25.
  // The root of 0.41 is 0.6403124 s.
  EXPECT_NEAR(nmo_input_time_ms_from_precomputed(0.16f, 1e6f, 1.0f / (2000.0f * 2000.0f)), 640.3124f, 1e-3);

  // Sample value = sample index, 4 ms apart from 0 ms.
  GatherPlane g = ramp_gather({0, 1000}, 200, 4);
  tl::GatherProcessingPipeline p;
  p.operations.push_back(tl::NmoCorrection{constant(2000)});
  apply_gather_processing_pipeline(g, p);
  const float* near = g.amplitudes.data();
  const float* far = g.amplitudes.data() + 200;
  // Output sample 100 stands for 400 ms and is read at 640.3124 ms, position 160.08. On a ramp the
  // amplitude equals that position.
  EXPECT_NEAR(far[100], 640.3124f / 4.0f, 1e-3);
  EXPECT_EQ(near[0], 0.0f);
  EXPECT_EQ(far[0], 0.0f);
  // At zero offset the read time equals the output time, but squaring and taking the root may
  // round, hence the small tolerance.
  for (int s = 1; s < 200; ++s) EXPECT_NEAR(near[s], static_cast<float>(s), 1e-4) << s;
  // Past the trace's end the corrected samples are 0.
  EXPECT_EQ(far[199], 0.0f);
}

TEST(GatherKernelTest, StretchMute) {
  // At 400 ms the moveout time is 640.3 ms, a stretch of 640.3 / 400 - 1 = 0.60: above the limit
  // 0.3, so muted, and below 1.0, so kept.
  for (const auto& [ratio, kept] : {std::pair{0.3f, false}, std::pair{1.0f, true}}) {
    GatherPlane g = ramp_gather({0, 1000}, 200, 4);
    tl::GatherProcessingPipeline p;
    p.operations.push_back(tl::StretchMute{constant(2000), ratio});
    apply_gather_processing_pipeline(g, p);
    // Stretch of the 400 ms sample at 1000 m: about 0.60.
    EXPECT_EQ(g.amplitudes[200 + 100], kept ? 100.0f : 0.0f) << ratio;
    EXPECT_EQ(g.amplitudes[0], 0.0f);
    EXPECT_EQ(g.amplitudes[200], 0.0f);
    // Nothing moves; the zero-offset trace has no stretch.
    EXPECT_EQ(g.amplitudes[1], 1.0f);
    EXPECT_EQ(g.amplitudes[199], 199.0f);
    // The last sample, 796 ms, moves to about 940 ms, a stretch of 0.18, so it survives both
    // limits. Stretch falls with time, which is why the mute acts on the early samples.
    EXPECT_EQ(g.amplitudes[200 + 199], 199.0f);
  }
}

TEST(GatherKernelTest, PositionsCountFromTheFirstSample) {
  // Axis 100, 104, ... ms: a time of 100 ms is read at index 25.
  GatherPlane g = ramp_gather({0}, 60, 4, 100.0f);
  tl::GatherProcessingPipeline p;
  // With a single trace at zero offset there is no moveout, so any shift in the result comes from
  // the axis origin alone.
  p.operations.push_back(tl::NmoCorrection{constant(2000)});
  apply_gather_processing_pipeline(g, p);
  // The output time 100 ms divided by 4 ms is position 25, although 100 ms is the axis value of
  // sample 0. Sample 10 stands for 140 ms and reads position 35.
  EXPECT_NEAR(g.amplitudes[0], 25.0f, 1e-4);
  EXPECT_NEAR(g.amplitudes[10], 35.0f, 1e-4);
  // From 240 ms on the reads lie beyond the 60 samples.
  EXPECT_EQ(g.amplitudes[35], 0.0f);
}

TEST(GatherKernelTest, OffsetMute) {
  struct Case {
    std::optional<float> lo, hi;
    std::vector<bool> kept;
  };
  // The flags follow the offsets 0, 250, 500, 750, -200. Both bounds are inclusive and compare
  // signed values, not distances: a minimum of 500 drops -200, a maximum of 250 keeps it.
  const Case cases[] = {
      {500, std::nullopt, {false, false, true, true, false}},
      {std::nullopt, 250, {true, true, false, false, true}},
      {250, 500, {false, true, true, false, false}},
      {-300, -100, {false, false, false, false, true}},
  };
  for (const auto& c : cases) {
    GatherPlane g = ramp_gather({0, 250, 500, 750, -200}, 3, 4);
    const GatherPlane before = g;
    apply_offset_mute(g, c.lo, c.hi);
    for (std::size_t k = 0; k < 5; ++k)
      for (std::size_t s = 0; s < 3; ++s)
        EXPECT_EQ(g.amplitudes[k * 3 + s], c.kept[k] ? before.amplitudes[k * 3 + s] : 0.0f) << k;
  }
  GatherPlane g = ramp_gather({0, 1}, 3, 4);
  // The mute checks its own range, so a direct call that skips pipeline validation is refused as
  // well.
  EXPECT_EQ(error_text([&] { apply_offset_mute(g, std::nullopt, std::nullopt); }),
            "offset mute must define at least one of min_offset or max_offset");
  EXPECT_EQ(error_text([&] { apply_offset_mute(g, 2000, 1000); }),
            "offset mute range must satisfy min_offset <= max_offset, found [2000, 1000]");
  // An offset is compared after rounding to 32 bits.
  GatherPlane r = ramp_gather({500.00000001}, 3, 4);
  // As a 64-bit value the offset lies just above the bound, but it rounds to exactly 500 in 32
  // bits and is kept. Sample 1 is inspected because the ramp is 0 at sample 0 even when kept.
  apply_offset_mute(r, std::nullopt, 500);
  EXPECT_NE(r.amplitudes[1], 0.0f);
}

TEST(GatherKernelTest, PipelineValidationForLayouts) {
  tl::GatherProcessingPipeline nmo;
  nmo.operations.push_back(tl::NmoCorrection{constant(2000)});
  EXPECT_EQ(error_text([&] { validate_gather_processing_pipeline_for_layout(nmo, SeismicLayout::PostStack3D); }),
            "gather processing operator 'nmo_correction' requires prestack offset only, found layout PostStack3D");
  EXPECT_EQ(error_text([&] { validate_gather_processing_pipeline_for_layout(nmo, SeismicLayout::PreStack3DAngle); }),
            "gather processing operator 'nmo_correction' requires prestack offset only, found layout PreStack3DAngle");
  // The condition is offset gathers, not three dimensions: 2D offset data passes, while 3D angle
  // gathers do not.
  EXPECT_EQ(error_text([&] { validate_gather_processing_pipeline_for_layout(nmo, SeismicLayout::PreStack2DOffset); }),
            "<no error>");
  EXPECT_EQ(error_text([&] { validate_gather_processing_pipeline(nmo); }), "<no error>");

  tl::GatherProcessingPipeline prefix_only;
  prefix_only.trace_local_pipeline.emplace();
  prefix_only.trace_local_pipeline->steps.push_back({tl::AmplitudeScalar{2}});
  // Trace-local steps do not count as gather operators, so a prefix alone is refused even though
  // it is valid in itself.
  EXPECT_EQ(error_text([&] { validate_gather_processing_pipeline(prefix_only); }),
            "gather processing pipeline must contain at least one gather operator");
  EXPECT_EQ(error_text([] { validate_gather_processing_pipeline({}); }),
            "gather processing pipeline must contain at least one gather operator");
  // An empty prefix is the engine's refusal, before the gather operations.
  tl::GatherProcessingPipeline empty_prefix;
  empty_prefix.trace_local_pipeline.emplace();
  EXPECT_EQ(error_text([&] { validate_gather_processing_pipeline(empty_prefix); }),
            "processing pipeline must contain at least one operator");

  // Operations in order, each with compatibility before parameters.
  tl::GatherProcessingPipeline bad;
  bad.operations.push_back(tl::OffsetMute{0, std::nullopt});
  // Both parameters are invalid, which shows that the velocity model is checked before the ratio.
  // Once the velocity is repaired below, the ratio is reported.
  bad.operations.push_back(tl::StretchMute{constant(0.5f), 0});
  EXPECT_EQ(error_text([&] { validate_gather_processing_pipeline(bad); }),
            "constant velocity must be finite and >= 1 m/s, found 0.5");
  bad.operations[1] = tl::StretchMute{constant(2000), 0};
  EXPECT_EQ(error_text([&] { validate_gather_processing_pipeline(bad); }),
            "max_stretch_ratio must be in (0.0, 100], found 0");
  // The first operation is refused for its layout before the second operation's ratio is looked
  // at, so the check goes operation by operation rather than layouts first for all.
  EXPECT_EQ(error_text([&] { validate_gather_processing_pipeline_for_layout(bad, SeismicLayout::CmpGatherSet); }),
            "gather processing operator 'offset_mute' requires prestack offset only, found layout CmpGatherSet");
}

// Passing validation does not promise that a pipeline runs to its end. A failure partway leaves
// the gather as the earlier operations made it, so a caller who needs the original must keep a
// copy.
TEST(GatherKernelTest, AssetReferenceFailsWhenAppliedAfterEarlierOperations) {
  tl::GatherProcessingPipeline p;
  p.operations.push_back(tl::OffsetMute{500, std::nullopt});
  p.operations.push_back(tl::NmoCorrection{models::VelocityAssetReference{"vel-01"}});
  EXPECT_EQ(error_text([&] { validate_gather_processing_pipeline(p); }), "<no error>");
  GatherPlane g = ramp_gather({0, 250, 500, 750}, 10, 4);
  const GatherPlane before = g;
  EXPECT_EQ(error_text([&] { apply_gather_processing_pipeline(g, p); }),
            "velocity asset references are not yet resolvable in the runtime kernel path: vel-01");
  // The mute ran; the NMO correction changed nothing.
  for (std::size_t s = 0; s < 20; ++s) EXPECT_EQ(g.amplitudes[s], 0.0f);
  // The kept traces are untouched because the velocities are evaluated before any amplitude is
  // overwritten.
  for (std::size_t s = 20; s < 40; ++s) EXPECT_EQ(g.amplitudes[s], before.amplitudes[s]);
}

TEST(GatherKernelTest, TraceLocalPrefix) {
  tl::GatherProcessingPipeline p;
  p.trace_local_pipeline.emplace();
  p.trace_local_pipeline->steps.push_back({tl::AmplitudeScalar{2}});
  p.operations.push_back(tl::OffsetMute{std::nullopt, 100});
  GatherPlane g = ramp_gather({0, 50, 500}, 8, 4);
  apply_gather_processing_pipeline(g, p);
  // The first two traces are doubled by the prefix; the trace at 500 m lies above the maximum of
  // 100 and is cleared.
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t s = 0; s < 8; ++s) EXPECT_EQ(g.amplitudes[k * 8 + s], k < 2 ? 2.0f * s : 0.0f);

  // Volume arithmetic passes the layout check but has no store to read here.
  GatherPlane h = ramp_gather({0, 50}, 8, 4);
  const GatherPlane before = h;
  tl::TraceLocalProcessingPipeline arithmetic;
  arithmetic.steps.push_back({tl::VolumeArithmetic{tl::TraceLocalVolumeArithmeticOperator::Add, "other.qmvol"}});
  EXPECT_EQ(error_text([&] { apply_trace_local_pipeline_to_gather(h, arithmetic); }),
            "volume arithmetic requires store-backed secondary inputs");
  EXPECT_EQ(h, before);
  // The prefix checks the gather itself.
  h.sample_domain = prestack_store::GatherSampleDomain::Depth;
  // The pipeline is still the one refused above, yet the gather's fault is now reported, so the
  // gather is checked before the steps.
  EXPECT_EQ(error_text([&] { apply_trace_local_pipeline_to_gather(h, arithmetic); }),
            "gather processing requires time-domain gathers in phase one, found Depth");
}

TEST(GatherKernelTest, EmptyGathers) {
  tl::GatherProcessingPipeline p;
  p.operations.push_back(tl::NmoCorrection{constant(2000)});
  p.operations.push_back(tl::StretchMute{constant(2000), 0.5f});
  p.operations.push_back(tl::OffsetMute{0, std::nullopt});
  // No traces is valid input: the sample axis still has its four entries, so an interval can be
  // derived and every operation has nothing to do.
  GatherPlane none = ramp_gather({}, 4, 4);
  apply_gather_processing_pipeline(none, p);
  EXPECT_TRUE(none.amplitudes.empty());
  // One sample is consistent in all lengths, but no interval can be derived from it, so the
  // pipeline is refused.
  GatherPlane short_axis = ramp_gather({0}, 1, 4);
  EXPECT_EQ(error_text([&] { apply_gather_processing_pipeline(short_axis, p); }),
            "gather sample axis must contain at least two entries");
}

}  // namespace
}  // namespace quarvel_seismic_runtime::gather_processing
