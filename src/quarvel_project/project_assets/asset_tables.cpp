/*
 * Converts typed rows of well data to Parquet packages and back. Each kind of row has one column
 * list that ties a column name to a row member, and batch_of and metadata_of both walk it, so the
 * data and its description agree. Writing goes from rows to a batch and its metadata, then through
 * write_record_batch into the package folder. Reading goes through read_batch to rows and, for
 * trajectory, drilling and pressure, an optional depth filter. Tops and markers have their own row
 * readers, because they accept another column name and absent columns. A missing or wrongly typed
 * column otherwise throws a storage error.
 */
#include "quarvel_project/project_assets/asset_tables.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project_assets/depth_codes.hpp"

namespace quarvel_project::project_assets {

namespace pq = quarvel_platform::parquet;
using quarvel_core::LasError;

namespace {

// Keeps the operating system's error code for I/O failures, so callers can tell them from bad file
// content, which becomes a storage error with the Parquet text.
LasError from_parquet(const pq::Error& e) {
  if (e.is_io()) return LasError::os(e.os_error());
  return LasError::storage(e.what());
}

// Column values taken from each row by a member pointer.
template <typename Row>
ColumnArray floats_of(const std::vector<Row>& rows, double Row::*member) {
  // A required member has no empty state, so no null is appended here; a NaN is handed on like any
  // other number.
  std::vector<double> values;
  values.reserve(rows.size());
  for (const Row& r : rows) values.push_back(r.*member);
  return ColumnArray::float64(std::move(values));
}

// The type of the member pointer picks the overload. With an optional member, an empty value
// becomes a null, so the column still has one entry for each row and stays aligned with the
// others.
template <typename Row>
ColumnArray floats_of(const std::vector<Row>& rows, std::optional<double> Row::*member) {
  ColumnArray c(pq::ColumnType::Float64);
  c.reserve(rows.size());
  for (const Row& r : rows) {
    if (r.*member) c.append(*(r.*member));
    else c.append_null();
  }
  return c;
}

template <typename Row>
ColumnArray texts_of(const std::vector<Row>& rows, std::string Row::*member) {
  ColumnArray c(pq::ColumnType::Utf8);
  c.reserve(rows.size());
  for (const Row& r : rows) c.append(std::string_view(r.*member));
  return c;
}

// An empty optional must still append something: skipping it would shift the later texts up by one
// row.
template <typename Row>
ColumnArray texts_of(const std::vector<Row>& rows, std::optional<std::string> Row::*member) {
  ColumnArray c(pq::ColumnType::Utf8);
  c.reserve(rows.size());
  for (const Row& r : rows) {
    if (r.*member) c.append(std::string_view(*(r.*member)));
    else c.append_null();
  }
  return c;
}

// The column list of one kind: name, type, whether required, unit, index flag,
// and the row member it is filled from.
template <typename Row>
struct ColumnDef {
  // A view, not a copy: the named text must outlive the list. The lists below are static and use
  // string literals, which satisfies this.
  std::string_view name;
  AssetColumnType type;
  // Decides the nullable flag in both the Parquet field and the metadata, each time as its
  // opposite.
  bool required;
  // Goes into the metadata only, as does is_index; the Parquet field carries neither.
  std::optional<std::string_view> unit;
  bool is_index;
  // Exactly one member pointer is set.
  double Row::*required_float = nullptr;
  // batch_of and rows_of test the pointers in this order and take optional_text as the remaining
  // case, so an entry has to be made with req or opt, which set the pointer along with the
  // matching type.
  std::optional<double> Row::*optional_float = nullptr;
  std::string Row::*required_text = nullptr;
  std::optional<std::string> Row::*optional_text = nullptr;
};

// The req and opt helpers let the compiler match a column to its member: req takes a plain double
// or string, opt takes the optional form, and a mismatch doesn't compile. This is the only one of
// the four that can mark an index column.
template <typename Row>
ColumnDef<Row> req(std::string_view name, double Row::*m, std::optional<std::string_view> unit = {},
                   bool is_index = false) {
  ColumnDef<Row> s{name, AssetColumnType::Float64, true, unit, is_index};
  s.required_float = m;
  return s;
}
// An optional float may have a unit but can't be the index, since the flag is fixed to false.
template <typename Row>
ColumnDef<Row> opt(std::string_view name, std::optional<double> Row::*m, std::optional<std::string_view> unit = {}) {
  ColumnDef<Row> s{name, AssetColumnType::Float64, false, unit, false};
  s.optional_float = m;
  return s;
}
// Text columns have neither unit nor index flag.
template <typename Row>
ColumnDef<Row> req(std::string_view name, std::string Row::*m) {
  ColumnDef<Row> s{name, AssetColumnType::Utf8, true, std::nullopt, false};
  s.required_text = m;
  return s;
}
template <typename Row>
ColumnDef<Row> opt(std::string_view name, std::optional<std::string> Row::*m) {
  ColumnDef<Row> s{name, AssetColumnType::Utf8, false, std::nullopt, false};
  s.optional_text = m;
  return s;
}

// Builds the batch column by column, so the order of the list is the order of the columns in the
// file. With no rows it still makes every column, each with no values, which keeps the schema of
// an empty table.
template <typename Row>
RecordBatch batch_of(const std::vector<ColumnDef<Row>>& defs, const std::vector<Row>& rows) {
  std::vector<BatchColumn> columns;
  columns.reserve(defs.size());
  for (const auto& s : defs) {
    bool nullable = !s.required;
    // clang-format off
    if (s.required_float) columns.push_back({std::string(s.name), float_field(nullable), floats_of(rows, s.required_float)});
    else if (s.optional_float) columns.push_back({std::string(s.name), float_field(nullable), floats_of(rows, s.optional_float)});
    else if (s.required_text) columns.push_back({std::string(s.name), string_field(nullable), texts_of(rows, s.required_text)});
    // clang-format on
    else columns.push_back({std::string(s.name), string_field(nullable), texts_of(rows, s.optional_text)});
  }
  return build_batch(std::move(columns));
}

// Walks the same list as batch_of, so names, types and nullability match the batch as long as both
// are given the same list. The row count comes from the caller.
template <typename Row>
AssetTableMetadata metadata_of(AssetKind kind, const std::vector<ColumnDef<Row>>& defs, std::size_t rows) {
  AssetTableMetadata m;
  m.asset_kind = kind;
  m.row_count = rows;
  for (const auto& s : defs)
    m.columns.push_back(column(s.name, s.type, s.unit ? std::optional<std::string>(std::string(*s.unit)) : std::nullopt,
                               !s.required, s.is_index));
  return m;
}

// Reads every column of the list, in list order, into rows: a null in a
// required float is NaN, in a required text the empty text.
template <typename Row>
std::vector<Row> rows_of(const std::vector<ColumnDef<Row>>& defs, const RecordBatch& batch) {
  // All rows are created first and then filled one column at a time. Every column in the list must
  // exist in the batch, even an optional one, because the column readers throw on an unknown name.
  std::vector<Row> rows(batch.num_rows());
  for (const auto& s : defs) {
    if (s.required_float) {
      auto values = float_column(batch, s.name);
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i].*s.required_float = values[i].value_or(std::nan(""));
    } else if (s.optional_float) {
      auto values = optional_float_column(batch, s.name);
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i].*s.optional_float = values[i];
    } else if (s.required_text) {
      auto values = string_column(batch, s.name);
      // The text is moved out of values, which is local to this branch and isn't read again.
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i].*s.required_text = std::move(values[i]).value_or("");
    } else {
      auto values = optional_string_column(batch, s.name);
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i].*s.optional_text = std::move(values[i]);
    }
  }
  return rows;
}

// Collects the depths that are present and passes the full row count separately. Rows at 10,
// without depth and at 30 give start 10, stop 30 and a row count of 3.
template <typename Row, typename Get>
TableExtent extent_of(const std::vector<Row>& rows, Get depth_of) {
  std::vector<double> values;
  values.reserve(rows.size());
  for (const Row& r : rows) {
    std::optional<double> d = depth_of(r);
    if (d) values.push_back(*d);
  }
  return numeric_extent(values, rows.size());
}

// ---- column lists

const std::vector<ColumnDef<TopRow>>& top_columns() {
  using R = TopRow;
  // Built on the first call and shared afterwards. tops_rows_from_batch names these columns itself
  // instead of using the list, so a column added or renamed here has to be changed there too.
  static const std::vector<ColumnDef<R>> defs = {
      req<R>("name", &R::name),
      req<R>("top_depth", &R::top_depth),
      opt<R>("base_depth", &R::base_depth),
      opt<R>("source", &R::source),
      opt<R>("source_depth_reference", &R::source_depth_reference),
      opt<R>("depth_domain", &R::depth_domain),
      opt<R>("depth_datum", &R::depth_datum),
  };
  return defs;
}

// The columns of a top plus marker_kind and note. As with the tops, well_marker_rows_from_batch
// repeats the names by hand and must be kept in step.
const std::vector<ColumnDef<WellMarkerRow>>& marker_columns() {
  using R = WellMarkerRow;
  static const std::vector<ColumnDef<R>> defs = {
      req<R>("name", &R::name),
      opt<R>("marker_kind", &R::marker_kind),
      req<R>("top_depth", &R::top_depth),
      opt<R>("base_depth", &R::base_depth),
      opt<R>("source", &R::source),
      opt<R>("source_depth_reference", &R::source_depth_reference),
      opt<R>("depth_domain", &R::depth_domain),
      opt<R>("depth_datum", &R::depth_datum),
      opt<R>("note", &R::note),
  };
  return defs;
}

// The one list that gives units and an index column. The index is source_depth, which is also the
// depth used for the extent. The two ordinals are listed without a unit.
const std::vector<ColumnDef<WellMarkerHorizonResidualRow>>& residual_columns() {
  using R = WellMarkerHorizonResidualRow;
  static const std::vector<ColumnDef<R>> defs = {
      req<R>("marker_name", &R::marker_name),
      opt<R>("marker_kind", &R::marker_kind),
      req<R>("source_depth", &R::source_depth, "m", true),
      opt<R>("source_depth_reference", &R::source_depth_reference),
      opt<R>("source_depth_domain", &R::source_depth_domain),
      opt<R>("source_depth_datum", &R::source_depth_datum),
      opt<R>("measured_depth", &R::measured_depth, "m"),
      opt<R>("true_vertical_depth", &R::true_vertical_depth, "m"),
      opt<R>("true_vertical_depth_subsea", &R::true_vertical_depth_subsea, "m"),
      opt<R>("x", &R::x, "m"),
      opt<R>("y", &R::y, "m"),
      opt<R>("horizon_depth", &R::horizon_depth, "m"),
      opt<R>("residual", &R::residual, "m"),
      opt<R>("horizon_inline_ordinal", &R::horizon_inline_ordinal),
      opt<R>("horizon_xline_ordinal", &R::horizon_xline_ordinal),
      req<R>("status", &R::status),
      opt<R>("note", &R::note),
  };
  return defs;
}

// This list serves writing and reading alike, so renaming a column also changes the name looked up
// in packages already on disk, and reading those would then throw.
const std::vector<ColumnDef<TrajectoryRow>>& trajectory_columns() {
  using R = TrajectoryRow;
  static const std::vector<ColumnDef<R>> defs = {
      req<R>("measured_depth", &R::measured_depth),
      opt<R>("true_vertical_depth", &R::true_vertical_depth),
      opt<R>("true_vertical_depth_subsea", &R::true_vertical_depth_subsea),
      opt<R>("azimuth_deg", &R::azimuth_deg),
      opt<R>("inclination_deg", &R::inclination_deg),
      opt<R>("northing_offset", &R::northing_offset),
      opt<R>("easting_offset", &R::easting_offset),
  };
  return defs;
}

// An observation may lack a depth, so measured_depth is optional here, unlike in a trajectory. The
// filter and the extent both rely on that.
const std::vector<ColumnDef<DrillingObservationRow>>& drilling_columns() {
  using R = DrillingObservationRow;
  static const std::vector<ColumnDef<R>> defs = {
      opt<R>("measured_depth", &R::measured_depth),
      req<R>("event_kind", &R::event_kind),
      opt<R>("value", &R::value),
      opt<R>("unit", &R::unit),
      opt<R>("timestamp", &R::timestamp),
      opt<R>("comment", &R::comment),
  };
  return defs;
}

// The layout follows the drilling list: depth is optional, and the observed pressure is the one
// required column.
const std::vector<ColumnDef<PressureObservationRow>>& pressure_columns() {
  using R = PressureObservationRow;
  static const std::vector<ColumnDef<R>> defs = {
      opt<R>("measured_depth", &R::measured_depth), req<R>("pressure", &R::pressure),   opt<R>("phase", &R::phase),
      opt<R>("test_kind", &R::test_kind),           opt<R>("timestamp", &R::timestamp),
  };
  return defs;
}

// Rows of the observation kinds pass when they have no depth or it matches.
template <typename Row>
std::vector<Row> filter_by_optional_depth(std::vector<Row> rows, const std::optional<DepthRange>& range) {
  // Without a range the rows go back untouched. Otherwise the order is kept and rows are moved,
  // not copied. With a range of 100 to 200, rows at 50, without depth and at 150 leave the last
  // two.
  if (!range) return rows;
  std::vector<Row> kept;
  kept.reserve(rows.size());
  for (Row& r : rows)
    if (!r.measured_depth || depth_matches(*range, *r.measured_depth)) kept.push_back(std::move(r));
  return kept;
}

}  // namespace

// ---------------------------------------------------------------- metadata and extent

AssetColumnMetadata column(std::string_view name, AssetColumnType data_type, std::optional<std::string> unit,
                           bool nullable, bool is_index) {
  AssetColumnMetadata c;
  c.name = std::string(name);
  c.data_type = data_type;
  c.unit = std::move(unit);
  // The opposite sense of the required flag in the column lists; metadata_of does the negation.
  c.nullable = nullable;
  c.is_index = is_index;
  return c;
}

// Gives the smallest and largest value, not the first and last, so the input needn't be sorted.
// With no values start and stop stay unset, while row_count is still recorded. It is a separate
// argument because extent_of leaves rows without depth out of the values.
TableExtent numeric_extent(const std::vector<double>& values, std::uint64_t row_count) {
  TableExtent e;
  // The first value is taken as it is, even a NaN, and the next number replaces it. NaN, 5, 3
  // gives a start of NaN, 5, 3 in turn and a stop of NaN, 5, 5. The result is NaN only when all
  // values are.
  for (double v : values) {
    // fmin/fmax return the other operand when one of them is NaN.
    e.start = e.start ? std::fmin(*e.start, v) : v;
    e.stop = e.stop ? std::fmax(*e.stop, v) : v;
  }
  e.row_count = row_count;
  return e;
}

// ---------------------------------------------------------------- batches

pq::Field float_field(bool nullable) { return pq::Field("value", pq::ColumnType::Float64, nullable); }

// The name "value" in both field makers is a placeholder that build_batch overwrites with the
// column's own name.
pq::Field string_field(bool nullable) { return pq::Field("value", pq::ColumnType::Utf8, nullable); }

// Splits the columns into a field list and an array list that are filled in step, so position i
// means the same column in both. The arrays are moved, so the columns passed in are used up.
RecordBatch build_batch(std::vector<BatchColumn> columns) {
  std::vector<pq::Field> fields;
  std::vector<ColumnArray> arrays;
  fields.reserve(columns.size());
  arrays.reserve(columns.size());
  for (auto& c : columns) {
    pq::Field f = c.field;
    f.name = std::move(c.name);
    fields.push_back(std::move(f));
    arrays.push_back(std::move(c.array));
  }
  return RecordBatch(std::move(fields), std::move(arrays));
}

namespace {

// Shared lookup behind the column readers. It checks that the name exists and then that the type
// matches, so a value is read only from a column of the right type, and nothing is converted. The
// result refers into the batch, which must outlive it.
const ColumnArray& typed_column(const RecordBatch& batch, std::string_view name, pq::ColumnType type) {
  auto index = batch.schema().index_of(name);
  bool is_float = type == pq::ColumnType::Float64;
  if (!index)
    throw LasError::storage(is_float ? fmt::format("missing float column '{}' in asset package", name)
                                     : fmt::format("missing string column '{}' in asset package", name));
  if (batch.schema().fields[*index].type != type)
    throw LasError::storage(is_float ? fmt::format("column '{}' was not Float64", name)
                                     : fmt::format("column '{}' was not Utf8", name));
  return batch.column(*index);
}

}  // namespace

// Returns one entry for each row. Filling nulls is left to the callers, which use NaN for required
// floats.
std::vector<std::optional<double>> float_column(const RecordBatch& batch, std::string_view name) {
  const ColumnArray& c = typed_column(batch, name, pq::ColumnType::Float64);
  std::vector<std::optional<double>> out;
  out.reserve(batch.num_rows());
  for (std::size_t i = 0; i < batch.num_rows(); ++i) out.push_back(c.get_f64(i));
  return out;
}

// The null test comes before the text is fetched, and the text is copied into a string, so the
// result doesn't depend on the batch staying alive.
std::vector<std::optional<std::string>> string_column(const RecordBatch& batch, std::string_view name) {
  const ColumnArray& c = typed_column(batch, name, pq::ColumnType::Utf8);
  std::vector<std::optional<std::string>> out;
  out.reserve(batch.num_rows());
  for (std::size_t i = 0; i < batch.num_rows(); ++i) {
    if (c.is_null(i)) out.emplace_back(std::nullopt);
    else out.emplace_back(std::string(c.str(i)));
  }
  return out;
}

// Optional refers to the values, not to the column: a missing column still throws, exactly as in
// float_column. The separate name shows at the call that nulls are kept.
std::vector<std::optional<double>> optional_float_column(const RecordBatch& batch, std::string_view name) {
  return float_column(batch, name);
}

std::vector<std::optional<std::string>> optional_string_column(const RecordBatch& batch, std::string_view name) {
  return string_column(batch, name);
}

// Here the column itself may be absent, which gives an empty value for each row, so callers can
// index the result as usual. A column that exists with another type still throws.
std::vector<std::optional<std::string>> optional_string_column_if_present(const RecordBatch& batch,
                                                                          std::string_view name) {
  if (!batch.schema().index_of(name)) return std::vector<std::optional<std::string>>(batch.num_rows());
  return string_column(batch, name);
}

// The first name found in the schema supplies the whole column. The choice isn't made row by row:
// if source_depth_reference exists but holds a null in some row, depth_reference isn't consulted
// for it.
std::vector<std::optional<std::string>> optional_string_column_with_fallback(
    const RecordBatch& batch, const std::vector<std::string_view>& names) {
  for (std::string_view name : names)
    if (batch.schema().index_of(name)) return string_column(batch, name);
  return std::vector<std::optional<std::string>>(batch.num_rows());
}

// ---------------------------------------------------------------- packages

std::string_view data_filename() { return "data.parquet"; }

// Makes the folder if needed, then writes the metadata as JSON and the rows as Parquet. Batch and
// metadata must come from the same rows, since nothing here compares them; the write functions for
// each kind see to that.
void write_record_batch(const fs::path& package_folder, RecordBatch batch, AssetTableMetadata metadata) {
  // The error_code form reports failure through ec, so it can be thrown as a LasError instead of a
  // filesystem_error. A folder that already exists is no failure.
  std::error_code ec;
  fs::create_directories(package_folder, ec);
  if (ec) throw LasError::os(ec);

  quarvel_core::files::write_bytes(package_folder / kAssetTableMetadataFileName, quarvel_core::pretty_json(metadata));

  // Values are compressed with Snappy, and statistics are kept down to page level.
  pq::WriterOptions options;
  options.compression = pq::Compression::Snappy;
  options.statistics = pq::StatisticsLevel::Page;
  try {
    pq::write_file(package_folder / data_filename(), batch, options);
  } catch (const pq::Error& e) {
    throw from_parquet(e);
  }
}

// Reads the file in batches of kAssetTableReadBatchRows and joins them, so callers get a single
// batch and can index its rows from zero. Parquet errors leave as LasError, like those on the
// writing side.
RecordBatch read_batch(const fs::path& package_folder) {
  try {
    auto reader = pq::ParquetReader::open(package_folder / data_filename());
    std::vector<RecordBatch> batches = reader.read_batches(kAssetTableReadBatchRows);
    if (batches.empty()) {
      // A table written from no rows reads back as no rows rather than
      // failing, so an empty current asset does not break later reads.
      std::vector<ColumnArray> columns;
      // One empty array for each field keeps the schema whole, so the column lookups that follow
      // find their names and return no values.
      for (const auto& f : reader.schema().fields) columns.emplace_back(f.type);
      return RecordBatch(reader.schema(), std::move(columns));
    }
    // A single batch is moved out directly; only several need joining.
    if (batches.size() == 1) return std::move(batches.front());
    return RecordBatch::concat(batches);
  } catch (const pq::Error& e) {
    throw from_parquet(e);
  }
}

// Both bounds are inclusive and a missing bound is open. For 100 to 200, the depths 100 and 200
// match and 99.9 doesn't. A NaN depth fails both comparisons and therefore matches every range.
bool depth_matches(const DepthRange& range, double depth) {
  if (range.min_depth && depth < *range.min_depth) return false;
  if (range.max_depth && depth > *range.max_depth) return false;
  return true;
}

// ---------------------------------------------------------------- tops

RecordBatch tops_batch(const std::vector<TopRow>& rows) { return batch_of(top_columns(), rows); }

AssetTableMetadata tops_metadata(const std::vector<TopRow>& rows) {
  return metadata_of(AssetKind::TopSet, top_columns(), rows.size());
}

// Only top_depth counts. A single top at 100 with a base at 150 has an extent of 100 to 100.
TableExtent tops_extent(const std::vector<TopRow>& rows) {
  return extent_of(rows, [](const TopRow& r) { return std::optional<double>(r.top_depth); });
}

// Reads the columns one by one instead of through rows_of, which would demand each listed name.
// The depth reference may stand under either of two names, and depth_domain and depth_datum may be
// absent; the other columns are mandatory.
std::vector<TopRow> tops_rows_from_batch(const RecordBatch& batch) {
  auto names = string_column(batch, "name");
  auto tops = float_column(batch, "top_depth");
  auto bases = optional_float_column(batch, "base_depth");
  auto sources = optional_string_column(batch, "source");
  auto references = optional_string_column_with_fallback(batch, {"source_depth_reference", "depth_reference"});
  auto domains = optional_string_column_if_present(batch, "depth_domain");
  auto datums = optional_string_column_if_present(batch, "depth_datum");
  std::vector<TopRow> rows(batch.num_rows());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    TopRow& r = rows[i];
    r.name = std::move(names[i]).value_or("");
    r.top_depth = tops[i].value_or(std::nan(""));
    r.base_depth = bases[i];
    r.source = std::move(sources[i]);
    r.source_depth_reference = std::move(references[i]);
    r.depth_domain = std::move(domains[i]);
    r.depth_datum = std::move(datums[i]);
    // Runs last in the loop, when the row's depth reference, domain and datum have been filled in.
    normalize_top_row_depth_semantics(r);
  }
  return rows;
}

std::vector<TopRow> read_tops_rows(const fs::path& package_folder) {
  return tops_rows_from_batch(read_batch(package_folder));
}

// Rows are written as given. The depth semantics are normalised on reading, not here.
void write_tops_package(const fs::path& package_folder, const std::vector<TopRow>& rows) {
  write_record_batch(package_folder, tops_batch(rows), tops_metadata(rows));
}

// ---------------------------------------------------------------- well markers

RecordBatch well_markers_batch(const std::vector<WellMarkerRow>& rows) { return batch_of(marker_columns(), rows); }

AssetTableMetadata well_marker_metadata(const std::vector<WellMarkerRow>& rows) {
  return metadata_of(AssetKind::WellMarkerSet, marker_columns(), rows.size());
}

// As with the tops, the base depths don't widen the extent.
TableExtent well_marker_extent(const std::vector<WellMarkerRow>& rows) {
  return extent_of(rows, [](const WellMarkerRow& r) { return std::optional<double>(r.top_depth); });
}

// Follows the same rules as the tops reader for the depth reference, domain and datum. The
// marker_kind and note columns must exist, though their values may be null.
std::vector<WellMarkerRow> well_marker_rows_from_batch(const RecordBatch& batch) {
  auto names = string_column(batch, "name");
  auto kinds = optional_string_column(batch, "marker_kind");
  auto tops = float_column(batch, "top_depth");
  auto bases = optional_float_column(batch, "base_depth");
  auto sources = optional_string_column(batch, "source");
  auto references = optional_string_column_with_fallback(batch, {"source_depth_reference", "depth_reference"});
  auto domains = optional_string_column_if_present(batch, "depth_domain");
  auto datums = optional_string_column_if_present(batch, "depth_datum");
  auto notes = optional_string_column(batch, "note");
  std::vector<WellMarkerRow> rows(batch.num_rows());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    WellMarkerRow& r = rows[i];
    r.name = std::move(names[i]).value_or("");
    r.marker_kind = std::move(kinds[i]);
    r.top_depth = tops[i].value_or(std::nan(""));
    r.base_depth = bases[i];
    r.source = std::move(sources[i]);
    r.source_depth_reference = std::move(references[i]);
    r.depth_domain = std::move(domains[i]);
    r.depth_datum = std::move(datums[i]);
    r.note = std::move(notes[i]);
    // Needs the complete row, so it stays after the assignments above.
    normalize_well_marker_row_depth_semantics(r);
  }
  return rows;
}

std::vector<WellMarkerRow> read_well_marker_rows(const fs::path& package_folder) {
  return well_marker_rows_from_batch(read_batch(package_folder));
}

void write_well_markers_package(const fs::path& package_folder, const std::vector<WellMarkerRow>& rows) {
  write_record_batch(package_folder, well_markers_batch(rows), well_marker_metadata(rows));
}

// ---------------------------------------------------------------- residuals

RecordBatch well_marker_horizon_residuals_batch(const std::vector<WellMarkerHorizonResidualRow>& rows) {
  return batch_of(residual_columns(), rows);
}

AssetTableMetadata well_marker_horizon_residual_metadata(const std::vector<WellMarkerHorizonResidualRow>& rows) {
  return metadata_of(AssetKind::WellMarkerHorizonResidualSet, residual_columns(), rows.size());
}

// source_depth is a required member, so each row contributes a value, and start and stop are unset
// only for an empty table.
TableExtent well_marker_horizon_residual_extent(const std::vector<WellMarkerHorizonResidualRow>& rows) {
  return extent_of(rows, [](const WellMarkerHorizonResidualRow& r) { return std::optional<double>(r.source_depth); });
}

void write_well_marker_horizon_residuals_package(const fs::path& package_folder,
                                                 const std::vector<WellMarkerHorizonResidualRow>& rows) {
  write_record_batch(package_folder, well_marker_horizon_residuals_batch(rows),
                     well_marker_horizon_residual_metadata(rows));
}

// ---------------------------------------------------------------- trajectory

RecordBatch trajectory_batch(const std::vector<TrajectoryRow>& rows) { return batch_of(trajectory_columns(), rows); }

AssetTableMetadata trajectory_metadata(const std::vector<TrajectoryRow>& rows) {
  return metadata_of(AssetKind::Trajectory, trajectory_columns(), rows.size());
}

TableExtent trajectory_extent(const std::vector<TrajectoryRow>& rows) {
  return extent_of(rows, [](const TrajectoryRow& r) { return std::optional<double>(r.measured_depth); });
}

// A null measured_depth in the file arrives as NaN, since the column is required; the other
// columns keep their nulls.
std::vector<TrajectoryRow> trajectory_rows_from_batch(const RecordBatch& batch) {
  return rows_of(trajectory_columns(), batch);
}

// Has its own loop because measured_depth is a plain double here, while filter_by_optional_depth
// tests and dereferences an optional.
std::vector<TrajectoryRow> filter_trajectory_rows(std::vector<TrajectoryRow> rows,
                                                  const std::optional<DepthRange>& range) {
  if (!range) return rows;
  std::vector<TrajectoryRow> kept;
  kept.reserve(rows.size());
  for (TrajectoryRow& r : rows)
    if (depth_matches(*range, r.measured_depth)) kept.push_back(std::move(r));
  return kept;
}

// The range is applied after the whole table has been read, so a narrow range shortens the result
// but not the reading.
std::vector<TrajectoryRow> read_trajectory_rows(const fs::path& package_folder,
                                                const std::optional<DepthRange>& range) {
  return filter_trajectory_rows(trajectory_rows_from_batch(read_batch(package_folder)), range);
}

void write_trajectory_package(const fs::path& package_folder, const std::vector<TrajectoryRow>& rows) {
  write_record_batch(package_folder, trajectory_batch(rows), trajectory_metadata(rows));
}

// ---------------------------------------------------------------- drilling

RecordBatch drilling_batch(const std::vector<DrillingObservationRow>& rows) {
  return batch_of(drilling_columns(), rows);
}

AssetTableMetadata drilling_metadata(const std::vector<DrillingObservationRow>& rows) {
  return metadata_of(AssetKind::DrillingObservation, drilling_columns(), rows.size());
}

// Returns the optional depth as it is, so extent_of leaves rows without one out of start and stop
// but still counts them.
TableExtent drilling_extent(const std::vector<DrillingObservationRow>& rows) {
  return extent_of(rows, [](const DrillingObservationRow& r) { return r.measured_depth; });
}

std::vector<DrillingObservationRow> drilling_rows_from_batch(const RecordBatch& batch) {
  return rows_of(drilling_columns(), batch);
}

// Keeps observations without a depth whatever the range, so a filtered result can hold rows that
// can't be placed in it.
std::vector<DrillingObservationRow> filter_drilling_rows(std::vector<DrillingObservationRow> rows,
                                                         const std::optional<DepthRange>& range) {
  return filter_by_optional_depth(std::move(rows), range);
}

std::vector<DrillingObservationRow> read_drilling_rows(const fs::path& package_folder,
                                                       const std::optional<DepthRange>& range) {
  return filter_drilling_rows(drilling_rows_from_batch(read_batch(package_folder)), range);
}

void write_drilling_package(const fs::path& package_folder, const std::vector<DrillingObservationRow>& rows) {
  write_record_batch(package_folder, drilling_batch(rows), drilling_metadata(rows));
}

// ---------------------------------------------------------------- pressure

RecordBatch pressure_batch(const std::vector<PressureObservationRow>& rows) {
  return batch_of(pressure_columns(), rows);
}

AssetTableMetadata pressure_metadata(const std::vector<PressureObservationRow>& rows) {
  return metadata_of(AssetKind::PressureObservation, pressure_columns(), rows.size());
}

// Start and stop stay unset when no observation has a depth, even though the row count is above
// zero.
TableExtent pressure_extent(const std::vector<PressureObservationRow>& rows) {
  return extent_of(rows, [](const PressureObservationRow& r) { return r.measured_depth; });
}

std::vector<PressureObservationRow> pressure_rows_from_batch(const RecordBatch& batch) {
  return rows_of(pressure_columns(), batch);
}

// Takes the rows by value and moves them on, so a caller that passes a temporary, as
// read_pressure_rows does, pays for no copy.
std::vector<PressureObservationRow> filter_pressure_rows(std::vector<PressureObservationRow> rows,
                                                         const std::optional<DepthRange>& range) {
  return filter_by_optional_depth(std::move(rows), range);
}

std::vector<PressureObservationRow> read_pressure_rows(const fs::path& package_folder,
                                                       const std::optional<DepthRange>& range) {
  return filter_pressure_rows(pressure_rows_from_batch(read_batch(package_folder)), range);
}

// Both arguments are built from the same rows and the same column list, which keeps the metadata
// true to the data.
void write_pressure_package(const fs::path& package_folder, const std::vector<PressureObservationRow>& rows) {
  write_record_batch(package_folder, pressure_batch(rows), pressure_metadata(rows));
}

}  // namespace quarvel_project::project_assets
