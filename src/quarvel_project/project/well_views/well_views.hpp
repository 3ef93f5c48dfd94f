#pragma once
// Well views over the catalog: a wellbore's resolved trajectory, the curves
// of a log asset as compute input, the well panel, and the well time-depth
// models of a wellbore.

#include <optional>
#include <utility>
#include <vector>

#include "quarvel_compute/functions/records.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project_contracts/well_panel.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"
#include "quarvel_seismic/contracts/wellbore_geometry.hpp"

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline well_views {

// The wellbore's trajectory assets resolved into one ordered station list (well_views.cpp).
quarvel_seismic::contracts::models::ResolvedTrajectoryGeometry resolve_wellbore_trajectory(
    QuarvelProject& project, const WellboreId& wellbore_id);

// The numeric curves of a log asset as compute input (well_panel.cpp).
std::vector<quarvel_compute::functions::LogCurveData> read_log_curve_data(QuarvelProject& project, const AssetId& id);
project_contracts::ResolvedWellPanelWellDto resolve_well_panel_well(QuarvelProject& project,
                                                                    const WellboreId& wellbore_id,
                                                                    const std::optional<double>& depth_min,
                                                                    const std::optional<double>& depth_max);
project_contracts::ResolvedWellPanelSourceDto resolve_well_panel_source(
    QuarvelProject& project, const project_contracts::WellPanelRequestDto& request);

// The model of a well time-depth model asset, after its kind is checked (time_depth_models.cpp).
quarvel_seismic::contracts::models::WellTimeDepthModel1D read_well_time_depth_model(QuarvelProject& project,
                                                                                    const AssetId& id);
// The first usable candidate of this wellbore, else the wellbore's active model.
std::optional<std::pair<AssetId, quarvel_seismic::contracts::models::WellTimeDepthModel1D>>
resolve_active_well_time_depth_model(QuarvelProject& project, const WellboreId& wellbore_id,
                                     const std::vector<AssetId>& candidates);

}  // namespace quarvel_project::project::inline well_views
