#pragma once
// Compute catalogs: which built-in functions apply to one asset and, for a
// log, which of its curves can feed each curve input and whether the function
// can run at all. Written as JSON, never read back. The candidate and
// availability rules also serve the catalog entries of external log
// operators.

#include <string>
#include <variant>
#include <vector>

#include "quarvel_compute/registry/interfaces.hpp"
#include "quarvel_compute/semantics/semantics.hpp"

namespace quarvel_compute::registry {

using semantics::AssetSemanticFamily;
using semantics::CurveBindingCandidate;
using semantics::CurveSemanticDescriptor;

// The curves that can feed one curve input; an empty allowed-types list
// means any numeric curve.
struct ComputeBindingCandidate {
  std::string parameter_name;
  std::vector<CurveSemanticType> allowed_types;
  std::vector<CurveBindingCandidate> matches;  // in the log's descriptor order
  friend bool operator==(const ComputeBindingCandidate&, const ComputeBindingCandidate&) = default;
};

constexpr auto json_record(ComputeBindingCandidate*) {
  using namespace quarvel_platform::json;
  using C = ComputeBindingCandidate;
  return record<C>("ComputeBindingCandidate", field("parameter_name", &C::parameter_name),
                   field("allowed_types", &C::allowed_types), field("matches", &C::matches));
}

// "Available", or {"Unavailable": {"reasons": [...]}}.
struct AvailableCompute {
  static constexpr bool json_unit = true;
  friend bool operator==(const AvailableCompute&, const AvailableCompute&) = default;
};
struct UnavailableCompute {
  std::vector<std::string> reasons;
  friend bool operator==(const UnavailableCompute&, const UnavailableCompute&) = default;
};
using ComputeAvailability = std::variant<AvailableCompute, UnavailableCompute>;

constexpr auto json_record(UnavailableCompute*) {
  using namespace quarvel_platform::json;
  return record<UnavailableCompute>("variant ComputeAvailability::Unavailable",
                                    field("reasons", &UnavailableCompute::reasons));
}

constexpr auto json_variant(ComputeAvailability*) {
  using namespace quarvel_platform::json;
  return variant_names<ComputeAvailability>("ComputeAvailability", Tagging::External, {"Available", "Unavailable"});
}

struct ComputeCatalogEntry {
  ComputeFunctionMetadata metadata;
  std::vector<ComputeInputSpec> input_specs;  // a row function's: one of its family's kind
  std::vector<ComputeParameterDefinition> parameters;
  std::vector<ComputeBindingCandidate> binding_candidates;  // one per curve input; none for rows
  ComputeAvailability availability;
  friend bool operator==(const ComputeCatalogEntry&, const ComputeCatalogEntry&) = default;
};

constexpr auto json_record(ComputeCatalogEntry*) {
  using namespace quarvel_platform::json;
  using E = ComputeCatalogEntry;
  return record<E>("ComputeCatalogEntry", field("metadata", &E::metadata), field("input_specs", &E::input_specs),
                   field("parameters", &E::parameters), field("binding_candidates", &E::binding_candidates),
                   field("availability", &E::availability));
}

struct ComputeCatalog {
  AssetSemanticFamily asset_family = AssetSemanticFamily::Log;
  std::vector<ComputeCatalogEntry> functions;  // in registry order
  friend bool operator==(const ComputeCatalog&, const ComputeCatalog&) = default;
};

constexpr auto json_record(ComputeCatalog*) {
  using namespace quarvel_platform::json;
  return record<ComputeCatalog>("ComputeCatalog", field("asset_family", &ComputeCatalog::asset_family),
                                field("functions", &ComputeCatalog::functions));
}

// The entry of one log function on a log with these curve descriptors and
// numeric curve names.
ComputeCatalogEntry catalog_entry_for_log_function(const LogComputeFunction& function,
                                                   const std::vector<CurveSemanticDescriptor>& descriptors,
                                                   const std::vector<std::string>& numeric_curve_names);

// A row function's entry: one input specification, no candidates, Available.
ComputeCatalogEntry structured_entry(ComputeFunctionMetadata metadata,
                                     std::vector<ComputeParameterDefinition> parameters, ComputeInputSpec input_spec);

// One candidate per curve input (a pair gives left then right); row kinds
// give none.
std::vector<ComputeBindingCandidate> binding_candidates_for_input_specs(
    const std::vector<ComputeInputSpec>& specs, const std::vector<CurveSemanticDescriptor>& descriptors,
    const std::vector<std::string>& numeric_curve_names);

// Depth and Time curves never match; with allowed types a curve matches by
// its type, without them by its name being among the numeric curve names.
ComputeBindingCandidate binding_candidates_for(const std::string& parameter_name,
                                               const std::vector<CurveSemanticType>& allowed_types,
                                               const std::vector<CurveSemanticDescriptor>& descriptors,
                                               const std::vector<std::string>& numeric_curve_names);

// Unavailable with one reason per candidate without matches, else Available.
ComputeAvailability availability_for_binding_candidates(const std::vector<ComputeBindingCandidate>& candidates);

}  // namespace quarvel_compute::registry
