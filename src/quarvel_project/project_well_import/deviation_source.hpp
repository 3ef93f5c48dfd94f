#pragma once
// The deviation survey of a source folder ("deviatie.txt"): a "Depth(m)"
// column header and tab-separated stations, the values each column holds,
// and whether that is enough to commit a trajectory.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project_well_import/vocabulary.hpp"

namespace quarvel_project::project_well_import {

struct WellFolderTrajectoryDraftRow {
  std::optional<double> measured_depth;
  std::optional<double> inclination_deg;
  std::optional<double> azimuth_deg;
  std::optional<double> true_vertical_depth;
  std::optional<double> x_offset;
  std::optional<double> y_offset;
  friend bool operator==(const WellFolderTrajectoryDraftRow&, const WellFolderTrajectoryDraftRow&) = default;
};

constexpr auto json_record(WellFolderTrajectoryDraftRow*) {
  using namespace quarvel_platform::json;
  using R = WellFolderTrajectoryDraftRow;
  return record<R>("WellFolderTrajectoryDraftRow", optional("measuredDepth", &R::measured_depth),
                   optional("inclinationDeg", &R::inclination_deg), optional("azimuthDeg", &R::azimuth_deg),
                   optional("trueVerticalDepth", &R::true_vertical_depth), optional("xOffset", &R::x_offset),
                   optional("yOffset", &R::y_offset));
}

// Column code to the number of values present; always the six codes, and
// written in the map's (byte) order of its keys.
using ColumnCounts = std::map<std::string, std::uint64_t>;

struct TrajectoryDraftSummary {
  ColumnCounts counts;
  std::uint64_t md = 0, inc = 0, azi = 0, tvd = 0, x = 0, y = 0;
  bool committable = false;
};

struct ParsedTrajectorySource {
  fs::path source_path;
  std::vector<WellFolderTrajectoryDraftRow> rows;
  std::vector<WellFolderImportIssue> issues;
  ColumnCounts non_empty_column_count;
  bool committable = false;
};

struct WellFolderTrajectorySlicePreview {
  WellFolderImportStatus status = WellFolderImportStatus::NotPresent;
  bool commit_enabled = false;
  OptionalText source_path;
  std::uint64_t row_count = 0;
  std::uint64_t committable_row_count = 0;
  ColumnCounts non_empty_column_count;
  std::vector<WellFolderTrajectoryDraftRow> draft_rows;
  std::vector<WellFolderTrajectoryDraftRow> sample_rows;
};

constexpr auto json_record(WellFolderTrajectorySlicePreview*) {
  using namespace quarvel_platform::json;
  using R = WellFolderTrajectorySlicePreview;
  return record<R>("WellFolderTrajectorySlicePreview", field("status", &R::status),
                   field("commitEnabled", &R::commit_enabled), optional("sourcePath", &R::source_path),
                   field("rowCount", &R::row_count), field("committableRowCount", &R::committable_row_count),
                   field("nonEmptyColumnCount", &R::non_empty_column_count), field("draftRows", &R::draft_rows),
                   field("sampleRows", &R::sample_rows));
}

// Reads the file (I/O errors only) and parses it.
ParsedTrajectorySource parse_trajectory_source(const fs::path& path);
ParsedTrajectorySource parse_trajectory_text(const fs::path& path, std::string_view text);

TrajectoryDraftSummary summarize_trajectory_rows(const std::vector<WellFolderTrajectoryDraftRow>& rows);
void increment_non_empty(ColumnCounts& counts, std::string_view code, const std::optional<double>& value);

}  // namespace quarvel_project::project_well_import
