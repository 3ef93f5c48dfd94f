/*
 * Fills the metadata and output records of the log functions and looks up their bound curves by
 * name. `required_input` goes through `find_input` and turns its null into a validation error, so
 * a caller gets a reference it need not test. An output curve leaves here without samples, which
 * the caller assigns afterwards.
 */
#include "quarvel_compute/registry/log_support.hpp"

#include <utility>

#include "quarvel_core/error.hpp"

namespace quarvel_compute::registry::detail {

ComputeFunctionMetadata function_metadata(std::string_view id, std::string_view name, std::string_view category,
                                          std::string_view description, std::string_view default_output_mnemonic,
                                          CurveSemanticType output_curve_type,
                                          std::initializer_list<std::string_view> tags) {
  ComputeFunctionMetadata m;
  m.id = std::string(id);
  // "core:gap_flag" gives "core"; without a colon `find` returns npos and the whole id is taken.
  m.provider = std::string(id.substr(0, id.find(':')));
  m.name = std::string(name);
  m.category = std::string(category);
  m.description = std::string(description);
  m.default_output_mnemonic = std::string(default_output_mnemonic);
  m.output_curve_type = output_curve_type;
  for (std::string_view t : tags) m.tags.emplace_back(t);
  return m;
}

const LogCurveData* find_input(const BoundLogInputs& inputs, const std::string& name) {
  auto it = inputs.find(name);
  // Points at the caller's curve, not into the map, so it is valid while that curve lives.
  return it == inputs.end() ? nullptr : &it->second.get();
}

const LogCurveData& required_input(const BoundLogInputs& inputs, const std::string& name, std::string_view message) {
  if (const LogCurveData* c = find_input(inputs, name)) return *c;
  throw quarvel_core::LasError::validation(std::string(message));
}

ComputedCurve output_curve(const std::optional<std::string>& output_mnemonic, std::string_view default_mnemonic,
                           std::optional<std::string> unit, std::string description, CurveSemanticType type) {
  ComputedCurve c;
  // Only an absent mnemonic takes the default; an empty one is kept.
  c.curve_name = output_mnemonic ? *output_mnemonic : std::string(default_mnemonic);
  c.original_mnemonic = c.curve_name;
  c.unit = std::move(unit);
  c.description = std::move(description);
  c.semantic_type = type;
  return c;
}

}  // namespace quarvel_compute::registry::detail
