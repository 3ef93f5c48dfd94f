#pragma once
// ASCII log tables of a source folder (extension "asc"): comment lines, one
// header of column names, then whitespace-separated numbers. Each table gets
// its depth column, the columns that carry values, per-column counts and the
// import request the suggested draft proposes for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project_well_import/vocabulary.hpp"

namespace quarvel_project::project_well_import {

struct WellFolderAsciiLogColumnPreview {
  std::string name;
  std::uint64_t numeric_count = 0;
  std::uint64_t null_count = 0;
  std::vector<double> sample_values;  // the first 4 values that are not null
  friend bool operator==(const WellFolderAsciiLogColumnPreview&, const WellFolderAsciiLogColumnPreview&) = default;
};

constexpr auto json_record(WellFolderAsciiLogColumnPreview*) {
  using namespace quarvel_platform::json;
  using R = WellFolderAsciiLogColumnPreview;
  return record<R>("WellFolderAsciiLogColumnPreview", field("name", &R::name), field("numericCount", &R::numeric_count),
                   field("nullCount", &R::null_count), field("sampleValues", &R::sample_values));
}

struct WellFolderAsciiLogFilePreview {
  std::string source_path;
  std::string file_name;
  WellFolderImportStatus status = WellFolderImportStatus::ReadyForCommit;
  std::uint64_t row_count = 0;
  std::uint64_t column_count = 0;
  OptionalText default_depth_column;
  std::vector<std::string> default_value_columns;
  std::vector<WellFolderAsciiLogColumnPreview> columns;
  std::uint64_t issue_count = 0;
  friend bool operator==(const WellFolderAsciiLogFilePreview&, const WellFolderAsciiLogFilePreview&) = default;
};

constexpr auto json_record(WellFolderAsciiLogFilePreview*) {
  using namespace quarvel_platform::json;
  using R = WellFolderAsciiLogFilePreview;
  return record<R>("WellFolderAsciiLogFilePreview", field("sourcePath", &R::source_path),
                   field("fileName", &R::file_name), field("status", &R::status), field("rowCount", &R::row_count),
                   field("columnCount", &R::column_count), optional("defaultDepthColumn", &R::default_depth_column),
                   field("defaultValueColumns", &R::default_value_columns), field("columns", &R::columns),
                   field("issueCount", &R::issue_count));
}

struct WellFolderAsciiLogsSlicePreview {
  WellFolderImportStatus status = WellFolderImportStatus::NotPresent;
  bool commit_enabled = false;
  std::vector<WellFolderAsciiLogFilePreview> files;
};

constexpr auto json_record(WellFolderAsciiLogsSlicePreview*) {
  using namespace quarvel_platform::json;
  using R = WellFolderAsciiLogsSlicePreview;
  return record<R>("WellFolderAsciiLogsSlicePreview", field("status", &R::status),
                   field("commitEnabled", &R::commit_enabled), field("files", &R::files));
}

struct WellFolderAsciiLogCurveMapping {
  std::string source_column;
  std::string mnemonic;
  OptionalText unit;
  friend bool operator==(const WellFolderAsciiLogCurveMapping&, const WellFolderAsciiLogCurveMapping&) = default;
};

constexpr auto json_record(WellFolderAsciiLogCurveMapping*) {
  using namespace quarvel_platform::json;
  using R = WellFolderAsciiLogCurveMapping;
  return record<R>("WellFolderAsciiLogCurveMapping", field("sourceColumn", &R::source_column),
                   field("mnemonic", &R::mnemonic), optional("unit", &R::unit));
}

struct WellFolderAsciiLogImportRequest {
  std::string source_path;
  std::string depth_column;
  std::vector<WellFolderAsciiLogCurveMapping> value_columns;
  std::optional<double> null_value;
  friend bool operator==(const WellFolderAsciiLogImportRequest&, const WellFolderAsciiLogImportRequest&) = default;
};

constexpr auto json_record(WellFolderAsciiLogImportRequest*) {
  using namespace quarvel_platform::json;
  using R = WellFolderAsciiLogImportRequest;
  return record<R>("WellFolderAsciiLogImportRequest", field("sourcePath", &R::source_path),
                   field("depthColumn", &R::depth_column), field("valueColumns", &R::value_columns),
                   optional("nullValue", &R::null_value));
}

// One table that was read, with its own issues (appended to the folder's).
struct ParsedAsciiLogSource {
  fs::path path;
  WellFolderAsciiLogFilePreview preview;
  std::vector<WellFolderImportIssue> issues;
};

// Reads the file (I/O errors) and parses it (Parse errors for a table
// without a header, with fewer than two columns, or without a data row).
ParsedAsciiLogSource parse_ascii_log_source(const fs::path& path);
ParsedAsciiLogSource parse_ascii_log_text(const fs::path& path, std::string_view text);

// The line split at runs of Unicode white space, empty fields dropped.
std::vector<std::string_view> split_ascii_fields(std::string_view line);
// DEPTH, DEPT, MD or MEASUREDDEPTH once normalised as a log name.
bool is_depth_like_ascii_column(std::string_view name);
// Closer than 1e-6 to -999.25 or -999.
bool is_ascii_null_value(double value);
// A table with a depth column and at least one value column yields one request.
std::optional<WellFolderAsciiLogImportRequest> ascii_log_import_request(const WellFolderAsciiLogFilePreview& preview);

}  // namespace quarvel_project::project_well_import
