#pragma once
// The residual compute on a project: the request read and checked, the
// survey, its store and the horizon loaded, every marker evaluated, and the
// rows published as a new residual-set version of the source's wellbore.

#include <vector>

#include "quarvel_project/project/compute/compute_run.hpp"
#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"

namespace quarvel_project::project::inline compute {

// The residual compute of a top or marker set: checked, resolved, published.
ProjectComputeRunResult run_well_marker_horizon_residual_compute(QuarvelProject& project, const AssetRecord& source,
                                                                 const AssetCollectionRecord& source_collection,
                                                                 const ProjectComputeRunRequest& request);
// One row per kept marker, in contract form; reads only.
std::vector<WellMarkerHorizonResidualRowDto> resolve_well_marker_horizon_residual_rows_from_request(
    QuarvelProject& project, const WellMarkerHorizonResidualResolveRequest& request);
ProjectComputeRunResult persist_well_marker_horizon_residual_compute_result(
    QuarvelProject& project, const AssetRecord& source, const AssetCollectionRecord& source_collection,
    const ProjectComputeRunRequest& request, ComputeExecutionManifest execution,
    const std::vector<project_assets::WellMarkerHorizonResidualRow>& rows);

}  // namespace quarvel_project::project::inline compute
