/*
 * Turns the asset manifest into JSON text, indented for the file and compact for callers, and
 * reads it back.
 */
#include "quarvel_project/project_assets/asset_manifest.hpp"

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/files.hpp"

namespace quarvel_project::project_assets {

using quarvel_core::LasError;
namespace json = quarvel_platform::json;

void write_asset_manifest(const std::filesystem::path& folder, const AssetManifest& manifest) {
  // The text is complete before the file is touched, so a failure to serialise leaves an existing
  // manifest as it was.
  std::string text;
  try {
    text = json::to_pretty(manifest);
  } catch (const json::Error& e) {
    throw LasError::json(e);
  }
  project::write_file_atomically(folder / kAssetManifestFileName, text);
}

std::string asset_manifest_compact_json(const AssetManifest& manifest) {
  try {
    return json::to_compact(manifest);
  } catch (const json::Error& e) {
    throw LasError::json(e);
  }
}

// A json::Error from reading passes through unconverted, unlike in the two writers.
AssetManifest parse_asset_manifest(std::string_view text) { return json::from_str<AssetManifest>(text); }

}  // namespace quarvel_project::project_assets
