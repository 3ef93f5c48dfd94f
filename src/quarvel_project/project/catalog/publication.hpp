#pragma once
// The publication of a new asset version in one catalog transaction, and the
// clearing of what killed publications left. The visible files it writes are
// catalog/visible_files.hpp's, its staging entries catalog/staging.hpp's.

#include <filesystem>

#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/catalog/publication_journal.hpp"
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
// version back as active when it has none. Runs before the publication's
// transaction, without the write lock (the rows it changes get their own
// short transaction); nothing a committed asset row points to is removed.
void clear_publication_leftovers(QuarvelProject& project);

// Everything dead runs left, for a command before its first write into the
// project: clear_publication_leftovers, and the temporary folders of killed
// seismic imports (sweep_dead_import_temporaries). Nothing here fails.
void clear_dead_runs(QuarvelProject& project);
// clear_dead_runs, unless this command ran it already: it runs by itself
// before the command's first catalog write, and a workflow that writes a
// large payload before that (an ingest, the copy of an in-place update)
// calls this first, so that what a dead run left cannot fill the disk
// under it.
void clear_dead_runs_before_writing(QuarvelProject& project);

// An in-place update of an existing asset (the horizon import into a
// survey): the staging of its visible files, a new revision of the same
// asset, and its commit together with the asset's new catalog manifest.
// Its journal (publication_journal.hpp) holds from before the staging to
// the end, so that whatever a failure or a kill interrupts is cleared: the
// package put back as it was, the revision folder that got no row and the
// staging entry removed (by this run on a failure, by the next command
// after a kill).
class InPlaceUpdate {
 public:
  InPlaceUpdate(QuarvelProject& project, const AssetRecord& asset);
  InPlaceUpdate(const InPlaceUpdate&) = delete;
  InPlaceUpdate& operator=(const InPlaceUpdate&) = delete;
  // Not done: cleared as a failure.
  ~InPlaceUpdate();

  // stage_existing_asset_root of the asset, as the catalog holds it once
  // its staging entry is held: an update of the same asset that another
  // process committed meanwhile is what this one builds on.
  StagedAssetSnapshot stage();
  // The asset as it was staged (after stage()).
  const AssetRecord& asset() const { return asset_; }
  // Makes the revision visible, then inserts its row and rewrites the
  // asset's catalog manifest (`record`) in one catalog transaction. A
  // revision that is the asset's current one already (the same update
  // built again within its second) is not published twice: the manifest is
  // rewritten and nothing else changes.
  void commit(const AssetRecord& record, const AssetRevisionRecord& revision);
  // Success: the staging entry and the journal go.
  void done();

 private:
  QuarvelProject& project_;
  AssetRecord asset_;
  PublicationJournal journal_;
  fs::path staging_entry_;
  bool done_ = false;
};

// Settles what killed in-place publications left, from their journals,
// before anything reads the files: a package whose commit did not finish
// gets its entries back as they were (from the backup, else from the
// previous revision), and the backup goes; an update that did not finish
// loses its revision folders without a row and its staging entry. Journals
// of live runs are left alone; one being settled by another command is
// waited for. Nothing here fails the command.
void repair_interrupted_publications(QuarvelProject& project);

// What a publication knows of a seismic asset's new package that the next
// in-place update uses (revision_state.hpp): the identities of its visible
// files and the hash state kept after its data folder's first file.
void keep_published_package_state(QuarvelProject& project, const AssetRecord& record,
                                  const AssetRevisionRecord& revision);

}  // namespace quarvel_project::project::inline catalog
