/*
 * Cuts an inline, crossline and sample window out of a post-stack volume and writes it as a new
 * store, running an optional trace-local pipeline first. The requested limits are axis values;
 * they are resolved once to half-open index ranges, and the derived metadata, tile reads, sample
 * crop and SEG-Y export all use those ranges. Each output tile is assembled from full-length
 * source traces, processed, cropped along the sample axis and handed to the writer. Validation and
 * bounds resolution come before the output store is created, so a bad crop request ends before
 * that point.
 */
#include "quarvel_seismic_runtime/processing/subvolume.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic/contracts/volume_descriptor.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"
#include "quarvel_seismic_runtime/processing/source_trace_matrix.hpp"
#include "quarvel_seismic_runtime/processing/tile_stream.hpp"
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"

namespace quarvel_seismic_runtime::processing {

namespace fs = std::filesystem;
namespace tl = quarvel_seismic::contracts::processing;
namespace algo = quarvel_platform::algo;
using quarvel_platform::json::plain_decimal_f32;

namespace {

// Copies [begin, end) after clamping both to the vector. end is clamped first and begin then to
// end, so an inverted or out-of-range request gives an empty or shorter result: [8, 12) on ten
// values yields the last two.
template <typename T>
std::vector<T> slice(const std::vector<T>& values, std::size_t begin, std::size_t end) {
  end = std::min(end, values.size());
  begin = std::min(begin, end);
  return std::vector<T>(values.begin() + static_cast<std::ptrdiff_t>(begin),
                        values.begin() + static_cast<std::ptrdiff_t>(end));
}

// One cropped output tile ready to be written.
struct CroppedTile {
  TileCoord tile;
  // Only the kept samples of each trace, stored trace after trace for the full tile shape.
  std::vector<float> amplitudes;
  // Taken over from the source matrix unchanged by the sample crop; absent when that matrix has
  // none.
  std::optional<std::vector<std::uint8_t>> occupancy;
};

}  // namespace

// ---------------------------------------------------------------- validation

void validate_subvolume_crop_operation(const SubvolumeCropOperation& c) {
  // Limits are inclusive, so equal values are valid and select a single line.
  if (c.inline_max < c.inline_min)
    fail(fmt::format("crop inline_min must be <= inline_max, found [{}, {}]", c.inline_min, c.inline_max));
  if (c.xline_max < c.xline_min)
    fail(fmt::format("crop xline_min must be <= xline_max, found [{}, {}]", c.xline_min, c.xline_max));
  // Has to come before the order check: a comparison with NaN is false, so NaN limits would slip
  // past it.
  if (!std::isfinite(c.z_min_ms) || !std::isfinite(c.z_max_ms)) fail("crop z_min_ms and z_max_ms must be finite");
  if (c.z_min_ms > c.z_max_ms)
    fail(fmt::format("crop z_min_ms must be <= z_max_ms, found [{}, {}]", plain_decimal_f32(c.z_min_ms),
                     plain_decimal_f32(c.z_max_ms)));
}

// The layout is tested first, then the optional trace-local pipeline against that same layout,
// then the crop limits. Whether the limits fit a particular volume is settled later, in
// resolve_crop_bounds.
void validate_subvolume_processing_pipeline_for_layout(const SubvolumeProcessingPipeline& pipeline,
                                                       SeismicLayout layout) {
  if (layout != SeismicLayout::PostStack3D && layout != SeismicLayout::PostStack2D)
    fail(fmt::format("subvolume processing requires post-stack layout, found {}",
                     quarvel_seismic::printed_name(layout)));
  if (pipeline.trace_local_pipeline) validate_processing_pipeline_for_layout(*pipeline.trace_local_pipeline, layout);
  validate_subvolume_crop_operation(pipeline.crop);
}

void validate_subvolume_processing_pipeline(const SubvolumeProcessingPipeline& pipeline) {
  validate_subvolume_processing_pipeline_for_layout(pipeline, SeismicLayout::PostStack3D);
}

// ---------------------------------------------------------------- bounds

std::pair<std::size_t, std::size_t> resolve_i32_axis_bounds(std::string_view label, std::span<const double> axis,
                                                            std::int32_t minimum, std::int32_t maximum) {
  if (axis.empty()) fail(fmt::format("{} axis is empty", label));
  auto position = [&](std::int32_t wanted, std::string_view which) {
    for (std::size_t k = 0; k < axis.size(); ++k)
      if (quarvel_seismic::contracts::domain::round_saturating_i32(axis[k]) == wanted) return k;
    fail(fmt::format("crop {}_{} {} does not match a source axis value", label, which, wanted));
  };
  const std::size_t a = position(minimum, "min");
  const std::size_t b = position(maximum, "max");
  // Taking the smaller and larger index makes descending axes work. For an axis 30, 20, 10 and a
  // crop from 10 to 20, the positions are 2 and 1 and the range is [1, 3).
  return {std::min(a, b), std::max(a, b) + 1};
}

// Unlike the line axes, the limits need not fall on a sample; they must only lie within the extent
// and enclose at least one sample. On 0, 4, 8, 12 ms a crop from 3 to 9 selects indices 1 and 2
// and returns [1, 3).
std::pair<std::size_t, std::size_t> resolve_f32_axis_bounds(std::string_view label, std::span<const float> axis,
                                                            float minimum, float maximum) {
  if (axis.empty()) fail(fmt::format("{} axis is empty", label));
  // The extent of the values that compare at all: a NaN sample time can
  // neither widen it nor be selected.
  float low = std::numeric_limits<float>::quiet_NaN(), high = low;
  for (float v : axis) {
    if (std::isnan(v)) continue;
    // The negated comparisons are true while low and high are still NaN, so the first usable value
    // sets both.
    if (!(v >= low)) low = v;
    if (!(v <= high)) high = v;
  }
  // If the whole axis is NaN, these comparisons are false and the request fails below, for want of
  // a matching sample.
  if (minimum < low || maximum > high)
    fail(fmt::format("crop {} bounds [{}, {}] exceed source extent [{}, {}]", label, plain_decimal_f32(minimum),
                     plain_decimal_f32(maximum), plain_decimal_f32(low), plain_decimal_f32(high)));
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t k = 0; k < axis.size(); ++k) {
    if (minimum <= axis[k] && axis[k] <= maximum) {
      // Only the first and last matches are kept, so the range is contiguous and includes whatever
      // lies between them.
      if (!first) first = k;
      last = k;
    }
  }
  // Reached by a window that fits between two samples, such as 5 to 7 ms on a 4 ms axis.
  if (!first)
    fail(fmt::format("crop {} bounds [{}, {}] do not contain any source samples", label, plain_decimal_f32(minimum),
                     plain_decimal_f32(maximum)));
  return {*first, last + 1};
}

// Turns the crop limits into index ranges for the three axes. The limits are validated again here,
// so the function does not rely on its caller having done so.
CropIndexBounds resolve_crop_bounds(const VolumeMetadata& volume, const SubvolumeCropOperation& crop) {
  validate_subvolume_crop_operation(crop);
  const auto& axes = volume.axes;
  const auto [i0, i1] = resolve_i32_axis_bounds("inline", axes.ilines, crop.inline_min, crop.inline_max);
  const auto [x0, x1] = resolve_i32_axis_bounds("xline", axes.xlines, crop.xline_min, crop.xline_max);
  const auto [s0, s1] = resolve_f32_axis_bounds("sample", axes.sample_axis_ms, crop.z_min_ms, crop.z_max_ms);
  const CropIndexBounds b{i0, i1, x0, x1, s0, s1};
  // A window that covers every axis in full would only copy the volume, so it is refused; leaving
  // out one line or sample on one axis is enough to pass.
  if (i0 == 0 && x0 == 0 && s0 == 0 && i1 == volume.shape[0] && x1 == volume.shape[1] && s1 == volume.shape[2])
    fail("crop window must be a strict subset of the source volume");
  return b;
}

// ---------------------------------------------------------------- traces

std::vector<float> crop_trace_matrix_samples(std::span<const float> amplitudes, std::size_t trace_count,
                                             std::size_t spt, std::size_t start, std::size_t end) {
  // An empty or inverted window keeps nothing, and the test also stops the unsigned subtraction
  // from wrapping.
  const std::size_t kept = end > start ? end - start : 0;
  const auto needed = algo::checked_mul(trace_count, spt);
  const auto out_len = algo::checked_mul(trace_count, kept);
  if (!needed || !out_len) fail("crop trace matrix size overflows");
  // A larger buffer is accepted, and the values beyond trace_count * spt are ignored.
  if (*needed > amplitudes.size())
    fail(fmt::format("crop trace matrix holds {} values, expected {}", amplitudes.size(), *needed));
  if (kept > 0 && end > spt)
    fail(fmt::format("crop sample window [{}, {}) exceeds the {} samples per trace", start, end, spt));
  std::vector<float> out(*out_len);
  if (kept == 0) return out;
  // Traces lie one after another, so each is one contiguous copy. Two traces of five samples
  // cropped to [1, 4) take elements 1 to 3 and 6 to 8.
  for (std::size_t k = 0; k < trace_count; ++k)
    std::memcpy(out.data() + k * kept, amplitudes.data() + k * spt + start, kept * sizeof(float));
  return out;
}

// Reads each secondary volume over the same lines, tile layout and sample range as the primary
// matrix, so a trace has the same position in both. The results are keyed by the same path as the
// readers.
SecondaryInputs load_secondary_trace_matrices_for_crop_tile(const SecondaryReaders& readers, std::uint64_t si,
                                                            std::uint64_t sx, const Shape3& tile_shape,
                                                            const std::array<std::uint64_t, 2>& effective,
                                                            std::uint64_t start, std::uint64_t end) {
  SecondaryInputs inputs;
  for (const auto& [path, reader] : readers) {
    auto m = assemble_source_trace_matrix(reader, si, sx, tile_shape, effective, start, end);
    inputs.emplace(path, SecondaryTraceMatrix{std::move(m.amplitudes), std::move(m.occupancy)});
  }
  return inputs;
}

// ---------------------------------------------------------------- metadata

VolumeMetadata derived_subvolume_volume_metadata(const VolumeMetadata& source, const fs::path& input,
                                                 const SubvolumeProcessingPipeline& pipeline, const CropIndexBounds& b,
                                                 std::string created_by) {
  // The new volume gets an identity of its own but keeps the source description. Its axes are
  // sliced with the same bounds that supply the shape, which keeps the two in step.
  VolumeMetadata m;
  m.kind = metadata::DatasetKind::Derived;
  m.store_id = metadata::generate_store_id();
  m.source = source.source;
  m.shape = b.output_shape();
  m.axes = metadata::VolumeAxes::with_vertical_axis(slice(source.axes.ilines, b.inline_start, b.inline_end),
                                                    slice(source.axes.xlines, b.xline_start, b.xline_end),
                                                    source.axes.sample_axis_domain, source.axes.sample_axis_unit,
                                                    slice(source.axes.sample_axis_ms, b.sample_start, b.sample_end));
  m.coordinate_reference_binding = source.coordinate_reference_binding;
  m.spatial = source.spatial;
  m.created_by = std::move(created_by);
  // The lineage records the whole pipeline, crop included, along with the input path.
  m.processing_lineage = derived_processing_lineage(input, source, tl::SubvolumePipelineSpec{pipeline});
  return m;
}

// ---------------------------------------------------------------- driver

void materialize_subvolume_from_qmvol_reader_writer_with_progress(
    const QmvolReader& reader, QmvolWriter writer, const std::optional<TraceLocalProcessingPipeline>& prefix,
    const CropIndexBounds& bounds, const SecondaryReaders& secondary, const TileProgressCallback& on_progress) {
  // Stays empty without a prefix, in which case the tiles are only cropped.
  std::vector<TraceLocalProcessingOperation> ops;
  if (prefix) {
    validate_processing_pipeline(*prefix);
    ops = trace_local_operations(*prefix);
  }
  const bool needs_secondary = pipeline_requires_external_volume_inputs(ops);
  const TileGeometry& out_geometry = writer.tile_geometry();
  const Shape3 tile_shape = out_geometry.tile_shape();
  // Processing uses the source length, not the cropped one. An operation that depends on the whole
  // trace, such as removing its mean, would give other values if the crop came first.
  const std::uint64_t source_samples = reader.volume().shape[2];
  const float dt = sample_interval_ms_from_source(reader.volume());
  const auto tile_traces = algo::checked_mul(tile_shape[0], tile_shape[1]);
  if (!tile_traces) fail("crop tile trace count overflows");
  // Counts the full tile shape, even for edge tiles that are only partly filled, because the
  // matrices are laid out by tile shape and the effective size is passed separately.
  const std::uint64_t traces = *tile_traces;
  const auto tiles = out_geometry.iter_tiles();
  const std::size_t total = tiles.size();
  std::size_t completed = 0;

  // Builds one output tile from start to finish. It assigns to nothing outside itself, so one tile
  // does not depend on another; the writer and the counter are left to the consumer below.
  auto produce = [&](std::size_t k) {
    const auto extent = out_geometry.tile_extent(tiles[k]);
    const std::array<std::uint64_t, 2> effective{extent.effective_shape[0], extent.effective_shape[1]};
    // Output tile origins are relative to the crop window. With inline_start 100, a tile at origin
    // 64 reads from source inline index 164, so output tiles need not line up with source tiles.
    const std::uint64_t si = bounds.inline_start + extent.origin[0];
    const std::uint64_t sx = bounds.xline_start + extent.origin[1];
    // Full-length source traces in the layout of the output tile.
    SourceTraceMatrix m = assemble_source_trace_matrix(reader, si, sx, tile_shape, effective, 0, source_samples);
    if (prefix) {
      std::optional<SecondaryInputs> inputs;
      if (needs_secondary)
        inputs =
            load_secondary_trace_matrices_for_crop_tile(secondary, si, sx, tile_shape, effective, 0, source_samples);
      std::optional<std::span<const std::uint8_t>> occupancy;
      // Only a view into m.occupancy, which therefore must not be moved away until the pipeline
      // call has returned.
      if (m.occupancy) occupancy = std::span<const std::uint8_t>(*m.occupancy);
      apply_pipeline_to_traces_internal(m.amplitudes, traces, source_samples, occupancy, ops, dt,
                                        inputs ? &*inputs : nullptr);
    }
    // Cropping comes last, once the pipeline has seen the full traces.
    return CroppedTile{
        tiles[k],
        crop_trace_matrix_samples(m.amplitudes, traces, source_samples, bounds.sample_start, bounds.sample_end),
        std::move(m.occupancy)};
  };
  produce_and_consume_in_order(tiles.size(), produce, [&](std::size_t, const CroppedTile& t) {
    writer.write_tile(t.tile, t.amplitudes);
    if (t.occupancy) writer.write_tile_occupancy(t.tile, *t.occupancy);
    // Counted after both writes, so the callback reports tiles already handed to the writer.
    ++completed;
    if (on_progress) on_progress(completed, total);
  });
  // Reached only when every tile has gone through the consumer; an exception on the way skips it.
  writer.finalize();
}

store::StoreHandle materialize_subvolume_processing_volume(const fs::path& input, const fs::path& output,
                                                           const SubvolumeProcessingPipeline& pipeline,
                                                           const MaterializeOptions& options) {
  // The empty callback is tested before each use, so no progress is reported.
  return materialize_subvolume_processing_volume_with_progress(input, output, pipeline, options, {});
}

store::StoreHandle materialize_subvolume_processing_volume_with_progress(const fs::path& input, const fs::path& output,
                                                                         const SubvolumeProcessingPipeline& pipeline,
                                                                         const MaterializeOptions& options,
                                                                         const TileProgressCallback& on_progress) {
  // Checks the request itself before any store is opened.
  validate_subvolume_processing_pipeline(pipeline);
  const store::StoreHandle source = store::open_store(input);
  const QmvolReader reader = QmvolReader::open(source.root, source.manifest);
  const CropIndexBounds bounds = resolve_crop_bounds(reader.volume(), pipeline.crop);
  VolumeMetadata metadata =
      derived_subvolume_volume_metadata(reader.volume(), input, pipeline, bounds, options.created_by);
  // The chunk shape is resolved against the cropped shape, and has to be read here because
  // metadata is moved into the writer two lines below.
  const Shape3 tile_shape = resolve_chunk_shape(options.chunk_shape, metadata.shape);
  const bool occupancy = reader_has_occupancy(reader);
  QmvolWriter writer = QmvolWriter::create(output, std::move(metadata), tile_shape, occupancy);
  // Attached before the first tile is written.
  if (options.content_hash) options.content_hash->attach(writer);
  // Copied now because the writer is moved into the tile loop, while the root is still needed for
  // the export and for reopening.
  const fs::path root = writer.root();
  SecondaryReaders secondary;
  // Secondary stores matter only to the trace-local operations, so a plain crop opens none.
  if (pipeline.trace_local_pipeline)
    secondary = open_secondary_store_readers(source, reader.tile_geometry().tile_shape(),
                                             trace_local_operations(*pipeline.trace_local_pipeline));
  materialize_subvolume_from_qmvol_reader_writer_with_progress(reader, std::move(writer), pipeline.trace_local_pipeline,
                                                               bounds, secondary, on_progress);
  // Runs after the tiles are finalized and takes only line ranges; the sample window is not passed
  // on.
  segy_export::crop_store_segy_export(input, reader.volume().segy_export, root, bounds.inline_start,
                                      bounds.inline_end, bounds.xline_start, bounds.xline_end);
  // Opens the store again from its root, so the returned handle is read after both the tiles and
  // the export step are done.
  return store::open_store(root);
}

}  // namespace quarvel_seismic_runtime::processing
