#pragma once
// The derived documents a compute run publishes: a two-curve log package or
// a table package, each with its asset manifest and execution record, in a
// derived collection of the source wellbore.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_compute/functions/execution_manifest.hpp"
#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_package/metadata/package_metadata.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/compute/compute_run.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"
#include "quarvel_project/project_assets/asset_tables.hpp"

namespace quarvel_project::project {
inline namespace catalog {
class QuarvelProject;
}

inline namespace compute {

// ------------------------------------------------------------ publication

// A computed curve as a new two-curve log version (index and curve); the
// index's cells are taken from `file`.
ProjectComputeRunResult persist_log_compute_result(QuarvelProject& project, const AssetRecord& source,
                                                   const AssetCollectionRecord& source_collection,
                                                   const ProjectComputeRunRequest& request,
                                                   quarvel_core::asset::LasFile&& file,
                                                   ComputeExecutionManifest execution, const ComputedCurve& curve);
// Computed rows as a new table version of `kind`.
ProjectComputeRunResult persist_structured_compute_result(QuarvelProject& project, const AssetRecord& source,
                                                          const AssetCollectionRecord& source_collection,
                                                          const ProjectComputeRunRequest& request,
                                                          ComputeExecutionManifest execution,
                                                          const StructuredComputedRows& rows, AssetKind kind);

// ------------------------------------------------------------ derived outputs

// "{source collection} / Derived / {function name}" unless the request names
// a collection (an empty name included).
std::string derived_collection_name(const std::optional<std::string>& requested,
                                    const AssetCollectionRecord& source_collection,
                                    const ComputeExecutionManifest& execution);

// The source document with two curves, its index and the computed one (an
// absent value stored as the number NaN), and the summary and provenance of
// a computed log. The source's other curves are not copied.
quarvel_core::asset::LasFile build_derived_log_file(const quarvel_core::asset::LasFile& source,
                                                    const AssetRecord& source_asset,
                                                    const AssetCollectionRecord& output_collection,
                                                    const AssetId& new_asset_id, const ComputedCurve& curve,
                                                    const ComputeExecutionManifest& execution);
// The same, the index's cells taken from `source` instead of copied.
quarvel_core::asset::LasFile build_derived_log_file(quarvel_core::asset::LasFile&& source,
                                                    const AssetRecord& source_asset,
                                                    const AssetCollectionRecord& output_collection,
                                                    const AssetId& new_asset_id, const ComputedCurve& curve,
                                                    const ComputeExecutionManifest& execution);

// The manifest of a derived log version (schema "0.2.0"): the import
// manifest of the derived document with the source's artifacts and
// reference metadata, two curve descriptors and the execution record.
// `metadata`, when given, is the package metadata written for `derived`.
project_assets::AssetManifest derived_log_asset_manifest(
    const quarvel_core::asset::LasFile& derived, const AssetRecord& source_asset,
    const AssetCollectionRecord& output_collection, const AssetId& new_asset_id,
    const std::optional<AssetId>& supersedes, const ComputedCurve& curve, const ComputeExecutionManifest& execution,
    const quarvel_package::metadata::PackageMetadata* metadata = nullptr);

// The manifest of a derived table version of `kind`.
project_assets::AssetManifest derived_structured_asset_manifest(
    const AssetRecord& source_asset, const AssetCollectionRecord& output_collection, const AssetId& new_asset_id,
    const std::optional<AssetId>& supersedes, const ComputeExecutionManifest& execution, AssetKind kind,
    const project_assets::AssetTableMetadata& table, const project_assets::AssetExtent& extent);

// Writes the table package of the rows' family into `staging_root` and
// returns the manifest of the new version.
project_assets::AssetManifest write_structured_compute_rows(const std::filesystem::path& staging_root,
                                                            const AssetRecord& source_asset,
                                                            const AssetCollectionRecord& output_collection,
                                                            const AssetId& new_asset_id,
                                                            const std::optional<AssetId>& supersedes,
                                                            const StructuredComputedRows& rows,
                                                            const ComputeExecutionManifest& execution, AssetKind kind);

// The record of a built-in structured computation run outside the registry:
// package "quarvel-builtins" 0.1.0, runtime host, version "1.0.0",
// deterministic, output type Computed; the source ids empty and time 0
// until a publishing step completes it.
ComputeExecutionManifest builtin_structured_execution_manifest(std::string function_id, std::string provider,
                                                               std::string function_name,
                                                               std::vector<ComputeInputBinding> inputs,
                                                               const ComputeParameters& parameters,
                                                               std::string output_name);

}  // namespace compute
}  // namespace quarvel_project::project
