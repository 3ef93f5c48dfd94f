/*
 * Holds the data that passes between reading a tops file, previewing it and importing it, together
 * with the JSON form of the records that are written out. Parsing fills ParsedTopsSource, whose
 * rows may be incomplete; top_draft_row reshapes one of them for the preview, and the import
 * reduces them to the complete ones and reports through ProjectTopsSourceImportResult. In the JSON
 * descriptions, members that may be empty are listed with optional and the others with field. The
 * enum name lists have to keep the order of their enumerators.
 */
#pragma once
// The tops file of a source folder ("lithostratigrafie.txt"): labelled header
// lines, a "Top(m)" column header and tab-separated rows, and its preview
// slice; the import of its complete rows into a wellbore is in
// tops_import.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project/packages/log_import.hpp"
#include "quarvel_project/project_contracts/asset_binding.hpp"
#include "quarvel_project/project_well_import/vocabulary.hpp"

namespace quarvel_project::project::inline catalog {
// A declaration is enough for tops_import.hpp, which takes the project by reference. The inline
// namespace lets it be written project::QuarvelProject.
class QuarvelProject;
}

namespace quarvel_project::project_well_import {

// Marks the issues and omissions that concern tops rows.
inline constexpr std::string_view kTopsSlice = "tops_markers";

// One data line as read. The members follow the file's column order, which code that fills the
// struct by position depends on.
struct ParsedTopRow {
  // Empty when the column is blank or does not parse as a number.
  std::optional<double> top_depth;
  std::optional<double> base_depth;
  OptionalText name;
  OptionalText anomaly;
  OptionalText quality;
  OptionalText note;
  // Both a name and a top depth: only such rows can be imported.
  bool complete() const { return name && top_depth; }
  // Depths are compared exactly, without a tolerance.
  friend bool operator==(const ParsedTopRow&, const ParsedTopRow&) = default;
};

// The outcome of one parse. Problems in rows are listed in issues rather than thrown, so a text
// without a table simply gives no rows.
struct ParsedTopsSource {
  fs::path source_path;
  std::vector<ParsedTopRow> rows;
  // In file order, with up to two entries for one row: the missing name first, then the missing
  // top depth.
  std::vector<WellFolderImportIssue> issues;
  OptionalText source_name;
  OptionalText reported_well_name;
  // The file's wording, such as "Kelly Bushing", not yet resolved to a depth domain or datum.
  OptionalText reported_depth_reference;
};

// A tops row as the preview and the draft write it.
struct WellFolderTopDraftRow {
  // top_draft_row fills these by position, so moving a member means changing it as well. Swapping
  // the two depths would still compile.
  OptionalText name;
  std::optional<double> top_depth;
  std::optional<double> base_depth;
  OptionalText anomaly;
  OptionalText quality;
  OptionalText note;
  friend bool operator==(const WellFolderTopDraftRow&, const WellFolderTopDraftRow&) = default;
};

// The pointer only selects the overload by type; it is not read.
constexpr auto json_record(WellFolderTopDraftRow*) {
  using namespace quarvel_platform::json;
  using R = WellFolderTopDraftRow;
  return record<R>("WellFolderTopDraftRow", optional("name", &R::name), optional("topDepth", &R::top_depth),
                   optional("baseDepth", &R::base_depth), optional("anomaly", &R::anomaly),
                   optional("quality", &R::quality), optional("note", &R::note));
}

// Copies the values unchanged and also accepts incomplete rows.
WellFolderTopDraftRow top_draft_row(const ParsedTopRow& row);

// The defaults describe a folder without a tops file: not present, nothing to commit and zero
// rows.
struct WellFolderTopsSlicePreview {
  WellFolderImportStatus status = WellFolderImportStatus::NotPresent;
  bool commit_enabled = false;
  OptionalText source_path;
  std::uint64_t row_count = 0;
  std::uint64_t committable_row_count = 0;
  OptionalText preferred_depth_reference;
  OptionalText source_name;
  std::vector<WellFolderTopDraftRow> rows;
};

constexpr auto json_record(WellFolderTopsSlicePreview*) {
  using namespace quarvel_platform::json;
  using R = WellFolderTopsSlicePreview;
  return record<R>("WellFolderTopsSlicePreview", field("status", &R::status),
                   field("commitEnabled", &R::commit_enabled), optional("sourcePath", &R::source_path),
                   field("rowCount", &R::row_count), field("committableRowCount", &R::committable_row_count),
                   optional("preferredDepthReference", &R::preferred_depth_reference),
                   optional("sourceName", &R::source_name), field("rows", &R::rows));
}

// A new enumerator needs its string at the same place in the json_enum list below.
enum class WellFolderImportOmissionKind { SurfaceLocation, Trajectory, TopsRows, Log, AsciiLog, UnsupportedSources };

constexpr auto json_enum(WellFolderImportOmissionKind*) {
  // Six strings for six enumerators, in the same order. Nothing here ties a string to its
  // enumerator except its place, so reordering one list alone would mislabel values.
  return quarvel_platform::json::enum_names<WellFolderImportOmissionKind>(
      "WellFolderImportOmissionKind",
      {"surface_location", "trajectory", "tops_rows", "log", "ascii_log", "unsupported_sources"});
}

// Paired by position with the seven strings below, in the same way as the omission kinds.
enum class WellFolderImportOmissionReasonCode {
  SourceCrsUnresolved,
  TrajectoryNotCommitted,
  TopsRowsIncomplete,
  LogUnselected,
  AsciiLogUnselected,
  UnsupportedPreservedAsSource,
  UnsupportedPreservedAsRawBundle,
};

constexpr auto json_enum(WellFolderImportOmissionReasonCode*) {
  return quarvel_platform::json::enum_names<WellFolderImportOmissionReasonCode>(
      "WellFolderImportOmissionReasonCode",
      {"source_crs_unresolved", "trajectory_not_committed", "tops_rows_incomplete", "log_unselected",
       "ascii_log_unselected", "unsupported_preserved_as_source", "unsupported_preserved_as_raw_bundle"});
}

// A part of a source that an import left out.
struct WellFolderImportOmission {
  WellFolderImportOmissionKind kind = WellFolderImportOmissionKind::TopsRows;
  std::string slice;
  WellFolderImportOmissionReasonCode reason_code = WellFolderImportOmissionReasonCode::TopsRowsIncomplete;
  std::string message;
  OptionalText source_path;
  // For tops, the number of rows left out; the tops import makes one record for all of them, not
  // one per row.
  std::optional<std::uint64_t> row_count;
  friend bool operator==(const WellFolderImportOmission&, const WellFolderImportOmission&) = default;
};

constexpr auto json_record(WellFolderImportOmission*) {
  using namespace quarvel_platform::json;
  using R = WellFolderImportOmission;
  return record<R>("WellFolderImportOmission", field("kind", &R::kind), field("slice", &R::slice),
                   field("reasonCode", &R::reason_code), field("message", &R::message),
                   optional("sourcePath", &R::source_path), optional("rowCount", &R::row_count));
}

// Parameters stand in the order of the struct's fields, and the strings are taken by value and
// moved in.
WellFolderImportOmission omission(WellFolderImportOmissionKind kind, std::string slice,
                                  WellFolderImportOmissionReasonCode reason_code, std::string message,
                                  OptionalText source_path, std::optional<std::uint64_t> row_count);

// What an import reports back. The reported values are what the file says, while the resolved ones
// are what was stored with the rows. With "Kelly Bushing" in the file and "kb" from the caller,
// the reported reference stays "Kelly Bushing" and the resolved one is "kb".
struct ProjectTopsSourceImportResult {
  std::uint32_t schema_version = 1;
  std::string source_path;
  OptionalText source_name;
  OptionalText reported_well_name;
  OptionalText reported_depth_reference;
  OptionalText resolved_source_depth_reference;
  // Domain and datum are settled separately, so one can be set without the other: "tvdss" gives
  // the domain tvdss and no datum.
  OptionalText resolved_depth_domain;
  OptionalText resolved_depth_datum;
  // Counts every row parsed, so it equals the imported plus the omitted rows. Lines with fewer
  // than six fields are not part of it.
  std::uint64_t source_row_count = 0;
  std::uint64_t imported_row_count = 0;
  std::uint64_t omitted_row_count = 0;
  project::LogAssetImportResult import_result;
  // The parser's issues, including those about rows that were then left out.
  std::vector<WellFolderImportIssue> issues;
  // Empty when every row was complete; the tops import adds at most one entry.
  std::vector<WellFolderImportOmission> omissions;
};

constexpr auto json_record(ProjectTopsSourceImportResult*) {
  using namespace quarvel_platform::json;
  using R = ProjectTopsSourceImportResult;
  return record<R>(
      "ProjectTopsSourceImportResult", field("schemaVersion", &R::schema_version), field("sourcePath", &R::source_path),
      optional("sourceName", &R::source_name), optional("reportedWellName", &R::reported_well_name),
      optional("reportedDepthReference", &R::reported_depth_reference),
      optional("resolvedSourceDepthReference", &R::resolved_source_depth_reference),
      optional("resolvedDepthDomain", &R::resolved_depth_domain),
      optional("resolvedDepthDatum", &R::resolved_depth_datum), field("sourceRowCount", &R::source_row_count),
      field("importedRowCount", &R::imported_row_count), field("omittedRowCount", &R::omitted_row_count),
      field("importResult", &R::import_result), field("issues", &R::issues), field("omissions", &R::omissions));
}

// Reads the file (I/O errors only) and parses it.
ParsedTopsSource parse_tops_source(const fs::path& path);
// Does not open the path, which is only recorded in the result and its issues, so text from memory
// can be parsed under any path.
ParsedTopsSource parse_tops_text(const fs::path& path, std::string_view text);

}  // namespace quarvel_project::project_well_import
