#pragma once
// A block of traces cut out of a tiled store and laid out like a tile of
// another grid: the traces [first inline, + inlines) x [first crossline,
// + crosslines), each cut to samples [start, end), at the trace positions of
// a tile of `tile_shape` (li x tile crosslines + lx). The subvolume crop
// builds its output tiles this way, and the neighbourhood attributes their
// haloed blocks (tile shape equal to the counts).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarvel_seismic_runtime/storage/volume_store.hpp"

namespace quarvel_seismic_runtime::processing {

struct SourceTraceMatrix {
  // tile inlines x tile crosslines traces of (end - start) samples; traces
  // outside the block stay zero.
  std::vector<float> amplitudes;
  // One byte per trace of the tile shape, only when a source tile touched
  // had occupancy; traces outside the block are 0 (dead).
  std::optional<std::vector<std::uint8_t>> occupancy;
};

// Each source tile touched is read once. The block must lie inside the
// source volume and inside the tile shape, and the sample window inside the
// source traces; anything else is refused with a message before any read.
SourceTraceMatrix assemble_source_trace_matrix(const storage::VolumeStoreReader& reader, std::uint64_t first_inline,
                                               std::uint64_t first_xline, const storage::Shape3& tile_shape,
                                               const std::array<std::uint64_t, 2>& counts, std::uint64_t sample_start,
                                               std::uint64_t sample_end);

// The dense form: the block's own shape is the layout.
inline SourceTraceMatrix assemble_source_trace_matrix(const storage::VolumeStoreReader& reader,
                                                      std::uint64_t first_inline, std::uint64_t first_xline,
                                                      const std::array<std::uint64_t, 2>& counts,
                                                      std::uint64_t sample_start, std::uint64_t sample_end) {
  const std::uint64_t samples = sample_end > sample_start ? sample_end - sample_start : 0;
  return assemble_source_trace_matrix(reader, first_inline, first_xline, {counts[0], counts[1], samples}, counts,
                                      sample_start, sample_end);
}

}  // namespace quarvel_seismic_runtime::processing
