// The protocol of publication.hpp: new versions, in-place updates, a
// revision made visible, and what dead runs left settled.

#include "quarvel_project/project/catalog/publication.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/process/test_stage.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/collections.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/revision_state.hpp"
#include "quarvel_project/project/catalog/staging.hpp"
#include "quarvel_project/project/catalog/visible_files.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::inline catalog {

using quarvel_core::LasError;
namespace pfs = quarvel_platform::fs;

namespace {

// One platform step; its errno becomes the Io kind.
template <typename F>
decltype(auto) os_step(F&& step) {
  try {
    return std::forward<F>(step)();
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

fs::path staging_folder(const fs::path& root) { return root / kHiddenFolder / kStagingFolder; }

fs::path revision_folder(const fs::path& root, const AssetRevisionRecord& revision) {
  return root / checked_relative_path(revision.package_snapshot_rel_path, "revision snapshot");
}

// Flushes a folder's entries and those of every folder above it up to the
// project root, so that a new entry survives a power cut with its parents.
void sync_folders_up_to_root(const fs::path& root, const fs::path& folder) {
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    files::sync_directory(p);
    if (p == root || p == p.parent_path()) break;
  }
}

// A tree a catalog row is about to name, and the folders that hold it.
void sync_tree_and_parents(const fs::path& root, const fs::path& tree) {
  files::sync_tree(tree);
  sync_folders_up_to_root(root, tree.parent_path());
}

bool revision_row_exists(QuarvelProject& project, const AssetId& asset_id, const std::string& revision_id) {
  auto stmt = CatalogConnection::of(project).prepare(
      "SELECT 1 FROM asset_revisions WHERE id = ?1 AND asset_id = ?2");
  stmt.bind(1, revision_id).bind(2, asset_id.as_str());
  return stmt.step();
}

// Removes a folder tree when its scope ends; one that will not go is left
// for the sweep that removes its staging entry.
struct RemovedAtEnd {
  fs::path path;
  ~RemovedAtEnd() {
    try {
      files::remove_tree(path);
    } catch (const LasError&) {
    }
  }
};

// A fresh folder for an assembly inside the asset's held staging entry.
fs::path new_assembly_folder(const fs::path& entry, const AssetId& id) {
  return os_step([&] {
    return pfs::create_exclusive_folder(
        entry,
        [&](unsigned) {
          return quarvel_core::dto::stable_id("asset-assembly",
                                              fmt::format("{}:{}", id.as_str(), u128_to_string(now_unix_nanos())));
        },
        0755);
  });
}

// What the next in-place update of a survey takes instead of copying and
// hashing (revision_state.hpp). Nothing here fails a publication.
void keep_package_state(const fs::path& root, const AssetRecord& record, const AssetRevisionRecord& revision,
                        const VisiblePackageRecord& visible) {
  if (record.asset_kind != AssetKind::SeismicTraceData) return;
  try {
    save_visible_package_record(root, record.id, visible);
    if (revision.kept_data_hash) save_kept_data_hash(root, record.id, revision.revision_id, *revision.kept_data_hash);
    prune_kept_data_hashes(root, record.id, revision.revision_id);
  } catch (const LasError&) {
  }
}

// Step 6: the assembled entries put into place in the package, one step
// each, and every folder the steps changed flushed.
void place_in_package(const fs::path& root, const AssembledPackage& assembled) {
  const bool had_package = files::exists_no_follow(assembled.package);
  std::vector<pfs::EntryMove> moves;
  std::set<fs::path> changed;
  for (const auto& rel : assembled.relative_paths) {
    const fs::path p = checked_relative_path(rel, "bulk data descriptor");
    moves.push_back({assembled.folder / p, assembled.package / p});
    for (fs::path f = (assembled.package / p).parent_path();; f = f.parent_path()) {
      changed.insert(f);
      if (f == assembled.package || f == f.parent_path()) break;
    }
  }
  os_step([&] { pfs::place_entries(moves, /*put_back=*/false); });
  for (const auto& f : changed) files::sync_directory(f);
  if (!had_package) sync_folders_up_to_root(root, assembled.package.parent_path());
}

// The package of `record` made to show `revision` (steps 3, 4, 6 and 7) in
// the asset's staging entry `entry`, which this process holds.
void make_visible(QuarvelProject& project, const AssetRecord& record, const AssetRevisionRecord& revision,
                  const fs::path& entry, const VisiblePackageRecord* known) {
  const fs::path& root = project.root();
  RemovedAtEnd assembly{new_assembly_folder(entry, record.id)};
  AssembledPackage assembled =
      assemble_visible_entries(record, revision_folder(root, revision), assembly.path, known, {}, fault_step);
  files::sync_tree(assembled.folder);
  place_in_package(root, assembled);
  keep_package_state(root, record, revision, assembled.record(revision, root, assembled.package));
}

// Steps 3 to 7 of an in-place publication of `revision` for `record`, its
// staging entry `entry` held; `committed` is set once the COMMIT is done.
void commit_in_place(QuarvelProject& project, const AssetRecord& record, const AssetRevisionRecord& revision,
                     bool with_manifest, const fs::path& entry, const VisiblePackageRecord* known, bool& committed) {
  const fs::path& root = project.root();
  std::optional<AssetRevisionRecord> previous = project.current_asset_revision(record.id);
  if (previous && previous->revision_id == revision.revision_id) {
    // Built again within its second from the same files: it is visible and
    // recorded already, and a second row of it cannot be.
    if (with_manifest) project.update_asset_manifest(record);
    return;
  }
  files::create_dirs(fs::path(record.package_path));
  RemovedAtEnd assembly{new_assembly_folder(entry, record.id)};
  AssembledPackage assembled =
      assemble_visible_entries(record, revision_folder(root, revision), assembly.path, known, {}, fault_step);
  // What the row will name, and the entry that marks this run, reach stable
  // storage before the row commits.
  files::sync_directory(staging_folder(root));
  sync_tree_and_parents(root, revision_folder(root, revision));
  files::sync_tree(assembled.folder);
  {
    sqlite::Transaction transaction(CatalogConnection::of(project));
    fault_step();
    project.insert_asset_revision(revision);
    fault_step();
    if (with_manifest) project.update_asset_manifest(record);
    transaction.commit();
  }
  committed = true;
  fault_step();
  place_in_package(root, assembled);
  keep_package_state(root, record, revision, assembled.record(revision, root, assembled.package));
}

// ---------------------------------------------------------------- settling

// What a dead run left of the asset its staging entry names, the entry
// held by this process (publication.hpp: settling). With `visible`, the
// asset's package is made its active revision's unless its record shows it
// is. The entry is left empty.
void settle_entry(QuarvelProject& project, const fs::path& entry, bool visible) {
  const fs::path& root = project.root();
  const std::string name = entry.filename().native();
  const AssetId id(name);
  const fs::path revisions = root / kHiddenFolder / kRevisionsFolder / checked_relative_path(name, "asset id");
  if (!catalog_has_asset(project, id)) {
    // Never committed: its package folders, and the revision folders and
    // what was kept beside them when no row names them either.
    for (AssetKind kind : kAllAssetKinds) files::remove_tree(root / asset_package_rel_path(kind, id));
    if (!catalog_has_asset_revision(project, id)) {
      files::remove_tree(revisions);
      files::remove_tree(revision_state_folder(root, id));
    }
  } else {
    // Only the entry's holder builds revisions of the asset: one without a
    // row is a dead run's.
    if (files::is_directory(revisions))
      for (const auto& folder : files::sorted_entry_names(revisions))
        if (!revision_row_exists(project, id, folder)) files::remove_tree(revisions / folder);
    const std::optional<AssetRevisionRecord> current = project.current_asset_revision(id);
    if (current) prune_kept_data_hashes(root, id, current->revision_id);
    if (visible && current) {
      const AssetRecord asset = project.asset_by_id(id);
      // Only the package path its kind and id give is ever made again.
      if (fs::path(asset.package_path).lexically_normal() ==
          (root / asset_package_rel_path(asset.asset_kind, id)).lexically_normal()) {
        const auto known = load_visible_package_record(root, id);
        if (!known || known->revision_id != current->revision_id || !package_shows_record(asset, *known))
          make_visible(project, asset, *current, entry, known ? &*known : nullptr);
      }
    }
  }
  for (const auto& left : files::sorted_entry_names(entry)) files::remove_tree(entry / left);
}

// The records of an earlier build's in-place publications in the staging
// folder (".journal" files, and ".{name}.journal-{tag}" before they got
// their names): never read, since the staging entry of a dead run says
// what is to be settled; they go.
bool earlier_journal(const std::string& name) {
  return name.ends_with(".journal") || (name.starts_with(".") && name.find(".journal-") != std::string::npos);
}

// Every staging entry no live run holds, settled and removed.
void settle_dead_entries(QuarvelProject& project) {
  const fs::path& root = project.root();
  sweep_unheld_staging(root, [&](const fs::path& entry) { settle_entry(project, entry, /*visible=*/true); });
  const fs::path staging = staging_folder(root);
  if (!files::is_directory(staging)) return;
  for (const auto& name : files::sorted_entry_names(staging)) {
    struct stat st {};
    if (earlier_journal(name) && ::lstat((staging / name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      ::unlink((staging / name).c_str());
  }
}

}  // namespace

// ---------------------------------------------------------------- a revision committed or made visible by itself

void QuarvelProject::commit_asset_revision(const AssetRecord& record, const AssetRevisionRecord& revision) {
  const fs::path entry = hold_staging_entry(staging_folder(root_), [&] {
    fs::path e = staging_folder(root_) / checked_relative_path(record.id.as_str(), "asset id");
    files::create_dirs(e);
    return e;
  });
  bool committed = false;
  try {
    const auto known = load_visible_package_record(root_, record.id);
    commit_in_place(*this, record, revision, /*with_manifest=*/false, entry, known ? &*known : nullptr, committed);
  } catch (...) {
    // Committed, its package not made: the entry stays for the next command.
    release_staging_entry(entry);
    throw;
  }
  release_and_remove_staging_entry(entry);
}

void QuarvelProject::materialize_asset_head_from_revision(const AssetRecord& record,
                                                          const AssetRevisionRecord& revision) {
  const fs::path entry = hold_staging_entry(staging_folder(root_), [&] {
    fs::path e = staging_folder(root_) / checked_relative_path(record.id.as_str(), "asset id");
    files::create_dirs(e);
    return e;
  });
  try {
    files::create_dirs(fs::path(record.package_path));
    const auto known = load_visible_package_record(root_, record.id);
    make_visible(*this, record, revision, entry, known ? &*known : nullptr);
  } catch (...) {
    release_staging_entry(entry);
    throw;
  }
  release_and_remove_staging_entry(entry);
}

// ---------------------------------------------------------------- in-place updates

InPlaceUpdate::InPlaceUpdate(QuarvelProject& project, const AssetRecord& asset)
    : project_(project), asset_(asset) {
  // Its copy of the visible files comes before any catalog write.
  clear_dead_runs_before_writing(project);
  const fs::path staging = staging_folder(project.root());
  bool dead_run = false;
  entry_ = hold_staging_entry(staging, [&] {
    fs::path e = staging / checked_relative_path(asset.id.as_str(), "asset id");
    // Found, and not held here: a dead run's (a live run's is waited for).
    dead_run = files::exists_no_follow(e) && !pfs::holds_entry(e);
    files::create_dirs(e);
    return e;
  });
  holds_ = 1;
  try {
    settle_entry(project, entry_, dead_run);
  } catch (...) {
    // Not settled: nothing is built on it, and the entry stays for the next
    // command.
    release_staging_entry(entry_);
    holds_ = 0;
    throw;
  }
  quarvel_platform::process::test_stage("in-place-update-taken");
}

StagedAssetSnapshot InPlaceUpdate::stage() {
  StagedAssetSnapshot staged = stage_project_asset_root(project_.root(), asset_.id);
  ++holds_;
  asset_ = project_.asset_by_id(asset_.id);
  known_ = load_visible_package_record(project_.root(), asset_.id);
  stage_existing_asset_files(project_.root(), asset_, staged, known_);
  return staged;
}

void InPlaceUpdate::commit(const AssetRecord& record, const AssetRevisionRecord& revision) {
  commit_in_place(project_, record, revision, /*with_manifest=*/true, entry_, known_ ? &*known_ : nullptr,
                  committed_);
}

void InPlaceUpdate::release(bool remove) {
  for (; holds_ > 1; --holds_) release_staging_entry(entry_);
  if (holds_ == 1) {
    if (remove) release_and_remove_staging_entry(entry_);
    else release_staging_entry(entry_);
    holds_ = 0;
  }
}

void InPlaceUpdate::done() {
  done_ = true;
  try {
    for (const auto& left : files::sorted_entry_names(entry_)) files::remove_tree(entry_ / left);
  } catch (const LasError&) {
  }
  release(/*remove=*/true);
}

InPlaceUpdate::~InPlaceUpdate() {
  if (done_ || holds_ == 0) return;
  try {
    // What this run built without committing goes; a revision it committed
    // gets its package now.
    settle_entry(project_, entry_, committed_);
    release(/*remove=*/true);
  } catch (...) {
    release(/*remove=*/false);
  }
}

// ---------------------------------------------------------------- dead runs

void repair_interrupted_publications(QuarvelProject& project) {
  try {
    settle_dead_entries(project);
  } catch (const std::exception&) {
    // Left for a later command.
  }
}

namespace {

// What a publication killed under the earlier protocol (one statement at a
// time: revision row, superseded mark, asset row) could leave in the catalog
// itself: revision rows whose asset row never came. Their logical asset
// names the collection; when the kill came after the superseded mark, the
// collection has no active version and its newest version becomes active
// again. Every publication now commits its revision row with its asset row,
// so every such row is dead. The revision folders go first, outside the
// write lock; the rows after, in a short transaction of their own, so that
// a kill between the two leaves the rows to find the next time.
void clear_unfinished_catalog_rows(QuarvelProject& project) {
  auto& db = CatalogConnection::of(project);
  constexpr const char* kOrphans =
      "SELECT DISTINCT asset_id, logical_asset_id FROM asset_revisions WHERE asset_id NOT IN (SELECT id FROM assets)";
  std::vector<std::pair<std::string, std::string>> orphans;  // asset id, logical asset id
  {
    auto stmt = db.prepare(kOrphans);
    while (stmt.step()) orphans.emplace_back(stmt.column_text(0), stmt.column_text(1));
  }
  if (orphans.empty()) return;
  for (const auto& orphan : orphans) {
    const std::string& id = orphan.first;
    // Only a plain folder name is joined to the store.
    if (!id.empty() && id.find('/') == std::string::npos && id != "." && id != "..")
      files::remove_tree(project.root() / kHiddenFolder / kRevisionsFolder / checked_relative_path(id, "asset id"));
  }
  sqlite::Transaction transaction(db);
  orphans.clear();
  {
    auto stmt = db.prepare(kOrphans);
    while (stmt.step()) orphans.emplace_back(stmt.column_text(0), stmt.column_text(1));
  }
  for (const auto& [id, logical] : orphans) {
    auto restore =
        db.prepare("UPDATE assets SET status = ?1 WHERE id = (SELECT id FROM assets WHERE logical_asset_id = ?2 "
                   "ORDER BY created_at_unix_seconds DESC, rowid DESC LIMIT 1) "
                   "AND NOT EXISTS (SELECT 1 FROM assets WHERE logical_asset_id = ?2 AND status != ?3)");
    restore.bind(1, as_str(AssetStatus::Bound)).bind(2, logical).bind(3, as_str(AssetStatus::Superseded)).execute();
    auto remove = db.prepare("DELETE FROM asset_revisions WHERE asset_id = ?1");
    remove.bind(1, id).execute();
  }
  transaction.commit();
}

}  // namespace

void clear_publication_leftovers(QuarvelProject& project) {
  clear_unfinished_catalog_rows(project);
  settle_dead_entries(project);
}

void clear_dead_runs_before_writing(QuarvelProject& project) {
  CatalogConnection::of(project).run_before_first_write();
}

void clear_dead_runs(QuarvelProject& project) {
  try {
    clear_publication_leftovers(project);
  } catch (const std::exception&) {
    // Left for the publication's own sweep, which reports it.
  }
  sweep_dead_import_temporaries();
}

// ---------------------------------------------------------------- new versions

AssetRevisionRecord publish_new_asset_version(QuarvelProject& project, const AssetRecord& record,
                                              const fs::path& package_rel_path, const StagedAssetSnapshot& staged,
                                              AssetDiffSummary diff_summary, AssetRecord* published_record) {
  const fs::path& root = project.root();
  AssetRecord published = record;
  const fs::path entry = staged.root.parent_path();
  // Step 2: the revision, the staged folder moved by one rename.
  std::optional<AssetRevisionRecord> built;
  try {
    built = project.build_asset_revision_from_snapshot(record, std::nullopt, std::move(diff_summary), staged);
  } catch (...) {
    // No revision came of it: what was staged goes at once, so that a
    // failure (a full disk among them) frees the room it took.
    try {
      files::remove_tree(staged.root);
    } catch (const LasError&) {
    }
    release_and_remove_staging_entry(entry);
    throw;
  }
  AssetRevisionRecord revision = std::move(*built);
  fault_step();
  const fs::path package(record.package_path);
  // The assembly takes the staged folder's place in the same entry, which
  // this run holds from here on through it.
  StagedAssetSnapshot assembly = stage_project_asset_root(root, record.id);
  release_staging_entry(entry);
  std::optional<AssembledPackage> assembled;
  bool rewritten = false;
  try {
    // Step 3: clones, never links (the revision stays as it was built);
    // copies made beside the payload's writer are taken instead.
    assembled = assemble_visible_entries(record, revision_folder(root, revision), assembly.root, nullptr,
                                         staged.prepared_copies, fault_step);
    files::create_dirs(package.parent_path());
    fault_step();
    keep_package_state(root, published, revision, assembled->record(revision, root, assembled->folder));
    // Step 4, before the write lock is taken: inside it only renames and
    // rewritten manifests are left to flush.
    files::sync_directory(staging_folder(root));
    sync_tree_and_parents(root, revision_folder(root, revision));
    files::sync_tree(assembled->folder);
    sync_folders_up_to_root(root, package.parent_path());

    // What dead runs left goes before the write lock is taken: the lock is
    // held for catalog work only.
    clear_publication_leftovers(project);
    // Step 5, one transaction: the revision row, the superseded mark and the
    // new row commit together, and the package becomes visible by one
    // rename while the write lock is held.
    sqlite::Transaction transaction(CatalogConnection::of(project));
    fault_step();
    // Another writer may have published into the collection since the
    // manifest step looked up the version this one supersedes: the manifest
    // then names the version active now, so that exactly one stays active
    // and the versions follow each other in the order they commit.
    std::optional<AssetId> predecessor;
    if (auto active = project.latest_active_asset_for_collection(record.collection_id)) predecessor = active->id;
    if (predecessor != record.manifest.supersedes) {
      published.manifest.supersedes = predecessor;
      rewrite_unrecorded_revision_manifest(root, published.manifest, revision);
      project_assets::write_asset_manifest(assembled->folder, published.manifest);
      sync_tree_and_parents(root, revision_folder(root, revision));
      files::sync_tree(assembled->folder / project_assets::kAssetManifestFileName);
      rewritten = true;
      fault_step();
    }
    project.insert_asset_revision(revision);
    fault_step();
    if (published.manifest.supersedes) {
      project.mark_asset_superseded(*published.manifest.supersedes);
      fault_step();
    }
    project.insert_asset(published, package_rel_path);
    fault_step();
    files::rename_over(assembled->folder, package);
    files::sync_directory(package.parent_path());
    fault_step();
    try {
      transaction.commit();
    } catch (const LasError&) {
      try {
        files::remove_tree(package);
      } catch (const LasError&) {
      }
      throw;
    }
    fault_step();
  } catch (...) {
    // Nothing committed (a kill after COMMIT raises no error): the revision
    // this run built has no row, and goes with the package assembly and
    // what was kept beside it, so that a failed publication changes nothing.
    // The folders of its asset id are removed once empty.
    try {
      files::remove_tree(assembly.root);
      fs::path built_folder = revision_folder(root, revision);
      files::remove_tree(built_folder);
      ::rmdir(built_folder.parent_path().c_str());
      files::remove_tree(revision_state_folder(root, record.id));
    } catch (const LasError&) {
    }
    release_and_remove_staging_entry(entry);
    throw;
  }
  // Step 7: emptied while it is still held, then let go with its folder.
  if (rewritten) keep_package_state(root, published, revision, assembled->record(revision, root, package));
  try {
    for (const auto& name : files::sorted_entry_names(entry)) files::remove_tree(entry / name);
  } catch (const LasError&) {
  }
  release_and_remove_staging_entry(entry);
  if (published_record) *published_record = std::move(published);
  return revision;
}

}  // namespace quarvel_project::project::inline catalog
