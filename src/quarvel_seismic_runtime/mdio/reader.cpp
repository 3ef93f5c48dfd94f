/*
 * Copies an MDIO store into a new qmvol store, one tile at a time. ingest_mdio_store describes the
 * source, creates the writer and feeds it tiles that MdioVolumeReader cuts from the seismic array
 * and the trace mask. Tile coordinates count from the start of the chosen subset, and its starts
 * are added just before an array is read. Amplitudes go through a cached band of chunk rows or,
 * when that would be too large, a window per tile, while mask windows are read directly. Tiles at
 * the edge are padded to full size with zeros.
 */
#include "quarvel_seismic_runtime/mdio/reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/tile_recommendation.hpp"
#include "quarvel_seismic_runtime/storage/zarr.hpp"

namespace quarvel_seismic_runtime::mdio {

namespace fs = std::filesystem;

namespace {

// Runs a read of the array reader: its failures are the Zarr kind, a buffer
// the machine cannot hold is an Io error.
template <typename F>
decltype(auto) array_read(F&& f) {
  // Only these three exception types are translated; a SeismicStoreError raised inside f passes
  // through with its own kind.
  try {
    return f();
  } catch (const pz::Error& e) {
    throw SeismicStoreError::zarr(e.what());
  } catch (const std::bad_alloc&) {
    throw SeismicStoreError::io(ENOMEM);
  } catch (const std::length_error&) {
    throw SeismicStoreError::io(ENOMEM);
  }
}

// T must be the array's stored type, which the switch in retrieve_f32_subset ensures by pairing
// each data type with its C++ type.
template <typename T, std::size_t N>
std::vector<float> read_converted(const pz::Array& a, const std::array<pz::Range, N>& window) {
  return array_read([&] {
    if constexpr (std::is_same_v<T, float>) {
      return a.read<float>(std::span<const pz::Range>(window));
    } else {
      // The raw and the converted buffer exist together until the return, so a float64 window
      // needs 12 bytes per sample at its peak. The float branch avoids the second buffer.
      const std::vector<T> raw = a.read<T>(std::span<const pz::Range>(window));
      std::vector<float> out(raw.size());
      std::transform(raw.begin(), raw.end(), out.begin(), [](T v) { return static_cast<float>(v); });
      return out;
    }
  });
}

}  // namespace

std::vector<float> retrieve_f32_subset(const pz::Array& seismic, const std::array<pz::Range, 3>& window) {
  switch (seismic.data_type()) {
    case pz::DataType::Float32: return read_converted<float>(seismic, window);
    case pz::DataType::Int16: return read_converted<std::int16_t>(seismic, window);
    case pz::DataType::UInt16: return read_converted<std::uint16_t>(seismic, window);
    case pz::DataType::Int32: return read_converted<std::int32_t>(seismic, window);
    case pz::DataType::UInt32: return read_converted<std::uint32_t>(seismic, window);
    case pz::DataType::Float64: return read_converted<double>(seismic, window);
    default:
      throw SeismicStoreError::message(fmt::format("unsupported MDIO seismic dtype {}", seismic.data_type_name()));
  }
}

std::vector<std::uint8_t> retrieve_mask_subset(const pz::Array& mask, const std::array<pz::Range, 2>& window) {
  switch (mask.data_type()) {
    case pz::DataType::Bool: return array_read([&] { return mask.read_bool(std::span<const pz::Range>(window)); });
    case pz::DataType::UInt8:
      return array_read([&] { return mask.read<std::uint8_t>(std::span<const pz::Range>(window)); });
    default:
      throw SeismicStoreError::message(fmt::format("unsupported MDIO trace_mask dtype {}", mask.data_type_name()));
  }
}

Shape3 resolve_qmvol_tile_shape(const Shape3& c, const Shape3& s) {
  // Only three zeros ask for the recommendation. A shape such as {0, 0, 8} goes on to the clamp
  // and gives tiles of one trace.
  if (c[0] == 0 && c[1] == 0 && c[2] == 0)
    return storage::qmvol::recommended_qmvol_tile_shape(s,
                                                        storage::qmvol::recommended_default_qmvol_tile_target_mib(s));
  // The extent is raised to at least 1 as well, so an empty axis still gives a tile side of 1 and
  // not 0.
  auto clamp = [](std::uint64_t v, std::uint64_t extent) {
    return std::min(std::max<std::uint64_t>(v, 1), std::max<std::uint64_t>(extent, 1));
  };
  return {clamp(c[0], s[0]), clamp(c[1], s[1]), std::max<std::uint64_t>(s[2], 1)};
}

// The geometry must be built for the descriptor's volume shape, since both readers turn its tile
// origins into array positions without comparing the two shapes.
MdioVolumeReader::MdioVolumeReader(MdioStoreDescriptor descriptor, storage::TileGeometry geometry)
    : descriptor_(std::move(descriptor)), geometry_(std::move(geometry)) {}

// oi and ox are positions in the volume, ei and ex are counts. With a subset starting at inline 2,
// oi = 1 and ei = 2 read array inlines 3 and 4. The sample range is the subset's whole range.
std::vector<float> MdioVolumeReader::window(std::uint64_t oi, std::uint64_t ei, std::uint64_t ox,
                                            std::uint64_t ex) const {
  const ResolvedVolumeSubset& s = descriptor_.subset;
  const std::uint64_t i0 = s.inline_range.start + oi, x0 = s.xline_range.start + ox;
  return retrieve_f32_subset(descriptor_.seismic,
                             {{{i0, i0 + ei}, {x0, x0 + ex}, {s.sample_range.start, s.sample_range.end}}});
}

// The call is const but replaces the cached band, so calls on one reader must not overlap between
// threads.
storage::StoreBuffer<float> MdioVolumeReader::read_tile(const storage::TileCoord& tile) const {
  if (!geometry_.contains(tile))
    throw SeismicStoreError::message(
        fmt::format("tile ({}, {}) is outside the tile grid", tile.inline_tile, tile.xline_tile));
  const auto [oi, ox] = geometry_.tile_origin(tile);
  const Shape3 effective = geometry_.effective_tile_shape(tile);
  const Shape3& ts = geometry_.tile_shape();
  const Shape3& shape = geometry_.shape();
  const std::uint64_t ei = effective[0], ex = effective[1], es = effective[2];

  // The band of whole seismic chunk rows holding this tile row.
  const std::uint64_t start = descriptor_.subset.inline_range.start;
  const auto& chunks = descriptor_.seismic.chunks();
  // At least 1, since it is used as a divisor below.
  const std::uint64_t ci = chunks.empty() ? 1 : std::max<std::uint64_t>(chunks[0], 1);
  const std::uint64_t a0 = start + oi, a1 = start + oi + ei;
  // The band is the tile row widened to chunk borders, then cut to the subset. With start 2,
  // chunks of 4 and a tile row at oi = 0 of 2 inlines, a0 is 2 and rounds down to 0; max lifts it
  // back to 2, so b0 is 0 instead of wrapping below zero. a1 = 4 gives b1 = 2.
  const std::uint64_t b0 = std::max(a0 / ci * ci, start) - start;
  const std::uint64_t b1 = std::min((a1 + ci - 1) / ci * ci - start, shape[0]);
  // Counts the wider of the stored type and the f32 result: 8 bytes for float64, but 4 for int16.
  const std::uint64_t element = std::max<std::uint64_t>(4, pz::data_type_size(descriptor_.seismic.data_type()));
  // A band whose size overflows counts as the largest size.
  const bool banded = quarvel_platform::algo::checked_product({b1 - b0, shape[1], es, element}).value_or(UINT64_MAX) <=
                      band_limit_bytes_;
  if (!banded) {
    std::vector<float> values = window(oi, ei, ox, ex);
    // A full tile is already laid out as the store wants it and is passed on without a padding
    // copy.
    if (effective == ts && values.size() == geometry_.amplitude_tile_len())
      return storage::StoreBuffer<float>::owned(std::move(values));
    return storage::StoreBuffer<float>::owned(storage::zarr::pad_amplitude_tile(geometry_, effective, values));
  }
  // The band is reused while the whole tile row lies within it, so reuse depends on consecutive
  // tiles staying close in the inline direction.
  if (band_.empty() || oi < band_start_ || oi + ei > band_end_) {
    // Emptied first and given its bounds last: if the read throws, the empty band makes the next
    // call read again, whatever the old bounds say.
    band_ = {};
    band_ = window(b0, b1 - b0, 0, shape[1]);
    band_start_ = b0;
    band_end_ = b1;
  }
  // Zero filled, so positions beyond the effective shape are already padding.
  std::vector<float> out(static_cast<std::size_t>(geometry_.amplitude_tile_len()), 0.0f);
  // The strides differ: tile traces are ts[1] per row and ts[2] samples long, band traces shape[1]
  // per row and es long. With a band from inline 0, 5 crosslines and a tile origin of (2, 3),
  // local trace (1, 0) is band trace (2 + 1) * 5 + 3 = 18.
  for (std::uint64_t li = 0; li < ei; ++li)
    for (std::uint64_t lx = 0; lx < ex; ++lx)
      std::memcpy(out.data() + (li * ts[1] + lx) * ts[2],
                  band_.data() + ((oi - band_start_ + li) * shape[1] + ox + lx) * es, es * sizeof(float));
  return storage::StoreBuffer<float>::owned(std::move(out));
}

std::optional<storage::StoreBuffer<std::uint8_t>> MdioVolumeReader::read_tile_occupancy(
    const storage::TileCoord& tile) const {
  // Tested before the bounds, so without a mask a tile outside the grid also gives nullopt instead
  // of an error.
  if (!descriptor_.trace_mask) return std::nullopt;
  if (!geometry_.contains(tile))
    throw SeismicStoreError::message(
        fmt::format("tile ({}, {}) is outside the tile grid", tile.inline_tile, tile.xline_tile));
  const auto [oi, ox] = geometry_.tile_origin(tile);
  const Shape3 effective = geometry_.effective_tile_shape(tile);
  const ResolvedVolumeSubset& s = descriptor_.subset;
  const std::uint64_t i0 = s.inline_range.start + oi, x0 = s.xline_range.start + ox;
  const std::vector<std::uint8_t> bytes =
      retrieve_mask_subset(*descriptor_.trace_mask, {{{i0, i0 + effective[0]}, {x0, x0 + effective[1]}}});
  return storage::StoreBuffer<std::uint8_t>::owned(storage::zarr::pad_occupancy_tile(geometry_, effective, bytes));
}

store::StoreHandle ingest_mdio_store(const fs::path& mdio_root, const fs::path& store_root, const Shape3& chunk_shape,
                                     const std::optional<VolumeSubset>& subset) {
  // Describing comes before the writer exists, so a source refused here never touches store_root.
  MdioStoreDescriptor descriptor = describe_mdio_store(mdio_root, subset);
  const Shape3 tile_shape = resolve_qmvol_tile_shape(chunk_shape, descriptor.volume.shape);
  // Taken now because the descriptor is moved into the reader below. The writer must know in
  // advance whether occupancy will follow.
  const bool has_mask = descriptor.trace_mask.has_value();
  auto writer = storage::qmvol::QmvolWriter::create(store_root, descriptor.volume, tile_shape, has_mask);
  // Using the writer's own geometry keeps the tiles read and the tiles written the same size.
  const MdioVolumeReader reader(std::move(descriptor), writer.tile_geometry());
  for (const storage::TileCoord& tile : writer.tile_geometry().iter_tiles()) {
    writer.write_tile(tile, reader.read_tile(tile).as_slice());
    if (auto occupancy = reader.read_tile_occupancy(tile)) writer.write_tile_occupancy(tile, occupancy->as_slice());
  }
  // The store is opened only after finalize; an exception in the loop skips both.
  writer.finalize();
  return store::open_store(store_root);
}

}  // namespace quarvel_seismic_runtime::mdio
