/*
 * Computes velocities, impedances, moduli and ratios from log curves, one sample at a time. Each
 * function describes itself through metadata and input_specs, and its execute looks up the bound
 * curves under the same parameter names that input_specs declares. It then creates the output
 * curve with its unit and description, and fills the values by running a formula over the input
 * samples with detail::map_samples. Formulas that need density first pass it through a
 * DensityUnitRule, so they work in g/cc whatever the curve's unit. An empty optional from a
 * formula marks a sample without a result, and nothing is kept between calls.
 */
#include "quarvel_compute/registry/elastic.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quarvel_compute/registry/log_support.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_compute::registry {

using T = CurveSemanticType;
namespace text = quarvel_platform::text;

namespace {

// About 2.2e-16; the Poisson's ratio formula gives no result when its denominator is no larger
// than this in size.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Trimmed, ASCII letters lower-cased, inner blanks (U+0020) removed.
std::string normalized_density_unit(const std::optional<std::string>& unit) {
  // For example " KG / M3 " becomes "kg/m3". A missing unit gives an empty text, which contains
  // none of the spellings searched for, so the size of each value then decides.
  std::string out;
  for (char c : text::ascii_lower(text::trim(unit ? std::string_view(*unit) : std::string_view())))
    if (c != ' ') out += c;
  return out;
}

// The list holds exactly one allowed type, so in the catalog a curve qualifies by that type and
// not by being numeric.
std::vector<ComputeInputSpec> single(const char* name, T type) { return {SingleCurveInputSpec{name, {type}}}; }

// This is one specification covering two inputs; the catalog turns it into two candidates, left
// before right.
std::vector<ComputeInputSpec> pair(const char* left, T left_type, const char* right, T right_type) {
  return {CurvePairInputSpec{left, {left_type}, right, {right_type}}};
}

// The name given to these three helpers must stay equal to the one in input_specs, because it is
// the key under which the curve is looked up.
const LogCurveData& vp_input(const BoundLogInputs& in) {
  return detail::required_input(in, "vp_curve", "vp curve is required");
}
const LogCurveData& vs_input(const BoundLogInputs& in) {
  return detail::required_input(in, "vs_curve", "vs curve is required");
}
const LogCurveData& density_input(const BoundLogInputs& in) {
  return detail::required_input(in, "density_curve", "density curve is required");
}

// The output type comes from the metadata, so the catalog entry and the computed curve cannot
// disagree about it. The values are left for the caller to fill.
ComputedCurve named_output(const std::optional<std::string>& mnemonic, const ComputeFunctionMetadata& m,
                           std::optional<std::string> unit, std::string description) {
  return detail::output_curve(mnemonic, m.default_output_mnemonic, std::move(unit), std::move(description),
                              m.output_curve_type);
}

}  // namespace

std::optional<double> slowness_to_velocity(double s) {
  // Stops zero from reaching the divisions below, and negative slowness from giving a negative
  // velocity.
  if (s <= 0.0) return std::nullopt;
  // The limit itself still counts as µs/ft: 1000 gives 304.8 m/s, while 1250 is taken as µs/m and
  // gives 800 m/s.
  if (s > 1000.0) return 1'000'000.0 / s;
  // One foot is 0.3048 m and a second has 1,000,000 µs, hence 304,800; a slowness of 100 µs/ft
  // gives 3048 m/s.
  return 304'800.0 / s;
}

DensityUnitRule::DensityUnitRule(const std::optional<std::string>& unit) {
  const std::string u = normalized_density_unit(unit);
  // A substring is enough, so a unit with further text around kg/m3 still counts. The flag makes
  // to_gcc divide every valid value by 1000; without it only values above 10 are divided, so 2650
  // becomes 2.65 and 2.65 stays.
  kg_per_m3_ = u.find("kg/m3") != std::string::npos || u.find("kg/m^3") != std::string::npos ||
               u.find("kg/m\u00b3") != std::string::npos;
}

std::optional<double> density_to_gcc(double value, const std::optional<std::string>& unit) {
  // Reads the unit text again on each call, which suits a single value; the curve loops below
  // build one rule and reuse it.
  return DensityUnitRule(unit).to_gcc(value);
}

std::optional<double> lambda_rho_gpa(double vp, double vs, double r) {
  // Infinity would pass the positive test that follows, so finiteness is checked separately.
  if (!(std::isfinite(vp) && std::isfinite(vs) && std::isfinite(r))) return std::nullopt;
  if (!(vp > 0.0 && vs > 0.0 && r > 0.0)) return std::nullopt;
  // In km/s the squared velocity times g/cc comes out directly in GPa, with no further factor.
  const double a = vp / 1000.0;
  const double b = vs / 1000.0;
  // With vp 3000, vs 1500 and r 2.5 this is 2.5 × (9 − 4.5) = 11.25. It turns negative once vp/vs
  // falls below the square root of 2: 2000, 1500 and 2 give −1.
  return r * (a * a - 2.0 * (b * b));
}

std::optional<double> mu_rho_gpa(double vs, double r) {
  if (!(std::isfinite(vs) && std::isfinite(r))) return std::nullopt;
  if (!(vs > 0.0 && r > 0.0)) return std::nullopt;
  const double b = vs / 1000.0;
  // With vs 2000 and r 2.5 the result is 2.5 × 4 = 10 GPa.
  return r * (b * b);
}

std::map<std::string, double> empty_semantic_parameters() { return {}; }

// ---------------------------------------------------------------- sonic to velocity

ComputeFunctionMetadata SonicToVpFunction::metadata() const {
  // The output type PVelocity is the one vp_curve inputs ask for, so a curve described with it can
  // feed the ratio, impedance and lambda-rho functions.
  return detail::function_metadata("rock_physics:sonic_to_vp", "Sonic to Vp", "Rock Physics",
                                   "Convert compressional slowness to P-wave velocity.", "VP", T::PVelocity,
                                   {"velocity", "rock-physics"});
}
std::vector<ComputeInputSpec> SonicToVpFunction::input_specs() const { return single("sonic_curve", T::Sonic); }
ComputedCurve SonicToVpFunction::execute(const BoundLogInputs& in, const ComputeParameters&,
                                         const std::optional<std::string>& mnemonic) const {
  const LogCurveData& s = detail::required_input(in, "sonic_curve", "sonic_curve is required");
  ComputedCurve out = named_output(mnemonic, metadata(), "m/s", fmt::format("Sonic to Vp from {}", s.curve_name));
  // The unit text of the sonic curve is not consulted; the size of each sample alone picks the
  // conversion, so it is decided sample by sample.
  out.values = detail::map_samples(slowness_to_velocity, s.values);
  return out;
}

ComputeFunctionMetadata ShearSonicToVsFunction::metadata() const {
  // SVelocity is likewise the type that vs_curve inputs accept.
  return detail::function_metadata("rock_physics:shear_sonic_to_vs", "Shear Sonic to Vs", "Rock Physics",
                                   "Convert shear slowness to S-wave velocity.", "VS", T::SVelocity,
                                   {"velocity", "rock-physics"});
}
std::vector<ComputeInputSpec> ShearSonicToVsFunction::input_specs() const {
  return single("shear_sonic_curve", T::ShearSonic);
}
ComputedCurve ShearSonicToVsFunction::execute(const BoundLogInputs& in, const ComputeParameters&,
                                              const std::optional<std::string>& mnemonic) const {
  const LogCurveData& s = detail::required_input(in, "shear_sonic_curve", "shear_sonic_curve is required");
  ComputedCurve out = named_output(mnemonic, metadata(), "m/s", fmt::format("Shear Sonic to Vs from {}", s.curve_name));
  // Shear slowness goes through the same conversion as compressional: 200 µs/ft gives 1524 m/s.
  out.values = detail::map_samples(slowness_to_velocity, s.values);
  return out;
}

// ---------------------------------------------------------------- Vp/Vs

ComputeFunctionMetadata VpVsRatioFunction::metadata() const {
  return detail::function_metadata("rock_physics:vp_vs_ratio", "Vp/Vs Ratio", "Rock Physics",
                                   "Compute Vp/Vs ratio from P-wave and S-wave velocity.", "VPVS", T::VpVsRatio,
                                   {"rock-physics", "elastic"});
}
std::vector<ComputeInputSpec> VpVsRatioFunction::input_specs() const {
  return pair("vp_curve", T::PVelocity, "vs_curve", T::SVelocity);
}
ComputedCurve VpVsRatioFunction::execute(const BoundLogInputs& in, const ComputeParameters&,
                                         const std::optional<std::string>& mnemonic) const {
  const LogCurveData& vp = vp_input(in);
  const LogCurveData& vs = vs_input(in);
  ComputedCurve out = named_output(mnemonic, metadata(), "ratio",
                                   fmt::format("Vp/Vs ratio from {} and {}", vp.curve_name, vs.curve_name));
  out.values = detail::map_samples(
      [](double p, double s) -> std::optional<double> {
        // Besides preventing a division by zero, the comparisons are false for NaN, so such
        // samples give no result. Velocities of 3000 and 1500 give 2.
        if (p > 0.0 && s > 0.0) return p / s;
        return std::nullopt;
      },
      vp.values, vs.values);
  return out;
}

// ---------------------------------------------------------------- impedances

ComputeFunctionMetadata AcousticImpedanceFunction::metadata() const {
  return detail::function_metadata("rock_physics:acoustic_impedance", "Acoustic Impedance", "Rock Physics",
                                   "Multiply P-wave velocity by bulk density.", "AI", T::AcousticImpedance,
                                   {"rock-physics", "impedance"});
}
std::vector<ComputeInputSpec> AcousticImpedanceFunction::input_specs() const {
  return pair("vp_curve", T::PVelocity, "density_curve", T::BulkDensity);
}
ComputedCurve AcousticImpedanceFunction::execute(const BoundLogInputs& in, const ComputeParameters&,
                                                 const std::optional<std::string>& mnemonic) const {
  const LogCurveData& vp = vp_input(in);
  const LogCurveData& rho = density_input(in);
  // This unit holds only because density is brought to g/cc before the product; the velocity is
  // used as it comes.
  ComputedCurve out = named_output(mnemonic, metadata(), "(m/s)*(g/cc)",
                                   fmt::format("Acoustic impedance from {} and {}", vp.curve_name, rho.curve_name));
  // Built once outside the lambda, so the unit text is parsed once per curve and not once per
  // sample.
  const DensityUnitRule density(rho.unit);
  // The velocity enters untested: 0 gives 0, a negative velocity a negative impedance.
  out.values = detail::map_samples(
      [&](double v, double d) -> std::optional<double> {
        // A density of 2500 in kg/m3 and one of 2.5 in g/cc both arrive as 2.5, so a velocity of
        // 3000 gives 7500 either way.
        const auto r = density.to_gcc(d);
        if (!r) return std::nullopt;
        return v * *r;
      },
      vp.values, rho.values);
  return out;
}

ComputeFunctionMetadata ShearImpedanceFunction::metadata() const {
  return detail::function_metadata("rock_physics:shear_impedance", "Shear Impedance", "Rock Physics",
                                   "Multiply S-wave velocity by bulk density.", "SI", T::ShearImpedance,
                                   {"rock-physics", "impedance"});
}
std::vector<ComputeInputSpec> ShearImpedanceFunction::input_specs() const {
  return pair("vs_curve", T::SVelocity, "density_curve", T::BulkDensity);
}
ComputedCurve ShearImpedanceFunction::execute(const BoundLogInputs& in, const ComputeParameters&,
                                              const std::optional<std::string>& mnemonic) const {
  const LogCurveData& vs = vs_input(in);
  const LogCurveData& rho = density_input(in);
  ComputedCurve out = named_output(mnemonic, metadata(), "(m/s)*(g/cc)",
                                   fmt::format("Shear impedance from {} and {}", vs.curve_name, rho.curve_name));
  const DensityUnitRule density(rho.unit);
  out.values = detail::map_samples(
      [&](double v, double d) -> std::optional<double> {
        // Only the density can void a sample here; as with acoustic impedance, the shear velocity
        // is multiplied without a test.
        const auto r = density.to_gcc(d);
        if (!r) return std::nullopt;
        return v * *r;
      },
      vs.values, rho.values);
  return out;
}

// ---------------------------------------------------------------- moduli

ComputeFunctionMetadata LambdaRhoFunction::metadata() const {
  return detail::function_metadata("rock_physics:lambda_rho", "Lambda-Rho", "Rock Physics",
                                   "Compute lambda-rho from Vp, Vs, and bulk density.", "LRHO", T::LambdaRho,
                                   {"rock-physics", "elastic"});
}
std::vector<ComputeInputSpec> LambdaRhoFunction::input_specs() const {
  // A pair specification holds two inputs, so three curves are declared as separate single ones,
  // each with its own catalog candidate.
  return {SingleCurveInputSpec{"vp_curve", {T::PVelocity}}, SingleCurveInputSpec{"vs_curve", {T::SVelocity}},
          SingleCurveInputSpec{"density_curve", {T::BulkDensity}}};
}
ComputedCurve LambdaRhoFunction::execute(const BoundLogInputs& in, const ComputeParameters&,
                                         const std::optional<std::string>& mnemonic) const {
  const LogCurveData& vp = vp_input(in);
  const LogCurveData& vs = vs_input(in);
  const LogCurveData& rho = density_input(in);
  ComputedCurve out =
      named_output(mnemonic, metadata(), "GPa",
                   fmt::format("Lambda-rho from {}, {}, and {}", vp.curve_name, vs.curve_name, rho.curve_name));
  const DensityUnitRule density(rho.unit);
  // The lambda's arguments follow the order of the curves passed at the end; swapping vp and vs
  // there would still compile and give wrong moduli.
  out.values = detail::map_samples(
      [&](double p, double s, double d) -> std::optional<double> {
        const auto r = density.to_gcc(d);
        if (!r) return std::nullopt;
        // Unlike the impedances, velocities are checked too, inside lambda_rho_gpa, so a zero or
        // negative one leaves the sample without a result.
        return lambda_rho_gpa(p, s, *r);
      },
      vp.values, vs.values, rho.values);
  return out;
}

ComputeFunctionMetadata MuRhoFunction::metadata() const {
  return detail::function_metadata("rock_physics:mu_rho", "Mu-Rho", "Rock Physics",
                                   "Compute mu-rho from Vs and bulk density.", "MRHO", T::MuRho,
                                   {"rock-physics", "elastic"});
}
std::vector<ComputeInputSpec> MuRhoFunction::input_specs() const {
  // Two single specifications give the catalog the same two candidates, in the same order, as a
  // pair would.
  return {SingleCurveInputSpec{"vs_curve", {T::SVelocity}}, SingleCurveInputSpec{"density_curve", {T::BulkDensity}}};
}
ComputedCurve MuRhoFunction::execute(const BoundLogInputs& in, const ComputeParameters&,
                                     const std::optional<std::string>& mnemonic) const {
  const LogCurveData& vs = vs_input(in);
  const LogCurveData& rho = density_input(in);
  ComputedCurve out =
      named_output(mnemonic, metadata(), "GPa", fmt::format("Mu-rho from {} and {}", vs.curve_name, rho.curve_name));
  const DensityUnitRule density(rho.unit);
  out.values = detail::map_samples(
      [&](double s, double d) -> std::optional<double> {
        const auto r = density.to_gcc(d);
        if (!r) return std::nullopt;
        // The density is already in g/cc at this point, as mu_rho_gpa requires; it checks the
        // velocity itself.
        return mu_rho_gpa(s, *r);
      },
      vs.values, rho.values);
  return out;
}

// ---------------------------------------------------------------- Poisson's ratio

ComputeFunctionMetadata PoissonsRatioFunction::metadata() const {
  return detail::function_metadata("rock_physics:poissons_ratio", "Poisson's Ratio", "Rock Physics",
                                   "Compute Poisson's ratio from P-wave and S-wave velocity.", "PR", T::PoissonsRatio,
                                   {"rock-physics", "elastic"});
}
std::vector<ComputeInputSpec> PoissonsRatioFunction::input_specs() const {
  return pair("vp_curve", T::PVelocity, "vs_curve", T::SVelocity);
}
ComputedCurve PoissonsRatioFunction::execute(const BoundLogInputs& in, const ComputeParameters&,
                                             const std::optional<std::string>& mnemonic) const {
  const LogCurveData& vp = vp_input(in);
  const LogCurveData& vs = vs_input(in);
  // Poisson's ratio is dimensionless and is given no unit at all, whereas Vp/Vs carries the text
  // "ratio".
  ComputedCurve out = named_output(mnemonic, metadata(), std::nullopt,
                                   fmt::format("Poisson's ratio from {} and {}", vp.curve_name, vs.curve_name));
  out.values = detail::map_samples(
      [](double p, double s) -> std::optional<double> {
        // Written as a negated test so that NaN is rejected along with zero and negative
        // velocities.
        if (!(p > 0.0 && s > 0.0)) return std::nullopt;
        const double ratio = p / s;
        const double q = ratio * ratio;
        // The formula is (q − 2) / (2(q − 1)) with q the squared Vp/Vs. A ratio of 2 gives q = 4,
        // d = 6 and a result of 2/6, about 0.333.
        const double d = 2.0 * (q - 1.0);
        // Equal velocities give q = 1 and d = 0, so the sample gets no result where the division
        // would be by zero. A ratio between 1 and the square root of 2 gives a negative value,
        // which is kept.
        if (std::fabs(d) > kEpsilon) return (q - 2.0) / d;
        return std::nullopt;
      },
      vp.values, vs.values);
  return out;
}

}  // namespace quarvel_compute::registry
