// Well source folder commands: the folder and selection previews (no project
// is opened).

#include <filesystem>
#include <string>
#include <vector>

#include "quarvel_cli/arms.hpp"
#include "quarvel_project/project_well_import/folder_preview.hpp"

namespace quarvel_cli {

namespace well_import = quarvel_project::project_well_import;

namespace arms {

std::string preview_well_folder_import(const Args& args) {
  return render(well_import::preview_well_folder_import(args[2]));
}

std::string preview_well_source_import(const Args& args) {
  std::vector<std::filesystem::path> sources(args.begin() + 3, args.end());
  return render(well_import::preview_well_source_import_sources(sources, std::filesystem::path(args[2])));
}

}  // namespace arms
}  // namespace quarvel_cli
