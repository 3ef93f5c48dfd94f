#pragma once
// The operator package manifest ("operator-package.json"): one package of
// compute operators that a project can lock, install and run.
//
// Reading: leading U+FEFF characters are dropped, unknown keys ignored, a
// repeated key refused; strings are kept exactly as written (validation only
// trims to test for blankness). Writing always emits every key, an absent
// entrypoint as null. The built-in package is built in memory by the
// registry and never passes through validation.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_compute/functions/records.hpp"
#include "quarvel_compute/operators/runtime_kind.hpp"
#include "quarvel_compute/registry/catalog.hpp"
#include "quarvel_compute/registry/input_specs.hpp"
#include "quarvel_compute/semantics/semantics.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_compute::operators {

using registry::ComputeCatalogEntry;
using registry::ComputeInputSpec;
using registry::ComputeParameterDefinition;
using semantics::AssetSemanticFamily;
using semantics::CurveSemanticDescriptor;
using semantics::CurveSemanticType;

// Carried with an operator, not acted on here.
enum class OperatorStability { Internal, Preview, Stable };
constexpr auto json_enum(OperatorStability*) {
  return quarvel_platform::json::enum_names<OperatorStability>("OperatorStability", {"internal", "preview", "stable"});
}

// What becomes of an operator's output.
enum class OperatorOutputLifecycle { DerivedAsset, AnalysisOnly, ViewOnly };
constexpr auto json_enum(OperatorOutputLifecycle*) {
  return quarvel_platform::json::enum_names<OperatorOutputLifecycle>("OperatorOutputLifecycle",
                                                                     {"derived_asset", "analysis_only", "view_only"});
}

struct OperatorPackageCompatibility {
  std::string quarvel_api;  // the operator interface version the package targets
  friend bool operator==(const OperatorPackageCompatibility&, const OperatorPackageCompatibility&) = default;
};

constexpr auto json_record(OperatorPackageCompatibility*) {
  using namespace quarvel_platform::json;
  return record<OperatorPackageCompatibility>("OperatorPackageCompatibility",
                                              field("quarvel_api", &OperatorPackageCompatibility::quarvel_api));
}

struct OperatorManifest {
  std::string id;
  std::string provider;
  std::string name;
  AssetSemanticFamily asset_family = AssetSemanticFamily::Log;
  std::string category;
  std::string description;
  std::string default_output_mnemonic;
  CurveSemanticType output_curve_type = CurveSemanticType::Computed;
  std::vector<ComputeInputSpec> input_specs;
  std::vector<ComputeParameterDefinition> parameters;
  OperatorOutputLifecycle output_lifecycle = OperatorOutputLifecycle::DerivedAsset;
  bool deterministic = true;
  OperatorStability stability = OperatorStability::Preview;
  std::vector<std::string> tags;
  friend bool operator==(const OperatorManifest&, const OperatorManifest&) = default;
};

constexpr auto json_record(OperatorManifest*) {
  using namespace quarvel_platform::json;
  using M = OperatorManifest;
  return record<M>("OperatorManifest", field("id", &M::id), field("provider", &M::provider), field("name", &M::name),
                   field("asset_family", &M::asset_family), field("category", &M::category),
                   field("description", &M::description), field("default_output_mnemonic", &M::default_output_mnemonic),
                   field("output_curve_type", &M::output_curve_type), defaulted("input_specs", &M::input_specs),
                   defaulted("parameters", &M::parameters), field("output_lifecycle", &M::output_lifecycle),
                   field("deterministic", &M::deterministic), field("stability", &M::stability),
                   defaulted("tags", &M::tags));
}

struct OperatorPackageManifest {
  std::uint32_t schema_version = 1;
  std::string package_name;
  std::string package_version;
  std::string provider;
  OperatorRuntimeKind runtime = OperatorRuntimeKind::Host;
  OperatorPackageCompatibility compatibility;
  std::optional<std::string> entrypoint;
  std::vector<OperatorManifest> operators;  // in document order

  // The first failure, in this order: schema version, blank package texts,
  // the Python entrypoint, an empty operator list, then operator by operator
  // its blank texts and a repeated id. Throws LasError (Validation).
  void validate() const;

  friend bool operator==(const OperatorPackageManifest&, const OperatorPackageManifest&) = default;
};

constexpr auto json_record(OperatorPackageManifest*) {
  using namespace quarvel_platform::json;
  using P = OperatorPackageManifest;
  return record<P>("OperatorPackageManifest", field("schema_version", &P::schema_version),
                   field("package_name", &P::package_name), field("package_version", &P::package_version),
                   field("provider", &P::provider), field("runtime", &P::runtime),
                   field("compatibility", &P::compatibility), optional("entrypoint", &P::entrypoint),
                   defaulted("operators", &P::operators));
}

inline constexpr const char* kOperatorPackageManifestFileName = "operator-package.json";

// Reads the whole file: unreadable or not UTF-8 is the Io kind; then as
// parse_operator_package_manifest. Throws LasError.
OperatorPackageManifest load_operator_package_manifest(const std::filesystem::path& path);

// Drops leading U+FEFF characters, reads one manifest (a JSON fault is the
// Serialization kind) and validates it. Throws LasError.
OperatorPackageManifest parse_operator_package_manifest(std::string_view text);

// Fails with "field '{label}' must not be empty" (Validation) when the value
// is empty once Unicode white space is trimmed from both ends.
void ensure_non_empty(std::string_view value, std::string_view label);

// A log asset's binding context: its curve descriptors and the names of its
// curves whose every value is a number.
struct LogCatalogContext {
  std::vector<CurveSemanticDescriptor> descriptors;
  std::vector<std::string> numeric_curve_names;
};

// The catalog entry of one operator: its metadata, specs and parameters; for
// a Log operator given a context, the binding candidates and their
// availability; otherwise no candidates and Available. Never fails.
ComputeCatalogEntry available_catalog_entry_for_operator(const OperatorManifest& op,
                                                         const LogCatalogContext* log_context);

}  // namespace quarvel_compute::operators
