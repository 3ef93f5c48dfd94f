/*
 * Writes and reads a tiled volume kept as a folder with a manifest, an amplitude file and, if
 * wanted, an occupancy file. The writer builds everything in a staging folder: create makes the
 * data files at full size, tiles then go to offsets given by the tile geometry, in whatever order
 * they arrive, and finalize syncs, adds the manifest, checks the sizes and publishes the folder
 * under its real name. A streamed hash, once attached, is told of the same amplitude bytes at the
 * same offsets. The reader checks manifest and file sizes at open and then serves tiles as views
 * into a memory map or as copies through positional reads.
 */
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/process/test_stage.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/os_call.hpp"

namespace quarvel_seismic_runtime::storage::qmvol {

namespace fs = std::filesystem;
namespace sse = seismic_store_error;

namespace {

// A data file created exclusively at its full, zero-filled length.
int create_sized(const fs::path& path, std::uint64_t length) {
  // O_EXCL makes the open fail if the name is already there, so a file left by someone else is not
  // reused. The caller owns the returned descriptor.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw_os(errno);
  // ftruncate takes a signed length, so one above INT64_MAX would turn negative in the cast. It is
  // refused first.
  if (length > static_cast<std::uint64_t>(INT64_MAX) || ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    // The code is saved before close, which may change errno. In the oversized case ftruncate
    // never ran and errno means nothing, hence EFBIG.
    const int err = length > static_cast<std::uint64_t>(INT64_MAX) ? EFBIG : errno;
    ::close(fd);
    throw_os(err);
  }
  return fd;
}

std::uint64_t file_length(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw_os(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

void sync_data(int fd) {
  // A negative descriptor stands for a file the store does not have, so finalize can pass the
  // occupancy descriptor without asking.
  if (fd >= 0 && ::fdatasync(fd) != 0) throw_os(errno);
}

// Values the JSON writer stores as null and the reader then refuses.
void require_readable_back(const VolumeMetadata& v) {
  // Reports the first bad coordinate only: an axis of {100, NaN, NaN} names index 1.
  auto check_axis = [](const std::vector<double>& values, const char* name) {
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!std::isfinite(values[i]))
        throw SeismicStoreError::message(
            fmt::format("qmvol volume axis {} has a non-finite coordinate at index {}", name, i));
  };
  check_axis(v.axes.ilines, "ilines");
  check_axis(v.axes.xlines, "xlines");
  if (v.source.regularization && !std::isfinite(v.source.regularization->fill_value))
    throw SeismicStoreError::message("qmvol source regularization fill_value is not a finite number");
}

std::string grid_text(const TileGeometry& g) {
  return fmt::format("[{}, {}]", g.tile_grid_shape()[0], g.tile_grid_shape()[1]);
}

[[noreturn]] void outside_grid(const TileCoord& t, const TileGeometry& g) {
  throw SeismicStoreError::message(
      fmt::format("qmvol tile ({}, {}) is outside the tile grid {}", t.inline_tile, t.xline_tile, grid_text(g)));
}

}  // namespace

std::span<const float> bytes_as_f32_slice(std::span<const std::uint8_t> bytes, std::string_view store_format) {
  // A length of 12 bytes gives 3 floats, one of 10 is refused. The returned span points into the
  // caller's bytes and lives no longer than they do.
  if (bytes.size() % 4 != 0)
    throw SeismicStoreError::message(
        fmt::format("{} amplitude byte length is not f32 aligned: {}", store_format, bytes.size()));
  // Reading a float through a misaligned pointer is undefined behaviour, so the address is checked
  // before the cast.
  if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(float) != 0)
    throw SeismicStoreError::message(fmt::format("{} amplitude mapping is not aligned to f32", store_format));
  return {reinterpret_cast<const float*>(bytes.data()), bytes.size() / 4};
}

// pwrite may take fewer bytes than offered, so the loop moves the span and the offset on by what
// was written: if 1000 of 3200 bytes go out at offset 0, the next call offers 2200 at 1000. The
// file position is not used, so calls on one descriptor do not disturb each other through it. An
// empty span writes nothing.
void write_all_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset, std::string_view store_format) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) throw_os(errno);
    // Without this a call that writes nothing would repeat forever. There is no errno to report,
    // hence the code 0.
    if (n == 0) throw SeismicStoreError(sse::Io{0, fmt::format("failed to write {} bytes", store_format)});
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

// Replaces an existing file, unlike create_sized, so it can be run again over the remains of a
// failed attempt. Data is synced before the close.
void write_staged_file(const fs::path& path, std::string_view bytes, std::string_view store_format) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw_os(errno);
  try {
    write_all_at(fd, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 0, store_format);
    if (::fdatasync(fd) != 0) throw_os(errno);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Outside the try block, so that a failing close is not followed by a second close of the same
  // descriptor.
  if (::close(fd) != 0) throw_os(errno);
}

// ---------------------------------------------------------------- writer

QmvolWriter QmvolWriter::create(const fs::path& root, VolumeMetadata volume, const Shape3& tile_shape,
                                bool has_occupancy) {
  // Refused before the staging folder is touched. A dangling link at root counts as existing too.
  if (path_exists(root)) throw SeismicStoreError::store_already_exists(root);
  QmvolWriter w;
  w.root_ = root;
  // An unfinished store's folder stays where it is (the next run's writer
  // clears it); a link there is removed, not followed.
  w.staging_.emplace(os_call([&] {
    return quarvel_platform::fs::StagedFolder(quarvel_platform::paths::with_extension(root.native(), "qmvol.tmp"), root,
                                              quarvel_platform::fs::StagedFolder::Unpublished::keep);
  }));

  // Has to run before the next line moves volume into the manifest.
  require_readable_back(volume);
  w.manifest_ = QmvolManifest::make(std::move(volume), tile_shape, has_occupancy);
  validate_manifest(w.manifest_);
  w.geometry_ = w.manifest_.tile_geometry();
  // If a later step throws, the destructor of w closes whatever was opened up to then.
  w.amplitude_fd_ = create_sized(w.temp_root() / kAmplitudeFile, w.geometry_.amplitude_file_bytes());
  // Without occupancy no file is made, and the other methods take a negative occupancy_fd_ to mean
  // just that.
  if (has_occupancy) w.occupancy_fd_ = create_sized(w.temp_root() / kOccupancyFile, w.geometry_.occupancy_file_bytes());
  quarvel_platform::process::test_stage("qmvol-writer-created");
  return w;
}

// The source is left with descriptors of -1 and marked finalized. Its destructor then closes
// nothing, and a write through it is refused by require_open.
QmvolWriter::QmvolWriter(QmvolWriter&& o) noexcept
    : root_(std::move(o.root_)),
      staging_(std::move(o.staging_)),
      manifest_(std::move(o.manifest_)),
      geometry_(o.geometry_),
      amplitude_fd_(std::exchange(o.amplitude_fd_, -1)),
      occupancy_fd_(std::exchange(o.occupancy_fd_, -1)),
      finalized_(std::exchange(o.finalized_, true)),
      hash_(std::move(o.hash_)) {}

QmvolWriter& QmvolWriter::operator=(QmvolWriter&& o) noexcept {
  if (this != &o) {
    // Closes this writer's own files first, or their descriptors would leak when overwritten. The
    // self-assignment test above keeps a writer from closing the files it is about to keep.
    close_files();
    root_ = std::move(o.root_);
    staging_ = std::move(o.staging_);
    manifest_ = std::move(o.manifest_);
    geometry_ = o.geometry_;
    amplitude_fd_ = std::exchange(o.amplitude_fd_, -1);
    occupancy_fd_ = std::exchange(o.occupancy_fd_, -1);
    finalized_ = std::exchange(o.finalized_, true);
    hash_ = std::move(o.hash_);
  }
  return *this;
}

// Does not publish: a writer dropped before finalize leaves nothing at root.
QmvolWriter::~QmvolWriter() { close_files(); }

// Returns a reference, so the case without a staging folder needs a static empty path to refer to.
const fs::path& QmvolWriter::temp_root() const {
  static const fs::path none;
  return staging_ ? staging_->path() : none;
}

// Each descriptor is set to -1 as it is closed, so the call from finalize and the later one from
// the destructor do not close a number twice.
void QmvolWriter::close_files() noexcept {
  if (amplitude_fd_ >= 0) ::close(std::exchange(amplitude_fd_, -1));
  if (occupancy_fd_ >= 0) ::close(std::exchange(occupancy_fd_, -1));
}

void QmvolWriter::require_open() const {
  if (finalized_ || amplitude_fd_ < 0) throw SeismicStoreError::message("qmvol writer is already finalized");
}

void QmvolWriter::require_in_grid(const TileCoord& tile) const {
  if (!geometry_.contains(tile)) outside_grid(tile, geometry_);
}

void QmvolWriter::write_tile(const TileCoord& tile, std::span<const float> amplitudes) {
  write_tile_shared(tile, nullptr, amplitudes);
}

// The checks run before any offset is computed, so a refused tile changes neither the file nor the
// hash. A non-null owner is passed to the hash together with the span, to hold the memory behind
// it; write_tile has no owner to give and takes the other branch.
void QmvolWriter::write_tile_shared(const TileCoord& tile, std::shared_ptr<const void> owner,
                                    std::span<const float> amplitudes) {
  require_open();
  if (amplitudes.size() != geometry_.amplitude_tile_len())
    throw SeismicStoreError::message(fmt::format("qmvol tile length mismatch: expected {}, found {}",
                                                 geometry_.amplitude_tile_len(), amplitudes.size()));
  require_in_grid(tile);
  // The file comes first: if the write throws, the hash is not told of bytes that never arrived.
  write_all_at(amplitude_fd_, f32_slice_as_bytes(amplitudes), geometry_.amplitude_offset(tile));
  quarvel_platform::process::test_stage("qmvol-tile-written");
  if (!hash_) return;
  const std::uint64_t offset = geometry_.amplitude_offset(tile);
  if (owner) {
    hash_->write_shared(offset, std::move(owner), f32_slice_as_bytes(amplitudes));
  } else {
    hash_->write(offset, f32_slice_as_bytes(amplitudes));
  }
}

// Call it before the first tile, as bytes written earlier are not passed to the new hash. The
// writer and the caller share the object, so the caller can still use it after the writer is gone.
// A second call replaces the writer's hash.
std::shared_ptr<quarvel_platform::hash::StreamedTreeHash> QmvolWriter::stream_content_hash(
    std::vector<std::string> prefixes, const std::filesystem::path* mirror) {
  require_open();
  try {
    hash_ = std::make_shared<quarvel_platform::hash::StreamedTreeHash>(std::move(prefixes), kAmplitudeFile,
                                                                       geometry_.amplitude_file_bytes(), mirror);
  } catch (const std::system_error& e) {
    throw_os(e.code().value());
  }
  return hash_;
}

void StoreContentHashSlot::attach(QmvolWriter& writer) {
  // With no prefixes the writer gets no hash and the slot stays as it was.
  if (!prefixes.empty()) hash = writer.stream_content_hash(prefixes, mirror ? &*mirror : nullptr);
}

// Relies on the file being zero-filled at creation and writes nothing, so it is meant for tiles
// not written before. The hash still has to hear of the zeros, as it covers the whole file.
void QmvolWriter::skip_zero_tile(const TileCoord& tile) {
  require_open();
  require_in_grid(tile);
  if (hash_) hash_->zeros(geometry_.amplitude_offset(tile), geometry_.amplitude_tile_len() * sizeof(float));
}

// Writes part of a tile, with first counted in values from the tile's start. It is const because
// it changes the file and the hash, but no member of the writer.
void QmvolWriter::write_tile_values(const TileCoord& tile, std::size_t first, std::span<const float> values) const {
  require_open();
  require_in_grid(tile);
  const std::uint64_t len = geometry_.amplitude_tile_len();
  // Subtracting after the first test avoids the overflow that first + size could have. In a tile
  // of 800 values, 10 values at 790 fit and 11 do not; an empty span at 800 is accepted.
  if (first > len || values.size() > len - first)
    throw SeismicStoreError::message(
        fmt::format("qmvol write of {} values at {} lies outside the tile of {} values", values.size(), first, len));
  // Turns values into bytes: first = 50 lies 200 bytes into the tile.
  const std::uint64_t offset = geometry_.amplitude_offset(tile) + std::uint64_t{first} * sizeof(float);
  write_all_at(amplitude_fd_, f32_slice_as_bytes(values), offset);
  if (hash_) hash_->write(offset, f32_slice_as_bytes(values));
}

void QmvolWriter::write_tile_occupancy(const TileCoord& tile, std::span<const std::uint8_t> occupancy) {
  require_open();
  // A store without occupancy ignores the call, so callers need not ask first. This comes before
  // the length and grid checks, which therefore do not apply to such a store.
  if (occupancy_fd_ < 0) return;
  if (occupancy.size() != geometry_.occupancy_tile_len())
    throw SeismicStoreError::message(fmt::format("qmvol occupancy tile length mismatch: expected {}, found {}",
                                                 geometry_.occupancy_tile_len(), occupancy.size()));
  require_in_grid(tile);
  // Not passed to the streamed hash, which was set up for the amplitude file alone.
  write_all_at(occupancy_fd_, occupancy, geometry_.occupancy_offset(tile));
}

quarvel_platform::fs::WritableMapping QmvolWriter::map_amplitude_mut() {
  require_open();
  // Writes through the map bypass the streamed hash.
  if (hash_) hash_->abandon();
  return os_call([&] { return quarvel_platform::fs::WritableMapping::open_existing(temp_root() / kAmplitudeFile); });
}

// An empty result means the store was created without occupancy. Like the amplitude map, it opens
// the staged file anew by path, so it has to be taken before finalize.
std::optional<quarvel_platform::fs::WritableMapping> QmvolWriter::map_occupancy_mut() {
  require_open();
  if (occupancy_fd_ < 0) return std::nullopt;
  return os_call([&] { return quarvel_platform::fs::WritableMapping::open_existing(temp_root() / kOccupancyFile); });
}

// The order matters: tile data is on disk before the manifest that describes it, and both before
// the folder gets its real name. If a step before the close throws, the writer stays open and
// finalize can be called again from the start.
void QmvolWriter::finalize() {
  require_open();
  sync_data(amplitude_fd_);
  sync_data(occupancy_fd_);
  write_staged_file(temp_root() / kManifestFile, manifest_text(manifest_));
  // Measured on the staged file itself, so a length changed since create is noticed before
  // publishing.
  const std::uint64_t amplitude_len = file_length(temp_root() / kAmplitudeFile);
  if (amplitude_len != geometry_.amplitude_file_bytes())
    throw SeismicStoreError::message(fmt::format("qmvol amplitude finalize size mismatch: expected {}, found {}",
                                                 geometry_.amplitude_file_bytes(), amplitude_len));
  if (manifest_.has_occupancy) {
    const std::uint64_t occupancy_len = file_length(temp_root() / kOccupancyFile);
    if (occupancy_len != geometry_.occupancy_file_bytes())
      throw SeismicStoreError::message(fmt::format("qmvol occupancy finalize size mismatch: expected {}, found {}",
                                                   geometry_.occupancy_file_bytes(), occupancy_len));
  }
  close_files();
  // Set before publishing, so if the publish fails the writer refuses further writes and a second
  // finalize.
  finalized_ = true;
  // Entries and rename flushed: a finished store appears whole or not at all.
  os_call([&] { staging_->publish({.sync = true}); });
}

// ---------------------------------------------------------------- reader

QmvolReader QmvolReader::open(const fs::path& root) { return open(root, load_qmvol_manifest(root / kManifestFile)); }

QmvolReader QmvolReader::open(const fs::path& root, QmvolManifest manifest) {
  QmvolReader r;
  r.root_ = root;
  r.manifest_ = std::move(manifest);
  // Validated here because this overload accepts a manifest straight from the caller. The geometry
  // and each size check below are derived from it.
  validate_manifest(r.manifest_);
  r.geometry_ = r.manifest_.tile_geometry();
  r.amplitude_ = os_call([&] { return quarvel_platform::fs::MappedFile::open(root / kAmplitudeFile); });
  // The length must match exactly; a longer file is refused as well as a shorter one. The offsets
  // used later depend on it.
  if (r.amplitude_.size() != r.geometry_.amplitude_file_bytes())
    throw SeismicStoreError::message(fmt::format("qmvol amplitude size mismatch: expected {}, found {}",
                                                 r.geometry_.amplitude_file_bytes(), r.amplitude_.size()));
  // The same file is opened a second time for read_tile_values, which copies, while the map serves
  // the borrowed views. Each open looks the path up anew, so each gets its own size check.
  r.amplitude_file_ = os_call([&] { return quarvel_platform::fs::PositionalFile::open(root / kAmplitudeFile); });
  if (r.amplitude_file_.size() != r.geometry_.amplitude_file_bytes())
    throw SeismicStoreError::message(fmt::format("qmvol amplitude size mismatch: expected {}, found {}",
                                                 r.geometry_.amplitude_file_bytes(), r.amplitude_file_.size()));
  if (r.manifest_.has_occupancy) {
    r.occupancy_ = os_call([&] { return quarvel_platform::fs::MappedFile::open(root / kOccupancyFile); });
    if (r.occupancy_.size() != r.geometry_.occupancy_file_bytes())
      throw SeismicStoreError::message(fmt::format("qmvol occupancy size mismatch: expected {}, found {}",
                                                   r.geometry_.occupancy_file_bytes(), r.occupancy_.size()));
    // Set only once the map has passed its size check; read_tile_occupancy goes by this flag.
    r.has_occupancy_map_ = true;
  }
  return r;
}

void QmvolReader::require_in_grid(const TileCoord& tile) const {
  if (!geometry_.contains(tile)) outside_grid(tile, geometry_);
}

// The span points into the map, with no copy made, and must not be used after the reader's mapping
// is gone.
std::span<const float> QmvolReader::tile_view(const TileCoord& tile) const {
  require_in_grid(tile);
  const Range range = geometry_.amplitude_byte_range(tile);
  // The size check at open makes this hold; a read never leaves the map.
  if (range[1] > amplitude_.size() || range[0] > range[1])
    throw SeismicStoreError::message("qmvol amplitude tile lies outside the mapped file");
  return bytes_as_f32_slice(amplitude_.bytes().subspan(range[0], range[1] - range[0]));
}

// Fills the whole of out or throws. It reads through the file, not the map, so a caller can fetch
// a few traces of a tile into its own memory.
void QmvolReader::read_tile_values(const TileCoord& tile, std::size_t first, std::span<float> out) const {
  require_in_grid(tile);
  const std::uint64_t len = geometry_.amplitude_tile_len();
  if (first > len || out.size() > len - first)
    throw SeismicStoreError::message(
        fmt::format("qmvol read of {} values at {} lies outside the tile of {} values", out.size(), first, len));
  // The stored bytes land in the floats as they are, with no swapping, so the build stops on a
  // big-endian machine.
  static_assert(std::endian::native == std::endian::little, "qmvol amplitudes are little-endian floats");
  const std::uint64_t offset = geometry_.amplitude_offset(tile) + std::uint64_t{first} * sizeof(float);
  os_call([&] {
    amplitude_file_.read_exact_at(offset, {reinterpret_cast<std::uint8_t*>(out.data()), out.size_bytes()});
  });
}

// Borrowed from the map: a caller that needs the values for longer than the reader lives must take
// them with into_owned.
StoreBuffer<float> QmvolReader::read_tile(const TileCoord& tile) const {
  return StoreBuffer<float>::borrowed(tile_view(tile));
}

std::optional<StoreBuffer<std::uint8_t>> QmvolReader::read_tile_occupancy(const TileCoord& tile) const {
  // Comes before the grid check, so a store without occupancy gives an empty result even for a
  // tile outside the grid.
  if (!has_occupancy_map_) return std::nullopt;
  require_in_grid(tile);
  const Range range = geometry_.occupancy_byte_range(tile);
  if (range[1] > occupancy_.size() || range[0] > range[1])
    throw SeismicStoreError::message("qmvol occupancy tile lies outside the mapped file");
  return StoreBuffer<std::uint8_t>::borrowed(occupancy_.bytes().subspan(range[0], range[1] - range[0]));
}

}  // namespace quarvel_seismic_runtime::storage::qmvol
