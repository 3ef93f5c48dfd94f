/*
 * Converts curves to Parquet and back. A table or a document's curves are first reduced to the
 * same borrowed view of names, kinds and cells, so one encoder serves both, and the viewed data
 * has to outlive that work. The view then becomes either an in-memory parquet table or, together
 * with a schema, column sources and writer options, the bytes of a whole file. Reading runs the
 * other way: batches are read, merged by column position, and a column is decoded to cells by the
 * kind the caller recorded for it. Parquet errors raised while encoding, writing or opening a file
 * come out as LasError.
 */
#include "quarvel_package/storage/curve_file.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_parser/parser/number.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/tuning/thresholds.hpp"

namespace quarvel_package::storage {

namespace parallel = quarvel_platform::parallel;
using quarvel_core::CurveStorageKind;
using quarvel_core::LasError;
using quarvel_core::asset::LasValue;
using quarvel_core::table::CurveColumn;
using quarvel_core::table::CurveTable;

namespace {

using quarvel_platform::tuning::kCurveColumnsParallelCells;

// An I/O failure keeps its OS error, so a caller can tell a file that could not be opened from one
// whose content was refused.
LasError from_parquet(const parquet::Error& e) {
  if (e.is_io()) return LasError::os(e.os_error());
  return LasError::storage(e.what());
}

// One stored column's name, kind and cells, from a table column or from a
// document's curve (which then needs no table built first). `nulls`, when
// known, says whether a numeric column has a cell that stores as null.
struct CurveCells {
  // Both pointers borrow from the table or the curves, which must stay alive and unchanged while
  // the view is in use.
  const std::string* name;
  CurveStorageKind kind;
  const std::vector<LasValue>* values;
  // Unset means the cells were not scanned or the column has texts. A set value also promises that
  // the cells are numbers or empties, which the bitwise copy in NumericCells relies on.
  std::optional<bool> nulls = std::nullopt;
};

// The kind comes from the column itself and no cell is scanned, so `nulls` stays unset and the
// encoder reads numeric cells one by one.
std::vector<CurveCells> cells_of(const CurveTable& table) {
  std::vector<CurveCells> out;
  for (const auto& c : table.columns()) out.push_back({&c.name(), c.storage_kind(), &c.values()});
  return out;
}

// The double a cell of a numeric column stores, or none for a null.
inline std::optional<double> stored_double(const LasValue& v) {
  // A cell with no double of its own may still be a text that reads as a number: "12" is stored as
  // 12.0, while "abc" and an empty cell give none.
  std::optional<double> d = v.as_f64();
  if (!d)
    if (const std::string* s = v.as_text()) d = quarvel_parser::parser::read_f64(*s);
  return d;
}

// A numeric column's cells as the writer reads them, a column chunk at a
// time: no copy of the whole column is made.
class NumericCells final : public parquet::Float64Source {
 public:
  // What a scan found the cells to hold at most.
  enum class Held { Numbers, NumbersAndEmpties, Anything };
  // `held` is taken on trust: with Numbers the bits are copied unchecked, so an empty cell would
  // reach the file as its raw bits. The cells are held by reference.
  NumericCells(const std::vector<LasValue>& values, bool nulls, Held held)
      : values_(values), nulls_(nulls), held_(held) {}
  std::size_t size() const override { return values_.size(); }
  bool has_nulls() const override { return nulls_; }
  // Fills rows [begin, end) into buffers indexed from zero, so row `begin` lands in out[0].
  // `valid` may be null. With Held::Numbers it is left untouched, which fits has_nulls() being
  // false for such a column.
  void read(std::size_t begin, std::size_t end, double* out, std::uint8_t* valid) const override {
    // The copy below steps through cells and doubles at the same stride; a cell of another size
    // would shift the rows after the first.
    static_assert(sizeof(LasValue) == sizeof(double));
    if (held_ != Held::Anything) {
      // A number cell is the bits of its double: copied whole, then each
      // empty one (null) set to 0.0.
      std::memcpy(out, static_cast<const void*>(values_.data() + begin), (end - begin) * sizeof(double));
      if (held_ == Held::Numbers) return;
      for (std::size_t r = begin; r < end; ++r) {
        // Asked of the cell and not of the copied double: a NaN cell is a value and stays valid,
        // only an empty one becomes null.
        const bool empty = values_[r].is_empty();
        if (empty) out[r - begin] = 0.0;
        if (valid) valid[r - begin] = empty ? 0 : 1;
      }
      return;
    }
    for (std::size_t r = begin; r < end; ++r) {
      const std::optional<double> d = stored_double(values_[r]);
      // A null row holds 0.0.
      out[r - begin] = d ? *d : 0.0;
      if (valid) valid[r - begin] = d ? 1 : 0;
    }
  }

 private:
  const std::vector<LasValue>& values_;
  bool nulls_;
  Held held_;
};

// Uses the answer of an earlier scan if there is one. Otherwise it tries cells until the first
// that stores as null, so a column without nulls is read to its end, parsing any texts on the way.
bool numeric_nulls(const CurveCells& column) {
  if (column.nulls) return *column.nulls;
  for (const auto& v : *column.values)
    if (!stored_double(v)) return true;
  return false;
}

// Builds a column that owns its data. The in-memory table uses it for both types, the file encoder
// just for text and mixed columns, since numeric ones are read from their cells there.
parquet::Column encode(const CurveCells& column) {
  const auto& values = *column.values;
  if (column.kind == CurveStorageKind::Numeric) {
    // Filled in place, as appending would fill it: a null row holds 0.0,
    // and the validity bytes exist only once a row is null.
    const std::size_t n = values.size();
    parquet::Column out(parquet::ColumnType::Float64);
    std::vector<double>& doubles = out.mutable_doubles();
    std::vector<std::uint8_t>& validity = out.mutable_validity();
    quarvel_platform::memory::reserve_large(doubles, n, quarvel_platform::memory::Prefault::Yes);
    doubles.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (std::optional<double> d = stored_double(values[i])) {
        doubles[i] = *d;
        continue;
      }
      // The first null marks all n rows valid before its own is cleared, so rows already passed
      // count as valid. With 4 rows and a null at row 2 the bytes go from none to 1,1,1,1 and then
      // 1,1,0,1.
      if (validity.empty()) validity.assign(n, 1);
      validity[i] = 0;
    }
    // The buffers were filled directly and not by appending, so the column has to be told its row
    // count.
    out.set_size(n);
    return out;
  }
  parquet::Column out(parquet::ColumnType::Utf8);
  out.reserve(values.size());
  for (const auto& v : values) {
    // Only an empty cell becomes null; an empty text is stored as "". Numbers in a mixed column
    // are stored as their display text, 100.0 as "100", which values_from_array parses back to a
    // number.
    if (v.is_empty()) out.append_null();
    else if (const std::string* s = v.as_text()) out.append(*s);
    else out.append(v.display_string());
  }
  return out;
}

}  // namespace

namespace {

parquet::Table record_batch_of(const std::vector<CurveCells>& cols) {
  std::vector<parquet::Field> fields;
  for (const auto& c : cols)
    fields.emplace_back(
        *c.name, c.kind == CurveStorageKind::Numeric ? parquet::ColumnType::Float64 : parquet::ColumnType::Utf8, true);
  // Each name's column is the first one of that name.
  std::vector<const CurveCells*> sources;
  for (const auto& c : cols) {
    auto first = std::find_if(cols.begin(), cols.end(), [&](const CurveCells& o) { return *o.name == *c.name; });
    sources.push_back(&*first);
  }
  // One task per column: each converts its own cells.
  std::vector<parquet::Column> columns;
  // Each slot exists before the tasks start, so a task assigns to its own index and the vector
  // never grows while others write to it.
  columns.reserve(sources.size());
  for (const auto* c : sources)
    columns.emplace_back(c->kind == CurveStorageKind::Numeric ? parquet::ColumnType::Float64
                                                              : parquet::ColumnType::Utf8);
  auto encode_one = [&](std::size_t i) { columns[i] = encode(*sources[i]); };
  // The first column's length merely estimates the work to choose between parallel and serial;
  // encode takes each column's own length.
  const std::size_t rows = cols.empty() ? 0 : cols.front().values->size();
  if (rows * sources.size() >= kCurveColumnsParallelCells) parallel::parallel_for(std::size_t{0}, sources.size(), encode_one);
  else
    for (std::size_t i = 0; i < sources.size(); ++i) encode_one(i);
  try {
    return parquet::Table(std::move(fields), std::move(columns));
  } catch (const parquet::Error& e) {
    throw LasError::storage(e.what());
  }
}

// Gives the sort order the file may claim for its index. The first column with exactly this name
// decides; without such a column there is no entry.
std::vector<parquet::SortingColumn> sorting_of(const std::vector<CurveCells>& cols, std::string_view index_name) {
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (*cols[i].name != index_name) continue;
    const auto& v = *cols[i].values;
    // One empty or text cell rules out a sort claim. Passing this check is also what lets the loop
    // below dereference as_f64().
    for (const auto& x : v)
      if (!x.is_number()) return {};
    auto entry = [&](bool descending) {
      return std::vector<parquet::SortingColumn>{{static_cast<std::int32_t>(i), descending, false}};
    };
    // Both directions start out possible and each neighbouring pair can rule them out. 100, 100.5,
    // 101 drops descending at the first pair. 3, 3, 3 keeps both and is reported as ascending, as
    // are columns of one row or none, where the loop does not run.
    bool ascending = true, descending = true;
    for (std::size_t k = 1; k < v.size(); ++k) {
      double a = *v[k - 1].as_f64(), b = *v[k].as_f64();
      // Negated on purpose: `a > b` would be false for NaN and leave the flag set. With 1, NaN, 3
      // the first pair already clears both.
      if (!(a <= b)) ascending = false;
      if (!(a >= b)) descending = false;
    }
    // NaN fails both comparisons; a single NaN value is still "monotone".
    if (ascending) return entry(false);
    if (descending) return entry(true);
    return {};
  }
  return {};
}

// The sort entry is worked out from the cells being written, so the options belong to these
// columns and should not be reused for others. With these limits a full row group of 16384 rows
// spans at least 4 data pages of 4096.
parquet::WriterOptions writer_properties_of(const std::vector<CurveCells>& cols, std::string_view index_name) {
  parquet::WriterOptions o;
  o.compression = parquet::Compression::Snappy;
  o.statistics = parquet::StatisticsLevel::Page;
  o.statistics_in_page_headers = false;
  o.write_offset_index = true;
  o.max_row_group_rows = kMaxRowGroupRows;
  o.data_page_row_limit = kDataPageRowLimit;
  o.sorting_columns = sorting_of(cols, index_name);
  return o;
}

// The file of the columns in memory, every page encoded at once: numeric
// columns are read from their cells, text and mixed ones as Utf8 columns.
parquet::EncodedFile encode_cells(const std::vector<CurveCells>& cols, std::string_view index_name) {
  parquet::Schema schema;
  for (const auto& c : cols)
    schema.fields.emplace_back(
        *c.name, c.kind == CurveStorageKind::Numeric ? parquet::ColumnType::Float64 : parquet::ColumnType::Utf8, true);
  // Each name's column is the first one of that name.
  std::vector<std::size_t> sources;
  // Kept as positions because the prepared sources below share the index of their column. Names A,
  // B, A give 0, 1, 0.
  for (const auto& c : cols) {
    auto first = std::find_if(cols.begin(), cols.end(), [&](const CurveCells& o) { return *o.name == *c.name; });
    sources.push_back(static_cast<std::size_t>(first - cols.begin()));
  }
  // Sized once so tasks fill separate slots, and not resized afterwards: `data` keeps pointers to
  // these elements, which must hold until encode_file returns.
  std::vector<std::optional<NumericCells>> numeric(cols.size());
  std::vector<parquet::Column> text(cols.size());
  auto prepare = [&](std::size_t i) {
    // A repeated name needs no preparation, as its entry in `data` points at the first column's
    // source.
    if (sources[i] != i) return;
    if (cols[i].kind == CurveStorageKind::Numeric) {
      // Scanned cells without texts are numbers and perhaps empties.
      const bool nulls = numeric_nulls(cols[i]);
      // Without a scan the cells may include texts that read as numbers, so they are converted one
      // at a time. After a scan, nulls can only be empties, and without nulls the bits can be
      // copied as they are.
      const auto held = !cols[i].nulls.has_value() ? NumericCells::Held::Anything
                        : nulls                     ? NumericCells::Held::NumbersAndEmpties
                                                    : NumericCells::Held::Numbers;
      numeric[i].emplace(*cols[i].values, nulls, held);
    }
    else text[i] = encode(cols[i]);
  };
  const std::size_t rows = cols.empty() ? 0 : cols.front().values->size();
  if (rows * cols.size() >= kCurveColumnsParallelCells) parallel::parallel_for(std::size_t{0}, cols.size(), prepare);
  else
    for (std::size_t i = 0; i < cols.size(); ++i) prepare(i);
  std::vector<parquet::ColumnData> data;
  // Runs after the preparation has finished. Each entry sets exactly one of its two pointers, to a
  // numeric source or to a built text column.
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const std::size_t from = sources[i];
    if (numeric[from]) data.push_back({nullptr, &*numeric[from]});
    else data.push_back({&text[from], nullptr});
  }
  parquet::WriterOptions options = writer_properties_of(cols, index_name);
  try {
    return parquet::encode_file(schema, data, options);
  } catch (const parquet::Error& e) {
    throw from_parquet(e);
  }
}

// The bytes are complete before the path is used, so a failure to encode leaves the target
// untouched.
void write_cells(const fs::path& path, const std::vector<CurveCells>& cols, std::string_view index_name) {
  parquet::EncodedFile file = encode_cells(cols, index_name);
  try {
    parquet::write_encoded_file(path, file);
  } catch (const parquet::Error& e) {
    throw from_parquet(e);
  }
}

// The stored kind of a document's curve (as detect_storage_kind gives it)
// and, for a numeric one, whether a cell stores as null, in one pass.
void kind_and_nulls(const quarvel_core::asset::CurveItem& curve, CurveCells& out) {
  using quarvel_core::asset::LasValue;
  // A number and a text together settle the kind as Mixed. Whether empties were also seen no
  // longer matters then, because `nulls` stays unset for a column with texts.
  const auto k = quarvel_core::asset::scan_kinds(curve.data, [](const LasValue::Kinds& s) { return s.number && s.text; });
  const bool numbers = k.number, texts = k.text, empties = k.empty;
  out.name = &curve.mnemonic;
  out.values = &curve.data;
  // A curve with no texts is Numeric even if it has no numbers: one of empties alone gets `nulls`
  // true and is stored as a Float64 column of nulls.
  out.kind = texts ? (numbers ? CurveStorageKind::Mixed : CurveStorageKind::Text) : CurveStorageKind::Numeric;
  out.nulls = texts ? std::nullopt : std::optional<bool>(empties);
}

// Unlike the table overload this scans the cells and so fills `nulls`. The views are created up
// front, one per curve, so that tasks can write them independently.
std::vector<CurveCells> cells_of(const std::vector<quarvel_core::asset::CurveItem>& curves) {
  std::vector<CurveCells> cols(curves.size());
  auto kind_of = [&](std::size_t i) { kind_and_nulls(curves[i], cols[i]); };
  const std::size_t rows = curves.empty() ? 0 : curves.front().data.size();
  if (rows * curves.size() >= kCurveColumnsParallelCells) parallel::parallel_for(std::size_t{0}, curves.size(), kind_of);
  else
    for (std::size_t i = 0; i < curves.size(); ++i) kind_of(i);
  return cols;
}

}  // namespace

parquet::Table table_to_record_batch(const CurveTable& table) { return record_batch_of(cells_of(table)); }

std::vector<parquet::SortingColumn> sorting_columns_for_index(const CurveTable& table, std::string_view index_name) {
  return sorting_of(cells_of(table), index_name);
}

parquet::WriterOptions curve_writer_properties(const CurveTable& table, std::string_view index_name) {
  return writer_properties_of(cells_of(table), index_name);
}

void write_parquet_batch(const fs::path& path, const CurveTable& table, std::string_view index_name) {
  write_cells(path, cells_of(table), index_name);
}

// Numeric curves take the bitwise copy here, because the scan has shown what their cells hold; a
// table goes through the conversion of single cells.
void write_parquet_curves(const fs::path& path, const std::vector<quarvel_core::asset::CurveItem>& curves,
                          std::string_view index_name) {
  write_cells(path, cells_of(curves), index_name);
}

// Shares the encoder with write_parquet_curves, which is why both give the same bytes for the same
// curves.
parquet::EncodedFile encode_parquet_curves(const std::vector<quarvel_core::asset::CurveItem>& curves,
                                           std::string_view index_name) {
  return encode_cells(cells_of(curves), index_name);
}

// Appends batches in the order given, so rows keep their order. The first batch's schema is used
// for the result, and columns are matched by position and type without comparing names. Batches of
// 2 and 1 rows give 3 rows.
parquet::Table merge_batches(const std::vector<parquet::Table>& batches) {
  if (batches.empty()) throw LasError::storage("no batches to merge");
  const parquet::Schema& schema = batches.front().schema();
  std::vector<parquet::Column> columns;
  for (std::size_t f = 0; f < schema.fields.size(); ++f) {
    const parquet::Field& field = schema.fields[f];
    if (field.type != parquet::ColumnType::Float64 && field.type != parquet::ColumnType::Utf8)
      throw LasError::storage(fmt::format("unsupported parquet column type during merge: {}", field.type_name));
    parquet::Column merged(field.type);
    for (const auto& b : batches) {
      // A batch too short to have this column is reported just like one whose column has another
      // type.
      const parquet::Column* c = f < b.num_columns() ? &b.column(f) : nullptr;
      if (!c || c->type() != field.type)
        throw LasError::storage(field.type == parquet::ColumnType::Float64
                                    ? "expected Float64Array while merging parquet batches"
                                    : "expected StringArray while merging parquet batches");
      merged.append_column(*c);
    }
    columns.push_back(std::move(merged));
  }
  try {
    return parquet::Table(schema, std::move(columns));
  } catch (const parquet::Error& e) {
    throw LasError::storage(e.what());
  }
}

parquet::Table read_parquet_batch(const fs::path& path, std::uint64_t batch_rows) {
  try {
    parquet::ParquetReader reader = parquet::ParquetReader::open(path);
    std::vector<parquet::Table> batches =
        reader.read_batches(static_cast<std::size_t>(std::max<std::uint64_t>(batch_rows, 1)));
    if (batches.empty()) {
      // A document without rows writes no row group; it reads as an empty
      // table when its metadata says so.
      if (batch_rows == 0 && reader.num_rows() == 0) {
        std::vector<parquet::Column> empty;
        // One column without rows per field keeps the schema's names and types; the type Other has
        // its own factory.
        for (const auto& f : reader.schema().fields)
          empty.push_back(f.type == parquet::ColumnType::Other ? parquet::Column::other(0) : parquet::Column(f.type));
        return parquet::Table(reader.schema(), std::move(empty));
      }
      throw LasError::storage("package parquet data did not contain any record batches");
    }
    // A single batch is moved out as it is, so merge_batches' limit to Float64 and Utf8 applies
    // only when there are several.
    if (batches.size() == 1) return std::move(batches.front());
    return merge_batches(batches);
  } catch (const parquet::Error& e) {
    throw from_parquet(e);
  }
}

parquet::Table read_parquet_columns(const fs::path& path, std::uint64_t batch_rows,
                                    const std::vector<std::string>& names) {
  try {
    parquet::ParquetReader reader = parquet::ParquetReader::open(path);
    // `batch_rows` serves only this check, not as a batch size. An empty file with no rows
    // expected goes on to read_fields.
    if (reader.num_rows() == 0 && batch_rows > 0)
      throw LasError::storage("package parquet data did not contain any record batches");
    return reader.read_fields(names);
  } catch (const parquet::Error& e) {
    throw from_parquet(e);
  }
}

// The recorded kind decides how the cells are read and the column's type must fit it; a mismatch
// throws even if the column has no rows.
std::vector<LasValue> values_from_array(const parquet::Column& column, CurveStorageKind kind) {
  std::vector<LasValue> out;
  quarvel_platform::memory::reserve_large(out, column.size(), quarvel_platform::memory::Prefault::Yes);
  if (kind == CurveStorageKind::Numeric) {
    if (column.type() != parquet::ColumnType::Float64)
      throw LasError::storage("expected Float64Array for numeric parquet column");
    // A null becomes an empty cell, whereas a stored NaN stays a number.
    for (std::size_t r = 0; r < column.size(); ++r)
      out.push_back(column.is_null(r) ? LasValue() : LasValue(column.f64(r)));
    return out;
  }
  if (column.type() != parquet::ColumnType::Utf8)
    throw LasError::storage("expected StringArray for text or mixed parquet column");
  for (std::size_t r = 0; r < column.size(); ++r) {
    if (column.is_null(r)) {
      out.emplace_back();
      continue;
    }
    std::string_view s = column.str(r);
    // In a mixed column a string that reads as a number becomes one, so a cell that was the text
    // "12" comes back as 12.0. In a text column it stays "12".
    if (kind == CurveStorageKind::Mixed) {
      if (auto d = quarvel_parser::parser::read_f64(s)) {
        out.emplace_back(*d);
        continue;
      }
    }
    // An empty string remains a text here; only a null gives an empty cell.
    out.push_back(LasValue::text(std::string(s)));
  }
  return out;
}

}  // namespace quarvel_package::storage
