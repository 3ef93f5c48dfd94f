#pragma once
// The operator manifests of the built-in functions: the registry offered to
// the project as one operator package, so the lock resolves it like any
// other. Every built-in operator makes a derived asset and is a preview.

#include <vector>

#include "quarvel_compute/operators/package_manifest.hpp"
#include "quarvel_compute/registry/interfaces.hpp"

namespace quarvel_compute::registry {

using operators::OperatorManifest;

// One operator from a function's parts: output lifecycle "derived_asset",
// stability "preview".
OperatorManifest operator_manifest(ComputeFunctionMetadata metadata, AssetSemanticFamily family,
                                   std::vector<ComputeInputSpec> input_specs,
                                   std::vector<ComputeParameterDefinition> parameters, bool deterministic);

// A log function's own input specifications; a row function reads the one
// unit specification of its family.
OperatorManifest operator_manifest_for_log(const LogComputeFunction& function);
OperatorManifest operator_manifest_for_trajectory(const TrajectoryComputeFunction& function);
OperatorManifest operator_manifest_for_top_set(const TopSetComputeFunction& function);
OperatorManifest operator_manifest_for_pressure(const PressureComputeFunction& function);
OperatorManifest operator_manifest_for_drilling(const DrillingComputeFunction& function);

}  // namespace quarvel_compute::registry
