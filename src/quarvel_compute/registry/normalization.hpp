#pragma once
// The four log functions that transform one numeric curve whatever it
// measures (moving average, z-score, min-max scaling, gap flags), and the
// centred moving average the row smoothing functions share.

#include <cstddef>
#include <optional>
#include <vector>

#include "quarvel_compute/registry/interfaces.hpp"

namespace quarvel_compute::registry {

// The centred moving average over optional values: a window of 0 acts as 1,
// an even one as the next odd one; each output is the in-order sum (from +0)
// of the present values of its own window, cut at both ends, divided by
// their count, or missing when the window holds none. A present NaN makes
// every output whose window holds it NaN.
std::vector<std::optional<double>> moving_average_values(const std::vector<std::optional<double>>& values,
                                                         std::size_t window);

class MovingAverageFunction final : public LogComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class ZScoreNormalizeFunction final : public LogComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class MinMaxScaleFunction final : public LogComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class GapFlagFunction final : public LogComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

}  // namespace quarvel_compute::registry
