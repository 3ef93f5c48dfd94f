// Request parameters are outside input: seeded hostile values (NaN, infinities,
// subnormals, extremes, -0) and trace lengths 0 to 64 go through validation
// and application. Every refusal must be a message; nothing may crash or
// convert out of range (run under ASan and UBSan too).

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"
#include "quarvel_seismic_runtime/processing/trace_operations.hpp"
#include "quarvel_seismic_runtime/processing/validation.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {

namespace tl = quarvel_seismic::contracts::processing;

// An even draw of bit patterns would seldom hit these edge values. 1e-40 is subnormal, below the
// smallest normal float of about 1.18e-38, and 3.4e38 sits just under the largest finite float, so
// doubling it gives infinity.
constexpr float kSpecials[] = {std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::denorm_min(),
                               -std::numeric_limits<float>::denorm_min(),
                               1e-40f,
                               3.4e38f,
                               -3.4e38f,
                               0.0f,
                               -0.0f,
                               1.0f,
                               4.0f,
                               10.0f,
                               125.0f,
                               180.0f,
                               10000.0f};

// The draws repeat for a given seed: the standard fixes the output of mt19937_64, and no
// distribution object, whose results may differ between libraries, is used.
float pick(std::mt19937_64& rng) {
  switch (rng() % 3) {
    case 0: return kSpecials[rng() % std::size(kSpecials)];
    // Steps of 0.01 from -50 to 150: a draw of 12345 gives 123.45 - 50 = 73.45.
    case 1: return static_cast<float>(static_cast<double>(rng() % 20001) / 100.0 - 50.0);
    // The low 32 bits become the float's bit pattern, so odd NaN payloads and any exponent can
    // come up.
    default: return std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
  }
}

// Braced initialisers evaluate left to right, so the f() calls of one filter take their draws in a
// fixed order and a seed reproduces the same operation.
TraceLocalProcessingOperation random_operation(std::mt19937_64& rng) {
  auto f = [&] { return pick(rng); };
  switch (rng() % 12) {
    case 0: return tl::AmplitudeScalar{f()};
    case 1: return tl::TraceRmsNormalize{};
    case 2: return tl::AgcRms{f()};
    case 3: return tl::PhaseRotation{f()};
    case 4: return tl::Envelope{};
    case 5: return tl::InstantaneousPhase{};
    case 6: return tl::InstantaneousFrequency{};
    case 7: return tl::Sweetness{};
    case 8: return tl::LowpassFilter{f(), f()};
    case 9: return tl::HighpassFilter{f(), f()};
    case 10: return tl::BandpassFilter{f(), f(), f(), f()};
    default:
      // "s" is the key the first test puts in its inputs; " " trims to nothing, the blank path
      // that validate_secondary_store_path refuses.
      return tl::VolumeArithmetic{static_cast<TraceLocalVolumeArithmeticOperator>(rng() % 4), rng() % 2 ? "s" : " "};
  }
}

TEST(ProcessingRobustness, HostileParametersAndLengths) {
  std::mt19937_64 rng(20240917);
  std::size_t applied = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<TraceLocalProcessingOperation> ops(rng() % 4);
    for (auto& op : ops) op = random_operation(rng);
    const std::size_t spt = rng() % 65;
    const std::size_t traces = rng() % 5;
    // The length differs from spt * traces by -1 to +2, so matching and mismatching buffers both
    // occur. Nothing is subtracted from a product of 0, where size_t could wrap to a huge length.
    std::vector<float> data(spt * traces + rng() % 3 - (spt * traces > 0 ? rng() % 2 : 0));
    for (auto& v : data) v = pick(rng);
    const float dt = pick(rng);
    const auto layout = static_cast<SeismicLayout>(rng() % 11);
    std::vector<std::uint8_t> occupancy(rng() % 6);
    for (auto& o : occupancy) o = static_cast<std::uint8_t>(rng() % 2);
    SecondaryInputs inputs;
    // Half the primary's length and no occupancy: with 4 traces of 10 samples and 40 values in
    // data, trace_slice finds traces 0 and 1 in the 20 values and fails on trace 2, which needs
    // 30.
    inputs["s"] = SecondaryTraceMatrix{std::vector<float>(data.size() / 2, pick(rng)), std::nullopt};
    try {
      validate_pipeline_for_layout(ops, layout);
      validate_pipeline_for_sample_interval(ops, dt);
    } catch (const SeismicStoreError& e) {
      ASSERT_EQ(e.kind(), SeismicStoreErrorKind::Message);
      ASSERT_FALSE(e.text().empty());
    }
    // Application runs even when validation has just refused the same parameters, so it has to
    // cope with them unaided.
    try {
      apply_pipeline_to_traces_internal(
          data, traces, spt, occupancy.empty() ? std::nullopt : std::optional<std::span<const std::uint8_t>>(occupancy),
          ops, dt, &inputs);
      ++applied;
    } catch (const SeismicStoreError& e) {
      ASSERT_EQ(e.kind(), SeismicStoreErrorKind::Message);
      ASSERT_FALSE(e.text().empty());
      ++refused;
    }
  }
  // Both roads are walked.
  EXPECT_GT(applied, 300u);
  // A round that completes adds to exactly one counter, so the two sum to 3000 and each side needs
  // just over a tenth.
  EXPECT_GT(refused, 300u);
}

// Calls the kernels directly, with no validation in front. Results are not compared: a kernel may
// finish or refuse with a message, and any other exception type fails the test.
TEST(ProcessingRobustness, HostileValuesThroughEveryKernel) {
  std::mt19937_64 rng(7);
  for (std::size_t n = 0; n <= 64; ++n) {
    // One state serves all 20 rounds of a length, so whatever it keeps from one kernel is still
    // there for the next.
    TraceComputeState state(n, true);
    for (int round = 0; round < 20; ++round) {
      std::vector<float> x(n);
      for (auto& v : x) v = pick(rng);
      const float dt = pick(rng), w = pick(rng);
      // Each kernel gets a fresh copy of x, so one kernel's output is not the next one's input. A
      // failed ASSERT leaves this lambda only, and the remaining kernels still run.
      auto run = [&](auto&& f) {
        std::vector<float> y = x;
        try {
          f(y);
        } catch (const SeismicStoreError& e) {
          ASSERT_EQ(e.kind(), SeismicStoreErrorKind::Message);
        }
      };
      run([&](std::vector<float>& y) { state.apply_agc_rms(y, dt, w); });
      run([&](std::vector<float>& y) { trace_rms_normalize(y); });
      auto& ws = *state.spectral();
      run([&](std::vector<float>& y) { ws.apply_instantaneous_frequency(y, dt); });
      run([&](std::vector<float>& y) { ws.apply_sweetness(y, dt); });
      run([&](std::vector<float>& y) { ws.apply_instantaneous_phase(y); });
      run([&](std::vector<float>& y) { ws.apply_envelope(y); });
      run([&](std::vector<float>& y) { ws.apply_phase_rotation(y, w); });
      run([&](std::vector<float>& y) { ws.apply_bandpass(y, dt, w, w, w, w); });
      (void)agc_window_samples(w, dt);
      (void)build_spectral_response_mask(SpectralResponseCacheKey::lowpass(dt, w, pick(rng)), n, n / 2 + 1);
      (void)build_spectral_response_mask(SpectralResponseCacheKey::bandpass(dt, pick(rng), w, w, pick(rng)), n,
                                         n / 2 + 1);
    }
  }
}

}  // namespace
}  // namespace quarvel_seismic_runtime::processing
