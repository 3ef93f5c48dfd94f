/*
 * Pins down the refusal texts, the order of checks and the numeric results of the rock-physics and
 * intercept-gradient calculators. The validation tests are tables: a valid request is built, one
 * row's change is applied, and the error text is compared word for word, which also fixes which
 * check wins when several would fail. The numeric tests use inputs with answers that can be worked
 * by hand, compare exactly where rounding matters, and call the elastic-impedance kernel directly
 * where its product formula overflows. The last test runs a large input to check sample order and
 * the choice of failure.
 */
#include "quarvel_seismic_runtime/analysis/rock_physics.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_seismic_runtime/test_support.hpp"

namespace quarvel_seismic_runtime::rock_physics {
namespace {

using quarvel_seismic_runtime::testing::error_text;
using M = RockPhysicsAttributeMethod;
using IM = AvoInterceptGradientAttributeMethod;
const float kNan = std::numeric_limits<float>::quiet_NaN();

// Builds a one-dimensional request whose shape comes from vp alone. The lengths of vs and density
// are not compared here, so a mismatch reaches the calculator's own check.
RockPhysicsAttributeRequest rock_request(M method, std::vector<float> vp, std::vector<float> vs,
                                         std::vector<float> density) {
  RockPhysicsAttributeRequest r;
  r.method = method;
  // Must come before vp is moved from, since a moved-from vector no longer has a dependable size.
  r.sample_shape = {vp.size()};
  r.vp_m_per_s = std::move(vp);
  r.vs_m_per_s = std::move(vs);
  r.density_g_cc = std::move(density);
  return r;
}

// Rows that break two things at once fix the precedence of the checks, so reordering validation in
// the calculator changes a message here even if every check is kept.
TEST(RockPhysicsValidation, EachCheckWithItsMessage) {
  struct Case {
    const char* what;
    M method;
    std::function<void(RockPhysicsAttributeRequest&)> change;
    std::string message;  // empty: accepted
  };
  // Row changes index into a three-sample baseline. In the row without a qualifying sample, index
  // 0 fails on vp, index 1 on vs and index 2 on density, so no sample is left to average. In the
  // row after it, the means come from samples 0 and 2, and the bad density at index 1 is refused
  // later by the per-sample check.
  const std::vector<Case> cases = {
      {"empty shape", M::AcousticImpedance, [](auto& r) { r.sample_shape = {}; },
       "'sample_shape' must contain at least one dimension"},
      {"zero dimension", M::AcousticImpedance,
       [](auto& r) {
         r.sample_shape = {2, 0};
       },
       "'sample_shape' cannot contain zero-length dimensions"},
      {"overflow", M::AcousticImpedance,
       [](auto& r) {
         // The product is 2^66, which wraps to 0 in 64 bits, so the overflow has to be detected
         // while multiplying and cannot be seen from the result.
         r.sample_shape = {1ull << 33, 1ull << 33};
       },
       "'sample_shape' overflows total sample count"},
      {"vp length", M::AcousticImpedance, [](auto& r) { r.vp_m_per_s->pop_back(); },
       "'vp_m_per_s' length 2 does not match sample count 3"},
      {"an unused vs of the wrong length", M::AcousticImpedance, [](auto& r) { r.vs_m_per_s->push_back(1); },
       "'vs_m_per_s' length 4 does not match sample count 3"},
      {"density length", M::AcousticImpedance, [](auto& r) { r.density_g_cc = std::vector<float>{}; },
       "'density_g_cc' length 0 does not match sample count 3"},
      {"an unused vs absent", M::AcousticImpedance, [](auto& r) { r.vs_m_per_s.reset(); }, ""},
      {"density required", M::AcousticImpedance, [](auto& r) { r.density_g_cc.reset(); },
       "'density_g_cc' is required for this method"},
      {"vp required first", M::AcousticImpedance,
       [](auto& r) {
         // With both inputs absent, the message names vp, so vp is required before density.
         r.density_g_cc.reset();
         r.vp_m_per_s.reset();
       },
       "'vp_m_per_s' is required for this method"},
      {"vs required for shear impedance", M::ShearImpedance, [](auto& r) { r.vs_m_per_s.reset(); },
       "'vs_m_per_s' is required for this method"},
      {"lambda-rho inputs in order", M::LambdaRho,
       [](auto& r) {
         // vp stays present, so this isolates the order of the remaining two: vs is asked for
         // before density.
         r.vs_m_per_s.reset();
         r.density_g_cc.reset();
       },
       "'vs_m_per_s' is required for this method"},
      {"ratio needs vs", M::VpVsRatio, [](auto& r) { r.vs_m_per_s.reset(); },
       "'vs_m_per_s' is required for this method"},
      {"vp of 0", M::AcousticImpedance, [](auto& r) { (*r.vp_m_per_s)[1] = 0; },
       "'vp_m_per_s' must contain positive finite samples"},
      {"NaN density", M::MuRho, [](auto& r) { (*r.density_g_cc)[2] = kNan; },
       "'density_g_cc' must contain positive finite samples"},
      {"inputs checked in order within a sample", M::LambdaRho,
       [](auto& r) {
         (*r.density_g_cc)[0] = -1;
         (*r.vs_m_per_s)[0] = 0;
       },
       "'vs_m_per_s' must contain positive finite samples"},
      {"lowest failing sample", M::LambdaRho,
       [](auto& r) {
         (*r.vp_m_per_s)[2] = -1;
         (*r.density_g_cc)[1] = 0;
       },
       "'density_g_cc' must contain positive finite samples"},
      {"an unused value may be anything", M::AcousticImpedance, [](auto& r) { (*r.vs_m_per_s)[0] = kNan; }, ""},
      {"vp equal to vs", M::PoissonsRatio, [](auto& r) { (*r.vs_m_per_s)[1] = (*r.vp_m_per_s)[1]; },
       "Poisson's ratio denominator collapses for the provided samples"},
      {"incident angle required", M::ElasticImpedance, [](auto& r) { r.incident_angle_deg.reset(); },
       "'incident_angle_deg' is required for this method"},
      {"incident angle NaN", M::ElasticImpedance, [](auto& r) { r.incident_angle_deg = kNan; },
       "'incident_angle_deg' must contain finite samples"},
      {"incident angle 90", M::ElasticImpedance, [](auto& r) { r.incident_angle_deg = 90; },
       "'incident_angle_deg' must be in [0, 90)"},
      {"incident angle -0.5", M::ElasticImpedance, [](auto& r) { r.incident_angle_deg = -0.5f; },
       "'incident_angle_deg' must be in [0, 90)"},
      {"incident angle 0", M::ElasticImpedance, [](auto& r) { r.incident_angle_deg = 0; }, ""},
      {"the angle before the arrays", M::ElasticImpedance,
       [](auto& r) {
         // Two faults again: the angle is refused before the missing vp array is noticed.
         r.incident_angle_deg = 90;
         r.vp_m_per_s.reset();
       },
       "'incident_angle_deg' must be in [0, 90)"},
      {"elastic impedance needs vs", M::ElasticImpedance, [](auto& r) { r.vs_m_per_s.reset(); },
       "'vs_m_per_s' is required for this method"},
      {"chi ignored by elastic impedance", M::ElasticImpedance, [](auto& r) { r.chi_angle_deg = 500; }, ""},
      {"chi required", M::ExtendedElasticImpedance, [](auto& r) { r.chi_angle_deg.reset(); },
       "'chi_angle_deg' is required for this method"},
      {"chi -90", M::ExtendedElasticImpedance, [](auto& r) { r.chi_angle_deg = -90; }, ""},
      {"chi 90", M::ExtendedElasticImpedance, [](auto& r) { r.chi_angle_deg = 90; }, ""},
      {"chi 90.5", M::ExtendedElasticImpedance, [](auto& r) { r.chi_angle_deg = 90.5f; },
       "'chi_angle_deg' must be in [-90, 90]"},
      {"chi -90.5", M::ExtendedElasticImpedance, [](auto& r) { r.chi_angle_deg = -90.5f; },
       "'chi_angle_deg' must be in [-90, 90]"},
      {"chi infinite", M::ExtendedElasticImpedance,
       [](auto& r) { r.chi_angle_deg = std::numeric_limits<float>::infinity(); },
       "'chi_angle_deg' must contain finite samples"},
      {"incident angle ignored by EEI", M::ExtendedElasticImpedance, [](auto& r) { r.incident_angle_deg = kNan; }, ""},
      {"angles ignored by other methods", M::AcousticImpedance,
       [](auto& r) {
         // Both angles would be refused by a method that reads them, so acceptance shows that
         // acoustic impedance validates neither.
         r.incident_angle_deg = 95;
         r.chi_angle_deg = kNan;
       },
       ""},
      {"no qualifying sample", M::ElasticImpedance,
       [](auto& r) {
         *r.vp_m_per_s = {0, 3000, 3000};
         *r.vs_m_per_s = {1500, kNan, 1500};
         (*r.density_g_cc)[2] = -2;
       },
       "elastic impedance methods require at least one positive finite Vp, Vs, and density sample"},
      {"a skipped sample then fails by itself", M::ExtendedElasticImpedance, [](auto& r) { (*r.density_g_cc)[1] = -2; },
       "'density_g_cc' must contain positive finite samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The baseline is valid for every method in the table, with vp well above vs so that Poisson's
    // ratio is defined. It is rebuilt for each row, so one row's change cannot leak into the next.
    auto r = rock_request(c.method, {3000, 2500, 4000}, {1500, 1200, 2200}, {2.3f, 2.2f, 2.5f});
    // Both angles are set whatever the method, so a row that resets or spoils one of them differs
    // from a valid request in that respect alone.
    r.incident_angle_deg = 20;
    r.chi_angle_deg = 30;
    c.change(r);
    // An empty message stands for acceptance and is mapped to the marker expected from a call that
    // throws nothing.
    EXPECT_EQ(error_text([&] { rock_physics_attribute(r); }), c.message.empty() ? "<no error>" : c.message);
  }
}

// Intercept and gradient are plain vectors, not optionals, so a missing array shows up as a length
// mismatch and not as a "required" message.
TEST(InterceptGradientValidation, EachCheckWithItsMessage) {
  struct Case {
    const char* what;
    IM method;
    std::function<void(AvoInterceptGradientAttributeRequest&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty shape", IM::FluidFactor, [](auto& r) { r.sample_shape = {}; },
       "'sample_shape' must contain at least one dimension"},
      {"zero dimension", IM::ChiProjection, [](auto& r) { r.sample_shape = {0}; },
       "'sample_shape' cannot contain zero-length dimensions"},
      {"intercept length", IM::ChiProjection,
       [](auto& r) {
         // Both arrays are now wrong, with lengths 2 and 0 against 3 samples, and the intercept is
         // the one reported.
         r.intercept.pop_back();
         r.gradient.clear();
       },
       "'intercept' length 2 does not match sample count 3"},
      {"gradient length", IM::ChiProjection, [](auto& r) { r.gradient.push_back(0); },
       "'gradient' length 4 does not match sample count 3"},
      {"lengths before the scalar", IM::FluidFactor,
       [](auto& r) {
         // Array lengths are checked before the method's own parameter, the reverse of elastic
         // impedance, where the angle comes before the arrays.
         r.gradient.clear();
         r.intercept_scalar.reset();
       },
       "'gradient' length 0 does not match sample count 3"},
      {"scalar required", IM::FluidFactor, [](auto& r) { r.intercept_scalar.reset(); },
       "'intercept_scalar' is required for this method"},
      {"scalar NaN", IM::FluidFactor, [](auto& r) { r.intercept_scalar = kNan; },
       "'intercept_scalar' must contain finite samples"},
      {"chi ignored by the fluid factor", IM::FluidFactor, [](auto& r) { r.chi_angle_deg = 400; }, ""},
      {"chi required", IM::ChiProjection, [](auto& r) { r.chi_angle_deg.reset(); },
       "'chi_angle_deg' is required for this method"},
      {"chi 90.5", IM::ChiProjection, [](auto& r) { r.chi_angle_deg = 90.5f; }, "'chi_angle_deg' must be in [-90, 90]"},
      {"chi -90", IM::ChiProjection, [](auto& r) { r.chi_angle_deg = -90; }, ""},
      {"scalar ignored by the projection", IM::ChiProjection, [](auto& r) { r.intercept_scalar = kNan; }, ""},
      {"NaN gradient", IM::ChiProjection, [](auto& r) { r.gradient[1] = kNan; },
       "'gradient' must contain finite samples"},
      {"intercept before gradient", IM::FluidFactor,
       [](auto& r) {
         // Both values of sample 1 are bad, so the order within a sample decides and the intercept
         // is named.
         r.gradient[1] = kNan;
         r.intercept[1] = kNan;
       },
       "'intercept' must contain finite samples"},
      {"lowest failing sample", IM::FluidFactor,
       [](auto& r) {
         // The gradient fails at sample 1 and the intercept at sample 2. The lower index wins over
         // the order of the fields, so scanning one whole array before the other would give the
         // wrong message.
         r.intercept[2] = kNan;
         r.gradient[1] = kNan;
       },
       "'gradient' must contain finite samples"},
      {"negative and zero values", IM::ChiProjection,
       [](auto& r) {
         // These inputs need only be finite; the positivity rule for velocities and density does
         // not apply to them.
         r.intercept = {-0.2f, 0, -1};
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AvoInterceptGradientAttributeRequest r;
    r.method = c.method;
    r.sample_shape = {3};
    r.intercept = {0.1f, -0.05f, 0.2f};
    r.gradient = {-0.3f, 0.1f, 0.0f};
    // Both parameters are valid in the baseline, so the same request serves either method and a
    // row can spoil the one its method ignores.
    r.chi_angle_deg = 20;
    r.intercept_scalar = 1;
    c.change(r);
    EXPECT_EQ(error_text([&] { avo_intercept_gradient_attribute(r); }), c.message.empty() ? "<no error>" : c.message);
  }
}

TEST(RockPhysics, WorkedExamples) {
  auto one = [](M m, float vp, float vs, float rho) {
    return rock_physics_attribute(rock_request(m, {vp}, {vs}, {rho}));
  };
  struct Case {
    M method;
    float value;
    std::optional<std::string> unit;
  };
  // With vp 3000, vs 2000 and density 2.5 g/cc (2500 kg/m³), mu-rho is 2500 · 2000² = 10 GPa and
  // lambda-rho is 2500 · (3000² − 2 · 2000²) = 2.5 GPa. Poisson's ratio is (9 − 8) / (2 · (9 − 4))
  // = 0.1. The acoustic row is 2000 · 2.5 and the shear row 1500 · 2.5.
  const std::vector<Case> cases = {
      {M::AcousticImpedance, 5000, "(m/s)*(g/cc)"},
      {M::ShearImpedance, 3750, "(m/s)*(g/cc)"},
      {M::LambdaRho, 2.5f, "GPa"},
      {M::MuRho, 10, "GPa"},
      {M::VpVsRatio, 1.5f, "ratio"},
      {M::PoissonsRatio, 0.1f, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    // The two plain impedances swap in their own velocity to match the table; the other rows share
    // one sample.
    const float vp = c.method == M::AcousticImpedance ? 2000 : 3000;
    const auto resp = one(c.method, vp, c.method == M::ShearImpedance ? 1500 : 2000, 2.5f);
    ASSERT_EQ(resp.values_f32le.values.size(), 1u);
    EXPECT_FLOAT_EQ(resp.values_f32le.values[0], c.value);
    EXPECT_EQ(resp.unit, c.unit);
    EXPECT_TRUE(resp.semantic_parameters.empty());
    EXPECT_EQ(resp.method, c.method);
  }
  auto ei = rock_request(M::ElasticImpedance, {2, 10}, {1, 3}, {2, 2});
  ei.schema_version = 9;
  // Replaces the one-dimensional shape from the helper. The product is still 2, so the arrays fit,
  // and the response has to return the shape as given and not flattened.
  ei.sample_shape = {1, 2};
  ei.incident_angle_deg = 12.3f;
  const auto resp = rock_physics_attribute(ei);
  EXPECT_EQ(resp.schema_version, 9u);
  EXPECT_EQ(resp.sample_shape, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(resp.unit, "(m/s)*(g/cc)");
  // The parameters sit in a std::map, so the keys come out in alphabetical order and the expected
  // list has to be written that way.
  std::vector<std::string> keys;
  for (const auto& [k, v] : resp.semantic_parameters) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"incident_angle_deg", "normalization_reference_density_g_cc",
                                            "normalization_reference_vp_m_per_s", "normalization_reference_vs_m_per_s",
                                            "velocity_ratio_k"}));
  // 12.3 has no exact binary form. The stored value is the request's float widened to double,
  // which differs from the double literal 12.3.
  EXPECT_EQ(resp.semantic_parameters.at("incident_angle_deg"), static_cast<double>(12.3f));
  EXPECT_EQ(resp.semantic_parameters.at("normalization_reference_vp_m_per_s"), 6.0);
  EXPECT_EQ(resp.semantic_parameters.at("normalization_reference_vs_m_per_s"), 2.0);
  EXPECT_EQ(resp.semantic_parameters.at("normalization_reference_density_g_cc"), 2.0);
  // k is the mean of the squared ratios, (1/2)² = 0.25 and (3/10)² = 0.09, giving 0.17. Squaring
  // the ratio of the means, (2/6)², would give about 0.11 instead.
  EXPECT_EQ(resp.semantic_parameters.at("velocity_ratio_k"), (0.25 + 0.09) / 2.0);
  EXPECT_NEAR(resp.semantic_parameters.at("velocity_ratio_k"), 0.17, 1e-15);

  // Terms over the qualifying samples only, summed in index order.
  const auto terms = impedance_reference_terms({2, kNan, 10, 7}, {1, 1, 3, 2}, {2, 2, 2, -1});
  // Index 1 drops out for its NaN vp and index 3 for its negative density. A sample is dropped
  // whole, so their valid vs values do not count either: vp averages (2 + 10) / 2 = 6 and vs (1 +
  // 3) / 2 = 2.
  EXPECT_EQ(terms, (ImpedanceReferenceTerms{6, 2, 2, (0.25 + 0.09) / 2.0}));
  // The comparison is exact, so the map has to carry the four terms unrounded; the angle stored
  // beside them takes no part in it.
  EXPECT_EQ(impedance_reference_terms_from_map(impedance_semantic_parameters("chi_angle_deg", terms, 5)), terms);
  EXPECT_EQ(unit_for_method(M::PoissonsRatio), std::nullopt);
  EXPECT_EQ(unit_for_method(M::ExtendedElasticImpedance), "(m/s)*(g/cc)");
}

// At 0 degrees the elastic-impedance exponents are a = 1, b = 0 and c = 1, so the reference
// factors become powers of 0, which are 1, and vp · density remains. The extended form has to
// reduce to the same value at chi 0.
TEST(RockPhysics, ElasticImpedanceAtZeroIsAcousticImpedance) {
  const std::vector<float> vp = {3000, 2450, 4100.5f, 1800}, vs = {1500, 1100, 2300, 700},
                           rho = {2.3f, 2.15f, 2.61f, 1.95f};
  auto ei = rock_request(M::ElasticImpedance, vp, vs, rho);
  ei.incident_angle_deg = 0;
  auto eei = rock_request(M::ExtendedElasticImpedance, vp, vs, rho);
  eei.chi_angle_deg = 0;
  const auto a = rock_physics_attribute(ei).values_f32le.values;
  const auto b = rock_physics_attribute(eei).values_f32le.values;
  for (std::size_t i = 0; i < vp.size(); ++i) {
    // The product of two floats fits a double exactly, so narrowing is the only rounding step.
    // That makes exact equality a fair demand.
    const float ai = static_cast<float>(static_cast<double>(vp[i]) * rho[i]);
    EXPECT_EQ(a[i], ai);
    EXPECT_EQ(b[i], ai);
  }
  const auto ext = rock_physics_attribute(eei);
  // Each of the two methods records its angle under its own key, so the parameters show which
  // angle was used.
  EXPECT_TRUE(ext.semantic_parameters.count("chi_angle_deg"));
  EXPECT_FALSE(ext.semantic_parameters.count("incident_angle_deg"));
}

// At steep angles the exponent 1 + tan²θ passes 80: vp^a overflows while
// α0^(1−a) vanishes, so the product in its stated order is inf · 0. The
// impedance itself is finite and comes from the normalised form.
TEST(RockPhysics, ElasticImpedanceBeyondTheProductsRange) {
  // k is 0.25, the square of 1500/3000, so b becomes −2 sin²θ and c becomes 1 − sin²θ.
  const ImpedanceReferenceTerms terms{3000, 1500, 2.3, 0.25};
  for (double angle : {84.0, 86.0, 88.0, 89.0}) {
    SCOPED_TRACE(angle);
    const double theta = angle * (std::numbers::pi / 180.0);
    const double s2 = std::sin(theta) * std::sin(theta);
    const double a = 1 + std::tan(theta) * std::tan(theta);
    const double b = -8 * 0.25 * s2, c = 1 - 4 * 0.25 * s2;
    const double vp = 3010, vs = 1495, rho = 2.31;
    // Multiplied left to right as written; regrouping the factors could change both the overflow
    // and the last bits.
    const double product = std::pow(vp, a) * std::pow(vs, b) * std::pow(rho, c) * std::pow(3000.0, 1 - a) *
                           std::pow(1500.0, -b) * std::pow(2.3, 1 - c);
    // Confirms the premise for this angle: whether the product ends as infinity or NaN, it is
    // unusable.
    EXPECT_FALSE(std::isfinite(product));
    const auto r = normalized_elastic_impedance_sample(terms, vp, vs, rho, angle);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(std::isfinite(r.value));
    // Algebraically the same quantity, with each reference power folded into a ratio. The ratios
    // stay near 1, so even at 89 degrees, where a is about 3283, (3010/3000)^a is only in the tens
    // of thousands.
    EXPECT_EQ(r.value, 3000 * 2.3 * std::pow(vp / 3000, a) * std::pow(vs / 1500, b) * std::pow(rho / 2.3, c));
  }
  // Where the product is finite it is the result, bit for bit.
  for (double angle : {0.0, 12.5, 45.0, 75.0}) {
    SCOPED_TRACE(angle);
    const double theta = angle * (std::numbers::pi / 180.0);
    const double s2 = std::sin(theta) * std::sin(theta);
    const double a = 1 + std::tan(theta) * std::tan(theta);
    const double b = -8 * 0.25 * s2, c = 1 - 4 * 0.25 * s2;
    const double product = std::pow(3010.0, a) * std::pow(1495.0, b) * std::pow(2.31, c) * std::pow(3000.0, 1 - a) *
                           std::pow(1500.0, -b) * std::pow(2.3, 1 - c);
    // At 45 degrees, for example, a is about 2, b about −1 and c about 0.5. The normalised form
    // may differ in the last bits, so the kernel cannot use it for every angle.
    EXPECT_EQ(normalized_elastic_impedance_sample(terms, 3010, 1495, 2.31, angle).value, product);
  }
  // Through the calculator: finite values at 89 degrees.
  auto r = rock_request(M::ElasticImpedance, {3000, 3010, 2995}, {1500, 1495, 1502}, {2.3f, 2.31f, 2.29f});
  // The references are now the means of these samples, so every ratio is close to 1 and the
  // results also fit in a float.
  r.incident_angle_deg = 89;
  for (float v : rock_physics_attribute(r).values_f32le.values) EXPECT_TRUE(std::isfinite(v)) << v;
}

TEST(InterceptGradient, Attributes) {
  AvoInterceptGradientAttributeRequest r;
  r.method = IM::FluidFactor;
  r.sample_shape = {3};
  r.intercept = {0.1f, -0.05f, 0};
  r.gradient = {-0.3f, 0.1f, 0.25f};
  r.intercept_scalar = 1;
  // The fluid factor ignores chi, so a NaN here must neither be refused nor appear in the
  // parameters.
  r.chi_angle_deg = kNan;
  auto resp = avo_intercept_gradient_attribute(r);
  EXPECT_EQ(resp.unit, std::nullopt);
  EXPECT_EQ(resp.semantic_parameters, (SemanticParameters{{"intercept_scalar", 1.0}}));
  // With a scalar of 1 the result is gradient minus intercept, for example −0.3 − 0.1 = −0.4,
  // computed in double and narrowed once.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(resp.values_f32le.values[i], static_cast<float>(static_cast<double>(r.gradient[i]) - r.intercept[i]));
  r.method = IM::ChiProjection;
  // At chi 0 the gradient contributes nothing and the intercept comes back exactly. The scalar is
  // still set from before but must not be listed among the parameters.
  r.chi_angle_deg = 0;
  resp = avo_intercept_gradient_attribute(r);
  EXPECT_EQ(resp.values_f32le.values, r.intercept);
  EXPECT_EQ(resp.semantic_parameters, (SemanticParameters{{"chi_angle_deg", 0.0}}));
  r.chi_angle_deg = 12.3f;
  resp = avo_intercept_gradient_attribute(r);
  EXPECT_EQ(resp.semantic_parameters.at("chi_angle_deg"), static_cast<double>(12.3f));
}

// Enough samples for many parallel chunks: the values come back in order and
// the lowest failing sample is reported.
TEST(RockPhysics, ManySamplesInOrder) {
  // 100,003 is prime, so no chunk size above 1 divides it evenly and a short last chunk is
  // covered.
  const std::size_t n = 100'003;
  std::vector<float> vp(n), vs(n), rho(n);
  // The three arrays repeat with different periods, so a value written to the wrong position is
  // likely to differ from the expected one.
  for (std::size_t i = 0; i < n; ++i) {
    vp[i] = 2000 + static_cast<float>(i % 997);
    vs[i] = 1000 + static_cast<float>(i % 311);
    rho[i] = 2 + static_cast<float>(i % 7) / 10;
  }
  auto r = rock_request(M::AcousticImpedance, vp, vs, rho);
  const auto values = rock_physics_attribute(r).values_f32le.values;
  ASSERT_EQ(values.size(), n);
  for (std::size_t i = 0; i < n; i += 977)
    EXPECT_EQ(values[i], static_cast<float>(static_cast<double>(vp[i]) * rho[i]));
  (*r.density_g_cc)[n - 1] = 0;
  (*r.vp_m_per_s)[70'000] = kNan;
  (*r.density_g_cc)[50'001] = -1;
  // The lowest failure is the density at 50,001, ahead of the NaN vp at 70,000. Repeating the call
  // gives thread timing a chance to vary, and the message must not depend on which chunk finishes
  // first.
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(error_text([&] { rock_physics_attribute(r); }), "'density_g_cc' must contain positive finite samples");
  (*r.vp_m_per_s)[4'100] = 0;
  // A bad vp at 4,100 is now the lowest failure, so the message has to switch from density to vp.
  EXPECT_EQ(error_text([&] { rock_physics_attribute(r); }), "'vp_m_per_s' must contain positive finite samples");
}

}  // namespace
}  // namespace quarvel_seismic_runtime::rock_physics
