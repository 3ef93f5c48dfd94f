/*
 * Turns P-velocity, S-velocity and density curves into two angle-dependent impedance logs. Each
 * execute looks up its three curves, checks its angle, averages the usable positions into
 * reference terms, and then folds angle and terms into a per-run struct whose sample() is mapped
 * over the curves. Averaging and mapping both convert density by a DensityUnitRule built from the
 * same curve's unit, so samples and references share one scale. The public per-sample functions
 * build the same structs, which keeps their results equal to those of a run.
 */
#include "quarvel_compute/registry/elastic_impedance.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "quarvel_compute/registry/binding.hpp"
#include "quarvel_compute/registry/elastic.hpp"
#include "quarvel_compute/registry/log_support.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/number_format.hpp"

namespace quarvel_compute::registry {

using detail::is_missing;
using quarvel_core::LasError;
using quarvel_platform::json::plain_decimal;
using T = CurveSemanticType;

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The exponents are fractional and may be negative: std::pow gives NaN for a negative base with a
// fractional exponent, and infinity for a zero base with a negative one. Both are kept out here,
// as are NaN and infinite inputs.
bool usable(double vp, double vs, double r) {
  return std::isfinite(vp) && std::isfinite(vs) && std::isfinite(r) && vp > 0.0 && vs > 0.0 && r > 0.0;
}

// What stays the same for every sample of one run; the constant factors are
// kept apart so each sample still multiplies them in the formula's order.
struct ElasticImpedanceTerms {
  double a, b, c;
  double vp0_factor, vs0_factor, rho0_factor;

  // With k = 0.25 at 30 degrees, tan² is 1/3 and sin² is 0.25, so a = 4/3, b = -0.5 and c = 0.75.
  ElasticImpedanceTerms(double angle_deg, const ImpedanceReferenceTerms& t) {
    const double theta = radians(angle_deg);
    const double tan_theta = std::tan(theta);
    const double sin_theta = std::sin(theta);
    const double sin2 = sin_theta * sin_theta;
    a = 1.0 + tan_theta * tan_theta;
    b = -8.0 * t.k * sin2;
    c = 1.0 - 4.0 * t.k * sin2;
    // Each reference exponent complements the sample's own: a and 1 - a add up to 1, b and -b to
    // 0. The result therefore keeps the dimension of velocity times density at every angle.
    vp0_factor = std::pow(t.vp0, 1.0 - a);
    vs0_factor = std::pow(t.vs0, -b);
    rho0_factor = std::pow(t.rho0, 1.0 - c);
  }

  std::optional<double> sample(double vp, double vs, double r) const {
    if (!usable(vp, vs, r)) return std::nullopt;
    // At angle 0 the exponents are 1, 0 and 1 and all three factors are 1, so this reduces to vp *
    // r, for example 3000 * 2.5 = 7500.
    return std::pow(vp, a) * std::pow(vs, b) * std::pow(r, c) * vp0_factor * vs0_factor * rho0_factor;
  }
};

struct ExtendedElasticImpedanceTerms {
  double p, q, s;
  // Held by value, because sample() still needs the references after construction to form its
  // ratios.
  ImpedanceReferenceTerms t;

  // With k = 0.25 and chi = 45 degrees, p is about 1.414, q about -1.414 and s about 0, so density
  // drops out and equal vp and vs ratios cancel.
  ExtendedElasticImpedanceTerms(double chi_deg, const ImpedanceReferenceTerms& terms) : t(terms) {
    const double chi = radians(chi_deg);
    const double cos_chi = std::cos(chi);
    const double sin_chi = std::sin(chi);
    p = cos_chi + sin_chi;
    q = -8.0 * t.k * sin_chi;
    s = cos_chi - 4.0 * t.k * sin_chi;
  }

  std::optional<double> sample(double vp, double vs, double r) const {
    if (!usable(vp, vs, r)) return std::nullopt;
    // A sample equal to the references has three ratios of 1 and yields vp0 * rho0 whatever chi
    // is.
    return t.vp0 * t.rho0 * std::pow(vp / t.vp0, p) * std::pow(vs / t.vs0, q) * std::pow(r / t.rho0, s);
  }
};

std::vector<ComputeInputSpec> impedance_inputs() {
  return {SingleCurveInputSpec{"vp_curve", {T::PVelocity}}, SingleCurveInputSpec{"vs_curve", {T::SVelocity}},
          SingleCurveInputSpec{"density_curve", {T::BulkDensity}}};
}

// Holds references only, so the curves behind the bound inputs must outlive it.
struct BoundImpedanceCurves {
  const LogCurveData& vp;
  const LogCurveData& vs;
  const LogCurveData& density;
};

// The lookups are separate statements so that their order is fixed: with several inputs absent,
// the error names vp before vs and vs before density.
BoundImpedanceCurves impedance_curves(const BoundLogInputs& in) {
  const LogCurveData& vp = detail::required_input(in, "vp_curve", "vp curve is required");
  const LogCurveData& vs = detail::required_input(in, "vs_curve", "vs curve is required");
  const LogCurveData& density = detail::required_input(in, "density_curve", "density curve is required");
  return {vp, vs, density};
}

// Terms is any type with sample(vp, vs, r), where r is in g/cc. A density that does not convert
// leaves that output sample empty instead of failing the run.
template <typename Terms>
std::vector<std::optional<double>> impedance_values(const BoundImpedanceCurves& c, const Terms& terms) {
  const DensityUnitRule density(c.density.unit);
  return detail::map_samples(
      [&](double vp, double vs, double d) -> std::optional<double> {
        const auto r = density.to_gcc(d);
        if (!r) return std::nullopt;
        return terms.sample(vp, vs, *r);
      },
      c.vp.values, c.vs.values, c.density.values);
}

}  // namespace

std::optional<ImpedanceReferenceTerms> impedance_reference_terms(const LogCurveData& vp, const LogCurveData& vs,
                                                                 const LogCurveData& density) {
  const DensityUnitRule rule(density.unit);
  const std::size_t n = std::min({vp.values.size(), vs.values.size(), density.values.size()});
  double sum_vp = 0.0, sum_vs = 0.0, sum_rho = 0.0, sum_k = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = vp.values[i], s = vs.values[i], d = density.values[i];
    // A position counts as a whole or not at all. One bad sample drops the other two with it, so
    // all four means cover the same positions.
    if (is_missing(p) || is_missing(s) || is_missing(d)) continue;
    const auto r = rule.to_gcc(d);
    if (!r || p <= 0.0 || s <= 0.0) continue;
    const double ratio = s / p;
    sum_vp += p;
    sum_vs += s;
    sum_rho += *r;
    // This averages the squared ratios, which differs from squaring the average: ratios 0.5 and
    // 0.4 give 0.205, not 0.2025.
    sum_k += ratio * ratio;
    ++count;
  }
  // Without a usable position the divisions below would be 0 / 0; both execute methods turn the
  // empty result into a validation error.
  if (count == 0) return std::nullopt;
  const double c = static_cast<double>(count);
  return ImpedanceReferenceTerms{sum_vp / c, sum_vs / c, sum_rho / c, sum_k / c};
}

std::map<std::string, double> impedance_semantic_parameters(std::string_view angle_key, double angle_deg,
                                                            const ImpedanceReferenceTerms& terms) {
  return {{std::string(angle_key), angle_deg},
          {"normalization_reference_density_g_cc", terms.rho0},
          {"normalization_reference_vp_m_per_s", terms.vp0},
          {"normalization_reference_vs_m_per_s", terms.vs0},
          {"velocity_ratio_k", terms.k}};
}

std::optional<double> normalized_elastic_impedance_sample(double vp, double vs, double density_gcc, double angle_deg,
                                                          const ImpedanceReferenceTerms& terms) {
  // sample() repeats this check; testing first spares a rejected sample the trigonometry and
  // powers of the constructor.
  if (!usable(vp, vs, density_gcc)) return std::nullopt;
  return ElasticImpedanceTerms(angle_deg, terms).sample(vp, vs, density_gcc);
}

std::optional<double> extended_elastic_impedance_sample(double vp, double vs, double density_gcc, double chi_deg,
                                                        const ImpedanceReferenceTerms& terms) {
  if (!usable(vp, vs, density_gcc)) return std::nullopt;
  return ExtendedElasticImpedanceTerms(chi_deg, terms).sample(vp, vs, density_gcc);
}

// ---------------------------------------------------------------- elastic impedance

ComputeFunctionMetadata ElasticImpedanceFunction::metadata() const {
  return detail::function_metadata("rock_physics:elastic_impedance", "Elastic Impedance", "Rock Physics",
                                   "Compute normalized elastic impedance from Vp, Vs, and bulk density.", "EI",
                                   T::ElasticImpedance, {"rock-physics", "impedance", "avo"});
}

std::vector<ComputeInputSpec> ElasticImpedanceFunction::input_specs() const { return impedance_inputs(); }

std::vector<ComputeParameterDefinition> ElasticImpedanceFunction::parameters() const {
  // The upper bound of 89 is tighter than the check in execute, so 89.5 is refused through the
  // registry but accepted by a direct call.
  return {number_param("angle_deg", "Incident Angle", "Incident angle in degrees for normalized elastic impedance.",
                       0.0, 0.0, 89.0, "deg")};
}

ComputedCurve ElasticImpedanceFunction::execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                                                const std::optional<std::string>& output_mnemonic) const {
  // The order of steps decides which error is reported when several things are wrong: inputs
  // first, then the angle, then the reference terms.
  const BoundImpedanceCurves curves = impedance_curves(inputs);
  const double angle = numeric_param_value(parameters, "angle_deg", 0.0);
  // NaN compares false with both bounds, so only the isfinite test catches it. At 90 degrees the
  // tangent is so large that the powers overflow or vanish, hence the open upper end.
  if (!std::isfinite(angle) || angle < 0.0 || angle >= 90.0)
    throw LasError::validation("parameter 'angle_deg' must be in [0, 90) degrees");
  const auto terms = impedance_reference_terms(curves.vp, curves.vs, curves.density);
  if (!terms) throw LasError::validation("elastic impedance requires at least one positive Vp, Vs, and density sample");
  ComputedCurve out =
      detail::output_curve(output_mnemonic, "EI", std::string("(m/s)*(g/cc)"),
                           fmt::format("Elastic impedance from {}, {}, and {} at {} deg", curves.vp.curve_name,
                                       curves.vs.curve_name, curves.density.curve_name, plain_decimal(angle)),
                           T::ElasticImpedance);
  out.semantic_parameters = impedance_semantic_parameters("incident_angle_deg", angle, *terms);
  // The struct is built once here, so the trigonometry and the reference powers are not repeated
  // for each sample.
  out.values = impedance_values(curves, ElasticImpedanceTerms(angle, *terms));
  return out;
}

// ---------------------------------------------------------------- extended elastic impedance

ComputeFunctionMetadata ExtendedElasticImpedanceFunction::metadata() const {
  return detail::function_metadata("rock_physics:extended_elastic_impedance", "Extended Elastic Impedance",
                                   "Rock Physics",
                                   "Compute rotated extended elastic impedance from Vp, Vs, and bulk density.", "EEI",
                                   T::ExtendedElasticImpedance, {"rock-physics", "impedance", "avo"});
}

std::vector<ComputeInputSpec> ExtendedElasticImpedanceFunction::input_specs() const { return impedance_inputs(); }

std::vector<ComputeParameterDefinition> ExtendedElasticImpedanceFunction::parameters() const {
  // These bounds equal the inclusive range that execute checks, so the registry and a direct call
  // accept the same angles.
  return {number_param("chi_deg", "Chi Rotation", "Rotation angle chi in degrees for extended elastic impedance.", 0.0,
                       -90.0, 90.0, "deg")};
}

ComputedCurve ExtendedElasticImpedanceFunction::execute(const BoundLogInputs& inputs,
                                                        const ComputeParameters& parameters,
                                                        const std::optional<std::string>& output_mnemonic) const {
  const BoundImpedanceCurves curves = impedance_curves(inputs);
  const double chi = numeric_param_value(parameters, "chi_deg", 0.0);
  // Both ends are allowed because sine and cosine stay bounded: at 90 degrees p is about 1, q
  // about -8k and s about -4k.
  if (!std::isfinite(chi) || chi < -90.0 || chi > 90.0)
    throw LasError::validation("parameter 'chi_deg' must be in [-90, 90] degrees");
  const auto terms = impedance_reference_terms(curves.vp, curves.vs, curves.density);
  if (!terms)
    throw LasError::validation("extended elastic impedance requires at least one positive Vp, Vs, and density sample");
  ComputedCurve out = detail::output_curve(
      output_mnemonic, "EEI", std::string("(m/s)*(g/cc)"),
      fmt::format("Extended elastic impedance from {}, {}, and {} at chi {} deg", curves.vp.curve_name,
                  curves.vs.curve_name, curves.density.curve_name, plain_decimal(chi)),
      T::ExtendedElasticImpedance);
  // The key differs from the incident angle's, so the recorded parameters tell which kind of angle
  // was used.
  out.semantic_parameters = impedance_semantic_parameters("chi_angle_deg", chi, *terms);
  out.values = impedance_values(curves, ExtendedElasticImpedanceTerms(chi, *terms));
  return out;
}

}  // namespace quarvel_compute::registry
