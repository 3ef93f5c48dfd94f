/*
 * Works out the survey grid behind a set of trace headers and places the traces in a dense cube.
 * An analysis collects the distinct values of each axis, multiplies their counts into an expected
 * number of cells, counts how often each cell occurs, and classifies the survey from what is
 * missing or repeated. Loaded headers and raw header bytes both pass through a HeaderTable, while
 * 32-bit columns go straight to the same analysis. A cube is built only from a complete grid
 * without repeats: the plan gives each trace its cell, and filling then decodes the traces in file
 * order into those cells, so the plan must come first.
 */
#include "quarvel_seismic_io/reader/survey_geometry.hpp"

#include <algorithm>
#include <bit>
#include <unordered_map>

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

namespace {

// The distinct values, ascending: from a bitmap of the range they span when
// it is narrow (one pass, no copy of the column), else from a sorted copy.
template <typename T>
std::vector<std::int64_t> sorted_unique_of(std::span<const T> values) {
  std::vector<std::int64_t> out;
  if (values.empty()) return out;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // Subtracting as unsigned gives the exact distance even where the signed difference would
  // overflow, as between the lowest and highest 64-bit values.
  const std::uint64_t span = static_cast<std::uint64_t>(std::int64_t{*hi}) - static_cast<std::uint64_t>(std::int64_t{*lo});
  // The bitmap takes about one bit per value spanned, so this limit keeps it to about one byte per
  // row plus 8 KiB. Sparse values with a huge span go to the sort instead.
  if (span < 8 * std::uint64_t{values.size()} + 65536) {
    std::vector<std::uint64_t> bits;
    internal::resize_or_fail(bits, static_cast<std::size_t>(span / 64 + 1));
    const std::int64_t low = *lo;
    std::size_t distinct = 0;
    for (const T v : values) {
      // Bit 0 stands for the lowest value. For the values 5, 3, 5 the low is 3, bits 2 and 0 get
      // set, and the second 5 finds its bit already set, so distinct ends at 2. The bitmap has to
      // start out as zeros.
      const std::uint64_t at = static_cast<std::uint64_t>(std::int64_t{v}) - static_cast<std::uint64_t>(low);
      std::uint64_t& w = bits[static_cast<std::size_t>(at / 64)];
      const std::uint64_t bit = std::uint64_t{1} << (at % 64);
      distinct += (w & bit) == 0;
      w |= bit;
    }
    internal::reserve_or_fail(out, distinct);
    // Going through the words and their bits from the low end yields ascending order without a
    // sort. Clearing the lowest set bit with w & (w - 1) visits only the values present: with a
    // low of 100, bit 3 of word 1 is 100 + 64 + 3 = 167.
    for (std::size_t k = 0; k < bits.size(); ++k)
      for (std::uint64_t w = bits[k]; w != 0; w &= w - 1)
        out.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + k * 64 +
                                                static_cast<std::uint64_t>(std::countr_zero(w))));
    return out;
  }
  // The copy keeps the column's own type, so 32-bit values are sorted at half the size and widened
  // only once they are unique.
  std::vector<T> v;
  internal::reserve_or_fail(v, values.size());
  v.assign(values.begin(), values.end());
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  internal::reserve_or_fail(out, v.size());
  out.assign(v.begin(), v.end());
  return out;
}

}  // namespace

std::vector<std::int64_t> sorted_unique(std::span<const std::int64_t> values) { return sorted_unique_of(values); }

// Maps each value to its position. emplace keeps the first entry, so a repeated value would map to
// its first position; the callers here pass lists that are already distinct.
std::unordered_map<std::int64_t, std::size_t> index_lookup(std::span<const std::int64_t> values) {
  std::unordered_map<std::int64_t, std::size_t> map;
  map.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) map.emplace(values[i], i);
  return map;
}

// Only the offset field is recognised from a header field. Another third axis is still accepted,
// but ends up as pre-stack with an unknown axis.
SeismicGatherAxisKind classify_gather_axis_kind(const HeaderField& field) {
  return field == OFFSET ? SeismicGatherAxisKind::Offset : SeismicGatherAxisKind::Unknown;
}

// The presence of a gather axis alone decides between post-stack and pre-stack; its kind only
// refines the layout. A kind without a branch here keeps the unknown-axis layout.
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

// Hashes coordinates for the map used when cells cannot be numbered. The arithmetic is unsigned,
// so it may wrap. The + 1 makes a third-axis value of 0 change the hash, which sets it apart from
// a coordinate without a third axis.
struct CoordinateHash {
  std::size_t operator()(const GeometryCoordinate& c) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(c.inline_) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(c.crossline) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    if (c.third_axis) h ^= static_cast<std::uint64_t>(*c.third_axis) * 0xC2B2AE3D27D4EB4Full + 1;
    return static_cast<std::size_t>(h);
  }
};

// The reference points into the table, so the table has to outlive its use. A field that was not
// loaded becomes an error that names it.
const std::vector<std::int64_t>& require_column(const HeaderTable& table, const HeaderField& field) {
  const std::vector<std::int64_t>* column = table.column(field);
  if (!column) throw ReadError(re::MissingGeometryField{field.name});
  return *column;
}

// Positions of values in a sorted list of distinct values: a table indexed
// by value when they span a narrow range, else a binary search. Every value
// looked up is in the list.
class AxisPositions {
 public:
  // Keeps a reference to the list, which must outlive this object and stay unchanged. For 10, 12,
  // 20 the span is 10, so the table gets 11 entries, with position 1 at entry 2 and position 2 at
  // entry 10.
  explicit AxisPositions(const std::vector<std::int64_t>& sorted) : sorted_(sorted) {
    if (sorted.empty()) return;
    const std::uint64_t span = static_cast<std::uint64_t>(sorted.back()) - static_cast<std::uint64_t>(sorted.front());
    // The second condition makes sure that each position fits the 32-bit entries. The first bounds
    // the table to about four entries per distinct value plus a fixed allowance.
    if (span < 4 * std::uint64_t{sorted.size()} + 4096 && sorted.size() < UINT32_MAX) {
      low_ = sorted.front();
      internal::resize_or_fail(table_, static_cast<std::size_t>(span) + 1);
      for (std::size_t i = 0; i < sorted.size(); ++i)
        table_[static_cast<std::size_t>(static_cast<std::uint64_t>(sorted[i]) - static_cast<std::uint64_t>(low_))] =
            static_cast<std::uint32_t>(i);
    }
  }
  // Does not check that v is in the list: an absent value would give a wrong position or index
  // outside the table. An empty table means that the binary search is in use.
  std::size_t operator()(std::int64_t v) const {
    if (!table_.empty()) return table_[static_cast<std::size_t>(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(low_))];
    return static_cast<std::size_t>(std::lower_bound(sorted_.begin(), sorted_.end(), v) - sorted_.begin());
  }

 private:
  const std::vector<std::int64_t>& sorted_;
  std::int64_t low_ = 0;
  std::vector<std::uint32_t> table_;
};

// How often each coordinate occurs: distinct ones, repeated ones, and the
// first repeats in file order.
struct Occurrences {
  std::uint64_t distinct = 0;
  std::uint64_t repeated = 0;
  std::vector<GeometryCoordinate> examples;

  // Takes the count before the current trace is added. A coordinate met four times adds one to
  // distinct at the first trace, one to repeated at the second, and nothing later, so repeated
  // counts coordinates and not surplus traces.
  void note(std::uint32_t count_before, const GeometryCoordinate& c) {
    if (count_before == 0) ++distinct;
    if (count_before == 1) {
      ++repeated;
      if (examples.size() < kMaxDuplicateExamples) examples.push_back(c);
    }
  }
};

// The columns of one analysis: inline and crossline values of every trace
// (64-bit from a header table, 32-bit from a compact import), and a third
// axis only with 64-bit columns.
template <typename T>
struct GeometryColumns {
  // Views on columns owned by the caller. The row count comes from the inline column, so the other
  // columns must be at least as long.
  std::span<const T> il;
  std::span<const T> xl;
  const std::vector<std::int64_t>* third = nullptr;

  std::size_t rows() const { return il.size(); }
  GeometryCoordinate coordinate(std::size_t row) const {
    return GeometryCoordinate{il[row], xl[row], third ? std::optional<std::int64_t>((*third)[row]) : std::nullopt};
  }
};

// Counts in the order of the rows, each coordinate by its cell (a number
// below the report's cell count): in an array of cells when the grid is not
// much larger than the trace count, else in the sorted list of the cells
// that occur (a count of at most 2 per cell tells repeats apart, and both
// stores stay within a few bytes per trace).
template <typename T>
Occurrences count_occurrences(const GeometryColumns<T>& c, const GeometryReport& r) {
  Occurrences o;
  const std::size_t rows = c.rows();
  const std::uint64_t cells = r.expected_trace_count;
  // The product of the axis sizes saturated, so cell numbers could wrap and make different
  // coordinates look alike. The coordinates themselves are the keys here.
  if (cells == UINT64_MAX) {
    // More cells than 64 bits count: only a survey with billions of distinct
    // values on two axes; counted by coordinate.
    std::unordered_map<GeometryCoordinate, std::uint32_t, CoordinateHash> counts;
    counts.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row) {
      GeometryCoordinate g = c.coordinate(row);
      std::uint32_t& n = counts[g];
      // The count goes to note() before it is raised, and stops at 2 because nothing depends on
      // higher values; that also keeps it from overflowing.
      if (n < 2) o.note(n, g);
      if (n < 2) ++n;
    }
    return o;
  }
  const AxisPositions il_at(r.inline_values), xl_at(r.crossline_values), third_at(r.third_axis_values);
  // Without a third axis its size is taken as 1, so the multiplication below leaves the cell
  // number unchanged.
  const std::uint64_t nx = r.crossline_values.size(), nt = std::max<std::size_t>(r.third_axis_values.size(), 1);
  // Numbers cells with the third axis running fastest and the inline slowest. With 3 crosslines
  // and 2 third-axis values, the positions 1, 2, 1 give (1 * 3 + 2) * 2 + 1 = 11, the last of the
  // 12 cells of a grid with 2 inlines.
  auto cell_of = [&](std::size_t row) {
    std::uint64_t cell = il_at(c.il[row]) * nx + xl_at(c.xl[row]);
    return cell * nt + (c.third ? third_at((*c.third)[row]) : 0);
  };
  // One byte per cell is affordable up to four cells per trace, or up to 1048576 cells for small
  // files. A million traces may thus have four million cells before the sorted list takes over.
  if (cells != 0 && cells <= std::max<std::uint64_t>(std::uint64_t{rows} * 4, std::uint64_t{1} << 20)) {
    std::vector<std::uint8_t> counts;
    internal::resize_or_fail(counts, static_cast<std::size_t>(cells));
    for (std::size_t row = 0; row < rows; ++row) {
      std::uint8_t& n = counts[static_cast<std::size_t>(cell_of(row))];
      if (n < 2) o.note(n, c.coordinate(row));
      if (n < 2) ++n;
    }
    return o;
  }
  // The sparse case keeps only the cells that occur. The cells are computed again in the second
  // pass because sorting has lost the order of the rows, which the examples depend on.
  std::vector<std::uint64_t> present;
  internal::resize_or_fail(present, rows);
  for (std::size_t row = 0; row < rows; ++row) present[row] = cell_of(row);
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  // Gives back the room of the repeats before the counts are allocated.
  present.shrink_to_fit();
  std::vector<std::uint8_t> counts;
  internal::resize_or_fail(counts, present.size());
  for (std::size_t row = 0; row < rows; ++row) {
    // Finds an exact match each time, since each row's cell was put into the list above.
    const auto at = std::lower_bound(present.begin(), present.end(), cell_of(row)) - present.begin();
    std::uint8_t& n = counts[static_cast<std::size_t>(at)];
    if (n < 2) o.note(n, c.coordinate(row));
    if (n < 2) ++n;
  }
  return o;
}

// Both column widths end here, so a table and a compact import with equal values are judged by the
// same rules. The axis lists have to be complete before counting, because the cell numbers are
// positions in them.
template <typename T>
GeometryReport analyze_columns(const GeometryColumns<T>& c, const HeaderField& inline_field,
                               const HeaderField& crossline_field, const std::optional<HeaderField>& third_axis_field) {
  GeometryReport r;
  r.inline_field = inline_field;
  r.crossline_field = crossline_field;
  r.third_axis_field = third_axis_field;
  if (c.rows() == 0) return r;  // NonCartesian, unknown, unstructured, no gather axis

  r.inline_values = sorted_unique_of(c.il);
  r.crossline_values = sorted_unique_of(c.xl);
  if (c.third) r.third_axis_values = sorted_unique(*c.third);
  // Saturates: such a grid can never be complete.
  auto cells = algo::checked_mul<std::uint64_t>(r.inline_values.size(), r.crossline_values.size());
  if (cells) cells = algo::checked_mul<std::uint64_t>(*cells, std::max<std::size_t>(r.third_axis_values.size(), 1));
  r.expected_trace_count = cells ? *cells : UINT64_MAX;

  Occurrences o = count_occurrences(c, r);
  r.observed_trace_count = c.rows();
  r.unique_coordinate_count = o.distinct;
  // With 2 inlines, 3 crosslines and 5 distinct coordinates, 6 - 5 = 1 cell is missing and the
  // ratio is 5/6. The comparison keeps the unsigned subtraction from wrapping. For a saturated
  // grid the result is only a large number, not a true count.
  r.missing_bin_count = r.expected_trace_count > o.distinct ? r.expected_trace_count - o.distinct : 0;
  r.completeness_ratio =
      r.expected_trace_count == 0 ? 0.0 : static_cast<double>(o.distinct) / static_cast<double>(r.expected_trace_count);
  r.duplicate_coordinate_count = o.repeated;
  r.duplicate_examples = std::move(o.examples);

  bool duplicated = r.duplicate_coordinate_count > 0, missing = r.missing_bin_count > 0;
  // In a grid of 2 by 3, seven traces that reach all six cells are DuplicateCoordinates, while six
  // traces on five cells have both a repeat and a gap and are AmbiguousMapping.
  r.classification =
      duplicated ? (missing ? GeometryClassification::AmbiguousMapping : GeometryClassification::DuplicateCoordinates)
                 : (missing ? GeometryClassification::RegularSparse : GeometryClassification::RegularDense);
  if (third_axis_field) r.gather_axis_kind = classify_gather_axis_kind(*third_axis_field);
  std::tie(r.stacking_state, r.organization, r.layout) = classify_survey_layout(r.gather_axis_kind);
  return r;
}

}  // namespace

// The named fields must have been loaded into the table, or this throws. The third axis, if given,
// becomes part of the coordinate, so traces that share inline and crossline but differ there are
// not repeats.
GeometryReport analyze_geometry_headers(const HeaderTable& table, const HeaderField& inline_field,
                                        const HeaderField& crossline_field,
                                        const std::optional<HeaderField>& third_axis_field) {
  const auto& il = require_column(table, inline_field);
  const auto& xl = require_column(table, crossline_field);
  const std::vector<std::int64_t>* third = third_axis_field ? &require_column(table, *third_axis_field) : nullptr;
  const std::size_t rows = table.rows();
  return analyze_columns(GeometryColumns<std::int64_t>{std::span(il).first(rows), std::span(xl).first(rows), third},
                         inline_field, crossline_field, third_axis_field);
}

// Analyses 32-bit columns without widening them first. If the lengths differ, the surplus of the
// longer column is ignored. There is no third axis, so several traces at one inline and crossline
// count as repeats.
GeometryReport analyze_geometry_columns(std::span<const std::int32_t> inline_values,
                                        std::span<const std::int32_t> crossline_values,
                                        const HeaderField& inline_field, const HeaderField& crossline_field) {
  const std::size_t rows = std::min(inline_values.size(), crossline_values.size());
  return analyze_columns(GeometryColumns<std::int32_t>{inline_values.first(rows), crossline_values.first(rows), nullptr},
                         inline_field, crossline_field, std::nullopt);
}

// Accepts only a grid in which each cell has exactly one trace. Repeats without gaps are reported
// with the first repeated coordinate; repeats together with gaps, and an empty table, are reported
// as irregular.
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
  // The lists come from these same columns, so at() finds each value.
  auto il_index = index_lookup(r.inline_values);
  auto xl_index = index_lookup(r.crossline_values);
  auto off_index = index_lookup(r.third_axis_values);
  std::size_t nx = r.crossline_values.size(), no = r.third_axis_values.size();

  CubePlan plan;
  internal::resize_or_fail(plan.trace_positions, table.rows());
  // In a dense grid the cell count equals the row count, so the finished positions are a
  // permutation of 0 to rows - 1 and no cell of the cube stays unfilled.
  std::vector<bool> used(static_cast<std::size_t>(r.expected_trace_count), false);
  for (std::size_t row = 0; row < table.rows(); ++row) {
    // The same order as in the analysis: offset fastest, then crossline, then inline. With 2
    // crosslines and 3 offsets, the positions 1, 0, 2 give (1 * 2 + 0) * 3 + 2 = 8.
    std::size_t cell = (il_index.at(il[row]) * nx + xl_index.at(xl[row])) * no + off_index.at(off[row]);
    if (used[cell]) throw ReadError(re::DuplicateTraceCoordinate{il[row], xl[row], off[row]});
    used[cell] = true;
    plan.trace_positions[row] = cell;
  }
  // The lists can be moved out only now, after their sizes and lookups have served the loop.
  plan.inline_values = std::move(r.inline_values);
  plan.crossline_values = std::move(r.crossline_values);
  plan.offset_values = std::move(r.third_axis_values);
  return plan;
}

// positions[i] is the cell that receives trace i of the file, counted from its first trace. The
// positions must be distinct, because the parallel runs write to the cube without locks.
void fill_cube_data_from_reader(const SegyReader& reader, std::span<const std::size_t> positions,
                                std::span<float> cube) {
  const FileSummary& s = reader.summary();
  std::size_t spt = s.samples_per_trace;
  // The cube must hold exactly one trace of samples per position. A product that overflows is
  // refused too, with SIZE_MAX given as the expected length.
  auto expected = algo::checked_mul(positions.size(), spt);
  if (!expected || *expected != cube.size())
    throw ReadError::invalid_destination_buffer(cube.size(), expected ? *expected : SIZE_MAX);
  const bool little = s.endianness.is_little();

  // A ReadError here is not final: the streaming below starts again at the first trace and writes
  // each cell anew, so cells already filled do no harm. Exceptions of another type leave the
  // function.
  try {
    with_trace_bytes(reader, s.first_trace_offset, s.trace_size_bytes, 0, positions.size(),
                     [&](std::span<const std::uint8_t> bytes) {
                       // Runs of traces on the default pool; each writes its own cells.
                       const std::size_t trace_size = bytes.size() / std::max<std::size_t>(positions.size(), 1);
                       // A run takes the same slice of the bytes and of the positions, so that
                       // trace and cell stay paired.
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
  // One seek is enough, since the reads below continue from where the last one ended.
  if (auto e = file.seek(s.first_trace_offset)) throw ReadError(*e);
  // No buffer is larger than the traces asked for. With no positions the chunk is 0, and the loop
  // is not entered.
  const std::size_t chunk = std::min<std::size_t>(ChunkReadConfig{}.chunk_traces, positions.size());
  std::vector<std::uint8_t> buffer;
  internal::resize_or_fail(buffer, chunk * *trace_size);
  for (std::size_t done = 0; done < positions.size();) {
    // The last chunk may be short: 10000 traces in chunks of 4096 are read as 4096, 4096 and 1808.
    std::size_t n = std::min(positions.size() - done, chunk);
    std::span<std::uint8_t> bytes(buffer.data(), n * *trace_size);
    if (auto e = file.read_exact(bytes)) throw ReadError(*e);
    decode_trace_chunk_scatter_into(bytes, s.sample_format, little, spt, positions.subspan(done, n), cube);
    done += n;
  }
}

namespace {

// The order is relied on by the callers: inline first, crossline second, and the third axis last,
// if there is one.
std::vector<HeaderField> geometry_fields(const HeaderMapping& mapping, const GeometryOptions& options) {
  std::vector<HeaderField> fields{options.resolve_inline_field(mapping), options.resolve_crossline_field(mapping)};
  if (options.third_axis_field) fields.push_back(*options.third_axis_field);
  return fields;
}

}  // namespace

// Reads the headers of the whole file on each call; the report is not kept in the reader.
GeometryReport SegyReader::analyze_geometry(const GeometryOptions& options) const {
  const std::vector<HeaderField> fields = geometry_fields(header_mapping_, options);
  HeaderTable table = load_trace_headers(fields, TraceSelection::All());
  return analyze_geometry_headers(table, fields[0], fields[1], options.third_axis_field);
}

// Differs from the reader's own analysis only in where the table comes from, so headers that are
// already in memory need no second read.
GeometryReport analyze_geometry_of_header_bytes(std::span<const std::uint8_t> headers, const HeaderMapping& mapping,
                                                Endianness endianness, const GeometryOptions& options) {
  const std::vector<HeaderField> fields = geometry_fields(mapping, options);
  HeaderTable table = header_table_from_header_bytes(headers, fields, endianness);
  return analyze_geometry_headers(table, fields[0], fields[1], options.third_axis_field);
}

// The offset field is always part of the coordinate. A file whose offsets are all equal therefore
// yields an offset axis with one value, and one with several traces per inline and crossline needs
// offsets that tell them apart.
SegyCube SegyReader::assemble_cube() const {
  const HeaderField fields[] = {header_mapping_.inline_3d_field(), header_mapping_.crossline_3d_field(),
                                header_mapping_.offset_field()};
  HeaderTable table = load_trace_headers(fields, TraceSelection::All());
  CubePlan plan = build_cube_plan(table, fields[0], fields[1], fields[2]);
  SegyCube cube;
  std::size_t spt = summary_.samples_per_trace;
  // The plan has established that rows and cells are equal in number, so rows times samples is the
  // size of the whole cube. The product is checked before memory is requested.
  auto length = algo::checked_mul(table.rows(), spt);
  if (!length) throw ReadError::trace_count_overflow();
  internal::resize_large_or_fail(cube.data, *length);
  // Uses the positions while the plan is still whole; the axis lists are moved out afterwards.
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
