// Staging, content hashes and the immutable revision store.

#include "quarvel_project/project/catalog/revisions.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/hash/resumable_tree_hash.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/staging.hpp"
#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/base/schema.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::inline catalog {

using quarvel_core::LasError;
namespace json = quarvel_platform::json;

// ---------------------------------------------------------------- hashes

std::string stable_project_blob_hash(std::string_view prefix, std::string_view bytes) {
  ProjectContentHasher h;
  h.text(prefix);
  h.bytes(bytes);
  return h.finish(prefix);
}

std::string project_hash_relative_text(const std::string& rel) {
  return quarvel_platform::hash::relative_hash_text(rel);
}

void hash_path_into(const fs::path& base, const fs::path& path, ProjectContentHasher& hasher) {
  fs::path rel;
  std::string rel_text;
  if (strip_path_prefix(path, base, &rel)) rel_text = rel.native();
  else rel_text = path.native();
  try {
    quarvel_platform::hash::hash_tree_into(path, rel_text, hasher);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  } catch (const quarvel_platform::hash::ChangedWhileHashed& e) {
    throw LasError::io(fmt::format("file '{}' changed size while it was hashed", path_text(e.path())));
  }
}

std::string stable_project_path_hash(std::string_view prefix, const fs::path& path) {
  ProjectContentHasher h;
  h.text(prefix);
  hash_path_into(path, path, h);
  return h.finish(prefix);
}

std::string stable_project_file_hash(std::string_view prefix, std::string_view bytes) {
  // The walk of a single file: its empty relative path, its kind, its bytes.
  ProjectContentHasher h;
  h.text(prefix);
  h.text("");
  h.text("file");
  h.bytes(bytes);
  return h.finish(prefix);
}

std::uint64_t path_byte_count(const fs::path& path) {
  std::uint64_t total = 0;
  try {
    quarvel_platform::fs::walk_tree(path, [&](const quarvel_platform::fs::WalkEntry& e) {
      if (e.kind == quarvel_platform::fs::EntryKind::File) total += e.size;
    });
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
  return total;
}

// ---------------------------------------------------------------- staging

StagedAssetSnapshot stage_project_asset_root(const fs::path& project_root, const AssetId& asset_id) {
  fault_step();
  fs::path staging = project_root / kHiddenFolder / kStagingFolder;
  sweep_dead_staging(project_root);
  fs::path parent = hold_staging_entry(staging, [&] {
    fs::path entry = staging / asset_id.as_str();
    files::create_dirs(entry);
    return entry;
  });
  // Created exclusively: a folder that exists already is never reused.
  try {
    fs::path folder = quarvel_platform::fs::create_exclusive_folder(
        parent,
        [&](unsigned) {
          return quarvel_core::dto::stable_id(
              "asset-stage", fmt::format("{}:{}", asset_id.as_str(), u128_to_string(now_unix_nanos())));
        },
        0755);
    return StagedAssetSnapshot{folder, std::nullopt, {}};
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

AssetBlobRef asset_primary_blob_ref(const AssetManifest& manifest, const fs::path& staging_root,
                                    const WrittenAssetBlob* written) {
  return asset_primary_blob_ref(manifest, staging_root, written, nullptr, nullptr);
}

AssetBlobRef asset_primary_blob_ref(const AssetManifest& manifest, const fs::path& staging_root,
                                    const WrittenAssetBlob* written, const SharedFirstFile* shared,
                                    std::optional<FirstFileState>* first) {
  const auto& descriptors = manifest.bulk_data_descriptors;
  if (descriptors.empty()) throw LasError::validation("asset manifest is missing bulk data descriptors");
  auto it = std::find_if(descriptors.begin(), descriptors.end(), [](const auto& d) { return d.role != "metadata"; });
  const auto& d = it != descriptors.end() ? *it : descriptors.front();
  fs::path blob = staging_root / checked_relative_path(d.relative_path, "bulk data descriptor");
  AssetBlobRef ref;
  ref.relative_path = d.relative_path;
  ref.media_type = d.media_type;
  if (written && written->relative_path == d.relative_path) {
    struct stat st;
    if (::lstat(blob.c_str(), &st) == 0 &&
        ((S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == written->byte_count) ||
         (S_ISDIR(st.st_mode) && path_byte_count(blob) == written->byte_count))) {
      ref.byte_count = written->byte_count;
      ref.content_hash = written->content_hash;
      if (first && written->first_file) *first = written->first_file;
      return ref;
    }
  }
  namespace hash = quarvel_platform::hash;
  try {
    std::optional<hash::TreeHashResult> result;
    // The first file is the one taken from the earlier revision, byte for
    // byte: its hash is not read again.
    if (shared && shared->blob_path == d.relative_path &&
        quarvel_platform::fs::regular_file_identity(blob / shared->first.name) == shared->staged)
      result = hash::resume_tree_hash(blob, "asset-data", shared->first);
    if (!result) result = hash::hash_tree_keeping_first(blob, "asset-data");
    ref.byte_count = result->byte_count;
    ref.content_hash = std::move(result->hash);
    if (first) *first = std::move(result->first);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  } catch (const hash::ChangedWhileHashed& e) {
    throw LasError::io(fmt::format("file '{}' changed size while it was hashed", path_text(e.path())));
  }
  return ref;
}

std::string project_asset_revision_store_rel_path(const AssetId& asset_id, const AssetRevisionId& revision_id) {
  return fmt::format("{}/{}/{}/{}", kHiddenFolder, kRevisionsFolder, asset_id.as_str(), revision_id.as_str());
}

// ---------------------------------------------------------------- the store

namespace {

AssetBlobRef manifest_blob_ref(const std::string& manifest_bytes) {
  return AssetBlobRef{project_assets::kAssetManifestFileName, "application/json", manifest_bytes.size(),
                      stable_project_blob_hash("asset-manifest", manifest_bytes)};
}

AssetRevisionId revision_id_for(const AssetBlobRef& metadata_blob, const AssetBlobRef& data_blob,
                                std::uint64_t created) {
  return AssetRevisionId(quarvel_core::dto::stable_id(
      "asset-revision", fmt::format("{}:{}:{}", metadata_blob.content_hash, data_blob.content_hash, created)));
}

// Moves a revision folder to its place in the store, replacing whatever is there.
void move_into_revision_store(const fs::path& from, const fs::path& revision_root) {
  files::create_dirs(revision_root.parent_path());
  if (files::exists(revision_root) || fs::is_symlink(revision_root)) files::remove_tree(revision_root);
  files::rename_over(from, revision_root);
}

}  // namespace

void rewrite_unrecorded_revision_manifest(const fs::path& project_root, const AssetManifest& manifest,
                                          AssetRevisionRecord& revision) {
  fs::path folder = project_root / checked_relative_path(revision.package_snapshot_rel_path, "revision snapshot");
  project_assets::write_asset_manifest(folder, manifest);
  revision.metadata_blob = manifest_blob_ref(files::read_bytes(folder / project_assets::kAssetManifestFileName));
  revision.revision_id = revision_id_for(revision.metadata_blob, revision.data_blob, revision.created_at_unix_seconds);
  std::string rel = project_asset_revision_store_rel_path(revision.asset_id, revision.revision_id);
  if (rel != revision.package_snapshot_rel_path) move_into_revision_store(folder, project_root / rel);
  revision.package_snapshot_rel_path = std::move(rel);
}

namespace {

// Files below this size are not worth a second look.
constexpr std::uint64_t kShareAtLeastBytes = std::uint64_t{1} << 20;

// A new version of a collection whose data files are, some of them, byte
// for byte those of the version it supersedes (a re-import of the same
// source, a run of the same pipeline again): each such staged file gives
// way to a second name of the previous revision's sealed file (a clone,
// else a hard link), so that the revision store holds those bytes once.
// The staged copy goes before the staging folder becomes the revision, so
// the revision is never changed after the move and a killed run leaves
// only staging behind. A first file known by its hash state (the
// amplitudes, kept beside the previous revision) is compared by that state
// and its size; any other by its bytes. Whatever cannot be shared (no
// second name to be had) stays the copy it is.
void share_unchanged_with_previous(QuarvelProject& project, const AssetRecord& record,
                                   const StagedAssetSnapshot& staged, const AssetBlobRef& data_blob,
                                   const std::optional<FirstFileState>& first) {
  if (!record.manifest.supersedes) return;
  const std::optional<AssetRevisionRecord> previous = project.current_asset_revision(*record.manifest.supersedes);
  if (!previous || previous->data_blob.relative_path != data_blob.relative_path) return;
  const fs::path& root = project.root();
  const fs::path rel = checked_relative_path(data_blob.relative_path, "data blob");
  const fs::path old_blob = root / checked_relative_path(previous->package_snapshot_rel_path, "revision snapshot") / rel;
  const fs::path new_blob = staged.root / rel;
  std::optional<KeptDataHash> kept;
  if (first) kept = load_kept_data_hash(root, previous->asset_id, previous->revision_id);
  namespace pfs = quarvel_platform::fs;
  auto same = [&](const std::string& file_rel, const fs::path& old_file, const fs::path& new_file) {
    if (first && file_rel == first->name && kept && kept->blob_path == data_blob.relative_path &&
        kept->first.name == first->name && pfs::regular_file_identity(old_file) == kept->identity)
      return kept->first == *first;
    return pfs::same_file_bytes(old_file, new_file);
  };
  // One file; a failure on the way (an unreadable old file, no second name
  // to be had) leaves the staged copy as it is.
  auto share = [&](const std::string& file_rel, const fs::path& new_file, std::uint64_t size) {
    // The second name is made beside the staged file under a name nothing
    // holds (the staged tree may be any store a user imported), then
    // renamed over it.
    fs::path taken;
    for (unsigned k = 0; taken.empty() || pfs::exists_no_follow(taken); ++k)
      taken = new_file.parent_path() / fmt::format(".{}.shared-{}", new_file.filename().native(), k);
    bool made = false;
    try {
      const fs::path old_file = file_rel.empty() ? old_blob : old_blob / checked_relative_path(file_rel, "data file");
      const auto old_identity = pfs::regular_file_identity(old_file);
      if (!old_identity || old_identity->size != size || !same(file_rel, old_file, new_file)) return;
      pfs::share_file(old_file, taken);
      made = true;
      pfs::rename_path(taken, new_file);
    } catch (const std::system_error&) {
      if (made) ::unlink(taken.c_str());
    } catch (const LasError&) {
      if (made) ::unlink(taken.c_str());
    }
  };
  struct stat st {};
  if (::lstat(new_blob.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    if (static_cast<std::uint64_t>(st.st_size) >= kShareAtLeastBytes)
      share("", new_blob, static_cast<std::uint64_t>(st.st_size));
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  std::vector<std::pair<std::string, std::uint64_t>> candidates;
  try {
    pfs::walk_tree(new_blob, [&](const pfs::WalkEntry& e) {
      if (e.kind == pfs::EntryKind::File && e.size >= kShareAtLeastBytes) candidates.emplace_back(e.relative_path, e.size);
    });
  } catch (const std::system_error&) {
    return;
  }
  for (const auto& [file_rel, size] : candidates)
    share(file_rel, new_blob / checked_relative_path(file_rel, "data file"), size);
}

// Every regular file of a revision sealed: it is shared with later revisions.
void seal_revision_files(const fs::path& revision_root) {
  try {
    quarvel_platform::fs::walk_tree(revision_root, [](const quarvel_platform::fs::WalkEntry& e) {
      if (e.kind == quarvel_platform::fs::EntryKind::File) quarvel_platform::fs::seal_file(e.path);
    });
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

}  // namespace

AssetRevisionRecord QuarvelProject::build_asset_revision_from_snapshot(const AssetRecord& record,
                                                                       std::optional<AssetRevisionId> parent,
                                                                       AssetDiffSummary diff_summary,
                                                                       const StagedAssetSnapshot& staged) {
  std::uint64_t created = now_unix_seconds();
  AssetBlobRef metadata_blob =
      manifest_blob_ref(files::read_bytes(staged.root / project_assets::kAssetManifestFileName));
  std::optional<FirstFileState> first;
  AssetBlobRef data_blob =
      asset_primary_blob_ref(record.manifest, staged.root, staged.written_data ? &*staged.written_data : nullptr,
                             staged.shared_first_file ? &*staged.shared_first_file : nullptr, &first);
  AssetRevisionId revision_id = revision_id_for(metadata_blob, data_blob, created);
  std::string rel = project_asset_revision_store_rel_path(record.id, revision_id);
  const fs::path revision_root = root_ / rel;

  // The same manifest and data built again within the same second: the
  // revision is recorded already, with its row, and stays as it is (its
  // folder is what the visible package and later revisions rest on). The
  // staging folder, identical to it, goes.
  if (files::exists_no_follow(revision_root)) {
    std::optional<AssetRevisionRecord> recorded;
    for (auto& r : asset_revisions(record.id))
      if (r.revision_id == revision_id) recorded = std::move(r);
    if (recorded) {
      files::remove_tree(staged.root);
      return *recorded;
    }
  }
  if (!parent) share_unchanged_with_previous(*this, record, staged, data_blob, first);
  move_into_revision_store(staged.root, revision_root);
  // A revision made from an earlier one shares its unchanged files with it.
  if (parent) seal_revision_files(revision_root);

  AssetRevisionRecord r;
  r.revision_id = std::move(revision_id);
  r.asset_id = record.id;
  r.logical_asset_id = record.logical_asset_id;
  r.asset_kind = record.asset_kind;
  r.parent_revision_id = std::move(parent);
  r.package_snapshot_rel_path = rel;
  r.created_at_unix_seconds = created;
  r.metadata_blob = std::move(metadata_blob);
  r.data_blob = std::move(data_blob);
  r.change_summary = summarize_asset_diff(record.asset_kind, diff_summary);
  r.diff_summary = std::move(diff_summary);
  if (first) {
    const fs::path first_file = revision_root / checked_relative_path(r.data_blob.relative_path, "data blob") / first->name;
    if (auto identity = quarvel_platform::fs::regular_file_identity(first_file))
      r.kept_data_hash = KeptDataHash{r.data_blob.relative_path, std::move(*first), *identity};
  } else if (const auto& shared = staged.shared_first_file) {
    // The data blob is another entry (a source file the update added), but
    // the folder's first file is still the one the state was kept after: the
    // state goes on with this revision, for the next update to check its
    // copy against.
    const fs::path first_file = revision_root / checked_relative_path(shared->blob_path, "data blob") / shared->first.name;
    if (auto identity = quarvel_platform::fs::regular_file_identity(first_file);
        identity && identity->same_content_as(shared->staged))
      r.kept_data_hash = KeptDataHash{shared->blob_path, shared->first, *identity};
  }
  return r;
}

void QuarvelProject::insert_asset_revision(const AssetRevisionRecord& revision) {
  const std::string text = quarvel_core::compact_json(revision);
  auto stmt = connection_->prepare(
      "INSERT INTO asset_revisions (id, asset_id, logical_asset_id, asset_kind, parent_revision_id, revision_json, "
      "created_at_unix_seconds) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  stmt.bind(1, revision.revision_id.as_str())
      .bind(2, revision.asset_id.as_str())
      .bind(3, revision.logical_asset_id.as_str())
      .bind(4, as_str(revision.asset_kind));
  if (revision.parent_revision_id) stmt.bind(5, revision.parent_revision_id->as_str());
  else stmt.bind_null(5);
  stmt.bind(6, text).bind(7, revision.created_at_unix_seconds);
  stmt.execute();
}

std::vector<AssetRevisionRecord> QuarvelProject::asset_revisions(const AssetId& asset_id) {
  // Oldest first; revisions of one second in insertion order.
  auto stmt = connection_->prepare(
      "SELECT revision_json FROM asset_revisions WHERE asset_id = ?1 ORDER BY created_at_unix_seconds ASC, rowid ASC");
  stmt.bind(1, asset_id.as_str());
  std::vector<AssetRevisionRecord> out;
  while (stmt.step()) out.push_back(json_column<AssetRevisionRecord>(stmt.column_text(0)));
  return out;
}

bool catalog_has_asset_revision(QuarvelProject& project, const AssetId& asset_id) {
  auto stmt = CatalogConnection::of(project).prepare("SELECT 1 FROM asset_revisions WHERE asset_id = ?1");
  stmt.bind(1, asset_id.as_str());
  return stmt.step();
}

std::optional<AssetRevisionRecord> QuarvelProject::current_asset_revision(const AssetId& asset_id) {
  auto all = asset_revisions(asset_id);
  if (all.empty()) return std::nullopt;
  return std::move(all.back());
}

}  // namespace quarvel_project::project::inline catalog
