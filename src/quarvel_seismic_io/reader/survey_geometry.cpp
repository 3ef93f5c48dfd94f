#include "quarvel_seismic_io/reader/survey_geometry.hpp"

#include <algorithm>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_seismic_io/checked.hpp"
#include "quarvel_seismic_io/file_io.hpp"
#include "quarvel_seismic_io/reader/alloc.hpp"
#include "quarvel_seismic_io/reader/decode.hpp"

namespace quarvel_seismic_io::reader {

namespace parallel = quarvel_platform::parallel;
namespace algo = quarvel_platform::algo;
namespace re = read_error;
using quarvel_seismic::SeismicGatherAxisKind;
using quarvel_seismic::SeismicLayout;
using quarvel_seismic::SeismicOrganization;
using quarvel_seismic::SeismicStackingState;

std::vector<std::int64_t> sorted_unique(std::span<const std::int64_t> values) {
  std::vector<std::int64_t> v(values.begin(), values.end());
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

std::unordered_map<std::int64_t, std::size_t> index_lookup(std::span<const std::int64_t> values) {
  std::unordered_map<std::int64_t, std::size_t> map;
  map.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) map.emplace(values[i], i);
  return map;
}

SeismicGatherAxisKind classify_gather_axis_kind(const HeaderField& field) {
  return field == OFFSET ? SeismicGatherAxisKind::Offset : SeismicGatherAxisKind::Unknown;
}

std::tuple<SeismicStackingState, SeismicOrganization, SeismicLayout> classify_survey_layout(
    std::optional<SeismicGatherAxisKind> kind) {
  if (!kind) return {SeismicStackingState::PostStack, SeismicOrganization::BinnedGrid, SeismicLayout::PostStack3D};
  SeismicLayout layout = SeismicLayout::PreStack3DUnknownAxis;
  if (*kind == SeismicGatherAxisKind::Offset) layout = SeismicLayout::PreStack3DOffset;
  if (*kind == SeismicGatherAxisKind::Angle) layout = SeismicLayout::PreStack3DAngle;
  if (*kind == SeismicGatherAxisKind::Azimuth) layout = SeismicLayout::PreStack3DAzimuth;
  return {SeismicStackingState::PreStack, SeismicOrganization::BinnedGrid, layout};
}

namespace {

struct CoordinateHash {
  std::size_t operator()(const GeometryCoordinate& c) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(c.inline_) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(c.crossline) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    if (c.third_axis) h ^= static_cast<std::uint64_t>(*c.third_axis) * 0xC2B2AE3D27D4EB4Full + 1;
    return static_cast<std::size_t>(h);
  }
};

const std::vector<std::int64_t>& require_column(const HeaderTable& table, const HeaderField& field) {
  const std::vector<std::int64_t>* column = table.column(field);
  if (!column) throw ReadError(re::MissingGeometryField{field.name});
  return *column;
}

std::size_t position_in(const std::vector<std::int64_t>& sorted, std::int64_t v) {
  return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin());
}

// How often each coordinate occurs: distinct ones, repeated ones, and the
// first repeats in file order.
struct Occurrences {
  std::uint64_t distinct = 0;
  std::uint64_t repeated = 0;
  std::vector<GeometryCoordinate> examples;

  void note(std::uint32_t count_before, const GeometryCoordinate& c) {
    if (count_before == 0) ++distinct;
    if (count_before == 1) {
      ++repeated;
      if (examples.size() < kMaxDuplicateExamples) examples.push_back(c);
    }
  }
};

Occurrences count_occurrences(std::span<const std::int64_t> il, std::span<const std::int64_t> xl,
                              const std::vector<std::int64_t>* third, const GeometryReport& r) {
  Occurrences o;
  std::size_t rows = il.size();
  auto coordinate = [&](std::size_t row) {
    return GeometryCoordinate{il[row], xl[row], third ? std::optional<std::int64_t>((*third)[row]) : std::nullopt};
  };
  // A grid not much larger than the trace count: count in a dense array of
  // cells (saturating at 2, enough to tell repeats).
  std::uint64_t cells = r.expected_trace_count;
  if (cells != 0 && cells <= std::max<std::uint64_t>(std::uint64_t{rows} * 4, std::uint64_t{1} << 20)) {
    std::vector<std::uint8_t> counts;
    internal::resize_or_fail(counts, static_cast<std::size_t>(cells));
    std::size_t nx = r.crossline_values.size(), nt = std::max<std::size_t>(r.third_axis_values.size(), 1);
    for (std::size_t row = 0; row < rows; ++row) {
      std::size_t cell = position_in(r.inline_values, il[row]) * nx + position_in(r.crossline_values, xl[row]);
      cell = cell * nt + (third ? position_in(r.third_axis_values, (*third)[row]) : 0);
      std::uint8_t& n = counts[cell];
      if (n < 2) o.note(n, coordinate(row));
      if (n < 2) ++n;
    }
    return o;
  }
  std::unordered_map<GeometryCoordinate, std::uint32_t, CoordinateHash> counts;
  counts.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    GeometryCoordinate c = coordinate(row);
    std::uint32_t& n = counts[c];
    if (n < 2) o.note(n, c);
    if (n < 2) ++n;
  }
  return o;
}

}  // namespace

GeometryReport analyze_geometry_headers(const HeaderTable& table, const HeaderField& inline_field,
                                        const HeaderField& crossline_field,
                                        const std::optional<HeaderField>& third_axis_field) {
  const auto& il = require_column(table, inline_field);
  const auto& xl = require_column(table, crossline_field);
  const std::vector<std::int64_t>* third = third_axis_field ? &require_column(table, *third_axis_field) : nullptr;

  GeometryReport r;
  r.inline_field = inline_field;
  r.crossline_field = crossline_field;
  r.third_axis_field = third_axis_field;
  if (table.rows() == 0) return r;  // NonCartesian, unknown, unstructured, no gather axis

  r.inline_values = sorted_unique(il);
  r.crossline_values = sorted_unique(xl);
  if (third) r.third_axis_values = sorted_unique(*third);
  // Saturates: such a grid can never be complete.
  auto cells = algo::checked_mul<std::uint64_t>(r.inline_values.size(), r.crossline_values.size());
  if (cells) cells = algo::checked_mul<std::uint64_t>(*cells, std::max<std::size_t>(r.third_axis_values.size(), 1));
  r.expected_trace_count = cells ? *cells : UINT64_MAX;

  Occurrences o = count_occurrences(il, xl, third, r);
  r.observed_trace_count = table.rows();
  r.unique_coordinate_count = o.distinct;
  r.missing_bin_count = r.expected_trace_count > o.distinct ? r.expected_trace_count - o.distinct : 0;
  r.completeness_ratio =
      r.expected_trace_count == 0 ? 0.0 : static_cast<double>(o.distinct) / static_cast<double>(r.expected_trace_count);
  r.duplicate_coordinate_count = o.repeated;
  r.duplicate_examples = std::move(o.examples);

  bool duplicated = r.duplicate_coordinate_count > 0, missing = r.missing_bin_count > 0;
  r.classification =
      duplicated ? (missing ? GeometryClassification::AmbiguousMapping : GeometryClassification::DuplicateCoordinates)
                 : (missing ? GeometryClassification::RegularSparse : GeometryClassification::RegularDense);
  if (third_axis_field) r.gather_axis_kind = classify_gather_axis_kind(*third_axis_field);
  std::tie(r.stacking_state, r.organization, r.layout) = classify_survey_layout(r.gather_axis_kind);
  return r;
}

CubePlan build_cube_plan(const HeaderTable& table, const HeaderField& inline_field, const HeaderField& crossline_field,
                         const HeaderField& offset_field) {
  GeometryReport r = analyze_geometry_headers(table, inline_field, crossline_field, offset_field);
  if (r.classification == GeometryClassification::DuplicateCoordinates) {
    GeometryCoordinate c = r.duplicate_examples.empty() ? GeometryCoordinate{} : r.duplicate_examples.front();
    throw ReadError(re::DuplicateTraceCoordinate{c.inline_, c.crossline, c.third_axis.value_or(0)});
  }
  if (r.classification != GeometryClassification::RegularDense)
    throw ReadError(re::IrregularGeometry{r.observed_trace_count, r.expected_trace_count});

  const auto& il = require_column(table, inline_field);
  const auto& xl = require_column(table, crossline_field);
  const auto& off = require_column(table, offset_field);
  auto il_index = index_lookup(r.inline_values);
  auto xl_index = index_lookup(r.crossline_values);
  auto off_index = index_lookup(r.third_axis_values);
  std::size_t nx = r.crossline_values.size(), no = r.third_axis_values.size();

  CubePlan plan;
  internal::resize_or_fail(plan.trace_positions, table.rows());
  std::vector<bool> used(static_cast<std::size_t>(r.expected_trace_count), false);
  for (std::size_t row = 0; row < table.rows(); ++row) {
    std::size_t cell = (il_index.at(il[row]) * nx + xl_index.at(xl[row])) * no + off_index.at(off[row]);
    if (used[cell]) throw ReadError(re::DuplicateTraceCoordinate{il[row], xl[row], off[row]});
    used[cell] = true;
    plan.trace_positions[row] = cell;
  }
  plan.inline_values = std::move(r.inline_values);
  plan.crossline_values = std::move(r.crossline_values);
  plan.offset_values = std::move(r.third_axis_values);
  return plan;
}

void fill_cube_data_from_reader(const SegyReader& reader, std::span<const std::size_t> positions,
                                std::span<float> cube) {
  const FileSummary& s = reader.summary();
  std::size_t spt = s.samples_per_trace;
  auto expected = algo::checked_mul(positions.size(), spt);
  if (!expected || *expected != cube.size())
    throw ReadError::invalid_destination_buffer(cube.size(), expected ? *expected : SIZE_MAX);
  const bool little = s.endianness.is_little();

  try {
    with_trace_bytes(reader, s.first_trace_offset, s.trace_size_bytes, 0, positions.size(),
                     [&](std::span<const std::uint8_t> bytes) {
                       // Runs of traces on the default pool; each writes its own cells.
                       const std::size_t trace_size = bytes.size() / std::max<std::size_t>(positions.size(), 1);
                       parallel::parallel_for(parallel::Range(0, positions.size(), 64), [&](const parallel::Range& r) {
                         decode_trace_chunk_scatter_into(bytes.subspan(r.begin() * trace_size, r.size() * trace_size),
                                                         s.sample_format, little, spt,
                                                         positions.subspan(r.begin(), r.size()), cube);
                       });
                     });
    return;
  } catch (const ReadError&) {
    // Streaming below.
  }

  auto trace_size = detail::to_size(s.trace_size_bytes);
  if (!trace_size) throw ReadError::trace_count_overflow();
  SegyFile file;
  if (auto e = SegyFile::open(reader.path(), file)) throw ReadError(*e);
  if (auto e = file.seek(s.first_trace_offset)) throw ReadError(*e);
  const std::size_t chunk = std::min<std::size_t>(ChunkReadConfig{}.chunk_traces, positions.size());
  std::vector<std::uint8_t> buffer;
  internal::resize_or_fail(buffer, chunk * *trace_size);
  for (std::size_t done = 0; done < positions.size();) {
    std::size_t n = std::min(positions.size() - done, chunk);
    std::span<std::uint8_t> bytes(buffer.data(), n * *trace_size);
    if (auto e = file.read_exact(bytes)) throw ReadError(*e);
    decode_trace_chunk_scatter_into(bytes, s.sample_format, little, spt, positions.subspan(done, n), cube);
    done += n;
  }
}

namespace {

std::vector<HeaderField> geometry_fields(const HeaderMapping& mapping, const GeometryOptions& options) {
  std::vector<HeaderField> fields{options.resolve_inline_field(mapping), options.resolve_crossline_field(mapping)};
  if (options.third_axis_field) fields.push_back(*options.third_axis_field);
  return fields;
}

}  // namespace

GeometryReport SegyReader::analyze_geometry(const GeometryOptions& options) const {
  const std::vector<HeaderField> fields = geometry_fields(header_mapping_, options);
  HeaderTable table = load_trace_headers(fields, TraceSelection::All());
  return analyze_geometry_headers(table, fields[0], fields[1], options.third_axis_field);
}

GeometryReport analyze_geometry_of_header_bytes(std::span<const std::uint8_t> headers, const HeaderMapping& mapping,
                                                Endianness endianness, const GeometryOptions& options) {
  const std::vector<HeaderField> fields = geometry_fields(mapping, options);
  HeaderTable table = header_table_from_header_bytes(headers, fields, endianness);
  return analyze_geometry_headers(table, fields[0], fields[1], options.third_axis_field);
}

SegyCube SegyReader::assemble_cube() const {
  const HeaderField fields[] = {header_mapping_.inline_3d_field(), header_mapping_.crossline_3d_field(),
                                header_mapping_.offset_field()};
  HeaderTable table = load_trace_headers(fields, TraceSelection::All());
  CubePlan plan = build_cube_plan(table, fields[0], fields[1], fields[2]);
  SegyCube cube;
  std::size_t spt = summary_.samples_per_trace;
  auto length = algo::checked_mul(table.rows(), spt);
  if (!length) throw ReadError::trace_count_overflow();
  internal::resize_large_or_fail(cube.data, *length);
  fill_cube_data_from_reader(*this, plan.trace_positions, cube.data);
  cube.inline_values = std::move(plan.inline_values);
  cube.crossline_values = std::move(plan.crossline_values);
  cube.offset_values = std::move(plan.offset_values);
  cube.sample_axis_ms = sample_axis_ms();
  cube.samples_per_trace = spt;
  cube.sample_interval_us = sample_interval_us_;
  return cube;
}

}  // namespace quarvel_seismic_io::reader
