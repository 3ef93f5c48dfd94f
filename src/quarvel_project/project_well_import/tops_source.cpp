/*
 * Turns the text of a tops file into header values, rows and issues in a single pass over its
 * lines. Labelled lines are recognised anywhere in the text, while data lines count only once the
 * column header has been seen. A row that lacks a name or a top depth is kept and noted as an
 * issue, so the importer decides later what to leave out. The small builders at the top fill the
 * draft row and the omission record by position, so their order has to follow the fields of those
 * structs.
 */
#include "quarvel_project/project_well_import/tops_source.hpp"

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_well_import/metadata_source.hpp"

namespace quarvel_project::project_well_import {

namespace text = quarvel_platform::text;

namespace {

// The value of a labelled line: every leading repetition of the label
// removed, then trimmed and normalised.
OptionalText labelled_value(std::string_view line, std::string_view label) {
  while (line.starts_with(label)) line.remove_prefix(label.size());
  // Placeholder text can come back as no value: "Source: n/a" gives an empty source name.
  return normalize_optional_text(text::trim(line));
}

}  // namespace

WellFolderTopDraftRow top_draft_row(const ParsedTopRow& row) {
  // The name comes first here but third in ParsedTopRow, so the two structs cannot be copied field
  // for field in order.
  return {row.name, row.top_depth, row.base_depth, row.anomaly, row.quality, row.note};
}

WellFolderImportOmission omission(WellFolderImportOmissionKind kind, std::string slice,
                                  WellFolderImportOmissionReasonCode reason_code, std::string message,
                                  OptionalText source_path, std::optional<std::uint64_t> row_count) {
  return {kind, std::move(slice), reason_code, std::move(message), std::move(source_path), row_count};
}

ParsedTopsSource parse_tops_source(const fs::path& path) { return parse_tops_text(path, read_source_text(path)); }

ParsedTopsSource parse_tops_text(const fs::path& path, std::string_view content) {
  ParsedTopsSource parsed;
  parsed.source_path = path;
  // Set by the column header and not reset, so one table runs to the end of the text.
  bool started = false;
  for_each_line(content, [&](std::string_view line) {
    // The trimmed view serves the label and blank checks only. Rows are split from the untrimmed
    // line, because a leading tab means an empty top depth; trimming "\t1300\tChalk" would move
    // 1300 into the top depth column.
    std::string_view trimmed = text::trim(line);
    if (trimmed.starts_with("Well Name:")) {
      // The last line with a label wins, even when its value is empty: "Source: NLOG" followed by
      // "Source: n/a" ends with no source name.
      parsed.reported_well_name = labelled_value(trimmed, "Well Name:");
    } else if (trimmed.starts_with("Depth Ref Point:")) {
      parsed.reported_depth_reference = labelled_value(trimmed, "Depth Ref Point:");
    } else if (trimmed.starts_with("Source:")) {
      parsed.source_name = labelled_value(trimmed, "Source:");
    } else if (trimmed.starts_with("Top(m)")) {
      started = true;
    } else if (started && !trimmed.empty()) {
      // Six tab-separated fields at least; empty fields count, later ones are ignored.
      const auto fields = split_tab_fields(line, 6);
      // Leaves the lambda for this line only. A short line adds neither a row nor an issue, so it
      // does not show in the row counts.
      if (fields.size() < 6) return;
      ParsedTopRow row;
      // Text that does not parse, such as "12,5", gives no value and is then reported as a missing
      // top depth.
      row.top_depth = parse_optional_f64(fields[0]);
      row.base_depth = parse_optional_f64(fields[1]);
      row.name = normalize_optional_text(fields[2]);
      row.anomaly = normalize_optional_text(fields[3]);
      row.quality = normalize_optional_text(fields[4]);
      row.note = normalize_optional_text(fields[5]);
      if (!row.name)
        parsed.issues.push_back(
            warning("tops.name_missing", "A tops row is missing the stratigraphic unit name.", kTopsSlice, path));
      if (!row.top_depth)
        parsed.issues.push_back(
            warning("tops.top_depth_missing",
                    "A tops row is missing top depth and will be preview-only until the user supplements it.",
                    kTopsSlice, path));
      // Incomplete rows are stored as well, so rows.size() is the count of rows read, not of rows
      // that can be imported.
      parsed.rows.push_back(std::move(row));
    }
  });
  return parsed;
}

}  // namespace quarvel_project::project_well_import
