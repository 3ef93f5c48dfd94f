#pragma once
// Well views: the numeric curves of a log asset as compute input and the
// well panel resolver.

#include <optional>
#include <vector>

#include "quarvel_compute/functions/records.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project_contracts/well_panel.hpp"

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline well_views {

// The numeric curves of a log asset as compute input.
std::vector<quarvel_compute::functions::LogCurveData> read_log_curve_data(QuarvelProject& project, const AssetId& id);
project_contracts::ResolvedWellPanelWellDto resolve_well_panel_well(QuarvelProject& project,
                                                                    const WellboreId& wellbore_id,
                                                                    const std::optional<double>& depth_min,
                                                                    const std::optional<double>& depth_max);
project_contracts::ResolvedWellPanelSourceDto resolve_well_panel_source(
    QuarvelProject& project, const project_contracts::WellPanelRequestDto& request);

}  // namespace quarvel_project::project::inline well_views
