#include "quarvel_package/storage/writer.hpp"

#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_package/metadata/package_metadata.hpp"
#include "quarvel_package/storage/curve_file.hpp"
#include "quarvel_package/storage/files.hpp"
#include "quarvel_package/storage/paths.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/hash/siphash.hpp"
#include "quarvel_platform/parallel/parallel.hpp"

namespace quarvel_package::storage {

namespace parallel = quarvel_platform::parallel;
using quarvel_core::LasError;
using quarvel_core::dto::revision_token_for_bytes;
namespace json = quarvel_platform::json;

namespace {

// One step of the platform's file layer, its errno the Io kind.
template <typename F>
decltype(auto) layer_step(F&& step) {
  try {
    return std::forward<F>(step)();
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

// Encoded curve file bytes as a new file.
void write_curve_file(const fs::path& path, const quarvel_platform::parquet::EncodedFile& encoded) {
  try {
    quarvel_platform::parquet::write_encoded_file(path, encoded);
  } catch (const quarvel_platform::parquet::Error& e) {
    if (e.is_io()) throw LasError::os(e.os_error());
    throw LasError::storage(e.what());
  }
}

// The visible file `target` built whole at its ".next" name from `source`.
quarvel_platform::fs::StagedFile built_beside(const fs::path& source, const fs::path& target) {
  quarvel_platform::fs::StagedFile next(with_extension(target, "next"), target);
  files::copy_file(source, next.path());
  return next;
}

// The visible files replaced by the files built for them, one step each
// (quarvel_platform::fs::place_entries): a failure puts back the ones
// already replaced. What they replaced ends at the built names, which go
// with the staged files.
void replace_visible_files(std::vector<quarvel_platform::fs::StagedFile>& built) {
  std::vector<quarvel_platform::fs::EntryMove> moves;
  for (const auto& f : built) moves.push_back({f.path(), f.destination()});
  layer_step([&] { quarvel_platform::fs::place_entries(moves, /*put_back=*/true); });
}

}  // namespace

metadata::PackageMetadata write_package_files(const LasFile& file, const fs::path& root, bool overwrite,
                                              const CurveFileObserver& on_curve_file) {
  validate_edit_state(file);

  std::optional<LasFile> previous;
  if (overwrite && files::exists(root)) {
    try {
      previous = open_package(root).file();
    } catch (const LasError&) {
      // Nothing readable there: a first write.
    }
  }
  std::optional<RevisionToken> parent;
  try {
    parent = current_package_head_revision(root);
  } catch (const LasError&) {
  }

  emit_debug_event("writing LAS package", root);
  metadata::PackageMetadata package_metadata = metadata::package_metadata_for(file, 1);
  std::string metadata_text = quarvel_core::pretty_json(package_metadata);

  if (!overwrite && files::exists_no_follow(root))
    throw LasError::storage(fmt::format("output directory '{}' already exists", display_text(root)));
  // A folder this write creates goes again when the write fails, so that the
  // same command can be run again; an existing one is never removed.
  const bool created_root = !files::exists_no_follow(root);
  files::create_dirs(root);
  try {
    // A folder made just now has no visible files to back up: its curve
    // file is written a second time from the encoded bytes, beside the
    // revision's and its hash, into a staging folder of its own, and moved
    // in once the revision is recorded, instead of being copied from the
    // revision afterwards.
    std::optional<quarvel_platform::fs::StagedFolder> visible;
    CurveFileObserver observer = on_curve_file;
    if (created_root) {
      const std::string token =
          revision_token_for_bytes("package-visible", fmt::format("{}:{}", display_text(root), now_unix_nanos())).text;
      visible.emplace(layer_step(
          [&] { return quarvel_platform::fs::StagedFolder(package_history_staging_dir(root) / token, {}); }));
      observer = [&](const fs::path& path, const quarvel_platform::parquet::EncodedFile& encoded) {
        if (!on_curve_file) return write_curve_file(curves_path(visible->path()), encoded);
        parallel::parallel_invoke([&] { write_curve_file(curves_path(visible->path()), encoded); },
                                  [&] { on_curve_file(path, encoded); });
      };
    }
    StagedPackageSnapshot snapshot =
        stage_package_snapshot(root, metadata_text, file.curves.items, file.index.curve_id, observer);
    PackageDiffSummary diff = diff_package_files(previous ? &*previous : nullptr, file);
    auto [revision, revision_dir] = record_package_revision(root, snapshot, parent, diff);
    if (visible) {
      std::vector<quarvel_platform::fs::StagedFile> built;
      built.push_back(built_beside(metadata_path(revision_dir), metadata_path(root)));
      built.emplace_back(curves_path(visible->path()), curves_path(root));
      replace_visible_files(built);
    } else {
      materialize_package_head_from_revision(root, revision_dir);
    }
    write_package_revision_head(root, revision);
  } catch (...) {
    if (created_root) {
      try {
        files::remove_tree(root);
      } catch (const LasError&) {
      }
    }
    throw;
  }
  return package_metadata;
}

void validate_edit_state(const LasFile& file) {
  if (file.curves.is_empty()) throw LasError::validation("LAS file must contain at least one curve");
  if (!file.curves.contains(file.index.curve_id))
    throw LasError::validation(fmt::format("index curve '{}' is missing from LAS curves", file.index.curve_id));
  std::uint64_t rows = file.row_count();
  for (const auto& c : file.curves)
    if (c.data.size() != rows)
      throw LasError::validation(
          fmt::format("curve '{}' has {} rows but expected {}", c.mnemonic, c.data.size(), rows));
  metadata::validate_canonical_metadata(file);
}

PackageSession write_bundle(const LasFile& file, const fs::path& root) { return write_package(file, root); }
PackageSession write_package(const LasFile& file, const fs::path& root) {
  write_package_files(file, root, false);
  return open_package(root);
}
PackageSession write_package_overwrite(const LasFile& file, const fs::path& root) {
  write_package_files(file, root, true);
  return open_package(root);
}

namespace {

// The hash's head: the prefix, 0xFF and the byte count as u64 little endian.
void begin_blob_hash(quarvel_platform::hash::SipHasher13& h, std::string_view prefix, std::uint64_t n) {
  h.update(prefix);
  h.update_byte(0xff);
  unsigned char le[8];
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(n >> (8 * i));
  h.update(std::string_view(reinterpret_cast<const char*>(le), 8));
}

}  // namespace

std::string stable_blob_hash(std::string_view prefix, std::string_view bytes) {
  quarvel_platform::hash::SipHasher13 h;
  begin_blob_hash(h, prefix, bytes.size());
  h.update(bytes);
  return fmt::format("{}-{:016x}", prefix, h.finish());
}

std::string stable_blob_hash(std::string_view prefix, const quarvel_platform::parquet::EncodedFile& bytes) {
  quarvel_platform::hash::SipHasher13 h;
  begin_blob_hash(h, prefix, bytes.size());
  for (const auto& piece : bytes.pieces) h.update(piece);
  return fmt::format("{}-{:016x}", prefix, h.finish());
}

std::pair<std::uint64_t, std::string> stable_blob_file_hash(std::string_view prefix, const fs::path& path) {
  quarvel_platform::hash::SipHasher13 h;
  std::uint64_t size = 0;
  const std::uint64_t seen = files::read_blocks(
      path,
      [&](std::uint64_t n) {
        size = n;
        begin_blob_hash(h, prefix, n);
      },
      [&](std::string_view block) { h.update(block); });
  if (seen != size) throw LasError::io(fmt::format("file '{}' changed size while it was hashed", display_text(path)));
  return {size, fmt::format("{}-{:016x}", prefix, h.finish())};
}

StagedPackageSnapshot stage_package_snapshot(const fs::path& root, std::string_view metadata_text,
                                             const std::vector<quarvel_core::asset::CurveItem>& curves,
                                             std::string_view index_name, const CurveFileObserver& on_curve_file) {
  std::string token =
      revision_token_for_bytes("package-stage", fmt::format("{}:{}", display_text(root), now_unix_nanos())).text;
  const fs::path staging = package_history_staging_dir(root) / token;
  StagedPackageSnapshot s{staging, layer_step([&] { return quarvel_platform::fs::StagedFolder(staging, {}); }),
                          std::nullopt, std::nullopt};
  files::write_bytes(metadata_path(s.root), metadata_text);
  s.metadata_blob = PackageBlobRef{"metadata.json", "application/json", metadata_text.size(),
                                   stable_blob_hash("metadata-blob", metadata_text)};
  // Encoded whole in memory (every page at once), then written and hashed
  // from the same bytes at once: nothing is read back. The caller's hash of
  // the same bytes runs beside ours.
  const fs::path parquet_path = curves_path(s.root);
  const quarvel_platform::parquet::EncodedFile encoded = encode_parquet_curves(curves, index_name);
  std::string parquet_hash;
  parallel::parallel_invoke(
      [&] { write_curve_file(parquet_path, encoded); },
      [&] {
        parallel::parallel_invoke([&] { parquet_hash = stable_blob_hash("parquet-blob", encoded); },
                                  [&] {
                                    if (on_curve_file) on_curve_file(parquet_path, encoded);
                                  });
      });
  s.parquet_blob =
      PackageBlobRef{"curves.parquet", "application/vnd.apache.parquet", encoded.size(), std::move(parquet_hash)};
  return s;
}

std::pair<RevisionToken, fs::path> record_package_revision(const fs::path& root, StagedPackageSnapshot& snapshot,
                                                           const std::optional<RevisionToken>& parent,
                                                           const PackageDiffSummary& diff) {
  PackageRevisionRecord rec;
  rec.created_at_unix_seconds = now_unix_seconds();
  // A snapshot staged elsewhere is measured from its files.
  if (snapshot.metadata_blob) {
    rec.metadata_blob = *snapshot.metadata_blob;
  } else {
    std::string metadata_bytes = files::read_bytes(metadata_path(snapshot.root));
    rec.metadata_blob = {"metadata.json", "application/json", metadata_bytes.size(),
                         stable_blob_hash("metadata-blob", metadata_bytes)};
  }
  if (snapshot.parquet_blob) {
    rec.parquet_blob = *snapshot.parquet_blob;
  } else {
    std::string parquet_bytes = files::read_bytes(curves_path(snapshot.root));
    rec.parquet_blob = {"curves.parquet", "application/vnd.apache.parquet", parquet_bytes.size(),
                        stable_blob_hash("parquet-blob", parquet_bytes)};
  }

  fs::path revisions = package_history_revisions_dir(root);
  files::create_dirs(revisions);
  // Identical files written twice within one second would get the identifier
  // of the revision already recorded: never replace that revision, never name
  // a revision its own parent; such a write takes the next free identifier.
  std::string seed = fmt::format("{}:{}:{}", rec.metadata_blob.content_hash, rec.parquet_blob.content_hash,
                                 rec.created_at_unix_seconds);
  RevisionToken id = revision_token_for_bytes("package-revision", seed);
  for (std::uint64_t n = 1; files::exists_no_follow(revisions / id.text) || (parent && *parent == id); ++n)
    id = revision_token_for_bytes("package-revision", fmt::format("{}:{}", seed, n));

  rec.revision_id = id;
  rec.parent_revision_id = parent;
  rec.package_root = display_text(root);
  rec.diff_summary = diff;
  rec.change_summary = summarize_package_diff(diff);

  fs::path dir = revisions / id.text;
  layer_step([&] { snapshot.staged.publish_to(dir, {}); });
  files::write_bytes(dir / "revision.json", quarvel_core::pretty_json(rec));
  return {id, dir};
}

void materialize_package_head_from_revision(const fs::path& root, const fs::path& revision_dir) {
  files::create_dirs(root);
  // Both files built before either is replaced: a failure to build one
  // leaves the package as it was.
  std::vector<quarvel_platform::fs::StagedFile> built;
  built.push_back(built_beside(metadata_path(revision_dir), metadata_path(root)));
  built.push_back(built_beside(curves_path(revision_dir), curves_path(root)));
  replace_visible_files(built);
}

void write_package_revision_head(const fs::path& root, const RevisionToken& revision) {
  files::create_dirs(package_history_root(root));
  std::string text = quarvel_core::pretty_json(PackageRevisionHead{revision});
  fs::path head = package_history_head_path(root);
  quarvel_platform::fs::StagedFile tmp(with_extension(head, "tmp"), head);
  layer_step([&] {
    tmp.write(text, {.mode = 0666});
    tmp.publish();
  });
}

}  // namespace quarvel_package::storage
