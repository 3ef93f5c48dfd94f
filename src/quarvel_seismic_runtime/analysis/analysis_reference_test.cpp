// Every AVO method and every attribute against an independent NumPy
// transcription (tests/fixtures/avo/avo_reference.py), and the exact
// Zoeppritz coefficient against the solution of the full 4 x 4 boundary
// system, which none of our kernels use.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_seismic_runtime/analysis/avo_analysis.hpp"
#include "quarvel_seismic_runtime/analysis/rock_physics.hpp"

namespace quarvel_seismic_runtime {
namespace {

namespace avo = avo_analysis;
namespace rp = rock_physics;
namespace ops = quarvel_seismic::contracts::operations;

constexpr double kCancellationNoise = 1e-12;

// Distance in representable 32-bit floats between two finite values.
std::int64_t ulp_distance(float a, float b) {
  auto key = [](float f) {
    std::int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i < 0 ? static_cast<std::int64_t>(INT32_MIN) - i : static_cast<std::int64_t>(i);
  };
  return std::llabs(key(a) - key(b));
}

std::string json_list(const std::vector<float>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += fmt::format("{}{:.17g}", i ? "," : "", static_cast<double>(v[i]));
  return out + "]";
}

// One line of the reference output: a value or a failure message.
struct Expected {
  bool ok = false;
  double value = 0.0;
  double imag = 0.0;  // "z" lines only
  std::string error;
};

Expected parse_line(const std::string& line) {
  Expected e;
  if (line.rfind("e ", 0) == 0) {
    e.error = line.substr(2);
    return e;
  }
  e.ok = true;
  const char* p = line.c_str() + 2;
  char* end = nullptr;
  e.value = std::strtod(p, &end);
  if (line[0] == 'z') e.imag = std::strtod(end, nullptr);
  return e;
}

class Reference {
 public:
  explicit Reference(const std::string& input) {
    // A folder of its own: test runs of other checkouts may share the machine.
    const auto tmp = quarvel_platform::fs::TempDir::create("quarvel-avo-reference-");
    const std::string in_path = (tmp / "in.json").string();
    std::ofstream(in_path) << input;
    const std::string cmd = "/usr/bin/python3 " QUARVEL_TEST_FIXTURES "/avo/avo_reference.py < '" + in_path + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return;
    std::string text;
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, got);
    status_ = ::pclose(pipe);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) lines_.push_back(parse_line(line));
  }
  bool ran() const { return status_ == 0 && !lines_.empty(); }
  const Expected& next() {
    static const Expected missing{false, 0, 0, "<reference output ended>"};
    return pos_ < lines_.size() ? lines_[pos_++] : missing;
  }
  bool exhausted() const { return pos_ == lines_.size(); }

 private:
  int status_ = -1;
  std::vector<Expected> lines_;
  std::size_t pos_ = 0;
};

void expect_close(const Expected& want, bool ok, double got, const char* error, const std::string& where) {
  if (!want.ok) {
    EXPECT_FALSE(ok) << where << ": the reference fails with \"" << want.error << "\", ours gives " << got;
    if (!ok) {
      EXPECT_EQ(std::string(error), want.error) << where;
    }
    return;
  }
  ASSERT_TRUE(ok) << where << ": ours fails with \"" << error << "\", the reference gives " << want.value;
  const float a = static_cast<float>(got), b = static_cast<float>(want.value);
  ASSERT_TRUE(std::isfinite(a) && std::isfinite(b)) << where << ": " << a << " against " << b;
  // A coefficient that cancels to nothing (identical media) is left with
  // the 64-bit rounding noise of its terms, whose digits depend on the
  // order of operations: such values agree absolutely, not in ulps.
  if (std::fabs(got - want.value) <= kCancellationNoise) return;
  EXPECT_LE(ulp_distance(a, b), 1) << where << ": ours " << got << ", reference " << want.value;
}

TEST(AnalysisReference, EveryMethodAndAttributeAgreesWithNumpy) {
  std::mt19937_64 rng(20240611);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };

  // Random media, plus the cases the guards are about: identical media, an
  // S velocity equal to the P velocity (Hilterman's Poisson ratio fails), a
  // lower S velocity faster than the upper P velocity (transmitted S
  // post-critical), a near-zero S velocity.
  std::vector<float> vp1, vs1, rho1, vp2, vs2, rho2;
  auto add = [&](double a1, double b1, double r1, double a2, double b2, double r2) {
    vp1.push_back(static_cast<float>(a1));
    vs1.push_back(static_cast<float>(b1));
    rho1.push_back(static_cast<float>(r1));
    vp2.push_back(static_cast<float>(a2));
    vs2.push_back(static_cast<float>(b2));
    rho2.push_back(static_cast<float>(r2));
  };
  for (int i = 0; i < 60; ++i) {
    const double a1 = uniform(1500, 6000), a2 = uniform(1500, 6000);
    add(a1, a1 / uniform(1.45, 2.6), uniform(1.8, 2.9), a2, a2 / uniform(1.45, 2.6), uniform(1.8, 2.9));
  }
  add(3000, 1500, 2.3, 3000, 1500, 2.3);
  add(3000, 3000, 2.3, 3500, 1800, 2.4);
  add(2500, 1200, 2.2, 5000, 3000, 2.6);
  add(3000, 1500, 2.3, 2400, 1000, 2.1);
  add(2000, 5e-7, 1.0, 3000, 1500, 2.3);
  const std::size_t n = vp1.size();
  std::vector<float> angles;
  for (int a = 0; a < 90; ++a) angles.push_back(static_cast<float>(a));
  angles.push_back(89.9f);

  std::vector<float> rvp, rvs, rrho, intercept, gradient;
  for (int i = 0; i < 64; ++i) {
    const double a = uniform(1500, 6000);
    rvp.push_back(static_cast<float>(a));
    rvs.push_back(static_cast<float>(a / uniform(1.45, 2.6)));
    rrho.push_back(static_cast<float>(uniform(1.8, 2.9)));
    intercept.push_back(static_cast<float>(uniform(-0.3, 0.3)));
    gradient.push_back(static_cast<float>(uniform(-0.5, 0.5)));
  }
  // Beyond 85 degrees these media have impedances past the 32-bit range.
  const std::vector<float> incident = {0, 10, 30, 45, 60, 75, 80, 83, 84, 85};
  const std::vector<float> chi = {-90, -45, 0, 12.3f, 30, 45, 90};
  const std::vector<float> scalars = {1, 0.5f, -2};

  const std::string input = fmt::format(R"({{"upper":[{},{},{}],"lower":[{},{},{}],"angles":{},)"
                                        R"("rock":{{"vp":{},"vs":{},"rho":{},"incident":{},"chi":{}}},)"
                                        R"("ig":{{"intercept":{},"gradient":{},"chi":{},"scalar":{}}}}})",
                                        json_list(vp1), json_list(vs1), json_list(rho1), json_list(vp2), json_list(vs2),
                                        json_list(rho2), json_list(angles), json_list(rvp), json_list(rvs),
                                        json_list(rrho), json_list(incident), json_list(chi), json_list(intercept),
                                        json_list(gradient), json_list(chi), json_list(scalars));
  Reference ref(input);
  ASSERT_TRUE(ref.ran()) << "the NumPy reference could not run";

  using Kernel = analysis::Outcome<double> (*)(double, double, double, double, double, double, double);
  const std::vector<std::pair<const char*, Kernel>> kernels = {
      {"shuey_two_term", avo::shuey_two_term_pp},
      {"shuey_three_term", avo::shuey_pp},
      {"aki_richards", avo::aki_richards_pp},
      {"aki_richards_alt", avo::aki_richards_alt_pp},
      {"fatti", avo::fatti_pp},
      {"bortfeld", avo::bortfeld_pp},
      {"hilterman", avo::hilterman_pp},
      {"approx_zoeppritz_pp", avo::approx_zoeppritz_pp},
  };
  auto at = [&](std::size_t s, float angle) {
    return std::vector<double>{vp1[s], vs1[s], rho1[s], vp2[s], vs2[s], rho2[s], static_cast<double>(angle)};
  };
  std::size_t failures_seen = 0;
  for (const auto& [name, kernel] : kernels)
    for (float angle : angles)
      for (std::size_t s = 0; s < n; ++s) {
        const auto x = at(s, angle);
        const auto got = kernel(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
        failures_seen += got.ok() ? 0 : 1;
        expect_close(ref.next(), got.ok(), got.value, got.error, fmt::format("{} angle {} sample {}", name, angle, s));
      }
  EXPECT_GT(failures_seen, 100u) << "the random media should reach post-critical angles";
  // zoeppritz_pp: the real parts, then the imaginary parts.
  for (int part = 0; part < 2; ++part)
    for (float angle : angles)
      for (std::size_t s = 0; s < n; ++s) {
        const auto x = at(s, angle);
        const auto got = avo::zoeppritz_pp(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
        const Expected& want = ref.next();
        const double v = part == 0 ? got.value.re : got.value.im;
        // An imaginary part that vanishes in both is equal whatever its size.
        if (part == 1 && want.ok && got.ok() && std::fabs(want.value) < 1e-30 && std::fabs(v) < 1e-30) continue;
        expect_close(want, got.ok(), v, got.error, fmt::format("zoeppritz part {} angle {} sample {}", part, angle, s));
      }

  // The exact coefficient against the linear system, before rounding. Left
  // out: the near-zero S velocity (the kernel computes it as 0.1 m/s), and
  // angles within a hair of a critical angle, where a vertical slowness is
  // the square root of rounding noise in both computations.
  std::size_t post_critical = 0;
  for (float angle : angles)
    for (std::size_t s = 0; s < n; ++s) {
      const Expected& sys = ref.next();
      ASSERT_TRUE(sys.ok);
      if (vs1[s] < 1e-3f) continue;
      const double p = std::sin(angle * (M_PI / 180.0)) / vp1[s];
      bool near_critical = false;
      for (double v : {static_cast<double>(vp2[s]), static_cast<double>(vs1[s]), static_cast<double>(vs2[s])})
        near_critical |= std::fabs(1.0 - (p * v) * (p * v)) < 1e-6;
      if (near_critical) continue;
      const auto x = at(s, angle);
      const std::complex<double> want(sys.value, sys.imag);
      const auto z = avo::zoeppritz_pp(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
      ASSERT_TRUE(z.ok());
      // Relative to the coefficient, or to 0.01 where it nearly vanishes
      // (identical media leave only noise).
      const double scale = std::max(std::abs(want), 1e-2);
      EXPECT_LE(std::abs(std::complex<double>(z.value.re, z.value.im) - want), 1e-12 * scale)
          << "zoeppritz_pp angle " << angle << " sample " << s;
      // The real-angle form of identical media near grazing incidence takes
      // the arcsine of a rounded sine close to 1 and keeps up to 1e-11 of
      // noise; its zero is checked with the physics cases instead.
      const bool identical = x[0] == x[3] && x[1] == x[4] && x[2] == x[5];
      const auto approx = avo::approx_zoeppritz_pp(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
      if (identical) continue;
      if (approx.ok()) {
        EXPECT_LE(std::abs(approx.value - want), 1e-12 * scale)
            << "approx_zoeppritz_pp angle " << angle << " sample " << s;
      } else {
        ++post_critical;
        EXPECT_GT(std::fabs(want.imag()) + std::fabs(z.value.im), 0.0) << "angle " << angle << " sample " << s;
      }
    }
  EXPECT_GT(post_critical, 100u);

  // Rock-physics attributes through the calculator itself.
  auto rock_request = [&](ops::RockPhysicsAttributeMethod m) {
    ops::RockPhysicsAttributeRequest r;
    r.method = m;
    r.sample_shape = {rvp.size()};
    r.vp_m_per_s = rvp;
    r.vs_m_per_s = rvs;
    r.density_g_cc = rrho;
    return r;
  };
  auto compare_values = [&](const std::vector<float>& got, const std::string& what) {
    for (std::size_t i = 0; i < got.size(); ++i)
      expect_close(ref.next(), true, got[i], "", fmt::format("{} sample {}", what, i));
  };
  using RM = ops::RockPhysicsAttributeMethod;
  for (RM m : {RM::AcousticImpedance, RM::ShearImpedance, RM::LambdaRho, RM::MuRho, RM::VpVsRatio, RM::PoissonsRatio})
    compare_values(rp::rock_physics_attribute(rock_request(m)).values_f32le.values,
                   fmt::format("rock physics method {}", static_cast<int>(m)));
  for (float angle : incident) {
    auto r = rock_request(RM::ElasticImpedance);
    r.incident_angle_deg = angle;
    compare_values(rp::rock_physics_attribute(r).values_f32le.values, fmt::format("elastic impedance at {}", angle));
  }
  for (float c : chi) {
    auto r = rock_request(RM::ExtendedElasticImpedance);
    r.chi_angle_deg = c;
    compare_values(rp::rock_physics_attribute(r).values_f32le.values,
                   fmt::format("extended elastic impedance at {}", c));
  }
  using IM = ops::AvoInterceptGradientAttributeMethod;
  auto ig_request = [&](IM m) {
    ops::AvoInterceptGradientAttributeRequest r;
    r.method = m;
    r.sample_shape = {intercept.size()};
    r.intercept = intercept;
    r.gradient = gradient;
    return r;
  };
  for (float c : chi) {
    auto r = ig_request(IM::ChiProjection);
    r.chi_angle_deg = c;
    compare_values(rp::avo_intercept_gradient_attribute(r).values_f32le.values, fmt::format("chi projection at {}", c));
  }
  for (float s : scalars) {
    auto r = ig_request(IM::FluidFactor);
    r.intercept_scalar = s;
    compare_values(rp::avo_intercept_gradient_attribute(r).values_f32le.values, fmt::format("fluid factor with {}", s));
  }
  EXPECT_TRUE(ref.exhausted());
}

// The calculator assembles exactly the kernels' values, angle-major.
TEST(AnalysisReference, CalculatorOutputIsTheKernelsAngleMajor) {
  ops::AvoReflectivityRequest r;
  r.sample_shape = {2, 2};
  r.angles_deg = {0, 12.5f, 40, 60};
  r.upper_vp_m_per_s = {3000, 2500, 4000, 3300};
  r.upper_vs_m_per_s = {1500, 1100, 2100, 1700};
  r.upper_density_g_cc = {2.3f, 2.1f, 2.5f, 2.4f};
  r.lower_vp_m_per_s = {3100, 2300, 4200, 3000};
  r.lower_vs_m_per_s = {1550, 1200, 2300, 1500};
  r.lower_density_g_cc = {2.35f, 2.0f, 2.55f, 2.2f};
  r.method = ops::AvoReflectivityMethod::ZoeppritzPp;
  const auto resp = avo::avo_reflectivity(r);
  for (std::size_t a = 0; a < 4; ++a)
    for (std::size_t s = 0; s < 4; ++s) {
      const auto z = avo::zoeppritz_pp(r.upper_vp_m_per_s[s], r.upper_vs_m_per_s[s], r.upper_density_g_cc[s],
                                       r.lower_vp_m_per_s[s], r.lower_vs_m_per_s[s], r.lower_density_g_cc[s],
                                       r.angles_deg[a]);
      EXPECT_EQ(resp.pp_real_f32le.values[a * 4 + s], static_cast<float>(z.value.re));
      EXPECT_EQ(resp.pp_imag_f32le->values[a * 4 + s], static_cast<float>(z.value.im));
    }
}

}  // namespace
}  // namespace quarvel_seismic_runtime
