// Visible asset files: package paths, the replace protocol and its backups.

#include "quarvel_project/project/catalog/visible_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/base/project_manifest.hpp"
#include "quarvel_project/project/catalog/staging.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::inline catalog {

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
  return hold_staging_entry(parent, [&] {
    return quarvel_platform::fs::create_exclusive_folder(parent, [&](unsigned) {
      return quarvel_core::dto::stable_id("project-materialize-backup", fmt::format("{}:{}", path_text(project_root),
                                                                                    u128_to_string(now_unix_nanos())));
    });
  });
}

}  // namespace

void discard_visible_files_backup(const fs::path& backup) {
  release_staging_entry(backup);
  try {
    files::remove_tree(backup);
  } catch (const LasError&) {
  }
}

void restore_project_visible_files(const fs::path& backup_root, const std::vector<ArtifactMapping>& mappings,
                                   bool remove_unbacked) {
  for (const auto& m : mappings) {
    fs::path backup = backup_entry(backup_root, m);
    if (entry_exists(backup)) {
      files::remove_tree(m.destination);
      files::copy_path(backup, m.destination);
    } else if (remove_unbacked) {
      files::remove_tree(m.destination);
    }
  }
}

fs::path materialize_visible_files(const fs::path& project_root, const std::vector<ArtifactMapping>& mappings,
                                   const MaterializeOptions& options) {
  fs::path backup_root = create_backup_folder(project_root);
  // Backup pass: nothing visible changes yet.
  for (const auto& m : mappings) {
    files::create_dirs(m.destination.parent_path());
    // A dangling link holds nothing to keep.
    if (files::exists(m.destination)) files::copy_path(m.destination, backup_entry(backup_root, m));
  }
  // Replace pass: each entry is written under its temporary path and moved
  // to its visible name by one rename.
  std::size_t i = 0;
  try {
    for (; i < mappings.size(); ++i) {
      const auto& m = mappings[i];
      fs::path tmp = temporary_path(m.destination);
      files::remove_tree(tmp);
      if (options.missing_source_removes && !files::exists(m.source)) {
        files::remove_tree(m.destination);
        continue;
      }
      files::copy_path(m.source, tmp);
      files::remove_tree(m.destination);
      files::rename_over(tmp, m.destination);
    }
  } catch (const LasError&) {
    // Put back every entry already touched, and the one that failed: from its
    // backup, or removed when it had none. Its temporary path goes too.
    std::vector<ArtifactMapping> touched(mappings.begin(), mappings.begin() + static_cast<std::ptrdiff_t>(i + 1));
    files::remove_tree(temporary_path(mappings[i].destination));
    restore_project_visible_files(backup_root, touched, /*remove_unbacked=*/true);
    throw;
  }
  if (options.keep_backup) return backup_root;
  // Every entry holds its new content: a backup that cannot be removed is left.
  discard_visible_files_backup(backup_root);
  return {};
}

void materialize_project_visible_files(const fs::path& project_root, const std::vector<ArtifactMapping>& mappings) {
  materialize_visible_files(project_root, mappings, MaterializeOptions{});
}

void clear_project_visible_files(const AssetRecord& asset) {
  fs::path package(asset.package_path);
  for (const auto& rel : asset_visible_relative_paths(asset))
    files::remove_tree(package / checked_relative_path(rel, "bulk data descriptor"));
}

StagedAssetSnapshot stage_existing_asset_root(const fs::path& project_root, const AssetRecord& asset) {
  StagedAssetSnapshot staged = stage_project_asset_root(project_root, asset.id);
  fs::path package(asset.package_path);
  for (const auto& rel : asset_visible_relative_paths(asset)) {
    fs::path p = checked_relative_path(rel, "bulk data descriptor");
    if (files::exists(package / p)) files::copy_path(package / p, staged.root / p);
  }
  return staged;
}

}  // namespace quarvel_project::project::inline catalog
