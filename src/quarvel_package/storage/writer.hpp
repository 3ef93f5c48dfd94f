#pragma once
// Writing a log package: check the document, stage both files, record an
// immutable revision, replace the visible files, move the head, reopen.
// The visible files are replaced as every visible entry is
// (quarvel_platform/fs/transaction.hpp: place_entries).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_core/dto/ids.hpp"
#include "quarvel_package/metadata/package_metadata.hpp"
#include "quarvel_package/storage/diff.hpp"
#include "quarvel_package/storage/package.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/parquet/parquet.hpp"

namespace quarvel_package::storage {

namespace fs = std::filesystem;

struct PackageBlobRef {
  std::string relative_path;
  std::string media_type;
  std::uint64_t byte_count = 0;
  std::string content_hash;
  friend bool operator==(const PackageBlobRef&, const PackageBlobRef&) = default;
};

constexpr auto json_record(PackageBlobRef*) {
  using namespace quarvel_platform::json;
  return record<PackageBlobRef>("PackageBlobRef", field("relative_path", &PackageBlobRef::relative_path),
                                field("media_type", &PackageBlobRef::media_type),
                                field("byte_count", &PackageBlobRef::byte_count),
                                field("content_hash", &PackageBlobRef::content_hash));
}

// "revision.json" of one revision folder; written, never read back.
struct PackageRevisionRecord {
  RevisionToken revision_id;
  std::optional<RevisionToken> parent_revision_id;
  std::string package_root;
  std::uint64_t created_at_unix_seconds = 0;
  PackageBlobRef metadata_blob;
  PackageBlobRef parquet_blob;
  PackageDiffSummary diff_summary;
  std::string change_summary;
};

constexpr auto json_record(PackageRevisionRecord*) {
  using namespace quarvel_platform::json;
  using R = PackageRevisionRecord;
  return record<R>("PackageRevisionRecord", field("revision_id", &R::revision_id),
                   optional("parent_revision_id", &R::parent_revision_id), field("package_root", &R::package_root),
                   field("created_at_unix_seconds", &R::created_at_unix_seconds),
                   field("metadata_blob", &R::metadata_blob), field("parquet_blob", &R::parquet_blob),
                   field("diff_summary", &R::diff_summary), field("change_summary", &R::change_summary));
}

// The staging folder of one write, holding its two files, with their blob
// references taken from the bytes as they were written (so the revision
// step need not read them back).
struct StagedPackageSnapshot {
  fs::path root;
  // Removed unless the revision takes it.
  quarvel_platform::fs::StagedFolder staged;
  std::optional<PackageBlobRef> metadata_blob;
  std::optional<PackageBlobRef> parquet_blob;
};

// The guard of every write: curves present, index curve among them, equal
// cell counts, then the canonical checks. Throws a validation LasError.
void validate_edit_state(const LasFile& file);

// A new package; an existing root is refused.
PackageSession write_bundle(const LasFile& file, const fs::path& root);
PackageSession write_package(const LasFile& file, const fs::path& root);
// Over an existing root, compared with the document stored there.
PackageSession write_package_overwrite(const LasFile& file, const fs::path& root);
// Sees "curves.parquet" as it is written: its path and its bytes (held in
// memory, in order), beside the write's own hash of them, so a caller hashes
// the file without reading it back. The file at the path is complete only
// once the write returns: the observer takes what it needs from the bytes.
using CurveFileObserver =
    std::function<void(const fs::path& curves_file, const quarvel_platform::parquet::EncodedFile& bytes)>;

// The write itself (`overwrite` as write_package_overwrite, else as
// write_package), returning the metadata it wrote without reading the
// package back.
metadata::PackageMetadata write_package_files(const LasFile& file, const fs::path& root, bool overwrite,
                                              const CurveFileObserver& on_curve_file = {});

// "{prefix}-{16 hex}" of SipHash-1-3 (zero keys) over the prefix, 0xFF, the
// byte count as u64 little endian and the bytes.
std::string stable_blob_hash(std::string_view prefix, std::string_view bytes);
// The same of bytes held in pieces.
std::string stable_blob_hash(std::string_view prefix, const quarvel_platform::parquet::EncodedFile& bytes);
// The same of a file's bytes, read in blocks; with the byte count.
std::pair<std::uint64_t, std::string> stable_blob_file_hash(std::string_view prefix, const fs::path& path);

// Steps of the write, in order.
// The curve file is written from the document's curves, without a table
// copied from them.
StagedPackageSnapshot stage_package_snapshot(const fs::path& root, std::string_view metadata_text,
                                             const std::vector<quarvel_core::asset::CurveItem>& curves,
                                             std::string_view index_name, const CurveFileObserver& on_curve_file = {});
// Returns the new revision's identifier and its folder.
std::pair<RevisionToken, fs::path> record_package_revision(const fs::path& root, StagedPackageSnapshot& snapshot,
                                                           const std::optional<RevisionToken>& parent,
                                                           const PackageDiffSummary& diff);
// Makes the revision's two files the visible ones: each built whole at its
// ".next" name, then put in place by one step (a failure puts back the
// ones already replaced; a file that cannot be built fails before any is).
void materialize_package_head_from_revision(const fs::path& root, const fs::path& revision_dir);
void write_package_revision_head(const fs::path& root, const RevisionToken& revision);

}  // namespace quarvel_package::storage
