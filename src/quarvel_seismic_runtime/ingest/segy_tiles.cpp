#include "quarvel_seismic_runtime/ingest/segy_tiles.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_seismic_io/reader/decode.hpp"

namespace quarvel_seismic_runtime::ingest {

namespace sio = quarvel_seismic_io;

namespace {

// One trace of a tile: its number in the file and its place in the tile.
struct TileEntry {
  std::uint64_t trace = 0;
  std::uint64_t slot = 0;
};

// The traces of every tile, tile after tile, in file order inside a tile
// (a stable counting sort), so a tile's consecutive traces are read at once.
struct TileBuckets {
  std::vector<std::uint64_t> first;  // tile k holds entries [first[k], first[k + 1])
  std::vector<TileEntry> entries;
};

template <typename T>
void resize_or_fail(std::vector<T>& v, std::size_t n) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    throw SeismicStoreError::io(ENOMEM);
  } catch (const std::length_error&) {
    throw SeismicStoreError::io(ENOMEM);
  }
}

TileBuckets bucket_traces(const GridColumns& grid, const storage::TileGeometry& g) {
  const Shape3& ts = g.tile_shape();
  const Shape3& shape = g.shape();
  const std::uint64_t grid_x = g.tile_grid_shape()[1];
  const std::size_t rows = grid.rows();
  std::vector<std::uint64_t> tile_of;
  resize_or_fail(tile_of, rows);
  TileBuckets b;
  resize_or_fail(b.first, static_cast<std::size_t>(g.tile_count()) + 1);
  resize_or_fail(b.entries, rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const GridPosition p = grid.position(r);
    if (p.inline_index >= shape[0] || p.crossline_index >= shape[1])
      throw SeismicStoreError::message(
          fmt::format("trace at grid position ({}, {}) does not fit the store", p.inline_index, p.crossline_index));
    const std::uint64_t tile = (p.inline_index / ts[0]) * grid_x + p.crossline_index / ts[1];
    tile_of[r] = tile;
    b.entries[r].slot = (p.inline_index % ts[0]) * ts[1] + p.crossline_index % ts[1];
    ++b.first[tile + 1];
  }
  for (std::size_t k = 1; k < b.first.size(); ++k) b.first[k] += b.first[k - 1];
  // Placed in a second array: entries[r] still holds trace r's slot.
  std::vector<TileEntry> sorted;
  resize_or_fail(sorted, rows);
  std::vector<std::uint64_t> next(b.first.begin(), b.first.end() - 1);
  for (std::size_t r = 0; r < rows; ++r) sorted[next[tile_of[r]]++] = {r, b.entries[r].slot};
  b.entries = std::move(sorted);
  return b;
}

// What one worker reuses from tile to tile.
struct WorkerBuffers {
  std::vector<float> tile;
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> occupancy;
  std::vector<std::size_t> slots;
};

// A positional read covers at most this many bytes of consecutive traces.
constexpr std::size_t kRunBytes = std::size_t{4} << 20;

}  // namespace

void write_traces_tile_by_tile(const sio::reader::SegyReader& reader, const GridColumns& grid,
                               storage::qmvol::QmvolWriter& writer, float empty, bool occupancy) {
  const storage::TileGeometry& g = writer.tile_geometry();
  const FileSummary& s = reader.summary();
  const std::size_t samples = s.samples_per_trace;
  if (g.tile_shape()[2] != samples || s.trace_size_bytes > SIZE_MAX)
    throw SeismicStoreError::invalid_shape(
        fmt::format("tiles of {} samples for traces of {}", g.tile_shape()[2], samples));
  const auto trace_size = static_cast<std::size_t>(s.trace_size_bytes);
  const TileBuckets buckets = bucket_traces(grid, g);
  const std::uint64_t grid_x = g.tile_grid_shape()[1];
  const std::uint64_t capacity = g.tile_shape()[0] * g.tile_shape()[1];
  const bool empty_is_zero = std::bit_cast<std::uint32_t>(empty) == 0;
  const bool little = s.endianness.is_little();
  const std::size_t run_traces = std::max<std::size_t>(1, kRunBytes / std::max<std::size_t>(trace_size, 1));

  const quarvel_platform::fs::PositionalFile file = [&] {
    try {
      return quarvel_platform::fs::PositionalFile::open(reader.path());
    } catch (const std::system_error& e) {
      throw SeismicStoreError(sio::reader::ReadError(sio::IoError::from(e)));
    }
  }();
  tbb::enumerable_thread_specific<WorkerBuffers> workers;
  std::mutex write_mutex;
  auto write_tile = [&](std::uint64_t k) {
    const std::span<const TileEntry> entries(buckets.entries.data() + buckets.first[k],
                                             buckets.first[k + 1] - buckets.first[k]);
    // The writer created the files zero-filled.
    if (entries.empty() && empty_is_zero) return;
    WorkerBuffers& w = workers.local();
    resize_or_fail(w.tile, static_cast<std::size_t>(g.amplitude_tile_len()));
    w.occupancy.assign(static_cast<std::size_t>(g.occupancy_tile_len()), 0);
    std::uint64_t held = 0;
    for (const TileEntry& e : entries) {
      held += w.occupancy[e.slot] == 0;
      w.occupancy[e.slot] = 1;
    }
    // The buffer still holds the worker's previous tile: cells that get no
    // trace are set.
    if (held < capacity)
      for (std::size_t slot = 0; slot < w.occupancy.size(); ++slot)
        if (w.occupancy[slot] == 0)
          std::fill_n(w.tile.begin() + static_cast<std::ptrdiff_t>(slot * samples), samples, empty);
    for (std::size_t j = 0; j < entries.size();) {
      std::size_t n = 1;
      while (j + n < entries.size() && n < run_traces && entries[j + n].trace == entries[j].trace + n) ++n;
      resize_or_fail(w.raw, n * trace_size);
      resize_or_fail(w.slots, n);
      for (std::size_t q = 0; q < n; ++q) w.slots[q] = static_cast<std::size_t>(entries[j + q].slot);
      try {
        file.read_exact_at(s.first_trace_offset + entries[j].trace * s.trace_size_bytes, w.raw);
      } catch (const std::system_error& e) {
        throw SeismicStoreError(sio::reader::ReadError(sio::IoError::from(e)));
      }
      seis_io([&] {
        sio::reader::decode_trace_chunk_scatter_into(w.raw, s.sample_format, little, samples, w.slots, w.tile);
      });
      j += n;
    }
    const storage::TileCoord coord{k / grid_x, k % grid_x};
    // Writes to one file take the file's lock in the kernel, where waiting
    // writers spin; here they sleep while the others decode.
    const std::lock_guard<std::mutex> lock(write_mutex);
    writer.write_tile(coord, w.tile);
    if (occupancy && !entries.empty()) writer.write_tile_occupancy(coord, w.occupancy);
  };
  // Distinct tiles go to distinct ranges of the files: any order, any worker.
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, g.tile_count(), 1),
                    [&](const tbb::blocked_range<std::uint64_t>& r) {
                      for (std::uint64_t k = r.begin(); k < r.end(); ++k) write_tile(k);
                    });
}

}  // namespace quarvel_seismic_runtime::ingest
