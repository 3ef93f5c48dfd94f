/*
 * Helpers for describing compute inputs and parameters: joining type names for messages, reading a
 * definition's name and building number parameters.
 */
#include "quarvel_compute/registry/input_specs.hpp"

namespace quarvel_compute::registry {

std::string joined_display_names(const std::vector<CurveSemanticType>& types) {
  std::string out;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += ", ";
    out += semantics::display_name(types[i]);
  }
  return out;
}

const std::string& parameter_name(const ComputeParameterDefinition& definition) {
  // The explicit return type matters: without it the lambda would return a copy, and the function
  // a dangling reference.
  return std::visit([](const auto& d) -> const std::string& { return d.name; }, definition);
}

ComputeParameterDefinition number_param(std::string_view name, std::string_view label, std::string_view description,
                                        std::optional<double> default_value, std::optional<double> min,
                                        std::optional<double> max, std::optional<std::string_view> unit) {
  NumberParameterDefinition d;
  d.name = std::string(name);
  d.label = std::string(label);
  d.description = std::string(description);
  d.default_value = default_value;
  d.min = min;
  d.max = max;
  // An absent unit leaves the field at its default, while absent limits are copied through as they
  // are.
  if (unit) d.unit = std::string(*unit);
  return d;
}

}  // namespace quarvel_compute::registry
