/*
 * Reads the text exports of a Petrel bundle into header records, counts, tops, checkshots and
 * trajectory stations, and holds the rules that tie object ids to wells. The functions that survey
 * a bundle skip rows they cannot use, while those that read rows for a commit throw on a bad
 * number in a selected row and when no row is found. Fields are split at white space and addressed
 * by position, so column order matters throughout. The functions share no state; the well key
 * taken from an object id is what links a chosen object to its rows.
 */
#include "quarvel_project/project_vendor_import/petrel/parsers.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_platform/algo/stable_merge_sort.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/text/lines.hpp"
#include "quarvel_platform/text/number.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_vendor_import/common/line_stream.hpp"

namespace quarvel_project::project_vendor_import::petrel {

using quarvel_core::LasError;
namespace text = quarvel_platform::text;
namespace models = quarvel_seismic::contracts::models;

namespace {

// A coordinate reference line is short; longer lines are not candidates.
constexpr std::size_t kMaxCoordinateReferenceLine = 1 << 20;

// The number in `field`, or the parse error `message` filled with `line`
// and the conversion's text.
double number_or_fail(std::string_view field, std::string_view format_text, std::string_view line) {
  // The message is chosen at run time, so fmt cannot check it while compiling. It may use two
  // placeholders at most, the line first and the conversion error second; a third would make fmt
  // throw its own error.
  if (auto v = text::read_f64(field)) return *v;
  throw LasError::parse(fmt::format(fmt::runtime(format_text), line, text::float_error_message(field)));
}

}  // namespace

// The first line is skipped as the header whatever it holds. After it, "A1 100 200" gives x 100
// and y 200 under the name A1; rows that are short or not numeric are passed over, and a repeated
// name keeps its last usable row.
std::map<std::string, PetrelWellHeaderRecord> parse_petrel_wellheader(const fs::path& path) {
  const std::string content = quarvel_core::files::read_utf8_text(path);
  std::map<std::string, PetrelWellHeaderRecord> records;
  bool first = true;
  std::vector<std::string_view> fields;
  text::for_each_line(content, [&](std::string_view line) {
    if (first) {
      first = false;
      return;
    }
    text::split_whitespace_into(line, fields);
    if (fields.size() < 3) return;
    auto x = text::read_f64(fields[1]);
    auto y = text::read_f64(fields[2]);
    if (!x || !y) return;
    std::string name(fields[0]);
    records.insert_or_assign(name, PetrelWellHeaderRecord{name, *x, *y});
  });
  return records;
}

// Gives the text after the marker and the path of the file it came from. The first entry that
// qualifies wins, so the caller's order of entries decides between files that name different
// references.
std::optional<std::pair<std::string, std::string>> infer_petrel_coordinate_reference(
    const std::vector<fs::path>& root_entries) {
  for (const auto& entry : root_entries) {
    if (!quarvel_platform::fs::is_regular_file(entry)) continue;
    std::optional<std::string> found;
    try {
      Utf8LineReader reader(entry, kMaxCoordinateReferenceLine);
      while (auto line = reader.next()) {
        if (found) continue;  // the rest must still be UTF-8 for the file to count
        std::string_view trimmed = text::trim(*line);
        if (!trimmed.starts_with(kCoordinateReferenceMarker)) continue;
        std::string_view rest = text::trim(trimmed.substr(kCoordinateReferenceMarker.size()));
        // A marker with nothing after it does not count, and the search goes on to later lines of
        // the same file.
        if (!rest.empty()) found = std::string(rest);
      }
      // A file that proves invalid gives up its match, even one found early on. Like a read error
      // below, this moves on to the next entry and does not end the search.
      if (!reader.valid()) continue;
    } catch (const LasError&) {
      continue;
    }
    if (found) return std::make_pair(*found, path_string(entry));
  }
  return std::nullopt;
}

// Counts rows per well, using the name just as the file spells it. With min_fields 4, well_field 0
// and numeric_fields {2}, the row "A1 Top 1200 x" adds one to A1, while a heading with a word in
// the third column is left out.
std::map<std::string, std::uint64_t> parse_petrel_grouped_well_counts(
    const fs::path& path, std::size_t min_fields, std::size_t well_field,
    std::initializer_list<std::size_t> numeric_fields) {
  std::map<std::string, std::uint64_t> counts;
  std::vector<std::string_view> fields;
  for_each_utf8_file_line(path, [&](std::string_view line) {
    text::split_whitespace_into(line, fields);
    // The index is tested as well as the field count, because min_fields may be no larger than
    // well_field.
    if (fields.size() < min_fields || well_field >= fields.size()) return;
    for (std::size_t i : numeric_fields)
      if (i >= fields.size() || !text::read_f64(fields[i])) return;
    ++counts[std::string(fields[well_field])];
  });
  return counts;
}

// Each line that is not blank counts, headings and comment lines included, so this is not a count
// of data rows.
std::uint64_t petrel_non_empty_row_count(const fs::path& path) {
  std::uint64_t count = 0;
  for_each_utf8_file_line(path, [&](std::string_view line) {
    if (!text::trim(line).empty()) ++count;
  });
  return count;
}

std::vector<project_assets::TopRow> parse_petrel_tops_rows_for_well(const fs::path& path, std::string_view well) {
  const std::string content = quarvel_core::files::read_utf8_text(path);
  std::vector<project_assets::TopRow> rows;
  std::vector<std::string_view> fields;
  text::for_each_line(content, [&](std::string_view line) {
    text::split_whitespace_into(line, fields);
    // The well is compared before the depth is parsed, so a bad depth in another well's row does
    // not stop this import. The fields are well, top name, depth, then one or more words of
    // source.
    if (fields.size() < 4 || fields[0] != well) return;
    project_assets::TopRow row;
    row.top_depth = number_or_fail(fields[2], "failed to parse Petrel top depth from `{}`: {}", text::trim(line));
    row.name = std::string(fields[1]);
    std::string source;
    // Joins the remaining words with single spaces, so a source such as "Petrel tops" survives the
    // split; wider gaps in the file shrink to one space.
    for (std::size_t i = 3; i < fields.size(); ++i) {
      if (i > 3) source.push_back(' ');
      source.append(fields[i]);
    }
    row.source = std::move(source);
    row.source_depth_reference = "petrel_export_depth_reference_unspecified";
    rows.push_back(std::move(row));
  });
  if (rows.empty())
    throw LasError::parse(
        fmt::format("Petrel tops file `{}` did not contain any rows for well `{}`.", path_string(path), well));
  return rows;
}

// Collects the well's samples, makes them positive, sorts them by depth and then time, and drops
// repeats. The references set at the end are fixed values and are not read from the file.
models::CheckshotVspObservationSet1D parse_petrel_checkshot_set_for_well(const fs::path& path,
                                                                         std::string_view well_key) {
  const std::string content = quarvel_core::files::read_utf8_text(path);
  const std::string path_text = path_string(path);
  std::vector<models::WellTimeDepthObservationSample> samples;
  bool negative = false;
  std::uint64_t station = 0;
  std::vector<std::string_view> fields;
  text::for_each_line(content, [&](std::string_view line) {
    text::split_whitespace_into(line, fields);
    // The name in the file is sanitized before the comparison, so the caller must pass a key in
    // sanitized form, as object ids carry it.
    if (fields.size() < 3 || sanitize_vendor_object_key(fields[2]) != well_key) return;
    // Numbered in file order before sorting and dropping repeats. The ids in the result can
    // therefore be out of order or have gaps, but they still point to the well's nth row in the
    // export.
    ++station;
    auto time = text::read_f64(fields[0]);
    if (!time)
      throw LasError::parse(fmt::format("failed to parse Petrel checkshot time `{}` in `{}`: {}", fields[0], path_text,
                                        text::float_error_message(fields[0])));
    auto depth = text::read_f64(fields[1]);
    if (!depth)
      throw LasError::parse(fmt::format("failed to parse Petrel checkshot depth `{}` in `{}`: {}", fields[1], path_text,
                                        text::float_error_message(fields[1])));
    // Signs are removed from both values: the row "-1200 -1500 A1" becomes 1200 ms at 1500 m. One
    // negative value is enough to add the note about normalization to the whole set.
    if (*depth < 0.0 || *time < 0.0) negative = true;
    models::WellTimeDepthObservationSample sample;
    sample.depth_m = std::fabs(*depth);
    sample.time_ms = std::fabs(*time);
    sample.station_id = std::to_string(station);
    samples.push_back(std::move(sample));
  });
  // NaN compares as equal to everything here, which the merge sort keeps in
  // file order; std::stable_sort would need a strict weak order.
  quarvel_platform::algo::stable_merge_sort(samples, [](const auto& b, const auto& a) {
    // True when b belongs before a: the smaller depth first, and at equal depth the smaller time.
    // So (1500, 1200) comes before (1500, 1210).
    return b.depth_m < a.depth_m || (b.depth_m == a.depth_m && b.time_ms < a.time_ms);
  });
  std::vector<models::WellTimeDepthObservationSample> kept;
  constexpr double eps = std::numeric_limits<double>::epsilon();
  for (auto& s : samples) {
    // Comparing with the last kept sample is enough because sorting has put equal ones side by
    // side. The tolerance is about 2.2e-16, so for values of 2 and above only identical numbers
    // match. A NaN fails the test and is kept.
    if (!kept.empty() && std::fabs(kept.back().depth_m - s.depth_m) <= eps &&
        std::fabs(kept.back().time_ms - s.time_ms) <= eps)
      continue;
    kept.push_back(std::move(s));
  }
  if (kept.empty())
    throw LasError::validation(
        fmt::format("No Petrel checkshot samples for well `{}` were found in `{}`.", well_key, path_text));
  models::CheckshotVspObservationSet1D set;
  set.id = fmt::format("petrel-checkshot-{}", well_key);
  set.name = fmt::format("{} checkshots", well_key);
  set.depth_reference = models::DepthReferenceKind::TrueVerticalDepthSubsea;
  set.travel_time_reference = models::TravelTimeReference::TwoWay;
  set.samples = std::move(kept);
  set.notes.push_back(
      "Imported from Petrel checkshot export as true-vertical-depth-subsea to two-way-time observations.");
  if (negative)
    set.notes.push_back("Normalized negative-downward Petrel export values to positive canonical depth/time samples.");
  return set;
}

// Stations are read only after a line starting with "MD" has been seen; until then lines are
// treated as preamble. Such a line is skipped wherever it occurs, so a repeated heading does no
// harm.
std::vector<project_assets::TrajectoryRow> parse_petrel_trajectory(const fs::path& path) {
  const std::string content = quarvel_core::files::read_utf8_text(path);
  std::vector<project_assets::TrajectoryRow> rows;
  bool header_seen = false;
  std::vector<std::string_view> fields;
  text::for_each_line(content, [&](std::string_view raw) {
    std::string_view line = text::trim(raw);
    if (line.empty() || line.starts_with('#')) return;
    if (line.starts_with("MD")) {
      header_seen = true;
      return;
    }
    if (!header_seen) return;
    text::split_whitespace_into(line, fields);
    // Fields 0 and 4 to 8 are used, hence the minimum of nine. A shorter row is skipped, but a row
    // of nine or more with a bad number in a used field fails the whole file.
    if (fields.size() < 9) return;
    project_assets::TrajectoryRow row;
    row.measured_depth =
        number_or_fail(fields[0], "failed to parse Petrel trajectory measured depth from `{}`: {}", line);
    row.true_vertical_depth = number_or_fail(fields[4], "failed to parse Petrel trajectory TVD from `{}`: {}", line);
    row.easting_offset = number_or_fail(fields[5], "failed to parse Petrel trajectory DX from `{}`: {}", line);
    row.northing_offset = number_or_fail(fields[6], "failed to parse Petrel trajectory DY from `{}`: {}", line);
    row.azimuth_deg = number_or_fail(fields[7], "failed to parse Petrel trajectory AZIM from `{}`: {}", line);
    row.inclination_deg = number_or_fail(fields[8], "failed to parse Petrel trajectory INCL from `{}`: {}", line);
    rows.push_back(row);
  });
  if (rows.empty())
    throw LasError::parse(
        fmt::format("Petrel trajectory file `{}` did not contain any trajectory stations.", path_string(path)));
  return rows;
}

// Cuts the prefix off: "petrel-log:A1" gives "A1". Ids without a well, such as horizon points,
// give nothing. A new kind of well object must be added to this list, or the check for mixed wells
// will not see it.
std::optional<std::string> petrel_object_well_key(std::string_view vendor_object_id) {
  for (std::string_view prefix : {"petrel-trajectory:", "petrel-log:", "petrel-tops:", "petrel-checkshot:"})
    if (vendor_object_id.starts_with(prefix)) return std::string(vendor_object_id.substr(prefix.size()));
  return std::nullopt;
}

// Compares each selected well key with the first one found and returns a single blocking issue at
// the first difference, however many wells are mixed. A log and tops of A1 pass together; a log of
// A1 with tops of B2 does not.
std::vector<VendorProjectImportIssue> petrel_plan_blocking_issues(
    const std::vector<std::string>& selected_ids,
    const std::unordered_map<std::string, const VendorProjectObjectPreview*>& objects_by_id,
    const std::optional<CoordinateReferenceDescriptor>&) {
  std::optional<std::string> first_key;
  for (const auto& id : selected_ids) {
    auto found = objects_by_id.find(id);
    // Ids that are not in the map are passed over here without an issue.
    if (found == objects_by_id.end()) continue;
    auto key = petrel_object_well_key(found->second->vendor_object_id);
    // Objects without a well key do not take part, so horizons can be selected along with one
    // well.
    if (!key) continue;
    if (!first_key) {
      first_key = std::move(key);
    } else if (*key != *first_key) {
      return {vendor_issue(VendorProjectImportIssueSeverity::Blocking, "petrel_multi_well_selection_unsupported",
                           "Phase-one Petrel commit supports one well family per request. Split the selection by "
                           "well before non-dry-run commit.")};
    }
  }
  return {};
}

}  // namespace quarvel_project::project_vendor_import::petrel
