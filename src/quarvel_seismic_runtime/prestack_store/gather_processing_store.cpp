/*
 * Applies a gather pipeline to a prestack store, either to every gather, written to a new derived
 * store, or to one gather for a preview. Materialising opens the input, checks the pipeline
 * against its layout and derives the output manifest; it then reads, processes and writes one
 * gather at a time, finalises the writer and reopens the result. The manifest keeps the input's
 * grid and axes and records in its lineage how the volume was made. The preview shares the
 * processing step but creates no store or lineage.
 */
#include "quarvel_seismic_runtime/prestack_store/gather_processing_store.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/gathers/gather_processing.hpp"
#include "quarvel_seismic_runtime/identity/pipeline_identity.hpp"
#include "quarvel_seismic_runtime/identity/source_identity.hpp"
#include "quarvel_seismic_runtime/processing/materialize.hpp"
#include "quarvel_seismic_runtime/processing_runtime/fingerprint.hpp"

namespace quarvel_seismic_runtime::prestack_store {

namespace fs = std::filesystem;
namespace tl = quarvel_seismic::contracts::processing;
using processing_runtime::IdentityError;

namespace {

// A derivation of the derived manifest that cannot fail for an input that
// opened; should it, the run stops naming it.
template <typename F>
auto derive(const char* what, F&& f) {
  // Both error types become one SeismicStoreError whose text begins with `what`; other exceptions
  // pass through unchanged.
  try {
    return f();
  } catch (const IdentityError& e) {
    throw SeismicStoreError::message(fmt::format("{}: {}", what, e.text()));
  } catch (const SeismicStoreError& e) {
    throw SeismicStoreError::message(fmt::format("{}: {}", what, e.text()));
  }
}

}  // namespace

// Combines three inputs: the open handle gives grid, axes and layout, the spec gives the pipeline
// identities, and the source identity is looked up through the input's root path. The store must
// therefore still be at that path.
QmgathManifest derived_manifest(const PrestackStoreHandle& input, const ProcessingPipelineSpec& spec) {
  const auto& source = input.manifest.volume;
  const SeismicLayout layout = input.manifest.layout;
  const auto pipeline_identity = derive("pipeline identity should be derivable for prestack manifest",
                                        [&] { return identity::pipeline_semantic_identity(spec); });
  const auto operator_set = derive("operator-set identity should be derivable for prestack manifest",
                                   [&] { return identity::operator_set_identity_for_pipeline(spec); });
  const auto planner_profile = derive("planner-profile identity should be derivable for prestack manifest",
                                      [&] { return identity::planner_profile_identity_for_pipeline(spec); });
  const std::string root_text = quarvel_platform::text::lossy_utf8(input.root.native());
  const auto loaded = derive("source identity should be derivable for prestack manifest", [&] {
    return identity::source_semantic_identity_with_status_from_store_path(root_text, layout);
  });
  // The canonical identity rests on both the source and the pipeline, so their two statuses are
  // merged before it is derived.
  const auto status =
      identity::combine_canonical_identity_status(loaded.status, identity::pipeline_external_identity_status(spec));
  const identity::Shape3 shape = source.shape;
  // The same shape fills both shape arguments and the logical domain, which is the whole volume.
  const auto canonical = derive("canonical artifact identity should be derivable for prestack manifest", [&] {
    return identity::canonical_artifact_identity(
        loaded.identity, status, pipeline_identity, operator_set, planner_profile, layout, shape, shape,
        metadata::ProcessingArtifactRole::FinalOutput, execution::ArtifactBoundaryReason::FinalOutput,
        execution::MaterializationClass::PublishedOutput,
        execution::LogicalDomain{execution::LogicalDomain::Volume{{shape}}});
  });

  metadata::ProcessingLineage lineage;
  lineage.schema_version = 2;
  lineage.parent_store = input.root;
  // The parent is recorded by path and by id, while the new volume receives an id of its own
  // further down.
  lineage.parent_store_id = source.store_id;
  lineage.artifact_role = metadata::ProcessingArtifactRole::FinalOutput;
  lineage.pipeline = spec;
  lineage.pipeline_identity = pipeline_identity;
  lineage.operator_set_identity = operator_set;
  lineage.planner_profile_identity = planner_profile;
  lineage.source_identity = loaded.identity;
  lineage.runtime_semantics_version = metadata::kRuntimeSemanticsVersion;
  lineage.store_writer_semantics_version = metadata::kStoreWriterSemanticsVersion;
  lineage.runtime_version = metadata::kRuntimeVersion;
  lineage.created_at_unix_s = processing::unix_timestamp_s();
  lineage.boundary_reason = execution::ArtifactBoundaryReason::FinalOutput;
  // There may be no canonical identity. The manifest is still made then, with these four members
  // left at their defaults.
  if (canonical) {
    lineage.artifact_key = canonical->artifact_key;
    lineage.logical_domain = canonical->logical_domain;
    lineage.chunk_grid_spec = canonical->chunk_grid_spec;
    lineage.geometry_fingerprints = canonical->geometry_fingerprints;
  }

  VolumeMetadata volume;
  volume.kind = metadata::DatasetKind::Derived;
  // Random for each call, so repeating a run with the same input and pipeline gives a store with a
  // different id.
  volume.store_id = metadata::generate_store_id();
  // The source identity is carried over from the input volume; the step from parent to derived
  // store is told by the lineage alone.
  volume.source = source.source;
  volume.shape = source.shape;
  volume.axes = source.axes;
  volume.coordinate_reference_binding = source.coordinate_reference_binding;
  volume.spatial = source.spatial;
  volume.created_by = metadata::kRuntimeVersion;
  volume.processing_lineage = std::move(lineage);
  // The gather axis is taken over as it stands, as are shape and axes, so the manifest describes
  // the output only if the pipeline keeps the dimensions of each gather.
  return QmgathManifest::make(std::move(volume), layout, input.manifest.gather_axis_kind,
                              input.manifest.gather_axis_values);
}

PrestackStoreHandle materialize_gather_processing_store_from_open_handle_with_progress(
    const PrestackStoreHandle& input, const fs::path& output_root, const ProcessingPipelineSpec& spec,
    const GatherProcessingPipeline& pipeline, const GatherProgressCallback& progress) {
  const QmgathReader reader = QmgathReader::open(input.root);
  // The manifest is an argument here, so it is derived before the writer is created; a failed
  // derivation leaves no output started.
  QmgathWriter writer = QmgathWriter::create(output_root, derived_manifest(input, spec));
  const auto& shape = input.manifest.volume.shape;
  const std::uint64_t total = input.manifest.total_gathers();
  std::uint64_t done = 0;
  // Gathers go in row order: a shape of 2 by 3 by n gives (0,0), (0,1), (0,2), (1,0), (1,1),
  // (1,2), and `done` ends at 6.
  for (std::uint64_t i = 0; i < shape[0]; ++i) {
    for (std::uint64_t j = 0; j < shape[1]; ++j) {
      GatherPlane plane = gather_plane_from_reader(input, reader, i, j);
      // Works in place on the plane just read, so only this copy changes, not the input store.
      gather_processing::apply_gather_processing_pipeline(plane, pipeline);
      writer.write_gather(i, j, plane.amplitudes);
      ++done;
      // Called after the write, so `done` counts gathers already handed to the writer. An empty
      // callback is skipped, and an exception from it leaves before finalize.
      if (progress) progress(done, total);
    }
  }
  // Must come after the last gather and before the output is reopened; the returned handle is
  // built from the store on disk.
  writer.finalize();
  return open_prestack_store(output_root);
}

PrestackStoreHandle materialize_gather_processing_store_with_progress(const fs::path& input_root,
                                                                      const fs::path& output_root,
                                                                      const GatherProcessingPipeline& pipeline,
                                                                      const GatherProgressCallback& progress) {
  const PrestackStoreHandle input = open_prestack_store(input_root);
  // Runs before any output is created. The open-handle function makes no such call itself, so its
  // other callers have to check the pipeline first.
  gather_processing::validate_gather_processing_pipeline_for_layout(pipeline, input.manifest.layout);
  // The spec feeds the identities and lineage while `pipeline` does the computing; both must
  // describe the same work, or the manifest would misreport the data.
  const ProcessingPipelineSpec spec = tl::GatherPipelineSpec{pipeline};
  return materialize_gather_processing_store_from_open_handle_with_progress(input, output_root, spec, pipeline,
                                                                            progress);
}

PrestackStoreHandle materialize_gather_processing_store(const fs::path& input_root, const fs::path& output_root,
                                                        const GatherProcessingPipeline& pipeline) {
  return materialize_gather_processing_store_with_progress(input_root, output_root, pipeline,
                                                           [](std::uint64_t, std::uint64_t) {});
}

views::GatherPreviewView preview_gather_processing_view(
    const fs::path& root, const quarvel_seismic::contracts::operations::GatherRequest& request,
    const GatherProcessingPipeline& pipeline) {
  const PrestackStoreHandle handle = open_prestack_store(root);
  // Only the requested gather is read, so the cost does not grow with a full pass over the volume.
  GatherPlane plane = handle.read_gather_plane(request);
  gather_processing::apply_gather_processing_pipeline(plane, pipeline);
  views::GatherPreviewView view;
  // Built after the pipeline has changed the plane, so the view shows processed amplitudes.
  view.gather = handle.gather_view_from_plane(plane);
  view.processing_label = gather_pipeline_label(pipeline);
  view.preview_ready = true;
  return view;
}

std::string gather_pipeline_label(const GatherProcessingPipeline& pipeline) {
  std::vector<std::string> prefix_ids;
  // The trace-local part is optional; without it the prefix list stays empty and the label is
  // built from the name and the gather operators. The two lists are kept apart so that the label
  // function can tell them from each other.
  if (pipeline.trace_local_pipeline)
    for (const auto& op : pipeline.trace_local_pipeline->operations()) prefix_ids.emplace_back(tl::operator_id(op));
  std::vector<std::string> gather_ids;
  for (const auto& op : pipeline.operations) gather_ids.emplace_back(tl::operator_id(op));
  return views::gather_preview_label(pipeline.name, prefix_ids, gather_ids);
}

}  // namespace quarvel_seismic_runtime::prestack_store
