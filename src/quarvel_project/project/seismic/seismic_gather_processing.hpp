#pragma once
// Gather processing runs and previews and velocity scans on gather assets:
// the project resolves the source and its prefix and the prestack runtime
// does the work; a run publishes the new gather store as a derived asset,
// a preview writes nothing.

#include "quarvel_project/project/packages/log_import.hpp"
#include "quarvel_project/project/seismic/seismic_processing_documents.hpp"

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline seismic {

LogAssetImportResult run_gather_processing(QuarvelProject& project, const ProjectGatherProcessingRunRequest& request);
ProjectGatherProcessingPreviewResponse preview_gather_processing(QuarvelProject& project,
                                                                 const ProjectGatherProcessingPreviewRequest& request);
ProjectVelocityScanResponse run_velocity_scan(QuarvelProject& project, const ProjectVelocityScanRequest& request);

}  // namespace quarvel_project::project::inline seismic
