// The one transaction of a publication: a new asset version, or a revision
// made visible in place, with what killed publications left cleared first.

#include "quarvel_project/project/catalog/publication.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/revision_state.hpp"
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

namespace {

namespace json = quarvel_platform::json;

// The first line of a commit's journal.
struct CommitJournalHeader {
  std::string kind = "commit";
  std::string asset_id;
  std::string package;  // relative to the project root
  std::string revision_id;
  std::optional<std::string> previous_revision;  // its folder, relative to the project root
  std::string backup;                            // the backup folder's name under staging
  std::vector<std::string> entries;
};
constexpr auto json_record(CommitJournalHeader*) {
  using namespace quarvel_platform::json;
  using R = CommitJournalHeader;
  return record<R>("CommitJournal", field("kind", &R::kind), field("asset_id", &R::asset_id),
                   field("package", &R::package), field("revision_id", &R::revision_id),
                   optional("previous_revision", &R::previous_revision), field("backup", &R::backup),
                   field("entries", &R::entries));
}

// The first line of an in-place update's journal.
struct UpdateJournalHeader {
  std::string kind = "update";
  std::string asset_id;
};
constexpr auto json_record(UpdateJournalHeader*) {
  using namespace quarvel_platform::json;
  using R = UpdateJournalHeader;
  return record<R>("UpdateJournal", field("kind", &R::kind), field("asset_id", &R::asset_id));
}

constexpr std::string_view kBackupPrefix = "project-materialize-backup";
constexpr std::string_view kUpdatePrefix = "in-place-update";

fs::path staging_folder(const fs::path& root) { return root / kHiddenFolder / kStagingFolder; }

bool revision_row_exists(QuarvelProject& project, const AssetId& asset_id, const std::string& revision_id) {
  auto stmt = CatalogConnection::of(project).prepare(
      "SELECT 1 FROM asset_revisions WHERE id = ?1 AND asset_id = ?2");
  stmt.bind(1, revision_id).bind(2, asset_id.as_str());
  return stmt.step();
}

fs::path package_rel(const fs::path& root, const AssetRecord& record) {
  fs::path rel;
  if (!strip_path_prefix(fs::path(record.package_path), root, &rel))
    throw LasError::storage(
        fmt::format("asset '{}' does not live under project root '{}'", record.id.as_str(), path_text(root)));
  return rel;
}

// The replace protocol for one revision made visible, journaled.
void swap_in_revision(QuarvelProject& project, VisibleFilesSwap& swap, const AssetRecord& record,
                      const AssetRevisionRecord& revision, const std::optional<AssetRevisionRecord>& previous) {
  const fs::path& root = project.root();
  CommitJournalHeader header;
  header.asset_id = record.id.as_str();
  header.package = path_text(package_rel(root, record));
  header.revision_id = revision.revision_id.as_str();
  if (previous) header.previous_revision = previous->package_snapshot_rel_path;
  header.entries = asset_visible_relative_paths(record);
  swap.journal_as([header](const std::string& backup) mutable {
    header.backup = backup;
    return json::to_compact(header);
  });
  swap.run();
}

}  // namespace

void keep_published_package_state(QuarvelProject& project, const AssetRecord& record,
                                  const AssetRevisionRecord& revision) {
  try {
    const fs::path& root = project.root();
    save_visible_package_record(root, record.id, visible_record_of_package(root, record, revision));
    if (revision.kept_data_hash) save_kept_data_hash(root, record.id, revision.revision_id, *revision.kept_data_hash);
    prune_kept_data_hashes(root, record.id, revision.revision_id);
  } catch (const LasError&) {
    // Without it the next update copies and hashes what it would anyway.
  }
}

void QuarvelProject::materialize_asset_head_from_revision(const AssetRecord& record,
                                                          const AssetRevisionRecord& revision) {
  fs::path source = revision_folder(root_, revision);
  files::create_dirs(fs::path(record.package_path));
  forget_visible_package_record(root_, record.id);
  VisibleFilesSwap swap(root_, artifact_mappings_for_asset(record, source));
  swap_in_revision(*this, swap, record, revision, std::nullopt);
  swap.finish();
}

namespace {

// Step 1 of committing (the asset's newest revision), the files made
// visible, then the row (and the asset's manifest) in one transaction; on a
// refused row the entries are put back as they were before.
void commit_revision(QuarvelProject& project, const AssetRecord& record, const AssetRevisionRecord& revision,
                     bool with_manifest) {
  const fs::path& root = project.root();
  std::optional<AssetRevisionRecord> previous = project.current_asset_revision(record.id);
  if (previous && previous->revision_id == revision.revision_id) {
    // Built again within its second from the same files: it is visible and
    // recorded already, and a second row of it cannot be.
    if (with_manifest) project.update_asset_manifest(record);
    return;
  }
  files::create_dirs(fs::path(record.package_path));
  const auto visible = load_visible_package_record(root, record.id);
  VisibleFilesSwap swap(root, artifact_mappings_for_asset(record, revision_folder(root, revision)));
  swap.take_unchanged_from(visible ? &*visible : nullptr);
  try {
    swap_in_revision(project, swap, record, revision, previous);
  } catch (...) {
    if (with_manifest) discard_visible_files_backup(swap.backup_root());
    throw;
  }
  // The package's files are final here, before the catalog records them:
  // the row names the revision and the package shows it, so both reach
  // stable storage first.
  try {
    sync_tree_and_parents(root, revision_folder(root, revision));
    for (const auto& rel : asset_visible_relative_paths(record)) {
      const fs::path visible = fs::path(record.package_path) / checked_relative_path(rel, "bulk data descriptor");
      if (files::exists_no_follow(visible)) files::sync_tree(visible);
      sync_folders_up_to_root(root, visible.parent_path());
    }
    sqlite::Transaction transaction(CatalogConnection::of(project));
    project.insert_asset_revision(revision);
    if (with_manifest) project.update_asset_manifest(record);
    transaction.commit();
  } catch (const LasError&) {
    // The entries as they were: the previous revision's, or none for a new
    // asset. Should that fail, its error is the one returned.
    swap.put_back();
    swap.finish();
    throw;
  }
  swap.finish();
  // Once the old entries are gone, the new files' identities hold.
  save_visible_package_record(root, record.id,
                              swap.visible_record(revision.revision_id, revision.package_snapshot_rel_path));
  if (revision.kept_data_hash) save_kept_data_hash(root, record.id, revision.revision_id, *revision.kept_data_hash);
  prune_kept_data_hashes(root, record.id, revision.revision_id);
}

}  // namespace

void QuarvelProject::commit_asset_revision(const AssetRecord& record, const AssetRevisionRecord& revision) {
  commit_revision(*this, record, revision, /*with_manifest=*/false);
}

// ---------------------------------------------------------------- in-place updates

namespace {

// What an update of `asset_id` that did not finish leaves: its revision
// folders without a row (with what was kept beside them) and its staging
// entry. The entry is held meanwhile, so no live update of the asset runs.
void clear_unfinished_update(QuarvelProject& project, const AssetId& asset_id) {
  const fs::path& root = project.root();
  const fs::path staging = staging_folder(root);
  const fs::path entry = hold_staging_entry(staging, [&] {
    fs::path e = staging / checked_relative_path(asset_id.as_str(), "asset id");
    files::create_dirs(e);
    return e;
  });
  struct Release {
    const fs::path& entry;
    ~Release() { release_and_remove_staging_entry(entry); }
  } release{entry};
  const fs::path revisions = root / kHiddenFolder / kRevisionsFolder / checked_relative_path(asset_id.as_str(), "id");
  if (files::is_directory(revisions))
    for (const auto& name : files::sorted_entry_names(revisions))
      if (!revision_row_exists(project, asset_id, name)) {
        files::remove_tree(revisions / name);
        prune_kept_data_hashes(root, asset_id, std::nullopt);
      }
  for (const auto& name : files::sorted_entry_names(entry)) files::remove_tree(entry / name);
}

}  // namespace

InPlaceUpdate::InPlaceUpdate(QuarvelProject& project, const AssetRecord& asset)
    : project_(project), asset_(asset) {
  // Its copy of the visible files comes before any catalog write.
  clear_dead_runs_before_writing(project);
  UpdateJournalHeader header;
  header.asset_id = asset.id.as_str();
  const std::string name = quarvel_core::dto::stable_id(
      std::string(kUpdatePrefix), fmt::format("{}:{}", asset.id.as_str(), u128_to_string(now_unix_nanos())));
  try {
    files::create_dirs(staging_folder(project.root()));
    journal_ = PublicationJournal::start(staging_folder(project.root()), name, json::to_compact(header));
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

StagedAssetSnapshot InPlaceUpdate::stage() {
  StagedAssetSnapshot staged = stage_project_asset_root(project_.root(), asset_.id);
  staging_entry_ = staged.root.parent_path();
  asset_ = project_.asset_by_id(asset_.id);
  stage_existing_asset_files(project_.root(), asset_, staged);
  return staged;
}

void InPlaceUpdate::commit(const AssetRecord& record, const AssetRevisionRecord& revision) {
  commit_revision(project_, record, revision, /*with_manifest=*/true);
}

void InPlaceUpdate::done() {
  done_ = true;
  if (!staging_entry_.empty()) release_and_remove_staging_entry(staging_entry_);
  journal_.finish();
}

InPlaceUpdate::~InPlaceUpdate() {
  if (done_) return;
  try {
    clear_unfinished_update(project_, asset_.id);
    if (!staging_entry_.empty()) release_and_remove_staging_entry(staging_entry_);
    journal_.finish();
  } catch (...) {
    // The journal stays for the next command.
  }
}

// ---------------------------------------------------------------- repair

namespace {

void settle_commit(QuarvelProject& project, const fs::path& journal) {
  AbandonedJournal taken;
  if (!AbandonedJournal::take(journal, taken)) return;
  const fs::path& root = project.root();
  std::optional<CommitJournalHeader> header;
  if (!taken.lines().empty()) try {
      header = json::from_str<CommitJournalHeader>(taken.lines().front());
    } catch (const json::Error&) {
    }
  if (!header || header->kind != "commit") {
    // Not a journal this program wrote: it goes, and nothing else.
    taken.finish();
    return;
  }
  const AssetId asset_id(header->asset_id);
  const fs::path package = root / checked_relative_path(header->package, "package");
  const fs::path backup = staging_folder(root) / checked_relative_path(header->backup, "backup");
  std::vector<SwapStep> steps;
  for (std::size_t i = 1; i < taken.lines().size(); ++i)
    if (auto step = parse_swap_step_line(taken.lines()[i])) steps.push_back(*step);
  const bool committed = revision_row_exists(project, asset_id, header->revision_id);
  if (!committed) {
    std::optional<fs::path> previous;
    if (header->previous_revision) previous = root / checked_relative_path(*header->previous_revision, "revision");
    put_back_swapped_entries(package, backup, header->entries, steps, previous);
  }
  files::remove_tree(backup);
  if (committed) {
    // Every entry was the new revision's: what the next update uses.
    try {
      const AssetRecord record = project.asset_by_id(asset_id);
      if (auto current = project.current_asset_revision(asset_id);
          current && current->revision_id.as_str() == header->revision_id)
        keep_published_package_state(project, record, *current);
    } catch (const LasError&) {
    }
  } else {
    forget_visible_package_record(root, asset_id);
  }
  taken.finish();
}

void settle_update(QuarvelProject& project, const fs::path& journal) {
  AbandonedJournal taken;
  if (!AbandonedJournal::take(journal, taken)) return;
  std::optional<UpdateJournalHeader> header;
  if (!taken.lines().empty()) try {
      header = json::from_str<UpdateJournalHeader>(taken.lines().front());
    } catch (const json::Error&) {
    }
  if (header && header->kind == "update") clear_unfinished_update(project, AssetId(header->asset_id));
  taken.finish();
}

// A journal's temporary file that a kill left before it got its name.
void remove_dead_temporary_journal(const fs::path& file) {
  // Where a journal has to start under a temporary name, a live run holds
  // it only from its lock on, and writes nothing before: an empty one that
  // is young may be such a run's.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return;
  if (st.st_size == 0 && ::time(nullptr) - st.st_mtime < 600) return;
  AbandonedJournal taken;
  if (AbandonedJournal::take(file, taken, 0)) taken.finish();
}

}  // namespace

void repair_interrupted_publications(QuarvelProject& project) {
  const fs::path staging = staging_folder(project.root());
  std::vector<std::string> names;
  try {
    if (!files::is_directory(staging)) return;
    names = files::sorted_entry_names(staging);
  } catch (const LasError&) {
    return;
  }
  std::vector<fs::path> commits, updates, temporaries;
  for (const auto& name : names) {
    if (name.starts_with(".") && name.find(std::string(kJournalSuffix) + "-") != std::string::npos)
      temporaries.push_back(staging / name);
    if (!name.ends_with(kJournalSuffix)) continue;
    if (name.starts_with(kBackupPrefix)) commits.push_back(staging / name);
    else if (name.starts_with(kUpdatePrefix)) updates.push_back(staging / name);
  }
  // The packages first: putting entries back needs no revision of the
  // update, and the update's clearing removes those.
  for (const auto& journal : commits) try {
      settle_commit(project, journal);
    } catch (const std::exception&) {
      // Left for a later command.
    }
  for (const auto& journal : updates) try {
      settle_update(project, journal);
    } catch (const std::exception&) {
    }
  for (const auto& file : temporaries) try {
      remove_dead_temporary_journal(file);
    } catch (const std::exception&) {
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
  const fs::path& root = project.root();
  // A dead backup folder, or the staging folder of one asset id: a package
  // folder and a revision folder that no committed row points to go with
  // it, the staging folder last. The entry is held by this sweep and its
  // run is dead, so what the catalog says of its asset id is final: no
  // write lock is needed to decide, and none is held while trees go.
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

void clear_dead_runs(QuarvelProject& project) {
  try {
    clear_publication_leftovers(project);
  } catch (const std::exception&) {
    // Left for the publication's own sweep, which reports it.
  }
  sweep_dead_import_temporaries();
}

AssetRevisionRecord publish_new_asset_version(QuarvelProject& project, const AssetRecord& record,
                                              const fs::path& package_rel_path, const StagedAssetSnapshot& staged,
                                              AssetDiffSummary diff_summary, AssetRecord* published_record) {
  const fs::path& root = project.root();
  AssetRecord published = record;
  // Files first, none of them visible: the revision (the staged folder moved
  // by one rename) and the package assembled from it beside the staging
  // folder.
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
    release_and_remove_staging_entry(staged.root.parent_path());
    throw;
  }
  AssetRevisionRecord revision = std::move(*built);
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

    // What dead runs left goes before the write lock is taken: the lock is
    // held for catalog work only.
    clear_publication_leftovers(project);
    // One transaction: the revision row, the superseded mark and the new row
    // commit together, and the package becomes visible by one rename while
    // the write lock is held. A kill before COMMIT leaves the previous
    // version active; what it leaves behind is cleared by the next
    // publication (clear_publication_leftovers).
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
    release_and_remove_staging_entry(staging_entry);
    throw;
  }
  // Emptied while it is still held, then let go with its folder.
  try {
    for (const auto& name : files::sorted_entry_names(staging_entry)) files::remove_tree(staging_entry / name);
  } catch (const LasError&) {
  }
  release_and_remove_staging_entry(staging_entry);
  // What an in-place update of a survey takes instead of copying and hashing.
  if (published.asset_kind == AssetKind::SeismicTraceData) keep_published_package_state(project, published, revision);
  if (published_record) *published_record = std::move(published);
  return revision;
}

}  // namespace quarvel_project::project::inline catalog
