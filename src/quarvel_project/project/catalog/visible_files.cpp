// Visible asset files: package paths, staging from a package, and the
// replace protocol with its backups.

#include "quarvel_project/project/catalog/visible_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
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
#include "quarvel_project/project/base/project_manifest.hpp"
#include "quarvel_project/project/catalog/staging.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::inline catalog {

using quarvel_core::LasError;
namespace pfs = quarvel_platform::fs;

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

// One platform step; its errno becomes the Io kind.
template <typename F>
decltype(auto) io(F&& step) {
  try {
    return std::forward<F>(step)();
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

fs::path backup_entry(const fs::path& backup_root, const std::string& rel) {
  // The backup mirrors the entry's relative path, so two entries with the
  // same final name never share one backup.
  return backup_root / checked_relative_path(rel, "bulk data descriptor");
}

bool entry_exists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> entry_id(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return std::pair{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string join_rel(const std::string& rel, const std::string& name) { return rel + "/" + name; }

std::string read_link(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) throw LasError::os(errno);
  std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
  const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
  if (n < 0) throw LasError::os(errno);
  target.resize(static_cast<std::size_t>(n));
  return target;
}

void make_link(const std::string& target, const fs::path& at) {
  if (::symlink(target.c_str(), at.c_str()) != 0) throw LasError::os(errno);
}

}  // namespace

// ---------------------------------------------------------------- backups

fs::path create_visible_files_backup(const fs::path& project_root,
                                     const std::function<void(const std::string& name)>& before) {
  fs::path parent = project_root / kHiddenFolder / kStagingFolder;
  files::create_dirs(parent);
  const std::string name = quarvel_core::dto::stable_id(
      "project-materialize-backup", fmt::format("{}:{}", path_text(project_root), u128_to_string(now_unix_nanos())));
  if (before) before(name);
  // Created exclusively: a folder that exists already is never reused.
  return hold_staging_entry(parent, [&] {
    fs::path folder = parent / name;
    if (::mkdir(folder.c_str(), 0700) != 0) throw LasError::os(errno);
    return folder;
  });
}

void discard_visible_files_backup(const fs::path& backup) {
  if (backup.empty()) return;
  // Removed while it is still held.
  try {
    files::remove_tree(backup);
  } catch (const LasError&) {
  }
  release_staging_entry(backup);
}

// ---------------------------------------------------------------- journal lines

constexpr auto json_record(SwapStep*) {
  using namespace quarvel_platform::json;
  using R = SwapStep;
  return record<R>("SwapStep", field("entry", &R::entry), field("device", &R::device), field("inode", &R::inode),
                   field("existed", &R::existed));
}

std::string swap_step_line(const SwapStep& s) { return quarvel_platform::json::to_compact(s); }

std::optional<SwapStep> parse_swap_step_line(const std::string& line) {
  try {
    return quarvel_platform::json::from_str<SwapStep>(line);
  } catch (const quarvel_platform::json::Error&) {
    return std::nullopt;
  }
}

// ---------------------------------------------------------------- putting back

void put_back_swapped_entries(const fs::path& package, const fs::path& backup_root,
                              const std::vector<std::string>& relative_paths, const std::vector<SwapStep>& steps,
                              const std::optional<fs::path>& previous_revision) {
  std::vector<bool> stepped(relative_paths.size(), false);
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (it->entry >= relative_paths.size() || stepped[it->entry]) continue;
    stepped[it->entry] = true;
    const std::string& rel = relative_paths[it->entry];
    const fs::path dest = package / checked_relative_path(rel, "bulk data descriptor");
    const fs::path tmp = temporary_path(dest);
    const fs::path bak = backup_entry(backup_root, rel);
    const auto now = entry_id(dest);
    const bool swapped = now && now->first == it->device && now->second == it->inode;
    if (!swapped) {
      // Built, never shown: the temporary entry goes.
      files::remove_tree(tmp);
      continue;
    }
    if (!it->existed) {
      files::remove_tree(dest);
      continue;
    }
    // The old entry: put aside in the backup, or still where the exchange
    // left it.
    fs::path old;
    if (!backup_root.empty() && entry_exists(bak)) {
      old = bak;
    } else if (auto t = entry_id(tmp); t && !(t->first == it->device && t->second == it->inode)) {
      old = tmp;
    } else if (previous_revision && entry_exists(*previous_revision / rel)) {
      // The backup is gone: the previous revision's copy stands in.
      files::remove_tree(tmp);
      files::copy_path(*previous_revision / rel, tmp);
      old = tmp;
    }
    if (old.empty()) {
      files::remove_tree(dest);
      continue;
    }
    io([&] { pfs::exchange_paths(old, dest, /*hooked=*/false); });
    files::remove_tree(old);
  }
  // Entries the swap had not reached: a half-built temporary path.
  for (std::size_t i = 0; i < relative_paths.size(); ++i)
    if (!stepped[i]) files::remove_tree(temporary_path(package / checked_relative_path(relative_paths[i], "path")));
}

// ---------------------------------------------------------------- the swap

namespace {

// The package folder of a swap: a destination less its relative path.
fs::path package_folder_of(const std::vector<ArtifactMapping>& mappings) {
  const ArtifactMapping& m = mappings.front();
  fs::path package = m.destination;
  for (std::size_t i = 0, n = std::count(m.relative_path.begin(), m.relative_path.end(), '/') + 1; i < n; ++i)
    package = package.parent_path();
  return package;
}

}  // namespace

VisibleFilesSwap::VisibleFilesSwap(fs::path project_root, std::vector<ArtifactMapping> mappings)
    : root_(std::move(project_root)), mappings_(std::move(mappings)) {}

void VisibleFilesSwap::place_file(const fs::path& from, const fs::path& to, const std::string& rel,
                                  bool take_unchanged) {
  if (take_unchanged && record_) {
    if (const VisibleFileIdentity* known = record_->find(rel)) {
      const fs::path current = package_ / checked_relative_path(rel, "visible file");
      const auto shown = pfs::regular_file_identity(current);
      const auto source = pfs::regular_file_identity(from);
      if (shown && *shown == known->visible && source && source->same_content_as(known->revision)) {
        io([&] { pfs::link_file(current, to); });
        placed_[rel] = *shown;
        return;
      }
    }
  }
  io([&] { pfs::copy_file_unshared(from, to); });
  if (auto made = pfs::regular_file_identity(to)) placed_[rel] = *made;
}

void VisibleFilesSwap::build(const fs::path& from, const fs::path& to, const std::string& rel, bool take_unchanged) {
  struct stat st {};
  // The entry itself is taken as it resolves, as a copy would.
  if (::stat(from.c_str(), &st) != 0) {
    if (errno == ENOENT && test_hooks::before_copy) test_hooks::before_copy(from, to);
    throw LasError::os(errno);
  }
  if (S_ISREG(st.st_mode)) {
    place_file(from, to, rel, take_unchanged);
    return;
  }
  if (!S_ISDIR(st.st_mode)) throw LasError::os(ENOTSUP);
  if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) throw LasError::os(errno);
  for (const auto& name : files::sorted_entry_names(from)) {
    const fs::path src = from / name;
    const fs::path dst = to / name;
    struct stat e {};
    if (::lstat(src.c_str(), &e) != 0) throw LasError::os(errno);
    if (S_ISLNK(e.st_mode)) make_link(read_link(src), dst);
    else if (S_ISDIR(e.st_mode) || S_ISREG(e.st_mode)) build(src, dst, join_rel(rel, name), take_unchanged);
    else throw LasError::os(ENOTSUP);
  }
}

void VisibleFilesSwap::swap_entry(std::size_t i) {
  const ArtifactMapping& m = mappings_[i];
  const fs::path tmp = temporary_path(m.destination);
  files::create_dirs(m.destination.parent_path());
  files::remove_tree(tmp);
  // Unchanged files are taken from the visible entry only while it is a real
  // folder or file of the package, never through a link.
  struct stat dest {};
  const bool existed = ::lstat(m.destination.c_str(), &dest) == 0;
  build(m.source, tmp, m.relative_path, existed && !S_ISLNK(dest.st_mode));
  const auto built = entry_id(tmp);
  if (!built) throw LasError::os(ENOENT);
  SwapStep step{i, built->first, built->second, existed};
  journal_.append(swap_step_line(step));
  steps_.push_back(step);
  if (!existed) {
    io([&] { pfs::rename_no_replace(tmp, m.destination); });
    return;
  }
  // The destination never goes missing: the two trade places, and the old
  // entry is put aside in the backup.
  io([&] { pfs::exchange_paths(tmp, m.destination); });
  const fs::path bak = backup_entry(backup_, m.relative_path);
  files::create_dirs(bak.parent_path());
  files::rename_over(tmp, bak);
}

void VisibleFilesSwap::run() {
  if (mappings_.empty()) return;
  package_ = package_folder_of(mappings_);
  try {
    backup_ = create_visible_files_backup(root_, [&](const std::string& name) {
      if (first_line_) journal_ = io([&] {
        return PublicationJournal::start(root_ / kHiddenFolder / kStagingFolder, name, first_line_(name));
      });
    });
  } catch (...) {
    journal_.finish();
    throw;
  }
  try {
    for (std::size_t i = 0; i < mappings_.size(); ++i) swap_entry(i);
  } catch (...) {
    try {
      put_back();
    } catch (const LasError&) {
      // The journal stays for the next command to settle.
      throw;
    }
    throw;
  }
}

void VisibleFilesSwap::put_back() {
  std::vector<std::string> rels;
  for (const auto& m : mappings_) rels.push_back(m.relative_path);
  put_back_swapped_entries(package_, backup_, rels, steps_, std::nullopt);
  steps_.clear();
  placed_.clear();
  journal_.finish();
}

void VisibleFilesSwap::finish() {
  discard_visible_files_backup(std::exchange(backup_, {}));
  journal_.finish();
}

VisiblePackageRecord VisibleFilesSwap::visible_record(const AssetRevisionId& revision_id,
                                                      const std::string& revision_rel) const {
  VisiblePackageRecord out{revision_id, revision_rel, {}};
  const fs::path revision = root_ / checked_relative_path(revision_rel, "revision snapshot");
  for (const auto& [rel, made] : placed_) {
    const auto now = pfs::regular_file_identity(package_ / checked_relative_path(rel, "visible file"));
    const auto source = pfs::regular_file_identity(revision / checked_relative_path(rel, "visible file"));
    // Changed since this swap made it: not the revision's bytes for sure.
    if (!now || !source || !now->same_content_as(made)) continue;
    out.files.push_back({rel, *now, *source});
  }
  return out;
}

// ---------------------------------------------------------------- the Part's operations

void materialize_project_visible_files(const fs::path& project_root, const std::vector<ArtifactMapping>& mappings) {
  VisibleFilesSwap swap(project_root, mappings);
  swap.run();
  // Every entry holds its new content: a backup that cannot be removed is left.
  swap.finish();
}

void restore_project_visible_files(const fs::path& backup_root, const std::vector<ArtifactMapping>& mappings,
                                   bool remove_unbacked) {
  for (const auto& m : mappings) {
    fs::path backup = backup_entry(backup_root, m.relative_path);
    if (entry_exists(backup)) {
      files::remove_tree(m.destination);
      files::copy_path(backup, m.destination);
    } else if (remove_unbacked) {
      files::remove_tree(m.destination);
    }
  }
}

void clear_project_visible_files(const AssetRecord& asset) {
  fs::path package(asset.package_path);
  for (const auto& rel : asset_visible_relative_paths(asset))
    files::remove_tree(package / checked_relative_path(rel, "bulk data descriptor"));
}

// ---------------------------------------------------------------- staging from a package

namespace {

struct PackageStager {
  const VisiblePackageRecord* record = nullptr;
  fs::path revision;
  std::optional<KeptDataHash> kept;
  StagedAssetSnapshot* staged = nullptr;

  void file(const fs::path& from, const fs::path& to, const std::string& rel) {
    if (record) {
      if (const VisibleFileIdentity* known = record->find(rel)) {
        const fs::path source = revision / checked_relative_path(rel, "visible file");
        const auto shown = pfs::regular_file_identity(from);
        const auto own = pfs::regular_file_identity(source);
        if (shown && *shown == known->visible && own && own->same_content_as(known->revision)) {
          // The hash kept after this file holds while the file is as it was then.
          const bool first = kept && rel == kept->blob_path + "/" + kept->first.name && *own == kept->identity &&
                             own->size == kept->first.size;
          try {
            io([&] { pfs::share_file(source, to); });
          } catch (const LasError&) {
            // No second name to be had (another file system, too many
            // links): a copy, as the package holds it.
            files::remove_file(to);
            files::copy_file(from, to);
            return;
          }
          if (first)
            if (auto taken = pfs::regular_file_identity(to))
              staged->shared_first_file = SharedFirstFile{kept->blob_path, *taken, kept->first};
          return;
        }
      }
    }
    files::copy_file(from, to);
  }

  void tree(const fs::path& from, const fs::path& to, const std::string& rel) {
    files::create_dirs(to);
    for (const auto& name : files::sorted_entry_names(from)) {
      const fs::path src = from / name;
      const fs::path dst = to / name;
      struct stat st {};
      if (::lstat(src.c_str(), &st) != 0) throw LasError::os(errno);
      if (S_ISLNK(st.st_mode)) make_link(read_link(src), dst);
      else if (S_ISDIR(st.st_mode)) tree(src, dst, join_rel(rel, name));
      else if (S_ISREG(st.st_mode)) file(src, dst, join_rel(rel, name));
      else throw LasError::os(ENOTSUP);
    }
  }
};

}  // namespace

StagedAssetSnapshot stage_existing_asset_root(const fs::path& project_root, const AssetRecord& asset) {
  StagedAssetSnapshot staged = stage_project_asset_root(project_root, asset.id);
  stage_existing_asset_files(project_root, asset, staged);
  return staged;
}

void stage_existing_asset_files(const fs::path& project_root, const AssetRecord& asset, StagedAssetSnapshot& staged) {
  fs::path package(asset.package_path);
  const auto record = load_visible_package_record(project_root, asset.id);
  PackageStager stager;
  stager.staged = &staged;
  if (record) {
    stager.record = &*record;
    stager.revision = project_root / checked_relative_path(record->revision_path, "revision snapshot");
    stager.kept = load_kept_data_hash(project_root, asset.id, record->revision_id);
  }
  for (const auto& rel : asset_visible_relative_paths(asset)) {
    fs::path p = checked_relative_path(rel, "bulk data descriptor");
    const fs::path from = package / p;
    if (!files::exists(from)) continue;
    struct stat st {};
    // A link at the entry itself is copied as it resolves, as before.
    if (::lstat(from.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !record) {
      files::copy_path(from, staged.root / p);
    } else if (S_ISDIR(st.st_mode)) {
      stager.tree(from, staged.root / p, rel);
    } else {
      files::create_dirs((staged.root / p).parent_path());
      stager.file(from, staged.root / p, rel);
    }
  }
}

// ---------------------------------------------------------------- records

VisiblePackageRecord visible_record_of_package(const fs::path& project_root, const AssetRecord& record,
                                               const AssetRevisionRecord& revision) {
  VisiblePackageRecord out{revision.revision_id, revision.package_snapshot_rel_path, {}};
  const fs::path package(record.package_path);
  const fs::path source = project_root / checked_relative_path(revision.package_snapshot_rel_path, "revision snapshot");
  for (const auto& rel : asset_visible_relative_paths(record)) {
    const fs::path p = checked_relative_path(rel, "bulk data descriptor");
    struct stat st {};
    if (::lstat((package / p).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    io([&] {
      pfs::walk_tree(package / p, [&](const pfs::WalkEntry& e) {
        if (e.kind != pfs::EntryKind::File) return;
        const std::string file_rel = e.relative_path.empty() ? rel : rel + "/" + e.relative_path;
        const auto shown = pfs::regular_file_identity(e.path);
        const auto own = pfs::regular_file_identity(source / checked_relative_path(file_rel, "visible file"));
        if (shown && own) out.files.push_back({file_rel, *shown, *own});
      });
    });
  }
  return out;
}

}  // namespace quarvel_project::project::inline catalog
