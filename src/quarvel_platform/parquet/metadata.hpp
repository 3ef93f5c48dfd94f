/*
 * Holds the file's metadata as plain value types that the encoders and decoders fill and read.
 * FileMetaData is the root: it owns the schema and the row groups, which own column chunks and
 * their metadata, while ColumnIndex and OffsetIndex stand apart and are reached through offsets in
 * ColumnChunk. Enumerator values are the numbers stored in the file, so they must not be
 * renumbered. The defaulted comparisons work member by member, and an empty optional never equals
 * one that holds a value.
 */
#pragma once
// The footer structures of a Parquet file, as far as this layer writes or
// reads them. Field names follow the format's own names; optional fields the
// format marks optional are std::optional here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvel_platform::parquet {

enum class PhysicalType : std::int32_t {
  Boolean = 0,
  Int32 = 1,
  Int64 = 2,
  Int96 = 3,
  Float = 4,
  Double = 5,
  ByteArray = 6,
  FixedLenByteArray = 7,
};

enum class Repetition : std::int32_t { Required = 0, Optional = 1, Repeated = 2 };

// The number 1 is not used. Decoding casts without a range check, so a value outside this list can
// occur.
enum class Encoding : std::int32_t {
  Plain = 0,
  PlainDictionary = 2,
  Rle = 3,
  BitPacked = 4,
  DeltaBinaryPacked = 5,
  DeltaLengthByteArray = 6,
  DeltaByteArray = 7,
  RleDictionary = 8,
  ByteStreamSplit = 9,
};

enum class Codec : std::int32_t {
  Uncompressed = 0,
  Snappy = 1,
  Gzip = 2,
  Lzo = 3,
  Brotli = 4,
  Lz4 = 5,
  Zstd = 6,
  Lz4Raw = 7,
};

enum class PageType : std::int32_t { DataPage = 0, IndexPage = 1, DictionaryPage = 2, DataPageV2 = 3 };

enum class BoundaryOrder : std::int32_t { Unordered = 0, Ascending = 1, Descending = 2 };

// The field id of the LogicalType union member (1 STRING, 5 DECIMAL, ...).
enum class LogicalTypeId : std::int16_t {
  String = 1,
  Map = 2,
  List = 3,
  Enum = 4,
  Decimal = 5,
  Date = 6,
  Time = 7,
  Timestamp = 8,
  Integer = 10,
  Unknown = 11,
  Json = 12,
  Bson = 13,
  Uuid = 14,
  Float16 = 15,
  Variant = 16,
  Geometry = 17,
  Geography = 18,
};

// Bounds are kept as raw bytes whose meaning depends on the column's physical type, so they cannot
// be compared as plain strings in general.
struct Statistics {
  std::optional<std::string> max;  // legacy, signed order
  std::optional<std::string> min;
  std::optional<std::int64_t> null_count;
  std::optional<std::int64_t> distinct_count;
  std::optional<std::string> max_value;
  std::optional<std::string> min_value;
  std::optional<bool> is_max_value_exact;
  std::optional<bool> is_min_value_exact;
  bool operator==(const Statistics&) const = default;
};

// The schema tree is stored as a flat list in depth-first order. A group gives its number of
// direct children in num_children, and their subtrees follow it.
struct SchemaElement {
  std::optional<PhysicalType> type;
  std::optional<std::int32_t> type_length;
  std::optional<Repetition> repetition_type;
  std::string name;
  std::optional<std::int32_t> num_children;
  std::optional<std::int32_t> converted_type;
  std::optional<std::int32_t> scale;
  std::optional<std::int32_t> precision;
  std::optional<std::int32_t> field_id;
  std::optional<LogicalTypeId> logical_type;
  // INTEGER's bit width and signedness, TIMESTAMP's unit (1 ms, 2 us, 3 ns).
  std::int32_t logical_bit_width = 0;
  // Meaningful only when logical_type is Integer; otherwise the default stays.
  bool logical_signed = true;
  // 0 means that no unit was read.
  std::int32_t logical_time_unit = 0;
  bool operator==(const SchemaElement&) const = default;
};

struct KeyValue {
  std::string key;
  std::optional<std::string> value;
  bool operator==(const KeyValue&) const = default;
};

struct SortingColumn {
  std::int32_t column_idx = 0;
  bool descending = false;
  bool nulls_first = false;
  bool operator==(const SortingColumn&) const = default;
};

struct PageEncodingStats {
  PageType page_type = PageType::DataPage;
  Encoding encoding = Encoding::Plain;
  std::int32_t count = 0;
  bool operator==(const PageEncodingStats&) const = default;
};

struct ColumnMetaData {
  // Just an initial value: decoding fails when the type is missing, so a decoded column never
  // relies on it.
  PhysicalType type = PhysicalType::Double;
  std::vector<Encoding> encodings;
  std::vector<std::string> path_in_schema;
  Codec codec = Codec::Uncompressed;
  std::int64_t num_values = 0;
  std::int64_t total_uncompressed_size = 0;
  std::int64_t total_compressed_size = 0;
  std::vector<KeyValue> key_value_metadata;
  // Offsets count from the start of the file. When dictionary_page_offset is set, the chunk has a
  // dictionary page besides its data pages.
  std::int64_t data_page_offset = 0;
  std::optional<std::int64_t> index_page_offset;
  std::optional<std::int64_t> dictionary_page_offset;
  std::optional<Statistics> statistics;
  std::vector<PageEncodingStats> encoding_stats;
  bool operator==(const ColumnMetaData&) const = default;
};

// The index offsets and lengths locate an OffsetIndex and a ColumnIndex stored outside the footer;
// each needs its offset and length together.
struct ColumnChunk {
  std::optional<std::string> file_path;
  std::int64_t file_offset = 0;
  std::optional<ColumnMetaData> meta_data;
  std::optional<std::int64_t> offset_index_offset;
  std::optional<std::int32_t> offset_index_length;
  std::optional<std::int64_t> column_index_offset;
  std::optional<std::int32_t> column_index_length;
  bool operator==(const ColumnChunk&) const = default;
};

struct RowGroup {
  std::vector<ColumnChunk> columns;
  std::int64_t total_byte_size = 0;
  std::int64_t num_rows = 0;
  std::vector<SortingColumn> sorting_columns;
  std::optional<std::int64_t> file_offset;
  std::optional<std::int64_t> total_compressed_size;
  std::optional<std::int16_t> ordinal;
  bool operator==(const RowGroup&) const = default;
};

// The total in num_rows is stored apart from the row counts of the groups, and neither is derived
// from the other here.
struct FileMetaData {
  std::int32_t version = 1;
  std::vector<SchemaElement> schema;
  std::int64_t num_rows = 0;
  std::vector<RowGroup> row_groups;
  std::vector<KeyValue> key_value_metadata;
  std::optional<std::string> created_by;
  // One entry per leaf column: the ColumnOrder union member id (1 TYPE_ORDER).
  std::vector<std::int16_t> column_orders;
  bool operator==(const FileMetaData&) const = default;
};

struct PageLocation {
  std::int64_t offset = 0;
  std::int32_t compressed_page_size = 0;
  // Counted from the start of the row group. A page's row count is the distance to the next entry:
  // with first rows 0 and 100, the first page has 100 rows. The last page ends at the group's
  // num_rows.
  std::int64_t first_row_index = 0;
  bool operator==(const PageLocation&) const = default;
};

struct OffsetIndex {
  std::vector<PageLocation> page_locations;
  // Empty when the file does not give these sizes; otherwise one entry per page.
  std::vector<std::int64_t> unencoded_byte_array_data_bytes;
  bool operator==(const OffsetIndex&) const = default;
};

// The vectors are parallel, with index i meaning page i, the same numbering as in OffsetIndex.
struct ColumnIndex {
  // Where this is true, the page holds only nulls and its entries in min_values and max_values are
  // not real bounds.
  std::vector<bool> null_pages;
  std::vector<std::string> min_values;
  std::vector<std::string> max_values;
  BoundaryOrder boundary_order = BoundaryOrder::Unordered;
  // Empty means that the counts are unknown, not that they are zero.
  std::vector<std::int64_t> null_counts;
  bool operator==(const ColumnIndex&) const = default;
};

}  // namespace quarvel_platform::parquet
