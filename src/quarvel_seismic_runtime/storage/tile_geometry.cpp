/*
 * Derives the tile grid and the data sizes of a volume from its shape and a requested tile shape,
 * then answers which tiles and traces a section crosses. The constructor and the overflow check
 * share one calculation, so the flag and the message agree on what is too large. After
 * construction the queries read only stored fields. A section is resolved in two steps: list the
 * candidate tiles, then intersect each with the section to get its local index and trace range.
 */
#include "quarvel_seismic_runtime/storage/tile_geometry.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"

namespace quarvel_seismic_runtime::storage {

namespace {

// The result is at least 1 even for an empty extent, which keeps later divisions by the tile shape
// valid. With extent 7, a request of 0 gives 1 and 100 gives 7; with extent 0, a request of 4
// gives 1.
std::uint64_t clamp_dim(std::uint64_t requested, std::uint64_t extent) {
  return std::min(std::max<std::uint64_t>(requested, 1), std::max<std::uint64_t>(extent, 1));
}

// Tests the remainder instead of adding b - 1 first, which could wrap near the 64-bit limit. 10 /
// 4 gives 2 + 1 = 3, and 0 / 4 gives 0. b must not be zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// a x b in 64 bits, or nothing when it overflows.
std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) { return quarvel_platform::algo::checked_mul(a, b); }

struct Sizes {
  Shape3 tile{};
  std::array<std::uint64_t, 2> grid{};
  std::uint64_t tile_count = 0;
  std::optional<std::uint64_t> trace_cells, amplitude_len, amplitude_bytes, amplitude_file, occupancy_file;
};

Sizes compute(const Shape3& shape, const Shape3& requested) {
  Sizes s;
  for (int d = 0; d < 3; ++d) s.tile[d] = clamp_dim(requested[d], shape[d]);
  s.grid = {ceil_div(shape[0], s.tile[0]), ceil_div(shape[1], s.tile[1])};
  // The grid never exceeds the volume extent, so its product fits when the
  // traces do; checked anyway.
  s.tile_count = mul(s.grid[0], s.grid[1]).value_or(UINT64_MAX);
  // Each product is formed only if the one it builds on fits, so an overflow leaves everything
  // derived from it empty. Tiles of [4, 4, 50] over [10, 7, 50] give 16 cells, 800 samples, 3200
  // bytes and, for 6 tiles, 19200 bytes; occupancy takes one byte per trace, so 96.
  s.trace_cells = mul(s.tile[0], s.tile[1]);
  if (s.trace_cells) s.amplitude_len = mul(*s.trace_cells, s.tile[2]);
  if (s.amplitude_len) s.amplitude_bytes = mul(*s.amplitude_len, 4);
  // A tile holds at least 4 bytes, so a tile count saturated above overflows here too and cannot
  // pass as a real size.
  if (s.amplitude_bytes) s.amplitude_file = mul(s.tile_count, *s.amplitude_bytes);
  if (s.trace_cells) s.occupancy_file = mul(s.tile_count, *s.trace_cells);
  return s;
}

}  // namespace

TileGeometry::TileGeometry(const Shape3& shape, const Shape3& tile_shape) : shape_(shape) {
  const Sizes s = compute(shape, tile_shape);
  tile_shape_ = s.tile;
  grid_ = s.grid;
  tile_count_ = s.tile_count;
  // Testing the two file sizes is enough, since an overflow in any earlier product leaves the
  // amplitude file size empty.
  overflow_ = !s.amplitude_file || !s.occupancy_file;
  occupancy_tile_len_ = s.trace_cells.value_or(UINT64_MAX);
  amplitude_tile_len_ = s.amplitude_len.value_or(UINT64_MAX);
  amplitude_tile_bytes_ = s.amplitude_bytes.value_or(UINT64_MAX);
  amplitude_file_bytes_ = s.amplitude_file.value_or(UINT64_MAX);
  occupancy_file_bytes_ = s.occupancy_file.value_or(UINT64_MAX);
}

std::optional<std::string> TileGeometry::overflow_problem(const Shape3& shape, const Shape3& tile_shape) {
  const Sizes s = compute(shape, tile_shape);
  const auto& t = s.tile;
  // The products of a single tile are tested first, so the message blames the tile shape when one
  // tile is already too large. Both messages print the clamped tile shape, not the requested one.
  if (!s.trace_cells || !s.amplitude_len || !s.amplitude_bytes)
    return fmt::format("tile shape [{}, {}, {}] is too large: its byte size overflows 64 bits", t[0], t[1], t[2]);
  if (!s.amplitude_file || !s.occupancy_file)
    return fmt::format(
        "volume shape [{}, {}, {}] in tiles [{}, {}, {}] is too large: its data file size overflows 64 bits", shape[0],
        shape[1], shape[2], t[0], t[1], t[2]);
  return std::nullopt;
}

std::vector<TileCoord> TileGeometry::iter_tiles() const {
  std::vector<TileCoord> out;
  // The cap limits only the up-front allocation; a larger grid still yields all its tiles as the
  // vector grows.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(tile_count_, 1u << 20)));
  for (std::uint64_t i = 0; i < grid_[0]; ++i)
    for (std::uint64_t x = 0; x < grid_[1]; ++x) out.push_back({i, x});
  return out;
}

TileExtent TileGeometry::tile_extent(const TileCoord& t) const {
  const std::uint64_t oi = t.inline_tile * tile_shape_[0];
  const std::uint64_t ox = t.xline_tile * tile_shape_[1];
  // Comparing before subtracting keeps the unsigned difference from wrapping; a tile past the edge
  // gets extent 0. For 10 inlines in tiles of 4, tile 2 starts at 8 and covers min(2, 4) = 2.
  const std::uint64_t ei = shape_[0] > oi ? std::min(shape_[0] - oi, tile_shape_[0]) : 0;
  const std::uint64_t ex = shape_[1] > ox ? std::min(shape_[1] - ox, tile_shape_[1]) : 0;
  return TileExtent{t, {oi, ox}, {ei, ex, shape_[2]}};
}

std::vector<TileCoord> TileGeometry::section_tiles(SectionAxis axis, std::uint64_t index) const {
  std::vector<TileCoord> out;
  if (axis == SectionAxis::Inline) {
    // The index is not compared with the volume here: with 10 inlines in tiles of 4, index 11
    // still selects row 2, and the intersection then finds nothing.
    const std::uint64_t r = index / tile_shape_[0];
    out.reserve(grid_[1]);
    for (std::uint64_t x = 0; x < grid_[1]; ++x) out.push_back({r, x});
  } else {
    const std::uint64_t c = index / tile_shape_[1];
    out.reserve(grid_[0]);
    for (std::uint64_t i = 0; i < grid_[0]; ++i) out.push_back({i, c});
  }
  return out;
}

std::optional<SectionTileIntersection> TileGeometry::section_intersection(SectionAxis axis, std::uint64_t index,
                                                                          const TileCoord& tile) const {
  // The extent is already cut at the volume edge, so an index in the unused part of a last tile
  // does not match. The local index counts from the tile's origin, while the trace range runs
  // along the other axis in volume coordinates.
  const TileExtent e = tile_extent(tile);
  const Range ir = e.inline_range(), xr = e.xline_range();
  if (axis == SectionAxis::Inline) {
    if (index < ir[0] || index >= ir[1]) return std::nullopt;
    return SectionTileIntersection{tile, index - ir[0], xr};
  }
  if (index < xr[0] || index >= xr[1]) return std::nullopt;
  return SectionTileIntersection{tile, index - xr[0], ir};
}

}  // namespace quarvel_seismic_runtime::storage
