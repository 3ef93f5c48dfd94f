#pragma once
// Gassmann fluid substitution: the bulk density, P-wave and S-wave velocity
// the logged rock would have with its pore fluid replaced. The shear modulus
// is unchanged; the bulk modulus and the density change. Moduli in GPa,
// densities in g/cc, velocities in m/s.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarvel_compute/registry/interfaces.hpp"

namespace quarvel_compute::registry {

struct GassmannParameters {
  double k0 = 37.0;      // mineral bulk modulus
  double kfl1 = 2.3;     // initial fluid bulk modulus
  double kfl2 = 0.05;    // substituted fluid bulk modulus
  double rho_fl1 = 1.0;  // initial fluid density
  double rho_fl2 = 0.2;  // substituted fluid density
  friend bool operator==(const GassmannParameters&, const GassmannParameters&) = default;
};

// The five definitions every Gassmann function declares (minimum 1e-6, no
// maximum).
std::vector<ComputeParameterDefinition> gassmann_parameters();
// The five values in definition order, each with its default as fallback.
GassmannParameters resolve_gassmann_parameters(const ComputeParameters& parameters);

// A porosity as a fraction: by its unit ("%", "pct", "percent" or "pu"
// anywhere, any case) or, above 1, read as percent; nothing for a value that
// is not finite, is negative, or is not within 0..1 once converted.
std::optional<double> porosity_to_fraction(const std::optional<std::string>& unit, double value);

// porosity_to_fraction with the unit text read once for a whole curve.
class PorosityUnitRule {
 public:
  explicit PorosityUnitRule(const std::optional<std::string>& unit);
  std::optional<double> to_fraction(double value) const;

 private:
  bool percent_ = false;
};

// The substituted (Vp, Vs) of one sample, or nothing when any step rejects
// it (units that do not convert, a velocity or porosity not positive, the
// mineral modulus equal to the rock's or a fluid's, a result not finite or
// not positive).
std::optional<std::pair<double, double>> gassmann_substitution_sample(const std::optional<std::string>& density_unit,
                                                                      const std::optional<std::string>& porosity_unit,
                                                                      const GassmannParameters& parameters, double vp,
                                                                      double vs, double density, double porosity);

class GassmannFunction : public LogComputeFunction {
 public:
  std::vector<ComputeParameterDefinition> parameters() const override { return gassmann_parameters(); }
};

class GassmannSubstitutedDensityFunction final : public GassmannFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class GassmannSubstitutedVpFunction final : public GassmannFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class GassmannSubstitutedVsFunction final : public GassmannFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

}  // namespace quarvel_compute::registry
