#pragma once
// The in-memory column table of the Parquet layer (parquet.hpp): Float64 and
// Utf8 columns, nullable or required, their schema, and the layer's one
// error.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel_platform::parquet {

// Thrown for every failure of this layer. An operating-system failure
// (opening, creating, reading or writing a file) carries its errno in
// os_error(); everything else (a corrupt or unsupported file, a table the
// writer cannot store) has os_error() == 0.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int os_error = 0) : std::runtime_error(message), os_error_(os_error) {}
  int os_error() const { return os_error_; }
  bool is_io() const { return os_error_ != 0; }

 private:
  int os_error_;
};

enum class ColumnType {
  Float64,  // Parquet DOUBLE
  Utf8,     // Parquet BYTE_ARRAY with the String annotation
  Other,    // anything else; read back without values
};

// "Float64", "Utf8" or, for Other, the name the schema gives.
std::string_view column_type_name(ColumnType t);

struct Field {
  std::string name;
  ColumnType type = ColumnType::Float64;
  bool nullable = true;
  // Arrow-style name of the column's type: "Float64", "Utf8", "Int64",
  // "Float32", "Binary", "Boolean", "Date32", "LargeUtf8", "Struct", ...
  // Filled by the reader; the writer derives it from `type` when empty.
  std::string type_name;

  Field() = default;
  Field(std::string n, ColumnType t, bool null_ok, std::string tn = {})
      : name(std::move(n)), type(t), nullable(null_ok), type_name(std::move(tn)) {}
  bool operator==(const Field&) const = default;
};

struct Schema {
  std::vector<Field> fields;

  // Position of the first field with exactly this name.
  std::optional<std::size_t> index_of(std::string_view name) const;
  bool operator==(const Schema&) const = default;
};

// One column of a table: contiguous values plus one validity byte per row
// (an empty validity vector means "no nulls").
class Column {
 public:
  Column() = default;
  explicit Column(ColumnType type) : type_(type) {}

  static Column float64(std::vector<double> values);
  static Column float64(std::initializer_list<std::optional<double>> values);
  static Column float64(const std::vector<std::optional<double>>& values);
  static Column utf8(const std::vector<std::string>& values);
  static Column utf8(std::initializer_list<std::optional<std::string_view>> values);
  static Column utf8(const std::vector<std::optional<std::string>>& values);
  // A column of a type this layer does not decode: only its length is kept.
  static Column other(std::size_t rows);

  ColumnType type() const { return type_; }
  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  bool is_null(std::size_t row) const { return !validity_.empty() && validity_[row] == 0; }
  bool is_valid(std::size_t row) const { return !is_null(row); }
  std::size_t null_count() const;

  // Float64: the value of a row (0.0 for a null row).
  double f64(std::size_t row) const { return doubles_[row]; }
  std::optional<double> get_f64(std::size_t row) const {
    if (is_null(row)) return std::nullopt;
    return doubles_[row];
  }
  // Utf8: the text of a row (empty for a null row).
  std::string_view str(std::size_t row) const {
    return std::string_view(chars_).substr(offsets_[row], offsets_[row + 1] - offsets_[row]);
  }
  std::optional<std::string_view> get_str(std::size_t row) const {
    if (is_null(row)) return std::nullopt;
    return str(row);
  }

  // Builders.
  void reserve(std::size_t rows, std::size_t text_bytes = 0);
  void append(double v);
  void append(std::string_view text);
  void append_null();

  // Raw access for fast paths.
  const std::vector<double>& doubles() const { return doubles_; }
  const std::vector<std::uint64_t>& offsets() const { return offsets_; }
  const std::string& chars() const { return chars_; }
  const std::vector<std::uint8_t>& validity() const { return validity_; }
  std::vector<double>& mutable_doubles() { return doubles_; }
  std::vector<std::uint64_t>& mutable_offsets() { return offsets_; }
  std::string& mutable_chars() { return chars_; }
  std::vector<std::uint8_t>& mutable_validity() { return validity_; }
  // Sets the row count after filling the buffers directly.
  void set_size(std::size_t rows) { rows_ = rows; }

  // Rows [offset, offset + length) as a new column.
  Column slice(std::size_t offset, std::size_t length) const;
  // Appends every row of `other` (same type).
  void append_column(const Column& other);

  bool operator==(const Column& other) const;

 private:
  void ensure_validity();

  ColumnType type_ = ColumnType::Float64;
  std::size_t rows_ = 0;
  std::vector<double> doubles_;
  std::vector<std::uint64_t> offsets_{0};
  std::string chars_;
  std::vector<std::uint8_t> validity_;
};

// A record batch: a schema and one column per field, all of one length.
class Table {
 public:
  Table() = default;
  // Throws Error when the column count, a column's type or a length differs.
  Table(Schema schema, std::vector<Column> columns);
  Table(std::vector<Field> fields, std::vector<Column> columns)
      : Table(Schema{std::move(fields)}, std::move(columns)) {}

  const Schema& schema() const { return schema_; }
  const std::vector<Column>& columns() const { return columns_; }
  const Column& column(std::size_t i) const { return columns_.at(i); }
  // The column of the first field with this name, or nullptr.
  const Column* find(std::string_view name) const;
  std::size_t num_rows() const { return rows_; }
  std::size_t num_columns() const { return columns_.size(); }

  Table slice(std::size_t offset, std::size_t length) const;
  // Joins tables of one schema, in order. An empty list gives an empty table.
  static Table concat(const std::vector<Table>& parts);

  bool operator==(const Table&) const = default;

 private:
  Schema schema_;
  std::vector<Column> columns_;
  std::size_t rows_ = 0;
};

}  // namespace quarvel_platform::parquet
