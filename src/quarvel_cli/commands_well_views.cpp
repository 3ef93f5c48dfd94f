// Well view commands: resolved trajectories and well panels.

#include <string>

#include "quarvel_cli/arms.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"

namespace quarvel_cli::arms {

using quarvel_project::project::QuarvelProject;
using quarvel_project::project::WellboreId;
namespace well_views = quarvel_project::project::well_views;

std::string resolve_wellbore_trajectory(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  return render(well_views::resolve_wellbore_trajectory(project, WellboreId(args[3])));
}

// The project is opened before the request is read.
std::string resolve_well_panel_source(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  auto request = read_request<quarvel_project::project_contracts::WellPanelRequestDto>(args[3]);
  return render(well_views::resolve_well_panel_source(project, request));
}

}  // namespace quarvel_cli::arms
