#include "quarvel_project/project/packages/written_log_package.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_package/storage/curve_file.hpp"
#include "quarvel_package/storage/diff.hpp"
#include "quarvel_package/storage/files.hpp"
#include "quarvel_package/storage/package.hpp"
#include "quarvel_package/storage/paths.hpp"
#include "quarvel_package/storage/writer.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/hash/content_hash.hpp"
#include "quarvel_platform/parallel/parallel.hpp"

namespace quarvel_project::project::inline packages {

namespace fs = std::filesystem;
namespace storage = quarvel_package::storage;
namespace files = quarvel_package::storage::files;
using quarvel_core::LasError;
using quarvel_core::asset::LasFile;
using quarvel_platform::hash::ContentHasher;

namespace {

template <typename F>
decltype(auto) io_step(F&& step) {
  try {
    return std::forward<F>(step)();
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

bool is_empty_folder(const fs::path& root) { return files::sorted_entry_names(root).empty(); }

// `bytes` as a new file at `path`, created as the curve file writer creates
// it. Its pages are handed to the disk at once: the publication flushes the
// file later, and by then most of it is on its way.
void write_new_file(const fs::path& path, const quarvel_platform::parquet::EncodedFile& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw LasError::os(errno);
  for (const auto piece : bytes.pieces) {
    std::size_t done = 0;
    while (done < piece.size()) {
      const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        throw LasError::os(err);
      }
      done += static_cast<std::size_t>(n);
    }
  }
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (::close(fd) != 0) throw LasError::os(errno);
}

WrittenLogPackage written_by_package_writer(const LasFile& file, const fs::path& root) {
  WrittenLogPackage out;
  out.metadata = storage::write_package_files(
      file, root, true, [&out](const fs::path&, const quarvel_platform::parquet::EncodedFile& curves) {
        out.curves_content_hash = asset_data_file_hash(curves);
        out.curves_byte_count = curves.size();
      });
  return out;
}

}  // namespace

std::string asset_data_file_hash(const quarvel_platform::parquet::EncodedFile& bytes) {
  ContentHasher h;
  h.text("asset-data");
  h.text("");
  h.text("file");
  h.bytes_header(bytes.size());
  for (const auto piece : bytes.pieces) h.raw(piece.data(), piece.size());
  return h.finish("asset-data");
}

WrittenLogPackage write_log_package_once(const LasFile& file, const fs::path& root) {
  if (!is_empty_folder(root)) return written_by_package_writer(file, root);
  // An empty folder holds no previous document and no head: the write has
  // no parent and the default differences.
  storage::validate_edit_state(file);
  storage::emit_debug_event("writing LAS package", root);
  WrittenLogPackage out;
  out.metadata = quarvel_package::metadata::package_metadata_for(file, 1);
  const std::string metadata_text = quarvel_core::pretty_json(out.metadata);
  const quarvel_platform::parquet::EncodedFile curves = storage::encode_parquet_curves(file.curves.items, file.index.curve_id);

  const std::string token = quarvel_core::dto::revision_token_for_bytes(
                                "package-stage",
                                fmt::format("{}:{}", storage::display_text(root), storage::now_unix_nanos()))
                                .text;
  const fs::path staging = storage::package_history_staging_dir(root) / token;
  storage::StagedPackageSnapshot snapshot{
      staging, io_step([&] { return quarvel_platform::fs::StagedFolder(staging, {}); }), std::nullopt, std::nullopt};
  files::write_bytes(storage::metadata_path(staging), metadata_text);
  snapshot.metadata_blob = storage::PackageBlobRef{"metadata.json", "application/json", metadata_text.size(),
                                                   storage::stable_blob_hash("metadata-blob", metadata_text)};
  // One write of the curve file; both hashes of it are taken from the same
  // bytes in memory meanwhile.
  std::string parquet_hash;
  quarvel_platform::parallel::parallel_invoke(
      [&] { write_new_file(storage::curves_path(staging), curves); },
      [&] {
        quarvel_platform::parallel::parallel_invoke(
            [&] { parquet_hash = storage::stable_blob_hash("parquet-blob", curves); },
            [&] { out.curves_content_hash = asset_data_file_hash(curves); });
      });
  out.curves_byte_count = curves.size();
  snapshot.parquet_blob = storage::PackageBlobRef{"curves.parquet", "application/vnd.apache.parquet", curves.size(),
                                                  std::move(parquet_hash)};

  const storage::PackageDiffSummary diff = storage::diff_package_files(nullptr, file);
  auto [revision, revision_dir] = storage::record_package_revision(root, snapshot, std::nullopt, diff);
  // The visible files are the revision's, byte for byte: second names of
  // them, where the package writer copies them (the folder becomes an
  // immutable asset revision, so nothing writes through either name).
  io_step([&] {
    quarvel_platform::fs::link_file(storage::metadata_path(revision_dir), storage::metadata_path(root));
    quarvel_platform::fs::link_file(storage::curves_path(revision_dir), storage::curves_path(root));
  });
  storage::write_package_revision_head(root, revision);
  return out;
}

}  // namespace quarvel_project::project::inline packages
