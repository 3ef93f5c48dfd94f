#pragma once
// Well views over the catalog: a wellbore's resolved trajectory here, the
// curves of a log asset as compute input and the well panel
// (well_panel.hpp), and the well time-depth models of a wellbore
// (time_depth_models.hpp), which this header brings in too.

#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project/well_views/time_depth_models.hpp"
#include "quarvel_project/project/well_views/well_panel.hpp"
#include "quarvel_seismic/contracts/wellbore_geometry.hpp"

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline well_views {

// The wellbore's trajectory assets resolved into one ordered station list.
quarvel_seismic::contracts::models::ResolvedTrajectoryGeometry resolve_wellbore_trajectory(
    QuarvelProject& project, const WellboreId& wellbore_id);

}  // namespace quarvel_project::project::inline well_views
