// Trace-local, subvolume and post-stack neighbourhood runs and previews on
// volume assets, the source resolution and store checks they share with the
// gather operations, and the pipeline resolution.

#include "quarvel_project/project/seismic/seismic_processing.hpp"

#include <utility>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/processing/materialize.hpp"
#include "quarvel_seismic_runtime/processing/neighborhood_materialize.hpp"
#include "quarvel_seismic_runtime/processing/neighborhood_preview.hpp"
#include "quarvel_seismic_runtime/processing/section_preview.hpp"
#include "quarvel_seismic_runtime/processing/subvolume.hpp"

namespace quarvel_project::project::inline seismic {

using quarvel_core::LasError;
using quarvel_seismic_runtime::SeismicStoreError;

// ---------------------------------------------------------------- store checks and labels

void require_project_volume_store(const SeismicAssetMetadata& metadata, std::string_view operation) {
  // The decision rests on the metadata read from the package, so a gather store is refused before
  // the engine is called on it.
  if (metadata.store.is_prestack())
    throw LasError::validation(fmt::format("{} requires a volume-backed seismic asset, but '{}' is a prestack "
                                           "trace-set asset",
                                           operation, metadata.descriptor.label));
}

// Mirror of the volume check for operations that need gathers. The operation text opens the
// message, so callers pass a phrase that reads as its subject.
void require_project_prestack_store(const SeismicAssetMetadata& metadata, std::string_view operation) {
  if (!metadata.store.is_prestack())
    throw LasError::validation(fmt::format("{} requires a prestack seismic asset, but '{}' is a volume-backed asset",
                                           operation, metadata.descriptor.label));
}

// White space matters only to the blank test and is not stripped from the result: " AGC " stays "
// AGC ", while "   " gives the default. The UTF-8 test stands before the trim, so trim is only
// reached with valid text.
std::string project_pipeline_label(const std::optional<std::string>& name, std::string_view default_label) {
  // Names read from JSON are valid UTF-8; anything else counts as not blank
  // when it is not empty.
  if (name && !name->empty() &&
      (!quarvel_platform::text::is_valid_utf8(*name) || !quarvel_platform::text::trim(*name).empty()))
    return *name;
  // Reached for an absent, empty or all-blank name. The view is copied into a string the caller
  // owns.
  return std::string(default_label);
}

// The identifier comes from the stored descriptor, not from the caller's request. The index is
// passed on without a range check here.
seismic_ops::SectionRequest project_section_request(const SeismicAssetMetadata& metadata,
                                                    const ProjectSectionSelection& selection) {
  return seismic_ops::SectionRequest{metadata.descriptor.id, selection.axis, selection.index};
}

seismic_ops::GatherRequest project_gather_request(const SeismicAssetMetadata& metadata,
                                                  const ProjectGatherSelection& selection) {
  return seismic_ops::GatherRequest{metadata.descriptor.id, selection.selector};
}

// ---------------------------------------------------------------- resolution

namespace {

// Starts the refusal when the second volume is a gather store, so the reader can tell it from a
// refusal of the primary source.
constexpr std::string_view kSecondaryInputOperation = "trace-local volume arithmetic secondary input";

// Both parameters are references to the shared header base, so the assignment copies the header
// part alone. Steps, crop and operations of the derived pipelines are left untouched, which lets
// one function serve project and engine types alike.
void copy_header(processing::ProcessingPipelineHeader& to, const processing::ProcessingPipelineHeader& from) {
  to = from;
}

}  // namespace

processing::TraceLocalProcessingOperation resolve_project_trace_local_operation(
    QuarvelProject& project, const ProjectTraceLocalProcessingOperation& operation) {
  using Out = processing::TraceLocalProcessingOperation;
  // The lambda names its return type because std::visit needs the same type from each branch,
  // while the branches build different engine records.
  return std::visit(
      [&](const auto& op) -> Out {
        using Op = std::decay_t<decltype(op)>;
        // Volume arithmetic needs its own branch: it has no engine_type and is not an engine
        // record, so neither of the other branches could convert it.
        if constexpr (std::is_same_v<Op, ProjectVolumeArithmetic>) {
          // The asset is looked up anew for each arithmetic step, so a pipeline that names the
          // same second volume twice resolves it twice. A failed lookup ends the whole pipeline
          // resolution.
          return processing::VolumeArithmetic{op.operator_,
                                              resolve_project_secondary_store_path(project, op.secondary_input)};
        } else if constexpr (requires { typename Op::engine_type; }) {
          // The cast to the base drops the project's wrapper and leaves exactly the engine type
          // that is an alternative of the returned variant.
          return static_cast<const typename Op::engine_type&>(op);
        } else {
          // The parameterless operations are the engine's own records.
          return op;
        }
      },
      operation);
}

namespace runtime_processing = quarvel_seismic_runtime::processing;
namespace neighborhood = quarvel_seismic_runtime::post_stack_neighborhood;

ResolvedProjectSeismicSource resolve_project_seismic_asset_input(QuarvelProject& project, const AssetId& asset_id) {
  ResolvedProjectSeismicSource out;
  out.asset = project.asset_by_id(asset_id);
  // The kind is tested before the package is read, so an asset of another kind is refused for its
  // kind and not for metadata it may not have.
  require_asset_kind(out.asset, AssetKind::SeismicTraceData);
  out.collection = project.collection_by_id(out.asset.collection_id);
  const fs::path package(out.asset.package_path);
  out.metadata = read_seismic_asset_metadata(package);
  // The path is only joined, not looked up on disk; a missing store folder is not noticed at this
  // point.
  out.store_path = package / kSeismicStoreFolder;
  return out;
}

std::string resolve_project_secondary_store_path(QuarvelProject& project,
                                                 const ProjectSeismicSecondaryInputRef& input) {
  ResolvedProjectSeismicSource source = resolve_project_seismic_asset_input(project, input.asset_id);
  // The primary source gets the same check in run_family or preview_family; this one covers a
  // volume that only a pipeline step refers to.
  require_project_volume_store(source.metadata, kSecondaryInputOperation);
  return seismic_ops::store_path_text(source.store_path);
}

processing::TraceLocalProcessingPipeline resolve_project_trace_local_pipeline(
    QuarvelProject& project, const ProjectTraceLocalProcessingPipeline& pipeline) {
  processing::TraceLocalProcessingPipeline out;
  copy_header(out, pipeline);
  out.steps.reserve(pipeline.steps.size());
  // Steps keep their order and count, and each keeps its checkpoint flag. An empty list is passed
  // on as an empty list.
  for (const auto& step : pipeline.steps)
    out.steps.push_back({resolve_project_trace_local_operation(project, step.operation), step.checkpoint});
  return out;
}

namespace {

// Header and prefix of the subvolume, post-stack and gather families.
template <typename Engine, typename Project>
Engine resolve_prefixed(QuarvelProject& project, const Project& pipeline) {
  Engine out;
  copy_header(out, pipeline);
  // The prefix is a full pipeline with its own header, copied separately from the outer one.
  // Without a prefix the engine field keeps its default value. Output labels are taken from the
  // outer name, not from the prefix's.
  if (pipeline.trace_local_pipeline)
    out.trace_local_pipeline = resolve_project_trace_local_pipeline(project, *pipeline.trace_local_pipeline);
  return out;
}

}  // namespace

processing::SubvolumeProcessingPipeline resolve_project_subvolume_pipeline(
    QuarvelProject& project, const ProjectSubvolumeProcessingPipeline& pipeline) {
  auto out = resolve_prefixed<processing::SubvolumeProcessingPipeline>(project, pipeline);
  // The crop is already the engine's record, so it is copied without conversion; only the prefix
  // can hold asset references.
  out.crop = pipeline.crop;
  return out;
}

processing::PostStackNeighborhoodProcessingPipeline resolve_project_post_stack_neighborhood_pipeline(
    QuarvelProject& project, const ProjectPostStackNeighborhoodProcessingPipeline& pipeline) {
  auto out = resolve_prefixed<processing::PostStackNeighborhoodProcessingPipeline>(project, pipeline);
  // Operations are the engine's own records and keep their order; the list is not checked for
  // being empty here.
  out.operations = pipeline.operations;
  return out;
}

// Has the same shape as the post-stack resolver, but the check that the source is a gather store
// is left to the caller.
processing::GatherProcessingPipeline resolve_project_gather_pipeline(QuarvelProject& project,
                                                                     const ProjectGatherProcessingPipeline& pipeline) {
  auto out = resolve_prefixed<processing::GatherProcessingPipeline>(project, pipeline);
  out.operations = pipeline.operations;
  return out;
}

// ---------------------------------------------------------------- runs and previews

namespace {

// What differs between the three post-stack families.
struct FamilyTexts {
  // Subject of the store-kind refusal for a run; the preview has its own text so that the message
  // names the command that was asked for.
  std::string_view run_operation;
  std::string_view preview_operation;
  // Used by both run and preview when the pipeline has no usable name, so the two show the same
  // label.
  std::string_view default_label;
  // Parsed by fmt at run time, so a wrong placeholder would not stop the build; it would throw a
  // format error while the runtime's failure is being reported. Keep exactly one {} for the
  // runtime's text.
  std::string_view run_failure;      // "... {}"
  std::string_view preview_failure;  // "... {}"
};

// The texts are views of string literals, which live as long as the program. A preview that fails
// with "bad index" reads "failed to preview trace-local processing: bad index".
constexpr FamilyTexts kTraceLocalTexts{"trace-local processing", "trace-local preview", kTraceLocalProcessingLabel,
                                       "failed to materialize trace-local processing output: {}",
                                       "failed to preview trace-local processing: {}"};
constexpr FamilyTexts kSubvolumeTexts{"subvolume processing", "subvolume preview", kSubvolumeProcessingLabel,
                                      "failed to materialize subvolume output: {}",
                                      "failed to preview subvolume processing: {}"};
constexpr FamilyTexts kPostStackTexts{"post-stack neighborhood processing", "post-stack neighborhood preview",
                                      kPostStackNeighborhoodProcessingLabel,
                                      "failed to materialize post-stack neighborhood output: {}",
                                      "failed to preview post-stack neighborhood processing: {}"};

// Steps shared by the three runs: source, store check, pipeline, label,
// staging, engine, publication. `resolve` and `materialize` are the family's.
template <typename Request, typename Resolve, typename Materialize>
LogAssetImportResult run_family(QuarvelProject& project, const Request& request, const FamilyTexts& texts,
                                Resolve resolve, Materialize materialize) {
  // Source, store kind and pipeline are all settled before the output is prepared, so a wrong
  // asset or second volume fails without any staging.
  ResolvedProjectSeismicSource source = resolve_project_seismic_asset_input(project, request.source_asset_id);
  require_project_volume_store(source.metadata, texts.run_operation);
  auto pipeline = resolve(request.pipeline);
  const std::string label = project_pipeline_label(request.pipeline.name, texts.default_label);
  // The same label and collection name go to this call and to the finalizing one; keep them equal
  // so that staging and publication describe one output.
  PreparedProjectDerivedSeismicOutput prepared = prepare_project_derived_seismic_store_root(
      project, source.asset, source.collection, request.output_collection_name, label);
  // Only the engine call is wrapped. A SeismicStoreError gets the family's text, while other
  // exceptions pass through unchanged.
  wrap_seismic_runtime(texts.run_failure, [&] {
    // The handle on the new store is closed unused.
    runtime_processing::MaterializeOptions options;
    // The engine is given the address of a field inside the prepared output, so that object must
    // stay in place until the call returns. It is moved only afterwards.
    options.content_hash = &prepared.content_hash;
    materialize(source.store_path, prepared.store_path, pipeline, options);
  });
  // Reached only when the engine returned normally, so a failed run publishes no asset. The
  // prepared output is moved from here and must not be used again.
  return finalize_project_derived_seismic_asset(project, source.asset, source.collection,
                                                request.output_collection_name, label, std::move(prepared));
}

template <typename Request, typename Resolve, typename Preview>
auto preview_family(QuarvelProject& project, const Request& request, const FamilyTexts& texts, Resolve resolve,
                    Preview preview) {
  ResolvedProjectSeismicSource source = resolve_project_seismic_asset_input(project, request.source_asset_id);
  require_project_volume_store(source.metadata, texts.preview_operation);
  auto pipeline = resolve(request.pipeline);
  // Only axis and index are used below; the engine is given the store by path, not by the
  // identifier in this request.
  const seismic_ops::SectionRequest section = project_section_request(source.metadata, request.section);
  auto view = wrap_seismic_runtime(texts.preview_failure,
                                   [&] { return preview(source.store_path, section.axis, section.index, pipeline); });
  // The response type follows the pipeline type of the request, so a subvolume request yields a
  // subvolume response with no extra template argument.
  ProjectProcessingPreviewResponse<std::decay_t<decltype(request.pipeline)>> response;
  response.preview.section = std::move(view);
  response.preview.processing_label = project_pipeline_label(request.pipeline.name, texts.default_label);
  // Set without a condition because a failed preview has already left by exception.
  response.preview.preview_ready = true;
  response.pipeline = request.pipeline;
  return response;
}

}  // namespace

LogAssetImportResult run_trace_local_processing(QuarvelProject& project,
                                                const ProjectTraceLocalProcessingRunRequest& request) {
  // The resolver captures the project to look up second volumes. The engine call is a generic
  // lambda because its function is named here, while its arguments are formed in run_family; the
  // cast drops the returned handle.
  return run_family(
      project, request, kTraceLocalTexts,
      [&](const auto& p) { return resolve_project_trace_local_pipeline(project, p); },
      [](const auto&... args) { (void)runtime_processing::materialize_processing_volume(args...); });
}

LogAssetImportResult run_subvolume_processing(QuarvelProject& project,
                                              const ProjectSubvolumeProcessingRunRequest& request) {
  // With an unnamed pipeline the label is "subvolume processing"; the crop travels inside the
  // resolved pipeline, not as a separate argument.
  return run_family(
      project, request, kSubvolumeTexts, [&](const auto& p) { return resolve_project_subvolume_pipeline(project, p); },
      [](const auto&... args) { (void)runtime_processing::materialize_subvolume_processing_volume(args...); });
}

LogAssetImportResult run_post_stack_neighborhood_processing(
    QuarvelProject& project, const ProjectPostStackNeighborhoodProcessingRunRequest& request) {
  return run_family(
      project, request, kPostStackTexts,
      [&](const auto& p) { return resolve_project_post_stack_neighborhood_pipeline(project, p); },
      [](const auto&... args) { (void)neighborhood::materialize_post_stack_neighborhood_processing_volume(args...); });
}

ProjectTraceLocalProcessingPreviewResponse preview_trace_local_processing(
    QuarvelProject& project, const ProjectTraceLocalProcessingPreviewRequest& request) {
  // Takes the same resolver as the run, so preview and run hand the engine a pipeline built in the
  // same way.
  return preview_family(
      project, request, kTraceLocalTexts,
      [&](const auto& p) { return resolve_project_trace_local_pipeline(project, p); },
      [](const auto&... args) { return runtime_processing::preview_processing_section_view(args...); });
}

ProjectSubvolumeProcessingPreviewResponse preview_subvolume_processing(
    QuarvelProject& project, const ProjectSubvolumeProcessingPreviewRequest& request) {
  return preview_family(
      project, request, kSubvolumeTexts, [&](const auto& p) { return resolve_project_subvolume_pipeline(project, p); },
      [](const auto&... args) { return runtime_processing::preview_subvolume_processing_section_view(args...); });
}

ProjectPostStackNeighborhoodProcessingPreviewResponse preview_post_stack_neighborhood_processing(
    QuarvelProject& project, const ProjectPostStackNeighborhoodProcessingPreviewRequest& request) {
  return preview_family(
      project, request, kPostStackTexts,
      [&](const auto& p) { return resolve_project_post_stack_neighborhood_pipeline(project, p); },
      [](const auto&... args) {
        // Unlike the run's lambda, this one must return the engine's result, which preview_family
        // moves into the response as its section.
        return neighborhood::preview_post_stack_neighborhood_processing_section_view(args...);
      });
}

}  // namespace quarvel_project::project::inline seismic
