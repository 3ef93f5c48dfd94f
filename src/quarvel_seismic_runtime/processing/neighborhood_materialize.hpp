#pragma once
// A post-stack neighbourhood pipeline over a whole qmvol store, and its
// preview on one section. An optional trace-local prefix runs first, into a
// temporary store beside the output (the preview instead runs it on each
// loaded section). The attribute is computed source tile by source tile on
// the calling thread and written on the source's own tile grid; occupancy
// and the SEG-Y export bundle are carried over.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"
#include "quarvel_seismic_runtime/processing/materialize.hpp"
#include "quarvel_seismic_runtime/processing/neighborhood_trace_matrix.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {

using processing::MaterializeOptions;
using processing::PreviewSectionPrefixReuse;
using processing::TileProgressCallback;
using metadata::VolumeMetadata;
using quarvel_seismic::SeismicLayout;
using quarvel_seismic::contracts::processing::PostStackNeighborhoodProcessingPipeline;
using quarvel_seismic::contracts::processing::TraceLocalProcessingPipeline;

void validate_window(const PostStackNeighborhoodWindow& window);
void validate_post_stack_neighborhood_processing_pipeline_for_layout(
    const PostStackNeighborhoodProcessingPipeline& pipeline, SeismicLayout layout);
// For layout PostStack3D.
void validate_post_stack_neighborhood_processing_pipeline(const PostStackNeighborhoodProcessingPipeline& pipeline);

// "{stem}.{label}.{unix seconds}.qmvol" in the folder of `path` ("." when it
// has none); the stem is "derived" when the path has no UTF-8 stem.
std::filesystem::path unique_temp_store_path(const std::filesystem::path& path, std::string_view label);

VolumeMetadata derived_post_stack_neighborhood_volume_metadata(const VolumeMetadata& source,
                                                               const std::filesystem::path& input_store,
                                                               const PostStackNeighborhoodProcessingPipeline& pipeline,
                                                               std::string created_by);

store::StoreHandle materialize_post_stack_neighborhood_processing_volume(
    const std::filesystem::path& input_store, const std::filesystem::path& output_store,
    const PostStackNeighborhoodProcessingPipeline& pipeline, const MaterializeOptions& options);
store::StoreHandle materialize_post_stack_neighborhood_processing_volume_with_progress(
    const std::filesystem::path& input_store, const std::filesystem::path& output_store,
    const PostStackNeighborhoodProcessingPipeline& pipeline, const MaterializeOptions& options,
    const TileProgressCallback& on_progress);
// The neighbourhood operation straight on `input_root`; a prefix is not applied.
store::StoreHandle materialize_post_stack_neighborhood_without_prefix_with_progress(
    const std::filesystem::path& input_root, const std::filesystem::path& output_store,
    const PostStackNeighborhoodProcessingPipeline& pipeline, const MaterializeOptions& options,
    const TileProgressCallback& on_progress);

}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
