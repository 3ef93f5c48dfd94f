#pragma once
// The publication of a new asset version in one catalog transaction, and the
// clearing of what killed publications left. The visible files it writes are
// catalog/visible_files.hpp's, its staging entries catalog/staging.hpp's.

#include <filesystem>

#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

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

}  // namespace quarvel_project::project::inline catalog
