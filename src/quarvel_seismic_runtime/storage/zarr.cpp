/*
 * Serves a legacy Zarr store as full-size tiles. Opening reads the manifest, normalises it,
 * derives the tile geometry and opens the arrays; each later read turns a tile into an array
 * region, fetches it and pads it with zeros where the tile reaches past the volume. Library
 * exceptions are translated on the way: parse and file failures keep their own kinds, path and
 * open failures become messages, and failed region reads become the Zarr kind.
 */
#include "quarvel_seismic_runtime/storage/zarr.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::storage::zarr {

namespace json = quarvel_platform::json;

// Zero chunk extents are raised to 1 because the tile grid divides by them. The sample extent
// comes from the volume, so a tile may span several chunks along that axis.
Shape3 logical_tile_shape(const Shape3& shape, const Shape3& chunk_shape) {
  return {std::max<std::uint64_t>(chunk_shape[0], 1), std::max<std::uint64_t>(chunk_shape[1], 1),
          std::max<std::uint64_t>(shape[2], 1)};
}

pz::Array open_array_at_path(const std::filesystem::path& folder, std::string_view array_path) {
  // The lambda lets the store be initialised inside a try block and still be used after it.
  pz::Store store = [&] {
    try {
      return pz::Store::open(folder);
    } catch (const pz::Error& e) {
      throw SeismicStoreError::message(e.what());
    }
  }();
  try {
    return store.open_array(array_path);
  } catch (const pz::Error& e) {
    throw SeismicStoreError::message(e.what());
  }
}

// The ranges are half-open and already clipped to the volume, so an edge tile never asks for cells
// the manifest's shape does not have.
std::array<pz::Range, 3> amplitude_subset(const TileGeometry& g, const TileCoord& tile) {
  const TileExtent e = g.tile_extent(tile);
  return {pz::Range{e.origin[0], e.origin[0] + e.effective_shape[0]},
          pz::Range{e.origin[1], e.origin[1] + e.effective_shape[1]}, pz::Range{0, e.effective_shape[2]}};
}

std::array<pz::Range, 2> occupancy_subset(const TileGeometry& g, const TileCoord& tile) {
  const TileExtent e = g.tile_extent(tile);
  return {pz::Range{e.origin[0], e.origin[0] + e.effective_shape[0]},
          pz::Range{e.origin[1], e.origin[1] + e.effective_shape[1]}};
}

namespace {

// ei x ex x per_trace, or nothing when it overflows.
std::optional<std::uint64_t> region_len(const Shape3& effective, std::uint64_t per_trace) {
  return quarvel_platform::algo::checked_product({effective[0], effective[1], per_trace});
}

// Spreads a tightly packed region over a zeroed tile. `samples` is the run length per trace in the
// source: the effective sample count for amplitudes, 1 for occupancy.
template <typename T>
std::vector<T> pad_tile(const TileGeometry& g, const Shape3& effective, std::span<const T> values,
                        std::uint64_t samples, std::uint64_t tile_len, const char* what) {
  const Shape3& t = g.tile_shape();
  // The run length per trace in the destination, chosen by element type: float tiles carry the
  // sample axis, occupancy tiles one byte per trace.
  const std::uint64_t tile_samples = std::is_same_v<T, float> ? t[2] : 1;
  auto expected = region_len(effective, samples);
  // These conditions bound the memcpy below on both sides: the extents must fit the tile and the
  // list must hold exactly the region. An overflowing region size counts as a mismatch.
  if (effective[0] > t[0] || effective[1] > t[1] || samples > tile_samples || !expected || *expected != values.size())
    throw SeismicStoreError::message(fmt::format(
        "{} region of {} values does not fit the effective tile shape [{}, {}, {}] inside the tile [{}, {}, {}]", what,
        values.size(), effective[0], effective[1], effective[2], t[0], t[1], t[2]));
  std::vector<T> out(tile_len, T{});
  // With no samples there is nothing to copy, and the zero tile is the answer.
  if (samples == 0) return out;
  // Source rows are effective[1] traces apart, destination rows t[1]. For a [2, 3, 50] region in a
  // [4, 4, 50] tile, trace (1, 2) moves from (1 * 3 + 2) * 50 = 250 to (1 * 4 + 2) * 50 = 300.
  for (std::uint64_t li = 0; li < effective[0]; ++li)
    for (std::uint64_t lx = 0; lx < effective[1]; ++lx)
      std::memcpy(out.data() + (li * t[1] + lx) * tile_samples, values.data() + (li * effective[1] + lx) * samples,
                  samples * sizeof(T));
  return out;
}

// Called before a tile's extent is computed, so that a coordinate outside the grid is reported as
// such and never turned into a region.
void check_tile(const TileGeometry& g, const TileCoord& tile) {
  if (!g.contains(tile))
    throw SeismicStoreError::message(fmt::format("tile ({}, {}) lies outside the tile grid [{}, {}]", tile.inline_tile,
                                                 tile.xline_tile, g.tile_grid_shape()[0], g.tile_grid_shape()[1]));
}

}  // namespace

std::vector<float> pad_amplitude_tile(const TileGeometry& g, const Shape3& effective, std::span<const float> values) {
  return pad_tile(g, effective, values, effective[2], g.amplitude_tile_len(), "amplitude");
}

std::vector<std::uint8_t> pad_occupancy_tile(const TileGeometry& g, const Shape3& effective,
                                             std::span<const std::uint8_t> bytes) {
  return pad_tile(g, effective, bytes, 1, g.occupancy_tile_len(), "occupancy");
}

ZarrVolumeStoreReader ZarrVolumeStoreReader::open(const std::filesystem::path& root_in) {
  std::filesystem::path root = root_in;
  const std::filesystem::path manifest_path = root / kLegacyManifestName;
  std::string text;
  try {
    text = quarvel_platform::fs::read_file(manifest_path);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
  metadata::StoreManifest manifest;
  try {
    manifest = metadata::read_store_manifest(text);
  } catch (const json::Error& e) {
    throw SeismicStoreError::json(e);
  }
  // The manifest is written back only when normalising changed it, and before any array is opened.
  // An open that fails later therefore still leaves the rewritten manifest behind, and the next
  // open finds nothing to change.
  if (metadata::normalize_source_identity(manifest.source)) {
    std::string rewritten;
    try {
      rewritten = metadata::store_manifest_text(manifest);
    } catch (const json::Error& e) {
      throw SeismicStoreError::json(e);
    }
    try {
      quarvel_platform::fs::write_file_atomic(manifest_path, rewritten);
    } catch (const std::system_error& e) {
      throw SeismicStoreError::io(e);
    }
  }
  const Shape3 tile_shape = logical_tile_shape(manifest.shape, manifest.chunk_shape);
  // Asked before the geometry is built, so that an overflowing shape from the manifest ends in a
  // message naming the legacy store.
  if (auto problem = TileGeometry::overflow_problem(manifest.shape, tile_shape))
    throw SeismicStoreError::message("legacy Zarr store " + *problem);
  TileGeometry geometry(manifest.shape, tile_shape);
  // Both paths are checked before either array is opened.
  auto checked_path = [](const std::string& p) {
    try {
      return pz::normalize_node_path(p);
    } catch (const pz::Error& e) {
      throw SeismicStoreError::message(e.what());
    }
  };
  std::string amplitude_path = checked_path(manifest.array_path);
  std::optional<std::string> occupancy_path;
  if (manifest.occupancy_array_path) occupancy_path = checked_path(*manifest.occupancy_array_path);
  pz::Array amplitude = open_array_at_path(root, amplitude_path);
  std::optional<pz::Array> occupancy;
  if (occupancy_path) occupancy = open_array_at_path(root, *occupancy_path);
  return ZarrVolumeStoreReader(std::move(root), metadata::volume_metadata_from_store_manifest(manifest),
                               std::move(amplitude), std::move(occupancy), std::move(geometry));
}

// The region is read at its effective size, so the result needs padding only when the tile is cut
// off by the volume's edge.
StoreBuffer<float> ZarrVolumeStoreReader::read_tile(const TileCoord& tile) const {
  check_tile(geometry_, tile);
  const auto region = amplitude_subset(geometry_, tile);
  const Shape3 effective = geometry_.effective_tile_shape(tile);
  std::vector<float> values;
  try {
    values = amplitude_.read<float>(std::span<const pz::Range>(region));
  } catch (const pz::Error& e) {
    throw SeismicStoreError::zarr(e.what());
  }
  // An inner tile's region already is the tile layout.
  if (effective == geometry_.tile_shape() && values.size() == geometry_.amplitude_tile_len())
    return StoreBuffer<float>::owned(std::move(values));
  return StoreBuffer<float>::owned(pad_amplitude_tile(geometry_, effective, values));
}

std::optional<StoreBuffer<std::uint8_t>> ZarrVolumeStoreReader::read_tile_occupancy(const TileCoord& tile) const {
  // This comes before the grid check: without an occupancy array even a coordinate outside the
  // grid gives nothing rather than an error.
  if (!occupancy_) return std::nullopt;
  check_tile(geometry_, tile);
  const auto region = occupancy_subset(geometry_, tile);
  const Shape3 effective = geometry_.effective_tile_shape(tile);
  std::vector<std::uint8_t> bytes;
  try {
    bytes = occupancy_->read<std::uint8_t>(std::span<const pz::Range>(region));
  } catch (const pz::Error& e) {
    throw SeismicStoreError::zarr(e.what());
  }
  // Inner tiles take this path too; for them the padding is a plain copy.
  return StoreBuffer<std::uint8_t>::owned(pad_occupancy_tile(geometry_, effective, bytes));
}

}  // namespace quarvel_seismic_runtime::storage::zarr
