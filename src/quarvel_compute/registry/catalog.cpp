/*
 * Builds the list of functions offered for an asset, with what each one needs. For log assets,
 * every curve input is matched against the curve descriptors, and the resulting candidate lists
 * decide availability: one input without a match makes the function unavailable, with a reason for
 * each such input. The other asset families skip matching and mark their functions available with
 * a fixed input specification. Nothing is bound here; a candidate is only a suggestion, and
 * resolve_log_input_bindings does its own checks when a request arrives.
 */
#include "quarvel_compute/registry/catalog.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "quarvel_compute/registry/registry.hpp"

namespace quarvel_compute::registry {

namespace {

// Shared by the four families that have no curves to match. The list's order is kept, and `spec`
// is passed by value into each entry, so one specification serves the whole list.
template <typename Function>
ComputeCatalog structured_catalog(AssetSemanticFamily family, const FunctionList<Function>& functions,
                                  const ComputeInputSpec& spec) {
  ComputeCatalog catalog;
  catalog.asset_family = family;
  for (const auto& f : functions) catalog.functions.push_back(structured_entry(f->metadata(), f->parameters(), spec));
  return catalog;
}

}  // namespace

// Candidates keep the descriptors' order, without ranking or removing duplicates. No match is not
// an error here: the empty list is what availability_for_binding_candidates later turns into a
// reason.
ComputeBindingCandidate binding_candidates_for(const std::string& parameter_name,
                                               const std::vector<CurveSemanticType>& allowed_types,
                                               const std::vector<CurveSemanticDescriptor>& descriptors,
                                               const std::vector<std::string>& numeric_curve_names) {
  ComputeBindingCandidate candidate{parameter_name, allowed_types, {}};
  for (const CurveSemanticDescriptor& d : descriptors) {
    // Skips index curves before the type test, so they are not offered even to an input whose list
    // is empty or names their type. Binding is wider: given an empty list, it accepts a Depth
    // curve.
    if (d.semantic_type == CurveSemanticType::Depth || d.semantic_type == CurveSemanticType::Time) continue;
    // With no types to go by, the curve must be listed by exact name among the numeric curves.
    // With types given, the semantic type alone decides and `numeric_curve_names` is not
    // consulted.
    const bool matches = allowed_types.empty()
                             ? std::find(numeric_curve_names.begin(), numeric_curve_names.end(), d.curve_name) !=
                                   numeric_curve_names.end()
                             : std::find(allowed_types.begin(), allowed_types.end(), d.semantic_type) !=
                                   allowed_types.end();
    if (matches)
      candidate.matches.push_back(
          CurveBindingCandidate{d.curve_name, d.original_mnemonic, d.semantic_type, d.unit, d.semantic_parameters});
  }
  return candidate;
}

// A pair yields two separate candidates, left then right, in the order resolve_log_input_bindings
// binds them. Row-kind specifications add nothing here, whereas the resolver throws on them.
std::vector<ComputeBindingCandidate> binding_candidates_for_input_specs(
    const std::vector<ComputeInputSpec>& specs, const std::vector<CurveSemanticDescriptor>& descriptors,
    const std::vector<std::string>& numeric_curve_names) {
  std::vector<ComputeBindingCandidate> out;
  for (const ComputeInputSpec& spec : specs) {
    if (const auto* single = std::get_if<SingleCurveInputSpec>(&spec)) {
      out.push_back(
          binding_candidates_for(single->parameter_name, single->allowed_types, descriptors, numeric_curve_names));
    } else if (const auto* pair = std::get_if<CurvePairInputSpec>(&spec)) {
      out.push_back(binding_candidates_for(pair->left_parameter_name, pair->left_allowed_types, descriptors,
                                           numeric_curve_names));
      out.push_back(binding_candidates_for(pair->right_parameter_name, pair->right_allowed_types, descriptors,
                                           numeric_curve_names));
    }
  }
  return out;
}

// Reasons are gathered for all unmatched inputs rather than stopping at the first: a pair with
// neither side matched gives two. An empty candidate list gives no reasons and so counts as
// available.
ComputeAvailability availability_for_binding_candidates(const std::vector<ComputeBindingCandidate>& candidates) {
  std::vector<std::string> reasons;
  for (const ComputeBindingCandidate& c : candidates) {
    if (!c.matches.empty()) continue;
    if (c.allowed_types.empty()) reasons.push_back(fmt::format("no numeric curve matches '{}'", c.parameter_name));
    else
      reasons.push_back(fmt::format("no compatible curve matches '{}' ({})", c.parameter_name,
                                    joined_display_names(c.allowed_types)));
  }
  if (reasons.empty()) return AvailableCompute{};
  return UnavailableCompute{std::move(reasons)};
}

// The order of steps matters: candidates are derived from the entry's own input_specs, and
// availability from those candidates, so each field must be filled before the next is computed.
ComputeCatalogEntry catalog_entry_for_log_function(const LogComputeFunction& function,
                                                   const std::vector<CurveSemanticDescriptor>& descriptors,
                                                   const std::vector<std::string>& numeric_curve_names) {
  ComputeCatalogEntry entry;
  entry.metadata = function.metadata();
  entry.input_specs = function.input_specs();
  entry.parameters = function.parameters();
  entry.binding_candidates = binding_candidates_for_input_specs(entry.input_specs, descriptors, numeric_curve_names);
  entry.availability = availability_for_binding_candidates(entry.binding_candidates);
  return entry;
}

// Leaves `binding_candidates` untouched, since a row-kind input has no curve to choose, and sets
// availability without looking at any asset data.
ComputeCatalogEntry structured_entry(ComputeFunctionMetadata metadata,
                                     std::vector<ComputeParameterDefinition> parameters, ComputeInputSpec input_spec) {
  ComputeCatalogEntry entry;
  entry.metadata = std::move(metadata);
  entry.input_specs.push_back(std::move(input_spec));
  entry.parameters = std::move(parameters);
  entry.availability = AvailableCompute{};
  return entry;
}

// Unavailable functions stay in the catalog with their reasons instead of being filtered out, so
// its length equals that of `log_` whatever curves the asset has.
ComputeCatalog ComputeRegistry::catalog_for_log_asset(const std::vector<CurveSemanticDescriptor>& descriptors,
                                                      const std::vector<std::string>& numeric_curve_names) const {
  ComputeCatalog catalog;
  catalog.asset_family = AssetSemanticFamily::Log;
  for (const auto& f : log_)
    catalog.functions.push_back(catalog_entry_for_log_function(*f, descriptors, numeric_curve_names));
  return catalog;
}

// Takes no descriptors, unlike the log version: the result depends only on the registered
// functions. The three methods below work the same way, each pairing its own function list with
// the matching family and specification.
ComputeCatalog ComputeRegistry::catalog_for_trajectory_asset() const {
  return structured_catalog(AssetSemanticFamily::Trajectory, trajectory_, TrajectoryInputSpec{});
}

ComputeCatalog ComputeRegistry::catalog_for_top_set_asset() const {
  return structured_catalog(AssetSemanticFamily::TopSet, top_set_, TopSetInputSpec{});
}

ComputeCatalog ComputeRegistry::catalog_for_pressure_asset() const {
  return structured_catalog(AssetSemanticFamily::PressureObservation, pressure_, PressureObservationInputSpec{});
}

ComputeCatalog ComputeRegistry::catalog_for_drilling_asset() const {
  return structured_catalog(AssetSemanticFamily::DrillingObservation, drilling_, DrillingObservationInputSpec{});
}

}  // namespace quarvel_compute::registry
