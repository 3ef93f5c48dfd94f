// The publication's visible files (publication.hpp): package paths, the
// visible entries assembled from a revision, and staging from a package.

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

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/hash/resumable_tree_hash.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/base/project_manifest.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"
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

// The folder `from` made again at `to` (with its permission bits, and the
// owner's), entry by entry in byte order: links recreated as the same
// links, folders walked, each regular file handed to `file(from, to, rel)`;
// other kinds refused.
template <typename File>
void rebuild_folder(const fs::path& from, const fs::path& to, const std::string& rel, mode_t mode, File&& file) {
  if (::mkdir(to.c_str(), (mode & 07777) | S_IRWXU) != 0) throw LasError::os(errno);
  for (const auto& name : files::sorted_entry_names(from)) {
    const fs::path src = from / name;
    const fs::path dst = to / name;
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) throw LasError::os(errno);
    if (S_ISLNK(st.st_mode)) make_link(read_link(src), dst);
    else if (S_ISDIR(st.st_mode)) rebuild_folder(src, dst, join_rel(rel, name), st.st_mode, file);
    else if (S_ISREG(st.st_mode)) file(src, dst, join_rel(rel, name));
    else throw LasError::os(ENOTSUP);
  }
}

// Whether the visible file `shown` still holds what `known` says it got
// from its revision file, and `own` (the revision's file now) is that file
// with the same bytes. A new link or a seal moves a file's change time
// without touching a byte, so it is not compared.
bool unchanged_since_published(const std::optional<pfs::FileIdentity>& shown,
                               const std::optional<pfs::FileIdentity>& own, const VisibleFileIdentity& known) {
  return shown && own && shown->same_content_as(known.visible) && own->same_content_as(known.revision);
}

// Builds the visible entries of one asset from a revision's files.
struct Assembler {
  fs::path package;
  const VisiblePackageRecord* known = nullptr;
  std::map<std::string, pfs::FileIdentity>* made = nullptr;

  void file(const fs::path& from, const fs::path& to, const std::string& rel) {
    if (known) {
      if (const VisibleFileIdentity* k = known->find(rel)) {
        const fs::path current = package / checked_relative_path(rel, "visible file");
        const auto shown = pfs::regular_file_identity(current);
        if (unchanged_since_published(shown, pfs::regular_file_identity(from), *k)) {
          // The visible file itself moves into the new entry: a new name
          // for it, never one of the revision's.
          io([&] { pfs::link_file(current, to); });
          (*made)[rel] = *shown;
          return;
        }
      }
    }
    io([&] { pfs::copy_file_unshared(from, to); });
    if (auto m = pfs::regular_file_identity(to)) (*made)[rel] = *m;
  }

  void entry(const fs::path& from, const fs::path& to, const std::string& rel) {
    struct stat st {};
    // The entry itself is taken as it resolves, as a copy would.
    if (::stat(from.c_str(), &st) != 0) {
      if (errno == ENOENT && test_hooks::before_copy) test_hooks::before_copy(from, to);
      throw LasError::os(errno);
    }
    if (S_ISREG(st.st_mode)) return file(from, to, rel);
    if (!S_ISDIR(st.st_mode)) throw LasError::os(ENOTSUP);
    rebuild_folder(from, to, rel, st.st_mode,
                   [this](const fs::path& f, const fs::path& t, const std::string& r) { file(f, t, r); });
  }
};

}  // namespace

// ---------------------------------------------------------------- assembly

AssembledPackage assemble_visible_entries(const AssetRecord& record, const fs::path& revision_root,
                                          const fs::path& folder, const VisiblePackageRecord* known,
                                          std::span<const pfs::PreparedCopy> prepared,
                                          const std::function<void()>& after_each) {
  AssembledPackage out;
  out.folder = folder;
  out.package = fs::path(record.package_path);
  out.revision_root = revision_root;
  io([&] { pfs::create_directories(folder); });
  Assembler assembler{out.package, known, &out.made};
  for (const auto& rel : asset_visible_relative_paths(record)) {
    const fs::path p = checked_relative_path(rel, "bulk data descriptor");
    const fs::path to = folder / p;
    files::create_dirs(to.parent_path());
    // A visible entry that is a link is replaced, never entered: nothing is
    // taken from it.
    struct stat st {};
    const bool real = ::lstat((out.package / p).c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
    if (known && real) {
      assembler.entry(revision_root / p, to, rel);
    } else {
      // Copies made beside the payload's writer are taken instead of
      // copying the revision's files again; the rest are clones.
      std::vector<pfs::PreparedCopy> under;
      const std::string prefix = p.generic_string() + "/";
      for (const auto& c : prepared)
        if (c.relative_path.starts_with(prefix)) under.push_back({c.relative_path.substr(prefix.size()), c.file});
      io([&] { pfs::clone_tree(revision_root / p, to, under); });
      io([&] {
        pfs::walk_tree(to, [&](const pfs::WalkEntry& e) {
          if (e.kind != pfs::EntryKind::File) return;
          if (auto m = pfs::regular_file_identity(e.path))
            out.made[e.relative_path.empty() ? rel : rel + "/" + e.relative_path] = *m;
        });
      });
    }
    out.relative_paths.push_back(rel);
    if (after_each) after_each();
  }
  return out;
}

VisiblePackageRecord AssembledPackage::record(const AssetRevisionRecord& revision, const fs::path& project_root,
                                              const fs::path& at) const {
  VisiblePackageRecord out{revision.revision_id, revision.package_snapshot_rel_path, {}};
  const fs::path source = project_root / checked_relative_path(revision.package_snapshot_rel_path, "revision snapshot");
  for (const auto& [rel, made_id] : made) {
    const fs::path p = checked_relative_path(rel, "visible file");
    const auto now = pfs::regular_file_identity(at / p);
    const auto own = pfs::regular_file_identity(source / p);
    // Changed since it was made: not the revision's bytes for sure.
    if (!now || !own || !now->same_content_as(made_id)) continue;
    out.files.push_back({rel, *now, *own});
  }
  return out;
}

bool package_shows_record(const AssetRecord& record, const VisiblePackageRecord& known) {
  const fs::path package(record.package_path);
  std::size_t seen = 0;
  try {
    for (const auto& rel : asset_visible_relative_paths(record)) {
      const fs::path p = package / checked_relative_path(rel, "visible file");
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
      bool same = true;
      io([&] {
        pfs::walk_tree(p, [&](const pfs::WalkEntry& e) {
          if (!same) return;
          if (e.kind == pfs::EntryKind::Link) {
            same = false;
            return;
          }
          if (e.kind != pfs::EntryKind::File) return;
          const VisibleFileIdentity* k = known.find(e.relative_path.empty() ? rel : rel + "/" + e.relative_path);
          const auto shown = pfs::regular_file_identity(e.path);
          same = k && shown && shown->same_content_as(k->visible);
          ++seen;
        });
      });
      if (!same) return false;
    }
  } catch (const LasError&) {
    return false;
  }
  return seen == known.files.size();
}

// ---------------------------------------------------------------- staging from a package

namespace {

struct PackageStager {
  std::optional<VisiblePackageRecord>* known = nullptr;
  fs::path revision;
  std::optional<KeptDataHash> kept;
  StagedAssetSnapshot* staged = nullptr;

  // The revision's file, shared into staging; false when no second name can
  // be had (another file system, too many links).
  bool share(const fs::path& source, const fs::path& to) {
    try {
      io([&] { pfs::share_file(source, to); });
      return true;
    } catch (const LasError&) {
      files::remove_file(to);
      return false;
    }
  }

  // Whether the hash state kept after the data folder's first file is about
  // the revision's file `own` at `rel`: the very file it was kept after, or,
  // once the project was copied or moved, a sealed file of that size and
  // modification time (the program never writes a sealed file; a copy that
  // keeps times keeps them).
  bool kept_state_is_about(const std::string& rel, const pfs::FileIdentity& own, bool moved) const {
    if (!kept || rel != kept->blob_path + "/" + kept->first.name || own.size != kept->first.size) return false;
    if (own == kept->identity) return true;
    if (!moved) return false;
    struct stat st {};
    const fs::path source = revision / checked_relative_path(rel, "visible file");
    return ::lstat(source.c_str(), &st) == 0 && (st.st_mode & 0222) == 0 && own.size == kept->identity.size &&
           own.mtime_ns == kept->identity.mtime_ns;
  }

  // A visible file whose identity is not the one recorded, as a copy, a
  // restore or a move of the project leaves it (another inode, but the size
  // and modification time recorded, and so for its revision's file), known
  // by its bytes to be the revision's: the data folder's first file read
  // once against the hash state kept after it, any other compared with the
  // revision's file. Nothing is written to know it.
  bool moved_unchanged(const fs::path& from, const fs::path& source, const std::string& rel,
                       const pfs::FileIdentity& shown, const pfs::FileIdentity& own, const VisibleFileIdentity& k) {
    if (shown.size != own.size || shown.size != k.visible.size || shown.mtime_ns != k.visible.mtime_ns ||
        own.size != k.revision.size || own.mtime_ns != k.revision.mtime_ns)
      return false;
    try {
      if (kept_state_is_about(rel, own, /*moved=*/true))
        return quarvel_platform::hash::holds_first_file(from.parent_path(), "asset-data", kept->first);
      return pfs::same_file_bytes(from, source);
    } catch (const std::exception&) {
      return false;
    }
  }

  void learn(const std::string& rel, const pfs::FileIdentity& shown, const pfs::FileIdentity& own) {
    auto& files = (*known)->files;
    for (auto& f : files)
      if (f.path == rel) {
        f.visible = shown;
        f.revision = own;
        return;
      }
    files.push_back({rel, shown, own});
  }

  void file(const fs::path& from, const fs::path& to, const std::string& rel) {
    if (*known) {
      const fs::path source = revision / checked_relative_path(rel, "visible file");
      const auto shown = pfs::regular_file_identity(from);
      const auto own = pfs::regular_file_identity(source);
      const VisibleFileIdentity* k = (*known)->find(rel);
      const bool recorded = k && unchanged_since_published(shown, own, *k);
      const bool by_bytes = !recorded && k && shown && own && moved_unchanged(from, source, rel, *shown, *own, *k);
      if ((recorded || by_bytes) && share(source, to)) {
        if (by_bytes) learn(rel, *shown, *own);
        // The hash kept after this file holds while the file is the one it
        // was kept after.
        if (kept_state_is_about(rel, *own, by_bytes))
          if (auto taken = pfs::regular_file_identity(to))
            staged->shared_first_file = SharedFirstFile{kept->blob_path, *taken, kept->first};
        return;
      }
      files::copy_file(from, to);
      // The visible file holds the bytes of its copy, which becomes the new
      // revision's file: the package takes it as it is, unless it changes.
      const auto copied = pfs::regular_file_identity(to);
      const auto after = pfs::regular_file_identity(from);
      if (shown && copied && after && shown->same_content_as(*after)) learn(rel, *shown, *copied);
      return;
    }
    files::copy_file(from, to);
  }

  void tree(const fs::path& from, const fs::path& to, const std::string& rel) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) throw LasError::os(errno);
    rebuild_folder(from, to, rel, st.st_mode,
                   [this](const fs::path& f, const fs::path& t, const std::string& r) { file(f, t, r); });
  }
};

}  // namespace

StagedAssetSnapshot stage_existing_asset_root(const fs::path& project_root, const AssetRecord& asset) {
  StagedAssetSnapshot staged = stage_project_asset_root(project_root, asset.id);
  std::optional<VisiblePackageRecord> known = load_visible_package_record(project_root, asset.id);
  stage_existing_asset_files(project_root, asset, staged, known);
  return staged;
}

void stage_existing_asset_files(const fs::path& project_root, const AssetRecord& asset, StagedAssetSnapshot& staged,
                                std::optional<VisiblePackageRecord>& known) {
  fs::path package(asset.package_path);
  PackageStager stager;
  stager.staged = &staged;
  stager.known = &known;
  if (known) {
    stager.revision = project_root / checked_relative_path(known->revision_path, "revision snapshot");
    stager.kept = load_kept_data_hash(project_root, asset.id, known->revision_id);
  }
  for (const auto& rel : asset_visible_relative_paths(asset)) {
    fs::path p = checked_relative_path(rel, "bulk data descriptor");
    const fs::path from = package / p;
    if (!files::exists(from)) continue;
    struct stat st {};
    // A link at the entry itself is copied as it resolves, as before.
    if (::lstat(from.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !known) {
      files::copy_path(from, staged.root / p);
    } else if (S_ISDIR(st.st_mode)) {
      files::create_dirs((staged.root / p).parent_path());
      stager.tree(from, staged.root / p, rel);
    } else {
      files::create_dirs((staged.root / p).parent_path());
      stager.file(from, staged.root / p, rel);
    }
  }
}

}  // namespace quarvel_project::project::inline catalog
