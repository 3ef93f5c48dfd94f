#pragma once
// The typed readers of well assets: the asset's record, its kind checked,
// then the rows of its package. Status and wellbore are not looked at, so a
// superseded version reads like a current one.

#include <optional>
#include <vector>

#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project_assets/asset_tables.hpp"

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline wells {

std::vector<project_assets::TrajectoryRow> read_trajectory_rows(
    QuarvelProject& project, const AssetId& id, const std::optional<project_assets::DepthRange>& range = std::nullopt);
std::vector<project_assets::TopRow> read_tops(QuarvelProject& project, const AssetId& id);
std::vector<project_assets::WellMarkerRow> read_well_marker_rows(QuarvelProject& project, const AssetId& id);
std::vector<project_assets::DrillingObservationRow> read_drilling_observations(
    QuarvelProject& project, const AssetId& id, const std::optional<project_assets::DepthRange>& range = std::nullopt);
std::vector<project_assets::PressureObservationRow> read_pressure_observations(
    QuarvelProject& project, const AssetId& id, const std::optional<project_assets::DepthRange>& range = std::nullopt);

}  // namespace quarvel_project::project::inline wells
