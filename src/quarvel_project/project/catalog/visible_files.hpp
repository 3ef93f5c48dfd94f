#pragma once
// The visible files of the publication (publication.hpp tells its life):
// package paths and visible paths, staging from a package, the visible
// entries of an asset assembled from a revision, and whether a package
// still shows what its record says.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarvel_platform/fs/prepared_copy.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/catalog/revision_state.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- package paths

// "assets/{kind folder}/{id}.laspkg" for logs, "{id}.quarvel-asset" otherwise,
// relative to the project root.
fs::path asset_package_rel_path(AssetKind kind, const AssetId& id);

// "metadata.json", "asset_manifest.json", then each bulk data descriptor's
// path in order, each once. Paths are checked before use (Validation kind).
std::vector<std::string> asset_visible_relative_paths(const AssetRecord& asset);

// One visible entry: its copy in the revision, its visible destination, and
// its path relative to the package folder.
struct ArtifactMapping {
  fs::path source;
  fs::path destination;
  std::string relative_path;
};

std::vector<ArtifactMapping> artifact_mappings_for_asset(const AssetRecord& asset, const fs::path& revision_root);

// ---------------------------------------------------------------- staging from a package

// A new staging folder for `asset`, holding copies of its visible files.
StagedAssetSnapshot stage_existing_asset_root(const fs::path& project_root, const AssetRecord& asset);
// The same into a staging folder already held for the asset. A visible file
// that still holds the bytes of the active revision's file is taken from the
// revision instead, sharing its bytes (a clone, else a hard link; the
// layer's shared-file rule keeps writers off it): known so by its identity
// in `known` (the record of the package), or, when the project was copied or
// moved since, by its bytes read once against the hash state kept with the
// revision; `known` then learns the file's new identity. Any other file is
// copied from the package.
void stage_existing_asset_files(const fs::path& project_root, const AssetRecord& asset, StagedAssetSnapshot& staged,
                                std::optional<VisiblePackageRecord>& known);

// ---------------------------------------------------------------- assembly

// The visible entries of one asset, built complete outside its package.
struct AssembledPackage {
  fs::path folder;         // holds each entry at its relative path
  fs::path package;        // where they go
  fs::path revision_root;  // what they were built from
  std::vector<std::string> relative_paths;
  // The identities of the files made, by path relative to the package.
  std::map<std::string, quarvel_platform::fs::FileIdentity> made;

  // The record of the package once its files are these (`at`: the package,
  // or the assembly while it is not placed yet): every file still as it was
  // made, beside its revision file.
  VisiblePackageRecord record(const AssetRevisionRecord& revision, const fs::path& project_root,
                              const fs::path& at) const;
};

// The visible entries of `record` built from `revision_root` in `folder`
// (made; its parent must exist). Files `known` shows unchanged since they
// were published from the revision's bytes are new links of the visible
// files; every other file is a clone of the revision's (an unshared copy
// where the file system shares no extents), or the `prepared` copy of it
// (paths relative to the revision). `after_each` runs after each entry.
AssembledPackage assemble_visible_entries(const AssetRecord& record, const fs::path& revision_root,
                                          const fs::path& folder, const VisiblePackageRecord* known,
                                          std::span<const quarvel_platform::fs::PreparedCopy> prepared,
                                          const std::function<void()>& after_each);

// Whether the package of `record` holds exactly the files `known` lists,
// each unchanged since it was made.
bool package_shows_record(const AssetRecord& record, const VisiblePackageRecord& known);

}  // namespace quarvel_project::project::inline catalog
