/*
 * Turns the text of a deviation survey into draft rows and decides whether they are enough to
 * commit a trajectory. The path version only reads the file and passes the text on; the text
 * version skips everything up to the header, makes a row of each later non-blank line and has the
 * rows summarized. That summary supplies both the column counts and the verdict. An incomplete
 * survey is not an error: its rows are still returned, with one warning.
 */
#include "quarvel_project/project_well_import/deviation_source.hpp"

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_well_import/metadata_source.hpp"

namespace quarvel_project::project_well_import {

namespace text = quarvel_platform::text;

namespace {

constexpr std::string_view kMd = "measured_depth", kInc = "inclination_deg", kAzi = "azimuth_deg",
                           kTvd = "true_vertical_depth", kX = "x_offset", kY = "y_offset";

std::uint64_t count_of(const ColumnCounts& counts, std::string_view code) {
  auto it = counts.find(std::string(code));
  return it == counts.end() ? 0 : it->second;
}

}  // namespace

void increment_non_empty(ColumnCounts& counts, std::string_view code, const std::optional<double>& value) {
  if (value) ++counts[std::string(code)];
}

TrajectoryDraftSummary summarize_trajectory_rows(const std::vector<WellFolderTrajectoryDraftRow>& rows) {
  TrajectoryDraftSummary s;
  // All six codes start at zero because increment_non_empty adds a key only when it sees a value;
  // without this an empty column would be absent instead of showing 0.
  for (std::string_view code : {kMd, kInc, kAzi, kTvd, kX, kY}) s.counts[std::string(code)] = 0;
  for (const auto& row : rows) {
    increment_non_empty(s.counts, kMd, row.measured_depth);
    increment_non_empty(s.counts, kInc, row.inclination_deg);
    increment_non_empty(s.counts, kAzi, row.azimuth_deg);
    increment_non_empty(s.counts, kTvd, row.true_vertical_depth);
    increment_non_empty(s.counts, kX, row.x_offset);
    increment_non_empty(s.counts, kY, row.y_offset);
  }
  s.md = count_of(s.counts, kMd), s.inc = count_of(s.counts, kInc), s.azi = count_of(s.counts, kAzi);
  s.tvd = count_of(s.counts, kTvd), s.x = count_of(s.counts, kX), s.y = count_of(s.counts, kY);
  // Column totals: the values need not stand on the same rows.
  s.committable = (s.md >= 2 && s.inc >= 2 && s.azi >= 2) || (s.md >= 2 && s.tvd >= 2 && s.x >= 2 && s.y >= 2);
  return s;
}

ParsedTrajectorySource parse_trajectory_source(const fs::path& path) {
  return parse_trajectory_text(path, read_source_text(path));
}

ParsedTrajectorySource parse_trajectory_text(const fs::path& path, std::string_view content) {
  ParsedTrajectorySource parsed;
  parsed.source_path = path;
  bool started = false;
  for_each_line(content, [&](std::string_view line) {
    std::string_view trimmed = text::trim(line);
    // A later line with the same beginning is skipped too, so a repeated header adds no row.
    if (trimmed.starts_with("Depth(m)")) {
      started = true;
      return;
    }
    if (!started || trimmed.empty()) return;
    // Splits the untrimmed line, since a leading tab stands for an empty first column and trimming
    // it away would shift the other values to the left. The limit of 6 matches the array below.
    const auto fields = split_tab_fields(line, 6);
    std::optional<double> values[6];
    for (std::size_t i = 0; i < fields.size(); ++i) values[i] = parse_optional_f64(fields[i]);
    // Text that holds no numbers still becomes a row, with all six values empty; it adds to the
    // row count but to no column total.
    parsed.rows.push_back({values[0], values[1], values[2], values[3], values[4], values[5]});
  });
  TrajectoryDraftSummary s = summarize_trajectory_rows(parsed.rows);
  if (!s.committable)
    parsed.issues.push_back(warning(
        "trajectory.schema_incomplete",
        fmt::format(
            "Deviation survey columns are too incomplete for commit (md={}, inc={}, azi={}, tvd={}, x={}, y={}).", s.md,
            s.inc, s.azi, s.tvd, s.x, s.y),
        "trajectory", path));
  parsed.non_empty_column_count = std::move(s.counts);
  parsed.committable = s.committable;
  return parsed;
}

}  // namespace quarvel_project::project_well_import
