/*
 * Pins the AVO calculator down in layers: request validation, the reflectivity kernels with their
 * guards, the complex arithmetic under the exact kernel, and the block loops. The kernels serve as
 * the reference. Large requests go through avo_reflectivity and must match direct kernel calls bit
 * for bit, or fail with the kernels' first error. Request tests start from a good medium and spoil
 * part of it, so the expected message follows from one known change. Results lie angle by angle,
 * sample s of angle a at a * n + s, and the same order decides which failure is reported.
 */
#include "quarvel_seismic_runtime/analysis/avo_analysis.hpp"

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "quarvel_platform/testing/cpu_level.hpp"
#include "quarvel_seismic_runtime/test_support.hpp"

namespace quarvel_seismic_runtime::avo_analysis {
namespace {

using quarvel_seismic_runtime::testing::error_text;
using M = AvoReflectivityMethod;

// Six samples (shape [2, 3]) of a slower upper and a faster lower medium.
AvoReflectivityRequest valid_request(M method = M::ShueyTwoTerm) {
  // The steepest velocity step is sample 3, 2500 to 3000 m/s. At 30 degrees its transmitted sine
  // is 0.5 * 1.2 = 0.6, so no sample is near a critical angle and the nine methods can share this
  // request. Tests that change the shape must also change the six arrays, whose length has to
  // equal the product of the dimensions.
  AvoReflectivityRequest r;
  r.method = method;
  r.sample_shape = {2, 3};
  r.angles_deg = {0, 15, 30};
  r.upper_vp_m_per_s = {3000, 3000, 2800, 2500, 3100, 3300};
  r.upper_vs_m_per_s = {1500, 1450, 1400, 1200, 1600, 1700};
  r.upper_density_g_cc = {2.3f, 2.3f, 2.25f, 2.2f, 2.35f, 2.4f};
  r.lower_vp_m_per_s = {3500, 3400, 3300, 3000, 3600, 3900};
  r.lower_vs_m_per_s = {1800, 1750, 1700, 1500, 1900, 2100};
  r.lower_density_g_cc = {2.4f, 2.45f, 2.4f, 2.3f, 2.5f, 2.55f};
  return r;
}

TEST(AvoValidation, EachCheckWithItsMessage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // Spoils a fresh valid request in place, so a case states nothing but its difference from the
    // good one.
    std::function<void(AvoReflectivityRequest&)> change;
    std::string message;  // empty: accepted
  };
  // Cases with two faults fix the order of the checks: shape, angle count, array lengths, angle
  // values, then property values. Reordering the validator changes which message the user sees,
  // even if the same requests are still refused.
  const std::vector<Case> cases = {
      {"empty shape", [](auto& r) { r.sample_shape = {}; }, "avo reflectivity requires a non-empty sample_shape"},
      {"zero dimension",
       [](auto& r) {
         r.sample_shape = {4, 0};
       },
       "avo reflectivity sample_shape dimensions must be > 0"},
      {"64-bit overflow",
       [](auto& r) {
         // The product is 2^64, one more than a 64-bit size can hold, so an unchecked
         // multiplication would wrap to 0.
         r.sample_shape = {1ull << 32, 1ull << 32};
       },
       "avo reflectivity sample_shape overflows usize"},
      {"overflow before a later zero",
       [](auto& r) {
         // The first two dimensions already give 2^80, so the overflow is met before the zero.
         // Together with the mirrored case below, this requires the zero test and the checked
         // multiplication to share one pass from left to right.
         r.sample_shape = {1ull << 40, 1ull << 40, 0};
       },
       "avo reflectivity sample_shape overflows usize"},
      {"zero before a later overflow",
       [](auto& r) {
         r.sample_shape = {0, 1ull << 40, 1ull << 40};
       },
       "avo reflectivity sample_shape dimensions must be > 0"},
      {"no angles", [](auto& r) { r.angles_deg = {}; }, "avo reflectivity requires at least one angle"},
      {"no angles before a length mismatch",
       [](auto& r) {
         r.angles_deg = {};
         // The short array would be a mismatch of its own; the missing angles must be reported
         // ahead of it.
         r.lower_vp_m_per_s.pop_back();
       },
       "avo reflectivity requires at least one angle"},
      {"upper vp length", [](auto& r) { r.upper_vp_m_per_s.pop_back(); },
       "avo reflectivity field 'upper_vp_m_per_s' length mismatch: expected 6, found 5"},
      {"upper vs length", [](auto& r) { r.upper_vs_m_per_s.pop_back(); },
       "avo reflectivity field 'upper_vs_m_per_s' length mismatch: expected 6, found 5"},
      {"upper density length", [](auto& r) { r.upper_density_g_cc.push_back(2); },
       "avo reflectivity field 'upper_density_g_cc' length mismatch: expected 6, found 7"},
      {"lower vp length", [](auto& r) { r.lower_vp_m_per_s = {}; },
       "avo reflectivity field 'lower_vp_m_per_s' length mismatch: expected 6, found 0"},
      {"lower vs length", [](auto& r) { r.lower_vs_m_per_s.pop_back(); },
       "avo reflectivity field 'lower_vs_m_per_s' length mismatch: expected 6, found 5"},
      {"lower density length", [](auto& r) { r.lower_density_g_cc.pop_back(); },
       "avo reflectivity field 'lower_density_g_cc' length mismatch: expected 6, found 5"},
      {"first mismatch in field order",
       [](auto& r) {
         // Spoiled in the reverse of the checking order, which runs through the three upper
         // properties and then the three lower ones. The S velocity of the upper medium must win.
         r.lower_density_g_cc.pop_back();
         r.upper_vs_m_per_s.pop_back();
       },
       "avo reflectivity field 'upper_vs_m_per_s' length mismatch: expected 6, found 5"},
      {"a length mismatch before a bad angle",
       [](auto& r) {
         // 90 is itself out of range, so this case passes only while lengths are compared before
         // angles are looked at.
         r.angles_deg = {90};
         r.upper_vs_m_per_s.pop_back();
       },
       "avo reflectivity field 'upper_vs_m_per_s' length mismatch: expected 6, found 5"},
      {"angle 90",
       [](auto& r) {
         r.angles_deg = {0, 90};
       },
       "avo reflectivity angles must be finite and in [0, 90), found 90"},
      {"angle 89.9", [](auto& r) { r.angles_deg = {89.9f}; }, ""},
      {"largest float below 90", [](auto& r) { r.angles_deg = {std::nextafter(90.0f, 0.0f)}; }, ""},
      {"angle 0", [](auto& r) { r.angles_deg = {0}; }, ""},
      {"angle -0.5",
       [](auto& r) {
         r.angles_deg = {10, -0.5f};
       },
       "avo reflectivity angles must be finite and in [0, 90), found -0.5"},
      {"angle NaN", [nan](auto& r) { r.angles_deg = {nan}; },
       "avo reflectivity angles must be finite and in [0, 90), found NaN"},
      {"angle -inf", [inf](auto& r) { r.angles_deg = {-inf}; },
       "avo reflectivity angles must be finite and in [0, 90), found -inf"},
      {"angle 12.3 printed in its shortest form",
       [](auto& r) {
         r.angles_deg = {90.5f, 12.3f};
       },
       "avo reflectivity angles must be finite and in [0, 90), found 90.5"},
      {"a bad angle before a bad value",
       [](auto& r) {
         // Both the angle and the first P velocity are invalid here. Values are checked last, so
         // the angle is the one named.
         r.angles_deg = {95};
         r.upper_vp_m_per_s[0] = 0;
       },
       "avo reflectivity angles must be finite and in [0, 90), found 95"},
      {"density 0 at index 2", [](auto& r) { r.upper_density_g_cc[2] = 0; },
       "avo reflectivity field 'upper_density_g_cc' contains invalid value 0 at index 2"},
      {"NaN printed NaN", [nan](auto& r) { r.lower_vs_m_per_s[4] = nan; },
       "avo reflectivity field 'lower_vs_m_per_s' contains invalid value NaN at index 4"},
      {"infinity", [inf](auto& r) { r.lower_vp_m_per_s[1] = inf; },
       "avo reflectivity field 'lower_vp_m_per_s' contains invalid value inf at index 1"},
      {"negative value", [](auto& r) { r.upper_vs_m_per_s[5] = -1.25f; },
       "avo reflectivity field 'upper_vs_m_per_s' contains invalid value -1.25 at index 5"},
      {"fields in order, then index",
       [](auto& r) {
         // Index 0 of a later field loses to index 5 of an earlier one: the scan finishes a field
         // before it moves to the next.
         r.lower_vp_m_per_s[0] = 0;
         r.upper_density_g_cc[5] = -1;
       },
       "avo reflectivity field 'upper_density_g_cc' contains invalid value -1 at index 5"},
      {"a tiny S velocity passes", [](auto& r) { r.upper_vs_m_per_s[0] = 5e-7f; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that one case's damage cannot reach the next.
    auto r = valid_request();
    c.change(r);
    // For an accepted request error_text yields the marker "<no error>", which the comparison
    // below puts in place of an empty expected message.
    const std::string got = error_text([&] { validate_request(r); });
    EXPECT_EQ(got, c.message.empty() ? "<no error>" : c.message);
    // The calculator refuses with the same text.
    if (!c.message.empty()) {
      // The calculator takes its request by value, so r is copied here and keeps the fault under
      // test.
      EXPECT_EQ(error_text([&] { avo_reflectivity(r); }), c.message);
    }
  }
  EXPECT_EQ(validate_request(valid_request()), 6u);
}

// Copies the bit patterns in the host's byte order, four bytes to a float. Comparing the bytes is
// stricter than comparing floats: 0.0 and -0.0 are equal as floats but differ here.
std::vector<std::uint8_t> bytes_of(const std::vector<float>& v) {
  std::vector<std::uint8_t> out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

TEST(AvoReflectivity, ResponseLayoutAndOptionalOutputs) {
  for (M method : {M::ShueyTwoTerm, M::ShueyThreeTerm, M::AkiRichards, M::AkiRichardsAlt, M::Fatti, M::Bortfeld,
                   M::Hilterman, M::ApproxZoeppritzPp, M::ZoeppritzPp}) {
    SCOPED_TRACE(static_cast<int>(method));
    auto r = valid_request(method);
    // Set so that the response has a recognisable version to carry over; the calculator must hand
    // it back unchanged.
    r.schema_version = 7;
    const auto resp = avo_reflectivity(r);
    EXPECT_EQ(resp.schema_version, 7u);
    EXPECT_EQ(resp.method, method);
    EXPECT_EQ(resp.sample_shape, r.sample_shape);
    EXPECT_EQ(resp.angles_deg, r.angles_deg);
    // Three angles times six samples. It is an ASSERT because the loops below index into the
    // array.
    ASSERT_EQ(resp.pp_real_f32le.values.size(), 18u);
    const bool shuey = method == M::ShueyTwoTerm || method == M::ShueyThreeTerm;
    EXPECT_EQ(resp.intercept_f32le.has_value(), shuey);
    EXPECT_EQ(resp.gradient_f32le.has_value(), shuey);
    EXPECT_EQ(resp.pp_imag_f32le.has_value(), method == M::ZoeppritzPp);
    if (shuey) {
      // Angle 0 gives the intercept at every sample.
      for (std::size_t s = 0; s < 6; ++s) EXPECT_EQ(resp.pp_real_f32le.values[s], resp.intercept_f32le->values[s]);
      // The densities are float literals on purpose. The calculator widens 32-bit inputs, and 2.3f
      // widened is not the double 2.3, so a double literal could change the last bits of the
      // expected terms.
      const auto t = shuey_terms({3000, 1500, 2.3f, 3500, 1800, 2.4f});
      EXPECT_EQ(resp.intercept_f32le->values[0], static_cast<float>(t.value.a));
      EXPECT_EQ(resp.gradient_f32le->values[0], static_cast<float>(t.value.b));
    }
    if (method == M::ZoeppritzPp) {
      // Below the critical angle the imaginary parts are zeros.
      for (float v : resp.pp_imag_f32le->values) EXPECT_EQ(v, 0.0f);
    }
  }

  // Two angles, shape [3]: 24 bytes, bytes 12-15 the second angle's first sample.
  AvoReflectivityRequest r = valid_request(M::Fatti);
  // The shape shrinks to three samples, so the arrays must be cut to three as well or validation
  // would report a length mismatch. Resizing keeps the first three values, which leaves sample 0
  // as the medium used for the expected value below.
  r.sample_shape = {3};
  r.angles_deg = {5, 25};
  for (auto* v : {&r.upper_vp_m_per_s, &r.upper_vs_m_per_s, &r.upper_density_g_cc, &r.lower_vp_m_per_s,
                  &r.lower_vs_m_per_s, &r.lower_density_g_cc})
    v->resize(3);
  const auto resp = avo_reflectivity(r);
  const auto bytes = bytes_of(resp.pp_real_f32le.values);
  ASSERT_EQ(bytes.size(), 24u);
  // With n = 3, the second angle's first sample is element 1 * 3 + 0 = 3, which starts at byte 12.
  const float second = static_cast<float>(fatti_pp(3000, 1500, 2.3f, 3500, 1800, 2.4f, 25).value);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 12, bytes.begin() + 16), bytes_of({second}));
}

TEST(AvoKernels, IdenticalMediaGiveZero) {
  using Kernel = analysis::Outcome<double> (*)(double, double, double, double, double, double, double);
  // With equal P velocities the transmitted angle equals the incident one, so even 80 degrees is
  // below critical and no kernel has a reason to refuse.
  for (Kernel k : {shuey_two_term_pp, shuey_pp, aki_richards_pp, aki_richards_alt_pp, fatti_pp, bortfeld_pp,
                   hilterman_pp, approx_zoeppritz_pp})
    for (double angle : {0.0, 10.0, 35.0, 60.0, 80.0}) {
      const auto r = k(3000, 1500, 2.3, 3000, 1500, 2.3, angle);
      ASSERT_TRUE(r.ok()) << r.error;
      // The real-angle Zoeppritz form takes an arcsine of a rounded sine
      // and keeps rounding noise of its terms.
      EXPECT_NEAR(r.value, 0.0, 1e-13) << angle;
    }
  // The exact kernel is held to a plain zero, with no tolerance: for identical media its terms
  // have to cancel completely. The comparison accepts a zero of either sign.
  for (double angle : {0.0, 10.0, 35.0, 60.0, 80.0}) {
    const auto z = zoeppritz_pp(3000, 1500, 2.3, 3000, 1500, 2.3, angle);
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(z.value.re, 0.0);
    EXPECT_EQ(z.value.im, 0.0);
  }
}

TEST(AvoKernels, BeyondTheCriticalAngle) {
  // Critical angle of the P wave: asin(3000/4500) = 41.8 degrees.
  const double in[6] = {3000, 1500, 2.3, 4500, 2500, 2.5};
  auto call = [&](auto k, double angle) { return k(in[0], in[1], in[2], in[3], in[4], in[5], angle); };
  // The transmitted sine is 1.5 * sin(50°) = 1.15, beyond the range of the arcsine, so a kernel
  // that needs the real transmitted angle must refuse.
  const double angle = 50;
  EXPECT_STREQ(call(aki_richards_pp, angle).error, "aki-richards reflectivity encountered a post-critical angle");
  EXPECT_STREQ(call(aki_richards_alt_pp, angle).error,
               "aki-richards-alt reflectivity encountered a post-critical angle");
  EXPECT_STREQ(call(approx_zoeppritz_pp, angle).error,
               "approx-zoeppritz reflectivity encountered a post-critical P-wave angle");
  // The exact kernel works in complex numbers, so it goes on past the critical angle. The
  // coefficient then has a phase, which shows as a nonzero imaginary part.
  const auto z = call(zoeppritz_pp, angle);
  ASSERT_TRUE(z.ok());
  EXPECT_TRUE(std::isfinite(z.value.re));
  EXPECT_NE(z.value.im, 0.0);
  // These five must still return a finite number at this angle. The test says nothing about how
  // good the approximation is there.
  for (auto k : {shuey_two_term_pp, shuey_pp, bortfeld_pp, fatti_pp, hilterman_pp}) {
    const auto r = call(k, angle);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(std::isfinite(r.value));
  }
  // Whole requests fail with the kernel's message.
  AvoReflectivityRequest r = valid_request(M::ApproxZoeppritzPp);
  r.sample_shape = {1};
  // The first angle is well below critical (1.5 * sin(10°) = 0.26) and the second beyond it. One
  // failing angle is enough to refuse the whole request, although the other could be computed.
  r.angles_deg = {10, 50};
  r.upper_vp_m_per_s = {3000};
  r.upper_vs_m_per_s = {1500};
  r.upper_density_g_cc = {2.3f};
  r.lower_vp_m_per_s = {4500};
  r.lower_vs_m_per_s = {2500};
  r.lower_density_g_cc = {2.5f};
  EXPECT_EQ(error_text([&] { avo_reflectivity(r); }),
            "approx-zoeppritz reflectivity encountered a post-critical P-wave angle");
  r.method = M::ZoeppritzPp;
  // The same media and angles succeed with the exact method. There is one sample, so elements 0
  // and 1 are the results at 10 and 50 degrees.
  const auto resp = avo_reflectivity(r);
  EXPECT_EQ(resp.pp_imag_f32le->values[0], 0.0f);
  EXPECT_NE(resp.pp_imag_f32le->values[1], 0.0f);

  // The S waves: a transmitted S faster than the incident P goes post-critical.
  EXPECT_STREQ(approx_zoeppritz_pp(3000, 1500, 2.3, 2900, 3500, 2.5, 70).error,
               "approx-zoeppritz reflectivity encountered a post-critical transmitted S-wave angle");
  // Here the upper S velocity exceeds the incident P: 3500/3000 * sin(70°) = 1.10. The transmitted
  // P sine is 2000/3000 * 0.94 = 0.63, so the P check passes and the reflected S is what fails.
  EXPECT_STREQ(approx_zoeppritz_pp(3000, 3500, 2.3, 2000, 1000, 2.5, 70).error,
               "approx-zoeppritz reflectivity encountered a post-critical reflected S-wave angle");
}

TEST(AvoKernels, GuardsAndTheirOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    analysis::Outcome<double> got;
    const char* error;
  };
  // The kernels are called directly because a request with zero, negative or NaN properties would
  // be stopped by validation. Signs are chosen to cancel exactly: in the fatti P case the
  // impedances are 3000 * 2 and -2000 * 3, which sum to 0, and the S case does the same with 1500
  // * 2 and -1000 * 3. The hilterman case with that P contrast also has vs = vp in the upper
  // medium, so it shows that the contrast is tested before the Poisson ratio.
  const std::vector<Case> cases = {
      {"shuey negative average", shuey_pp(-3000, 1500, 2.3, 1000, 1500, 2.3, 10),
       "shuey reflectivity requires positive average elastic properties"},
      {"shuey two-term zero density", shuey_two_term_pp(3000, 1500, 0, 3000, 1500, 0, 10),
       "shuey reflectivity requires positive average elastic properties"},
      {"bortfeld", bortfeld_pp(3000, -1500, 2.3, 3000, 1000, 2.3, 10),
       "bortfeld reflectivity requires positive elastic properties"},
      {"aki-richards upper vp", aki_richards_pp(-1, 1500, 2.3, 3000, 1500, 2.3, 10),
       "aki-richards reflectivity requires positive elastic properties"},
      {"aki-richards positivity before the angle", aki_richards_pp(-1, 1500, 2.3, 9000, 1500, 2.3, 80),
       "aki-richards reflectivity requires positive elastic properties"},
      {"aki-richards grazing", aki_richards_pp(3000, 1500, 2.3, 3000, 1500, 2.3, 89.9999999999),
       "aki-richards reflectivity encountered an invalid incidence angle"},
      {"aki-richards-alt", aki_richards_alt_pp(3000, 1500, -2.3, 3000, 1500, 2.3, 10),
       "aki-richards-alt reflectivity requires positive elastic properties"},
      {"fatti positivity", fatti_pp(3000, 1500, 2.3, -3000, 1500, 2.3, 10),
       "fatti reflectivity requires positive elastic properties"},
      {"fatti P contrast", fatti_pp(3000, 1500, 2, -2000, 1500, 3, 10),
       "reflectivity contrast denominator collapsed to zero"},
      {"fatti S contrast", fatti_pp(3000, 1500, 2, 3000, -1000, 3, 10),
       "reflectivity contrast denominator collapsed to zero"},
      {"hilterman contrast first", hilterman_pp(3000, 3000, 2, -2000, 3000, 3, 10),
       "reflectivity contrast denominator collapsed to zero"},
      {"hilterman upper Poisson ratio (vs = vp)", hilterman_pp(3000, 3000, 2.3, 3500, 1800, 2.4, 10),
       "poisson ratio requires vp and vs to define a valid isotropic medium"},
      {"hilterman lower Poisson ratio", hilterman_pp(3000, 1500, 2.3, 3500, 3500, 2.4, 10),
       "poisson ratio requires vp and vs to define a valid isotropic medium"},
      // A P velocity near 0 gives σ = 1 in both media.
      {"hilterman mean Poisson ratio of 1", hilterman_pp(1e-9, 1, 2.3, 1e-9, 1, 2.4, 10),
       "hilterman reflectivity encountered an invalid Poisson ratio"},
      {"approx-zoeppritz NaN sine", approx_zoeppritz_pp(nan, 1500, 2.3, 3000, 1500, 2.3, 10),
       "approx-zoeppritz reflectivity encountered a post-critical P-wave angle"},
      {"approx-zoeppritz denominator", approx_zoeppritz_pp(3000, 1500, 0, 3000, 1500, 0, 10),
       "approx-zoeppritz reflectivity denominator collapsed to zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.got.ok());
    // A null error means the kernel succeeded, which the check above has already reported, so
    // there is no text to compare.
    if (c.got.error) {
      EXPECT_STREQ(c.got.error, c.error);
    }
  }
  // zoeppritz_pp: NaN and infinite S velocities are not replaced.
  EXPECT_STREQ(zoeppritz_pp(3000, nan, 2.3, 3000, 1500, 2.3, 10).error,
               "zoeppritz reflectivity encountered invalid shear velocity");
  EXPECT_STREQ(zoeppritz_pp(3000, 1500, 2.3, 3000, std::numeric_limits<double>::infinity(), 2.3, 10).error,
               "zoeppritz reflectivity encountered invalid shear velocity");
  // Zero density in both media takes away the terms of the denominator, and the kernel must report
  // that instead of dividing by zero.
  EXPECT_STREQ(zoeppritz_pp(3000, 1500, 0, 3000, 1500, 0, 10).error,
               "zoeppritz reflectivity denominator collapsed to zero");
  // An S velocity of 1e-6 or less computes as 0.1.
  const auto tiny = zoeppritz_pp(3000, 5e-7, 2.3, 3500, 1800, 2.4, 20);
  // The reference for the replacement rule: the same medium with the substitute velocity written
  // out. The checks below put the limit at 1e-6 inclusive, since 1e-6 gives this value and 1.1e-6
  // does not.
  const auto tenth = zoeppritz_pp(3000, 0.1, 2.3, 3500, 1800, 2.4, 20);
  ASSERT_TRUE(tiny.ok());
  EXPECT_EQ(tiny.value, tenth.value);
  EXPECT_EQ(zoeppritz_pp(3000, 1e-6, 2.3, 3500, 1800, 2.4, 20).value, tenth.value);
  EXPECT_NE(zoeppritz_pp(3000, 1.1e-6, 2.3, 3500, 1800, 2.4, 20).value, tenth.value);
}

TEST(AvoKernels, SharedOperations) {
  // (3 - 2) / (3 + 2) = 0.2: the first argument is the upper medium, and a rise downwards is
  // positive.
  EXPECT_DOUBLE_EQ(reflection_contrast(2, 3).value, 0.2);
  EXPECT_STREQ(reflection_contrast(1, -1).error, "reflectivity contrast denominator collapsed to zero");
  // The arguments are equal and their contrast would be 0, yet the call fails. The test on the sum
  // is absolute, so 2e-17 counts as zero however small the arguments are.
  EXPECT_STREQ(reflection_contrast(1e-17, 1e-17).error, "reflectivity contrast denominator collapsed to zero");
  // (9e6 - 8e6) / (2 * (9e6 - 4e6)) = 1e6 / 1e7 = 0.1.
  EXPECT_DOUBLE_EQ(poissons_ratio(3000, 2000).value, 0.1);
  EXPECT_STREQ(poissons_ratio(2, 2).error, "poisson ratio requires vp and vs to define a valid isotropic medium");
  // The arcsine tolerates 1e-12 beyond 1 and clamps.
  EXPECT_EQ(asin_checked("m", 1.0000000000005).value, std::asin(1.0));
  // Without the clamp, std::asin would return NaN for a sine that rounding pushed just past the
  // end of the range.
  EXPECT_EQ(asin_checked("m", -1.0000000000005).value, std::asin(-1.0));
  // 2e-12 beyond 1 is outside the tolerance, so the caller's own message comes back as the error.
  EXPECT_STREQ(asin_checked("m", 1.000000000002).error, "m");
  EXPECT_STREQ(asin_checked("m", std::numeric_limits<double>::infinity()).error, "m");
  EXPECT_EQ(asin_checked("m", 0.5).value, std::asin(0.5));
  // A request whose Shuey terms are computed sample by sample.
  auto [a, b] = shuey_intercept_gradient(valid_request(), 6);
  ASSERT_EQ(a.size(), 6u);
  // The medium of sample 3 in valid_request; the two must be changed together.
  const auto t = shuey_terms({2500, 1200, 2.2f, 3000, 1500, 2.3f});
  EXPECT_EQ(a[3], static_cast<float>(t.value.a));
  EXPECT_EQ(b[3], static_cast<float>(t.value.b));
  // The curvature is half the P velocity contrast over its mean: the difference is 500 and the
  // mean of 2500 and 3000 is 2750, giving about 0.091.
  EXPECT_EQ(t.value.c, 0.5 * 500.0 / 2750.0);
  // The widened float is about 0.10000000149. The helper must keep that value and not turn it into
  // the nearest double to 0.1.
  EXPECT_EQ(sample_value(std::vector<float>{0.1f}, 0), static_cast<double>(0.1f));
}

TEST(AvoComplex, PlainArithmetic) {
  EXPECT_EQ(Complex64::real(2.5), (Complex64{2.5, 0.0}));
  EXPECT_EQ((Complex64{1, 2} * Complex64{3, 4}), (Complex64{-5, 10}));
  // The divisor's squared modulus is 25. The real part is (1*3 + 2*4) / 25 and the imaginary part
  // (2*3 - 1*4) / 25.
  EXPECT_EQ((Complex64{1, 2} / Complex64{3, 4}), (Complex64{11.0 / 25.0, 2.0 / 25.0}));
  EXPECT_EQ((Complex64{1, 2} - Complex64{3, 5}), (Complex64{-2, -3}));
  // The square root of a real: a negative one gives (0, +sqrt(-a)).
  EXPECT_EQ(complex_sqrt(Complex64::real(-4)), (Complex64{0, 2}));
  EXPECT_FALSE(std::signbit(complex_sqrt(Complex64::real(-4)).im));
  EXPECT_EQ(complex_sqrt(Complex64::real(9)), (Complex64{3, 0}));
  // Equality treats -0.0 as 0.0, so the sign of the zero needs a test of its own.
  EXPECT_FALSE(std::signbit(complex_sqrt(Complex64::real(9)).im));
  // The modulus is 5, so the parts are sqrt((5 - 3) / 2) = 1 and sqrt((5 + 3) / 2) = 2, the second
  // taking the sign of -4.
  const Complex64 r = complex_sqrt(Complex64{-3, -4});
  EXPECT_EQ(r, (Complex64{1, -2}));
  // No scaling in the division: a huge divisor overflows c² + d².
  const Complex64 q = Complex64{1, 1} / Complex64{1e200, 1e200};
  // The true quotient is 1e-200. In the plain form the denominator becomes infinite while the
  // numerator stays at 2e200, so the result drops to 0.
  EXPECT_EQ(q.re, 0.0);
}

// The block loops at every processor level.
class AvoBlocks : public quarvel_platform::testing::AtCpuLevel {};
QUARVEL_AT_EVERY_CPU_LEVEL(AvoBlocks);

TEST_P(AvoBlocks, RunTheFormOfTheLevel) {
  using quarvel_platform::cpu::Level;
  // Indexed by the numeric value of the level, so the entries must follow the enum's order and
  // cover its values. The last two levels share the AVX-512 form.
  const Level expected[] = {Level::Baseline, Level::Avx2, Level::Avx512, Level::Avx512};
  EXPECT_EQ(avo_loops_form(), expected[static_cast<int>(GetParam())]);
}

// The calculator evaluates blocks of samples in vectorised loops and falls
// back to the kernels only for blocks where one fails: its values must be
// the kernels' to the bit, and its failure the kernels' first, on extreme
// inputs too (tiny and huge floats, fluids, grazing and post-critical
// angles, collapsing denominators) and across block boundaries.
TEST_P(AvoBlocks, GiveTheKernelsBits) {
  using Kernel = analysis::Outcome<double> (*)(double, double, double, double, double, double, double);
  // Each pair ties a request method to the kernel that defines its values. The exact method is
  // handled apart, further down, because its kernel returns a complex number.
  const std::vector<std::pair<M, Kernel>> real_methods = {{M::ShueyTwoTerm, shuey_two_term_pp},
                                                          {M::ShueyThreeTerm, shuey_pp},
                                                          {M::AkiRichards, aki_richards_pp},
                                                          {M::AkiRichardsAlt, aki_richards_alt_pp},
                                                          {M::Fatti, fatti_pp},
                                                          {M::Bortfeld, bortfeld_pp},
                                                          {M::Hilterman, hilterman_pp},
                                                          {M::ApproxZoeppritzPp, approx_zoeppritz_pp}};
  // Positive and finite, so they pass validation and any refusal comes from a kernel. 5e-7, 1e-6
  // and 1.1e-6 lie on both sides of the exact kernel's limit for replacing an S velocity.
  const float extremes[] = {1e-45f, 1e-38f, 3e-20f, 5e-7f, 1e-6f, 1.1e-6f, 0.1f, 1.0f, 1e20f, 3.4e38f};
  // The fixed seed repeats the same draws on every run with a given library. The generator is
  // shared by the calls of make, so each method gets new media, and changing the draws in one
  // place shifts the ones after it.
  std::mt19937_64 rng(11);
  auto u = [&](double lo, double hi) {
    return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng));
  };
  // 12325 samples: three stretches of 4096 and a tail of 37. The odd tail cannot fill whole
  // vectors of 2, 4 or 8 doubles, so the leftover path of the loops runs too.
  constexpr std::size_t n = 3 * 4096 + 37;
  // Realistic media, with an extreme value in one property of every 7th sample.
  auto make = [&] {
    AvoReflectivityRequest r;
    r.sample_shape = {n};
    r.angles_deg = {0, 17.5f, 45, 70, 89.99f};
    const std::array fields = {&r.upper_vp_m_per_s, &r.upper_vs_m_per_s, &r.upper_density_g_cc,
                               &r.lower_vp_m_per_s, &r.lower_vs_m_per_s, &r.lower_density_g_cc};
    for (std::size_t s = 0; s < n; ++s) {
      const float vp1 = u(1500, 5000), vp2 = u(1500, 5000);
      // Dividing by 1.4 or more keeps the S velocity below the P velocity, so the Poisson ratio of
      // an unspoiled medium is defined.
      const float values[6] = {vp1, vp1 / u(1.4f, 3.0f), u(1.8, 2.8), vp2, vp2 / u(1.4f, 3.0f), u(1.8, 2.8)};
      for (int f = 0; f < 6; ++f) fields[f]->push_back(values[f]);
      // Overwrites an element that was just appended, so the arrays keep equal lengths.
      if (s % 7 == 3) (*fields[rng() % 6])[s] = extremes[rng() % std::size(extremes)];
      // Runs after the extreme value is written. Where both rules hit, as at sample 199, an
      // extreme in the upper medium is copied into the lower one and an extreme in the lower
      // medium is lost.
      if (s % 97 == 5) {  // identical media
        for (int f = 3; f < 6; ++f) (*fields[f])[s] = (*fields[f - 3])[s];
      }
    }
    return r;
  };
  auto inputs = [](const AvoReflectivityRequest& r, std::size_t s, float angle) {
    return std::array<double, 7>{r.upper_vp_m_per_s[s],     r.upper_vs_m_per_s[s], r.upper_density_g_cc[s],
                                 r.lower_vp_m_per_s[s],     r.lower_vs_m_per_s[s], r.lower_density_g_cc[s],
                                 static_cast<double>(angle)};
  };
  // Compares bits, so a zero of the wrong sign counts as a difference and identical NaNs count as
  // equal.
  auto same_bits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };

  for (const auto& [method, kernel] : real_methods) {
    SCOPED_TRACE(static_cast<int>(method));
    AvoReflectivityRequest r = make();
    r.method = method;
    // The failure is the first in angle-major order.
    const char* first_failure = nullptr;
    // Marks a sample that fails at any of the angles, since one such failure would refuse the
    // whole request in the second half of the test.
    std::vector<bool> fails(n, false);
    for (float angle : r.angles_deg)
      for (std::size_t s = 0; s < n; ++s) {
        const auto x = inputs(r, s, angle);
        const auto k = kernel(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
        if (k.ok()) continue;
        // The loops run over angles outside and samples inside, so the first error kept here is
        // the one the calculator has to report.
        if (!first_failure) first_failure = k.error;
        fails[s] = true;
      }
    // Conditional because a method may accept all of these media; then there is no error to
    // expect.
    if (first_failure) {
      EXPECT_EQ(error_text([&] { avo_reflectivity(r); }), first_failure);
    }
    // Without the failing samples (a slower lower medium in their place), the values.
    for (std::size_t s = 0; s < n; ++s)
      if (fails[s]) {
        // The replacement has no wave faster than the incident P (2500, 1500 and 1200 against
        // 3000), so no angle in the request is post-critical and the request now succeeds.
        r.upper_vp_m_per_s[s] = 3000, r.upper_vs_m_per_s[s] = 1500, r.upper_density_g_cc[s] = 2.3f;
        r.lower_vp_m_per_s[s] = 2500, r.lower_vs_m_per_s[s] = 1200, r.lower_density_g_cc[s] = 2.2f;
      }
    const auto got = avo_reflectivity(r).pp_real_f32le.values;
    ASSERT_EQ(got.size(), r.angles_deg.size() * n);
    // Differences are counted, not reported one by one: five angles of 12325 samples would allow
    // 61625 failure messages.
    std::size_t differing = 0;
    for (std::size_t a = 0; a < r.angles_deg.size(); ++a)
      for (std::size_t s = 0; s < n; ++s) {
        const auto x = inputs(r, s, r.angles_deg[a]);
        const auto k = kernel(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
        ASSERT_TRUE(k.ok()) << k.error;
        // The kernel's double is rounded to float once, at the end, as the calculator does when it
        // stores a result.
        differing += same_bits(got[a * n + s], static_cast<float>(k.value)) ? 0 : 1;
      }
    EXPECT_EQ(differing, 0u);
  }

  // The exact coefficient, post-critical angles included; the media of
  // tiny floats collapse its denominator.
  AvoReflectivityRequest r = make();
  r.method = M::ZoeppritzPp;
  const char* first_failure = nullptr;
  std::vector<bool> fails(n, false);
  for (float angle : r.angles_deg)
    for (std::size_t s = 0; s < n; ++s) {
      const auto x = inputs(r, s, angle);
      const auto z = zoeppritz_pp(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
      if (z.ok()) continue;
      if (!first_failure) first_failure = z.error;
      fails[s] = true;
    }
  // Unlike the loop above, this insists on a failure: if the media stopped collapsing the
  // denominator, the error path of the complex loops would go untested without notice.
  ASSERT_TRUE(first_failure);
  EXPECT_EQ(error_text([&] { avo_reflectivity(r); }), first_failure);
  for (std::size_t s = 0; s < n; ++s)
    if (fails[s]) {
      r.upper_vp_m_per_s[s] = 3000, r.upper_vs_m_per_s[s] = 1500, r.upper_density_g_cc[s] = 2.3f;
      r.lower_vp_m_per_s[s] = 2500, r.lower_vs_m_per_s[s] = 1200, r.lower_density_g_cc[s] = 2.2f;
    }
  const auto resp = avo_reflectivity(r);
  std::size_t differing = 0;
  for (std::size_t a = 0; a < r.angles_deg.size(); ++a)
    for (std::size_t s = 0; s < n; ++s) {
      const auto x = inputs(r, s, r.angles_deg[a]);
      const auto z = zoeppritz_pp(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
      ASSERT_TRUE(z.ok()) << z.error;
      // A sample agrees when both its real and its imaginary part match, and it is counted once
      // even if both differ.
      differing += same_bits(resp.pp_real_f32le.values[a * n + s], static_cast<float>(z.value.re)) &&
                           same_bits(resp.pp_imag_f32le->values[a * n + s], static_cast<float>(z.value.im))
                       ? 0
                       : 1;
    }
  EXPECT_EQ(differing, 0u);
}

// The square root of the exact kernel on real radicands, against
// std::complex where the textbook form is exact (it squares its input, so
// not where that overflows or underflows), and its own rule elsewhere.
TEST(AvoComplex, SquareRootOfRealsAgainstStdComplex) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The magnitudes stop at 1e150 and 1e-150 because their squares, 1e300 and 1e-300, are still
  // normal doubles.
  const double cases[] = {0.0,    1.0,     -1.0,  2.0,    -2.0,   0.25,    -0.25,      1e-7,       -1e-7,
                          3.1e-9, -4.4e-8, 1e150, -1e150, 1e-150, -1e-150, 123456.789, -987654.321};
  auto bits = [](double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  for (double x : cases) {
    SCOPED_TRACE(x);
    const Complex64 got = complex_sqrt(Complex64::real(x));
    const std::complex<double> want = std::sqrt(std::complex<double>(x, 0.0));
    // Compared as bits so that the sign of a zero part has to match as well.
    EXPECT_EQ(bits(got.re), bits(want.real()));
    EXPECT_EQ(bits(got.im), bits(want.imag()));
  }
  // The branch cut: a negative zero imaginary part gives the lower root.
  const Complex64 below = complex_sqrt(Complex64{-4.0, -0.0});
  // The pair (-4, -0.0) equals (-4, 0.0) under ==, yet its root is (0, -2): the sign of the zero
  // alone picks the branch. Code that loses that sign flips the root.
  EXPECT_EQ(below.re, 0.0);
  EXPECT_EQ(below.im, -2.0);
  EXPECT_TRUE(std::signbit(below.im));
  // Where a² overflows or underflows the form is not std::complex's.
  EXPECT_TRUE(std::isinf(complex_sqrt(Complex64::real(1e300)).re));
  // The square underflows to 0, so the modulus is 0 and the real part becomes the root of a
  // negative number.
  EXPECT_TRUE(std::isnan(complex_sqrt(Complex64::real(-1e-300)).re));
  EXPECT_TRUE(std::isnan(complex_sqrt(Complex64::real(nan)).re));
  // The modulus is +inf, and inf + (-inf) is NaN.
  EXPECT_TRUE(std::isnan(complex_sqrt(Complex64::real(-inf)).re));
  // Division: the textbook form, exact on these.
  const Complex64 q = Complex64{3, -4} / Complex64{0, 2};
  // The divisor's squared modulus is 4: (-4 * 2) / 4 = -2 and (-3 * 2) / 4 = -1.5.
  EXPECT_EQ(q, (Complex64{-2, -1.5}));
  EXPECT_TRUE(std::isnan((Complex64{1, 0} / Complex64{0, 0}).re));
}

// The calculator checks the values block by block beside the kernels, on
// the pool or in one thread: its error must still be the one the check
// before any calculation gives (the first field holding an invalid value,
// its lowest index there), ahead of any kernel's failure, wherever the
// invalid values sit among the blocks.
TEST_P(AvoBlocks, FindInvalidValuesBesideTheKernels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 12293 samples, so the last index is 12292, in a tail of five after three stretches of 4096.
  constexpr std::size_t n = 3 * 4096 + 5;
  using Fields = std::array<std::vector<float>*, 6>;
  struct Case {
    const char* what;
    std::function<void(const Fields&)> change;
    std::string message;
  };
  // The positions pull field order and index order apart. In the first case field 1 at 9000 must
  // beat field 3 at 100, though a search by sample would meet the latter first. In the second,
  // index 5000 beats 12000 within field 2, and field 5 at 4097 loses despite its lower index. In
  // the last, sample 7 is valid input that some kernels refuse, and the infinity at 4096 must
  // still be the error.
  const std::vector<Case> cases = {
      {"an earlier field in a later block",
       [](const Fields& f) {
         (*f[3])[100] = 0;
         (*f[1])[9000] = -1;
       },
       "avo reflectivity field 'upper_vs_m_per_s' contains invalid value -1 at index 9000"},
      {"the lowest index of a field over blocks",
       [nan](const Fields& f) {
         (*f[2])[12000] = -2;
         (*f[2])[5000] = nan;
         (*f[5])[4097] = 0;
       },
       "avo reflectivity field 'upper_density_g_cc' contains invalid value NaN at index 5000"},
      {"the last sample", [](const Fields& f) { (*f[4])[n - 1] = 0; },
       "avo reflectivity field 'lower_vs_m_per_s' contains invalid value 0 at index 12292"},
      {"after a sample the kernels refuse",  // vs = vp: no Poisson ratio; a post-critical lower vp
       [](const Fields& f) {
         (*f[1])[7] = (*f[0])[7];
         (*f[3])[7] = 3 * (*f[0])[7];
         (*f[0])[4096] = std::numeric_limits<float>::infinity();
       },
       "avo reflectivity field 'upper_vp_m_per_s' contains invalid value inf at index 4096"},
  };
  const M methods[] = {M::ShueyTwoTerm, M::AkiRichards, M::Fatti, M::Hilterman, M::ZoeppritzPp};
  for (std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
    // The cap holds for the lifetime of this object, so it must stay a named variable in the loop
    // body; it is lifted before the next worker count is set.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, workers);
    for (const auto& c : cases)
      for (M method : methods) {
        SCOPED_TRACE(::testing::Message()
                     << c.what << ", method " << static_cast<int>(method) << ", workers " << workers);
        AvoReflectivityRequest r;
        r.method = method;
        r.sample_shape = {n};
        r.angles_deg = {0, 20, 40};
        // Pointers into r, which therefore has to stay in place while they are used.
        const Fields fields = {&r.upper_vp_m_per_s, &r.upper_vs_m_per_s, &r.upper_density_g_cc,
                               &r.lower_vp_m_per_s, &r.lower_vs_m_per_s, &r.lower_density_g_cc};
        const float medium[6] = {3000, 1500, 2.3f, 3500, 1800, 2.4f};
        // Fills the arrays with one valid medium first; applying the change before this would
        // erase it.
        for (int k = 0; k < 6; ++k) fields[k]->assign(n, medium[k]);
        c.change(fields);
        // Checks the expected text against the plain validator, so that the next line really
        // compares the block-wise search with the check that runs before any calculation.
        EXPECT_EQ(error_text([&] { validate_request(r); }), c.message);
        EXPECT_EQ(error_text([&] { avo_reflectivity(r); }), c.message);
      }
  }
}

// The reported failure is that of the lowest failing angle, and within it
// the lowest failing sample, whatever the timing.
TEST(AvoReflectivity, LowestFailingAngleIsReported) {
  AvoReflectivityRequest r = valid_request(M::Hilterman);
  r.sample_shape = {2};
  r.upper_vp_m_per_s = {3000, 3000};
  r.upper_vs_m_per_s = {1500, 3000};  // sample 1 fails at every angle
  r.upper_density_g_cc = {2.3f, 2.3f};
  r.lower_vp_m_per_s = {3500, 3500};
  r.lower_vs_m_per_s = {1800, 1800};
  r.lower_density_g_cc = {2.4f, 2.4f};
  // 64 equal angles give the pool many failing tasks at once, and the repetition below varies
  // their timing.
  r.angles_deg.assign(64, 10.0f);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(error_text([&] { avo_reflectivity(r); }),
              "poisson ratio requires vp and vs to define a valid isotropic medium");
  // Approximate Zoeppritz: sample 0 turns P post-critical at 60 degrees,
  // sample 1 transmitted-S post-critical at 40; the angle order decides.
  r.method = M::ApproxZoeppritzPp;
  // The critical angles come from the velocity ratios: asin(3000/3464) = 60 degrees for the P wave
  // of sample 0, and asin(3000/4700) = 39.7 degrees for the transmitted S of sample 1.
  r.upper_vs_m_per_s = {1500, 1500};
  r.lower_vp_m_per_s = {3464, 2000};
  r.lower_vs_m_per_s = {1800, 4700};
  // The order is that of the request, not of size. At 70 degrees, second in the list, both samples
  // fail and sample 0 comes first, so the P message wins.
  r.angles_deg = {10, 70, 50};
  EXPECT_EQ(error_text([&] { avo_reflectivity(r); }),
            "approx-zoeppritz reflectivity encountered a post-critical P-wave angle");
  // Now 50 degrees comes second. Sample 0 still passes there (1.155 * 0.766 = 0.88) and sample 1
  // fails (1.567 * 0.766 = 1.20), so the S message wins although sample 0 fails at the later
  // angle.
  r.angles_deg = {10, 50, 70};
  EXPECT_EQ(error_text([&] { avo_reflectivity(r); }),
            "approx-zoeppritz reflectivity encountered a post-critical transmitted S-wave angle");
}

}  // namespace
}  // namespace quarvel_seismic_runtime::avo_analysis
