#pragma once
// The project side of seismic processing: a request names a seismic asset,
// the project resolves it to its store, checks the store kind, turns the
// project pipeline into the engine's (secondary volumes by store path) and
// has the engine do the work for the post-stack families; gathers and the
// velocity scan are in seismic_gather_processing.hpp.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/packages/log_import.hpp"
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"
#include "quarvel_project/project/seismic/seismic_processing_documents.hpp"
#include "quarvel_seismic/contracts/velocity_scan.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline seismic {

namespace fs = std::filesystem;

// What an asset identifier resolves to; nothing of it is opened.
struct ResolvedProjectSeismicSource {
  AssetRecord asset;
  AssetCollectionRecord collection;
  SeismicAssetMetadata metadata;
  // The package folder joined with "store", relative when the project root was.
  fs::path store_path;
};

// The default output labels of the four families.
inline constexpr std::string_view kTraceLocalProcessingLabel = "trace-local processing";
inline constexpr std::string_view kSubvolumeProcessingLabel = "subvolume processing";
inline constexpr std::string_view kPostStackNeighborhoodProcessingLabel = "post-stack neighborhood processing";
inline constexpr std::string_view kGatherProcessingLabel = "gather processing";

// Validation kind "{operation} requires a volume-backed seismic asset, but
// '{label}' is a prestack trace-set asset" for a gather store.
void require_project_volume_store(const SeismicAssetMetadata& metadata, std::string_view operation);
// Validation kind "{operation} requires a prestack seismic asset, but
// '{label}' is a volume-backed asset" for a volume store.
void require_project_prestack_store(const SeismicAssetMetadata& metadata, std::string_view operation);

// The name exactly as given when it holds anything but Unicode white space,
// else the family's default.
std::string project_pipeline_label(const std::optional<std::string>& name, std::string_view default_label);

seismic_ops::SectionRequest project_section_request(const SeismicAssetMetadata& metadata,
                                                    const ProjectSectionSelection& selection);
seismic_ops::GatherRequest project_gather_request(const SeismicAssetMetadata& metadata,
                                                  const ProjectGatherSelection& selection);

// ---------------------------------------------------------------- resolution

// The asset's row, kind, collection, metadata and store path; opens nothing.
ResolvedProjectSeismicSource resolve_project_seismic_asset_input(QuarvelProject& project, const AssetId& asset_id);

// The store path of a secondary input, whose asset must be a volume.
std::string resolve_project_secondary_store_path(QuarvelProject& project, const ProjectSeismicSecondaryInputRef& input);
// The engine operation of the same tag, parameters copied bit for bit; a
// volume arithmetic step gets the store path of its secondary asset.
processing::TraceLocalProcessingOperation resolve_project_trace_local_operation(
    QuarvelProject& project, const ProjectTraceLocalProcessingOperation& operation);
// Engine pipelines built new; only a secondary volume asset can fail.
processing::TraceLocalProcessingPipeline resolve_project_trace_local_pipeline(
    QuarvelProject& project, const ProjectTraceLocalProcessingPipeline& pipeline);
processing::SubvolumeProcessingPipeline resolve_project_subvolume_pipeline(
    QuarvelProject& project, const ProjectSubvolumeProcessingPipeline& pipeline);
processing::PostStackNeighborhoodProcessingPipeline resolve_project_post_stack_neighborhood_pipeline(
    QuarvelProject& project, const ProjectPostStackNeighborhoodProcessingPipeline& pipeline);
processing::GatherProcessingPipeline resolve_project_gather_pipeline(QuarvelProject& project,
                                                                     const ProjectGatherProcessingPipeline& pipeline);

// ---------------------------------------------------------------- runs and previews

// Runs publish the engine's new store as a derived asset; previews write nothing.
LogAssetImportResult run_trace_local_processing(QuarvelProject& project,
                                                const ProjectTraceLocalProcessingRunRequest& request);
LogAssetImportResult run_subvolume_processing(QuarvelProject& project,
                                              const ProjectSubvolumeProcessingRunRequest& request);
LogAssetImportResult run_post_stack_neighborhood_processing(
    QuarvelProject& project, const ProjectPostStackNeighborhoodProcessingRunRequest& request);
ProjectTraceLocalProcessingPreviewResponse preview_trace_local_processing(
    QuarvelProject& project, const ProjectTraceLocalProcessingPreviewRequest& request);
ProjectSubvolumeProcessingPreviewResponse preview_subvolume_processing(
    QuarvelProject& project, const ProjectSubvolumeProcessingPreviewRequest& request);
ProjectPostStackNeighborhoodProcessingPreviewResponse preview_post_stack_neighborhood_processing(
    QuarvelProject& project, const ProjectPostStackNeighborhoodProcessingPreviewRequest& request);

// Runs `call`; a runtime failure becomes the storage kind with `failure`
// ("... {}") filled with the runtime's text.
template <typename F>
decltype(auto) wrap_seismic_runtime(std::string_view failure, F&& call) {
  try {
    return call();
  } catch (const quarvel_seismic_runtime::SeismicStoreError& e) {
    throw quarvel_core::LasError::storage(fmt::format(fmt::runtime(failure), e.what()));
  }
}

}  // namespace quarvel_project::project::inline seismic
