/*
 * Expands a regular survey with missing traces to its full grid, either into a store on disk or
 * into arrays in memory. Both ways first pass the same policy check and record the same
 * regularization provenance. The store path then builds the metadata, compares the store's size
 * with the free space, creates the writer, streams the traces tile by tile, finalizes, and adds
 * the SEG-Y bundle before reopening the result. The in-memory path fills one array with the fill
 * value and lets each decoded trace overwrite its own bin.
 */
#include "quarvel_seismic_runtime/ingest/sparse.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic_runtime/ingest/segy_io.hpp"
#include "quarvel_seismic_runtime/ingest/segy_tiles.hpp"
#include "quarvel_seismic_runtime/ingest/spatial.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace quarvel_seismic_runtime::ingest {

namespace fs = std::filesystem;
namespace sio = quarvel_seismic_io;
namespace sse = seismic_store_error;

namespace {

// The checks both variants make first; the fill value.
float checked_fill(const GeometryReport& report, const IngestOptions& options) {
  const SparseSurveyPolicy& policy = options.sparse_survey_policy;
  // Tested first, so under Reject the caller gets the geometry error whatever the fill value or
  // the third axis.
  if (policy.kind == SparseSurveyPolicy::Kind::Reject) throw unsupported_geometry_error(report);
  const float fill = policy.fill_value;
  // A third axis counts whether the options ask for one or the report found its values; the grid
  // built below has only inline, crossline and sample axes.
  if (options.geometry.third_axis_field || !report.third_axis_values.empty())
    throw SeismicStoreError(sse::UnsupportedRegularizationTarget{});
  // The manifest would store it as null, which no reader accepts.
  if (!std::isfinite(fill))
    throw SeismicStoreError::message(fmt::format("sparse survey fill_value must be a finite number, found {}",
                                                 quarvel_platform::json::plain_decimal_f32(fill)));
  return fill;
}

// For a 3x3 grid with one empty bin this records regular_sparse, the fill, 8 observed traces, 9
// expected and 1 missing.
metadata::RegularizationProvenance provenance_of(const GeometryReport& r, float fill) {
  return {std::string(geometry_classification_label(r.classification)), fill, r.observed_trace_count,
          r.expected_trace_count, r.missing_bin_count};
}

// Hands place(grid position, samples) every trace of the file, in file
// order, a chunk of decoded traces at a time.
template <typename Place>
void stream_traces(const SegyReader& reader, const GridColumns& grid, std::uint64_t samples, Place&& place) {
  const sio::reader::ChunkReadConfig config;
  // Sized for one full chunk; the floor of one sample keeps the buffer from being empty when
  // traces have no samples.
  std::vector<float> scratch = float_buffer(std::uint64_t{config.chunk_traces} * std::max<std::uint64_t>(samples, 1));
  seis_io([&] {
    reader.process_trace_chunks_into(config, scratch, [&](const sio::reader::DecodedTraceChunk& chunk) {
      for (std::size_t k = 0; k < chunk.trace_count; ++k) {
        // Trace number within the whole file, not the chunk: with start_trace 8 and k 2 it is 10.
        // It selects the header row, so a trace beyond the rows has no known bin and is refused.
        const std::uint64_t g = chunk.start_trace + k;
        if (g >= grid.rows())
          throw SeismicStoreError::message(fmt::format("trace {} has no inline and crossline header", g));
        // The trace is passed as a view into the chunk, so place has to copy the samples before it
        // returns.
        place(grid.position(static_cast<std::size_t>(g)),
              chunk.samples.subspan(k * chunk.samples_per_trace, chunk.samples_per_trace));
      }
    });
  });
}

// Refuses, before anything is created, a store the target cannot hold: a
// sparse grid can be far larger than its file, and a mapped write that finds
// no space faults instead of failing.
void ensure_store_fits(const fs::path& store_root, const Shape3& shape, const Shape3& tile_shape) {
  if (auto problem = storage::TileGeometry::overflow_problem(shape, tile_shape))
    throw SeismicStoreError::message("sparse survey store " + *problem);
  const storage::TileGeometry g(shape, tile_shape);
  // Each file size can fit in 64 bits while their sum does not, so the addition is checked as
  // well.
  const auto sum = quarvel_platform::algo::checked_add(g.amplitude_file_bytes(), g.occupancy_file_bytes());
  if (!sum)
    throw SeismicStoreError::message(
        fmt::format("sparse survey store of shape [{}, {}, {}] overflows 64 bits", shape[0], shape[1], shape[2]));
  // With shape 200000x200000x5 and tiles of 1x1x5 there are 4e10 bins of 20 amplitude bytes and 1
  // occupancy byte, 840,000,000,000 bytes in all. A store that needs exactly the free space is let
  // through.
  const std::uint64_t needed = *sum;
  const std::uint64_t available = available_bytes_for(store_root);
  if (needed > available)
    throw SeismicStoreError::message(fmt::format(
        "sparse survey store of shape [{}, {}, {}] needs {} bytes, but its file system has only {} bytes free",
        shape[0], shape[1], shape[2], needed, available));
}

}  // namespace

// Borrows the length and alignment checks of the read-only view, then casts const away, which is
// allowed because the bytes belong to a writable mapping. The span owns nothing and must not
// outlive the map.
std::span<float> amplitude_map_as_f32_slice(quarvel_platform::fs::WritableMapping& map) {
  std::span<const float> view = storage::qmvol::bytes_as_f32_slice({map.data(), map.size()});
  return {const_cast<float*>(view.data()), view.size()};
}

// Expects a bin inside the grid. With tiles of 2x2x5, bin (1, 2) falls in tile (0, 1) at trace 1 x
// 2 + 0 = 2, so its samples start 2 x 5 = 10 floats into the tile and its occupancy byte 2 bytes
// in. The geometry gives amplitude offsets in bytes, hence the division by the float size.
TracePlacement trace_placement(const storage::TileGeometry& g, std::uint64_t ii, std::uint64_t xi) {
  const Shape3& t = g.tile_shape();
  TracePlacement p;
  p.tile = {ii / t[0], xi / t[1]};
  p.tile_trace = (ii % t[0]) * t[1] + xi % t[1];
  p.amplitude_offset = g.amplitude_offset(p.tile) / sizeof(float) + p.tile_trace * t[2];
  p.occupancy_offset = g.occupancy_offset(p.tile) + p.tile_trace;
  return p;
}

std::uint64_t available_bytes_for(const fs::path& store_root) {
  // The store is built beside its root: the nearest existing ancestor decides.
  fs::path at = store_root.parent_path();
  for (;;) {
    struct statvfs st {};
    // A bare relative name has an empty parent, which stands for the current folder.
    if (::statvfs(at.empty() ? "." : at.c_str(), &st) == 0) {
      // A product too large for 64 bits is reported as the largest value, so it never causes a
      // refusal.
      return quarvel_platform::algo::checked_mul(std::uint64_t{st.f_bavail}, std::uint64_t{st.f_frsize})
          .value_or(UINT64_MAX);
    }
    // Only a path that does not exist yet sends the search one level up; other errors are thrown,
    // and so is a failure at the root or the current folder, which ends the loop.
    if ((errno != ENOENT && errno != ENOTDIR) || at.empty() || at == at.root_path()) throw SeismicStoreError::io(errno);
    at = at.parent_path();
  }
}

// Checks the policy before the argument below runs the header pass, so a refused survey costs no
// reading. The function it calls checks again because it can also be entered directly.
store::StoreHandle ingest_sparse_regular_poststack_to_qmvol(const fs::path& path, const fs::path& store_root,
                                                            const FileSummary& summary, const SegyReader& reader,
                                                            const GeometryReport& report,
                                                            const IngestOptions& options) {
  (void)checked_fill(report, options);
  return ingest_sparse_regular_poststack_to_qmvol_with_headers(
      path, store_root, summary, reader, report, options,
      read_survey_headers(reader, report.inline_field, report.crossline_field, header_spool_folder(store_root), nullptr));
}

// Takes the headers by value and uses them up in stages: placement first, then the line columns,
// then what the bundle needs. Everything that can be refused from the report, the options or the
// free space is settled before the writer exists.
store::StoreHandle ingest_sparse_regular_poststack_to_qmvol_with_headers(
    const fs::path& path, const fs::path& store_root, const FileSummary& summary, const SegyReader& reader,
    const GeometryReport& report, const IngestOptions& options, SurveyHeaders headers) {
  const float fill = checked_fill(report, options);
  const Shape3 shape{report.inline_values.size(), report.crossline_values.size(), summary.samples_per_trace};
  metadata::SourceIdentity source = build_source_identity(path, summary, summary.samples_per_trace,
                                                          reader.resolved_sample_interval_us(), report,
                                                          provenance_of(report, fill));
  auto spatial = std::optional(survey_placement(headers, reader.header_mapping(), report));
  // Only after survey_placement has read the placement data, which nothing below needs.
  headers.release_placement();
  auto binding = coordinate_reference_binding_from_spatial(spatial);
  metadata::VolumeMetadata volume = source_volume_metadata(std::move(source), shape, segy_time_axes(report, reader),
                                                           std::move(binding), std::move(spatial));
  // Resolved once, so the space check measures the same tiles the writer creates.
  const Shape3 tile_shape = resolve_chunk_shape(options.chunk_shape, shape);
  ensure_store_fits(store_root, shape, tile_shape);

  auto writer = storage::qmvol::QmvolWriter::create(store_root, std::move(volume), tile_shape, true);
  // Attached before the first tile is written, since a hash that streams with the writes has to
  // see them from the start.
  if (options.content_hash) options.content_hash->attach(writer);
  // The line columns move out of headers here; from now on the tile writer and the bundle both
  // look them up through grid.
  const GridColumns grid{std::move(headers.inline_values), std::move(headers.crossline_values),
                         segy_export::GridIndex(report)};
  // Bins without a trace and the edge padding hold the fill; -0.0 compares
  // equal to 0.0 and, like it, leaves the zero-filled files as they are.
  write_traces_tile_by_tile(reader, grid, writer, fill != 0.0f ? fill : 0.0f, true);
  // The bundle is added under the store root, so the store has to be finished first; opening it
  // last gives a handle whose manifest lists the bundle.
  writer.finalize();
  attach_spooled_segy_export(store_root, summary, headers, true, grid);
  return store::open_store(store_root);
}

// Holds the whole volume in memory, unlike the store path, and returns it with its occupancy and
// metadata.
SourceVolume regularize_sparse_regular_poststack(const fs::path& path, const FileSummary& summary,
                                                 const SegyReader& reader, const GeometryReport& report,
                                                 const IngestOptions& options) {
  const float fill = checked_fill(report, options);
  const GridColumns grid = load_grid_columns(reader, report);
  const std::uint64_t ni = report.inline_values.size(), nx = report.crossline_values.size();
  const std::uint64_t samples = summary.samples_per_trace;
  const Shape3 shape{ni, nx, samples};
  std::vector<float> data = float_buffer(checked_cells(shape));
  // Filled before any trace arrives, so bins without a trace, and the tail of a trace shorter than
  // the volume, keep the fill.
  std::fill(data.begin(), data.end(), fill);
  storage::DenseOccupancy occupancy{{ni, nx},
                                    std::vector<std::uint8_t>(static_cast<std::size_t>(checked_cells({ni, nx, 1})), 0)};
  stream_traces(reader, grid, samples, [&](GridPosition at, std::span<const float> trace) {
    // Row-major with crosslines fastest: in a 3x3 grid of 5 samples, bin (1, 2) is cell 5 and
    // starts at value 25.
    const std::uint64_t cell = at.inline_index * nx + at.crossline_index;
    // A longer trace would run into the next bin, or past the end of the array for the last one.
    if (trace.size() > samples)
      throw SeismicStoreError::invalid_shape(
          fmt::format("trace of {} samples in a volume of {}", trace.size(), samples));
    std::memcpy(data.data() + cell * samples, trace.data(), trace.size_bytes());
    // Set only for bins a trace reached, so a real trace of zeros still differs from an empty bin
    // filled with zeros.
    occupancy.values[cell] = 1;
  });
  SourceVolume v;
  v.spatial = seis_io([&] { return derive_survey_spatial_descriptor(reader, report); });
  // Derived from the spatial descriptor, so it has to follow it.
  v.coordinate_reference_binding = coordinate_reference_binding_from_spatial(v.spatial);
  v.source = build_source_identity(path, summary, samples, reader.resolved_sample_interval_us(), report,
                                   provenance_of(report, fill));
  v.axes = segy_time_axes(report, reader);
  v.data = {shape, std::move(data)};
  v.occupancy = std::move(occupancy);
  return v;
}

}  // namespace quarvel_seismic_runtime::ingest
