// Project commands: create, open and summarise a project, list its surveys.

#include <string>

#include "quarvel_cli/arms.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_cli::arms {

using quarvel_project::project::QuarvelProject;

// The project root is the first operand, passed unchanged.
std::string create_project(const Args& args) {
  auto project = QuarvelProject::create(args[2]);
  return render(project.summary());
}

std::string open_project(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  return render(project.summary());
}

std::string project_summary(const Args& args) { return open_project(args); }

std::string list_project_surveys(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  return render(project.project_well_overlay_inventory().surveys);
}

}  // namespace quarvel_cli::arms
