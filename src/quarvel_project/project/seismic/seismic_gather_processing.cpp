// Gather processing runs and previews and velocity scans on gather assets:
// the project resolves the source and its prefix, the prestack runtime does
// the work, and a run publishes the new gather store as a derived asset.

#include "quarvel_project/project/seismic/seismic_gather_processing.hpp"

#include <utility>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_project/project/seismic/seismic_processing.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/prestack_store/gather_processing_store.hpp"
#include "quarvel_seismic_runtime/velocity/velocity_scan.hpp"

namespace quarvel_project::project::inline seismic {

namespace prestack = quarvel_seismic_runtime::prestack_store;

// Resolves and checks everything first, then prepares an output location, fills it, and publishes
// it last, so the asset is registered only after its store has been written.
LogAssetImportResult run_gather_processing(QuarvelProject& project, const ProjectGatherProcessingRunRequest& request) {
  ResolvedProjectSeismicSource source = resolve_project_seismic_asset_input(project, request.source_asset_id);
  require_project_prestack_store(source.metadata, "gather processing");
  // Resolved before the output is prepared, so a pipeline that cannot be resolved stops the run
  // while there is no output yet.
  const processing::GatherProcessingPipeline pipeline = resolve_project_gather_pipeline(project, request.pipeline);
  // One label serves both the preparation and the final publication; computing it once keeps the
  // two in agreement.
  const std::string label = project_pipeline_label(request.pipeline.name, kGatherProcessingLabel);
  PreparedProjectDerivedSeismicOutput prepared = prepare_project_derived_seismic_store_root(
      project, source.asset, source.collection, request.output_collection_name, label);
  wrap_seismic_runtime("failed to materialize gather processing output: {}", [&] {
    // The handle on the new store is closed unused.
    (void)prestack::materialize_gather_processing_store(source.store_path, prepared.store_path, pipeline);
  });
  // Hands the prepared output over by move, so prepared must not be used afterwards. The call has
  // to follow the materialization, which fills the store at prepared.store_path.
  return finalize_project_derived_seismic_asset(project, source.asset, source.collection,
                                                request.output_collection_name, label, std::move(prepared));
}

// Takes the same steps as a run up to the pipeline, but prepares and publishes no output: the
// result exists only in the response.
ProjectGatherProcessingPreviewResponse preview_gather_processing(QuarvelProject& project,
                                                                 const ProjectGatherProcessingPreviewRequest& request) {
  ResolvedProjectSeismicSource source = resolve_project_seismic_asset_input(project, request.source_asset_id);
  require_project_prestack_store(source.metadata, "gather preview");
  const processing::GatherProcessingPipeline pipeline = resolve_project_gather_pipeline(project, request.pipeline);
  // Needs the source's metadata as well as the request, so it comes after the check that the
  // source is a prestack store.
  const seismic_ops::GatherRequest gather = project_gather_request(source.metadata, request.gather);
  ProjectGatherProcessingPreviewResponse response;
  // The runtime chooses the preview's label.
  response.preview = wrap_seismic_runtime("failed to preview gather processing: {}", [&] {
    return prestack::preview_gather_processing_view(source.store_path, gather, pipeline);
  });
  // Echoes the pipeline as the caller sent it, not the resolved form that the runtime was given.
  response.pipeline = request.pipeline;
  return response;
}

// Translates the project's request into the runtime's, runs the scan and copies the outcome back.
// Like the preview, it publishes no asset.
ProjectVelocityScanResponse run_velocity_scan(QuarvelProject& project, const ProjectVelocityScanRequest& request) {
  ResolvedProjectSeismicSource source = resolve_project_seismic_asset_input(project, request.source_asset_id);
  require_project_prestack_store(source.metadata, "velocity scan");
  seismic_ops::VelocityScanRequest scan;
  scan.gather = project_gather_request(source.metadata, request.gather);
  // Optional: without a pipeline in the request, the scan's field keeps its default and nothing is
  // resolved.
  if (request.trace_local_pipeline)
    scan.trace_local_pipeline = resolve_project_trace_local_pipeline(project, *request.trace_local_pipeline);
  scan.schema_version = 1;
  scan.store_path = seismic_ops::store_path_text(source.store_path);
  scan.min_velocity_m_per_s = request.min_velocity_m_per_s;
  scan.max_velocity_m_per_s = request.max_velocity_m_per_s;
  scan.velocity_step_m_per_s = request.velocity_step_m_per_s;
  scan.autopick = request.autopick;
  // The scan request is moved into the runtime and is spent after this call, so the response below
  // draws on request and result only.
  seismic_ops::VelocityScanResponse result = wrap_seismic_runtime("failed to run velocity scan: {}", [&] {
    return quarvel_seismic_runtime::prestack_analysis::velocity_scan(std::move(scan));
  });
  // The runtime's copy of the gather request is dropped.
  ProjectVelocityScanResponse response;
  // Returns the gather in the caller's own terms, so it can be matched with what was asked for.
  response.gather = request.gather;
  response.panel = std::move(result.panel);
  response.processing_label = std::move(result.processing_label);
  response.autopicked_velocity_function = std::move(result.autopicked_velocity_function);
  return response;
}

}  // namespace quarvel_project::project::inline seismic
