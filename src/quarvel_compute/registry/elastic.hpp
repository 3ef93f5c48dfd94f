#pragma once
// Elastic log conversions: sonic and shear sonic slowness to velocity, and
// velocities with bulk density into Vp/Vs, acoustic and shear impedance,
// lambda-rho, mu-rho and Poisson's ratio. None takes a parameter; every
// per-sample problem gives a missing entry, never a failure.
//
// Units: velocities are m/s (their unit text is never read); a slowness is
// µs/m above 1000, else µs/ft; a density is g/cc unless its unit says
// kg/m3 or its value is above 10.

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "quarvel_compute/registry/interfaces.hpp"

namespace quarvel_compute::registry {

// A slowness in µs/ft or µs/m (by its size) as a velocity in m/s; nothing at
// or below 0 (a NaN passes and gives NaN).
std::optional<double> slowness_to_velocity(double slowness);

// A bulk density in g/cc, read by its curve's unit text and else by its size;
// nothing for a value that is not finite or not positive.
std::optional<double> density_to_gcc(double value, const std::optional<std::string>& unit);

// density_to_gcc with the unit text read once for a whole curve.
class DensityUnitRule {
 public:
  explicit DensityUnitRule(const std::optional<std::string>& unit);
  std::optional<double> to_gcc(double value) const {
    if (!std::isfinite(value) || value <= 0.0) return std::nullopt;
    if (kg_per_m3_ || value > 10.0) return value / 1000.0;
    return value;
  }

 private:
  bool kg_per_m3_ = false;
};

// r × ((vp/1000)² − 2 × (vs/1000)²) in GPa, or nothing unless all three are
// finite and positive; the result may be zero or negative.
std::optional<double> lambda_rho_gpa(double vp, double vs, double density_gcc);
// r × (vs/1000)² in GPa, or nothing unless both are finite and positive.
std::optional<double> mu_rho_gpa(double vs, double density_gcc);

// The semantic parameters of a log output that has none.
std::map<std::string, double> empty_semantic_parameters();

// The eight conversions take no parameter.
class ElasticConversionFunction : public LogComputeFunction {
 public:
  std::vector<ComputeParameterDefinition> parameters() const override { return {}; }
};

class SonicToVpFunction final : public ElasticConversionFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class ShearSonicToVsFunction final : public ElasticConversionFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class VpVsRatioFunction final : public ElasticConversionFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class AcousticImpedanceFunction final : public ElasticConversionFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class ShearImpedanceFunction final : public ElasticConversionFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class LambdaRhoFunction final : public ElasticConversionFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class MuRhoFunction final : public ElasticConversionFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class PoissonsRatioFunction final : public ElasticConversionFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

}  // namespace quarvel_compute::registry
