// Survey map and section overlay commands.

#include <string>

#include "quarvel_cli/arms.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/survey_map/section_overlays.hpp"
#include "quarvel_project/project/survey_map/survey_map.hpp"
#include "quarvel_project/project_contracts/section_overlay.hpp"

namespace quarvel_cli::arms {

using quarvel_project::project::QuarvelProject;
namespace survey_map = quarvel_project::project::survey_map;

// The project is opened before the request is read. The document carries a
// whole horizon grid: it is printed as it is rendered.
void resolve_survey_map_source(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  auto request = read_request<quarvel_project::project_contracts::ProjectSurveyMapRequestDto>(args[3]);
  print_streamed(survey_map::resolve_survey_map_source(project, request));
}

std::string resolve_section_well_overlays(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  auto request = read_request<quarvel_project::project_contracts::SectionWellOverlayRequestDto>(args[3]);
  return render(survey_map::resolve_section_well_overlays(project, request));
}

}  // namespace quarvel_cli::arms
