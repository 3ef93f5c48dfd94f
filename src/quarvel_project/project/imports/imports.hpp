#pragma once
// Imports that publish a new asset version into a project: LAS logs (owner
// from the ~Well section or a binding document), structured well rows, raw
// source bundles, well time-depth models and time-depth observation payloads.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/packages/log_import.hpp"
#include "quarvel_project/project/packages/structured_import.hpp"

namespace quarvel_seismic::contracts::models {
struct WellTimeDepthModel1D;
struct CheckshotVspObservationSet1D;
}  // namespace quarvel_seismic::contracts::models

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline imports {

namespace fs = std::filesystem;

// A LAS file as a new log version, owner from its ~Well section; a well or
// wellbore created here receives the header's documents.
LogAssetImportResult import_las(QuarvelProject& project, const fs::path& las_path,
                                const std::optional<std::string>& collection_name);
// The same with the owner a binding document names; no documents stored.
LogAssetImportResult import_las_with_binding(QuarvelProject& project, const fs::path& las_path,
                                             const AssetBindingInput& binding,
                                             const std::optional<std::string>& collection_name);
// Also keeps the supporting files that exist under "sources/" in the package.
LogAssetImportResult import_las_with_binding_and_supporting_sources(QuarvelProject& project, const fs::path& las_path,
                                                                    const AssetBindingInput& binding,
                                                                    const std::optional<std::string>& collection_name,
                                                                    const std::vector<fs::path>& supporting_sources);
LogAssetImportResult import_log_file_with_binding_and_supporting_sources(
    QuarvelProject& project, quarvel_core::asset::LasFile file, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name, const std::vector<fs::path>& supporting_sources);

// Structured rows as a new table version under the binding's wellbore; the
// first version of a kind becomes the wellbore's definitive one.
LogAssetImportResult import_structured_asset_with_supporting_sources(
    QuarvelProject& project, const fs::path& source_path, const AssetBindingInput& binding, AssetKind kind,
    const std::optional<std::string>& collection_name, const StructuredPayloadWriter& write_payload,
    const project_assets::AssetTableMetadata& table_metadata, const project_assets::AssetExtent& extent,
    const std::optional<project_assets::CoordinateReference>& coordinate_reference,
    const std::optional<ReferenceOverride>& reference_override, const std::vector<fs::path>& supporting_sources);
LogAssetImportResult import_tops_rows_with_supporting_sources(QuarvelProject& project, const fs::path& source_path,
                                                              const AssetBindingInput& binding,
                                                              const std::optional<std::string>& collection_name,
                                                              const std::vector<project_assets::TopRow>& rows,
                                                              const std::vector<fs::path>& supporting_sources);
LogAssetImportResult import_well_marker_rows_with_supporting_sources(
    QuarvelProject& project, const fs::path& source_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name, const std::vector<project_assets::WellMarkerRow>& rows,
    const std::vector<fs::path>& supporting_sources);
LogAssetImportResult import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
    QuarvelProject& project, const fs::path& source_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name, const std::vector<project_assets::TrajectoryRow>& rows,
    const std::optional<project_assets::CoordinateReference>& coordinate_reference,
    const std::vector<fs::path>& supporting_sources);

// Source files kept as received, under the binding's wellbore or in the
// project archive. Only existing files take part; a folder is refused.
LogAssetImportResult import_raw_source_bundle_with_binding(QuarvelProject& project,
                                                           const std::vector<fs::path>& source_paths,
                                                           const AssetBindingInput& binding,
                                                           const std::optional<std::string>& collection_name);
LogAssetImportResult import_raw_source_bundle_into_project_archive(QuarvelProject& project,
                                                                   const std::vector<fs::path>& source_paths,
                                                                   const std::optional<std::string>& collection_name);
// `source_paths` are existing files; (re)records the collection's owner.
LogAssetImportResult import_raw_source_bundle_for_owner(QuarvelProject& project,
                                                        const std::vector<fs::path>& source_paths,
                                                        const AssetOwnerHandle& owner,
                                                        const std::optional<std::string>& collection_name);

// A checked model as a new version under the binding's wellbore; the
// source file is read only for the provenance. The wellbore's active model
// pointer is left alone.
LogAssetImportResult create_well_time_depth_model(
    QuarvelProject& project, const fs::path& source_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name,
    const quarvel_seismic::contracts::models::WellTimeDepthModel1D& model);
// A JSON payload kind as a new version; `write_payload` fills the staging folder.
LogAssetImportResult import_well_time_depth_json_asset(QuarvelProject& project, const fs::path& source_path,
                                                       const AssetBindingInput& binding,
                                                       const std::optional<std::string>& collection_name,
                                                       AssetKind kind, const std::string& default_collection_name,
                                                       const StructuredPayloadWriter& write_payload);
LogAssetImportResult create_checkshot_vsp_observation_set(
    QuarvelProject& project, const fs::path& source_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name,
    const quarvel_seismic::contracts::models::CheckshotVspObservationSet1D& set);

}  // namespace quarvel_project::project::inline imports
