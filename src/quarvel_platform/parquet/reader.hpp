#pragma once
// The Parquet reader (parquet.hpp): a file opened or mapped once, its schema
// and footer, and its rows read as tables.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/parquet/metadata.hpp"
#include "quarvel_platform/parquet/table.hpp"

namespace quarvel_platform::parquet {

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
