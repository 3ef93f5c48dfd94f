#pragma once
// A subvolume run: an inline, crossline and time window cut out of a
// post-stack qmvol store into a new, smaller derived store, after an
// optional trace-local prefix that always sees the full source traces. The
// crop comes in axis values and is resolved once into index bounds; each
// output tile is assembled from whichever source tiles its traces lie in.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"
#include "quarvel_seismic_runtime/processing/materialize.hpp"

namespace quarvel_seismic_runtime::processing {

using quarvel_seismic::contracts::processing::SubvolumeCropOperation;
using quarvel_seismic::contracts::processing::SubvolumeProcessingPipeline;

// Source index windows, starts inclusive and ends exclusive.
struct CropIndexBounds {
  std::size_t inline_start = 0;
  std::size_t inline_end = 0;
  std::size_t xline_start = 0;
  std::size_t xline_end = 0;
  std::size_t sample_start = 0;
  std::size_t sample_end = 0;

  Shape3 output_shape() const {
    return {inline_end - inline_start, xline_end - xline_start, sample_end - sample_start};
  }
  friend bool operator==(const CropIndexBounds&, const CropIndexBounds&) = default;
};

store::StoreHandle materialize_subvolume_processing_volume(const std::filesystem::path& input_store,
                                                           const std::filesystem::path& output_store,
                                                           const SubvolumeProcessingPipeline& pipeline,
                                                           const MaterializeOptions& options);
// There is no partition callback and no tile-group mode for crops.
store::StoreHandle materialize_subvolume_processing_volume_with_progress(const std::filesystem::path& input_store,
                                                                         const std::filesystem::path& output_store,
                                                                         const SubvolumeProcessingPipeline& pipeline,
                                                                         const MaterializeOptions& options,
                                                                         const TileProgressCallback& on_progress);
// Takes the writer over and finalizes it.
void materialize_subvolume_from_qmvol_reader_writer_with_progress(
    const QmvolReader& reader, QmvolWriter writer, const std::optional<TraceLocalProcessingPipeline>& prefix,
    const CropIndexBounds& bounds, const SecondaryReaders& secondary, const TileProgressCallback& on_progress);

// For the post-stack 3D layout.
void validate_subvolume_processing_pipeline(const SubvolumeProcessingPipeline& pipeline);
void validate_subvolume_processing_pipeline_for_layout(const SubvolumeProcessingPipeline& pipeline,
                                                       SeismicLayout layout);
void validate_subvolume_crop_operation(const SubvolumeCropOperation& crop);

CropIndexBounds resolve_crop_bounds(const VolumeMetadata& volume, const SubvolumeCropOperation& crop);
// The first positions whose value, rounded half away from zero and saturated
// into i32, equals the bounds; (min, max + 1) of the two.
std::pair<std::size_t, std::size_t> resolve_i32_axis_bounds(std::string_view label, std::span<const double> axis,
                                                            std::int32_t minimum, std::int32_t maximum);
// The indices whose value lies in [minimum, maximum], which must lie inside
// the axis extent.
std::pair<std::size_t, std::size_t> resolve_f32_axis_bounds(std::string_view label, std::span<const float> axis,
                                                            float minimum, float maximum);

// Every secondary store cut exactly as the source is for one output tile.
SecondaryInputs load_secondary_trace_matrices_for_crop_tile(const SecondaryReaders& readers,
                                                            std::uint64_t source_inline, std::uint64_t source_xline,
                                                            const Shape3& tile_shape,
                                                            const std::array<std::uint64_t, 2>& effective_shape,
                                                            std::uint64_t sample_start, std::uint64_t sample_end);

// Samples [start, end) of each of the first `trace_count` traces.
std::vector<float> crop_trace_matrix_samples(std::span<const float> amplitudes, std::size_t trace_count,
                                             std::size_t samples_per_trace, std::size_t sample_start,
                                             std::size_t sample_end);

VolumeMetadata derived_subvolume_volume_metadata(const VolumeMetadata& source, const std::filesystem::path& input_store,
                                                 const SubvolumeProcessingPipeline& pipeline,
                                                 const CropIndexBounds& bounds, std::string created_by);

}  // namespace quarvel_seismic_runtime::processing
