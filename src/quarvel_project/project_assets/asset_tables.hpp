#pragma once
// Table packages of the well row assets: a folder with "metadata.json" (the
// column description) and "data.parquet" (every row, one record batch). One
// row record per kind, the columnar batch built from it and read back into it,
// the column readers, the depth filters and the extents.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/parquet/parquet.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"

namespace quarvel_project::project_assets {

namespace fs = std::filesystem;
using project::AssetKind;

// One record batch: a schema and one column per field.
using RecordBatch = quarvel_platform::parquet::Table;
using ColumnArray = quarvel_platform::parquet::Column;

inline constexpr std::string_view kAssetTableSchemaVersion = "0.1.0";
inline constexpr std::string_view kAssetTableMetadataFileName = "metadata.json";
// Readers receive batches of at most this many rows and join them.
inline constexpr std::size_t kAssetTableReadBatchRows = 8192;

// ---------------------------------------------------------------- metadata

enum class AssetColumnType { Float64, Utf8 };

constexpr auto json_enum(AssetColumnType*) {
  return quarvel_platform::json::enum_names<AssetColumnType>("AssetColumnType", {"Float64", "Utf8"});
}

struct AssetColumnMetadata {
  std::string name;
  AssetColumnType data_type = AssetColumnType::Float64;
  std::optional<std::string> unit;
  std::optional<std::string> description;
  bool nullable = true;
  bool is_index = false;
  friend bool operator==(const AssetColumnMetadata&, const AssetColumnMetadata&) = default;
};

constexpr auto json_record(AssetColumnMetadata*) {
  using namespace quarvel_platform::json;
  using R = AssetColumnMetadata;
  return record<R>("AssetColumnMetadata", field("name", &R::name), field("data_type", &R::data_type),
                   optional("unit", &R::unit), optional("description", &R::description),
                   field("nullable", &R::nullable), field("is_index", &R::is_index));
}

struct AssetTableMetadata {
  std::string schema_version{kAssetTableSchemaVersion};
  AssetKind asset_kind = AssetKind::TopSet;
  std::uint64_t row_count = 0;
  std::vector<AssetColumnMetadata> columns;
  friend bool operator==(const AssetTableMetadata&, const AssetTableMetadata&) = default;
};

constexpr auto json_record(AssetTableMetadata*) {
  using namespace quarvel_platform::json;
  using R = AssetTableMetadata;
  return record<R>("AssetTableMetadata", field("schema_version", &R::schema_version),
                   field("asset_kind", &R::asset_kind), field("row_count", &R::row_count),
                   field("columns", &R::columns));
}

// The description of one column; `description` is always absent.
AssetColumnMetadata column(std::string_view name, AssetColumnType data_type, std::optional<std::string> unit,
                           bool nullable, bool is_index);

// ---------------------------------------------------------------- extent

// Start, stop and row count of a table's depths (the manifest extent without
// its index kind).
struct TableExtent {
  std::optional<double> start;
  std::optional<double> stop;
  std::optional<std::uint64_t> row_count;
};

// Smallest and largest value, NaN dropped as soon as a number is met (NaN
// only when every value is NaN); `row_count` as given.
TableExtent numeric_extent(const std::vector<double>& values, std::uint64_t row_count);

// ---------------------------------------------------------------- batches

// A field template: the type and nullability of a column, named "value".
quarvel_platform::parquet::Field float_field(bool nullable);
quarvel_platform::parquet::Field string_field(bool nullable);

struct BatchColumn {
  std::string name;
  quarvel_platform::parquet::Field field;
  ColumnArray array;
};

// The batch whose fields carry each entry's name with its template's type and
// nullability, in list order.
RecordBatch build_batch(std::vector<BatchColumn> columns);

// Column readers: one value per batch row, a null giving an absent value.
// Failures (Storage): "missing float column '{}' in asset package",
// "missing string column '{}' in asset package", "column '{}' was not Float64",
// "column '{}' was not Utf8".
std::vector<std::optional<double>> float_column(const RecordBatch& batch, std::string_view name);
std::vector<std::optional<std::string>> string_column(const RecordBatch& batch, std::string_view name);
std::vector<std::optional<double>> optional_float_column(const RecordBatch& batch, std::string_view name);
std::vector<std::optional<std::string>> optional_string_column(const RecordBatch& batch, std::string_view name);
// A missing column gives one absent value per row.
std::vector<std::optional<std::string>> optional_string_column_if_present(const RecordBatch& batch,
                                                                          std::string_view name);
// The first of `names` that the batch has; none of them: all absent.
std::vector<std::optional<std::string>> optional_string_column_with_fallback(
    const RecordBatch& batch, const std::vector<std::string_view>& names);

// ---------------------------------------------------------------- packages

std::string_view data_filename();

// Creates the folder (and its parents), writes "metadata.json" pretty-printed
// and "data.parquet" (Snappy, page statistics), replacing both files.
// Failures: Io for the folder and files, Storage for the Parquet writer.
void write_record_batch(const fs::path& package_folder, RecordBatch batch, AssetTableMetadata metadata);

// Every row of "data.parquet", in stored order. A file without rows reads as
// a batch of its schema with no rows.
RecordBatch read_batch(const fs::path& package_folder);

// ---------------------------------------------------------------- rows

struct TopRow {
  std::string name;
  double top_depth = 0.0;
  std::optional<double> base_depth;
  std::optional<std::string> source;
  std::optional<std::string> source_depth_reference;
  std::optional<std::string> depth_domain;
  std::optional<std::string> depth_datum;
};

struct WellMarkerRow {
  std::string name;
  std::optional<std::string> marker_kind;
  double top_depth = 0.0;
  std::optional<double> base_depth;
  std::optional<std::string> source;
  std::optional<std::string> source_depth_reference;
  std::optional<std::string> depth_domain;
  std::optional<std::string> depth_datum;
  std::optional<std::string> note;
};

struct WellMarkerHorizonResidualRow {
  std::string marker_name;
  std::optional<std::string> marker_kind;
  double source_depth = 0.0;
  std::optional<std::string> source_depth_reference;
  std::optional<std::string> source_depth_domain;
  std::optional<std::string> source_depth_datum;
  std::optional<double> measured_depth;
  std::optional<double> true_vertical_depth;
  std::optional<double> true_vertical_depth_subsea;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> horizon_depth;
  std::optional<double> residual;
  std::optional<double> horizon_inline_ordinal;
  std::optional<double> horizon_xline_ordinal;
  std::string status;
  std::optional<std::string> note;
};

struct TrajectoryRow {
  double measured_depth = 0.0;
  std::optional<double> true_vertical_depth;
  std::optional<double> true_vertical_depth_subsea;
  std::optional<double> azimuth_deg;
  std::optional<double> inclination_deg;
  std::optional<double> northing_offset;
  std::optional<double> easting_offset;
};

struct DrillingObservationRow {
  std::optional<double> measured_depth;
  std::string event_kind;
  std::optional<double> value;
  std::optional<std::string> unit;
  std::optional<std::string> timestamp;
  std::optional<std::string> comment;
};

struct PressureObservationRow {
  std::optional<double> measured_depth;
  double pressure = 0.0;
  std::optional<std::string> phase;
  std::optional<std::string> test_kind;
  std::optional<std::string> timestamp;
};

// Inclusive bounds, each optional.
struct DepthRange {
  std::optional<double> min_depth;
  std::optional<double> max_depth;
};

// False only when the depth is below a present minimum or above a present
// maximum; a NaN depth passes every range.
bool depth_matches(const DepthRange& range, double depth);

// ---------------------------------------------------------------- tops

RecordBatch tops_batch(const std::vector<TopRow>& rows);
AssetTableMetadata tops_metadata(const std::vector<TopRow>& rows);
TableExtent tops_extent(const std::vector<TopRow>& rows);
// Reads the legacy "depth_reference" column where "source_depth_reference" is
// absent, and normalises the depth codes of every row.
std::vector<TopRow> tops_rows_from_batch(const RecordBatch& batch);
std::vector<TopRow> read_tops_rows(const fs::path& package_folder);
void write_tops_package(const fs::path& package_folder, const std::vector<TopRow>& rows);

// ---------------------------------------------------------------- well markers

RecordBatch well_markers_batch(const std::vector<WellMarkerRow>& rows);
AssetTableMetadata well_marker_metadata(const std::vector<WellMarkerRow>& rows);
TableExtent well_marker_extent(const std::vector<WellMarkerRow>& rows);
std::vector<WellMarkerRow> well_marker_rows_from_batch(const RecordBatch& batch);
std::vector<WellMarkerRow> read_well_marker_rows(const fs::path& package_folder);
void write_well_markers_package(const fs::path& package_folder, const std::vector<WellMarkerRow>& rows);

// ---------------------------------------------------------------- residuals

RecordBatch well_marker_horizon_residuals_batch(const std::vector<WellMarkerHorizonResidualRow>& rows);
AssetTableMetadata well_marker_horizon_residual_metadata(const std::vector<WellMarkerHorizonResidualRow>& rows);
TableExtent well_marker_horizon_residual_extent(const std::vector<WellMarkerHorizonResidualRow>& rows);
void write_well_marker_horizon_residuals_package(const fs::path& package_folder,
                                                 const std::vector<WellMarkerHorizonResidualRow>& rows);

// ---------------------------------------------------------------- trajectory

RecordBatch trajectory_batch(const std::vector<TrajectoryRow>& rows);
AssetTableMetadata trajectory_metadata(const std::vector<TrajectoryRow>& rows);
TableExtent trajectory_extent(const std::vector<TrajectoryRow>& rows);
std::vector<TrajectoryRow> trajectory_rows_from_batch(const RecordBatch& batch);
std::vector<TrajectoryRow> filter_trajectory_rows(std::vector<TrajectoryRow> rows,
                                                  const std::optional<DepthRange>& range);
std::vector<TrajectoryRow> read_trajectory_rows(const fs::path& package_folder, const std::optional<DepthRange>& range);
void write_trajectory_package(const fs::path& package_folder, const std::vector<TrajectoryRow>& rows);

// ---------------------------------------------------------------- drilling

RecordBatch drilling_batch(const std::vector<DrillingObservationRow>& rows);
AssetTableMetadata drilling_metadata(const std::vector<DrillingObservationRow>& rows);
TableExtent drilling_extent(const std::vector<DrillingObservationRow>& rows);
std::vector<DrillingObservationRow> drilling_rows_from_batch(const RecordBatch& batch);
std::vector<DrillingObservationRow> filter_drilling_rows(std::vector<DrillingObservationRow> rows,
                                                         const std::optional<DepthRange>& range);
std::vector<DrillingObservationRow> read_drilling_rows(const fs::path& package_folder,
                                                       const std::optional<DepthRange>& range);
void write_drilling_package(const fs::path& package_folder, const std::vector<DrillingObservationRow>& rows);

// ---------------------------------------------------------------- pressure

RecordBatch pressure_batch(const std::vector<PressureObservationRow>& rows);
AssetTableMetadata pressure_metadata(const std::vector<PressureObservationRow>& rows);
TableExtent pressure_extent(const std::vector<PressureObservationRow>& rows);
std::vector<PressureObservationRow> pressure_rows_from_batch(const RecordBatch& batch);
std::vector<PressureObservationRow> filter_pressure_rows(std::vector<PressureObservationRow> rows,
                                                         const std::optional<DepthRange>& range);
std::vector<PressureObservationRow> read_pressure_rows(const fs::path& package_folder,
                                                       const std::optional<DepthRange>& range);
void write_pressure_package(const fs::path& package_folder, const std::vector<PressureObservationRow>& rows);

}  // namespace quarvel_project::project_assets
