#pragma once
// LAS files of a source folder: one summary per file read with the LAS
// reader, duplicate files grouped by a signature of their well name, counts
// and first curve names, and one file of each group selected by default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project_well_import/vocabulary.hpp"

namespace quarvel_project::project_well_import {

struct WellFolderLogFilePreview {
  std::string source_path;
  std::string file_name;
  WellFolderImportStatus status = WellFolderImportStatus::ReadyForCommit;
  std::uint64_t row_count = 0;
  std::uint64_t curve_count = 0;
  std::string index_curve_name;
  std::vector<std::string> curve_names;  // the first 16
  OptionalText detected_well_name;
  std::uint64_t issue_count = 0;
  bool default_selected = true;
  OptionalText selection_reason;
  OptionalText duplicate_group_id;
  friend bool operator==(const WellFolderLogFilePreview&, const WellFolderLogFilePreview&) = default;
};

constexpr auto json_record(WellFolderLogFilePreview*) {
  using namespace quarvel_platform::json;
  using R = WellFolderLogFilePreview;
  return record<R>("WellFolderLogFilePreview", field("sourcePath", &R::source_path), field("fileName", &R::file_name),
                   field("status", &R::status), field("rowCount", &R::row_count), field("curveCount", &R::curve_count),
                   field("indexCurveName", &R::index_curve_name), field("curveNames", &R::curve_names),
                   optional("detectedWellName", &R::detected_well_name), field("issueCount", &R::issue_count),
                   field("defaultSelected", &R::default_selected), optional("selectionReason", &R::selection_reason),
                   optional("duplicateGroupId", &R::duplicate_group_id));
}

// One LAS file that was read; the document itself is not kept.
struct ParsedLogSource {
  fs::path path;
  WellFolderLogFilePreview preview;
};

struct WellFolderLogsSlicePreview {
  WellFolderImportStatus status = WellFolderImportStatus::NotPresent;
  bool commit_enabled = false;
  std::vector<WellFolderLogFilePreview> files;
};

constexpr auto json_record(WellFolderLogsSlicePreview*) {
  using namespace quarvel_platform::json;
  using R = WellFolderLogsSlicePreview;
  return record<R>("WellFolderLogsSlicePreview", field("status", &R::status),
                   field("commitEnabled", &R::commit_enabled), field("files", &R::files));
}

inline constexpr std::size_t kPreviewCurveNames = 16;

// Reads the file with the default reader options; the reader's error is
// thrown unchanged.
ParsedLogSource parse_log_source(const fs::path& path);

// The comparison form of a name: Unicode white space, "_" and "-" removed,
// the rest upper-cased with full Unicode case mapping (ß gives SS).
std::string normalize_log_token(std::string_view name);

// "{well}|{rows}|{curves}|{names joined with |}", every name normalised.
std::string log_duplicate_signature(const WellFolderLogFilePreview& preview);

// Groups files of equal signature (numbered in ascending signature order),
// keeps the first member of each group selected and clears the others.
void apply_log_default_selection_hints(std::vector<ParsedLogSource>& sources);

}  // namespace quarvel_project::project_well_import
