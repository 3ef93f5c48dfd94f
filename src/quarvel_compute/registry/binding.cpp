/*
 * Turns a log request into references a function body can read, stopping at the first mismatch.
 * Resolution indexes the caller's curves by name, passes each curve input through a lookup and a
 * type check, then compares depth vectors across the bound set unless told that they share one
 * index. Parameter checking is a separate pass that only reads; the numeric reader goes back to
 * the same map with its own fallback, so a default accepted by the check is not carried over.
 * Sample data is not copied: the resolved inputs refer into the caller's vector, which must
 * outlive them and not reallocate.
 */
#include "quarvel_compute/registry/binding.hpp"

#include <cmath>
#include <cstddef>
#include <type_traits>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/number_format.hpp"

namespace quarvel_compute::registry {

using quarvel_core::LasError;
using quarvel_platform::json::plain_decimal;

namespace {

constexpr double kDepthTolerance = 1e-9;

// Null means the name is absent. A value of the wrong variant still comes back non-null, so
// callers must also test the optional that as_f64, as_str or as_bool returns. The pointer refers
// into the caller's map.
const ComputeParameterValue* find_value(const ComputeParameters& values, const std::string& name) {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

// The first row (below the shorter length) whose depths differ by more than
// the tolerance; a NaN difference is not greater and passes.
std::optional<std::size_t> first_diverging_row(const std::vector<double>& reference, const std::vector<double>& other) {
  // The reference's size alone bounds the scan, so `other` must be at least as long;
  // ensure_shared_depths compares the sizes before calling.
  const std::size_t n = reference.size();
  const double* a = reference.data();
  const double* b = other.data();
  constexpr std::size_t kBlock = 256;
  for (std::size_t lo = 0; lo < n; lo += kBlock) {
    const std::size_t hi = std::min(n, lo + kBlock);
    bool any = false;
    // This pass has no early exit, which leaves the compiler free to vectorize it; the exact row
    // is searched for only in a block that has a hit. With a divergence at row 300, rows 0-255
    // pass, the block 256-511 sets `any`, and the second loop returns 300.
    for (std::size_t i = lo; i < hi; ++i) any |= std::fabs(a[i] - b[i]) > kDepthTolerance;
    if (!any) continue;
    for (std::size_t i = lo; i < hi; ++i)
      if (std::fabs(a[i] - b[i]) > kDepthTolerance) return i;
  }
  return std::nullopt;
}

}  // namespace

void ensure_allowed_type(std::string_view input_name, CurveSemanticType type,
                         const std::vector<CurveSemanticType>& allowed_types) {
  // Must precede the loop: with nothing to match, an empty list would otherwise fall through to
  // the throw.
  if (allowed_types.empty()) return;
  for (CurveSemanticType t : allowed_types)
    if (t == type) return;
  throw LasError::validation(fmt::format("curve bound to '{}' has semantic type '{}' but expected {}", input_name,
                                         semantics::display_name(type), joined_display_names(allowed_types)));
}

// Both outputs are written only after the two lookups and the type check pass, so a validation
// failure here adds nothing for this input.
void bind_curve_input(const CurvesByName& curves, BoundLogInputs& bound, std::vector<ComputeInputBinding>& bindings,
                      const CurveBindings& curve_bindings, const std::string& input_name,
                      const std::vector<CurveSemanticType>& allowed_types) {
  auto binding = curve_bindings.find(input_name);
  if (binding == curve_bindings.end())
    throw LasError::validation(fmt::format("compute binding '{}' is required", input_name));
  auto found = curves.find(binding->second);
  if (found == curves.end())
    throw LasError::validation(fmt::format("curve '{}' is not available in the selected log asset", binding->second));
  const LogCurveData& curve = *found->second;
  ensure_allowed_type(input_name, curve.semantic_type, allowed_types);
  bound.insert_or_assign(input_name, std::cref(curve));
  bindings.push_back(ComputeInputBinding{input_name, curve.curve_name, curve.semantic_type});
}

void ensure_shared_depths(const BoundLogInputs& bound) {
  if (bound.size() < 2) return;
  const LogCurveData& reference = bound.begin()->second.get();
  // Each curve is compared with the reference, not with its neighbour, so two other curves may
  // differ by up to about 2e-9 and still pass. The early return above keeps begin() and std::next
  // valid.
  for (auto it = std::next(bound.begin()); it != bound.end(); ++it) {
    const LogCurveData& curve = it->second.get();
    if (curve.depths.size() != reference.depths.size())
      throw LasError::validation(fmt::format("curve '{}' does not share the same sample count as '{}'",
                                             curve.curve_name, reference.curve_name));
    if (auto row = first_diverging_row(reference.depths, curve.depths))
      throw LasError::validation(fmt::format("curve '{}' depth index diverges from '{}' at row {}", curve.curve_name,
                                             reference.curve_name, *row));
  }
}

ResolvedLogInputs resolve_log_input_bindings(std::string_view function_id, const std::vector<ComputeInputSpec>& specs,
                                             const std::vector<LogCurveData>& curves,
                                             const CurveBindings& curve_bindings, DepthCheck depths) {
  // Keys view the curves' own name strings and values point at the curves, so this index is usable
  // only while `curves` stays unchanged; it is dropped on return.
  CurvesByName by_name;
  by_name.reserve(curves.size());
  for (const LogCurveData& c : curves) by_name.insert_or_assign(std::string_view(c.curve_name), &c);

  ResolvedLogInputs out;
  for (const ComputeInputSpec& spec : specs) {
    if (const auto* single = std::get_if<SingleCurveInputSpec>(&spec)) {
      bind_curve_input(by_name, out.inputs, out.bindings, curve_bindings, single->parameter_name,
                       single->allowed_types);
    } else if (const auto* pair = std::get_if<CurvePairInputSpec>(&spec)) {
      bind_curve_input(by_name, out.inputs, out.bindings, curve_bindings, pair->left_parameter_name,
                       pair->left_allowed_types);
      bind_curve_input(by_name, out.inputs, out.bindings, curve_bindings, pair->right_parameter_name,
                       pair->right_allowed_types);
    } else {
      throw LasError::validation(fmt::format("function '{}' is not supported for log execution", function_id));
    }
  }
  if (depths == DepthCheck::EachCurve) ensure_shared_depths(out.inputs);
  return out;
}

void validate_compute_parameters(const std::vector<ComputeParameterDefinition>& definitions,
                                 const ComputeParameters& values) {
  for (const ComputeParameterDefinition& definition : definitions) {
    std::visit(
        [&](const auto& d) {
          using D = std::decay_t<decltype(d)>;
          const ComputeParameterValue* given = find_value(values, d.name);
          if constexpr (std::is_same_v<D, NumberParameterDefinition>) {
            // The default is substituted before the bounds are tested. For a window with default 5
            // and range 1 to 501, the String "7" yields no number, so 5 is what gets checked.
            std::optional<double> value = given ? given->as_f64() : std::nullopt;
            if (!value) value = d.default_value;
            if (!value) throw LasError::validation(fmt::format("numeric compute parameter '{}' is required", d.name));
            if (d.min && *value < *d.min)
              throw LasError::validation(fmt::format("parameter '{}' must be >= {}", d.name, plain_decimal(*d.min)));
            if (d.max && *value > *d.max)
              throw LasError::validation(fmt::format("parameter '{}' must be <= {}", d.name, plain_decimal(*d.max)));
          } else if constexpr (std::is_same_v<D, StringParameterDefinition>) {
            // Presence is tested, not content: an empty string counts as given, as does `false` in
            // the boolean branch below.
            if (!(given && given->as_str().has_value()) && !d.default_value)
              throw LasError::validation(fmt::format("string compute parameter '{}' is required", d.name));
          } else {
            if (!(given && given->as_bool().has_value()) && !d.default_value)
              throw LasError::validation(fmt::format("boolean compute parameter '{}' is required", d.name));
          }
        },
        definition);
  }
}

// A value of another variant is passed over silently: String "3" with fallback 3.5 gives 3.5, and
// with no fallback it is reported as if missing.
double numeric_param_value(const ComputeParameters& values, const std::string& name, std::optional<double> fallback) {
  if (const ComputeParameterValue* given = find_value(values, name))
    if (auto v = given->as_f64()) return *v;
  if (fallback) return *fallback;
  throw LasError::validation(fmt::format("parameter '{}' is required", name));
}

}  // namespace quarvel_compute::registry
