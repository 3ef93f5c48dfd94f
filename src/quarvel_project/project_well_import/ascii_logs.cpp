/*
 * Parses a whitespace-separated log table into a preview, chooses its depth and value columns, and
 * turns such a preview into an import request. The text is walked twice, first to find the header
 * and then to read rows against its width. Faults of the whole table throw, while single rows that
 * do not fit are only counted and end in one warning. Reading from a path merely loads the text
 * and hands it to the same parser.
 */
#include "quarvel_project/project_well_import/ascii_logs.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/number.hpp"
#include "quarvel_platform/text/lines.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_well_import/las_sources.hpp"

namespace quarvel_project::project_well_import {

namespace text = quarvel_platform::text;
using quarvel_core::LasError;

namespace {

constexpr std::string_view kSlice = "ascii_logs";

}  // namespace

std::vector<std::string_view> split_ascii_fields(std::string_view line) { return text::split_whitespace(line); }

bool is_depth_like_ascii_column(std::string_view name) {
  // Whole tokens are compared, so MDX or DEPTH(M) is not taken for depth.
  const std::string token = normalize_log_token(name);
  return token == "DEPTH" || token == "DEPT" || token == "MD" || token == "MEASUREDDEPTH";
}

// NaN fails both comparisons and therefore counts as a value, not as a null.
bool is_ascii_null_value(double value) { return std::fabs(value - -999.25) < 1e-6 || std::fabs(value - -999.0) < 1e-6; }

std::optional<WellFolderAsciiLogImportRequest> ascii_log_import_request(const WellFolderAsciiLogFilePreview& preview) {
  if (!preview.default_depth_column || preview.default_value_columns.empty()) return std::nullopt;
  WellFolderAsciiLogImportRequest request;
  request.source_path = preview.source_path;
  request.depth_column = *preview.default_depth_column;
  // The header gives names only, so each name serves as both source column and mnemonic, and the
  // unit stays unset.
  for (const auto& column : preview.default_value_columns)
    request.value_columns.push_back({column, column, std::nullopt});
  request.null_value = -999.25;
  return request;
}

ParsedAsciiLogSource parse_ascii_log_source(const fs::path& path) {
  return parse_ascii_log_text(path, read_source_text(path));
}

ParsedAsciiLogSource parse_ascii_log_text(const fs::path& path, std::string_view content) {
  // Header: the first line that is neither blank nor a comment.
  std::optional<std::string_view> header;
  for_each_line(content, [&](std::string_view line) {
    // The callback cannot stop the walk, so later lines fall through here once a header is found.
    if (header) return;
    std::string_view t = text::trim(line);
    if (t.empty() || t.starts_with("#") || t.starts_with("//")) return;
    header = t;
  });
  if (!header) throw LasError::parse("ASCII table is empty");
  // These are views into `content`; the preview gets string copies so that it can outlive the
  // text.
  const std::vector<std::string_view> names = split_ascii_fields(*header);
  if (names.size() < 2) throw LasError::parse("ASCII table header must contain at least depth and one value column");
  const std::size_t width = names.size();

  // Data rows feed the column statistics as they are read. Comments are not
  // recognised here: they count as skipped rows; a repeated header does not.
  std::vector<WellFolderAsciiLogColumnPreview> columns(width);
  for (std::size_t c = 0; c < width; ++c) columns[c].name = std::string(names[c]);
  // Holds a row until all its fields have parsed, so a row that fails at its last field leaves the
  // statistics untouched.
  std::vector<double> row(width);
  std::uint64_t rows = 0, skipped = 0;
  for_each_line(content, [&](std::string_view line) {
    std::string_view t = text::trim(line);
    // Also drops the header line itself, which this second walk meets again. Both sides are
    // trimmed, so an indented repeat matches too.
    if (t.empty() || t == *header) return;
    const auto fields = split_ascii_fields(t);
    // Under a two-column header, `2 3 4` fails on width and `3 12,5` on its second field.
    bool fits = fields.size() == width;
    for (std::size_t c = 0; fits && c < width; ++c) {
      auto v = text::read_f64(fields[c]);
      if (v) row[c] = *v;
      else fits = false;
    }
    if (!fits) {
      ++skipped;
      return;
    }
    ++rows;
    for (std::size_t c = 0; c < width; ++c) {
      WellFolderAsciiLogColumnPreview& column = columns[c];
      // Accepted rows are numeric throughout, so this count equals the row count in every column;
      // nulls are included.
      ++column.numeric_count;
      if (is_ascii_null_value(row[c])) ++column.null_count;
      else if (column.sample_values.size() < 4) column.sample_values.push_back(row[c]);
    }
  });
  if (rows == 0) throw LasError::parse("ASCII table did not contain any numeric data rows");

  ParsedAsciiLogSource parsed;
  parsed.path = path;
  WellFolderAsciiLogFilePreview& p = parsed.preview;
  p.source_path = path_string(path);
  p.file_name = file_name_string(path);
  p.row_count = rows;
  p.column_count = width;

  // The first column stands in when no name looks like depth: `TIME AMP` yields TIME. Of several
  // matches the leftmost wins.
  std::size_t depth = 0;
  for (std::size_t c = 0; c < width; ++c)
    if (is_depth_like_ascii_column(names[c])) {
      depth = c;
      break;
    }
  p.default_depth_column = std::string(names[depth]);
  // One real value is enough to keep a column: 2 nulls in 3 rows keep it, 3 in 3 drop it.
  for (std::size_t c = 0; c < width; ++c)
    if (c != depth && columns[c].null_count < columns[c].numeric_count)
      p.default_value_columns.push_back(columns[c].name);
  // Must follow the loop above, which still reads the names and counts.
  p.columns = std::move(columns);

  if (skipped > 0)
    parsed.issues.push_back(warning(
        "ascii_logs.invalid_rows",
        fmt::format("Skipped {} rows that did not match the detected NLOG ASCII schema.", skipped), kSlice, path));
  if (p.default_value_columns.empty())
    parsed.issues.push_back(warning("ascii_logs.no_value_columns",
                                    "No numeric log columns were detected beyond the depth column.", kSlice, path));
  // Set after the issues are gathered, because it depends on them. A lack of value columns
  // outranks any other issue.
  p.status = p.default_value_columns.empty() ? WellFolderImportStatus::NotViableForCommit
             : parsed.issues.empty()         ? WellFolderImportStatus::ReadyForCommit
                                             : WellFolderImportStatus::ParsedWithIssues;
  p.issue_count = parsed.issues.size();
  return parsed;
}

}  // namespace quarvel_project::project_well_import
