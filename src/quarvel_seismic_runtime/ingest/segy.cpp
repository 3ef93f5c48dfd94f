/*
 * Imports post-stack SEG-Y surveys, either into memory as a source volume or straight into a new
 * store. Both ways turn the trace headers into a geometry report, whose classification picks the
 * dense or the sparse path or refuses the survey. The in-memory way reads headers through the
 * reader as it needs them, while the store way takes them from one header pass and hands its
 * columns and spool from step to step. Dense traces are placed by inline-major cell numbers,
 * checked for repeats before samples are read.
 */
#include "quarvel_seismic_runtime/ingest/segy.hpp"

#include <system_error>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "quarvel_seismic_runtime/ingest/header_pass.hpp"
#include "quarvel_seismic_runtime/ingest/segy_io.hpp"
#include "quarvel_seismic_runtime/ingest/segy_tiles.hpp"
#include "quarvel_seismic_runtime/ingest/sparse.hpp"
#include "quarvel_seismic_runtime/ingest/spatial.hpp"
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace quarvel_seismic_runtime::ingest {

namespace fs = std::filesystem;
namespace sio = quarvel_seismic_io;
namespace sse = seismic_store_error;

namespace {

SourceVolume load_in_memory(const fs::path& path, const OpenedSurvey& s, const IngestOptions& options) {
  // The coordinate headers are read before the classification is looked at,
  // so their failure comes first.
  auto spatial = std::optional(seis_io([&] { return derive_survey_spatial_descriptor(s.reader, s.report); }));
  // The binding is derived while the descriptor is still whole, since the dense call below moves
  // it away.
  auto binding = coordinate_reference_binding_from_spatial(spatial);
  switch (s.report.classification) {
    case GeometryClassification::RegularDense:
      return load_dense_regular_poststack(path, s.summary, s.reader, s.report, std::move(binding), std::move(spatial));
    // The descriptor and binding made above are not passed on here; deriving them still serves to
    // raise a header failure first.
    case GeometryClassification::RegularSparse:
      return regularize_sparse_regular_poststack(path, s.summary, s.reader, s.report, options);
    default: throw unsupported_geometry_error(s.report);
  }
}

// Turns the reader's failures into store errors, so callers have one error type to handle. With
// `map` false the file is read by positional reads instead of being mapped.
SegyReader open_reader(const fs::path& path, const IngestOptions& options, bool map = true) {
  sio::reader::ReaderOptions reader_options;
  reader_options.map = map;
  reader_options.header_mapping = options.geometry.header_mapping;
  reader_options.lenient = options.lenient;
  try {
    return SegyReader::open(path, reader_options);
  } catch (const sio::reader::ReadError& e) {
    // The inspection that opening makes fails as an inspection.
    if (const auto* inspect = std::get_if<sio::reader::read_error::Inspect>(&e.detail()))
      throw SeismicStoreError(inspect->error);
    throw SeismicStoreError(e);
  }
}

sio::reader::GeometryOptions geometry_options(const IngestOptions& options) {
  sio::reader::GeometryOptions geometry;
  geometry.third_axis_field = options.geometry.third_axis_field;
  return geometry;
}

// The cell of every trace, inline-major; a Message when two traces share one.
std::vector<std::size_t> distinct_cells(const GridColumns& grid, std::uint64_t ni, std::uint64_t nx) {
  // With 70 crosslines, inline index 2 and crossline index 5 give cell 2 * 70 + 5 = 145. Because
  // no two traces may share a cell, the returned list can drive parallel decoding without two
  // writers meeting.
  std::vector<std::size_t> slots(grid.rows());
  std::vector<bool> taken(static_cast<std::size_t>(checked_cells({ni, nx, 1})), false);
  for (std::size_t r = 0; r < grid.rows(); ++r) {
    const GridPosition p = grid.position(r);
    slots[r] = static_cast<std::size_t>(p.inline_index * nx + p.crossline_index);
    if (taken[slots[r]])
      throw SeismicStoreError::message(
          fmt::format("trace {} repeats grid position ({}, {})", r, p.inline_index, p.crossline_index));
    taken[slots[r]] = true;
  }
  return slots;
}

// The same check without the list: a bit per cell.
void require_distinct_cells(const GridColumns& grid, std::uint64_t ni, std::uint64_t nx) {
  // The dense store import needs only the yes or no, so it avoids holding one index per trace for
  // a large survey.
  std::vector<bool> taken(static_cast<std::size_t>(checked_cells({ni, nx, 1})), false);
  for (std::size_t r = 0; r < grid.rows(); ++r) {
    const GridPosition p = grid.position(r);
    const auto cell = static_cast<std::size_t>(p.inline_index * nx + p.crossline_index);
    if (taken[cell])
      throw SeismicStoreError::message(
          fmt::format("trace {} repeats grid position ({}, {})", r, p.inline_index, p.crossline_index));
    taken[cell] = true;
  }
}

// The report of the survey from the pass's columns. Fields that do not lie
// inside the header fail here, as a header table of them would.
GeometryReport report_of(const SurveyHeaders& h, const sio::reader::GeometryOptions& geometry,
                         const HeaderField& inline_field, const HeaderField& crossline_field,
                         sio::inspect::Endianness endianness) {
  // The fields are checked in the order inline, crossline, third axis.
  std::vector<HeaderField> fields{inline_field, crossline_field};
  if (geometry.third_axis_field) fields.push_back(*geometry.third_axis_field);
  // The table is made from no header bytes at all: it is called for its check of the field
  // positions and its result is dropped.
  return seis_io([&] {
    (void)sio::reader::header_table_from_header_bytes({}, fields, endianness);
    GeometryReport r =
        sio::reader::analyze_geometry_columns(h.inline_values, h.crossline_values, inline_field, crossline_field);
    if (geometry.third_axis_field) {
      // Any third axis makes the survey pre-stack, which is refused: its
      // layout is all the refusal needs of it.
      r.third_axis_field = geometry.third_axis_field;
      // With no traces the layout entries keep the values the column analysis gave them.
      if (r.observed_trace_count > 0) {
        r.gather_axis_kind = sio::reader::classify_gather_axis_kind(*geometry.third_axis_field);
        std::tie(r.stacking_state, r.organization, r.layout) = sio::reader::classify_survey_layout(r.gather_axis_kind);
      }
    }
    return r;
  });
}

// A complete grid straight from the file into the store's tiles, from the
// columns of the header pass.
store::StoreHandle ingest_dense_to_qmvol(const fs::path& path, const fs::path& store_root, const OpenedSurvey& s,
                                         SurveyHeaders headers, const IngestOptions& options,
                                         std::optional<metadata::CoordinateReferenceBinding> binding,
                                         std::optional<metadata::SurveySpatialDescriptor> spatial) {
  // Only the two coordinate columns are moved out of the headers; the rest of them, the spool
  // included, is still needed when the export bundle is attached below.
  const GridColumns grid{std::move(headers.inline_values), std::move(headers.crossline_values),
                         segy_export::GridIndex(s.report)};
  const std::uint64_t ni = s.report.inline_values.size(), nx = s.report.crossline_values.size();
  const std::uint64_t samples = s.summary.samples_per_trace;
  const Shape3 shape{ni, nx, samples};
  // Repeated positions and an oversized shape are refused before the writer is created, so neither
  // leaves a started store behind.
  require_distinct_cells(grid, ni, nx);
  (void)checked_cells(shape);
  {
    // The block ends the writer's life before the bundle is attached and the store is opened.
    metadata::VolumeMetadata volume = source_volume_metadata(
        build_source_identity(path, s.summary, samples, s.reader.resolved_sample_interval_us(), s.report, std::nullopt),
        shape, segy_time_axes(s.report, s.reader), std::move(binding), std::move(spatial));
    auto writer = storage::qmvol::QmvolWriter::create(store_root, std::move(volume),
                                                      resolve_chunk_shape(options.chunk_shape, shape), false);
    // The hash slot is attached before the first tile, because the store is hashed as it is
    // written.
    if (options.content_hash) options.content_hash->attach(writer);
    write_traces_tile_by_tile(s.reader, grid, writer, 0.0f, false);
    writer.finalize();
  }
  // The bundle goes in after the tiles are finalized and before the store is opened, so the
  // returned handle belongs to a store that has both.
  attach_spooled_segy_export(store_root, s.summary, headers, false, grid);
  return store::open_store(store_root);
}

}  // namespace

// Opens with the default mapping, unlike the store import, and copies the summary out before the
// reader is moved into the result.
OpenedSurvey open_survey(const fs::path& path, const IngestOptions& options) {
  SegyReader reader = open_reader(path, options);
  FileSummary summary = reader.summary();
  GeometryReport report = seis_io([&] { return reader.analyze_geometry(geometry_options(options)); });
  return OpenedSurvey{std::move(summary), std::move(reader), std::move(report)};
}

// Returns for two cases only: a dense grid, or a sparse one whose policy allows filling. A sparse
// survey under Reject throws the same geometry error as duplicate or irregular coordinates.
IngestPath choose_ingest_path(const GeometryReport& report, const SparseSurveyPolicy& policy) {
  if (report.classification == GeometryClassification::RegularDense) return IngestPath::DenseInMemory;
  if (report.classification == GeometryClassification::RegularSparse &&
      policy.kind == SparseSurveyPolicy::Kind::RegularizeToDense)
    return IngestPath::StreamedSparse;
  throw unsupported_geometry_error(report);
}

SourceVolume load_source_volume_with_options(const fs::path& path, const IngestOptions& options) {
  return load_in_memory(path, open_survey(path, options), options);
}

SourceVolume load_dense_regular_poststack(const fs::path& path, const FileSummary& summary, const SegyReader& reader,
                                          const GeometryReport& report,
                                          std::optional<metadata::CoordinateReferenceBinding> binding,
                                          std::optional<metadata::SurveySpatialDescriptor> spatial) {
  SourceVolume v;
  v.coordinate_reference_binding = std::move(binding);
  v.spatial = std::move(spatial);
  // A third axis is accepted here if it holds exactly one value, which makes the cube an ordinary
  // three-dimensional volume; zero or several offsets are refused.
  if (report.third_axis_field || !report.third_axis_values.empty()) {
    sio::reader::SegyCube cube = seis_io([&] { return reader.assemble_cube(); });
    if (cube.offset_values.size() != 1) throw SeismicStoreError(sse::UnsupportedOffsetCount{cube.offset_values.size()});
    const Shape3 shape{cube.inline_values.size(), cube.crossline_values.size(), cube.samples_per_trace};
    if (cube.data.size() != checked_cells(shape))
      throw SeismicStoreError::invalid_shape(fmt::format("cube of {} samples does not fill the shape [{}, {}, {}]",
                                                         cube.data.size(), shape[0], shape[1], shape[2]));
    // Shape and size check come first because the samples are moved out of the cube here; its axes
    // are still intact for the lines below.
    v.data = {shape, std::move(cube.data)};
    v.source =
        build_source_identity(path, summary, cube.samples_per_trace, cube.sample_interval_us, report, std::nullopt);
    v.axes = metadata::VolumeAxes::from_time_axis(axis_values(cube.inline_values), axis_values(cube.crossline_values),
                                                  std::move(cube.sample_axis_ms));
    return v;
  }

  const GridColumns grid = load_grid_columns(reader, report);
  const std::uint64_t ni = report.inline_values.size(), nx = report.crossline_values.size();
  const std::uint64_t samples = summary.samples_per_trace;
  const Shape3 shape{ni, nx, samples};
  // Traces are decoded in parallel, each into its own cell.
  const std::vector<std::size_t> slots = distinct_cells(grid, ni, nx);
  // One float per cell: 60 inlines by 70 crosslines by 1000 samples need 4,200,000 values.
  std::vector<float> data = float_buffer(checked_cells(shape));
  // Each trace is decoded from the file straight into its cell.
  seis_io([&] { sio::reader::fill_cube_data_from_reader(reader, slots, data); });
  v.data = {shape, std::move(data)};
  v.source = build_source_identity(path, summary, samples, reader.resolved_sample_interval_us(), report, std::nullopt);
  v.axes = segy_time_axes(report, reader);
  return v;
}

store::StoreHandle ingest_segy(const fs::path& path, const fs::path& store_root, IngestOptions options) {
  // The file is opened and inspected once, and read through that descriptor
  // by positional reads (never mapped): once whole, front to back, for its
  // headers (and the source's content hash), and once more for the samples,
  // tile by tile. The geometry, the map placement, the grid positions and
  // the export bundle all come from the columns the first pass keeps.
  SegyReader reader = open_reader(path, options, false);
  // A copy, because the reader is moved into the opened survey further down while the summary is
  // still in use.
  FileSummary summary = reader.summary();
  const sio::reader::GeometryOptions geometry = geometry_options(options);
  const HeaderField inline_field = geometry.resolve_inline_field(reader.header_mapping());
  const HeaderField crossline_field = geometry.resolve_crossline_field(reader.header_mapping());
  SurveyHeaders headers =
      read_survey_headers(reader, inline_field, crossline_field, header_spool_folder(store_root), options.source_hash);
  // Must run before the next line, which moves the summary whose byte order is used here.
  GeometryReport report = report_of(headers, geometry, inline_field, crossline_field, summary.endianness);
  const OpenedSurvey s{std::move(summary), std::move(reader), std::move(report)};
  // Deferred so that the refusal and dense routes each derive the placement at the point their
  // error order needs. It reads the headers by reference, so it has to run before they are
  // released or moved.
  auto spatial_of = [&] { return survey_placement(headers, s.reader.header_mapping(), s.report); };
  // Checked before a route is chosen, so a pre-stack survey gets this message and not a geometry
  // error.
  if (s.report.stacking_state == quarvel_seismic::SeismicStackingState::PreStack)
    throw SeismicStoreError::message(
        fmt::format("prestack ingest requires ingest_prestack_offset_segy; generic ingest_segy remains "
                    "post-stack-only, resolved layout {}",
                    quarvel_seismic::printed_name(s.report.layout)));
  // On this path the value just means a complete grid: the samples are still written tile by tile,
  // not gathered in memory.
  IngestPath route = IngestPath::DenseInMemory;
  try {
    route = choose_ingest_path(s.report, options.sparse_survey_policy);
  } catch (const SeismicStoreError&) {
    // As in the in-memory load, the coordinate headers are read before the
    // survey is refused, so a failure to read them comes first.
    (void)spatial_of();
    // Rethrows the original refusal, reached only if the placement could be derived.
    throw;
  }
  // The sparse import receives the headers with their placement columns still filled, as the
  // release happens only on the dense route.
  if (route == IngestPath::StreamedSparse)
    return ingest_sparse_regular_poststack_to_qmvol_with_headers(path, store_root, s.summary, s.reader, s.report,
                                                                 options, std::move(headers));

  auto spatial = std::optional(spatial_of());
  // The placement columns have served their purpose once the descriptor exists, so their memory is
  // given back before the samples are read.
  headers.release_placement();
  auto binding = coordinate_reference_binding_from_spatial(spatial);
  return ingest_dense_to_qmvol(path, store_root, s, std::move(headers), options, std::move(binding),
                               std::move(spatial));
}

}  // namespace quarvel_seismic_runtime::ingest
