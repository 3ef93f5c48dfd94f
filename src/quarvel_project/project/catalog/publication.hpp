#pragma once
// The publication of asset versions: how a new version, or a new revision of
// an existing asset, becomes the one the catalog and the package under
// "assets" show, and how what a killed run or a power cut left is settled.
// Its files are this header with publication.cpp (the protocol and the
// settling) and visible_files.hpp with visible_files.cpp (package paths,
// the assembly of visible entries, staging from a package); its file
// primitives are quarvel_platform/fs/transaction.hpp's (held staging
// entries, one-step placement of entries, shared files), its staging
// entries staging.hpp's.
//
// ---------------------------------------------------------------- the rule
//
// The catalog says which revision of an asset is active; the visible package
// is derived from that revision, and any command can make it again from the
// revision store. So no publication ever has to be undone from a record of
// what it did: a package that may not show its active revision is made to
// show it. The asset's staging entry ".quarvel/staging/{asset id}" is the
// only mark a run leaves of that: held (flock) by the live run, it is on
// stable storage before the package can first differ from the active
// revision, and it goes only once the package is on stable storage again.
// Its name is all that is read of it; nothing else in the staging folder
// is read (the ".journal" files an earlier build kept there go unread, and
// any other file stays as it is).
//
// What the catalog names is on stable storage before the catalog commits
// it: the revision's folder, and the assembled package of a new asset. An
// entry of a package that a committed row shows changes only after the
// commit of the revision it then shows.
//
// ---------------------------------------------------------------- the life of a publication
//
// Every road (LAS and structured-row imports, raw bundles and time-depth
// documents, compute runs, SEG-Y and store commits, processing runs, vendor
// commits) publishes a new asset version with publish_new_asset_version; a
// horizon import into a survey publishes a new revision of the survey with
// InPlaceUpdate. Their steps, and what a kill (K) or a power cut (P) at
// each leaves:
//
// 1. Take the asset: hold its staging entry (an in-place update waits while
//    another live run holds it) and settle what a dead run left in it (see
//    below), so that the run builds on the active revision as the catalog
//    holds it.
//    K, P: nothing of this run.
// 2. Stage and write the payload in a folder of the entry (an in-place
//    update stages the visible files: a file that still holds the active
//    revision's bytes is shared from the revision, never copied; one that
//    changed is copied from the package). Build the revision: one rename of
//    that folder into ".quarvel/asset-revisions/{asset id}/{revision id}".
//    K, P: a staging folder, or a revision folder without a row; the
//    catalog and the package as they were.
// 3. Assemble the visible entries from the revision in a folder of the
//    entry: clones or unshared copies of the revision's files, and for an
//    in-place update new links of the visible files that hold the active
//    revision's bytes unchanged.
//    K, P: as 2, and the assembly.
// 4. Flush: the staging folder (so that the entry survives a power cut),
//    the revision's tree and the folders above it, the assembly's tree.
//    K, P: as 3.
// 5. One catalog transaction: a new version checks which version it
//    supersedes (rewriting its manifest in the revision and the assembly
//    when another writer committed meanwhile), inserts the revision row,
//    marks the superseded version, inserts the asset row, and moves the
//    assembly into place as its package by one rename (its folder flushed)
//    before COMMIT; an in-place update inserts the revision row and
//    rewrites the asset's manifest. Only the COMMIT makes any of it count,
//    and a COMMIT that returned is on stable storage (the catalog flushes
//    its folder once the journal is gone).
//    K, P before COMMIT: the previous version active, its package as it
//    was; a new asset's package with no row. After COMMIT: the new version
//    active, its package complete (a new asset), or as it was (in place).
// 6. In place only: each assembled entry put into place by one step (an
//    exchange with the entry it replaces, or a rename), then each folder
//    the steps changed flushed.
//    K: the new revision active, its package part new and part old. P: the
//    same, or any mix the cut kept of it.
// 7. Record the visible package (revision_state.hpp: the identities of its
//    files beside their revision's), empty the entry and let it go.
//    K, P: the new version active and its package complete.
//
// A failure (an error, not a kill) before COMMIT ends the publication with
// nothing of it left: no row, the package as it was, the revision folder,
// the assembly and the entry removed. A failure in step 6 is returned as an
// error although the revision is committed; the entry stays and the next
// command makes the package the active revision's.
//
// ---------------------------------------------------------------- settling
//
// A staging entry that no live run holds is a dead run's. It is settled by
// the next command that opens the project (repair_interrupted_publications,
// readers included), by the next writer's sweep (clear_publication_leftovers)
// and by a writer that takes that asset (step 1), each holding the entry
// meanwhile so that no two settle or build on one asset at once:
// - the asset's revision folders without a row go (only the entry's holder
//   builds revisions of the asset, so none is a live run's);
// - an asset id without a row: its package folders go, with what was kept
//   beside its revisions;
// - an asset with a row: its visible package is made its active revision's
//   (materialize_asset_head_from_revision), unless the record of step 7
//   shows it is already, file by file;
// - the entry goes.
// Settling acts only on the asset the entry names, on the package path its
// kind and id give, and on its visible paths as the catalog's manifest lists
// them: whatever else a dead run or a user left is never taken for a
// publication's. Nothing here fails a command: what cannot be settled now is
// left for the next one.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/catalog/revision_state.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"
#include "quarvel_project/project/catalog/visible_files.hpp"

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

class QuarvelProject;

// ---------------------------------------------------------------- new versions

// The publication of a new asset version whose files and manifest (with
// `supersedes` naming the collection's previous active version) are in
// `staged` (steps 2 to 7). Writers into one collection take turns at the
// transaction only: when another one committed a version since the manifest
// step, the manifest is written again naming the version active at commit
// as the one superseded (`supersedes` is the only part of a manifest that
// depends on it), with the revision's manifest hash and identity;
// `published_record`, when given, receives the record as it was inserted.
AssetRevisionRecord publish_new_asset_version(QuarvelProject& project, const AssetRecord& record,
                                              const fs::path& package_rel_path, const StagedAssetSnapshot& staged,
                                              AssetDiffSummary diff_summary, AssetRecord* published_record = nullptr);

// ---------------------------------------------------------------- in-place updates

// An in-place update of an existing asset (the horizon import into a
// survey): the asset taken (step 1), its visible files staged, a new
// revision of the same asset committed with the asset's new catalog
// manifest, its package made to show it.
class InPlaceUpdate {
 public:
  // Takes the asset: waits while another live run holds it, then settles
  // what a dead run left of it.
  InPlaceUpdate(QuarvelProject& project, const AssetRecord& asset);
  InPlaceUpdate(const InPlaceUpdate&) = delete;
  InPlaceUpdate& operator=(const InPlaceUpdate&) = delete;
  // Not done: what this run built goes (a revision it committed stays, and
  // its package is settled).
  ~InPlaceUpdate();

  // stage_existing_asset_files of the asset as the catalog holds it now: an
  // update of the same asset committed while this one waited is what this
  // one builds on.
  StagedAssetSnapshot stage();
  // The asset as it was staged (after stage()).
  const AssetRecord& asset() const { return asset_; }
  // Steps 3 to 7 with the asset's new catalog manifest (`record`). A
  // revision that is the asset's current one already (the same update built
  // again within its second) is not published twice: the manifest is
  // rewritten and nothing else changes.
  void commit(const AssetRecord& record, const AssetRevisionRecord& revision);
  // Success: the entry goes.
  void done();

 private:
  // Gives up this run's holds of the entry, the last one removing it.
  void release(bool remove);

  QuarvelProject& project_;
  AssetRecord asset_;
  fs::path entry_;
  int holds_ = 0;
  std::optional<VisiblePackageRecord> known_;
  bool committed_ = false;
  bool done_ = false;
};

// ---------------------------------------------------------------- settling

// Settles every staging entry no live run holds, before a command reads a
// package (QuarvelProject::open). Nothing here fails the command.
void repair_interrupted_publications(QuarvelProject& project);

// What dead runs left, for a writer: repair_interrupted_publications, and
// revision rows whose asset row never came (the earlier protocol's, one
// statement at a time) with their revision folders, giving their collection
// its newest version back as active when it has none. Runs before the
// publication's transaction, without the write lock (the rows it changes get
// their own short transaction).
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

}  // namespace quarvel_project::project::inline catalog
