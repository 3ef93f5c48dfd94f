#pragma once
// AVO reflectivity: the P-P reflection coefficient of an upper and a lower
// medium at every sample of a grid and every requested angle, by one of nine
// methods. A pure calculation; every failure is a SeismicStoreError whose
// message the user sees word for word.
//
// Inputs are 32-bit values widened to 64 bits; every kernel computes in
// doubles and the results are rounded to 32 bits only when stored.

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "quarvel_platform/cpu/level.hpp"
#include "quarvel_seismic/contracts/avo.hpp"
#include "quarvel_seismic_runtime/analysis/kernel_outcome.hpp"

namespace quarvel_seismic_runtime::avo_analysis {

using quarvel_seismic::contracts::operations::AvoReflectivityMethod;
using quarvel_seismic::contracts::operations::AvoReflectivityRequest;
using quarvel_seismic::contracts::operations::AvoReflectivityResponse;

// The complex number of the exact Zoeppritz kernel. Its arithmetic is the
// plain textbook form on purpose (no scaling in the division, the half-angle
// square root): the results must match what the reference computation gives,
// which std::complex does not promise.
struct Complex64 {
  double re = 0.0;
  double im = 0.0;

  static constexpr Complex64 real(double x) { return {x, 0.0}; }
  friend constexpr Complex64 operator+(Complex64 a, Complex64 b) { return {a.re + b.re, a.im + b.im}; }
  friend constexpr Complex64 operator-(Complex64 a, Complex64 b) { return {a.re - b.re, a.im - b.im}; }
  friend constexpr Complex64 operator*(Complex64 a, Complex64 b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
  }
  friend constexpr Complex64 operator/(Complex64 a, Complex64 b) {
    const double den = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / den, (a.im * b.re - a.re * b.im) / den};
  }
  friend constexpr bool operator==(Complex64, Complex64) = default;
};

// r = sqrt(a² + b²); (sqrt((r + a)/2), ±sqrt((r − a)/2)) with the sign of b,
// so a negative real (a, +0) has the root (0, +sqrt(−a)). Inline, so that the
// kernels' sample loops vectorise (built without errno, sqrt is one
// instruction).
inline Complex64 complex_sqrt(Complex64 z) {
  const double r = std::sqrt(z.re * z.re + z.im * z.im);
  return {std::sqrt((r + z.re) / 2.0), std::copysign(std::sqrt((r - z.re) / 2.0), z.im)};
}

// Returns the sample count n, or throws the first validation failure.
std::size_t validate_request(const AvoReflectivityRequest& request);

// The calculator: validates, evaluates the angles in parallel on the default
// worker pool and returns the response; the request's shape and angles move
// into it.
AvoReflectivityResponse avo_reflectivity(AvoReflectivityRequest request);

// The form of the calculator's block loops at the current processor level:
// the baseline's, x86-64-v3's from AVX2 on, x86-64-v4's from AVX-512 on.
quarvel_platform::cpu::Level avo_loops_form();

struct ShueyTerms {
  double a = 0.0;  // intercept
  double b = 0.0;  // gradient
  double c = 0.0;  // curvature
};

// The kernels' inputs: upper P velocity, S velocity, density, then the same
// three for the lower medium, and the incidence angle in degrees.
struct ElasticPair {
  double vp1, vs1, rho1, vp2, vs2, rho2;
};

analysis::Outcome<ShueyTerms> shuey_terms(const ElasticPair& m);
// The intercept and gradient of every sample, in sample order.
std::pair<std::vector<float>, std::vector<float>> shuey_intercept_gradient(const AvoReflectivityRequest& request,
                                                                           std::size_t n);

// arcsin of x clamped to [-1, 1] when x is finite and |x| <= 1.000000000001;
// otherwise the failure carries `message`.
analysis::Outcome<double> asin_checked(const char* message, double x);
// (b − a)/(b + a); fails when |a + b| <= ε.
analysis::Outcome<double> reflection_contrast(double a, double b);
// (α² − 2β²)/(2(α² − β²)); fails when that denominator is within ε of 0.
analysis::Outcome<double> poissons_ratio(double vp, double vs);

// The element of a property array, widened.
inline double sample_value(const std::vector<float>& values, std::size_t index) {
  return static_cast<double>(values[index]);
}

analysis::Outcome<double> shuey_two_term_pp(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2,
                                            double angle_deg);
analysis::Outcome<double> shuey_pp(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2,
                                   double angle_deg);
analysis::Outcome<double> aki_richards_pp(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2,
                                          double angle_deg);
analysis::Outcome<double> aki_richards_alt_pp(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2,
                                              double angle_deg);
analysis::Outcome<double> fatti_pp(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2,
                                   double angle_deg);
analysis::Outcome<double> bortfeld_pp(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2,
                                      double angle_deg);
analysis::Outcome<double> hilterman_pp(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2,
                                       double angle_deg);
analysis::Outcome<double> approx_zoeppritz_pp(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2,
                                              double angle_deg);
analysis::Outcome<Complex64> zoeppritz_pp(double vp1, double vs1, double rho1, double vp2, double vs2, double rho2,
                                          double angle_deg);

}  // namespace quarvel_seismic_runtime::avo_analysis
