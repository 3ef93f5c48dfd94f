#pragma once
// A legacy Zarr volume store read like any tiled volume source: the manifest
// "lodewarp.manifest.json" at the root names the amplitude array (float32,
// [inline, crossline, sample]) and optionally the occupancy array (uint8,
// [inline, crossline]). Tiles follow the Zarr chunking across inlines and
// crosslines and always span the whole sample axis; they are handed out as
// full-size owned buffers, cells outside the volume 0.
//
// The array paths come from an outside document: they are node paths inside
// the store ("/seismic" is "seismic"), and "..", "." or empty segments and
// NUL are refused before any array is opened.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarvel_platform/zarr/zarr.hpp"
#include "quarvel_seismic_runtime/metadata/store_manifest.hpp"
#include "quarvel_seismic_runtime/storage/volume_store.hpp"

namespace quarvel_seismic_runtime::storage::zarr {

namespace pz = ::quarvel_platform::zarr;

inline constexpr std::string_view kLegacyManifestName = "lodewarp.manifest.json";

class ZarrVolumeStoreReader final : public VolumeStoreReader {
 public:
  // Reads the manifest (Io, Json), writes it back through a temporary
  // sibling when normalising its source identity changed it (Json, Io), then
  // opens the arrays (Message).
  static ZarrVolumeStoreReader open(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }
  const VolumeMetadata& volume() const override { return volume_; }
  const TileGeometry& tile_geometry() const override { return geometry_; }
  // Failures to read or decode the region are the Zarr kind.
  StoreBuffer<float> read_tile(const TileCoord& tile) const override;
  std::optional<StoreBuffer<std::uint8_t>> read_tile_occupancy(const TileCoord& tile) const override;

 private:
  ZarrVolumeStoreReader(std::filesystem::path root, VolumeMetadata volume, pz::Array amplitude,
                        std::optional<pz::Array> occupancy, TileGeometry geometry)
      : root_(std::move(root)),
        volume_(std::move(volume)),
        amplitude_(std::move(amplitude)),
        occupancy_(std::move(occupancy)),
        geometry_(std::move(geometry)) {}
  std::filesystem::path root_;
  VolumeMetadata volume_;
  pz::Array amplitude_;
  std::optional<pz::Array> occupancy_;
  TileGeometry geometry_;
};

// [max(chunk[0], 1), max(chunk[1], 1), max(shape[2], 1)]: the third chunk
// extent plays no part.
Shape3 logical_tile_shape(const Shape3& shape, const Shape3& chunk_shape);

// The array at a node path inside the store folder; every failure (a bad
// path, a folder that is no store, an array that cannot be opened) is a
// Message holding the reader's text.
pz::Array open_array_at_path(const std::filesystem::path& folder, std::string_view array_path);

// The tile's extent as Zarr regions: [oi, oi + ei), [ox, ox + ex), [0, ns).
std::array<pz::Range, 3> amplitude_subset(const TileGeometry& geometry, const TileCoord& tile);
std::array<pz::Range, 2> occupancy_subset(const TileGeometry& geometry, const TileCoord& tile);

// The retrieved region [ei, ex, ns] (row-major) placed into a full tile of
// zeros; a list of the wrong length or an effective shape larger than the
// tile is refused (Message), never copied.
std::vector<float> pad_amplitude_tile(const TileGeometry& geometry, const Shape3& effective,
                                      std::span<const float> values);
std::vector<std::uint8_t> pad_occupancy_tile(const TileGeometry& geometry, const Shape3& effective,
                                             std::span<const std::uint8_t> bytes);

}  // namespace quarvel_seismic_runtime::storage::zarr
