#pragma once
// The well time-depth models of a wellbore.

#include <optional>
#include <utility>
#include <vector>

#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline well_views {

// The model of a well time-depth model asset, after its kind is checked.
quarvel_seismic::contracts::models::WellTimeDepthModel1D read_well_time_depth_model(QuarvelProject& project,
                                                                                    const AssetId& id);
// The first usable candidate of this wellbore, else the wellbore's active model.
std::optional<std::pair<AssetId, quarvel_seismic::contracts::models::WellTimeDepthModel1D>>
resolve_active_well_time_depth_model(QuarvelProject& project, const WellboreId& wellbore_id,
                                     const std::vector<AssetId>& candidates);

}  // namespace quarvel_project::project::inline well_views
