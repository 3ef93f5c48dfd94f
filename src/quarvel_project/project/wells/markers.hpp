#pragma once
// Canonical markers of a wellbore from top and marker rows, with their
// reproducible identifiers, and the depth-domain codes they carry.

#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/base/well_records.hpp"
#include "quarvel_project/project_assets/asset_tables.hpp"

namespace quarvel_project::project::inline wells {

// "md", "tvd", "tvdss" or "elevation" from free text (trimmed, ASCII lower case).
std::optional<std::string> normalized_marker_depth_domain(const std::optional<std::string>& text);
VerticalMeasurementPath vertical_measurement_path_from_depth_domain(const std::optional<std::string>& text);

// One marker per row, in row order, with an id made from the wellbore, the
// asset, the row's position and its content; never fails.
std::vector<WellMarkerRecord> canonical_markers_from_top_rows(const WellboreId& wellbore_id, const AssetId& asset_id,
                                                              const std::vector<project_assets::TopRow>& rows);
std::vector<WellMarkerRecord> canonical_markers_from_well_marker_rows(
    const WellboreId& wellbore_id, const AssetId& asset_id, const std::vector<project_assets::WellMarkerRow>& rows);

}  // namespace quarvel_project::project::inline wells
