// Horizon file commands: inspection of xyz files and the preview of an import
// into a volume store. Seismic errors print as the validation kind.

#include <filesystem>
#include <string>
#include <vector>

#include "quarvel_cli/arms.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/horizons/import_preview.hpp"
#include "quarvel_seismic_runtime/horizons/xyz.hpp"

namespace quarvel_cli::arms {

namespace horizons = quarvel_seismic_runtime::horizons;

std::string inspect_horizon_xyz(const Args& args) {
  std::vector<std::filesystem::path> paths(args.begin() + 2, args.end());
  try {
    return render(horizons::inspect_horizon_xyz_files(paths));
  } catch (const quarvel_seismic_runtime::SeismicStoreError& e) {
    throw quarvel_seismic_runtime::to_las_error(e);
  }
}

std::string preview_horizon_source_import(const Args& args) {
  std::vector<std::string> paths(args.begin() + 3, args.end());
  try {
    return render(horizons::preview_horizon_source_import(args[2], paths, std::nullopt));
  } catch (const quarvel_seismic_runtime::SeismicStoreError& e) {
    throw quarvel_seismic_runtime::to_las_error(e);
  }
}

}  // namespace quarvel_cli::arms
