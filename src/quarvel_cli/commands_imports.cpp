// Log import commands: a LAS file into a project as a new log version.

#include <optional>
#include <string>

#include "quarvel_cli/arms.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/imports/imports.hpp"

namespace quarvel_cli::arms {

using quarvel_project::project::AssetBindingInput;
using quarvel_project::project::QuarvelProject;
namespace imports = quarvel_project::project::imports;

namespace {
// A collection name operand is passed unchanged, also when it is empty.
std::optional<std::string> optional_operand(const Args& args, std::size_t index) {
  if (args.size() > index) return args[index];
  return std::nullopt;
}
}  // namespace

std::string import_las_asset(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  return render(imports::import_las(project, args[3], optional_operand(args, 4)));
}

std::string import_las_asset_with_binding(const Args& args) {
  auto project = QuarvelProject::open(args[2]);
  auto binding = read_request<AssetBindingInput>(args[4]);
  return render(imports::import_las_with_binding(project, args[3], binding, optional_operand(args, 5)));
}

}  // namespace quarvel_cli::arms
