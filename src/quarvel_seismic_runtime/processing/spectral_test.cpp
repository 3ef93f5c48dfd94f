/*
 * Checks the spectral operations against signals whose results can be worked out by hand, then
 * their edge lengths, error texts, gain curves, mask cache and the FFT plans beneath them.
 * Tolerances are used where float transforms round, and exact equality where the arithmetic has to
 * come out exact. The failure cases compare whole messages, so rewording an error in the
 * implementation breaks them.
 */
#include "quarvel_seismic_runtime/processing/spectral.hpp"

#include <cmath>
#include <complex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {

using testing::error_text;

// 20 Hz, amplitude 2, 1000 samples at 4 ms: exactly 80 periods.
std::vector<float> cosine(double hz, double amplitude, std::size_t n = 1000, double dt_s = 0.004) {
  // Each sample is computed in double and rounded to float once, so the input error stays below
  // the test tolerances.
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<float>(amplitude * std::cos(2 * M_PI * hz * static_cast<double>(i) * dt_s));
  return v;
}

// A whole number of periods puts the cosine into a single FFT bin, so its envelope is flat at 2
// and there is no leakage to allow for at the ends.
TEST(Spectral, AnalyticCosine) {
  const auto x = cosine(20, 2);
  SpectralWorkspace ws(1000);

  auto env = x;
  ws.apply_envelope(env);
  for (float v : env) ASSERT_NEAR(v, 2.0f, 2e-5f);

  // The central difference of cos(wt) over a 0.16 pi step, not 20 Hz.
  const double expected_f = 20.0 * std::sin(0.16 * M_PI) / (0.16 * M_PI);
  // Pins the formula itself. One sample step is 2 pi * 20 * 0.004 = 0.16 pi radians, and a central
  // difference shrinks the slope by sin(0.16 pi) / (0.16 pi) = 0.958.
  EXPECT_NEAR(expected_f, 19.1684, 1e-4);
  auto freq = x;
  ws.apply_instantaneous_frequency(freq, 4.0f);
  // The first and last samples are left out because they come from one-sided differences, which do
  // not follow the expected value.
  for (std::size_t i = 1; i + 1 < freq.size(); ++i) ASSERT_NEAR(freq[i], expected_f, 1e-3) << i;

  auto sweet = x;
  ws.apply_sweetness(sweet, 4.0f);
  // The constant is the envelope over the root of the measured frequency, 2 / sqrt(19.1684), not 2
  // / sqrt(20).
  for (std::size_t i = 1; i + 1 < sweet.size(); ++i) ASSERT_NEAR(sweet[i], 0.456812, 1e-5) << i;

  auto same = x;
  ws.apply_phase_rotation(same, 0.0f);
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(same[i], x[i], 2e-5f);
  // Half a turn either way must flip the sign, so both ends of the angle range give the same
  // trace.
  for (float a : {180.0f, -180.0f}) {
    auto neg = x;
    ws.apply_phase_rotation(neg, a);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(neg[i], -x[i], 2e-5f) << a;
  }
  // A quarter turn makes the cosine a negative sine.
  auto quarter = x;
  ws.apply_phase_rotation(quarter, 90.0f);
  for (std::size_t i = 0; i < x.size(); ++i)
    ASSERT_NEAR(quarter[i], -2.0 * std::sin(2 * M_PI * 20 * static_cast<double>(i) * 0.004), 2e-5);
}

// At 0.25 Hz per bin the 20 Hz part sits in bin 80, inside the flat 10 to 30 Hz band, and the 50
// Hz part in bin 200, above the 40 Hz cutoff. The filter should therefore return the first cosine
// alone.
TEST(Spectral, BandpassKeepsTheBandAndConstantsVanish) {
  const auto keep = cosine(20, 2);
  const auto drop = cosine(50, 1);
  std::vector<float> mixed(keep.size());
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = keep[i] + drop[i];
  SpectralWorkspace ws(1000);
  ws.apply_bandpass(mixed, 4.0f, 5.0f, 10.0f, 30.0f, 40.0f);
  for (std::size_t i = 0; i < mixed.size(); ++i) ASSERT_NEAR(mixed[i], keep[i], 2e-5f) << i;

  // The lengths cover a single sample, a trace with only bin 0 and Nyquist, and odd and even
  // sizes.
  for (std::size_t n : {1, 2, 7, 1000, 1501}) {
    SpectralWorkspace w(n);
    auto check = [&](auto apply) {
      std::vector<float> c(n, 3.0f);
      apply(c);
      // Exact zero is required: sums of 3.0 at these lengths are exact in float, so the mean is
      // exactly 3 and nothing is left to transform.
      for (float v : c) ASSERT_EQ(v, 0.0f) << n;
    };
    // 125 Hz is the Nyquist frequency at 4 ms, so this low-pass lets every bin through and only
    // the mean removal can bring the constant to zero.
    check([&](std::vector<float>& c) { w.apply_lowpass(c, 4.0f, 125.0f, 125.0f); });
    check([&](std::vector<float>& c) { w.apply_highpass(c, 4.0f, 0.0f, 0.0f); });
    check([&](std::vector<float>& c) { w.apply_bandpass(c, 4.0f, 0.0f, 0.0f, 125.0f, 125.0f); });
  }
}

TEST(Spectral, ShortAndZeroTraces) {
  SpectralWorkspace one(1);
  std::vector<float> x = {2.5f};
  // One sample has only bin 0, which the Hilbert mask zeroes. The quadrature is 0 and the envelope
  // is the absolute value.
  one.apply_envelope(x);
  EXPECT_EQ(x[0], 2.5f);
  x = {-2.5f};
  one.apply_envelope(x);
  EXPECT_EQ(x[0], 2.5f);
  x = {3.0f};
  one.apply_instantaneous_phase(x);
  EXPECT_EQ(x[0], 0.0f);
  x = {-3.0f};
  one.apply_instantaneous_phase(x);
  // atan2 gives pi for a negative sample, and the wrapped range turns 180 degrees into -180.
  EXPECT_EQ(x[0], -180.0f);

  SpectralWorkspace two(2);
  std::vector<float> y = {1.0f, -4.0f};
  // Length 2 has just bin 0 and the Nyquist bin, both zeroed, so the quadrature vanishes whatever
  // the input.
  two.compute_hilbert_transform(y, "test");
  EXPECT_EQ(two.inverse_output()[0], 0.0f);
  EXPECT_EQ(two.inverse_output()[1], 0.0f);

  SpectralWorkspace ws(64);
  std::vector<float> zeros(64, 0.0f);
  auto f = zeros;
  // With x and h both zero the quotient is 0 / 1e-8, so the result is 0 and not NaN.
  ws.apply_instantaneous_frequency(f, 4.0f);
  EXPECT_EQ(f, zeros);
  auto s = zeros;
  ws.apply_sweetness(s, 4.0f);
  EXPECT_EQ(s, zeros);

  // Length 0 must pass through the whole chain without dividing by zero or reporting an error.
  SpectralWorkspace empty(0);
  std::vector<float> nothing;
  empty.apply_bandpass(nothing, 4.0f, 1, 2, 3, 4);
  empty.apply_sweetness(nothing, 4.0f);
  EXPECT_TRUE(nothing.empty());
}

// Runs each in-place operation with nine samples on a workspace of eight; the label at the start
// of each message shows which operation refused.
TEST(Spectral, Failures) {
  SpectralWorkspace ws(8);
  std::vector<float> wrong(9, 1.0f);
  EXPECT_EQ(error_text([&] { ws.apply_lowpass(wrong, 4, 1, 2); }),
            "lowpass workspace length mismatch: expected 8, found 9");
  EXPECT_EQ(error_text([&] { ws.apply_highpass(wrong, 4, 1, 2); }),
            "highpass workspace length mismatch: expected 8, found 9");
  EXPECT_EQ(error_text([&] { ws.apply_bandpass(wrong, 4, 1, 2, 3, 4); }),
            "bandpass workspace length mismatch: expected 8, found 9");
  EXPECT_EQ(error_text([&] { ws.apply_phase_rotation(wrong, 4); }),
            "phase rotation workspace length mismatch: expected 8, found 9");
  EXPECT_EQ(error_text([&] { ws.apply_envelope(wrong); }), "envelope workspace length mismatch: expected 8, found 9");
  EXPECT_EQ(error_text([&] { ws.apply_instantaneous_phase(wrong); }),
            "instantaneous phase workspace length mismatch: expected 8, found 9");
  EXPECT_EQ(error_text([&] { ws.apply_instantaneous_frequency(wrong, 4); }),
            "instantaneous frequency workspace length mismatch: expected 8, found 9");
  EXPECT_EQ(error_text([&] { ws.apply_sweetness(wrong, 4); }),
            "sweetness workspace length mismatch: expected 8, found 9");
  // None of the refused calls may have touched the trace.
  EXPECT_EQ(wrong, std::vector<float>(9, 1.0f));
  // The interval is checked before anything is transformed.
  std::vector<float> x(8, 1.0f);
  // The trace length is wrong here as well, which shows that the interval error wins.
  EXPECT_EQ(error_text([&] { ws.apply_instantaneous_frequency(wrong, 0.0f); }),
            "sample interval must be finite and > 0 ms, found 0");
  EXPECT_EQ(error_text([&] { ws.apply_sweetness(x, -INFINITY); }),
            "sample interval must be finite and > 0 ms, found -inf");
  std::vector<float> out(7);
  EXPECT_EQ(error_text([&] { differentiate_trace(x, out, 0.004f); }),
            "derivative workspace length mismatch: expected 8, found 7");
}

TEST(Spectral, GainsAndMasks) {
  // Equal bounds return 1 wherever x lies, even above both.
  EXPECT_EQ(cosine_ramp(5.0f, 3.0f, 3.0f), 1.0f);
  EXPECT_EQ(cosine_ramp(3.0f, 3.0f, 7.0f), 0.0f);
  EXPECT_EQ(cosine_ramp(7.0f, 3.0f, 7.0f), 1.0f);
  EXPECT_NEAR(cosine_ramp(5.0f, 3.0f, 7.0f), 0.5f, 1e-7f);
  // Step filters without a taper.
  EXPECT_EQ(cosine_taper_lowpass_gain(40.0f, 40.0f, 40.0f), 1.0f);
  // With f3 == f4 the corner passes and the next frequency up is stopped; the high-pass below is
  // the mirror case, where the corner itself is stopped.
  EXPECT_EQ(cosine_taper_lowpass_gain(40.001f, 40.0f, 40.0f), 0.0f);
  EXPECT_EQ(cosine_taper_highpass_gain(20.0f, 20.0f, 20.0f), 0.0f);
  EXPECT_EQ(cosine_taper_highpass_gain(20.001f, 20.0f, 20.0f), 1.0f);
  // Band-pass: zero at f1 and below and at f4 and above, one from f2 to f3.
  for (auto [f, g] : std::vector<std::pair<float, float>>{{5, 0}, {4, 0}, {10, 1}, {20, 1}, {30, 1}, {40, 0}, {41, 0}})
    EXPECT_EQ(cosine_taper_bandpass_gain(f, 5, 10, 30, 40), g) << f;

  const auto rot = build_spectral_response_mask(SpectralResponseCacheKey::phase_rotation(180.0f), 8, 5);
  // The cosine of pi rounded to float is only nearly -1, while the imaginary part is set to zero
  // outright and can be compared exactly.
  EXPECT_NEAR(rot[0].real(), -1.0f, 1e-7f);
  EXPECT_EQ(rot[0].imag(), 0.0f);
  EXPECT_EQ(rot[4].imag(), 0.0f);  // even-length Nyquist bin stays real
  const auto hil = build_spectral_response_mask(SpectralResponseCacheKey::hilbert(), 7, 4);
  EXPECT_EQ(hil[0], std::complex<float>(0, 0));
  EXPECT_EQ(hil[3], std::complex<float>(0, -1));  // odd length: no Nyquist bin
  const auto hil8 = build_spectral_response_mask(SpectralResponseCacheKey::hilbert(), 8, 5);
  EXPECT_EQ(hil8[4], std::complex<float>(0, 0));
}

// Keys compare by bit pattern, so 0.0 and -0.0 differ here although they are equal as floats. The
// cost is a duplicate mask, not a wrong one.
TEST(Spectral, MaskKeysByBitPattern) {
  const auto a = SpectralResponseCacheKey::phase_rotation(0.0f);
  const auto b = SpectralResponseCacheKey::phase_rotation(-0.0f);
  EXPECT_NE(a, b);
  EXPECT_EQ(SpectralResponseCacheKey::lowpass(4, 10, 20), SpectralResponseCacheKey::lowpass(4, 10, 20));
  // Both keys hold the same slots and differ only in kind.
  EXPECT_NE(SpectralResponseCacheKey::lowpass(4, 10, 20), SpectralResponseCacheKey::highpass(4, 10, 20));
  SpectralResponseCacheKeyHash hash;
  // The third key swaps the corner frequencies, so the hash has to depend on the order of the
  // slots as well as on the kind.
  std::set<std::size_t> hashes = {hash(SpectralResponseCacheKey::lowpass(4, 10, 20)),
                                  hash(SpectralResponseCacheKey::highpass(4, 10, 20)),
                                  hash(SpectralResponseCacheKey::lowpass(4, 20, 10))};
  EXPECT_EQ(hashes.size(), 3u);

  SpectralWorkspace ws(16);
  const auto m1 = ws.cached_response_mask(a);
  // Compares pointers, so a rebuilt mask with equal contents would fail.
  EXPECT_EQ(ws.cached_response_mask(a), m1);  // one shared mask per key
  const auto m2 = ws.cached_response_mask(b);
  EXPECT_NE(m1, m2);
  EXPECT_EQ(*m1, *m2);  // two identical masks
}

TEST(Spectral, PlanCacheIsSharedAndChecksBuffers) {
  std::vector<CachedFftPlans> seen(8);
  std::vector<std::thread> threads;
  // Eight threads ask for the same length at once, each storing into its own element. The vector
  // is read only after the joins.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = cached_fft_plans(333); });
  for (auto& t : threads) t.join();
  for (const auto& p : seen) {
    EXPECT_EQ(p.forward_plan, seen[0].forward_plan);
    EXPECT_EQ(p.inverse_plan, seen[0].inverse_plan);
  }
  const auto plans = cached_fft_plans(8);
  EXPECT_EQ(plans.forward_plan->len(), 8u);
  EXPECT_EQ(plans.forward_plan->bins(), 5u);
  auto in = plans.forward_plan->make_input_vec();
  auto out = plans.forward_plan->make_output_vec();
  for (std::size_t i = 0; i < 8; ++i) in[i] = static_cast<float>(i);
  EXPECT_FALSE(plans.forward_plan->process(in.span(), out.span()).has_value());
  // Bin 0 is the plain sum 0 + 1 + ... + 7 = 28, so the forward plan applies no scaling.
  EXPECT_EQ(out[0], std::complex<float>(28.0f, 0.0f));
  // Round trip multiplies by n.
  auto back = plans.inverse_plan->make_output_vec();
  EXPECT_FALSE(plans.inverse_plan->process(out.span(), back.span()).has_value());
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(back[i], 8.0f * static_cast<float>(i), 1e-4f);

  // process returns its error as text instead of throwing, and a wrong length on either side is
  // refused.
  EXPECT_EQ(*plans.forward_plan->process(in.span().first(7), out.span()),
            "input buffer holds 7 values, the plan expects 8");
  EXPECT_EQ(*plans.forward_plan->process(in.span(), out.span().first(4)),
            "output buffer holds 4 values, the plan expects 5");
  EXPECT_EQ(*plans.inverse_plan->process(out.span(), back.span().first(3)),
            "output buffer holds 3 values, the plan expects 8");
  FftwBuffer<float> bigger(9);
  // Starting one float in leaves the right length of 8 but shifts the address by 4 bytes, so only
  // the alignment check can object.
  EXPECT_EQ(*plans.forward_plan->process(bigger.span().subspan(1), out.span()), "buffer is not aligned as planned");
  FftwBuffer<float> shared(16);
  // Both spans start at the same address: 8 input floats, and 5 complex values that cover 10
  // floats. Lengths and alignment are right, leaving the overlap as the only fault.
  EXPECT_EQ(*plans.forward_plan->process(
                shared.span().first(8),
                std::span<std::complex<float>>(reinterpret_cast<std::complex<float>*>(shared.data()), 5)),
            "input and output buffers overlap");
}

}  // namespace
}  // namespace quarvel_seismic_runtime::processing
