#include "quarvel_seismic_runtime/ingest/segy_tiles.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "quarvel_platform/memory/buffer_pool.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_seismic_io/file_io.hpp"
#include "quarvel_seismic_io/reader/decode.hpp"

namespace quarvel_seismic_runtime::ingest {

namespace parallel = quarvel_platform::parallel;
namespace sio = quarvel_seismic_io;

namespace {

// One trace of a tile: its number in the file and its place in the tile.
struct TileEntry {
  std::uint64_t trace = 0;
  std::uint32_t slot = 0;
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

// Two passes over the grid positions, counting then placing, so that the
// entries (16 bytes per trace) are the only list this builds.
TileBuckets bucket_traces(const GridColumns& grid, const storage::TileGeometry& g) {
  const Shape3& ts = g.tile_shape();
  const Shape3& shape = g.shape();
  const std::uint64_t grid_x = g.tile_grid_shape()[1];
  const std::size_t rows = grid.rows();
  if (ts[0] * ts[1] > UINT32_MAX) throw SeismicStoreError::invalid_shape("tiles of more than 2^32 traces");
  auto tile_of = [&](std::size_t r, std::uint32_t* slot) {
    const GridPosition p = grid.position(r);
    if (p.inline_index >= shape[0] || p.crossline_index >= shape[1])
      throw SeismicStoreError::message(
          fmt::format("trace at grid position ({}, {}) does not fit the store", p.inline_index, p.crossline_index));
    if (slot) *slot = static_cast<std::uint32_t>((p.inline_index % ts[0]) * ts[1] + p.crossline_index % ts[1]);
    return (p.inline_index / ts[0]) * grid_x + p.crossline_index / ts[1];
  };
  TileBuckets b;
  resize_or_fail(b.first, static_cast<std::size_t>(g.tile_count()) + 1);
  for (std::size_t r = 0; r < rows; ++r) ++b.first[tile_of(r, nullptr) + 1];
  for (std::size_t k = 1; k < b.first.size(); ++k) b.first[k] += b.first[k - 1];
  resize_or_fail(b.entries, rows);
  std::vector<std::uint64_t> next(b.first.begin(), b.first.end() - 1);
  for (std::size_t r = 0; r < rows; ++r) {
    std::uint32_t slot = 0;
    const std::uint64_t tile = tile_of(r, &slot);
    b.entries[next[tile]++] = {r, slot};
  }
  return b;
}

// A buffer of `n` values that is always written whole before it is read:
// left uninitialised, as zeroing it would only be overwritten.
template <typename T>
std::unique_ptr<T[]> unfilled(std::size_t n) {
  try {
    return std::unique_ptr<T[]>(new T[n]);
  } catch (const std::bad_alloc&) {
    throw SeismicStoreError::io(ENOMEM);
  }
}

// What one worker reuses from tile to tile. Its tile buffer goes with each
// write to the streamed hash, which holds it until it has read it, and the
// next tile takes another from the pool.
struct WorkerBuffers {
  std::shared_ptr<float[]> tile;
  std::unique_ptr<std::uint8_t[]> raw;
  std::vector<std::uint8_t> occupancy;
  std::vector<std::size_t> slots;
};

// A positional read covers at most this many bytes of consecutive traces.
constexpr std::size_t kRunBytes = std::size_t{4} << 20;

// Tiles are written in file order, tile k after tile k - 1: workers claim
// tiles in order and decode them at once, then wait for their turn to write.
// A failure is raised in turn too, so the first failing tile in file order
// decides which error the import reports.
class TileTurns {
 public:
  // Waits until every tile before `k` is written; false once a tile failed.
  bool wait(std::uint64_t k) const {
    for (std::uint64_t w = written_.load(std::memory_order_acquire); w != k;
         w = written_.load(std::memory_order_acquire)) {
      if (w == kFailed) return false;
      written_.wait(w, std::memory_order_acquire);
    }
    return true;
  }
  void done(std::uint64_t k) {
    written_.store(k + 1, std::memory_order_release);
    written_.notify_all();
  }
  void fail(std::exception_ptr e) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::move(e);
    }
    written_.store(kFailed, std::memory_order_release);
    written_.notify_all();
  }
  bool failed() const { return written_.load(std::memory_order_acquire) == kFailed; }
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::uint64_t kFailed = UINT64_MAX;
  std::atomic<std::uint64_t> written_{0};
  std::mutex mutex_;
  std::exception_ptr failure_;
};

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
  const std::uint64_t tiles = g.tile_count();
  const std::uint64_t grid_x = g.tile_grid_shape()[1];
  const std::uint64_t capacity = g.tile_shape()[0] * g.tile_shape()[1];
  const auto tile_len = static_cast<std::size_t>(g.amplitude_tile_len());
  const bool empty_is_zero = std::bit_cast<std::uint32_t>(empty) == 0;
  const bool little = s.endianness.is_little();
  const std::size_t run_traces = std::max<std::size_t>(1, kRunBytes / std::max<std::size_t>(trace_size, 1));
  const sio::SegyFile& file = reader.file();
  const auto pool = std::make_shared<quarvel_platform::memory::BufferPool<float>>(tile_len);

  // Fills the worker's tile buffer with tile k; false for a tile left as
  // the writer created it (zero-filled).
  auto decode_tile = [&](std::uint64_t k, WorkerBuffers& w) {
    const std::span<const TileEntry> entries(buckets.entries.data() + buckets.first[k],
                                             buckets.first[k + 1] - buckets.first[k]);
    if (entries.empty() && empty_is_zero) return false;
    if (!w.tile) {
      try {
        w.tile = pool->acquire();
      } catch (const std::bad_alloc&) {
        throw SeismicStoreError::io(ENOMEM);
      }
    }
    const std::span<float> tile(w.tile.get(), tile_len);
    w.occupancy.assign(static_cast<std::size_t>(g.occupancy_tile_len()), 0);
    std::uint64_t held = 0;
    for (const TileEntry& e : entries) {
      held += w.occupancy[e.slot] == 0;
      w.occupancy[e.slot] = 1;
    }
    // The buffer holds the worker's previous tile, or nothing yet: cells that
    // get no trace are set.
    if (held < capacity)
      for (std::size_t slot = 0; slot < w.occupancy.size(); ++slot)
        if (w.occupancy[slot] == 0)
          std::fill_n(tile.begin() + static_cast<std::ptrdiff_t>(slot * samples), samples, empty);
    for (std::size_t j = 0; j < entries.size();) {
      std::size_t n = 1;
      while (j + n < entries.size() && n < run_traces && entries[j + n].trace == entries[j].trace + n) ++n;
      if (!w.raw) w.raw = unfilled<std::uint8_t>(run_traces * trace_size);
      const std::span<std::uint8_t> raw(w.raw.get(), n * trace_size);
      w.slots.resize(n);
      for (std::size_t q = 0; q < n; ++q) w.slots[q] = static_cast<std::size_t>(entries[j + q].slot);
      if (auto e = file.read_exact_at(s.first_trace_offset + entries[j].trace * s.trace_size_bytes, raw))
        throw SeismicStoreError(sio::reader::ReadError(*e));
      seis_io(
          [&] { sio::reader::decode_trace_chunk_scatter_into(raw, s.sample_format, little, samples, w.slots, tile); });
      j += n;
    }
    return true;
  };

  TileTurns turns;
  std::atomic<std::uint64_t> next_tile{0};
  auto work = [&] {
    WorkerBuffers w;
    for (std::uint64_t k; !turns.failed() && (k = next_tile.fetch_add(1, std::memory_order_relaxed)) < tiles;) {
      std::exception_ptr failure;
      bool filled = false;
      try {
        filled = decode_tile(k, w);
      } catch (...) {
        failure = std::current_exception();
      }
      if (!turns.wait(k)) return;
      const storage::TileCoord coord{k / grid_x, k % grid_x};
      try {
        if (failure) std::rethrow_exception(failure);
        if (!filled) {
          writer.skip_zero_tile(coord);
        } else {
          const std::span<const float> values(w.tile.get(), tile_len);
          writer.write_tile_shared(coord, std::move(w.tile), values);
          if (occupancy && buckets.first[k + 1] != buckets.first[k]) writer.write_tile_occupancy(coord, w.occupancy);
        }
      } catch (...) {
        turns.fail(std::current_exception());
        return;
      }
      turns.done(k);
    }
  };
  // Each worker may wait for another's turn: none may pick up a second
  // worker's loop while it waits inside its own.
  const auto workers = static_cast<std::size_t>(std::clamp<std::uint64_t>(
      static_cast<std::uint64_t>(parallel::max_concurrency()), 1, std::max<std::uint64_t>(tiles, 1)));
  parallel::parallel_for(
      parallel::Range(0, workers, 1),
      [&](const parallel::Range& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) parallel::isolate(work);
      },
      parallel::Partition::Simple);
  turns.rethrow();
}

}  // namespace quarvel_seismic_runtime::ingest
