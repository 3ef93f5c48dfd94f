#pragma once
// Canonical markers of a wellbore from the rows of a top-set or marker-set
// package, with their reproducible identifiers, and the depth-domain codes
// they carry. Below the catalog, which rebuilds a wellbore's markers from them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/base/well_records.hpp"
#include "quarvel_project/project_assets/asset_tables.hpp"

namespace quarvel_project::project::inline packages {

// "md", "tvd", "tvdss" or "elevation" from free text (trimmed, ASCII lower case).
std::optional<std::string> normalized_marker_depth_domain(const std::optional<std::string>& text);
VerticalMeasurementPath vertical_measurement_path_from_depth_domain(const std::optional<std::string>& text);

// One marker per row, in row order, with an id made from the wellbore, the
// asset, the row's position and its content; never fails.
std::vector<WellMarkerRecord> canonical_markers_from_top_rows(const WellboreId& wellbore_id, const AssetId& asset_id,
                                                              const std::vector<project_assets::TopRow>& rows);
std::vector<WellMarkerRecord> canonical_markers_from_well_marker_rows(
    const WellboreId& wellbore_id, const AssetId& asset_id, const std::vector<project_assets::WellMarkerRow>& rows);

// The same from the rows of the top-set or marker-set package at `package`
// (the asset's kind is the caller's to check); the readers' errors pass through.
std::vector<WellMarkerRecord> canonical_markers_from_top_set_package(const WellboreId& wellbore_id,
                                                                     const AssetId& asset_id,
                                                                     const std::filesystem::path& package);
std::vector<WellMarkerRecord> canonical_markers_from_marker_set_package(const WellboreId& wellbore_id,
                                                                        const AssetId& asset_id,
                                                                        const std::filesystem::path& package);

}  // namespace quarvel_project::project::inline packages
