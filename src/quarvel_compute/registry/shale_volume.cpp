/*
 * Turns a gamma-ray curve into a shale-volume curve by one of three transforms. `execute` fetches
 * the bound curve and the two baselines, rescales samples so that gr_min becomes 0 and gr_max
 * becomes 1, and hands each rescaled value to `shale_volume`, which limits the result to 0..1. The
 * transform fixed at construction selects both the formula and the entry from `names_of`, so the
 * metadata and the output curve carry the same name and mnemonic.
 */
#include "quarvel_compute/registry/shale_volume.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quarvel_compute/registry/binding.hpp"
#include "quarvel_compute/registry/log_support.hpp"
#include "quarvel_core/error.hpp"

namespace quarvel_compute::registry {

using T = CurveSemanticType;

namespace {

// Below 0 gives 0, above 1 gives 1, anything else (NaN included) is kept.
double clamp_unit(double x) {
  if (x < 0.0) return 0.0;
  if (x > 1.0) return 1.0;
  return x;
}

struct TransformNames {
  const char* id;
  const char* name;
  const char* mnemonic;
};

TransformNames names_of(ShaleVolumeTransform t) {
  switch (t) {
    case ShaleVolumeTransform::Linear: return {"petro:vshale_linear", "VShale (Linear)", "VSH_LIN"};
    case ShaleVolumeTransform::Clavier: return {"petro:vshale_clavier", "VShale (Clavier)", "VSH_CLAV"};
    // Steiber leaves the switch for the shared return, so every path returns a value, even for an
    // enum value outside the three.
    case ShaleVolumeTransform::Steiber: break;
  }
  return {"petro:vshale_steiber", "VShale (Steiber)", "VSH_STEI"};
}

}  // namespace

double shale_volume(ShaleVolumeTransform transform, double igr) {
  switch (transform) {
    case ShaleVolumeTransform::Linear: return clamp_unit(igr);
    case ShaleVolumeTransform::Clavier: {
      const double i = igr < 0.0 ? 0.0 : igr;
      // The constants make the ends meet: index 0 gives 1.7 - sqrt(2.89) = 0 and index 1 gives 1.7
      // - sqrt(0.49) = 1.
      const double t = 3.38 - (i + 0.7) * (i + 0.7);
      // Above an index of about 1.138 `t` is negative and has no real root, so the result is set
      // to 1; NaN fails the comparison and ends there too.
      return clamp_unit(t >= 0.0 ? 1.7 - std::sqrt(t) : 1.0);
    }
    case ShaleVolumeTransform::Steiber: break;
  }
  const double i = clamp_unit(igr);
  // With `i` held to 0..1 the divisor stays within 1..3; index 0.5 gives 0.5 / 2 = 0.25.
  const double d = 3.0 - 2.0 * i;
  return clamp_unit(d > 0.0 ? i / d : 1.0);
}

ComputeFunctionMetadata ShaleVolumeFunction::metadata() const {
  const TransformNames n = names_of(transform_);
  return detail::function_metadata(n.id, n.name, "Petrophysics", fmt::format("Calculate {} from gamma ray.", n.name),
                                   n.mnemonic, T::VShale, {"petrophysics", "vshale"});
}

std::vector<ComputeInputSpec> ShaleVolumeFunction::input_specs() const {
  return {SingleCurveInputSpec{"gr_curve", {T::GammaRay}}};
}

std::vector<ComputeParameterDefinition> ShaleVolumeFunction::parameters() const {
  return {number_param("gr_min", "GR Clean", "Gamma ray in clean sand.", 30.0, 0.0, std::nullopt, "gAPI"),
          number_param("gr_max", "GR Shale", "Gamma ray in shale.", 100.0, 0.0, std::nullopt, "gAPI")};
}

ComputedCurve ShaleVolumeFunction::execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                                           const std::optional<std::string>& output_mnemonic) const {
  const LogCurveData& gr = detail::required_input(inputs, "gr_curve", "gamma ray curve is required");
  const double gr_min = numeric_param_value(parameters, "gr_min", 30.0);
  const double gr_max = numeric_param_value(parameters, "gr_max", 100.0);
  // Equal baselines would divide by zero below, and reversed ones would flip the index.
  if (gr_max <= gr_min) throw quarvel_core::LasError::validation("gr_max must be greater than gr_min");
  const double range = gr_max - gr_min;
  const TransformNames n = names_of(transform_);
  ComputedCurve out = detail::output_curve(output_mnemonic, n.mnemonic, std::string("v/v"),
                                           fmt::format("{} from {}", n.name, gr.curve_name), T::VShale);
  out.values = detail::map_samples([&](double x) { return shale_volume(transform_, (x - gr_min) / range); }, gr.values);
  return out;
}

}  // namespace quarvel_compute::registry
