/*
 * Maps an asset family to the names a row computation records, builds the input binding from them,
 * and fills in the source and time of a finished manifest.
 */
#include "quarvel_compute/functions/execution_manifest.hpp"

#include <utility>

namespace quarvel_compute::functions {

std::optional<RowComputationLabels> row_computation_labels(AssetSemanticFamily family) {
  switch (family) {
    case AssetSemanticFamily::Trajectory: return RowComputationLabels{"trajectory_rows", "trajectory"};
    case AssetSemanticFamily::TopSet: return RowComputationLabels{"tops_rows", "tops"};
    case AssetSemanticFamily::PressureObservation: return RowComputationLabels{"pressure_rows", "pressure"};
    case AssetSemanticFamily::DrillingObservation: return RowComputationLabels{"drilling_rows", "drilling"};
    // These two families have no row labels and leave the switch, so the result is empty.
    case AssetSemanticFamily::Log:
    case AssetSemanticFamily::WellMarkerSet: break;
  }
  return std::nullopt;
}

std::optional<ComputeInputBinding> row_computation_binding(AssetSemanticFamily family) {
  auto labels = row_computation_labels(family);
  if (!labels) return std::nullopt;
  // The labels are string views, so they are copied into strings the binding owns.
  return ComputeInputBinding{std::string(labels->parameter_name), std::string(labels->label),
                             CurveSemanticType::Computed};
}

void complete_execution_manifest(ComputeExecutionManifest& manifest, std::string source_asset_id,
                                 std::string source_logical_asset_id, std::uint64_t executed_at_unix_seconds) {
  // Overwrites whatever the three fields held; the other fields stay as they were.
  manifest.source_asset_id = std::move(source_asset_id);
  manifest.source_logical_asset_id = std::move(source_logical_asset_id);
  manifest.executed_at_unix_seconds = executed_at_unix_seconds;
}

}  // namespace quarvel_compute::functions
