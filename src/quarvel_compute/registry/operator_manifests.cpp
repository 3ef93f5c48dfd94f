/*
 * Describes the registry's compute functions as operators and gathers them into one built-in
 * package. A log function brings its own input specifications, while the four row families go
 * through a shared template that adds the family's single one. Both paths end in
 * operator_manifest, which moves the parts into place and sets the lifecycle and stability common
 * to them all. The registry then appends the families in a fixed order, so an operator's position
 * in the package follows from its function's position in the registry.
 */
#include "quarvel_compute/registry/operator_manifests.hpp"

#include <utility>

#include "quarvel_compute/registry/registry.hpp"

namespace quarvel_compute::registry {

namespace {

// Row is deduced from the function passed in. Family and input specification come from the caller,
// since the function is asked only for its metadata, parameters and determinism.
template <typename Row>
OperatorManifest row_operator_manifest(const RowComputeFunction<Row>& function, AssetSemanticFamily family,
                                       ComputeInputSpec spec) {
  ComputeFunctionMetadata metadata = function.metadata();
  std::vector<ComputeParameterDefinition> parameters = function.parameters();
  const bool deterministic = function.is_deterministic();
  // The braces make a list of exactly one input specification, so a row operator never has none or
  // several.
  return operator_manifest(std::move(metadata), family, {std::move(spec)}, std::move(parameters), deterministic);
}

}  // namespace

// Takes its parts by value and moves them on, so a caller that passes temporaries or moved locals
// avoids copying the strings and lists. Nothing is checked here; an empty id would go straight
// into the result.
OperatorManifest operator_manifest(ComputeFunctionMetadata metadata, AssetSemanticFamily family,
                                   std::vector<ComputeInputSpec> input_specs,
                                   std::vector<ComputeParameterDefinition> parameters, bool deterministic) {
  OperatorManifest op;
  op.id = std::move(metadata.id);
  op.provider = std::move(metadata.provider);
  op.name = std::move(metadata.name);
  op.asset_family = family;
  op.category = std::move(metadata.category);
  op.description = std::move(metadata.description);
  op.default_output_mnemonic = std::move(metadata.default_output_mnemonic);
  op.output_curve_type = metadata.output_curve_type;
  op.input_specs = std::move(input_specs);
  op.parameters = std::move(parameters);
  // Set here for every operator, whatever the function, as is the stability below; a function has
  // no way to choose another.
  op.output_lifecycle = operators::OperatorOutputLifecycle::DerivedAsset;
  op.deterministic = deterministic;
  op.stability = operators::OperatorStability::Preview;
  op.tags = std::move(metadata.tags);
  return op;
}

OperatorManifest operator_manifest_for_log(const LogComputeFunction& function) {
  ComputeFunctionMetadata metadata = function.metadata();
  std::vector<ComputeInputSpec> specs = function.input_specs();
  std::vector<ComputeParameterDefinition> parameters = function.parameters();
  const bool deterministic = function.is_deterministic();
  return operator_manifest(std::move(metadata), AssetSemanticFamily::Log, std::move(specs), std::move(parameters),
                           deterministic);
}

// This and the three functions below differ only in the family and the specification type. The two
// must be changed together, or an operator would declare the input of another family.
OperatorManifest operator_manifest_for_trajectory(const TrajectoryComputeFunction& function) {
  return row_operator_manifest(function, AssetSemanticFamily::Trajectory, TrajectoryInputSpec{});
}

OperatorManifest operator_manifest_for_top_set(const TopSetComputeFunction& function) {
  return row_operator_manifest(function, AssetSemanticFamily::TopSet, TopSetInputSpec{});
}

OperatorManifest operator_manifest_for_pressure(const PressureComputeFunction& function) {
  return row_operator_manifest(function, AssetSemanticFamily::PressureObservation, PressureObservationInputSpec{});
}

OperatorManifest operator_manifest_for_drilling(const DrillingComputeFunction& function) {
  return row_operator_manifest(function, AssetSemanticFamily::DrillingObservation, DrillingObservationInputSpec{});
}

// Builds a new package on each call from the current function lists and leaves the entrypoint
// unset, as its runtime is the host itself.
operators::OperatorPackageManifest ComputeRegistry::built_in_operator_package_manifest() const {
  operators::OperatorPackageManifest manifest;
  manifest.schema_version = 1;
  manifest.package_name = std::string(functions::kBuiltinOperatorPackage);
  manifest.package_version = std::string(functions::kBuiltinOperatorPackageVersion);
  manifest.provider = std::string(functions::kBuiltinOperatorPackageProvider);
  manifest.runtime = operators::OperatorRuntimeKind::Host;
  manifest.compatibility.quarvel_api = std::string(functions::kBuiltinOperatorApiVersion);
  // Log functions go first, so operator i describes log function i. Callers that match operators
  // to functions by index depend on this order, and on the order of the four loops below.
  for (const auto& f : log_) manifest.operators.push_back(operator_manifest_for_log(*f));
  for (const auto& f : trajectory_) manifest.operators.push_back(operator_manifest_for_trajectory(*f));
  for (const auto& f : top_set_) manifest.operators.push_back(operator_manifest_for_top_set(*f));
  for (const auto& f : pressure_) manifest.operators.push_back(operator_manifest_for_pressure(*f));
  for (const auto& f : drilling_) manifest.operators.push_back(operator_manifest_for_drilling(*f));
  return manifest;
}

// Reads none of the registry's own lists: the entry depends only on the operator and the context
// passed in.
ComputeCatalogEntry ComputeRegistry::catalog_entry_for_operator_manifest(
    const OperatorManifest& op, const operators::LogCatalogContext* log_context) const {
  return operators::available_catalog_entry_for_operator(op, log_context);
}

}  // namespace quarvel_compute::registry
