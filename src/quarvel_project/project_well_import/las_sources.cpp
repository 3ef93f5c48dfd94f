/*
 * Builds a short preview of each LAS file and marks the files that look like copies of one
 * another. Each file is parsed on its own first; the duplicate hints run afterwards over the whole
 * list, because a copy shows up only by comparison, and write their results into the previews in
 * place. Well and curve names go through one token form before they are compared, so a difference
 * in case or separators does not split a group.
 */
#include "quarvel_project/project_well_import/las_sources.hpp"

#include <map>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/metadata/canonical.hpp"
#include "quarvel_parser/parser/reader.hpp"
#include "quarvel_platform/text/case_mapping.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project_well_import {

namespace text = quarvel_platform::text;
using quarvel_core::LasError;

ParsedLogSource parse_log_source(const fs::path& path) {
  const auto file = quarvel_parser::parser::read_path(path, quarvel_parser::parser::ReadOptions{});
  ParsedLogSource parsed;
  parsed.path = path;
  WellFolderLogFilePreview& p = parsed.preview;
  p.source_path = path_string(path);
  p.file_name = file_name_string(path);
  // A file with reader issues still gets a full preview; just its status differs.
  p.status = file.issues.empty() ? WellFolderImportStatus::ReadyForCommit : WellFolderImportStatus::ParsedWithIssues;
  p.row_count = file.summary.row_count;
  p.curve_count = file.summary.curve_count;
  p.index_curve_name = file.index.curve_id;
  p.curve_names = file.curve_names();
  // curve_count keeps the full total, so a file of 40 curves reports 40 beside 16 names.
  if (p.curve_names.size() > kPreviewCurveNames) p.curve_names.resize(kPreviewCurveNames);
  p.detected_well_name = normalize_optional_text(file.well_info().well);
  p.issue_count = file.summary.issue_count;
  return parsed;
}

std::string normalize_log_token(std::string_view name) {
  std::string kept;
  kept.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    std::size_t at = i;
    // next_code_point moves i forward, which is why the loop header has no step; the bytes from at
    // to i are the code point just read.
    char32_t cp = text::next_code_point(name, i);
    if (cp == '_' || cp == '-' || text::is_unicode_whitespace(cp)) continue;
    kept.append(name.substr(at, i - at));
  }
  try {
    return text::to_upper_full(kept);
  } catch (const text::CaseMappingUnavailable& e) {
    throw LasError::unsupported(e.what());
  }
}

std::string log_duplicate_signature(const WellFolderLogFilePreview& preview) {
  std::string signature = preview.detected_well_name ? normalize_log_token(*preview.detected_well_name) : "";
  // Both bars are written even without a well name, so 5 rows and the single curve DEPT give
  // "|5|1|DEPT".
  fmt::format_to(std::back_inserter(signature), "|{}|{}|", preview.row_count, preview.curve_count);
  for (std::size_t i = 0; i < preview.curve_names.size(); ++i) {
    if (i > 0) signature.push_back('|');
    signature += normalize_log_token(preview.curve_names[i]);
  }
  return signature;
}

void apply_log_default_selection_hints(std::vector<ParsedLogSource>& sources) {
  // std::map orders its keys by their bytes: the group numbers follow it.
  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < sources.size(); ++i) groups[log_duplicate_signature(sources[i].preview)].push_back(i);
  std::size_t number = 0;
  for (const auto& [signature, members] : groups) {
    // A file without a partner keeps its defaults and uses up no number, so group ids stay
    // consecutive.
    if (members.size() < 2) continue;
    const std::string id = fmt::format("las-duplicate-group-{}", ++number);
    for (std::size_t k = 0; k < members.size(); ++k) {
      WellFolderLogFilePreview& p = sources[members[k]].preview;
      p.duplicate_group_id = id;
      // Indices were pushed in ascending order, so k == 0 is the group's earliest entry in
      // sources.
      p.default_selected = k == 0;
      p.selection_reason = k == 0 ? "Selected by default from a duplicate LAS family."
                                  : "Looks duplicate with another LAS file in this folder.";
    }
  }
}

}  // namespace quarvel_project::project_well_import
