#pragma once
// The "manifest.json" of a qmvol store: the volume metadata and the tile
// layout, sample type, byte order and tile sizes of "amplitude.bin" and
// "occupancy.bin".

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/storage/volume_store.hpp"

namespace quarvel_seismic_runtime::storage::qmvol {

inline constexpr const char* kManifestFile = "manifest.json";
inline constexpr const char* kAmplitudeFile = "amplitude.bin";
inline constexpr const char* kOccupancyFile = "occupancy.bin";
inline constexpr std::uint32_t kCurrentVersion = 2;

struct QmvolManifest {
  std::string format;
  std::uint32_t version = 0;
  VolumeMetadata volume;
  Shape3 tile_shape{};
  std::array<std::uint64_t, 2> tile_grid_shape{};
  std::string sample_type;
  std::string endianness;
  bool has_occupancy = false;
  std::uint64_t amplitude_tile_bytes = 0;
  std::optional<std::uint64_t> occupancy_tile_bytes;

  // Normalises the volume metadata and fills the layout from the geometry.
  static QmvolManifest make(VolumeMetadata volume, const Shape3& tile_shape, bool has_occupancy);

  TileGeometry tile_geometry() const { return TileGeometry(volume.shape, tile_shape); }
  PostStackStoreEnvelope envelope() const;
  friend bool operator==(const QmvolManifest&, const QmvolManifest&) = default;
};

constexpr auto json_record(QmvolManifest*) {
  using namespace quarvel_platform::json;
  using M = QmvolManifest;
  return record<M>("QmvolManifest", field("format", &M::format), field("version", &M::version),
                   field("volume", &M::volume), field("tile_shape", &M::tile_shape),
                   field("tile_grid_shape", &M::tile_grid_shape), field("sample_type", &M::sample_type),
                   field("endianness", &M::endianness), field("has_occupancy", &M::has_occupancy),
                   field("amplitude_tile_bytes", &M::amplitude_tile_bytes),
                   optional("occupancy_tile_bytes", &M::occupancy_tile_bytes));
}

// The envelope checks, then the two tile sizes; the first failure is thrown.
// A geometry whose sizes overflow 64 bits is refused as well.
void validate_manifest(const QmvolManifest& manifest);

// Pretty JSON without a final newline, as stored.
std::string manifest_text(const QmvolManifest& manifest);

// Reads and parses the manifest, upgrades an older version and normalises
// the volume in memory; `second` tells whether that changed anything.
// Nothing is written.
std::pair<QmvolManifest, bool> inspect_qmvol_manifest(const std::filesystem::path& path);
// The same, rewriting the file (through a temporary sibling) when anything
// changed. No validation.
QmvolManifest load_qmvol_manifest(const std::filesystem::path& path);

// Replaces a finished store's manifest with `text`: written to a temporary
// sibling, flushed and renamed over it, so a crash never truncates it.
void rewrite_manifest_file(const std::filesystem::path& path, std::string_view text);

}  // namespace quarvel_seismic_runtime::storage::qmvol
