// Well source folder commands: the folder and selection previews (no project
// is opened) and the tops source import into a bound wellbore.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_cli/arms.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project_well_import/folder_preview.hpp"
#include "quarvel_project/project_well_import/tops_import.hpp"

namespace quarvel_cli {

namespace well_import = quarvel_project::project_well_import;
using quarvel_project::project::AssetBindingInput;
using quarvel_project::project::QuarvelProject;

well_import::ProjectTopsSourceImportResult import_tops_source_with_binding(
    QuarvelProject& project, const std::filesystem::path& tops_source_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name, const std::optional<std::string>& depth_reference) {
  return well_import::import_tops_source(project, tops_source_path, binding, collection_name, depth_reference);
}

namespace arms {

std::string import_tops_source_with_binding(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  auto binding = read_request<AssetBindingInput>(args[4]);
  // An empty collection name counts as absent; the depth reference is passed
  // whenever it is given, even blank.
  std::optional<std::string> collection;
  if (args.size() > 5 && !args[5].empty()) collection = args[5];
  std::optional<std::string> depth_reference;
  if (args.size() > 6) depth_reference = args[6];
  return render(quarvel_cli::import_tops_source_with_binding(project, args[3], binding, collection, depth_reference));
}

std::string preview_well_folder_import(const Args& args) {
  return render(well_import::preview_well_folder_import(args[2]));
}

std::string preview_well_source_import(const Args& args) {
  std::vector<std::filesystem::path> sources(args.begin() + 3, args.end());
  return render(well_import::preview_well_source_import_sources(sources, std::filesystem::path(args[2])));
}

}  // namespace arms
}  // namespace quarvel_cli
