/*
 * Loads the block of traces that a window attribute needs around one tile, and gives
 * bounds-checked access to the traces of such a block or of a section. The loader widens the tile
 * by the stepouts, clips the result to the volume, notes where the tile starts inside it and then
 * has the samples and occupancy assembled. The checked slice functions refuse bad indices and pass
 * a computed offset to the unchecked ones in the header.
 */
#include "quarvel_seismic_runtime/processing/neighborhood_trace_matrix.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/source_trace_matrix.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {

bool is_unoccupied(const std::optional<std::vector<std::uint8_t>>& occupancy, std::uint64_t trace_index) {
  return occupancy && trace_index < occupancy->size() && (*occupancy)[trace_index] == 0;
}

std::span<const float> NeighborhoodTraceMatrix::trace_slice(std::uint64_t i, std::uint64_t x) const {
  // Each index is checked on its own: in a 2 by 3 block, trace (0, 3) would otherwise silently
  // read trace (1, 0).
  if (i >= inline_count || x >= xline_count)
    fail(fmt::format("neighborhood trace ({}, {}) is out of bounds for [{}, {}]", i, x, inline_count, xline_count));
  return trace_slice_at_offset(trace_offset(i, x));
}

bool NeighborhoodTraceMatrix::is_unoccupied(std::uint64_t i, std::uint64_t x) const {
  return post_stack_neighborhood::is_unoccupied(occupancy, i * xline_count + x);
}

std::span<const float> plane_trace_slice(const SectionPlane& plane, std::uint64_t t) {
  if (t >= plane.traces) fail(fmt::format("section trace {} is out of bounds for trace count {}", t, plane.traces));
  return plane_trace_slice_at_offset(plane, plane_trace_offset(plane, t));
}

NeighborhoodTraceMatrix load_neighborhood_trace_matrix(const storage::VolumeStoreReader& reader,
                                                       const std::array<std::uint64_t, 2>& origin,
                                                       const std::array<std::uint64_t, 2>& counts,
                                                       const PostStackNeighborhoodWindow& window) {
  const storage::Shape3& volume = reader.tile_geometry().shape();
  const std::uint64_t i0 = saturating_sub(origin[0], window.inline_stepout);
  const std::uint64_t x0 = saturating_sub(origin[1], window.xline_stepout);
  // With origin 4, count 4, stepout 2 and 12 inlines, the block covers inlines 2 to 9, and the
  // tile starts at offset 2.
  const std::uint64_t i1 =
      std::min(saturating_add(saturating_add(origin[0], counts[0]), window.inline_stepout), volume[0]);
  const std::uint64_t x1 =
      std::min(saturating_add(saturating_add(origin[1], counts[1]), window.xline_stepout), volume[1]);
  NeighborhoodTraceMatrix m;
  m.inline_count = saturating_sub(i1, i0);
  m.xline_count = saturating_sub(x1, x0);
  m.sample_count = volume[2];
  // Cannot wrap, because i0 never exceeds the origin. Near an edge the offset is smaller than the
  // stepout.
  m.center_inline_offset = origin[0] - i0;
  m.center_xline_offset = origin[1] - x0;
  processing::SourceTraceMatrix block =
      processing::assemble_source_trace_matrix(reader, i0, x0, {m.inline_count, m.xline_count}, 0, m.sample_count);
  m.amplitudes = std::move(block.amplitudes);
  m.occupancy = std::move(block.occupancy);
  return m;
}

}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
