#pragma once
// Staging folders, the immutable revision store and the project's content
// hashes. A new version is staged under ".quarvel/staging/{asset}/", moved by
// one rename into ".quarvel/asset-revisions/{asset}/{revision}" and recorded
// as an `asset_revisions` row once its files are visible.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/fs/prepared_copy.hpp"
#include "quarvel_platform/hash/content_hash.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/diff_summary.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project/catalog/revision_state.hpp"

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

class QuarvelProject;

inline constexpr const char* kHiddenFolder = ".quarvel";
inline constexpr const char* kStagingFolder = "staging";
inline constexpr const char* kRevisionsFolder = "asset-revisions";

// A payload file or folder measured and hashed ("asset-data") from the bytes
// its writer wrote, so the revision need not read it back.
struct WrittenAssetBlob {
  std::string relative_path;
  std::uint64_t byte_count = 0;
  std::string content_hash;
  // The hash state after the folder's first file, when the writer streamed
  // it (kept beside the revision for later revisions with the same file).
  std::optional<FirstFileState> first_file = std::nullopt;
};

// The first file of a staged data folder taken unchanged from the revision
// the package was staged from (see stage_existing_asset_root), with the hash
// state kept there after it: the new revision's hash resumes from it while
// the staged file is still the one taken (`staged`).
struct SharedFirstFile {
  std::string blob_path;
  FileIdentity staged;
  FirstFileState first;
};

// The staging folder of one asset version. Discarding it leaves the folder.
struct StagedAssetSnapshot {
  fs::path root;
  std::optional<WrittenAssetBlob> written_data;
  // Files of the payload already copied once beside their writer (paths
  // relative to `root`, byte for byte the staged ones): the visible package
  // takes them instead of copying the revision's again.
  std::vector<quarvel_platform::fs::PreparedCopy> prepared_copies;
  std::optional<SharedFirstFile> shared_first_file = std::nullopt;
};

struct AssetBlobRef {
  std::string relative_path;
  std::string media_type;
  std::uint64_t byte_count = 0;
  std::string content_hash;
  friend bool operator==(const AssetBlobRef&, const AssetBlobRef&) = default;
};

constexpr auto json_record(AssetBlobRef*) {
  using namespace quarvel_platform::json;
  using R = AssetBlobRef;
  return record<R>("AssetBlobRef", field("relative_path", &R::relative_path), field("media_type", &R::media_type),
                   field("byte_count", &R::byte_count), field("content_hash", &R::content_hash));
}

struct AssetRevisionRecord {
  AssetRevisionId revision_id;
  AssetId asset_id;
  AssetId logical_asset_id;
  AssetKind asset_kind = AssetKind::Log;
  std::optional<AssetRevisionId> parent_revision_id;
  std::string package_snapshot_rel_path;
  std::uint64_t created_at_unix_seconds = 0;
  AssetBlobRef metadata_blob;
  AssetBlobRef data_blob;
  AssetDiffSummary diff_summary;
  std::string change_summary;
  // Not part of the record: the hash state after the data folder's first
  // file, from the build (or carried on from the revision that file was
  // shared from, when the data blob is another entry), kept beside the
  // revision once it is published.
  std::optional<KeptDataHash> kept_data_hash = std::nullopt;
  // The record's own fields.
  friend bool operator==(const AssetRevisionRecord& a, const AssetRevisionRecord& b) {
    return a.revision_id == b.revision_id && a.asset_id == b.asset_id && a.logical_asset_id == b.logical_asset_id &&
           a.asset_kind == b.asset_kind && a.parent_revision_id == b.parent_revision_id &&
           a.package_snapshot_rel_path == b.package_snapshot_rel_path &&
           a.created_at_unix_seconds == b.created_at_unix_seconds && a.metadata_blob == b.metadata_blob &&
           a.data_blob == b.data_blob && a.diff_summary == b.diff_summary && a.change_summary == b.change_summary;
  }
};

constexpr auto json_record(AssetRevisionRecord*) {
  using namespace quarvel_platform::json;
  using R = AssetRevisionRecord;
  return record<R>("AssetRevisionRecord", field("revision_id", &R::revision_id), field("asset_id", &R::asset_id),
                   field("logical_asset_id", &R::logical_asset_id), field("asset_kind", &R::asset_kind),
                   optional("parent_revision_id", &R::parent_revision_id),
                   field("package_snapshot_rel_path", &R::package_snapshot_rel_path),
                   field("created_at_unix_seconds", &R::created_at_unix_seconds),
                   field("metadata_blob", &R::metadata_blob), field("data_blob", &R::data_blob),
                   field("diff_summary", &R::diff_summary), defaulted("change_summary", &R::change_summary));
}

// ---------------------------------------------------------------- hashes

// SipHash-1-3 (zero keys) fed with texts (bytes + 0xFF) and byte strings
// (8-byte little-endian length + bytes), printed "{prefix}-{16 hex}".
using ProjectContentHasher = quarvel_platform::hash::ContentHasher;

std::string stable_project_blob_hash(std::string_view prefix, std::string_view bytes);
// The hash of a file or folder tree: its relative paths, kinds and contents.
std::string stable_project_path_hash(std::string_view prefix, const fs::path& path);
// stable_project_path_hash of a plain file holding `bytes`, from the bytes.
std::string stable_project_file_hash(std::string_view prefix, std::string_view bytes);
// A relative path as the walk hashes it: lossy UTF-8, "/" separators.
std::string project_hash_relative_text(const std::string& rel);
// Feeds the walk of `path` (relative to `base`) into a running hash.
void hash_path_into(const fs::path& base, const fs::path& path, ProjectContentHasher& hasher);
// A file's size, or the sum of the sizes of every file beneath a folder.
std::uint64_t path_byte_count(const fs::path& path);

// ---------------------------------------------------------------- staging

// A fresh, empty staging folder for a new version of `asset_id`, inside the
// asset's staging entry, which this run holds (catalog/staging.hpp) until it
// releases it.
StagedAssetSnapshot stage_project_asset_root(const fs::path& project_root, const AssetId& asset_id);

// The blob of the manifest's primary data descriptor (the first whose role is
// not "metadata", else the first), measured and hashed inside `staging_root`;
// taken from `written` when that is the same file or folder and its size (a
// folder's: its files' sizes summed) still agrees.
AssetBlobRef asset_primary_blob_ref(const AssetManifest& manifest, const fs::path& staging_root,
                                    const WrittenAssetBlob* written = nullptr);

// The same, resuming the hash of a data folder whose first file is `shared`
// (still the file taken), and giving the state after the folder's first file
// in `first` when one is known.
AssetBlobRef asset_primary_blob_ref(const AssetManifest& manifest, const fs::path& staging_root,
                                    const WrittenAssetBlob* written, const SharedFirstFile* shared,
                                    std::optional<FirstFileState>* first);

// Writes `manifest` into a revision built but not yet recorded in the
// catalog; its manifest hash, identity and folder follow the new file (the
// data is not hashed again).
void rewrite_unrecorded_revision_manifest(const fs::path& project_root, const AssetManifest& manifest,
                                          AssetRevisionRecord& revision);

// ".quarvel/asset-revisions/{asset}/{revision}".
std::string project_asset_revision_store_rel_path(const AssetId& asset_id, const AssetRevisionId& revision_id);

// Whether the catalog holds a revision row of this asset.
bool catalog_has_asset_revision(QuarvelProject& project, const AssetId& asset_id);

}  // namespace quarvel_project::project::inline catalog
