#pragma once
// Our Parquet layer: an in-memory column table (Float64 and Utf8 columns,
// nullable or required), a writer and a reader.
//
// Writing:
//   parquet::Table t({{"DEPT", parquet::ColumnType::Float64, true},
//                     {"NAME", parquet::ColumnType::Utf8, true}},
//                    {parquet::Column::float64({1.0, std::nullopt}),
//                     parquet::Column::utf8({"a", std::nullopt})});
//   parquet::WriterOptions o;           // Snappy, page statistics, ...
//   o.max_row_group_rows = 16384;
//   o.sorting_columns = {{0, false, false}};
//   parquet::write_file(path, t, o);
//
// Reading:
//   auto r = parquet::ParquetReader::open(path);
//   r.schema(); r.num_rows(); r.key_value_metadata();
//   for (const parquet::Table& batch : r.read_batches(8192)) ...
//
// Columns of other types (INT64, FLOAT, nested, repeated, ...) are listed in
// the reader's schema as ColumnType::Other with an Arrow-style type name
// ("Int64", "Float32", "Struct", ...) and carry no values: callers that need
// such a column refuse it with their own message. When an Arrow-based writer
// stored its schema ("ARROW:schema"), its types win: a text column written
// as large or dictionary-encoded strings is Other ("LargeUtf8",
// "Dictionary(Int32, Utf8)"). Every failure is thrown as parquet::Error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/parquet/metadata.hpp"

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

enum class Compression { Uncompressed, Snappy, Gzip, Zstd };

enum class StatisticsLevel {
  None,   // no statistics at all
  Chunk,  // column chunk statistics only
  Page,   // column chunk statistics and the page index (column index)
};

struct WriterOptions {
  Compression compression = Compression::Snappy;
  int zstd_level = 1;
  int gzip_level = 6;
  // A row group is closed after this many rows.
  std::size_t max_row_group_rows = 1024 * 1024;
  // A data page is closed after this many rows ...
  std::size_t data_page_row_limit = 20000;
  // ... or once its encoded values reach this many bytes.
  std::size_t data_page_size_limit = 1024 * 1024;
  StatisticsLevel statistics = StatisticsLevel::Page;
  // Statistics inside each data page header.
  bool statistics_in_page_headers = false;
  bool write_offset_index = true;
  // Column index min/max entries of text columns are cut to this many bytes
  // (0: never cut). Column chunk statistics are always exact.
  std::size_t column_index_truncate_length = 64;
  // Written into the metadata of every row group.
  std::vector<SortingColumn> sorting_columns;
  std::vector<KeyValue> key_value_metadata;
  std::string created_by = "quarvel parquet writer version 0.1.0";
};

// Writes the table as one Parquet file, replacing an existing file. An empty
// table writes a file with the schema and no row group.
void write_file(const std::filesystem::path& path, const Table& table, const WriterOptions& options = {});
std::string write_to_buffer(const Table& table, const WriterOptions& options = {});

// The values of a Float64 column kept in the caller's own form rather than
// in a Column, read by the writer a column chunk at a time (on any thread,
// several chunks at once).
class Float64Source {
 public:
  virtual std::size_t size() const = 0;
  // Whether any row is null: as a Column's validity, present or not.
  virtual bool has_nulls() const = 0;
  // Rows [begin, end): each row's value (0.0 for a null) and, only when
  // has_nulls(), 1 for a value and 0 for a null.
  virtual void read(std::size_t begin, std::size_t end, double* values, std::uint8_t* valid) const = 0;

 protected:
  ~Float64Source() = default;
};

// One column to write: a Column, or for a Float64 field a source instead.
struct ColumnData {
  const Column* column = nullptr;
  const Float64Source* source = nullptr;
};

// A file's bytes in order, as the pieces they were encoded in (joined, they
// are the file), and what holds them.
struct EncodedFile {
  std::vector<std::string_view> pieces;
  std::shared_ptr<const void> storage;
  std::uint64_t size() const;
};

// The bytes write_file writes for a table of these columns, held in memory:
// every column chunk of the file is encoded at once on the default pool.
// Throws Error for a table write_file refuses, or when a column's length or
// type does not fit the schema.
EncodedFile encode_file(const Schema& schema, const std::vector<ColumnData>& columns,
                        const WriterOptions& options = {});
// Writes encoded bytes as a file as write_file does (replacing an existing
// file, refusing a link at the path).
void write_encoded_file(const std::filesystem::path& path, const EncodedFile& file);

class ParquetReader {
 public:
  static ParquetReader open(const std::filesystem::path& path);
  static ParquetReader from_buffer(std::string bytes);

  const Schema& schema() const { return schema_; }
  std::int64_t num_rows() const { return meta_.num_rows; }
  std::size_t num_row_groups() const { return meta_.row_groups.size(); }
  const std::vector<KeyValue>& key_value_metadata() const { return meta_.key_value_metadata; }
  const std::optional<std::string>& created_by() const { return meta_.created_by; }
  // The decoded footer, for callers that look at row groups and statistics.
  const FileMetaData& metadata() const { return meta_; }

  // All rows, in batches of `batch_size` rows (the last may be shorter);
  // batches cross row-group boundaries. A file without rows gives no batch.
  std::vector<Table> read_batches(std::size_t batch_size) const;
  // All rows as one table (a file without rows gives an empty table).
  Table read_all() const;
  // All rows of the named fields only, in schema order (the others are not
  // decoded); a name the schema lacks is left out.
  Table read_fields(const std::vector<std::string>& names) const;
  Table read_row_group(std::size_t index) const;

  // The page index of one column chunk, when the file has one.
  std::optional<ColumnIndex> column_index(std::size_t row_group, std::size_t column) const;
  std::optional<OffsetIndex> offset_index(std::size_t row_group, std::size_t column) const;

 private:
  ParquetReader() = default;
  void init();
  void apply_arrow_schema();
  std::size_t text_estimate(const std::vector<const ColumnChunk*>& chunks) const;
  // All fields when `names` is null.
  Table read_selected(const std::vector<std::string>* names) const;
  // Maps in the column chunks of these leaf columns in every row group.
  void map_in_chunks(const std::vector<std::size_t>& leaves) const;

  // The whole file: a private copy or a read-only mapping kept by owner_.
  std::shared_ptr<const void> owner_;
  std::string_view bytes_;
  bool mapped_ = false;  // bytes_ is a mapping of the file
  FileMetaData meta_;
  Schema schema_;
  // For each schema field: its leaf column position, or -1 when the field is
  // not a flat Float64/Utf8 column (its values are not read).
  std::vector<int> leaf_of_field_;
  std::vector<std::int16_t> max_def_of_field_;
};

}  // namespace quarvel_platform::parquet
