// Well commands: the wells of a project and the wellbores of one well.

#include <string>

#include "quarvel_cli/arms.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_cli::arms {

using quarvel_project::project::QuarvelProject;
using quarvel_project::project::WellId;

std::string list_project_wells(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  return render(project.well_summaries());
}

// The identifier is passed unchanged; an unknown well lists no wellbores.
std::string list_project_wellbores(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  return render(project.wellbore_summaries(WellId(args[3])));
}

}  // namespace quarvel_cli::arms
