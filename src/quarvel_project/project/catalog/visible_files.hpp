#pragma once
// Making a revision visible in its package folder under "assets": each entry
// is built under its temporary ".next" path and traded for its visible name
// in one step, and the entry it replaces is put aside in a backup folder, to
// be put back when the replace fails.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/catalog/publication_journal.hpp"
#include "quarvel_project/project/catalog/revision_state.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

// "assets/{kind folder}/{id}.laspkg" for logs, "{id}.quarvel-asset" otherwise,
// relative to the project root.
fs::path asset_package_rel_path(AssetKind kind, const AssetId& id);

// "metadata.json", "asset_manifest.json", then each bulk data descriptor's
// path in order, each once. Paths are checked before use (Validation kind).
std::vector<std::string> asset_visible_relative_paths(const AssetRecord& asset);

// One visible entry: its copy in the revision, its visible destination, and
// its path relative to the package folder (which also names its backup).
struct ArtifactMapping {
  fs::path source;
  fs::path destination;
  std::string relative_path;
};

std::vector<ArtifactMapping> artifact_mappings_for_asset(const AssetRecord& asset, const fs::path& revision_root);

// Replaces every destination by a copy of its source. On a failure every
// destination already replaced is put back from its backup, or removed when
// it had none, and the error is returned; the backup folder stays.
void materialize_project_visible_files(const fs::path& project_root, const std::vector<ArtifactMapping>& mappings);

// Puts each backed-up destination back (a copy); a destination without a
// backup is removed when `remove_unbacked` (it did not exist before), else
// left alone. The backup folder stays.
void restore_project_visible_files(const fs::path& backup_root, const std::vector<ArtifactMapping>& mappings,
                                   bool remove_unbacked = false);

// Removes the asset's visible paths from its package folder.
void clear_project_visible_files(const AssetRecord& asset);

// A new staging folder for `asset`, holding copies of its visible files.
// A visible file that is still the one the last publication made from its
// revision (see VisiblePackageRecord) is taken from the revision instead,
// sharing its bytes (a clone, else a hard link; the layer's shared-file rule
// keeps writers off it); any other is copied from the package.
StagedAssetSnapshot stage_existing_asset_root(const fs::path& project_root, const AssetRecord& asset);
// The same into a staging folder already held for the asset.
void stage_existing_asset_files(const fs::path& project_root, const AssetRecord& asset, StagedAssetSnapshot& staged);

// One step of the replace protocol as the journal of a publication records
// it, before the step: entry `entry` was built under its temporary path as
// the file or folder (device, inode), and had a visible predecessor or not.
struct SwapStep {
  std::size_t entry = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool existed = false;
};
std::string swap_step_line(const SwapStep& step);
std::optional<SwapStep> parse_swap_step_line(const std::string& line);

// The replace protocol for the entries of one package.
class VisibleFilesSwap {
 public:
  VisibleFilesSwap(fs::path project_root, std::vector<ArtifactMapping> mappings);
  VisibleFilesSwap(const VisibleFilesSwap&) = delete;
  VisibleFilesSwap& operator=(const VisibleFilesSwap&) = delete;

  // Visible files that still hold the bytes of the revision files `record`
  // names (the record of the package as it is) move into the new entries by
  // a new link instead of being copied again.
  void take_unchanged_from(const VisiblePackageRecord* record) { record_ = record; }
  // Journals the swap: `first_line` gives the journal's first line from the
  // backup folder's name (see publication_journal.hpp), and each step is
  // recorded before it is taken.
  void journal_as(std::function<std::string(const std::string& backup_name)> first_line) {
    first_line_ = std::move(first_line);
  }

  // Replaces every entry; on a failure puts every touched entry back and
  // rethrows (the backup folder stays, the journal is settled).
  void run();
  // After a successful run: every entry back as it was before.
  void put_back();
  // The end of a publication: the backup folder goes (one that will not go
  // is left for a later sweep), and the journal with it.
  void finish();

  const fs::path& backup_root() const { return backup_; }
  // The identities of the files of the new entries, still as this swap made
  // them, with those of their revision files.
  VisiblePackageRecord visible_record(const AssetRevisionId& revision_id, const std::string& revision_rel) const;

 private:
  void swap_entry(std::size_t i);
  void build(const fs::path& from, const fs::path& to, const std::string& rel, bool take_unchanged);
  void place_file(const fs::path& from, const fs::path& to, const std::string& rel, bool take_unchanged);

  fs::path root_;
  fs::path package_;
  std::vector<ArtifactMapping> mappings_;
  const VisiblePackageRecord* record_ = nullptr;
  std::function<std::string(const std::string&)> first_line_;
  fs::path backup_;
  PublicationJournal journal_;
  std::vector<SwapStep> steps_;
  std::map<std::string, FileIdentity> placed_;
};

// Puts back the entries of a swap that stopped after `steps` (the journal
// of a killed run, or a failure in this one), last step first: an entry that
// was replaced gets its old content back from the backup folder (or from
// where the exchange left it; from `previous_revision`, when given, if the
// backup is gone); one that had none is removed; every temporary path goes.
void put_back_swapped_entries(const fs::path& package, const fs::path& backup_root,
                              const std::vector<std::string>& relative_paths, const std::vector<SwapStep>& steps,
                              const std::optional<fs::path>& previous_revision);

// A backup folder of a publication under ".quarvel/staging", held by this
// run: a fresh "project-materialize-backup" name, `before` called with it
// before the folder is made (to journal it).
fs::path create_visible_files_backup(const fs::path& project_root,
                                     const std::function<void(const std::string& name)>& before = {});
// Removes such a folder (released first); one that will not go is left.
void discard_visible_files_backup(const fs::path& backup);

// The record of a package whose entries were all just made from `revision`
// (a whole copy of them): every file's identity beside its revision file's.
VisiblePackageRecord visible_record_of_package(const fs::path& project_root, const AssetRecord& record,
                                               const AssetRevisionRecord& revision);

}  // namespace quarvel_project::project::inline catalog
