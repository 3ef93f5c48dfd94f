#pragma once
// The Parquet writer (parquet.hpp): a table written as one file, or encoded
// in memory first, with its options.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/parquet/metadata.hpp"
#include "quarvel_platform/parquet/table.hpp"

namespace quarvel_platform::parquet {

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

}  // namespace quarvel_platform::parquet
