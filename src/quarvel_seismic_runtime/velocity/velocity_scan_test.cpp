/*
 * Checks the axis, the semblance kernel, the picker, its parameter checks, the smoothing and the
 * labels on hand-made arrays, then whole scans of a small store in a scratch directory. Refusals
 * are mostly compared by their full message, and inputs with several faults at once pin down which
 * check comes first. The store tests share a synthetic gather whose event times and velocities are
 * known, so the picks have exact expected values. One of them also compares the panel bit for bit
 * with the output of a Python script.
 */
#include "quarvel_seismic_runtime/velocity/velocity_scan.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"
#include "quarvel_seismic_runtime/test_support.hpp"

namespace quarvel_seismic_runtime::prestack_analysis {
namespace {

namespace fs = std::filesystem;
namespace domain = quarvel_seismic::contracts::domain;
namespace ops = quarvel_seismic::contracts::operations;
namespace tl = quarvel_seismic::contracts::processing;
using prestack_store::GatherAxisKind;
using prestack_store::QmgathManifest;
using prestack_store::QmgathWriter;
using quarvel_seismic::SeismicLayout;
using testing::error_text;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The bounds come last here but second and third in the struct, whose positional initialisation
// depends on that field order.
VelocityAutopickParameters autopick(std::uint64_t stride, float min_semblance, std::uint64_t smoothing,
                                    std::optional<float> lo = std::nullopt, std::optional<float> hi = std::nullopt) {
  return VelocityAutopickParameters{stride, lo, hi, min_semblance, smoothing};
}

TEST(VelocityScanTest, TrialVelocities) {
  struct Case {
    float lo, hi, step;
    std::vector<float> expected;
  };
  // Equal bounds give one velocity: for 2000 in steps of 100 the end is 2050 and the next sum is
  // 2100. In the last row the next sum is 1633.2, past the end of 1616.65.
  const Case cases[] = {
      {1500, 2000, 300, {1500, 1800, 2000}},
      {1500, 3000, 500, {1500, 2000, 2500, 3000}},
      {2000, 2000, 100, {2000}},
      // The step leaves more than half a step short of the maximum: the last
      // trial velocity stays below it.
      {1500, 1600, 33.3f, {1500, 1533.3f, 1566.6f, 1599.9f}},
  };
  for (const auto& c : cases) {
    const std::vector<float> v = velocity_scan_axis(c.lo, c.hi, c.step);
    ASSERT_EQ(v.size(), c.expected.size()) << c.lo << " " << c.hi << " " << c.step;
    // The axis is built by repeated 32-bit addition, so a step such as 33.3 carries rounding error
    // and needs a tolerance.
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], c.expected[i], 1e-3) << i;
    EXPECT_LE(v.back(), c.hi);
  }
  // Exactly at the limit: the end is 4096.5, so 4096 velocities pass. The first refusal below asks
  // for one more.
  EXPECT_EQ(velocity_scan_axis(1, 4096, 1).size(), 4096u);
  EXPECT_EQ(velocity_scan_axis(1, 4096, 1).back(), 4096.0f);

  struct Refusal {
    float lo, hi, step;
    std::string expected;
  };
  // Rows with several faults fix the order of checks: minimum, maximum, step, then range. In the
  // last row neighbouring floats near 3e7 are 2 apart, so adding 1 rounds back to the same value
  // and the count limit ends the loop.
  const Refusal refusals[] = {
      {1, 4097, 1, "velocity scan produced more than 4096 trial velocities"},
      {0, 2000, 100, "constant velocity must be finite and >= 1 m/s, found 0"},
      {1500, kNaN, 100, "constant velocity must be finite and >= 1 m/s, found NaN"},
      {0, kNaN, 0, "constant velocity must be finite and >= 1 m/s, found 0"},
      {1500, 2000, 0, "velocity scan step must be finite and > 0, found 0"},
      {1500, 2000, -5, "velocity scan step must be finite and > 0, found -5"},
      {1500, 2000, kInf, "velocity scan step must be finite and > 0, found inf"},
      {2500, 2000, 0, "velocity scan step must be finite and > 0, found 0"},
      {2500, 2000, 10, "velocity scan range must satisfy min <= max, found [2500, 2000]"},
      // A step too small to move the velocity runs into the cap, also when
      // the minimum is the maximum.
      {2000, 2000, 1e-30f, "velocity scan produced more than 4096 trial velocities"},
      {3e7f, 3e7f + 4, 1, "velocity scan produced more than 4096 trial velocities"},
  };
  for (const auto& r : refusals) EXPECT_EQ(error_text([&] { velocity_scan_axis(r.lo, r.hi, r.step); }), r.expected);
}

TEST(VelocityScanTest, PanelSpecialGathers) {
  const std::vector<float> axis{0, 4, 8, 12, 16, 20};
  const std::vector<float> velocities{1500, 2000, 2500};
  // All zero: a zero panel, and with min_semblance 0 every selected sample
  // picks the first trial velocity.
  const std::vector<double> offsets{0, 500, 1000};
  const std::vector<float> zeros(3 * 6, 0.0f);
  const auto panel = compute_semblance_panel(zeros, 3, 6, offsets, axis, 4, velocities);
  EXPECT_EQ(panel, std::vector<float>(18, 0.0f));
  // Every second sample is visited: 0, 8 and 16 ms. A semblance of 0 is not below a minimum of 0,
  // so it qualifies, and the tie of three zeros goes to the first velocity.
  const auto picks = pick_velocity_function(panel, velocities, axis, autopick(2, 0, 1));
  EXPECT_EQ(picks.times_ms, (std::vector<float>{0, 8, 16}));
  EXPECT_EQ(picks.velocities_m_per_s, (std::vector<float>{1500, 1500, 1500}));
  EXPECT_EQ(picks.semblance, (std::vector<float>{0, 0, 0}));

  // Identical traces at offset 0 of constant 1: T^2 / (T^2 + 1e-12) = 1.
  const std::vector<double> at_zero(5, 0.0);
  const std::vector<float> ones(5 * 6, 1.0f);
  // At offset 0 each trial velocity reads the same values, and 1e-12 is lost when added to 25 in
  // 32 bits, so exact equality holds.
  const auto flat = compute_semblance_panel(ones, 5, 6, at_zero, axis, 4, velocities);
  EXPECT_EQ(flat, std::vector<float>(18, 1.0f));
  const auto first = pick_velocity_function(flat, velocities, axis, autopick(1, 1, 1));
  EXPECT_EQ(first.velocities_m_per_s, std::vector<float>(6, 1500.0f));

  // Every trace counts, also one whose moveout runs past its end.
  const std::vector<double> one_far{0, 0, 1e6};
  const std::vector<float> ones3(3 * 6, 1.0f);
  // At 1e6 m even 2500 m/s delays the trace by 400 s, far past the 20 ms axis, so it adds 0 to
  // both sums. Two ones among three traces give 2 * 2 / (3 * 2).
  const auto diluted = compute_semblance_panel(ones3, 3, 6, one_far, axis, 4, velocities);
  EXPECT_FLOAT_EQ(diluted[0], 4.0f / 6.0f);

  // Samples before 0 ms count as 0 ms: the zero-offset trace reads its first
  // sample there.
  const std::vector<float> early{-8, -4, 0, 4};
  const std::vector<float> ramp{1, 2, 3, 4};
  // A single trace gives a * a / (1 * a * a) = 1 for an amplitude well above the floor, so the
  // ones show that a nonzero amplitude was read at every time, the negative ones included.
  EXPECT_EQ(compute_semblance_panel(ramp, 1, 4, std::vector<double>{0}, early, 4, std::vector<float>{2000}),
            (std::vector<float>{1, 1, 1, 1}));

  // The three calls fail at successive checks: 5 * 5 is not 30; 6 * 5 is 30 but there are five
  // offsets; the last has matching amplitudes and offsets but two axis entries.
  EXPECT_EQ(error_text([&] { compute_semblance_panel(ones, 5, 5, at_zero, axis, 4, velocities); }),
            "gather amplitude length mismatch: expected 25, found 30");
  EXPECT_EQ(error_text([&] { compute_semblance_panel(ones, 6, 5, at_zero, axis, 4, velocities); }),
            "gather offset axis mismatch: expected 6, found 5");
  EXPECT_EQ(error_text([&] {
              compute_semblance_panel(ones, 5, 6, at_zero, std::vector<float>{0, 4}, 4, velocities);
            }),
            "gather sample axis mismatch: expected 6, found 2");
}

TEST(VelocityScanTest, Picking) {
  const std::vector<float> velocities{1500, 2000, 2500};
  const std::vector<float> axis{0, 4, 8, 12, 16, 20, 24, 28, 32, 36};
  std::vector<float> panel(30, 0.1f);
  // Stride 4 on 10 samples visits the samples 0, 4 and 8.
  EXPECT_EQ(pick_velocity_function(panel, velocities, axis, autopick(4, 0, 1)).times_ms,
            (std::vector<float>{0, 16, 32}));
  // Sample 0: a tie between indices 1 and 2; sample 4: NaN at index 0 and
  // the best at index 2; sample 8: everything NaN.
  panel[1 * 10 + 0] = 0.9f;
  panel[2 * 10 + 0] = 0.9f;
  panel[0 * 10 + 4] = kNaN;
  panel[2 * 10 + 4] = 0.7f;
  for (int i = 0; i < 3; ++i) panel[i * 10 + 8] = kNaN;
  // The tie goes to index 1, 2000 m/s; at sample 4 the NaN is passed over and 0.7 wins at 2500
  // m/s; sample 8 yields no pick even with a minimum of 0.
  const auto p = pick_velocity_function(panel, velocities, axis, autopick(4, 0, 1));
  EXPECT_EQ(p.strategy, ops::VelocityPickStrategy::MaximumSemblance);
  EXPECT_EQ(p.times_ms, (std::vector<float>{0, 16}));
  EXPECT_EQ(p.velocities_m_per_s, (std::vector<float>{2000, 2500}));
  EXPECT_EQ(p.semblance, (std::vector<float>{0.9f, 0.7f}));

  // Bounds are inclusive; the minimum semblance drops weak samples.
  const auto bounded = pick_velocity_function(panel, velocities, axis, autopick(1, 0, 1, 4, 16));
  EXPECT_EQ(bounded.times_ms, (std::vector<float>{4, 8, 12, 16}));
  const auto strong = pick_velocity_function(panel, velocities, axis, autopick(1, 0.5f, 1));
  EXPECT_EQ(strong.times_ms, (std::vector<float>{0, 16}));
  // Stride 3 visits 0, 12, 24 and 36 ms; with an upper bound of 9 ms just the first remains.
  const auto only_max = pick_velocity_function(panel, velocities, axis, autopick(3, 0, 1, std::nullopt, 9));
  EXPECT_EQ(only_max.times_ms, (std::vector<float>{0}));
  // Nothing qualifies: three empty lists.
  const auto none = pick_velocity_function(panel, velocities, axis, autopick(1, 0, 1, 100, 200));
  EXPECT_TRUE(none.times_ms.empty() && none.velocities_m_per_s.empty() && none.semblance.empty());
  // A stride beyond the axis visits only the first sample.
  EXPECT_EQ(pick_velocity_function(panel, velocities, axis, autopick(~0ull, 0, 1)).times_ms, std::vector<float>{0});

  EXPECT_EQ(error_text([&] { pick_velocity_function(panel, velocities, {}, autopick(1, 0, 1)); }),
            "velocity autopick requires a non-empty sample axis");
  EXPECT_EQ(
      error_text([&] { pick_velocity_function(std::span(panel).first(29), velocities, axis, autopick(1, 0, 1)); }),
      "semblance panel length mismatch: expected 30, found 29");
  // Zero velocities times ten samples matches an empty panel, so the length check passes and the
  // check for velocities is reached.
  EXPECT_EQ(error_text([&] { pick_velocity_function({}, {}, axis, autopick(1, 0, 1)); }),
            "velocity autopick requires at least one trial velocity");
  // The parameters are checked first.
  EXPECT_EQ(error_text([&] { pick_velocity_function({}, {}, {}, autopick(0, 0, 1)); }),
            "velocity autopick sample_stride must be >= 1");
}

TEST(VelocityScanTest, AutopickParameterChecks) {
  struct Case {
    VelocityAutopickParameters p;
    std::string expected;
  };
  // The first row breaks the stride, the semblance and the window at once and reports the stride;
  // the second reports the semblance before the window. Rows with one time bound reach the
  // single-bound checks. The last two rows hold accepted limits: equal time bounds, a semblance of
  // 1 and a window of 1024.
  const Case cases[] = {
      {autopick(0, 2, 0), "velocity autopick sample_stride must be >= 1"},
      {autopick(1, 1.5f, 0), "velocity autopick min_semblance must be finite and in [0, 1], found 1.5"},
      {autopick(1, -0.25f, 1), "velocity autopick min_semblance must be finite and in [0, 1], found -0.25"},
      {autopick(1, kNaN, 1), "velocity autopick min_semblance must be finite and in [0, 1], found NaN"},
      {autopick(1, 0, 0), "velocity autopick smoothing_samples must be in [1, 1024], found 0"},
      {autopick(1, 0, 1025), "velocity autopick smoothing_samples must be in [1, 1024], found 1025"},
      {autopick(1, 0, 1024, 500, 400),
       "velocity autopick time range must be finite and satisfy min <= max, found [500, 400]"},
      {autopick(1, 0, 1, 0, kInf),
       "velocity autopick time range must be finite and satisfy min <= max, found [0, inf]"},
      {autopick(1, 0, 1, kNaN, std::nullopt), "velocity autopick min_time_ms must be finite, found NaN"},
      {autopick(1, 0, 1, std::nullopt, -kInf), "velocity autopick max_time_ms must be finite, found -inf"},
      {autopick(1, 1, 1, 400, 400), "<no error>"},
      {autopick(1, 0, 1024), "<no error>"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text([&] { validate_autopick_parameters(c.p); }), c.expected);
}

TEST(VelocityScanTest, Smoothing) {
  struct Case {
    std::vector<float> in;
    std::uint64_t window;
    std::vector<float> expected;
  };
  // Window 5 reaches two neighbours on each side: the first average is 6000 / 3 = 2000 and the
  // second 10000 / 4 = 2500. Window 1024 covers the whole list from each position, 5700 / 3 =
  // 1900. Lists of one or no value stay unchanged.
  const Case cases[] = {
      {{1500, 1800, 2400}, 1, {1500, 1800, 2400}},
      {{1500, 1800, 2400}, 2, {1650, 1900, 2100}},
      {{1500, 1800, 2400}, 3, {1650, 1900, 2100}},
      {{1500, 1800, 2400}, 1024, {1900, 1900, 1900}},
      {{1000, 2000, 3000, 4000, 5000}, 5, {2000, 2500, 3000, 3500, 4000}},
      {{1700}, 9, {1700}},
      {{}, 3, {}},
  };
  for (const auto& c : cases) {
    std::vector<float> v = c.in;
    smooth_velocity_samples(v, c.window);
    EXPECT_EQ(v, c.expected) << c.window;
  }
}

// The name is trimmed and wins over the operator ids; a blank one falls back to them, and without
// operators the fixed label remains.
TEST(VelocityScanTest, PrefixLabels) {
  tl::TraceLocalProcessingPipeline gain;
  gain.name = "  gain";
  gain.steps.push_back({tl::AmplitudeScalar{2}});
  EXPECT_EQ(trace_local_pipeline_label(gain), "gain");
  tl::TraceLocalProcessingPipeline attributes;
  attributes.name = " ";
  attributes.steps.push_back({tl::Envelope{}});
  attributes.steps.push_back({tl::Sweetness{}});
  EXPECT_EQ(trace_local_pipeline_label(attributes), "envelope__sweetness");
  EXPECT_EQ(trace_local_pipeline_label({}), "trace-local");
}

// ---------------------------------------------------------------- scans of a store

constexpr std::size_t kTraces = 24, kSamples = 400;

// Ricker events on moveout hyperbolas: t0 400, 800 and 1200 ms at 2000,
// 2400 and 2800 m/s, offsets 0 to 2300 m.
std::vector<float> hyperbola_gather(std::vector<double>& offsets) {
  // The offsets are an output because the manifest and the kernel need the same values the events
  // were built from.
  offsets.clear();
  for (std::size_t k = 0; k < kTraces; ++k) offsets.push_back(100.0 * static_cast<double>(k));
  const double events[][2] = {{400, 2000}, {800, 2400}, {1200, 2800}};
  std::vector<float> g(kTraces * kSamples, 0.0f);
  for (std::size_t k = 0; k < kTraces; ++k)
    for (std::size_t s = 0; s < kSamples; ++s) {
      const double t = 4.0 * static_cast<double>(s);
      double a = 0;
      for (const auto& e : events) {
        // Hyperbolic travel time, computed in seconds and returned to ms. For the farthest trace
        // and the first event it is 1000 * sqrt(0.16 + 1.3225), about 1218 ms, still within the
        // last sample at 1596 ms.
        const double tx = 1000.0 * std::sqrt(std::pow(e[0] / 1000.0, 2) + std::pow(offsets[k] / e[1], 2));
        // The Ricker argument for a 25 Hz peak frequency, with the time difference converted to
        // seconds.
        const double u = M_PI * 25.0 * (t - tx) / 1000.0;
        a += (1 - 2 * u * u) * std::exp(-u * u);
      }
      g[k * kSamples + s] = static_cast<float>(a);
    }
  return g;
}

// A [1, 2, 400] store with the hyperbola gather at crossline index 1.
fs::path hyperbola_store(const fs::path& root, std::vector<float>& gather, std::vector<double>& offsets) {
  gather = hyperbola_gather(offsets);
  const QmgathManifest m = QmgathManifest::make(testing::volume_of_shape(1, 2, kSamples),
                                                SeismicLayout::PreStack3DOffset, GatherAxisKind::Offset, offsets);
  auto w = QmgathWriter::create(root, m);
  // The other gather is constant, so a scan that read it by mistake would give a different panel.
  w.write_gather(0, 0, std::vector<float>(gather.size(), 0.5f));
  w.write_gather(0, 1, gather);
  w.finalize();
  return root;
}

template <typename T>
void write_values(const fs::path& p, std::span<const T> v) {
  quarvel_platform::fs::write_file(p, std::string_view(reinterpret_cast<const char*>(v.data()), v.size_bytes()));
}

// A request that succeeds as it stands; the tests change parts of it. From 1500 to 3500 in steps
// of 50 makes 41 trial velocities, and the event velocities 2000, 2400 and 2800 all lie on that
// axis.
VelocityScanRequest request_for(const fs::path& root) {
  VelocityScanRequest r;
  r.schema_version = 7;
  r.store_path = root.string();
  r.gather = {domain::DatasetId{"g.qmgath"}, ops::InlineXlineSelector{100, 202}};
  r.min_velocity_m_per_s = 1500;
  r.max_velocity_m_per_s = 3500;
  r.velocity_step_m_per_s = 50;
  return r;
}

TEST(VelocityScanTest, HyperbolaPanelEqualsTheNumpyReferenceAndPicksTheTrueVelocities) {
  testing::ScratchDir dir;
  std::vector<float> gather;
  std::vector<double> offsets;
  const fs::path root = hyperbola_store(dir / "g.qmgath", gather, offsets);
  VelocityScanRequest request = request_for(root);
  // Stride 100 at 4 ms visits 0, 400, 800 and 1200 ms, and the lower bound drops 0, which leaves
  // the three event times. Smoothing 1 keeps the picked velocities unaveraged, so they can be
  // compared exactly.
  request.autopick = autopick(100, 0.3f, 1, 400, 1200);
  const VelocityScanResponse r = velocity_scan(request);
  EXPECT_EQ(r.schema_version, 7u);
  EXPECT_EQ(r.gather, request.gather);
  EXPECT_FALSE(r.processing_label.has_value());
  ASSERT_EQ(r.panel.velocities_m_per_s.size(), 41u);
  ASSERT_EQ(r.panel.sample_axis_ms.size(), kSamples);
  const std::vector<float>& panel = r.panel.semblance_f32le.values;
  ASSERT_EQ(panel.size(), 41u * kSamples);

  // The NumPy panel, summed trace after trace.
  const fs::path ref = dir / "ref";
  fs::create_directories(ref);
  write_values<double>(ref / "offsets.f64", offsets);
  write_values<float>(ref / "axis.f32", r.panel.sample_axis_ms);
  write_values<float>(ref / "amps.f32", gather);
  write_values<float>(ref / "velocities.f32", r.panel.velocities_m_per_s);
  const std::string cmd =
      "/usr/bin/python3 " QUARVEL_TEST_FIXTURES "/gathers/gather_reference.py semblance " + ref.string();
  // A failing or missing script gives a nonzero status, and the test stops before reading its
  // output.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string bytes = quarvel_platform::fs::read_file(ref / "panel.f32");
  ASSERT_EQ(bytes.size(), panel.size() * 4);
  std::size_t differing = 0;
  // Compares bit patterns, so even a last-bit change from another order of summation is seen.
  // Differences are counted, which gives one failure instead of up to 16400.
  for (std::size_t i = 0; i < panel.size(); ++i) {
    std::uint32_t expected;
    std::memcpy(&expected, bytes.data() + 4 * i, 4);
    differing += expected != std::bit_cast<std::uint32_t>(panel[i]);
  }
  EXPECT_EQ(differing, 0u);

  // One pick at each event, at its true velocity.
  ASSERT_TRUE(r.autopicked_velocity_function.has_value());
  const auto& f = *r.autopicked_velocity_function;
  EXPECT_EQ(f.times_ms, (std::vector<float>{400, 800, 1200}));
  EXPECT_EQ(f.velocities_m_per_s, (std::vector<float>{2000, 2400, 2800}));
  for (float s : f.semblance) EXPECT_GT(s, 0.9f);

  // The panel is the semblance kernel's, of the gather as stored.
  const float dt = 4;
  EXPECT_EQ(panel, compute_semblance_panel(gather, kTraces, kSamples, offsets, r.panel.sample_axis_ms, dt,
                                           r.panel.velocities_m_per_s));
}

TEST(VelocityScanTest, ScanOfAStore) {
  testing::ScratchDir dir;
  std::vector<float> gather;
  std::vector<double> offsets;
  const fs::path root = hyperbola_store(dir / "g.qmgath", gather, offsets);
  // Kept for the comparison at the end, after scans that succeed and scans that fail, to show that
  // they leave the manifest unchanged.
  const std::string manifest = quarvel_platform::fs::read_file(root / "manifest.json");

  // A prefix runs first and names the response.
  VelocityScanRequest scaled = request_for(root);
  scaled.trace_local_pipeline.emplace();
  scaled.trace_local_pipeline->name = "  gain";
  scaled.trace_local_pipeline->steps.push_back({tl::AmplitudeScalar{3}});
  const VelocityScanResponse r = velocity_scan(scaled);
  EXPECT_EQ(r.processing_label, "gain");
  EXPECT_FALSE(r.autopicked_velocity_function.has_value());
  // A common factor cancels in the ratio except for rounding and near the energy floor, so the
  // expected panel is computed from tripled amplitudes rather than from the unscaled gather.
  std::vector<float> tripled = gather;
  for (float& a : tripled) a *= 3;
  EXPECT_EQ(r.panel.semblance_f32le.values,
            compute_semblance_panel(tripled, kTraces, kSamples, offsets, r.panel.sample_axis_ms, 4,
                                    r.panel.velocities_m_per_s));

  struct Case {
    const char* what;
    void (*change)(VelocityScanRequest&);
    std::string expected;
  };
  // Each change breaks one part of a good request. Emplacing gives a pipeline with no steps, and
  // the store holds gathers 0 and 1, so ordinal 2 is the first one out of range.
  const Case cases[] = {
      {"empty prefix", [](VelocityScanRequest& q) { q.trace_local_pipeline.emplace(); },
       "processing pipeline must contain at least one operator"},
      {"bad step", [](VelocityScanRequest& q) { q.velocity_step_m_per_s = 0; },
       "velocity scan step must be finite and > 0, found 0"},
      {"bad autopick", [](VelocityScanRequest& q) { q.autopick = autopick(1, 0, 1025); },
       "velocity autopick smoothing_samples must be in [1, 1024], found 1025"},
      {"selector", [](VelocityScanRequest& q) { q.gather.selector = ops::OrdinalSelector{2}; },
       "gather ordinal 2 is out of bounds for 2 gathers"},
  };
  for (const auto& c : cases) {
    VelocityScanRequest q = request_for(root);
    c.change(q);
    EXPECT_EQ(error_text([&] { velocity_scan(q); }), c.expected) << c.what;
  }
  VelocityScanRequest wrong = request_for(root);
  wrong.gather.dataset_id = domain::DatasetId{"other"};
  // Caught by hand because this error has its own kind, which error_text does not report by name.
  try {
    velocity_scan(wrong);
    ADD_FAILURE();
  } catch (const SeismicStoreError& e) {
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::DatasetIdMismatch);
  }
  EXPECT_EQ(quarvel_platform::fs::read_file(root / "manifest.json"), manifest);
  // The store directory is the only entry, so no scan left files beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::prestack_analysis
