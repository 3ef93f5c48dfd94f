// Well view commands: resolved trajectories and well panels.

#include <string>

#include "quarvel_cli/arms.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_cli::arms {

using quarvel_project::project::QuarvelProject;
using quarvel_project::project::WellboreId;

std::string resolve_wellbore_trajectory(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  return render(project.resolve_wellbore_trajectory(WellboreId(args[3])));
}

// The project is opened before the request is read.
std::string resolve_well_panel_source(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  auto request = read_request<quarvel_project::project_contracts::WellPanelRequestDto>(args[3]);
  return render(project.resolve_well_panel_source(request));
}

}  // namespace quarvel_cli::arms
