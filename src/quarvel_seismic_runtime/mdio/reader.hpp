#pragma once
// MDIO import: the described store copied tile by tile into a new qmvol
// store. MdioVolumeReader cuts each tile of the new store out of the seismic
// array and the trace mask with one window read, and pads edge tiles.
//
// Tiles rarely line up with MDIO chunks, so the reader keeps the decoded
// band of chunk rows the current tile row lies in (when it is small enough):
// each chunk is then decoded once per band rather than once per tile that
// touches it. The tiles are the same either way.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "quarvel_seismic_runtime/mdio/describe.hpp"
#include "quarvel_seismic_runtime/store.hpp"
#include "quarvel_seismic_runtime/storage/volume_store.hpp"

namespace quarvel_seismic_runtime::mdio {

class MdioVolumeReader final : public storage::VolumeStoreReader {
 public:
  MdioVolumeReader(MdioStoreDescriptor descriptor, storage::TileGeometry geometry);

  const metadata::VolumeMetadata& volume() const override { return descriptor_.volume; }
  const storage::TileGeometry& tile_geometry() const override { return geometry_; }
  storage::StoreBuffer<float> read_tile(const storage::TileCoord& tile) const override;
  // None when the store has no trace mask.
  std::optional<storage::StoreBuffer<std::uint8_t>> read_tile_occupancy(const storage::TileCoord& tile) const override;

  // Above this many bytes a band is not kept and every tile reads its own
  // window.
  void set_band_limit_bytes(std::uint64_t bytes) { band_limit_bytes_ = bytes; }

 private:
  // The window of the seismic array, converted to f32, last axis fastest.
  std::vector<float> window(std::uint64_t oi, std::uint64_t ei, std::uint64_t ox, std::uint64_t ex) const;

  MdioStoreDescriptor descriptor_;
  storage::TileGeometry geometry_;
  std::uint64_t band_limit_bytes_ = std::uint64_t{256} << 20;
  // Decoded inlines [band_start_, band_end_) (volume positions) over all
  // crosslines and the subset's samples.
  mutable std::uint64_t band_start_ = 0;
  mutable std::uint64_t band_end_ = 0;
  mutable std::vector<float> band_;
};

// First two entries clamped to [1, extent]; the sample entry is ignored, so
// tiles span whole traces. All 0: the recommended tile shape.
Shape3 resolve_qmvol_tile_shape(const Shape3& chunk_shape, const Shape3& volume_shape);

// The window's elements as f32 (int16, uint16 exact; int32, uint32 and
// float64 to the nearest f32); other types are refused.
std::vector<float> retrieve_f32_subset(const pz::Array& seismic, const std::array<pz::Range, 3>& window);
// Bool as 1 or 0, uint8 bytes unchanged; other types are refused.
std::vector<std::uint8_t> retrieve_mask_subset(const pz::Array& mask, const std::array<pz::Range, 2>& window);

store::StoreHandle ingest_mdio_store(const std::filesystem::path& mdio_root, const std::filesystem::path& store_root,
                                     const Shape3& chunk_shape, const std::optional<VolumeSubset>& subset);

}  // namespace quarvel_seismic_runtime::mdio
