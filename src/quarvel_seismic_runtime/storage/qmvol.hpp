#pragma once
// The qmvol store: a writer that builds a store in a temporary sibling
// folder and renames it into place on `finalize`, and a reader that maps a
// finished store read-only and hands out tiles without copying.

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/hash/streamed_tree_hash.hpp"
#include "quarvel_seismic_runtime/storage/qmvol_manifest.hpp"
#include "quarvel_seismic_runtime/storage/tile_recommendation.hpp"
#include "quarvel_seismic_runtime/storage/volume_store.hpp"

namespace quarvel_seismic_runtime::storage::qmvol {

// Samples are stored little-endian and read in place.
static_assert(std::endian::native == std::endian::little, "qmvol stores are read in place on little-endian hosts");

// The floats as their stored bytes, without copying.
inline std::span<const std::uint8_t> f32_slice_as_bytes(std::span<const float> values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}
// The bytes viewed as floats in place; a Message naming the store format
// when their length or address is not a multiple of 4.
std::span<const float> bytes_as_f32_slice(std::span<const std::uint8_t> bytes, std::string_view store_format = "qmvol");
// Positioned writes until every byte is written; the file position is left
// alone. An OS failure (not retried when interrupted) and a write that
// accepts 0 bytes ("failed to write qmvol bytes") are Io errors.
void write_all_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset,
                  std::string_view store_format = "qmvol");
// A new file of a staging folder written whole and flushed (Io errors).
void write_staged_file(const std::filesystem::path& path, std::string_view bytes,
                       std::string_view store_format = "qmvol");

class QmvolWriter final : public VolumeStoreWriter {
 public:
  // Fails with StoreAlreadyExists when `root` exists. Builds the store in
  // `root` with the extension "qmvol.tmp" (a leftover there is removed).
  static QmvolWriter create(const std::filesystem::path& root, VolumeMetadata volume, const Shape3& tile_shape,
                            bool has_occupancy);

  QmvolWriter(QmvolWriter&&) noexcept;
  QmvolWriter& operator=(QmvolWriter&&) noexcept;
  ~QmvolWriter() override;

  const VolumeMetadata& volume() const override { return manifest_.volume; }
  const TileGeometry& tile_geometry() const override { return geometry_; }
  void write_tile(const TileCoord& tile, std::span<const float> amplitudes) override;
  // The same for a tile whose buffer the caller gives away: the streamed
  // hash holds it through `owner` instead of copying it (the caller changes
  // nothing in it afterwards); without an owner the hash copies it.
  void write_tile_shared(const TileCoord& tile, std::shared_ptr<const void> owner, std::span<const float> amplitudes);
  // Writes `values` from value index `first` of a tile (range-checked); for
  // disjoint ranges it may be called from several threads at once.
  void write_tile_values(const TileCoord& tile, std::size_t first, std::span<const float> values) const;
  // Ignored (whatever the length) when the store has no occupancy.
  void write_tile_occupancy(const TileCoord& tile, std::span<const std::uint8_t> occupancy) override;
  // Hashes the store under each prefix while it is written: every amplitude
  // byte written from now on goes to the returned hash too, which keeps
  // streaming while they come in file order (tile after tile; a tile left as
  // created is reported with skip_zero_tile). The amplitude file is the
  // store's first entry in byte order; the hash is finished on the complete
  // store (StreamedTreeHash::finish).
  // With `mirror`, that new file also receives every streamed amplitude byte
  // (StreamedTreeHash::Result::mirrored says whether it holds them all).
  std::shared_ptr<quarvel_platform::hash::StreamedTreeHash> stream_content_hash(
      std::vector<std::string> prefixes, const std::filesystem::path* mirror = nullptr);
  // A tile left zero-filled, as the file was created, for the streamed hash.
  void skip_zero_tile(const TileCoord& tile);
  // Flushes the data, writes "manifest.json", checks the file sizes and
  // renames the temporary folder into place. The writer is spent afterwards.
  void finalize() override;

  // Writable shared maps of the whole data files; flush and release them
  // before `finalize`.
  quarvel_platform::fs::WritableMapping map_amplitude_mut();
  std::optional<quarvel_platform::fs::WritableMapping> map_occupancy_mut();

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& temp_root() const;
  const QmvolManifest& manifest() const { return manifest_; }

 private:
  QmvolWriter() = default;
  void require_open() const;
  void require_in_grid(const TileCoord& tile) const;
  void close_files() noexcept;

  std::filesystem::path root_;
  std::optional<quarvel_platform::fs::StagedFolder> staging_;
  QmvolManifest manifest_;
  TileGeometry geometry_{{0, 0, 0}, {0, 0, 0}};
  int amplitude_fd_ = -1;
  int occupancy_fd_ = -1;
  bool finalized_ = false;
  std::shared_ptr<quarvel_platform::hash::StreamedTreeHash> hash_;
};

// Where the streamed content hash of a store still to be written goes: the
// code that creates the writer asks for `prefixes` and leaves the hash here
// (an empty list asks for none).
struct StoreContentHashSlot {
  std::vector<std::string> prefixes;
  std::shared_ptr<quarvel_platform::hash::StreamedTreeHash> hash;
  // Where a mirror of the amplitude file is written beside the hash (none: no mirror).
  std::optional<std::filesystem::path> mirror;
  // Starts the hash on `writer` when prefixes were asked for.
  void attach(QmvolWriter& writer);
};

class QmvolReader final : public VolumeStoreReader {
 public:
  // Loads (and, when an older manifest needs it, rewrites) the manifest,
  // validates it, checks the data file sizes and maps them read-only.
  static QmvolReader open(const std::filesystem::path& root);
  // The same with the manifest loaded already (the store handle's): a large
  // survey's manifest costs milliseconds to read again.
  static QmvolReader open(const std::filesystem::path& root, QmvolManifest manifest);

  const VolumeMetadata& volume() const override { return manifest_.volume; }
  const TileGeometry& tile_geometry() const override { return geometry_; }
  // Borrowed views into the mapping, valid while the reader lives.
  StoreBuffer<float> read_tile(const TileCoord& tile) const override;
  std::optional<StoreBuffer<std::uint8_t>> read_tile_occupancy(const TileCoord& tile) const override;
  // The same views without the buffer wrapper.
  std::span<const float> tile_view(const TileCoord& tile) const;
  // Copies values [first, first + out.size()) of a tile (the values of its
  // view) out of the file with positional reads, leaving the map's pages
  // untouched; for a single pass over a store, where faulting the map in
  // would cost more than the copy. Several threads may read at once.
  void read_tile_values(const TileCoord& tile, std::size_t first, std::span<float> out) const;

  const std::filesystem::path& root() const { return root_; }
  const QmvolManifest& manifest() const { return manifest_; }
  std::span<const std::uint8_t> amplitude_bytes() const { return amplitude_.bytes(); }
  std::optional<std::span<const std::uint8_t>> occupancy_bytes() const {
    if (!has_occupancy_map_) return std::nullopt;
    return occupancy_.bytes();
  }

 private:
  QmvolReader() = default;
  void require_in_grid(const TileCoord& tile) const;

  std::filesystem::path root_;
  QmvolManifest manifest_;
  TileGeometry geometry_{{0, 0, 0}, {0, 0, 0}};
  quarvel_platform::fs::MappedFile amplitude_;
  quarvel_platform::fs::PositionalFile amplitude_file_;
  quarvel_platform::fs::MappedFile occupancy_;
  bool has_occupancy_map_ = false;
};

}  // namespace quarvel_seismic_runtime::storage::qmvol
