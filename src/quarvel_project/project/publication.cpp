// Publication of visible asset files and of whole new asset versions.

#include "quarvel_project/project/publication.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_project/project/files.hpp"
#include "quarvel_project/project/quarvel_project.hpp"

namespace quarvel_project::project {

using quarvel_core::LasError;

fs::path asset_package_rel_path(AssetKind kind, const AssetId& id) {
  std::string leaf = kind == AssetKind::Log ? fmt::format("{}.laspkg", id.as_str())
                                            : fmt::format("{}.quarvel-asset", id.as_str());
  return fs::path(kAssetsFolder) / std::string(asset_dir_name(kind)) / leaf;
}

std::vector<std::string> asset_visible_relative_paths(const AssetRecord& asset) {
  std::vector<std::string> paths = {"metadata.json", project_assets::kAssetManifestFileName};
  for (const auto& d : asset.manifest.bulk_data_descriptors) {
    checked_relative_path(d.relative_path, "bulk data descriptor");
    if (std::find(paths.begin(), paths.end(), d.relative_path) == paths.end()) paths.push_back(d.relative_path);
  }
  return paths;
}

std::vector<ArtifactMapping> artifact_mappings_for_asset(const AssetRecord& asset, const fs::path& revision_root) {
  std::vector<ArtifactMapping> out;
  fs::path package(asset.package_path);
  for (const auto& rel : asset_visible_relative_paths(asset)) {
    fs::path p = checked_relative_path(rel, "bulk data descriptor");
    out.push_back({revision_root / p, package / p, rel});
  }
  return out;
}

namespace {

fs::path backup_entry(const fs::path& backup_root, const ArtifactMapping& m) {
  // The backup mirrors the entry's relative path, so two entries with the
  // same final name never share one backup.
  return backup_root / checked_relative_path(m.relative_path, "bulk data descriptor");
}

bool entry_exists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// A fresh backup folder under ".quarvel/staging", created exclusively.
fs::path create_backup_folder(const fs::path& project_root) {
  fs::path parent = project_root / kHiddenFolder / kStagingFolder;
  create_dir_all(parent);
  for (;;) {
    std::string token = quarvel_core::dto::stable_id(
        "project-materialize-backup", fmt::format("{}:{}", path_text(project_root), u128_to_string(now_unix_nanos())));
    fs::path folder = parent / token;
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) throw LasError::os(errno);
  }
}

}  // namespace

void restore_project_visible_files(const fs::path& backup_root, const std::vector<ArtifactMapping>& mappings,
                                   bool remove_unbacked) {
  for (const auto& m : mappings) {
    fs::path backup = backup_entry(backup_root, m);
    if (entry_exists(backup)) {
      remove_path(m.destination);
      copy_path(backup, m.destination);
    } else if (remove_unbacked) {
      remove_path(m.destination);
    }
  }
}

fs::path materialize_visible_files(const fs::path& project_root, const std::vector<ArtifactMapping>& mappings,
                                   const MaterializeOptions& options) {
  fs::path backup_root = create_backup_folder(project_root);
  // Backup pass: nothing visible changes yet.
  for (const auto& m : mappings) {
    create_dir_all(m.destination.parent_path());
    // A dangling link holds nothing to keep.
    if (path_exists(m.destination)) copy_path(m.destination, backup_entry(backup_root, m));
  }
  // Replace pass: each entry is written under its temporary path and moved
  // to its visible name by one rename.
  std::size_t i = 0;
  try {
    for (; i < mappings.size(); ++i) {
      const auto& m = mappings[i];
      fs::path tmp = temporary_path(m.destination);
      remove_path(tmp);
      if (options.missing_source_removes && !path_exists(m.source)) {
        remove_path(m.destination);
        continue;
      }
      copy_path(m.source, tmp);
      remove_path(m.destination);
      rename_path(tmp, m.destination);
    }
  } catch (const LasError&) {
    // Put back every entry already touched, and the one that failed: from its
    // backup, or removed when it had none. Its temporary path goes too.
    std::vector<ArtifactMapping> touched(mappings.begin(), mappings.begin() + static_cast<std::ptrdiff_t>(i + 1));
    remove_path(temporary_path(mappings[i].destination));
    restore_project_visible_files(backup_root, touched, /*remove_unbacked=*/true);
    throw;
  }
  if (options.keep_backup) return backup_root;
  // Every entry holds its new content: a backup that cannot be removed is left.
  try {
    remove_path(backup_root);
  } catch (const LasError&) {
  }
  return {};
}

void materialize_project_visible_files(const fs::path& project_root, const std::vector<ArtifactMapping>& mappings) {
  materialize_visible_files(project_root, mappings, MaterializeOptions{});
}

void clear_project_visible_files(const AssetRecord& asset) {
  fs::path package(asset.package_path);
  for (const auto& rel : asset_visible_relative_paths(asset))
    remove_path(package / checked_relative_path(rel, "bulk data descriptor"));
}

StagedAssetSnapshot stage_existing_asset_root(const fs::path& project_root, const AssetRecord& asset) {
  StagedAssetSnapshot staged = stage_project_asset_root(project_root, asset.id);
  fs::path package(asset.package_path);
  for (const auto& rel : asset_visible_relative_paths(asset)) {
    fs::path p = checked_relative_path(rel, "bulk data descriptor");
    copy_if_exists(package / p, staged.root / p);
  }
  return staged;
}

// ---------------------------------------------------------------- project operations

namespace {
fs::path revision_folder(const fs::path& root, const AssetRevisionRecord& revision) {
  return root / checked_relative_path(revision.package_snapshot_rel_path, "revision snapshot");
}
}  // namespace

void QuarvelProject::materialize_asset_head_from_revision(const AssetRecord& record,
                                                          const AssetRevisionRecord& revision) {
  fs::path source = revision_folder(root_, revision);
  create_dir_all(fs::path(record.package_path));
  materialize_project_visible_files(root_, artifact_mappings_for_asset(record, source));
}

void QuarvelProject::commit_asset_revision(const AssetRecord& record, const AssetRevisionRecord& revision) {
  create_dir_all(fs::path(record.package_path));
  auto mappings = artifact_mappings_for_asset(record, revision_folder(root_, revision));
  // The backup is kept until the row is in, so that a package without a
  // revision row gets its earlier entries back if the insert fails.
  fs::path backup = materialize_visible_files(root_, mappings, MaterializeOptions{/*keep_backup=*/true});
  try {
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
    try {
      remove_path(backup);
    } catch (const LasError&) {
    }
    throw;
  }
  try {
    remove_path(backup);
  } catch (const LasError&) {
  }
}

AssetRevisionRecord QuarvelProject::publish_new_asset_version(const AssetRecord& record,
                                                              const fs::path& package_rel_path,
                                                              const StagedAssetSnapshot& staged,
                                                              AssetDiffSummary diff_summary) {
  AssetRevisionRecord revision =
      build_asset_revision_from_snapshot(record, std::nullopt, std::move(diff_summary), staged);
  commit_asset_revision(record, revision);
  // The previous version is marked only now, just before the new row goes in,
  // and gets its status back if that insert fails.
  std::optional<std::string> previous_status;
  if (record.manifest.supersedes) {
    previous_status = asset_status_text(*record.manifest.supersedes);
    mark_asset_superseded(*record.manifest.supersedes);
  }
  try {
    insert_asset(record, package_rel_path);
  } catch (const LasError&) {
    if (previous_status) set_asset_status_text(*record.manifest.supersedes, *previous_status);
    throw;
  }
  return revision;
}

}  // namespace quarvel_project::project
