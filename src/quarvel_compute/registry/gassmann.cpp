/*
 * Replaces the pore fluid of logged rock sample by sample and returns the resulting bulk density,
 * P-wave or S-wave velocity curve. Each execute looks up its bound curves, resolves the five fluid
 * and mineral parameters, builds the unit rules once per curve, then maps the samples. Density and
 * porosity are converted to g/cc and a fraction before any formula sees them. Both velocity
 * functions share one routine and one per-sample kernel, while the density function needs only the
 * mass balance. A sample that fails a check becomes a missing value and does not stop the curve.
 */
#include "quarvel_compute/registry/gassmann.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quarvel_compute/registry/binding.hpp"
#include "quarvel_compute/registry/elastic.hpp"
#include "quarvel_compute/registry/log_support.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_compute::registry {

using T = CurveSemanticType;
namespace text = quarvel_platform::text;

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kMinimum = 1e-6;

bool finite_positive(double x) { return std::isfinite(x) && x > 0.0; }

// The per-sample steps after the unit conversions, on g/cc and a fraction.
std::optional<std::pair<double, double>> substitute(const GassmannParameters& g, double vp, double vs, double rho,
                                                    double phi) {
  // Zero porosity has to go here because the formula for a divides by phi. NaN passes these
  // comparisons and is caught by the finite_positive checks below.
  if (vp <= 0.0 || vs <= 0.0 || phi <= 0.0) return std::nullopt;
  // Density in g/cc times velocity in m/s squared is 1e6 times the modulus in GPa: 2.3 and 1500
  // m/s give mu = 5.175.
  const double mu = rho * (vs * vs) * 1e-6;
  // Bulk modulus of the rock with its initial fluid: 2.3 with 3000 m/s gives 20.7 - 6.9 = 13.8
  // GPa. It is positive only while vp squared exceeds 4/3 of vs squared, so vs = 1500 needs vp
  // above about 1732.
  const double k1 = rho * (vp * vp) * 1e-6 - (4.0 / 3.0) * mu;
  if (!finite_positive(mu) || !finite_positive(k1)) return std::nullopt;
  // Each of these differences is a divisor in the formula for a. The tolerance is absolute, in
  // GPa, not relative to the moduli.
  if (std::fabs(g.k0 - k1) <= kEpsilon || std::fabs(g.k0 - g.kfl1) <= kEpsilon || std::fabs(g.k0 - g.kfl2) <= kEpsilon)
    return std::nullopt;
  // Mass balance over the pore space: 2.3 - 0.25 * 1.0 + 0.25 * 0.2 = 2.1. Keep the order of
  // operations the same as in the density function, since the tests compare results exactly.
  const double rho2 = rho - phi * g.rho_fl1 + phi * g.rho_fl2;
  if (!finite_positive(rho2)) return std::nullopt;
  // a stands for K2 / (K0 - K2), so the unknown K2 is found without solving for the dry frame.
  // With the defaults and the sample above: 0.5948 - 0.2651 + 0.0054 = 0.3351.
  const double a = k1 / (g.k0 - k1) - g.kfl1 / (phi * (g.k0 - g.kfl1)) + g.kfl2 / (phi * (g.k0 - g.kfl2));
  if (!std::isfinite(a)) return std::nullopt;
  // At a = -1 the next division would be by zero.
  if (std::fabs(1.0 + a) <= kEpsilon) return std::nullopt;
  // Solves a = K2 / (K0 - K2) for K2: 37 * 0.3351 / 1.3351 is about 9.29 GPa. With a positive K0,
  // an a between -1 and 0 gives a negative K2, which is rejected next.
  const double k2 = g.k0 * a / (1.0 + a);
  if (!finite_positive(k2)) return std::nullopt;
  const double p = (k2 + (4.0 / 3.0) * mu) / rho2;
  // The shear modulus is carried over unchanged, so Vs moves only through the density.
  const double s = mu / rho2;
  if (!finite_positive(p) || !finite_positive(s)) return std::nullopt;
  // GPa over g/cc is (km/s) squared, hence the factor 1000 to get m/s. The order is Vp, then Vs,
  // and callers pick by position.
  return std::pair{1000.0 * std::sqrt(p), 1000.0 * std::sqrt(s)};
}

// The names here must match those that the execute paths look up with required_input.
std::vector<ComputeInputSpec> gassmann_inputs(bool velocities) {
  std::vector<ComputeInputSpec> specs;
  if (velocities) {
    specs.push_back(SingleCurveInputSpec{"vp_curve", {T::PVelocity}});
    specs.push_back(SingleCurveInputSpec{"vs_curve", {T::SVelocity}});
  }
  specs.push_back(SingleCurveInputSpec{"density_curve", {T::BulkDensity}});
  specs.push_back(SingleCurveInputSpec{"porosity_curve", {T::EffectivePorosity, T::NeutronPorosity}});
  return specs;
}

// The substituted velocity (first or second of the pair) of every position.
ComputedCurve substituted_velocity(const BoundLogInputs& in, const ComputeParameters& parameters,
                                   const std::optional<std::string>& mnemonic, bool shear) {
  // The lookup order decides which error is reported when several curves are absent: vp, vs,
  // density, then porosity.
  const LogCurveData& vp = detail::required_input(in, "vp_curve", "vp curve is required");
  const LogCurveData& vs = detail::required_input(in, "vs_curve", "vs curve is required");
  const LogCurveData& rho = detail::required_input(in, "density_curve", "density curve is required");
  const LogCurveData& phi = detail::required_input(in, "porosity_curve", "porosity curve is required");
  const GassmannParameters g = resolve_gassmann_parameters(parameters);
  ComputedCurve out =
      detail::output_curve(mnemonic, shear ? "VS_GASS" : "VP_GASS", std::string("m/s"),
                           fmt::format("Gassmann substituted {} from {}, {}, {}, and {}", shear ? "Vs" : "Vp",
                                       vp.curve_name, vs.curve_name, rho.curve_name, phi.curve_name),
                           shear ? T::SVelocity : T::PVelocity);
  const DensityUnitRule density(rho.unit);
  const PorosityUnitRule porosity(phi.unit);
  // The lambda's parameters follow the order of the value lists passed after it; swapping two
  // would compile and give wrong results.
  out.values = detail::map_samples(
      [&](double p, double s, double d, double f) -> std::optional<double> {
        const auto r = density.to_gcc(d);
        if (!r) return std::nullopt;
        const auto fraction = porosity.to_fraction(f);
        if (!fraction) return std::nullopt;
        const auto v = substitute(g, p, s, *r, *fraction);
        if (!v) return std::nullopt;
        // Both velocities are computed and one is dropped, so for the same inputs the Vp and Vs
        // curves are missing at the same positions.
        return shear ? v->second : v->first;
      },
      vp.values, vs.values, rho.values, phi.values);
  return out;
}

}  // namespace

// The defaults are repeated in resolve_gassmann_parameters and in the member initializers of
// GassmannParameters, so change all three together. The minimum is just above zero, which shuts
// out zero and negative moduli and densities.
std::vector<ComputeParameterDefinition> gassmann_parameters() {
  return {number_param("matrix_bulk_modulus_gpa", "Matrix Bulk Modulus", "Mineral frame bulk modulus K0 in GPa.", 37.0,
                       kMinimum, std::nullopt, "GPa"),
          number_param("initial_fluid_bulk_modulus_gpa", "Initial Fluid Bulk Modulus",
                       "Initial pore-fluid bulk modulus Kfl1 in GPa.", 2.3, kMinimum, std::nullopt, "GPa"),
          number_param("substituted_fluid_bulk_modulus_gpa", "Substituted Fluid Bulk Modulus",
                       "Substituted pore-fluid bulk modulus Kfl2 in GPa.", 0.05, kMinimum, std::nullopt, "GPa"),
          number_param("initial_fluid_density_gcc", "Initial Fluid Density", "Initial pore-fluid density in g/cc.", 1.0,
                       kMinimum, std::nullopt, "g/cc"),
          number_param("substituted_fluid_density_gcc", "Substituted Fluid Density",
                       "Substituted pore-fluid density in g/cc.", 0.2, kMinimum, std::nullopt, "g/cc")};
}

GassmannParameters resolve_gassmann_parameters(const ComputeParameters& p) {
  GassmannParameters g;
  g.k0 = numeric_param_value(p, "matrix_bulk_modulus_gpa", 37.0);
  g.kfl1 = numeric_param_value(p, "initial_fluid_bulk_modulus_gpa", 2.3);
  g.kfl2 = numeric_param_value(p, "substituted_fluid_bulk_modulus_gpa", 0.05);
  g.rho_fl1 = numeric_param_value(p, "initial_fluid_density_gcc", 1.0);
  g.rho_fl2 = numeric_param_value(p, "substituted_fluid_density_gcc", 0.2);
  return g;
}

// Lower-casing comes first because the markers are lower case and matched as substrings. An absent
// unit becomes empty text, matches nothing and leaves the decision to the size of each value.
PorosityUnitRule::PorosityUnitRule(const std::optional<std::string>& unit) {
  const std::string u = text::ascii_lower(text::trim(unit ? std::string_view(*unit) : std::string_view()));
  for (const char* marker : {"%", "pct", "percent", "pu"})
    if (u.find(marker) != std::string::npos) percent_ = true;
}

std::optional<double> PorosityUnitRule::to_fraction(double value) const {
  if (!std::isfinite(value) || value < 0.0) return std::nullopt;
  // The division happens at most once: 25 with "%" gives 0.25, not 0.0025. Without a marker 1
  // stays 1.0 while 1.5 becomes 0.015; with one, 0.25 becomes 0.0025.
  const double fraction = percent_ || value > 1.0 ? value / 100.0 : value;
  // The value is already known not to be negative, so only the upper bound can fail here, as for
  // 150, which becomes 1.5.
  if (fraction >= 0.0 && fraction <= 1.0) return fraction;
  return std::nullopt;
}

std::optional<double> porosity_to_fraction(const std::optional<std::string>& unit, double value) {
  return PorosityUnitRule(unit).to_fraction(value);
}

// Reads both unit texts on every call, then goes through the same kernel as the curve functions,
// so the two agree for equal inputs.
std::optional<std::pair<double, double>> gassmann_substitution_sample(const std::optional<std::string>& density_unit,
                                                                      const std::optional<std::string>& porosity_unit,
                                                                      const GassmannParameters& parameters, double vp,
                                                                      double vs, double density, double porosity) {
  const auto rho = density_to_gcc(density, density_unit);
  if (!rho) return std::nullopt;
  const auto phi = porosity_to_fraction(porosity_unit, porosity);
  if (!phi) return std::nullopt;
  return substitute(parameters, vp, vs, *rho, *phi);
}

// ---------------------------------------------------------------- density

ComputeFunctionMetadata GassmannSubstitutedDensityFunction::metadata() const {
  // The default mnemonic here is repeated as the fallback in execute; keep the two equal.
  return detail::function_metadata("rock_physics:gassmann_substituted_density", "Gassmann Substituted Density",
                                   "Rock Physics",
                                   "Compute substituted bulk density from porosity and fluid properties.", "RHOB_GASS",
                                   T::BulkDensity, {"rock-physics", "gassmann"});
}

std::vector<ComputeInputSpec> GassmannSubstitutedDensityFunction::input_specs() const { return gassmann_inputs(false); }

ComputedCurve GassmannSubstitutedDensityFunction::execute(const BoundLogInputs& in, const ComputeParameters& parameters,
                                                          const std::optional<std::string>& mnemonic) const {
  const LogCurveData& rho = detail::required_input(in, "density_curve", "density curve is required");
  const LogCurveData& phi = detail::required_input(in, "porosity_curve", "porosity curve is required");
  const GassmannParameters g = resolve_gassmann_parameters(parameters);
  ComputedCurve out = detail::output_curve(
      mnemonic, "RHOB_GASS", std::string("g/cc"),
      fmt::format("Gassmann substituted density from {} and {}", rho.curve_name, phi.curve_name), T::BulkDensity);
  const DensityUnitRule density(rho.unit);
  const PorosityUnitRule porosity(phi.unit);
  out.values = detail::map_samples(
      [&](double d, double f) -> std::optional<double> {
        const auto r = density.to_gcc(d);
        if (!r) return std::nullopt;
        const auto fraction = porosity.to_fraction(f);
        // The mass balance would return the density unchanged at zero porosity, but the sample is
        // dropped to match the velocity curves.
        if (!fraction || *fraction <= 0.0) return std::nullopt;
        // No modulus takes part, so a density can be present where the velocities are missing, for
        // example when K0 equals Kfl1.
        const double rho2 = *r - *fraction * g.rho_fl1 + *fraction * g.rho_fl2;
        // A heavy initial fluid can push the result below zero: 2.3 - 0.25 * 20 + 0.25 * 0.2 =
        // -2.65.
        if (!finite_positive(rho2)) return std::nullopt;
        return rho2;
      },
      rho.values, phi.values);
  return out;
}

// ---------------------------------------------------------------- velocities

ComputeFunctionMetadata GassmannSubstitutedVpFunction::metadata() const {
  return detail::function_metadata("rock_physics:gassmann_substituted_vp", "Gassmann Substituted Vp", "Rock Physics",
                                   "Compute substituted P-wave velocity from Gassmann fluid substitution.", "VP_GASS",
                                   T::PVelocity, {"rock-physics", "gassmann"});
}

std::vector<ComputeInputSpec> GassmannSubstitutedVpFunction::input_specs() const { return gassmann_inputs(true); }

ComputedCurve GassmannSubstitutedVpFunction::execute(const BoundLogInputs& in, const ComputeParameters& parameters,
                                                     const std::optional<std::string>& mnemonic) const {
  return substituted_velocity(in, parameters, mnemonic, false);
}

ComputeFunctionMetadata GassmannSubstitutedVsFunction::metadata() const {
  return detail::function_metadata("rock_physics:gassmann_substituted_vs", "Gassmann Substituted Vs", "Rock Physics",
                                   "Compute substituted S-wave velocity from Gassmann fluid substitution.", "VS_GASS",
                                   T::SVelocity, {"rock-physics", "gassmann"});
}

std::vector<ComputeInputSpec> GassmannSubstitutedVsFunction::input_specs() const { return gassmann_inputs(true); }

ComputedCurve GassmannSubstitutedVsFunction::execute(const BoundLogInputs& in, const ComputeParameters& parameters,
                                                     const std::optional<std::string>& mnemonic) const {
  return substituted_velocity(in, parameters, mnemonic, true);
}

}  // namespace quarvel_compute::registry
