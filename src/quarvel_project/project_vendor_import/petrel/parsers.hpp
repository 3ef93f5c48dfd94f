#pragma once
// Readers of the text files of a Petrel export bundle: the well header, the
// coordinate reference line, per-well row counts, non-blank line counts, the
// tops rows and check-shot set of one well and the deviation file; and the
// two rules on object ids, the well key and the one-well-family check.
// Fields are split at runs of Unicode white space; numbers use the strict
// reader ("invalid float literal").

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarvel_project/project_assets/asset_tables.hpp"
#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"

namespace quarvel_project::project_vendor_import::petrel {

struct PetrelWellHeaderRecord {
  std::string well_name;
  double x = 0.0;
  double y = 0.0;
};

// The line that names the bundle's coordinate reference in any root file.
inline constexpr std::string_view kCoordinateReferenceMarker = "!     COORDINATE REFERENCE SYSTEM:";

// Every line but the first with at least 3 fields and numeric x and y; a
// later row of a name replaces the earlier one.
std::map<std::string, PetrelWellHeaderRecord> parse_petrel_wellheader(const fs::path& path);

// The first coordinate reference line among the files of the root listing
// (in its order): the reference text and the file's path text. A file that
// cannot be read as UTF-8 is passed over; each is read in chunks and dropped
// at its first invalid byte, so a large binary is never read whole.
std::optional<std::pair<std::string, std::string>> infer_petrel_coordinate_reference(
    const std::vector<fs::path>& root_entries);

// Rows per well name (field `well_field`) of the lines with at least
// `min_fields` fields whose `numeric_fields` all read as numbers, so a header
// line is not counted as a well.
std::map<std::string, std::uint64_t> parse_petrel_grouped_well_counts(
    const fs::path& path, std::size_t min_fields, std::size_t well_field,
    std::initializer_list<std::size_t> numeric_fields);

std::uint64_t petrel_non_empty_row_count(const fs::path& path);

std::vector<project_assets::TopRow> parse_petrel_tops_rows_for_well(const fs::path& path, std::string_view well);

quarvel_seismic::contracts::models::CheckshotVspObservationSet1D parse_petrel_checkshot_set_for_well(
    const fs::path& path, std::string_view well_key);

std::vector<project_assets::TrajectoryRow> parse_petrel_trajectory(const fs::path& path);

// The rest of the id after a well family prefix, or none.
std::optional<std::string> petrel_object_well_key(std::string_view vendor_object_id);

// One blocking issue when the found selected objects name more than one well
// key; the coordinate reference does not take part.
std::vector<VendorProjectImportIssue> petrel_plan_blocking_issues(
    const std::vector<std::string>& selected_ids,
    const std::unordered_map<std::string, const VendorProjectObjectPreview*>& objects_by_id,
    const std::optional<CoordinateReferenceDescriptor>& coordinate_reference);

}  // namespace quarvel_project::project_vendor_import::petrel
