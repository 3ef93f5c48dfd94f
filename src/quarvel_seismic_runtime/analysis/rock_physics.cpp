/*
 * Computes one derived value per sample from Vp, Vs and density arrays, or from AVO intercept and
 * gradient arrays. A calculator first turns the sample shape into a count, checks array lengths
 * against it, then checks the scalars its method needs. It then hands a per-sample kernel to a
 * chunked parallel evaluator, which returns floats in sample order or throws for the lowest
 * failing index. Kernels work in double and report bad samples as static text, so nothing is
 * thrown inside the parallel loop. For the two elastic impedances, reference means are taken over
 * the whole arrays first, stored in the response, and read back for the kernels.
 */
#include "quarvel_seismic_runtime/analysis/rock_physics.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_seismic_runtime/failure.hpp"

namespace quarvel_seismic_runtime::rock_physics {

namespace parallel = quarvel_platform::parallel;
namespace ops = quarvel_seismic::contracts::operations;
using analysis::Outcome;
using quarvel_seismic::contracts::F32LeSamples;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr const char* kPoissonCollapsed = "Poisson's ratio denominator collapses for the provided samples";
// These strings serve twice: as the field name in error messages and as the key under which the
// response reports the value used.
constexpr std::string_view kIncidentAngleKey = "incident_angle_deg";
constexpr std::string_view kChiAngleKey = "chi_angle_deg";
constexpr std::string_view kInterceptScalarKey = "intercept_scalar";
// The four reference keys are written by impedance_semantic_parameters and read by
// impedance_reference_terms_from_map, so both sides must keep using the same constants.
constexpr const char* kReferenceVp = "normalization_reference_vp_m_per_s";
constexpr const char* kReferenceVs = "normalization_reference_vs_m_per_s";
constexpr const char* kReferenceDensity = "normalization_reference_density_g_cc";
constexpr const char* kVelocityRatioK = "velocity_ratio_k";

inline double sq(double x) { return x * x; }
inline double radians(double deg) { return deg * (std::numbers::pi / 180.0); }
// The isfinite test is needed for positive infinity, which would pass the comparison with zero;
// NaN fails either way.
inline bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

[[noreturn]] void fail_required(std::string_view name) { fail(fmt::format("'{}' is required for this method", name)); }

// Samples per work item: enough to amortise scheduling, small enough to
// balance across the workers.
constexpr std::size_t kChunk = 4096;

// Evaluates `kernel(i)` for every sample index in parallel on the default
// worker pool and returns the values in sample order; when samples fail, the
// failure of the lowest failing index is thrown.
template <typename Kernel>
std::vector<float> evaluate_samples(std::size_t n, const Kernel& kernel) {
  std::vector<float> values(n);
  // Rounds up so that a partial last chunk is counted: 10000 samples give 14095 / 4096 = 3 chunks,
  // the last holding samples 8192 to 9999.
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  // Each chunk has its own slot, so workers never write to the same element and no lock is needed.
  std::vector<const char*> failures(chunks, nullptr);
  // Chunks after a chunk that already failed cannot hold the lowest failure.
  std::atomic<std::size_t> first_failed_chunk{chunks};
  parallel::parallel_for(parallel::Range(0, chunks, 1), [&](const parallel::Range& range) {
    for (std::size_t c = range.begin(); c != range.end(); ++c) {
      // The comparison is strict because lower chunks must still run: after chunk 5 fails, chunk 3
      // may yet hold an earlier failure. Returning drops only higher chunks of this range. A stale
      // relaxed read costs extra work but cannot change the result.
      if (c > first_failed_chunk.load(std::memory_order_relaxed)) return;
      const std::size_t end = std::min(n, (c + 1) * kChunk);
      for (std::size_t i = c * kChunk; i < end; ++i) {
        const Outcome<double> r = kernel(i);
        if (!r.ok()) {
          failures[c] = r.error;
          std::size_t seen = first_failed_chunk.load(std::memory_order_relaxed);
          // Lowers the shared index to the minimum of itself and c. A failed exchange reloads
          // seen, so the loop ends once this chunk is stored or another worker has stored a lower
          // or equal one.
          while (c < seen && !first_failed_chunk.compare_exchange_weak(seen, c, std::memory_order_relaxed)) {
          }
          // Samples run in ascending order within a chunk, so stopping at the first failure keeps
          // the lowest one in the slot.
          break;
        }
        values[i] = static_cast<float>(r.value);
      }
    }
  });
  // Scanning slots in chunk order finds the lowest failing sample whichever worker finished first.
  // The throw happens here, on the calling thread, and discards the partly filled values.
  for (const char* failure : failures)
    if (failure) fail(failure);
  return values;
}

// Runs a kernel of two or three per-sample inputs over their arrays.
template <auto Kernel>
std::vector<float> evaluate_2(std::size_t n, const std::vector<float>& a, const std::vector<float>& b) {
  // The kernel is a template argument, so each instantiation calls a known function. Inputs are
  // widened to double here, and the result is narrowed to float only when stored.
  return evaluate_samples(n,
                          [&](std::size_t i) { return Kernel(static_cast<double>(a[i]), static_cast<double>(b[i])); });
}
template <auto Kernel>
std::vector<float> evaluate_3(std::size_t n, const std::vector<float>& a, const std::vector<float>& b,
                              const std::vector<float>& c) {
  return evaluate_samples(n, [&](std::size_t i) {
    return Kernel(static_cast<double>(a[i]), static_cast<double>(b[i]), static_cast<double>(c[i]));
  });
}

// Returns from the enclosing kernel when the value is zero, negative, infinite or NaN. The order
// of these checks in a kernel decides which input is blamed when several are bad.
#define QUARVEL_CHECK_POSITIVE(field, value)                                             \
  do {                                                                                   \
    if (!positive_finite(value)) return Outcome<double>::fail((field).positive_message); \
  } while (false)

}  // namespace

// ---------------------------------------------------------------- validators

std::size_t validate_sample_shape(const std::vector<std::uint64_t>& shape) {
  if (shape.empty()) fail("'sample_shape' must contain at least one dimension");
  std::uint64_t n = 1;
  for (std::uint64_t dim : shape) {
    if (dim == 0) fail("'sample_shape' cannot contain zero-length dimensions");
    // Checks before accepting each product, since a wrapped count could match a short array by
    // accident. For example, 2^33 times 2^31 does not fit in 64 bits and fails, while {100, 50,
    // 20} gives 100000.
    const auto next = quarvel_platform::algo::checked_mul(n, dim);
    if (!next) fail("'sample_shape' overflows total sample count");
    n = *next;
  }
  return static_cast<std::size_t>(n);
}

// The evaluators index the arrays without bounds checks, so every array must pass through here
// before a kernel reads it.
void validate_exact_len(std::string_view name, const std::vector<float>& values, std::size_t n) {
  if (values.size() != n) fail(fmt::format("'{}' length {} does not match sample count {}", name, values.size(), n));
}

const std::vector<float>* optional_samples(const std::optional<std::vector<float>>& values, std::string_view name,
                                           std::size_t n) {
  // Absence is not an error yet, because whether an input is needed depends on the method. An
  // array that is present must match in length even if the method ignores it.
  if (!values) return nullptr;
  validate_exact_len(name, *values, n);
  // The pointer refers into the caller's optional, so it is valid only while that object lives
  // unchanged.
  return &*values;
}

const std::vector<float>& required_samples(const std::vector<float>* values, std::string_view name) {
  if (!values) fail_required(name);
  return *values;
}

Outcome<double> validate_positive_sample(const SampleField& field, double value) {
  if (!positive_finite(value)) return Outcome<double>::fail(field.positive_message);
  return {value};
}

Outcome<double> validate_finite_sample(const SampleField& field, double value) {
  if (!std::isfinite(value)) return Outcome<double>::fail(field.finite_message);
  return {value};
}

double validate_finite_scalar(std::optional<float> value, std::string_view name) {
  if (!value) fail_required(name);
  const double v = static_cast<double>(*value);
  if (!std::isfinite(v)) fail(fmt::format("'{}' must contain finite samples", name));
  return v;
}

double validate_incident_angle(std::optional<float> angle_deg) {
  const double v = validate_finite_scalar(angle_deg, kIncidentAngleKey);
  // 90 degrees is excluded because the elastic impedance exponent uses the squared tangent, which
  // grows without bound there.
  if (!(v >= 0.0 && v < 90.0)) fail("'incident_angle_deg' must be in [0, 90)");
  return v;
}

double validate_chi_angle(std::optional<float> angle_deg) {
  const double v = validate_finite_scalar(angle_deg, kChiAngleKey);
  // Both ends are allowed, unlike the incident angle, because chi enters only through sine and
  // cosine.
  if (!(v >= -90.0 && v <= 90.0)) fail("'chi_angle_deg' must be in [-90, 90]");
  return v;
}

// ---------------------------------------------------------------- impedance terms

ImpedanceReferenceTerms impedance_reference_terms(const std::vector<float>& vp, const std::vector<float>& vs,
                                                  const std::vector<float>& density) {
  double sum_vp = 0.0, sum_vs = 0.0, sum_density = 0.0, sum_k = 0.0;
  std::size_t count = 0;
  const std::size_t n = std::min({vp.size(), vs.size(), density.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const double a = vp[i], b = vs[i], r = density[i];
    // A sample counts only if all three values are usable, so the four means cover the same
    // samples. The impedance kernels reject such a sample later, so skipping it here does not hide
    // it from the caller.
    if (!positive_finite(a) || !positive_finite(b) || !positive_finite(r)) continue;
    sum_vp += a;
    sum_vs += b;
    sum_density += r;
    // Averages the squared ratios rather than squaring a ratio of means. With Vp 2000 and 4000 and
    // Vs 1000 twice, this gives (0.25 + 0.0625) / 2 = 0.15625, not (1000 / 3000)^2 = 0.111.
    sum_k += sq(b / a);
    ++count;
  }
  // Also guards the divisions below against a zero count.
  if (count == 0) fail("elastic impedance methods require at least one positive finite Vp, Vs, and density sample");
  const double c = static_cast<double>(count);
  return {sum_vp / c, sum_vs / c, sum_density / c, sum_k / c};
}

SemanticParameters impedance_semantic_parameters(std::string_view angle_key, const ImpedanceReferenceTerms& terms,
                                                 double angle_deg) {
  SemanticParameters p;
  p.emplace(std::string(angle_key), angle_deg);
  p.emplace(kReferenceVp, terms.vp_m_per_s);
  p.emplace(kReferenceVs, terms.vs_m_per_s);
  p.emplace(kReferenceDensity, terms.density_g_cc);
  p.emplace(kVelocityRatioK, terms.velocity_ratio_k);
  return p;
}

ImpedanceReferenceTerms impedance_reference_terms_from_map(const SemanticParameters& parameters) {
  return {parameters.at(kReferenceVp), parameters.at(kReferenceVs), parameters.at(kReferenceDensity),
          parameters.at(kVelocityRatioK)};
}

std::optional<std::string> unit_for_method(RockPhysicsAttributeMethod method) {
  const auto unit = ops::rock_physics_attribute_unit(method);
  // A method without a unit yields an empty optional instead of a failure.
  if (!unit) return std::nullopt;
  return std::string(*unit);
}

// ---------------------------------------------------------------- kernels

Outcome<double> acoustic_impedance_sample(double vp, double density) {
  QUARVEL_CHECK_POSITIVE(kVp, vp);
  QUARVEL_CHECK_POSITIVE(kDensity, density);
  return {vp * density};
}

Outcome<double> shear_impedance_sample(double vs, double density) {
  QUARVEL_CHECK_POSITIVE(kVs, vs);
  QUARVEL_CHECK_POSITIVE(kDensity, density);
  return {vs * density};
}

Outcome<double> lambda_rho_sample(double vp, double vs, double density) {
  QUARVEL_CHECK_POSITIVE(kVp, vp);
  QUARVEL_CHECK_POSITIVE(kVs, vs);
  QUARVEL_CHECK_POSITIVE(kDensity, density);
  // Dividing by 1000 converts m/s to km/s before squaring. Vp 3000, Vs 1500 and density 2.2 give
  // 2.2 * (9 - 2 * 2.25) = 9.9. The result is negative when Vp is below the square root of two
  // times Vs.
  return {density * (sq(vp / 1000.0) - 2.0 * sq(vs / 1000.0))};
}

Outcome<double> mu_rho_sample(double vs, double density) {
  QUARVEL_CHECK_POSITIVE(kVs, vs);
  QUARVEL_CHECK_POSITIVE(kDensity, density);
  // With Vs 1500 and density 2.2 this is 2.2 * 2.25 = 4.95.
  return {density * sq(vs / 1000.0)};
}

Outcome<double> vp_vs_ratio_sample(double vp, double vs) {
  QUARVEL_CHECK_POSITIVE(kVp, vp);
  QUARVEL_CHECK_POSITIVE(kVs, vs);
  return {vp / vs};
}

Outcome<double> poissons_ratio_sample(double vp, double vs) {
  QUARVEL_CHECK_POSITIVE(kVp, vp);
  QUARVEL_CHECK_POSITIVE(kVs, vs);
  // Only the squared velocity ratio matters: Vp 3000 and Vs 1500 give r = 4, a denominator of 6
  // and a result of 2 / 6 = 0.333.
  const double r = sq(vp / vs);
  const double den = 2.0 * (r - 1.0);
  // Equal velocities give r = 1 and a zero denominator, so they are reported as a failure instead
  // of dividing. Ratios below one pass this check with a negative denominator.
  if (std::fabs(den) <= kEpsilon) return Outcome<double>::fail(kPoissonCollapsed);
  return {(r - 2.0) / den};
}

Outcome<double> normalized_elastic_impedance_sample(const ImpedanceReferenceTerms& terms, double vp, double vs,
                                                    double density, double angle_deg) {
  QUARVEL_CHECK_POSITIVE(kVp, vp);
  QUARVEL_CHECK_POSITIVE(kVs, vs);
  QUARVEL_CHECK_POSITIVE(kDensity, density);
  const double theta = radians(angle_deg);
  const double sin2 = sq(std::sin(theta));
  const double k = terms.velocity_ratio_k;
  // At angle 0 the exponents are a = 1, b = 0 and c = 1, so the result reduces to Vp times
  // density. At 30 degrees with k = 0.25 they are about 1.333, -0.5 and 0.75.
  const double a = 1.0 + sq(std::tan(theta));
  const double b = -8.0 * k * sin2;
  const double c = 1.0 - 4.0 * k * sin2;
  const double alpha0 = terms.vp_m_per_s, beta0 = terms.vs_m_per_s, rho0 = terms.density_g_cc;
  // The reference exponents complement the sample exponents, so each pair cancels to a net power:
  // one for Vp, zero for Vs, one for density. This keeps the result on the scale of acoustic
  // impedance at every angle.
  const double product = std::pow(vp, a) * std::pow(vs, b) * std::pow(density, c) * std::pow(alpha0, 1.0 - a) *
                         std::pow(beta0, -b) * std::pow(rho0, 1.0 - c);
  // An infinite product, or the NaN from infinity times zero, falls through to the form below.
  if (std::isfinite(product)) return {product};
  // At steep angles the exponent a grows past 80 and the unnormalised powers
  // overflow or vanish although the impedance itself is finite; the same
  // value in normalised form stays in range.
  return {alpha0 * rho0 * std::pow(vp / alpha0, a) * std::pow(vs / beta0, b) * std::pow(density / rho0, c)};
}

Outcome<double> extended_elastic_impedance_sample(const ImpedanceReferenceTerms& terms, double vp, double vs,
                                                  double density, double chi_deg) {
  QUARVEL_CHECK_POSITIVE(kVp, vp);
  QUARVEL_CHECK_POSITIVE(kVs, vs);
  QUARVEL_CHECK_POSITIVE(kDensity, density);
  const double chi = radians(chi_deg);
  const double k = terms.velocity_ratio_k;
  // At chi 0 the exponents are 1, 0 and 1, which gives Vp times density. At 90 degrees with k =
  // 0.25 they are close to 1, -2 and -1.
  const double p = std::cos(chi) + std::sin(chi);
  const double q = -8.0 * k * std::sin(chi);
  const double r = std::cos(chi) - 4.0 * k * std::sin(chi);
  const double alpha0 = terms.vp_m_per_s, beta0 = terms.vs_m_per_s, rho0 = terms.density_g_cc;
  // Works on ratios to the reference means from the start, so a sample equal to those means yields
  // alpha0 * rho0 for any chi.
  return {(alpha0 * rho0) * std::pow(vp / alpha0, p) * std::pow(vs / beta0, q) * std::pow(density / rho0, r)};
}

#undef QUARVEL_CHECK_POSITIVE

// ---------------------------------------------------------------- calculators

RockPhysicsAttributeResponse rock_physics_attribute(RockPhysicsAttributeRequest request) {
  using M = RockPhysicsAttributeMethod;
  const std::size_t n = validate_sample_shape(request.sample_shape);
  // These pointers refer into the request, which this function owns by value, so the arrays must
  // not be moved out before evaluation ends.
  const auto* vp = optional_samples(request.vp_m_per_s, kVp.name, n);
  const auto* vs = optional_samples(request.vs_m_per_s, kVs.name, n);
  const auto* density = optional_samples(request.density_g_cc, kDensity.name, n);

  RockPhysicsAttributeResponse response;
  response.schema_version = request.schema_version;
  response.method = request.method;
  response.unit = unit_for_method(request.method);

  // A missing input fails every sample alike, so it is reported once here,
  // in the order of the method's inputs.
  std::vector<float> values;
  switch (request.method) {
    case M::AcousticImpedance: {
      const auto& a = required_samples(vp, kVp.name);
      const auto& r = required_samples(density, kDensity.name);
      values = evaluate_2<acoustic_impedance_sample>(n, a, r);
      break;
    }
    case M::ShearImpedance: {
      const auto& b = required_samples(vs, kVs.name);
      const auto& r = required_samples(density, kDensity.name);
      values = evaluate_2<shear_impedance_sample>(n, b, r);
      break;
    }
    case M::LambdaRho: {
      const auto& a = required_samples(vp, kVp.name);
      const auto& b = required_samples(vs, kVs.name);
      const auto& r = required_samples(density, kDensity.name);
      values = evaluate_3<lambda_rho_sample>(n, a, b, r);
      break;
    }
    case M::MuRho: {
      const auto& b = required_samples(vs, kVs.name);
      const auto& r = required_samples(density, kDensity.name);
      values = evaluate_2<mu_rho_sample>(n, b, r);
      break;
    }
    case M::VpVsRatio: {
      const auto& a = required_samples(vp, kVp.name);
      const auto& b = required_samples(vs, kVs.name);
      values = evaluate_2<vp_vs_ratio_sample>(n, a, b);
      break;
    }
    case M::PoissonsRatio: {
      const auto& a = required_samples(vp, kVp.name);
      const auto& b = required_samples(vs, kVs.name);
      values = evaluate_2<poissons_ratio_sample>(n, a, b);
      break;
    }
    case M::ElasticImpedance:
    case M::ExtendedElasticImpedance: {
      const bool extended = request.method == M::ExtendedElasticImpedance;
      // The angle is checked before the arrays, so a request lacking both is told about the angle
      // first.
      const double angle = extended ? validate_chi_angle(request.chi_angle_deg)
                                    : validate_incident_angle(request.incident_angle_deg);
      const auto& a = required_samples(vp, kVp.name);
      const auto& b = required_samples(vs, kVs.name);
      const auto& c = required_samples(density, kDensity.name);
      const std::string_view key = extended ? kChiAngleKey : kIncidentAngleKey;
      // The means need complete arrays, so this runs before any sample is evaluated and fails if
      // no sample is usable.
      response.semantic_parameters = impedance_semantic_parameters(key, impedance_reference_terms(a, b, c), angle);
      // The kernels use exactly the values that the response reports.
      const ImpedanceReferenceTerms terms = impedance_reference_terms_from_map(response.semantic_parameters);
      const double used_angle = response.semantic_parameters.at(std::string(key));
      // Both kernels have the same signature, so one function pointer serves both methods, and the
      // loop below needs no branch on the method.
      const auto kernel = extended ? extended_elastic_impedance_sample : normalized_elastic_impedance_sample;
      values = evaluate_samples(n, [&](std::size_t i) {
        return kernel(terms, static_cast<double>(a[i]), static_cast<double>(b[i]), static_cast<double>(c[i]),
                      used_angle);
      });
      break;
    }
  }
  response.values_f32le = F32LeSamples{std::move(values)};
  // Moved only now that the count has been taken from it and evaluation is over.
  response.sample_shape = std::move(request.sample_shape);
  return response;
}

AvoInterceptGradientAttributeResponse avo_intercept_gradient_attribute(AvoInterceptGradientAttributeRequest request) {
  const std::size_t n = validate_sample_shape(request.sample_shape);
  // Both arrays are mandatory here, so their lengths are checked directly, with no optional step.
  validate_exact_len(kIntercept.name, request.intercept, n);
  validate_exact_len(kGradient.name, request.gradient, n);

  AvoInterceptGradientAttributeResponse response;
  response.schema_version = request.schema_version;
  response.method = request.method;
  // Both attributes take a finite intercept and gradient per sample.
  const auto evaluate = [&](auto formula) {
    // The explicit return type is needed because the braced return at the end cannot be deduced.
    return evaluate_samples(n, [&](std::size_t i) -> Outcome<double> {
      // Intercept is tested first, so its message wins when both values of a sample are not
      // finite. Zero and negative values are accepted, unlike in the rock physics kernels.
      const auto in = validate_finite_sample(kIntercept, request.intercept[i]);
      if (!in.ok()) return in;
      const auto g = validate_finite_sample(kGradient, request.gradient[i]);
      if (!g.ok()) return g;
      return {formula(in.value, g.value)};
    });
  };
  std::vector<float> values;
  if (request.method == AvoInterceptGradientAttributeMethod::FluidFactor) {
    const double s = validate_finite_scalar(request.intercept_scalar, kInterceptScalarKey);
    response.semantic_parameters.emplace(kInterceptScalarKey, s);
    // With a scalar of 1.5, intercept 0.1 and gradient -0.2 give -0.2 - 0.15 = -0.35.
    values = evaluate([s](double in, double g) { return g - s * in; });
  } else {
    const double chi_deg = validate_chi_angle(request.chi_angle_deg);
    response.semantic_parameters.emplace(kChiAngleKey, chi_deg);
    const double chi = radians(chi_deg);
    // Computed once, since chi is the same for all samples.
    const double cos_chi = std::cos(chi), sin_chi = std::sin(chi);
    // Chi 0 returns the intercept and 90 degrees essentially the gradient. At 45 degrees,
    // intercept 0.1 and gradient -0.2 give about -0.0707.
    values = evaluate([=](double in, double g) { return in * cos_chi + g * sin_chi; });
  }
  response.values_f32le = F32LeSamples{std::move(values)};
  response.sample_shape = std::move(request.sample_shape);
  return response;
}

}  // namespace quarvel_seismic_runtime::rock_physics
