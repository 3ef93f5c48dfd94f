/*
 * Copies a rectangular block of traces from a tiled store into a buffer laid out like one tile of
 * another grid. All ranges and sizes are checked first, then the block is walked trace by trace,
 * with each source tile looked up in a cache that lives for the call. Samples come either from the
 * cached tile or, for whole traces of a qmvol store, by ranged reads of the file. Occupancy is
 * gathered alongside and returned only if some source tile had it.
 */
#include "quarvel_seismic_runtime/processing/source_trace_matrix.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace quarvel_seismic_runtime::processing {

namespace algo = quarvel_platform::algo;

namespace {

using storage::StoreBuffer;
using storage::TileCoord;

// A source tile held for one assembly: the reader's buffers (views of its
// mapping for a qmvol store, so nothing is copied twice).
struct LoadedSourceTile {
  TileCoord coord;
  StoreBuffer<float> amplitudes;
  // Empty when the store has no occupancy for this tile; its traces then count as live.
  std::optional<StoreBuffer<std::uint8_t>> occupancy;
};

// a x b; an overflow names `what` of the block.
std::uint64_t block_size(std::uint64_t a, std::uint64_t b, const char* what) {
  const auto r = algo::checked_mul(a, b);
  if (!r) fail(fmt::format("source trace block {} size overflows", what));
  return *r;
}

}  // namespace

SourceTraceMatrix assemble_source_trace_matrix(const storage::VolumeStoreReader& reader, std::uint64_t si,
                                               std::uint64_t sx, const storage::Shape3& tile_shape,
                                               const std::array<std::uint64_t, 2>& counts, std::uint64_t a,
                                               std::uint64_t b) {
  const storage::TileGeometry& g = reader.tile_geometry();
  const storage::Shape3& volume = g.shape();
  const storage::Shape3& source_tile = g.tile_shape();
  // A reversed or empty window gives 0 samples; occupancy is still collected in that case.
  const std::uint64_t samples = b > a ? b - a : 0;
  const std::uint64_t ei = counts[0], ex = counts[1];
  // Rows are tile_shape[1] traces apart in the output, so a wider block would run into the next
  // row.
  if (ei > tile_shape[0] || ex > tile_shape[1])
    fail(fmt::format("source trace block of {} x {} traces exceeds the tile shape [{}, {}, {}]", ei, ex, tile_shape[0],
                     tile_shape[1], tile_shape[2]));
  if (!algo::range_fits<std::uint64_t>(si, ei, volume[0]) || !algo::range_fits<std::uint64_t>(sx, ex, volume[1]))
    fail(fmt::format("source trace block at ({}, {}) of {} x {} traces lies outside the volume [{}, {}, {}]", si, sx,
                     ei, ex, volume[0], volume[1], volume[2]));
  if (samples > 0 && b > source_tile[2])
    fail(
        fmt::format("source sample window [{}, {}) exceeds the {} samples of the source traces", a, b, source_tile[2]));
  const std::uint64_t traces = block_size(tile_shape[0], tile_shape[1], "trace");
  const std::uint64_t values = block_size(traces, samples, "sample");
  // The element count may fit in 64 bits while its size in bytes does not fit in memory terms.
  if (values > SIZE_MAX / sizeof(float)) fail("source trace block sample size overflows");

  SourceTraceMatrix out;
  out.amplitudes.assign(values, 0.0f);
  std::vector<std::uint8_t> occupancy(traces, 0);
  bool any_occupancy = false;
  // An empty block returns zeroed amplitudes of the full tile shape and no occupancy, without
  // reading a tile.
  if (ei == 0 || ex == 0) return out;

  const std::uint64_t sti = source_tile[0], stx = source_tile[1], sts = source_tile[2];
  const std::uint64_t tile_len = g.amplitude_tile_len();
  std::vector<LoadedSourceTile> cache;
  std::size_t last = 0;
  // Neighbouring traces mostly share a tile, so the last hit is tried before the search. The
  // returned reference holds only until the next call, since adding a tile may move the cache's
  // elements.
  auto tile_for = [&](const TileCoord& c) -> const LoadedSourceTile& {
    if (last < cache.size() && cache[last].coord == c) return cache[last];
    for (std::size_t k = 0; k < cache.size(); ++k)
      if (cache[k].coord == c) return cache[last = k];
    StoreBuffer<float> amplitudes = reader.read_tile(c);
    // The copies below compute offsets from the tile shape, so a shorter tile would be read past
    // its end.
    if (amplitudes.size() != tile_len)
      fail(fmt::format("source tile ({}, {}) holds {} values, expected {}", c.inline_tile, c.xline_tile,
                       amplitudes.size(), tile_len));
    cache.push_back(LoadedSourceTile{c, std::move(amplitudes), reader.read_tile_occupancy(c)});
    return cache[last = cache.size() - 1];
  };

  // Whole traces of a qmvol store are read out of its file: a run of
  // traces of one tile row is one range there. Copying out of a fresh
  // mapping would take a page fault per page instead.
  const auto* qmvol = dynamic_cast<const storage::qmvol::QmvolReader*>(&reader);
  // A cut sample window leaves gaps between traces, so only full-length traces form one continuous
  // range.
  const bool positional = qmvol && samples > 0 && a == 0 && samples == sts;
  for (std::uint64_t li = 0; li < ei; ++li) {
    const std::uint64_t gi = si + li;
    for (std::uint64_t lx = 0; lx < ex; ++lx) {
      const std::uint64_t gx = sx + lx;
      // With source tiles of 8 x 16 traces, trace (11, 27) lies in tile (1, 1) at position 3 x 16
      // + 11 = 59.
      const LoadedSourceTile& tile = tile_for(TileCoord{gi / sti, gx / stx});
      const std::uint64_t t = (gi % sti) * stx + (gx % stx);
      const std::uint64_t d = li * tile_shape[1] + lx;
      // A run starts at the first trace of a block row and at each tile border; the traces within
      // it are already filled and copy nothing. With tiles 16 wide, a start at 10 and 12 traces,
      // the runs are 6 and 6.
      if (positional && (lx == 0 || gx % stx == 0)) {
        // The run up to the end of this source tile's row or of the block.
        const std::uint64_t run = std::min(stx - gx % stx, ex - lx);
        qmvol->read_tile_values(tile.coord, static_cast<std::size_t>(t * sts),
                                std::span<float>(out.amplitudes).subspan(d * samples, run * samples));
      } else if (samples > 0 && !positional) {
        std::memcpy(out.amplitudes.data() + d * samples, tile.amplitudes.as_slice().data() + t * sts + a,
                    samples * sizeof(float));
      }
      if (tile.occupancy) {
        any_occupancy = true;
        const auto bytes = tile.occupancy->as_slice();
        // A trace beyond the end of the stored bytes counts as live.
        occupancy[d] = t < bytes.size() ? bytes[t] : 1;
      } else {
        occupancy[d] = 1;
      }
    }
  }
  // If no tile had occupancy, the array of ones is dropped and the field stays empty.
  if (any_occupancy) out.occupancy = std::move(occupancy);
  return out;
}

}  // namespace quarvel_seismic_runtime::processing
