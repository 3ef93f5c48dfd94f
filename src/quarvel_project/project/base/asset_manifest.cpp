/*
 * Writes an asset manifest as pretty JSON under its fixed file name in a package folder, renders
 * the compact form and parses JSON text back, each through the one json_record description of
 * AssetManifest, so all three agree on the fields.
 */
#include "quarvel_project/project/base/asset_manifest.hpp"

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project/base/files.hpp"

namespace quarvel_project::project::inline base {

using quarvel_core::LasError;
namespace json = quarvel_platform::json;

void write_asset_manifest(const std::filesystem::path& folder, const AssetManifest& manifest) {
  quarvel_core::files::write_bytes(folder / kAssetManifestFileName, quarvel_core::pretty_json(manifest));
}

std::string asset_manifest_compact_json(const AssetManifest& manifest) { return quarvel_core::compact_json(manifest); }

AssetManifest parse_asset_manifest(std::string_view text) { return json::from_str<AssetManifest>(text); }

}  // namespace quarvel_project::project::inline base
