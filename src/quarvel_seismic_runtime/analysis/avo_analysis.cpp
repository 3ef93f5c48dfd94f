#include "quarvel_seismic_runtime/analysis/avo_analysis.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <numbers>
#include <string_view>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_seismic_runtime/failure.hpp"

namespace quarvel_seismic_runtime::avo_analysis {

namespace parallel = quarvel_platform::parallel;
namespace ops = quarvel_seismic::contracts::operations;
using analysis::Outcome;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kAsinTolerance = 1.000000000001;
constexpr float kMaxFloat = std::numeric_limits<float>::max();
// A NaN whose bits are all ones: a select mask.
constexpr double kAllBits = std::bit_cast<double>(~std::uint64_t{0});

constexpr const char* kShueyPositive = "shuey reflectivity requires positive average elastic properties";
constexpr const char* kBortfeldPositive = "bortfeld reflectivity requires positive elastic properties";
constexpr const char* kAkiPositive = "aki-richards reflectivity requires positive elastic properties";
constexpr const char* kAkiPostCritical = "aki-richards reflectivity encountered a post-critical angle";
constexpr const char* kAkiIncidence = "aki-richards reflectivity encountered an invalid incidence angle";
constexpr const char* kAkiAltPositive = "aki-richards-alt reflectivity requires positive elastic properties";
constexpr const char* kAkiAltPostCritical = "aki-richards-alt reflectivity encountered a post-critical angle";
constexpr const char* kFattiPositive = "fatti reflectivity requires positive elastic properties";
constexpr const char* kHiltermanPoisson = "hilterman reflectivity encountered an invalid Poisson ratio";
constexpr const char* kContrastCollapsed = "reflectivity contrast denominator collapsed to zero";
constexpr const char* kPoissonInvalid = "poisson ratio requires vp and vs to define a valid isotropic medium";
constexpr const char* kApproxPostCriticalP = "approx-zoeppritz reflectivity encountered a post-critical P-wave angle";
constexpr const char* kApproxPostCriticalReflectedS =
    "approx-zoeppritz reflectivity encountered a post-critical reflected S-wave angle";
constexpr const char* kApproxPostCriticalTransmittedS =
    "approx-zoeppritz reflectivity encountered a post-critical transmitted S-wave angle";
constexpr const char* kApproxCollapsed = "approx-zoeppritz reflectivity denominator collapsed to zero";
constexpr const char* kZoeppritzShear = "zoeppritz reflectivity encountered invalid shear velocity";
constexpr const char* kZoeppritzCollapsed = "zoeppritz reflectivity denominator collapsed to zero";

inline double sq(double x) { return x * x; }

// The incidence angle's trigonometry, computed once per angle: every kernel
// takes sines, cosines and tangents of exactly these values.
struct Angle {
  double theta;  // radians
  double sin;
  double cos;
  double sin2;
  double tan2;

  static Angle from_degrees(double deg) {
    const double t = deg * (std::numbers::pi / 180.0);
    const double s = std::sin(t);
    const double c = std::cos(t);
    return {t, s, c, sq(s), sq(std::tan(t))};
  }
};

struct Averages {
  double vp, vs, rho;     // (upper + lower)/2
  double dvp, dvs, drho;  // lower − upper

  // A function, not a constructor: clang 16 leaves out the complete-object
  // constructor that only the target clones below call (undefined reference).
  static Averages of(const ElasticPair& m) {
    return {(m.vp1 + m.vp2) / 2.0, (m.vs1 + m.vs2) / 2.0, (m.rho1 + m.rho2) / 2.0,
            m.vp2 - m.vp1, m.vs2 - m.vs1, m.rho2 - m.rho1};
  }

  bool positive() const { return !(vp <= 0.0 || vs <= 0.0 || rho <= 0.0); }
  // The same test without branches, for the lane forms below.
  std::uint64_t not_positive_lanes() const;
};

inline ShueyTerms shuey_coefficients(const Averages& v) {
  ShueyTerms t;
  t.a = 0.5 * (v.dvp / v.vp + v.drho / v.rho);
  t.b = 0.5 * v.dvp / v.vp - 2.0 * sq(v.vs / v.vp) * (v.drho / v.rho + 2.0 * v.dvs / v.vs);
  t.c = 0.5 * v.dvp / v.vp;
  return t;
}

inline Outcome<double> asin_guarded(const char* message, double x) {
  if (std::isfinite(x) && std::fabs(x) <= kAsinTolerance) return {std::asin(std::clamp(x, -1.0, 1.0))};
  return Outcome<double>::fail(message);
}

inline bool contrast_collapses(double a, double b) { return std::fabs(a + b) <= kEpsilon; }
inline double contrast_value(double a, double b) { return (b - a) / (b + a); }

inline Outcome<double> contrast(double a, double b) {
  if (contrast_collapses(a, b)) return Outcome<double>::fail(kContrastCollapsed);
  return {contrast_value(a, b)};
}

inline double poisson_denominator(double vp, double vs) { return 2.0 * (sq(vp) - sq(vs)); }
inline bool poisson_collapses(double den) { return std::fabs(den) <= kEpsilon; }
inline double poisson_value(double vp, double vs, double den) { return (sq(vp) - 2.0 * sq(vs)) / den; }

inline Outcome<double> poisson(double vp, double vs) {
  const double den = poisson_denominator(vp, vs);
  if (poisson_collapses(den)) return Outcome<double>::fail(kPoissonInvalid);
  return {poisson_value(vp, vs, den)};
}

// The formulas after their guards, shared by the kernels and their lane forms
// below, so that both compute the same operations on the same values.
inline double shuey_two_term_value(const ShueyTerms& t, const Angle& th) { return t.a + t.b * th.sin2; }
inline double shuey_three_term_value(const ShueyTerms& t, const Angle& th) {
  return t.a + t.b * th.sin2 + t.c * (th.tan2 - th.sin2);
}
inline double bortfeld_value(const ShueyTerms& t, const Angle& th) {
  return t.a + t.b * th.sin2 + t.c * th.tan2 * th.sin2;
}
inline double fatti_value(const Averages& v, double rp, double rs, const Angle& th) {
  const double k = sq(v.vs / v.vp);
  return (1.0 + th.tan2) * rp - 8.0 * k * rs * th.sin2 - (0.5 * th.tan2 - 2.0 * k * th.sin2) * v.drho / v.rho;
}
inline double hilterman_denominator(double s1, double s2) {
  const double mean = (s1 + s2) / 2.0;
  return sq(1.0 - mean);
}
inline double hilterman_value(double r0, double s1, double s2, double den, const Angle& th) {
  return r0 * sq(th.cos) + (s2 - s1) / den * th.sin2;
}

// A test as the bits of 1.0 or 0.0, for the lane forms below.
inline std::uint64_t lane_flag(bool c) { return std::bit_cast<std::uint64_t>(c ? 1.0 : 0.0); }

// c ? a : b on the bits: GCC would otherwise move the arithmetic after a
// plain select into its two arms, and a branch is back.
inline double lane_select(bool c, double a, double b) {
  const std::uint64_t mask = std::bit_cast<std::uint64_t>(c ? kAllBits : 0.0);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) | (std::bit_cast<std::uint64_t>(b) & ~mask));
}

// The exact coefficient's numerator and denominator, with S velocities
// already replaced where they vanish.
struct ZoeppritzTerms {
  Complex64 num, den;
};

// The root of a real radicand x with one square root: sqrt(x·x) is |x| to
// the bit here (x is 0 or far from underflow and overflow for positive
// finite inputs), so complex_sqrt gives (sqrt(x), +0) or (+0, sqrt(−x)).
[[gnu::always_inline]] inline Complex64 real_sqrt(Complex64 z) {
  const double s = std::sqrt(std::fabs(z.re));
  const bool neg = z.re < 0.0;
  return {lane_select(neg, 0.0, s), lane_select(neg, s, 0.0)};
}

template <Complex64 (*Root)(Complex64) = complex_sqrt>
[[gnu::always_inline]] inline ZoeppritzTerms zoeppritz_terms(const ElasticPair& m, double vs1, double vs2,
                                                             const Angle& th) {
  using C = Complex64;
  const double p = th.sin / m.vp1;
  const double p2 = sq(p);
  const double s1 = sq(vs1) * p2;
  const double s2 = sq(vs2) * p2;
  const C a = C::real(m.rho2 * (1.0 - 2.0 * s2) - m.rho1 * (1.0 - 2.0 * s1));
  const C b = C::real(m.rho2 * (1.0 - 2.0 * s2) + 2.0 * m.rho1 * s1);
  const C c = C::real(m.rho1 * (1.0 - 2.0 * s1) + 2.0 * m.rho2 * s2);
  const C d = C::real(2.0 * (m.rho2 * sq(vs2) - m.rho1 * sq(vs1)));
  const C xi1 = Root(C::real(1.0 / sq(m.vp1) - p2));
  const C xi2 = Root(C::real(1.0 / sq(m.vp2) - p2));
  const C eta1 = Root(C::real(1.0 / sq(vs1) - p2));
  const C eta2 = Root(C::real(1.0 / sq(vs2) - p2));
  const C cp2 = C::real(p2);
  const C e = b * xi1 + c * xi2;
  const C f = b * eta1 + c * eta2;
  const C g = a - d * xi1 * eta2;
  const C h = a - d * xi2 * eta1;
  return {(b * xi1 - c * xi2) * f - (a + d * xi1 * eta2) * h * cp2, e * f + g * h * cp2};
}

// A vanishing S velocity (a fluid) would divide by zero in the terms.
constexpr double kFluidShear = 1e-6;
constexpr double kFluidShearValue = 0.1;
inline double zoeppritz_shear(double vs) { return vs <= kFluidShear ? kFluidShearValue : vs; }
inline bool zoeppritz_collapses(const Complex64& den) {
  return std::fabs(den.re) <= kEpsilon && std::fabs(den.im) <= kEpsilon;
}

// ---------------------------------------------------------------- kernels

inline Outcome<double> k_shuey_two_term(const ElasticPair& m, const Angle& th) {
  const Averages v = Averages::of(m);
  if (!v.positive()) return Outcome<double>::fail(kShueyPositive);
  return {shuey_two_term_value(shuey_coefficients(v), th)};
}

inline Outcome<double> k_shuey_three_term(const ElasticPair& m, const Angle& th) {
  const Averages v = Averages::of(m);
  if (!v.positive()) return Outcome<double>::fail(kShueyPositive);
  return {shuey_three_term_value(shuey_coefficients(v), th)};
}

// Kept as its own form although tan² − sin² = tan²·sin² makes it the same
// coefficient as the three-term Shuey form.
inline Outcome<double> k_bortfeld(const ElasticPair& m, const Angle& th) {
  const Averages v = Averages::of(m);
  if (!v.positive()) return Outcome<double>::fail(kBortfeldPositive);
  return {bortfeld_value(shuey_coefficients(v), th)};
}

inline Outcome<double> k_aki_richards(const ElasticPair& m, const Angle& th) {
  const Averages v = Averages::of(m);
  if (!v.positive() || m.vp1 <= 0.0) return Outcome<double>::fail(kAkiPositive);
  const auto theta2 = asin_guarded(kAkiPostCritical, m.vp2 / m.vp1 * th.sin);
  if (!theta2.ok()) return theta2;
  const double theta = (th.theta + theta2.value) / 2.0;
  const double q = sq(v.vs / m.vp1) * th.sin2;
  const double cos2 = sq(std::cos(theta));
  if (cos2 <= kEpsilon) return Outcome<double>::fail(kAkiIncidence);
  return {0.5 * v.drho / v.rho - 2.0 * q * v.drho / v.rho + 0.5 * (v.dvp / v.vp) / cos2 - 4.0 * q * v.dvs / v.vs};
}

inline Outcome<double> k_aki_richards_alt(const ElasticPair& m, const Angle& th) {
  const Averages v = Averages::of(m);
  if (!v.positive() || m.vp1 <= 0.0) return Outcome<double>::fail(kAkiAltPositive);
  const auto theta2 = asin_guarded(kAkiAltPostCritical, m.vp2 / m.vp1 * th.sin);
  if (!theta2.ok()) return theta2;
  const double theta = (th.theta + theta2.value) / 2.0;
  const ShueyTerms t = shuey_coefficients(v);
  const double s2 = sq(std::sin(theta));
  const double t2 = sq(std::tan(theta));
  return {t.a + t.b * s2 + t.c * (t2 - s2)};
}

inline Outcome<double> k_fatti(const ElasticPair& m, const Angle& th) {
  const Averages v = Averages::of(m);
  if (!v.positive()) return Outcome<double>::fail(kFattiPositive);
  const auto rp = contrast(m.vp1 * m.rho1, m.vp2 * m.rho2);
  if (!rp.ok()) return rp;
  const auto rs = contrast(m.vs1 * m.rho1, m.vs2 * m.rho2);
  if (!rs.ok()) return rs;
  return {fatti_value(v, rp.value, rs.value, th)};
}

inline Outcome<double> k_hilterman(const ElasticPair& m, const Angle& th) {
  const auto r0 = contrast(m.vp1 * m.rho1, m.vp2 * m.rho2);
  if (!r0.ok()) return r0;
  const auto s1 = poisson(m.vp1, m.vs1);
  if (!s1.ok()) return s1;
  const auto s2 = poisson(m.vp2, m.vs2);
  if (!s2.ok()) return s2;
  const double den = hilterman_denominator(s1.value, s2.value);
  if (den <= kEpsilon) return Outcome<double>::fail(kHiltermanPoisson);
  return {hilterman_value(r0.value, s1.value, s2.value, den, th)};
}

inline Outcome<double> k_approx_zoeppritz(const ElasticPair& m, const Angle& th) {
  const double p = th.sin / m.vp1;
  const auto theta2 = asin_guarded(kApproxPostCriticalP, p * m.vp2);
  if (!theta2.ok()) return theta2;
  const auto phi1 = asin_guarded(kApproxPostCriticalReflectedS, p * m.vs1);
  if (!phi1.ok()) return phi1;
  const auto phi2 = asin_guarded(kApproxPostCriticalTransmittedS, p * m.vs2);
  if (!phi2.ok()) return phi2;
  const double sphi1 = sq(std::sin(phi1.value));
  const double sphi2 = sq(std::sin(phi2.value));
  const double a = m.rho2 * (1.0 - 2.0 * sphi2) - m.rho1 * (1.0 - 2.0 * sphi1);
  const double b = m.rho2 * (1.0 - 2.0 * sphi2) + 2.0 * m.rho1 * sphi1;
  const double c = m.rho1 * (1.0 - 2.0 * sphi1) + 2.0 * m.rho2 * sphi2;
  const double d = 2.0 * (m.rho2 * sq(m.vs2) - m.rho1 * sq(m.vs1));
  const double cos1 = th.cos;
  const double cos2 = std::cos(theta2.value);
  const double cosphi1 = std::cos(phi1.value);
  const double cosphi2 = std::cos(phi2.value);
  const double p2 = sq(p);
  const double e = b * cos1 / m.vp1 + c * cos2 / m.vp2;
  const double f = b * cosphi1 / m.vs1 + c * cosphi2 / m.vs2;
  const double g = a - d * (cos1 / m.vp1) * (cosphi2 / m.vs2);
  const double h = a - d * (cos2 / m.vp2) * (cosphi1 / m.vs1);
  const double den = e * f + g * h * p2;
  if (std::fabs(den) <= kEpsilon) return Outcome<double>::fail(kApproxCollapsed);
  return {((b * cos1 / m.vp1 - c * cos2 / m.vp2) * f - (a + d * (cos1 / m.vp1) * (cosphi2 / m.vs2)) * h * p2) / den};
}

inline Outcome<Complex64> k_zoeppritz(const ElasticPair& m, const Angle& th) {
  const double vs1 = zoeppritz_shear(m.vs1);
  const double vs2 = zoeppritz_shear(m.vs2);
  if (!std::isfinite(vs1) || !std::isfinite(vs2)) return Outcome<Complex64>::fail(kZoeppritzShear);
  const ZoeppritzTerms t = zoeppritz_terms(m, vs1, vs2, th);
  if (zoeppritz_collapses(t.den)) return Outcome<Complex64>::fail(kZoeppritzCollapsed);
  return {t.num / t.den};
}

// ---------------------------------------------------------------- lane forms
//
// The kernels without their early returns, for loops that GCC vectorises:
// every formula is evaluated for every sample, and `redo` gets a bit where
// the kernel fails. A block with such a sample is redone by the kernel
// itself, which finds the block's first failure; elsewhere the values are
// the kernel's, bit for bit. A branch in the loop body would keep it scalar,
// and GCC 12 does not vectorise a bool mask of doubles turned into an
// integer, so each test becomes the bits of 1.0 or 0.0 and the tests combine
// with `|` on those.

inline std::uint64_t Averages::not_positive_lanes() const {
  return lane_flag(vp <= 0.0) | lane_flag(vs <= 0.0) | lane_flag(rho <= 0.0);
}

[[gnu::always_inline]] inline double l_shuey_two_term(const ElasticPair& m, const Angle& th, std::uint64_t& redo) {
  const Averages v = Averages::of(m);
  redo |= v.not_positive_lanes();
  return shuey_two_term_value(shuey_coefficients(v), th);
}

[[gnu::always_inline]] inline double l_shuey_three_term(const ElasticPair& m, const Angle& th, std::uint64_t& redo) {
  const Averages v = Averages::of(m);
  redo |= v.not_positive_lanes();
  return shuey_three_term_value(shuey_coefficients(v), th);
}

[[gnu::always_inline]] inline double l_bortfeld(const ElasticPair& m, const Angle& th, std::uint64_t& redo) {
  const Averages v = Averages::of(m);
  redo |= v.not_positive_lanes();
  return bortfeld_value(shuey_coefficients(v), th);
}

[[gnu::always_inline]] inline double l_fatti(const ElasticPair& m, const Angle& th, std::uint64_t& redo) {
  const Averages v = Averages::of(m);
  const double ip1 = m.vp1 * m.rho1, ip2 = m.vp2 * m.rho2;
  const double is1 = m.vs1 * m.rho1, is2 = m.vs2 * m.rho2;
  redo |= v.not_positive_lanes() | lane_flag(contrast_collapses(ip1, ip2)) | lane_flag(contrast_collapses(is1, is2));
  return fatti_value(v, contrast_value(ip1, ip2), contrast_value(is1, is2), th);
}

[[gnu::always_inline]] inline double l_hilterman(const ElasticPair& m, const Angle& th, std::uint64_t& redo) {
  const double ip1 = m.vp1 * m.rho1, ip2 = m.vp2 * m.rho2;
  const double den1 = poisson_denominator(m.vp1, m.vs1);
  const double den2 = poisson_denominator(m.vp2, m.vs2);
  const double s1 = poisson_value(m.vp1, m.vs1, den1);
  const double s2 = poisson_value(m.vp2, m.vs2, den2);
  const double den = hilterman_denominator(s1, s2);
  redo |= lane_flag(contrast_collapses(ip1, ip2)) | lane_flag(poisson_collapses(den1)) |
          lane_flag(poisson_collapses(den2)) | lane_flag(den <= kEpsilon);
  return hilterman_value(contrast_value(ip1, ip2), s1, s2, den, th);
}

[[gnu::always_inline]] inline Complex64 l_zoeppritz(const ElasticPair& m, const Angle& th, std::uint64_t& redo) {
  // zoeppritz_shear
  const double vs1 = lane_select(m.vs1 <= kFluidShear, kFluidShearValue, m.vs1);
  const double vs2 = lane_select(m.vs2 <= kFluidShear, kFluidShearValue, m.vs2);
  const ZoeppritzTerms t = zoeppritz_terms<real_sqrt>(m, vs1, vs2, th);
  redo |= lane_flag(!std::isfinite(vs1)) | lane_flag(!std::isfinite(vs2)) |
          (lane_flag(std::fabs(t.den.re) <= kEpsilon) & lane_flag(std::fabs(t.den.im) <= kEpsilon));
  return t.num / t.den;
}

// ---------------------------------------------------------------- request

struct PropertyField {
  std::string_view name;
  const std::vector<float> AvoReflectivityRequest::*values;
};

constexpr std::array<PropertyField, 6> kFields = {{
    {"upper_vp_m_per_s", &AvoReflectivityRequest::upper_vp_m_per_s},
    {"upper_vs_m_per_s", &AvoReflectivityRequest::upper_vs_m_per_s},
    {"upper_density_g_cc", &AvoReflectivityRequest::upper_density_g_cc},
    {"lower_vp_m_per_s", &AvoReflectivityRequest::lower_vp_m_per_s},
    {"lower_vs_m_per_s", &AvoReflectivityRequest::lower_vs_m_per_s},
    {"lower_density_g_cc", &AvoReflectivityRequest::lower_density_g_cc},
}};

// The six property arrays of one request, read sample by sample.
struct Properties {
  const float* vp1;
  const float* vs1;
  const float* rho1;
  const float* vp2;
  const float* vs2;
  const float* rho2;

  explicit Properties(const AvoReflectivityRequest& r)
      : vp1(r.upper_vp_m_per_s.data()),
        vs1(r.upper_vs_m_per_s.data()),
        rho1(r.upper_density_g_cc.data()),
        vp2(r.lower_vp_m_per_s.data()),
        vs2(r.lower_vs_m_per_s.data()),
        rho2(r.lower_density_g_cc.data()) {}

  ElasticPair at(std::size_t s) const {
    return {static_cast<double>(vp1[s]), static_cast<double>(vs1[s]), static_cast<double>(rho1[s]),
            static_cast<double>(vp2[s]), static_cast<double>(vs2[s]), static_cast<double>(rho2[s])};
  }
};

// Samples per task: a block of one angle. Enough to amortise the task, and
// small enough that a request of a few angles spreads over every worker.
constexpr std::size_t kBlock = 4096;

// The blocks of [0, n), and the sample range of block b.
std::size_t block_count(std::size_t n) { return (n + kBlock - 1) / kBlock; }
std::pair<std::size_t, std::size_t> block_range(std::size_t b, std::size_t n) {
  return {b * kBlock, std::min(n, (b + 1) * kBlock)};
}

// Fills samples [begin, end) of one angle's coefficients; returns the
// failure of the lowest failing sample there, or nullptr.
template <auto Kernel>
const char* run_real_block(const Properties& props, std::size_t begin, std::size_t end, const Angle& th, float* out) {
  for (std::size_t s = begin; s < end; ++s) {
    const Outcome<double> r = Kernel(props.at(s), th);
    if (!r.ok()) return r.error;
    out[s] = static_cast<float>(r.value);
  }
  return nullptr;
}

template <auto Kernel, auto LaneKernel>
[[gnu::always_inline]] inline const char* run_real_lanes(const Properties& props, std::size_t begin, std::size_t end,
                                                         const Angle& th, float* out) {
  std::uint64_t redo = 0;
#pragma GCC ivdep
  for (std::size_t s = begin; s < end; ++s) {
    out[s] = static_cast<float>(LaneKernel(props.at(s), th, redo));
  }
  return redo ? run_real_block<Kernel>(props, begin, end, th, out) : nullptr;
}

const char* run_complex_block(const Properties& props, std::size_t begin, std::size_t end, const Angle& th, float* re,
                              float* im) {
  for (std::size_t s = begin; s < end; ++s) {
    const Outcome<Complex64> r = k_zoeppritz(props.at(s), th);
    if (!r.ok()) return r.error;
    re[s] = static_cast<float>(r.value.re);
    im[s] = static_cast<float>(r.value.im);
  }
  return nullptr;
}

[[gnu::always_inline]] inline const char* run_complex_lanes(const Properties& props, std::size_t begin, std::size_t end,
                                                            const Angle& th, float* re, float* im) {
  std::uint64_t redo = 0;
  // The outputs never overlap the inputs: no run-time alias checks.
#pragma GCC ivdep
  for (std::size_t s = begin; s < end; ++s) {
    const Complex64 z = l_zoeppritz(props.at(s), th, redo);
    re[s] = static_cast<float>(z.re);
    im[s] = static_cast<float>(z.im);
  }
  return redo ? run_complex_block(props, begin, end, th, re, im) : nullptr;
}

// The block loops, built in one form per processor level (AvoLoops below).
// Every form does the same operations in the same order (contraction into
// fused multiply-adds is off), so the bits do not depend on the form; the
// widest just does eight samples at once.
#define QUARVEL_AVO_LANES [[gnu::always_inline]] inline

// The kernels that call the math library (arcsines, cosines) stay scalar: a
// vector math library would not give the same bits.
QUARVEL_AVO_LANES const char* run_block(AvoReflectivityMethod method, const Properties& props, std::size_t begin,
                                        std::size_t end, const Angle& th, float* re, float* im) {
  using M = AvoReflectivityMethod;
  switch (method) {
    case M::ShueyTwoTerm: return run_real_lanes<k_shuey_two_term, l_shuey_two_term>(props, begin, end, th, re);
    case M::ShueyThreeTerm: return run_real_lanes<k_shuey_three_term, l_shuey_three_term>(props, begin, end, th, re);
    case M::AkiRichards: return run_real_block<k_aki_richards>(props, begin, end, th, re);
    case M::AkiRichardsAlt: return run_real_block<k_aki_richards_alt>(props, begin, end, th, re);
    case M::Fatti: return run_real_lanes<k_fatti, l_fatti>(props, begin, end, th, re);
    case M::Bortfeld: return run_real_lanes<k_bortfeld, l_bortfeld>(props, begin, end, th, re);
    case M::Hilterman: return run_real_lanes<k_hilterman, l_hilterman>(props, begin, end, th, re);
    case M::ApproxZoeppritzPp: return run_real_block<k_approx_zoeppritz>(props, begin, end, th, re);
    case M::ZoeppritzPp: return run_complex_lanes(props, begin, end, th, re, im);
  }
  return nullptr;
}

// An output array of n zeros whose pages are faulted in ahead (as huge pages
// where allowed), in slices side by side on the pool, rather than one trap
// per page on the calling thread when it is cleared.
void fresh_output(std::vector<float>& v, std::size_t n) {
  namespace mem = quarvel_platform::memory;
  mem::reserve_large(v, n, mem::Prefault::No);
  constexpr std::size_t kSlice = std::size_t{4} << 20;
  auto* bytes = reinterpret_cast<unsigned char*>(v.data());
  const std::size_t len = v.capacity() * sizeof(float);
  parallel::parallel_for(std::size_t{0}, (len + kSlice - 1) / kSlice, [&](std::size_t k) {
    mem::advise_huge_pages(bytes + k * kSlice, std::min(kSlice, len - k * kSlice), mem::Prefault::Yes);
  });
  v.resize(n);
}

// Samples [begin, end) of the Shuey intercept and gradient; the failure of
// the lowest failing sample there, or nullptr.
QUARVEL_AVO_LANES const char* run_intercept_gradient(const Properties& props, std::size_t begin, std::size_t end,
                                                     float* intercept, float* gradient) {
  std::uint64_t redo = 0;
#pragma GCC ivdep
  for (std::size_t s = begin; s < end; ++s) {
    const Averages v = Averages::of(props.at(s));
    const ShueyTerms t = shuey_coefficients(v);
    intercept[s] = static_cast<float>(t.a);
    gradient[s] = static_cast<float>(t.b);
    redo |= v.not_positive_lanes();
  }
  if (!redo) return nullptr;
  for (std::size_t s = begin; s < end; ++s)
    if (const char* error = shuey_terms(props.at(s)).error) return error;
  return nullptr;
}

// Where a property value is not finite and positive: the first field in
// request order holding one, and its lowest index; `field` is the field
// count when there is none.
struct InvalidValue {
  std::size_t field = kFields.size();
  std::size_t index = 0;

  bool found() const { return field < kFields.size(); }
  bool before(const InvalidValue& o) const { return field < o.field || (field == o.field && index < o.index); }
};

// The values of samples [begin, end): a pass without early exit (it
// vectorises) finds whether any is invalid; only then a second one looks
// for the first.
QUARVEL_AVO_LANES InvalidValue first_invalid(const AvoReflectivityRequest& request, std::size_t begin,
                                             std::size_t end) {
  unsigned invalid = 0;
  for (const auto& f : kFields) {
    const float* values = (request.*f.values).data();
    for (std::size_t i = begin; i < end; ++i)
      invalid |= static_cast<unsigned>((values[i] > 0.0f) & (values[i] <= kMaxFloat)) ^ 1u;
  }
  if (!invalid) return {};
  for (std::size_t f = 0; f < kFields.size(); ++f) {
    const float* values = (request.*kFields[f].values).data();
    for (std::size_t i = begin; i < end; ++i)
      if (!std::isfinite(values[i]) || !(values[i] > 0.0f)) return {f, i};
  }
  return {};
}

// The three block loops of one form.
struct AvoLoops {
  const char* (*block)(AvoReflectivityMethod, const Properties&, std::size_t, std::size_t, const Angle&, float*,
                       float*);
  const char* (*intercept_gradient)(const Properties&, std::size_t, std::size_t, float*, float*);
  InvalidValue (*invalid)(const AvoReflectivityRequest&, std::size_t, std::size_t);
};

#define QUARVEL_AVO_FORM(target, form)                                                                            \
  target const char* run_block_##form(AvoReflectivityMethod method, const Properties& props, std::size_t begin,   \
                                      std::size_t end, const Angle& th, float* re, float* im) {                   \
    return run_block(method, props, begin, end, th, re, im);                                                      \
  }                                                                                                               \
  target const char* run_intercept_gradient_##form(const Properties& props, std::size_t begin, std::size_t end,   \
                                                   float* intercept, float* gradient) {                          \
    return run_intercept_gradient(props, begin, end, intercept, gradient);                                       \
  }                                                                                                               \
  target InvalidValue first_invalid_##form(const AvoReflectivityRequest& request, std::size_t begin,              \
                                           std::size_t end) {                                                     \
    return first_invalid(request, begin, end);                                                                    \
  }                                                                                                               \
  constexpr AvoLoops kAvoLoops_##form{run_block_##form, run_intercept_gradient_##form, first_invalid_##form};
QUARVEL_AVO_FORM(, baseline)
#if defined(__x86_64__)
QUARVEL_AVO_FORM([[gnu::target("arch=x86-64-v3")]], avx2)
QUARVEL_AVO_FORM([[gnu::target("arch=x86-64-v4")]], avx512)
#endif
#undef QUARVEL_AVO_FORM

constexpr quarvel_platform::cpu::Forms<const AvoLoops*> kAvoLoops{
    {quarvel_platform::cpu::Level::Baseline, &kAvoLoops_baseline},
#if defined(__x86_64__)
    {quarvel_platform::cpu::Level::Avx2, &kAvoLoops_avx2},
    {quarvel_platform::cpu::Level::Avx512, &kAvoLoops_avx512},
#endif
};

[[noreturn]] void fail_invalid(const AvoReflectivityRequest& request, const InvalidValue& bad) {
  const auto& f = kFields[bad.field];
  fail(fmt::format("avo reflectivity field '{}' contains invalid value {} at index {}", f.name,
                   quarvel_platform::json::plain_decimal_f32((request.*f.values)[bad.index]), bad.index));
}

// The workers the default pool may use here.
std::size_t pool_workers() { return static_cast<std::size_t>(parallel::max_concurrency()); }

// body(k) for every k in [0, count), spread over the default pool; in this
// thread alone when there is one worker or one unit, without the pool's
// task machinery.
template <class Body>
void for_each_unit(std::size_t count, const Body& body) {
  if (count <= 1 || pool_workers() <= 1) {
    for (std::size_t k = 0; k < count; ++k) body(k);
    return;
  }
  parallel::parallel_for(parallel::Range(0, count), [&](const parallel::Range& range) {
    for (std::size_t k = range.begin(); k != range.end(); ++k) body(k);
  });
}

ElasticPair pair_of(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2) {
  return {vp1, vs1, rho1, vp2, vs2, rho2};
}

}  // namespace

quarvel_platform::cpu::Level avo_loops_form() { return kAvoLoops.chosen(); }

Outcome<ShueyTerms> shuey_terms(const ElasticPair& m) {
  const Averages v = Averages::of(m);
  if (!v.positive()) return Outcome<ShueyTerms>::fail(kShueyPositive);
  return {shuey_coefficients(v)};
}

Outcome<double> asin_checked(const char* message, double x) { return asin_guarded(message, x); }
Outcome<double> reflection_contrast(double a, double b) { return contrast(a, b); }
Outcome<double> poissons_ratio(double vp, double vs) { return poisson(vp, vs); }

#define QUARVEL_AVO_KERNEL(name, impl)                                                                               \
  Outcome<double> name(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2, double angle_deg) { \
    return impl(pair_of(vp1, vs1, rho1, vp2, vs2, rho2), Angle::from_degrees(angle_deg));                            \
  }
QUARVEL_AVO_KERNEL(shuey_two_term_pp, k_shuey_two_term)
QUARVEL_AVO_KERNEL(shuey_pp, k_shuey_three_term)
QUARVEL_AVO_KERNEL(aki_richards_pp, k_aki_richards)
QUARVEL_AVO_KERNEL(aki_richards_alt_pp, k_aki_richards_alt)
QUARVEL_AVO_KERNEL(fatti_pp, k_fatti)
QUARVEL_AVO_KERNEL(bortfeld_pp, k_bortfeld)
QUARVEL_AVO_KERNEL(hilterman_pp, k_hilterman)
QUARVEL_AVO_KERNEL(approx_zoeppritz_pp, k_approx_zoeppritz)
#undef QUARVEL_AVO_KERNEL

Outcome<Complex64> zoeppritz_pp(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2,
                                double angle_deg) {
  return k_zoeppritz(pair_of(vp1, vs1, rho1, vp2, vs2, rho2), Angle::from_degrees(angle_deg));
}

namespace {

// Every check but those of the property values; returns the sample count.
std::size_t validate_layout(const AvoReflectivityRequest& request) {
  using quarvel_platform::json::plain_decimal_f32;
  if (request.sample_shape.empty()) fail("avo reflectivity requires a non-empty sample_shape");
  std::uint64_t n = 1;
  for (std::uint64_t dim : request.sample_shape) {
    if (dim == 0) fail("avo reflectivity sample_shape dimensions must be > 0");
    const auto next = quarvel_platform::algo::checked_mul(n, dim);
    if (!next) fail("avo reflectivity sample_shape overflows usize");
    n = *next;
  }
  if (request.angles_deg.empty()) fail("avo reflectivity requires at least one angle");
  for (const auto& f : kFields) {
    const auto& values = request.*f.values;
    if (values.size() != n)
      fail(fmt::format("avo reflectivity field '{}' length mismatch: expected {}, found {}", f.name, n, values.size()));
  }
  for (float angle : request.angles_deg)
    if (!std::isfinite(angle) || angle < 0.0f || !(angle < 90.0f))
      fail(fmt::format("avo reflectivity angles must be finite and in [0, 90), found {}", plain_decimal_f32(angle)));
  return static_cast<std::size_t>(n);
}

}  // namespace

std::size_t validate_request(const AvoReflectivityRequest& request) {
  const std::size_t n = validate_layout(request);
  if (const InvalidValue bad = kAvoLoops.get()->invalid(request, 0, n); bad.found()) fail_invalid(request, bad);
  return n;
}

std::pair<std::vector<float>, std::vector<float>> shuey_intercept_gradient(const AvoReflectivityRequest& request,
                                                                           std::size_t n) {
  const Properties props(request);
  std::pair<std::vector<float>, std::vector<float>> out;
  fresh_output(out.first, n);
  fresh_output(out.second, n);
  std::vector<const char*> failures(block_count(n), nullptr);
  const AvoLoops& loops = *kAvoLoops.get();
  for_each_unit(failures.size(), [&](std::size_t b) {
    const auto [begin, end] = block_range(b, n);
    failures[b] = loops.intercept_gradient(props, begin, end, out.first.data(), out.second.data());
  });
  // The lowest failing sample, whatever the timing.
  for (const char* failure : failures)
    if (failure) fail(failure);
  return out;
}

AvoReflectivityResponse avo_reflectivity(AvoReflectivityRequest request) {
  const std::size_t n = validate_layout(request);
  const AvoReflectivityMethod method = request.method;
  const std::size_t m = request.angles_deg.size();
  const bool complex = ops::avo_method_fills_pp_imag(method);
  const bool terms = ops::avo_method_fills_intercept_gradient(method);

  std::vector<float> intercept;
  std::vector<float> gradient;
  std::vector<float> real;
  std::vector<float> imag;
  try {
    // Side by side: clearing each array is a serial pass of its own.
    std::pair<std::vector<float>*, std::size_t> outputs[4];
    std::size_t count = 0;
    outputs[count++] = {&real, m * n};
    if (complex) outputs[count++] = {&imag, m * n};
    if (terms) {
      outputs[count++] = {&intercept, n};
      outputs[count++] = {&gradient, n};
    }
    for_each_unit(count, [&](std::size_t k) { fresh_output(*outputs[k].first, outputs[k].second); });
  } catch (const std::bad_alloc&) {
    validate_request(request);  // an invalid value is still the error reported
    throw;
  }
  std::vector<Angle> angles;
  angles.reserve(m);
  for (float a : request.angles_deg) angles.push_back(Angle::from_degrees(static_cast<double>(a)));

  // One unit is one angle of one block of samples, filling its range of
  // that angle's n-value slice of the angle-major outputs. The angles of a
  // block come one after another, so its inputs are read from memory once;
  // its first angle also checks the block's values and fills its intercept
  // and gradient.
  const std::size_t blocks = block_count(n);
  std::vector<InvalidValue> invalid(blocks);
  std::vector<const char*> term_failures(terms ? blocks : 0, nullptr);
  std::vector<const char*> failures(m * blocks, nullptr);
  const Properties props(request);
  const AvoLoops& loops = *kAvoLoops.get();
  for_each_unit(blocks * m, [&](std::size_t k) {
    const std::size_t b = k / m;
    const std::size_t a = k % m;
    const auto [begin, end] = block_range(b, n);
    if (a == 0) {
      invalid[b] = loops.invalid(request, begin, end);
      if (terms) term_failures[b] = loops.intercept_gradient(props, begin, end, intercept.data(), gradient.data());
    }
    failures[a * blocks + b] = loops.block(method, props, begin, end, angles[a], real.data() + a * n,
                                           complex ? imag.data() + a * n : nullptr);
  });
  // The failures in the order a serial run meets them, whatever the timing:
  // an invalid value (the first field holding one, its lowest index), then
  // the intercept's lowest failing sample, then the lowest failing angle
  // and, within it, the lowest failing sample. Values computed from invalid
  // inputs are never looked at.
  InvalidValue first_bad;
  for (const InvalidValue& bad : invalid)
    if (bad.before(first_bad)) first_bad = bad;
  if (first_bad.found()) fail_invalid(request, first_bad);
  for (const char* failure : term_failures)
    if (failure) fail(failure);
  for (const char* failure : failures)
    if (failure) fail(failure);

  AvoReflectivityResponse response;
  response.schema_version = request.schema_version;
  response.method = method;
  if (terms) {
    response.intercept_f32le = quarvel_seismic::contracts::F32LeSamples{std::move(intercept)};
    response.gradient_f32le = quarvel_seismic::contracts::F32LeSamples{std::move(gradient)};
  }
  response.pp_real_f32le.values = std::move(real);
  if (complex) response.pp_imag_f32le = quarvel_seismic::contracts::F32LeSamples{std::move(imag)};
  response.sample_shape = std::move(request.sample_shape);
  response.angles_deg = std::move(request.angles_deg);
  return response;
}

}  // namespace quarvel_seismic_runtime::avo_analysis
