#pragma once
// The two checks between a caller's request and a function body: binding the
// caller's curves to the function's curve inputs (types, then one shared depth
// axis), and validating parameter values against their definitions. Plus the
// numeric parameter reader every built-in function uses. Every failure is a
// LasError of the Validation kind, thrown at the first failing step.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarvel_compute/registry/input_specs.hpp"
#include "quarvel_compute/registry/interfaces.hpp"

namespace quarvel_compute::registry {

// The caller's map from input name to the `curve_name` of one of its curves.
using CurveBindings = std::map<std::string, std::string>;

// The caller's curves by `curve_name`; of two with one name the later wins.
using CurvesByName = std::unordered_map<std::string_view, const LogCurveData*>;

struct ResolvedLogInputs {
  BoundLogInputs inputs;                      // references into the caller's curves
  std::vector<ComputeInputBinding> bindings;  // in binding order, for the manifest
};

// Whether the bound curves' depths are compared, or are known to be one
// index (held apart from the curves, whose own are empty).
enum class DepthCheck { EachCurve, Shared };

// Binds every curve input of `specs` in order (left before right within a
// pair), then checks the shared depths unless `depths` says they are one
// index. A row-kind specification fails with "function '{function_id}' is
// not supported for log execution" once the specifications before it are
// bound. The result refers into `curves`.
ResolvedLogInputs resolve_log_input_bindings(std::string_view function_id, const std::vector<ComputeInputSpec>& specs,
                                             const std::vector<LogCurveData>& curves,
                                             const CurveBindings& curve_bindings,
                                             DepthCheck depths = DepthCheck::EachCurve);

// One binding step: the input's bound curve, its type check, then the entry
// in `bound` (replacing an earlier one of the same name) and in `bindings`.
void bind_curve_input(const CurvesByName& curves, BoundLogInputs& bound, std::vector<ComputeInputBinding>& bindings,
                      const CurveBindings& curve_bindings, const std::string& input_name,
                      const std::vector<CurveSemanticType>& allowed_types);

// An empty list accepts any type.
void ensure_allowed_type(std::string_view input_name, CurveSemanticType type,
                         const std::vector<CurveSemanticType>& allowed_types);

// The input whose name sorts first is the reference; every other must have as
// many depths and none more than 1e-9 away (a NaN difference passes).
void ensure_shared_depths(const BoundLogInputs& bound);

// Checks each definition in order. A value of another variant than its
// definition counts as absent; values no definition names are ignored.
// Changes nothing: function bodies read the caller's map again.
void validate_compute_parameters(const std::vector<ComputeParameterDefinition>& definitions,
                                 const ComputeParameters& values);

// The caller's Number under `name`, else the fallback; without either fails
// with "parameter '{}' is required". No bounds are checked.
double numeric_param_value(const ComputeParameters& values, const std::string& name, std::optional<double> fallback);

}  // namespace quarvel_compute::registry
