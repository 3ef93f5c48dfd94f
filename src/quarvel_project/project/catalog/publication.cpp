// The one transaction of a publication: a new asset version, or a revision
// made visible in place, with what killed publications left cleared first.

#include "quarvel_project/project/catalog/publication.hpp"

#include <unistd.h>

#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/staging.hpp"
#include "quarvel_project/project/catalog/visible_files.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::inline catalog {

using quarvel_core::LasError;

// ---------------------------------------------------------------- a revision made visible in place

namespace {
fs::path revision_folder(const fs::path& root, const AssetRevisionRecord& revision) {
  return root / checked_relative_path(revision.package_snapshot_rel_path, "revision snapshot");
}

// `prepared`: copies of files below `from` (paths relative to it) the clone
// takes instead of copying them again.
void clone_into(const fs::path& from, const fs::path& to,
                std::span<const quarvel_platform::fs::PreparedCopy> prepared = {}) {
  try {
    quarvel_platform::fs::create_directories(to.parent_path());
    quarvel_platform::fs::clone_tree(from, to, prepared);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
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

}  // namespace

void QuarvelProject::materialize_asset_head_from_revision(const AssetRecord& record,
                                                          const AssetRevisionRecord& revision) {
  fs::path source = revision_folder(root_, revision);
  files::create_dirs(fs::path(record.package_path));
  materialize_project_visible_files(root_, artifact_mappings_for_asset(record, source));
}

void QuarvelProject::commit_asset_revision(const AssetRecord& record, const AssetRevisionRecord& revision) {
  files::create_dirs(fs::path(record.package_path));
  auto mappings = artifact_mappings_for_asset(record, revision_folder(root_, revision));
  // The backup is kept until the row is in, so that a package without a
  // revision row gets its earlier entries back if the insert fails.
  fs::path backup = materialize_visible_files(root_, mappings, MaterializeOptions{/*keep_backup=*/true});
  try {
    // The row names the revision and the package shows it: both are on
    // stable storage before it commits.
    sync_tree_and_parents(root_, revision_folder(root_, revision));
    for (const auto& m : mappings) {
      if (files::exists_no_follow(m.destination)) files::sync_tree(m.destination);
      sync_folders_up_to_root(root_, m.destination.parent_path());
    }
    insert_asset_revision(revision);
  } catch (const LasError&) {
    // Looked up only here: the row just refused is not among the revisions,
    // and a successful commit need not read the whole revision table. When
    // even that lookup fails, the backup still holds what was visible.
    std::optional<AssetRevisionRecord> previous;
    try {
      previous = current_asset_revision(record.id);
    } catch (const LasError&) {
    }
    if (previous) {
      // Entries the previous revision lacks did not exist with it.
      auto back = artifact_mappings_for_asset(record, revision_folder(root_, *previous));
      materialize_visible_files(root_, back, MaterializeOptions{false, /*missing_source_removes=*/true});
    } else {
      restore_project_visible_files(backup, mappings, /*remove_unbacked=*/true);
    }
    discard_visible_files_backup(backup);
    throw;
  }
  discard_visible_files_backup(backup);
}

namespace {

// What a publication killed under the earlier protocol (one statement at a
// time: revision row, superseded mark, asset row) could leave in the catalog
// itself: revision rows whose asset row never came. Their logical asset
// names the collection; when the kill came after the superseded mark, the
// collection has no active version and its newest version becomes active
// again. The rows and their revision folders go. Under the write lock no
// other publication is half done, so every such row is dead.
void clear_unfinished_catalog_rows(QuarvelProject& project) {
  auto& db = CatalogConnection::of(project);
  std::vector<std::pair<std::string, std::string>> orphans;  // asset id, logical asset id
  {
    auto stmt = db.prepare(
        "SELECT DISTINCT asset_id, logical_asset_id FROM asset_revisions WHERE asset_id NOT IN (SELECT id FROM assets)");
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
    // Only a plain folder name is joined to the store.
    if (!id.empty() && id.find('/') == std::string::npos && id != "." && id != "..")
      files::remove_tree(project.root() / kHiddenFolder / kRevisionsFolder / checked_relative_path(id, "asset id"));
  }
}

}  // namespace

void clear_publication_leftovers(QuarvelProject& project) {
  clear_unfinished_catalog_rows(project);
  const fs::path& root = project.root();
  // A dead backup folder, or the staging folder of one asset id: a package
  // folder and a revision folder that no committed row points to go with
  // it, the staging folder last.
  auto with_package = [&](const fs::path& entry) {
    const std::string name = entry.filename().native();
    if (name.rfind("project-materialize-backup", 0) == 0) return;
    AssetId id(name);
    if (catalog_has_asset(project, id)) return;
    for (AssetKind kind : kAllAssetKinds) files::remove_tree(root / asset_package_rel_path(kind, id));
    if (!catalog_has_asset_revision(project, id)) files::remove_tree(root / kHiddenFolder / kRevisionsFolder / name);
  };
  sweep_unheld_staging(root, with_package);
}

AssetRevisionRecord publish_new_asset_version(QuarvelProject& project, const AssetRecord& record,
                                              const fs::path& package_rel_path, const StagedAssetSnapshot& staged,
                                              AssetDiffSummary diff_summary, AssetRecord* published_record) {
  const fs::path& root = project.root();
  AssetRecord published = record;
  // Files first, none of them visible: the revision (the staged folder moved
  // by one rename) and the package assembled from it beside the staging
  // folder.
  AssetRevisionRecord revision =
      project.build_asset_revision_from_snapshot(record, std::nullopt, std::move(diff_summary), staged);
  fault_step();
  fs::path revision_root = revision_folder(root, revision);
  fs::path package(record.package_path);
  StagedAssetSnapshot assembly = stage_project_asset_root(root, record.id);
  fs::path staging_entry = assembly.root.parent_path();
  // The import's own staging entry is done with once the revision holds its files.
  release_staging_entry(staged.root.parent_path());
  try {
    for (const auto& rel : asset_visible_relative_paths(record)) {
      fs::path p = checked_relative_path(rel, "bulk data descriptor");
      // A clone, never a link: the revision stays as it was built. Copies
      // made beside the payload's writer are taken instead of copied again.
      std::vector<quarvel_platform::fs::PreparedCopy> prepared;
      const std::string under = p.generic_string() + "/";
      for (const auto& c : staged.prepared_copies)
        if (c.relative_path.starts_with(under)) prepared.push_back({c.relative_path.substr(under.size()), c.file});
      clone_into(revision_root / p, assembly.root / p, prepared);
      fault_step();
    }
    files::create_dirs(package.parent_path());
    fault_step();
    // What the new rows will name reaches stable storage first, before the
    // write lock is taken: inside it only renames and rewritten manifests
    // are left to flush.
    sync_tree_and_parents(root, revision_root);
    files::sync_tree(assembly.root);
    sync_folders_up_to_root(root, package.parent_path());

    // One transaction: the revision row, the superseded mark and the new row
    // commit together, and the package becomes visible by one rename while
    // the write lock is held. A kill before COMMIT leaves the previous
    // version active; what it leaves behind is cleared by the next
    // publication (clear_publication_leftovers).
    sqlite::Transaction transaction(CatalogConnection::of(project));
    fault_step();
    clear_publication_leftovers(project);
    // Another writer may have published into the collection since the
    // manifest step looked up the version this one supersedes: the manifest
    // then names the version active now, so that exactly one stays active
    // and the versions follow each other in the order they commit.
    std::optional<AssetId> predecessor;
    if (auto active = project.latest_active_asset_for_collection(record.collection_id)) predecessor = active->id;
    if (predecessor != record.manifest.supersedes) {
      published.manifest.supersedes = predecessor;
      rewrite_unrecorded_revision_manifest(root, published.manifest, revision);
      project_assets::write_asset_manifest(assembly.root, published.manifest);
      sync_tree_and_parents(root, revision_folder(root, revision));
      files::sync_tree(assembly.root / project_assets::kAssetManifestFileName);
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
    files::rename_over(assembly.root, package);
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
    // this run built has no row, and goes with the package assembly, so that
    // a failed publication changes nothing. The folders of its asset id are
    // removed once empty.
    try {
      files::remove_tree(assembly.root);
      fs::path built = revision_folder(root, revision);
      files::remove_tree(built);
      ::rmdir(built.parent_path().c_str());
    } catch (const LasError&) {
    }
    release_staging_entry(staging_entry);
    ::rmdir(staging_entry.c_str());
    throw;
  }
  release_staging_entry(staging_entry);
  try {
    files::remove_tree(staging_entry);
  } catch (const LasError&) {
  }
  if (published_record) *published_record = std::move(published);
  return revision;
}

}  // namespace quarvel_project::project::inline catalog
