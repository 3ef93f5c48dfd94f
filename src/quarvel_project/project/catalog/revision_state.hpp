#pragma once
// What the publication keeps about an asset's files beside its revisions,
// under ".quarvel/revision-state/{asset}/", outside every byte a revision,
// a package or the catalog holds: the identity of each visible file as the
// publication made it (so that staging knows whether it is still the
// revision's own bytes), and the content hash state after the first file of
// a revision's data folder (so that a later revision with the same file need
// not read it again). Either may be missing or stale: it is checked against
// the files before use, and without it the files are copied and hashed as
// they would be anyway.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/hash/resumable_tree_hash.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;
using quarvel_platform::fs::FileIdentity;
using quarvel_platform::hash::FirstFileState;

// ".quarvel/revision-state/{asset}" below the project root.
fs::path revision_state_folder(const fs::path& project_root, const AssetId& asset_id);

// The hash state after the first file of a revision's data folder, with the
// identity of that file in the revision when the state was kept.
struct KeptDataHash {
  std::string blob_path;  // the data blob, relative to the revision ("store")
  FirstFileState first;
  FileIdentity identity;
};

void save_kept_data_hash(const fs::path& project_root, const AssetId& asset_id, const AssetRevisionId& revision_id,
                         const KeptDataHash& kept);
// None when nothing was kept or it cannot be read.
std::optional<KeptDataHash> load_kept_data_hash(const fs::path& project_root, const AssetId& asset_id,
                                                const AssetRevisionId& revision_id);

// One file of a visible package: its identity when the publication made it,
// and that of the revision's file whose bytes it holds.
struct VisibleFileIdentity {
  std::string path;  // relative to the package folder, "/"-separated
  FileIdentity visible;
  FileIdentity revision;
};

struct VisiblePackageRecord {
  AssetRevisionId revision_id;
  std::string revision_path;  // the revision folder, relative to the project root
  std::vector<VisibleFileIdentity> files;

  const VisibleFileIdentity* find(const std::string& path) const;
};

void save_visible_package_record(const fs::path& project_root, const AssetId& asset_id,
                                 const VisiblePackageRecord& record);
std::optional<VisiblePackageRecord> load_visible_package_record(const fs::path& project_root, const AssetId& asset_id);
// Before the package changes: a record that no longer holds must not be
// taken for the new files.
void forget_visible_package_record(const fs::path& project_root, const AssetId& asset_id);

// Removes what was kept for revisions of the asset other than `keep` (none:
// every revision's).
void prune_kept_data_hashes(const fs::path& project_root, const AssetId& asset_id,
                            const std::optional<AssetRevisionId>& keep);

}  // namespace quarvel_project::project::inline catalog
