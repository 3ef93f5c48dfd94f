/*
 * Builds, cuts, joins and compares in-memory columns of nullable doubles or text, and groups
 * columns of equal length into a table under a schema. Text rows share one character buffer,
 * delimited by an offsets array with one more entry than there are rows. The validity bytes stay
 * empty until a null arrives; from then on they hold one byte per row, 1 for a value and 0 for a
 * null. Code that adds rows must keep the buffers and the row count in step. Tables check their
 * columns once on construction, then slice and join by handing each column the same request.
 */
#include "quarvel_platform/parquet/table.hpp"

#include <cstring>

#include <fmt/format.h>

namespace quarvel_platform::parquet {

std::string_view column_type_name(ColumnType t) {
  switch (t) {
    case ColumnType::Float64: return "Float64";
    case ColumnType::Utf8: return "Utf8";
    case ColumnType::Other: return "Other";
  }
  return "Other";
}

// Linear search in field order, so the first field wins when a name occurs twice.
std::optional<std::size_t> Schema::index_of(std::string_view name) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return i;
  return std::nullopt;
}

// ------------------------------------------------------------------ Column

Column Column::float64(std::vector<double> values) {
  // Takes over the vector whole instead of appending row by row; validity stays empty, so no row
  // is null. A NaN in the input remains a value.
  Column c(ColumnType::Float64);
  c.rows_ = values.size();
  c.doubles_ = std::move(values);
  return c;
}

Column Column::float64(std::initializer_list<std::optional<double>> values) {
  Column c(ColumnType::Float64);
  c.reserve(values.size());
  for (const auto& v : values) v ? c.append(*v) : c.append_null();
  return c;
}

Column Column::float64(const std::vector<std::optional<double>>& values) {
  Column c(ColumnType::Float64);
  c.reserve(values.size());
  for (const auto& v : values) v ? c.append(*v) : c.append_null();
  return c;
}

Column Column::utf8(const std::vector<std::string>& values) {
  Column c(ColumnType::Utf8);
  // Sums the text lengths first so that the character buffer is reserved once.
  std::size_t bytes = 0;
  for (const auto& v : values) bytes += v.size();
  c.reserve(values.size(), bytes);
  for (const auto& v : values) c.append(std::string_view(v));
  return c;
}

Column Column::utf8(std::initializer_list<std::optional<std::string_view>> values) {
  Column c(ColumnType::Utf8);
  c.reserve(values.size());
  for (const auto& v : values) v ? c.append(*v) : c.append_null();
  return c;
}

Column Column::utf8(const std::vector<std::optional<std::string>>& values) {
  Column c(ColumnType::Utf8);
  c.reserve(values.size());
  for (const auto& v : values) v ? c.append(std::string_view(*v)) : c.append_null();
  return c;
}

// Keeps only a row count, with no values behind it, so a column that is not decoded still lines up
// with its neighbours in a table.
Column Column::other(std::size_t rows) {
  Column c(ColumnType::Other);
  c.rows_ = rows;
  return c;
}

std::size_t Column::null_count() const {
  // No validity bytes means no nulls, and indexing them in the loop would be out of bounds.
  if (validity_.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < rows_; ++i) n += validity_[i] == 0;
  return n;
}

void Column::reserve(std::size_t rows, std::size_t text_bytes) {
  if (type_ == ColumnType::Float64) doubles_.reserve(rows);
  if (type_ == ColumnType::Utf8) {
    offsets_.reserve(rows + 1);
    chars_.reserve(text_bytes);
  }
}

// Marks the rows present so far as valid. It must run before rows_ grows for the incoming rows, or
// the array would end up too long.
void Column::ensure_validity() {
  if (validity_.empty()) validity_.assign(rows_, 1);
}

void Column::append(double v) {
  if (type_ != ColumnType::Float64) throw Error("cannot append a number to a non-Float64 column");
  doubles_.push_back(v);
  if (!validity_.empty()) validity_.push_back(1);
  ++rows_;
}

void Column::append(std::string_view text) {
  if (type_ != ColumnType::Utf8) throw Error("cannot append text to a non-Utf8 column");
  chars_.append(text);
  // Stores the end of the new text, which is also the start of the next row.
  offsets_.push_back(chars_.size());
  if (!validity_.empty()) validity_.push_back(1);
  ++rows_;
}

void Column::append_null() {
  ensure_validity();
  // A null still takes a slot in the values, here 0.0 and for text an empty range, so that row i
  // stays at index i.
  if (type_ == ColumnType::Float64) doubles_.push_back(0.0);
  if (type_ == ColumnType::Utf8) offsets_.push_back(chars_.size());
  validity_.push_back(0);
  ++rows_;
}

Column Column::slice(std::size_t offset, std::size_t length) const {
  // Comparing with rows_ - offset avoids the wraparound that offset + length could have; the first
  // test keeps the subtraction from going below zero.
  if (offset > rows_ || length > rows_ - offset) throw Error("column slice out of range");
  Column c(type_);
  c.rows_ = length;
  if (type_ == ColumnType::Float64) {
    c.doubles_.assign(doubles_.begin() + offset, doubles_.begin() + offset + length);
  } else if (type_ == ColumnType::Utf8) {
    // Offsets are rebased to start at 0. For "ab", "c", "def" the offsets are 0, 2, 3, 6; slice(1,
    // 2) has base 2 and gives offsets 0, 1, 4 over "cdef".
    std::uint64_t base = offsets_[offset];
    c.offsets_.resize(length + 1);
    for (std::size_t i = 0; i <= length; ++i) c.offsets_[i] = offsets_[offset + i] - base;
    c.chars_.assign(chars_, base, offsets_[offset + length] - base);
  }
  if (!validity_.empty()) c.validity_.assign(validity_.begin() + offset, validity_.begin() + offset + length);
  return c;
}

void Column::append_column(const Column& other) {
  if (other.type_ != type_) throw Error("cannot join columns of different types");
  // If either side has validity bytes the result needs them for every row, so the side without
  // them is filled with ones.
  if (!other.validity_.empty() || !validity_.empty()) {
    ensure_validity();
    if (other.validity_.empty()) validity_.insert(validity_.end(), other.rows_, 1);
    else validity_.insert(validity_.end(), other.validity_.begin(), other.validity_.end());
  }
  if (type_ == ColumnType::Float64) {
    doubles_.insert(doubles_.end(), other.doubles_.begin(), other.doubles_.end());
  } else if (type_ == ColumnType::Utf8) {
    std::uint64_t base = chars_.size();
    chars_.append(other.chars_);
    offsets_.reserve(offsets_.size() + other.rows_);
    // Starts at 1 because the other column's leading 0 coincides with the end offset already here.
    // With 6 characters present, other offsets 0, 2, 5 add 8 and 11.
    for (std::size_t i = 1; i <= other.rows_; ++i) offsets_.push_back(base + other.offsets_[i]);
  }
  rows_ += other.rows_;
}

bool Column::operator==(const Column& o) const {
  if (type_ != o.type_ || rows_ != o.rows_) return false;
  for (std::size_t i = 0; i < rows_; ++i) {
    if (is_null(i) != o.is_null(i)) return false;
    // Null rows match whatever placeholder their slots hold, and a column without validity bytes
    // can equal one whose bytes are all 1. Columns of type Other compare by type, row count and
    // nulls alone.
    if (is_null(i)) continue;
    if (type_ == ColumnType::Float64) {
      // Bit equality: NaN equals the same NaN, -0 differs from +0.
      if (std::memcmp(&doubles_[i], &o.doubles_[i], sizeof(double)) != 0) return false;
    } else if (type_ == ColumnType::Utf8) {
      if (str(i) != o.str(i)) return false;
    }
  }
  return true;
}

// ------------------------------------------------------------------- Table

Table::Table(Schema schema, std::vector<Column> columns) : schema_(std::move(schema)), columns_(std::move(columns)) {
  if (schema_.fields.size() != columns_.size())
    throw Error(fmt::format("table has {} fields but {} columns", schema_.fields.size(), columns_.size()));
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    Field& f = schema_.fields[i];
    // An empty type name is filled in from the column type; one that is already set is kept.
    if (f.type_name.empty()) f.type_name = std::string(column_type_name(f.type));
    if (columns_[i].type() != f.type)
      throw Error(fmt::format("column '{}' is declared {} but holds {} values", f.name, column_type_name(f.type),
                              column_type_name(columns_[i].type())));
    if (i > 0 && columns_[i].size() != columns_[0].size())
      throw Error(fmt::format("column '{}' has {} rows but column '{}' has {}", f.name, columns_[i].size(),
                              schema_.fields[0].name, columns_[0].size()));
  }
  rows_ = columns_.empty() ? 0 : columns_[0].size();
}

const Column* Table::find(std::string_view name) const {
  auto i = schema_.index_of(name);
  // The pointer refers into this table's own columns, so it must not outlive the table; an unknown
  // name gives null.
  return i ? &columns_[*i] : nullptr;
}

Table Table::slice(std::size_t offset, std::size_t length) const {
  std::vector<Column> cols;
  cols.reserve(columns_.size());
  for (const auto& c : columns_) cols.push_back(c.slice(offset, length));
  // Fills the members directly, since the schema and columns were already checked against each
  // other; each column slice checks the range itself.
  Table t;
  t.schema_ = schema_;
  t.columns_ = std::move(cols);
  t.rows_ = length;
  return t;
}

Table Table::concat(const std::vector<Table>& parts) {
  if (parts.empty()) return Table();
  // The first part is copied and supplies the schema that the later parts must equal; the parts
  // themselves are left unchanged.
  Table t = parts[0];
  for (std::size_t p = 1; p < parts.size(); ++p) {
    if (!(parts[p].schema_ == t.schema_)) throw Error("cannot join tables of different schemas");
    for (std::size_t i = 0; i < t.columns_.size(); ++i) t.columns_[i].append_column(parts[p].columns_[i]);
    t.rows_ += parts[p].rows_;
  }
  return t;
}

}  // namespace quarvel_platform::parquet
