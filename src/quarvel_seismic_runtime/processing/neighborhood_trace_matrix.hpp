#pragma once
// The traces a post-stack neighbourhood attribute reads around one tile: the
// tile's traces with a halo from the adjacent tiles, clipped at the volume
// edges (neighborhood_attributes.hpp computes the attributes over it), and
// the traces of a loaded section.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_seismic/contracts/processing/post_stack_neighborhood.hpp"
#include "quarvel_seismic_runtime/storage/section_assembler.hpp"
#include "quarvel_seismic_runtime/storage/volume_store.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {

// Window bounds clip at 0 and at the largest index instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return quarvel_platform::algo::checked_add(a, b).value_or(std::numeric_limits<std::uint64_t>::max());
}
inline std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

using quarvel_seismic::contracts::processing::LocalVolumeStatistic;
using quarvel_seismic::contracts::processing::NeighborhoodDipOutput;
using quarvel_seismic::contracts::processing::PostStackNeighborhoodWindow;
using storage::SectionAxis;
using store::SectionPlane;

// The traces of one tile plus its halo, full traces, trace-major: block
// trace (i, x) starts at (i x xline_count + x) x sample_count.
struct NeighborhoodTraceMatrix {
  std::vector<float> amplitudes;
  // One byte per block trace, 0 = dead; absent when no contributing source
  // tile had occupancy.
  std::optional<std::vector<std::uint8_t>> occupancy;
  std::uint64_t inline_count = 0;
  std::uint64_t xline_count = 0;
  std::uint64_t sample_count = 0;
  // Position of the tile's first inline / crossline inside the block.
  std::uint64_t center_inline_offset = 0;
  std::uint64_t center_xline_offset = 0;

  // Callers pass indices inside the block.
  std::uint64_t trace_offset(std::uint64_t inline_index, std::uint64_t xline_index) const {
    return (inline_index * xline_count + xline_index) * sample_count;
  }
  std::span<const float> trace_slice(std::uint64_t inline_index, std::uint64_t xline_index) const;
  std::span<const float> trace_slice_at_offset(std::uint64_t offset) const {
    return std::span<const float>(amplitudes).subspan(offset, sample_count);
  }
  bool is_unoccupied(std::uint64_t inline_index, std::uint64_t xline_index) const;
};

// True only when an occupancy exists, covers the index and holds 0 there.
bool is_unoccupied(const std::optional<std::vector<std::uint8_t>>& occupancy, std::uint64_t trace_index);

// The block for the tile at `origin` with `counts` effective traces: the halo
// is clipped at 0 and at the volume edges (saturating arithmetic, so any
// stepout is safe).
NeighborhoodTraceMatrix load_neighborhood_trace_matrix(const storage::VolumeStoreReader& reader,
                                                       const std::array<std::uint64_t, 2>& origin,
                                                       const std::array<std::uint64_t, 2>& counts,
                                                       const PostStackNeighborhoodWindow& window);

inline std::uint64_t plane_trace_offset(const SectionPlane& plane, std::uint64_t trace_index) {
  return trace_index * plane.samples;
}
std::span<const float> plane_trace_slice(const SectionPlane& plane, std::uint64_t trace_index);
inline std::span<const float> plane_trace_slice_at_offset(const SectionPlane& plane, std::uint64_t offset) {
  return std::span<const float>(plane.amplitudes).subspan(offset, plane.samples);
}

}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
