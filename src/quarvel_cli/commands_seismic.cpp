// Project seismic processing commands: runs and previews of the four
// pipeline families and the velocity scan. Each opens the project first,
// then reads the request (a file or "-"), so a missing project is reported
// before a bad request.

#include <string>

#include "quarvel_cli/arms.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/seismic/seismic_gather_processing.hpp"
#include "quarvel_project/project/seismic/seismic_processing.hpp"

namespace quarvel_cli::arms {

namespace project = quarvel_project::project;
using project::QuarvelProject;

namespace {

// Every command here goes through this helper. Request appears only in the body, so each caller
// must name it, while Operation is deduced from the function pointer passed in. That deduction
// needs each operation name to denote a single function; an overloaded one would not compile here.
template <typename Request, typename Operation>
std::string project_seismic_command(const Args& args, Operation operation) {
  // args counts the program path and the command word, so for `quarvel
  // run-project-gather-processing /data/p req.json` the root is args[2] and the request args[3].
  // Neither index is checked here: the command table admits these words only with exactly four
  // entries.
  auto opened = QuarvelProject::open(args[2]);
  auto request = read_request<Request>(args[3]);
  // The project stays open until the result has been rendered to text, since `opened` is destroyed
  // only on return.
  return render(operation(opened, request));
}

}  // namespace

std::string run_project_trace_local_processing(const Args& args) {
  return project_seismic_command<project::ProjectTraceLocalProcessingRunRequest>(args,
                                                                                 &project::run_trace_local_processing);
}

// A preview takes its own request type, so the type and the function must be changed together.
std::string preview_project_trace_local_processing(const Args& args) {
  return project_seismic_command<project::ProjectTraceLocalProcessingPreviewRequest>(
      args, &project::preview_trace_local_processing);
}

std::string run_project_subvolume_processing(const Args& args) {
  return project_seismic_command<project::ProjectSubvolumeProcessingRunRequest>(args,
                                                                                &project::run_subvolume_processing);
}

std::string preview_project_subvolume_processing(const Args& args) {
  return project_seismic_command<project::ProjectSubvolumeProcessingPreviewRequest>(
      args, &project::preview_subvolume_processing);
}

std::string run_project_post_stack_neighborhood_processing(const Args& args) {
  return project_seismic_command<project::ProjectPostStackNeighborhoodProcessingRunRequest>(
      args, &project::run_post_stack_neighborhood_processing);
}

std::string preview_project_post_stack_neighborhood_processing(const Args& args) {
  return project_seismic_command<project::ProjectPostStackNeighborhoodProcessingPreviewRequest>(
      args, &project::preview_post_stack_neighborhood_processing);
}

std::string run_project_gather_processing(const Args& args) {
  return project_seismic_command<project::ProjectGatherProcessingRunRequest>(args, &project::run_gather_processing);
}

std::string preview_project_gather_processing(const Args& args) {
  return project_seismic_command<project::ProjectGatherProcessingPreviewRequest>(args,
                                                                                 &project::preview_gather_processing);
}

// The scan has a run form only; the command table lists no preview word for it.
std::string run_project_velocity_scan(const Args& args) {
  return project_seismic_command<project::ProjectVelocityScanRequest>(args, &project::run_velocity_scan);
}

}  // namespace quarvel_cli::arms
