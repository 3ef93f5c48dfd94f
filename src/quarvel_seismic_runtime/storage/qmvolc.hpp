#pragma once
// The "manifest.json" of a qmvolc store, the compressed variant of qmvol.
// Only inspected (for source identities): this system neither writes such
// stores nor reads their tiles.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/storage/volume_store.hpp"

namespace quarvel_seismic_runtime::storage::qmvolc {

struct QmvolcAmplitudeEncoding {
  std::string codec;
  std::string compressor;
  std::vector<std::string> filters;
  std::optional<std::uint8_t> compression_level;
  bool lossless = false;
  friend bool operator==(const QmvolcAmplitudeEncoding&, const QmvolcAmplitudeEncoding&) = default;
};

constexpr auto json_record(QmvolcAmplitudeEncoding*) {
  using namespace quarvel_platform::json;
  using E = QmvolcAmplitudeEncoding;
  return record<E>("QmvolcAmplitudeEncoding", field("codec", &E::codec), field("compressor", &E::compressor),
                   field("filters", &E::filters), optional("compression_level", &E::compression_level),
                   field("lossless", &E::lossless));
}

struct QmvolcManifest {
  std::string format;
  std::uint32_t version = 0;
  VolumeMetadata volume;
  Shape3 tile_shape{};
  std::array<std::uint64_t, 2> tile_grid_shape{};
  std::string sample_type;
  std::string endianness;
  bool has_occupancy = false;
  QmvolcAmplitudeEncoding amplitude_encoding;
  std::uint64_t amplitude_tile_sample_count = 0;
  std::uint64_t tile_count = 0;

  TileGeometry tile_geometry() const { return TileGeometry(volume.shape, tile_shape); }
  PostStackStoreEnvelope envelope() const;
  friend bool operator==(const QmvolcManifest&, const QmvolcManifest&) = default;
};

constexpr auto json_record(QmvolcManifest*) {
  using namespace quarvel_platform::json;
  using M = QmvolcManifest;
  return record<M>(
      "QmvolcManifest", field("format", &M::format), field("version", &M::version), field("volume", &M::volume),
      field("tile_shape", &M::tile_shape), field("tile_grid_shape", &M::tile_grid_shape),
      field("sample_type", &M::sample_type), field("endianness", &M::endianness),
      field("has_occupancy", &M::has_occupancy), field("amplitude_encoding", &M::amplitude_encoding),
      field("amplitude_tile_sample_count", &M::amplitude_tile_sample_count), field("tile_count", &M::tile_count));
}

// The envelope checks (and the tile geometry's size check), the tile sample
// count, the tile count, then the encoding; the first failure is thrown.
void validate_manifest(const QmvolcManifest& manifest);
// Lossless, codec "native", compressor "lz4", filters exactly ["bitshuffle_g8"].
void validate_qmvolc_amplitude_encoding(const QmvolcAmplitudeEncoding& encoding);

// Reads and parses the manifest file, upgrades version 0 to 1 and normalises
// the volume in memory, validates; `second` tells whether anything changed.
// The file is never written.
std::pair<QmvolcManifest, bool> inspect_qmvolc_manifest(const std::filesystem::path& path);

}  // namespace quarvel_seismic_runtime::storage::qmvolc
