#pragma once
// Making a revision visible in its package folder under "assets": each entry
// is copied to a temporary ".next" path and renamed over its visible name,
// with a backup of what it replaces that is put back when the replace fails.

#include <filesystem>
#include <string>
#include <vector>

#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

// "assets/{kind folder}/{id}.laspkg" for logs, "{id}.quarvel-asset" otherwise,
// relative to the project root.
fs::path asset_package_rel_path(AssetKind kind, const AssetId& id);

// "metadata.json", "asset_manifest.json", then each bulk data descriptor's
// path in order, each once. Paths are checked before use (Validation kind).
std::vector<std::string> asset_visible_relative_paths(const AssetRecord& asset);

// One visible entry: its copy in the revision, its visible destination, and
// its path relative to the package folder (which also names its backup).
struct ArtifactMapping {
  fs::path source;
  fs::path destination;
  std::string relative_path;
};

std::vector<ArtifactMapping> artifact_mappings_for_asset(const AssetRecord& asset, const fs::path& revision_root);

// Replaces every destination by a copy of its source. On a failure of the
// replace pass every destination already replaced is put back from its
// backup, or removed when it had none, and the error is returned.
void materialize_project_visible_files(const fs::path& project_root, const std::vector<ArtifactMapping>& mappings);

// Puts each backed-up destination back; a destination without a backup is
// removed when `remove_unbacked` (it did not exist before), else left alone.
void restore_project_visible_files(const fs::path& backup_root, const std::vector<ArtifactMapping>& mappings,
                                   bool remove_unbacked = false);

// Removes the asset's visible paths from its package folder.
void clear_project_visible_files(const AssetRecord& asset);

// A new staging folder for `asset`, holding copies of its visible files.
StagedAssetSnapshot stage_existing_asset_root(const fs::path& project_root, const AssetRecord& asset);

// Options of the replace protocol used by the project itself.
struct MaterializeOptions {
  // Keep the backup folder after success (the caller removes it or restores from it).
  bool keep_backup = false;
  // A source missing from the revision removes the destination instead of failing.
  bool missing_source_removes = false;
};

// The replace protocol; returns the backup folder (absent once removed).
fs::path materialize_visible_files(const fs::path& project_root, const std::vector<ArtifactMapping>& mappings,
                                   const MaterializeOptions& options);

// Removes a backup folder kept by materialize_visible_files; one that will
// not go is left for the next publication's sweep.
void discard_visible_files_backup(const fs::path& backup);

}  // namespace quarvel_project::project::inline catalog
