#pragma once
// "curves.parquet": one column per curve in curve order (Float64 for numeric
// curves, Utf8 for text and mixed ones), every field nullable, rows in
// document order.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_core/asset/las_value.hpp"
#include "quarvel_core/table/curve_table.hpp"
#include "quarvel_platform/parquet/parquet.hpp"

namespace quarvel_package::storage {

namespace fs = std::filesystem;
namespace parquet = quarvel_platform::parquet;

inline constexpr std::size_t kMaxRowGroupRows = 16384;
inline constexpr std::size_t kDataPageRowLimit = 4096;

// The record batch of a table; a name without a column is a storage error.
parquet::Table table_to_record_batch(const quarvel_core::table::CurveTable& table);
// At most one entry: the index column, ascending or descending when its
// values are all numbers and monotone.
std::vector<parquet::SortingColumn> sorting_columns_for_index(const quarvel_core::table::CurveTable& table,
                                                              std::string_view index_name);
parquet::WriterOptions curve_writer_properties(const quarvel_core::table::CurveTable& table,
                                               std::string_view index_name);
// Writes the table as one file, encoded whole in memory first (every page
// at once), the numeric columns read from their cells without a copy.
void write_parquet_batch(const fs::path& path, const quarvel_core::table::CurveTable& table,
                         std::string_view index_name);
// The same file straight from a document's curves (the table they would
// make, without copying their cells into one).
void write_parquet_curves(const fs::path& path, const std::vector<quarvel_core::asset::CurveItem>& curves,
                          std::string_view index_name);
// That file's bytes, in memory, for a caller that hashes them as it writes
// them.
parquet::EncodedFile encode_parquet_curves(const std::vector<quarvel_core::asset::CurveItem>& curves,
                                           std::string_view index_name);

// The whole file as one batch, read in batches of max(batch_rows, 1) rows and
// merged. A file without rows is an empty batch when `batch_rows` (the row
// count the metadata records) is 0, and a storage error otherwise.
parquet::Table read_parquet_batch(const fs::path& path, std::uint64_t batch_rows);
parquet::Table merge_batches(const std::vector<parquet::Table>& batches);
// The same rows for the named columns only; the others are not decoded.
parquet::Table read_parquet_columns(const fs::path& path, std::uint64_t batch_rows,
                                    const std::vector<std::string>& names);

// The cells of one stored column, decoded by the kind recorded for it.
std::vector<quarvel_core::asset::LasValue> values_from_array(const parquet::Column& column,
                                                             quarvel_core::CurveStorageKind kind);

}  // namespace quarvel_package::storage
