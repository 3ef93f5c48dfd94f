#pragma once
// The tile grid of a post-stack volume [ni, nx, ns] and the byte layout of
// every tiled store: tiles of ti x tx traces spanning ts samples, stored
// row-major over the grid (inline tiles outer), traces inside a tile
// row-major with their samples contiguous. All sizes are checked 64-bit
// products; `TileGeometry::checked` refuses a shape whose sizes overflow.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_seismic/contracts/views.hpp"

namespace quarvel_seismic_runtime::storage {

using quarvel_seismic::contracts::views::SectionAxis;
using Shape3 = std::array<std::uint64_t, 3>;
using Range = std::array<std::uint64_t, 2>;  // half-open [begin, end)

struct TileCoord {
  std::uint64_t inline_tile = 0;
  std::uint64_t xline_tile = 0;
  friend bool operator==(const TileCoord&, const TileCoord&) = default;
};

struct TileExtent {
  TileCoord coord;
  std::array<std::uint64_t, 2> origin{};
  Shape3 effective_shape{};
  Range inline_range() const { return {origin[0], origin[0] + effective_shape[0]}; }
  Range xline_range() const { return {origin[1], origin[1] + effective_shape[1]}; }
  Shape3 shape() const { return effective_shape; }
  friend bool operator==(const TileExtent&, const TileExtent&) = default;
};

class TraceMajorTileLayout {
 public:
  explicit TraceMajorTileLayout(const Shape3& tile_shape) : tx_(tile_shape[1]), ts_(tile_shape[2]) {}
  std::uint64_t trace_index(std::uint64_t li, std::uint64_t lx) const { return li * tx_ + lx; }
  std::uint64_t occupancy_index(std::uint64_t li, std::uint64_t lx) const { return trace_index(li, lx); }
  std::uint64_t amplitude_trace_offset(std::uint64_t li, std::uint64_t lx) const { return trace_index(li, lx) * ts_; }
  std::uint64_t samples() const { return ts_; }

 private:
  std::uint64_t tx_;
  std::uint64_t ts_;
};

struct SectionTileIntersection {
  TileCoord tile;
  std::uint64_t local_index = 0;
  Range trace_range{};
  std::uint64_t trace_len() const { return trace_range[1] - trace_range[0]; }
  friend bool operator==(const SectionTileIntersection&, const SectionTileIntersection&) = default;
};

class TileGeometry {
 public:
  // Clamps the tile shape into the volume. The stored sizes of a shape whose
  // products overflow 64 bits saturate; such a geometry is refused by
  // `checked` and never comes out of a validated manifest.
  TileGeometry(const Shape3& shape, const Shape3& tile_shape);
  // A message naming the product that overflows, or nothing.
  static std::optional<std::string> overflow_problem(const Shape3& shape, const Shape3& tile_shape);

  const Shape3& shape() const { return shape_; }
  const Shape3& tile_shape() const { return tile_shape_; }
  std::array<std::uint64_t, 2> tile_grid_shape() const { return grid_; }
  std::uint64_t tile_count() const { return tile_count_; }
  std::vector<TileCoord> iter_tiles() const;
  bool contains(const TileCoord& t) const { return t.inline_tile < grid_[0] && t.xline_tile < grid_[1]; }

  std::uint64_t amplitude_tile_len() const { return amplitude_tile_len_; }
  std::uint64_t amplitude_tile_bytes() const { return amplitude_tile_bytes_; }
  std::uint64_t occupancy_tile_len() const { return occupancy_tile_len_; }
  std::uint64_t occupancy_tile_bytes() const { return occupancy_tile_len_; }
  // tile_count x tile bytes: the exact data file sizes.
  std::uint64_t amplitude_file_bytes() const { return amplitude_file_bytes_; }
  std::uint64_t occupancy_file_bytes() const { return occupancy_file_bytes_; }
  bool sizes_overflow() const { return overflow_; }

  // Callers pass coordinates inside the grid (`contains`).
  std::uint64_t tile_linear_index(const TileCoord& t) const { return t.inline_tile * grid_[1] + t.xline_tile; }
  std::uint64_t amplitude_offset(const TileCoord& t) const { return tile_linear_index(t) * amplitude_tile_bytes_; }
  Range amplitude_byte_range(const TileCoord& t) const {
    return {amplitude_offset(t), amplitude_offset(t) + amplitude_tile_bytes_};
  }
  std::uint64_t occupancy_offset(const TileCoord& t) const { return tile_linear_index(t) * occupancy_tile_len_; }
  Range occupancy_byte_range(const TileCoord& t) const {
    return {occupancy_offset(t), occupancy_offset(t) + occupancy_tile_len_};
  }
  TileExtent tile_extent(const TileCoord& t) const;
  std::array<std::uint64_t, 2> tile_origin(const TileCoord& t) const { return tile_extent(t).origin; }
  Shape3 effective_tile_shape(const TileCoord& t) const { return tile_extent(t).effective_shape; }
  TraceMajorTileLayout trace_major_layout() const { return TraceMajorTileLayout(tile_shape_); }

  std::vector<TileCoord> section_tiles(SectionAxis axis, std::uint64_t index) const;
  std::optional<SectionTileIntersection> section_intersection(SectionAxis axis, std::uint64_t index,
                                                              const TileCoord& tile) const;

  friend bool operator==(const TileGeometry&, const TileGeometry&) = default;

 private:
  Shape3 shape_{};
  Shape3 tile_shape_{};
  std::array<std::uint64_t, 2> grid_{};
  std::uint64_t tile_count_ = 0;
  std::uint64_t amplitude_tile_len_ = 0;
  std::uint64_t amplitude_tile_bytes_ = 0;
  std::uint64_t occupancy_tile_len_ = 0;
  std::uint64_t amplitude_file_bytes_ = 0;
  std::uint64_t occupancy_file_bytes_ = 0;
  bool overflow_ = false;
};

}  // namespace quarvel_seismic_runtime::storage

template <>
struct std::hash<quarvel_seismic_runtime::storage::TileCoord> {
  std::size_t operator()(const quarvel_seismic_runtime::storage::TileCoord& t) const noexcept {
    std::size_t h = std::hash<std::uint64_t>{}(t.inline_tile);
    return h ^ (std::hash<std::uint64_t>{}(t.xline_tile) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
