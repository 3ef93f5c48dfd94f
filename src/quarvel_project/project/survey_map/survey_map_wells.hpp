#pragma once
// The plan geometry of a wellbore on the survey map.

#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/survey_map/survey_map.hpp"

namespace quarvel_project::project::inline survey_map {

// One wellbore's plan geometry and bound trajectory rows.
ResolvedSurveyMapWellDto resolve_survey_map_well(QuarvelProject& project, const WellboreId& wellbore_id,
                                                 const std::optional<std::string>& display_id);

struct SurveyMapWellGeometry {
  std::optional<CoordinateReferenceDto> coordinate_reference;
  SurveyMapTransformStatusDto transform_status = SurveyMapTransformStatusDto::NativeOnly;
  SurveyMapTransformDiagnosticsDto transform_diagnostics;
  std::optional<ProjectedPoint2Dto> surface_location;
  std::vector<ProjectedPoint2Dto> plan_trajectory;
};

// The plan points of the stations that have an absolute XY, in the display
// reference when one is asked for. Only a PROJ failure throws.
SurveyMapWellGeometry resolve_survey_map_well_geometry(
    const quarvel_seismic::contracts::models::ResolvedTrajectoryGeometry& trajectory,
    const std::optional<std::string>& display_id, std::vector<std::string>& notes);

}  // namespace quarvel_project::project::inline survey_map
