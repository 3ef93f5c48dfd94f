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

class QuarvelProject;

// The publication of a new asset version whose files and manifest (with
// `supersedes` naming the collection's previous active version) are in
// `staged`: builds the revision and the visible package beside staging,
// then in one catalog transaction inserts the revision row, marks the
// superseded version, inserts the new row and moves the package into place
// before COMMIT. A failure or a kill at any step leaves the previous version
// active and its files untouched.
// Writers into one collection take turns at that transaction only: when
// another one committed a version since the manifest step, the manifest is
// written again naming the version active at commit as the one superseded
// (`supersedes` is the only part of a manifest that depends on it), with the
// revision's manifest hash and identity; `published_record`, when given,
// receives the record as it was inserted.
AssetRevisionRecord publish_new_asset_version(QuarvelProject& project, const AssetRecord& record,
                                              const fs::path& package_rel_path, const StagedAssetSnapshot& staged,
                                              AssetDiffSummary diff_summary, AssetRecord* published_record = nullptr);

// Whether the catalog holds an asset row, or a revision row, of this id.
bool catalog_has_asset(QuarvelProject& project, const AssetId& id);
bool catalog_has_asset_revision(QuarvelProject& project, const AssetId& asset_id);

// Clears what killed publications left (see hold_staging_entry): staging
// folders and backups no live run holds, with the package and revision
// folders of an asset id that has no committed row (skipped while another
// run is creating a staging entry); and revision rows whose asset row never
// came, with their revision folders, giving their collection its newest
// version back as active when it has none. Runs inside the publication's
// transaction; nothing a committed asset row points to is removed.
void clear_publication_leftovers(QuarvelProject& project);

// One step of a publication: kills the process at the step the
// QUARVEL_FAULT_KILL_AT_STEP environment variable counts to (crash tests).
void fault_step();

}  // namespace quarvel_project::project::inline catalog
