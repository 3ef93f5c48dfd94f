#pragma once
// Shale volume from a gamma-ray log: the linear, Clavier and Steiber
// transforms of the gamma-ray index (GR - gr_min) / (gr_max - gr_min).
// Values are fractions of rock volume, unit "v/v".

#include "quarvel_compute/registry/interfaces.hpp"

namespace quarvel_compute::registry {

enum class ShaleVolumeTransform { Linear, Clavier, Steiber };

// The shale volume of one gamma-ray index by a transform, clamped to 0..1
// (NaN is kept by the linear transform; the other two give 1 for it).
double shale_volume(ShaleVolumeTransform transform, double gamma_ray_index);

class ShaleVolumeFunction : public LogComputeFunction {
 public:
  explicit ShaleVolumeFunction(ShaleVolumeTransform transform) : transform_(transform) {}
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;

 private:
  ShaleVolumeTransform transform_;
};

class VShaleLinearFunction final : public ShaleVolumeFunction {
 public:
  VShaleLinearFunction() : ShaleVolumeFunction(ShaleVolumeTransform::Linear) {}
};
class VShaleClavierFunction final : public ShaleVolumeFunction {
 public:
  VShaleClavierFunction() : ShaleVolumeFunction(ShaleVolumeTransform::Clavier) {}
};
class VShaleSteiberFunction final : public ShaleVolumeFunction {
 public:
  VShaleSteiberFunction() : ShaleVolumeFunction(ShaleVolumeTransform::Steiber) {}
};

}  // namespace quarvel_compute::registry
