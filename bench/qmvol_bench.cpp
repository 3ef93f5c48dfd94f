// qmvol store throughput against the floor of plain copies of the same bytes,
// on a 1 GiB store ([512, 512, 1024] f32 in the recommended tiles;
// QUARVEL_BENCH_STORE_SHAPE="ni,nx,ns" overrides):
//   - inline and crossline sections against memcpy of traces x samples x 4
//     bytes (goals: <= 1.5x inline, <= 2x crossline);
//   - a depth slice (one sample of every trace, through read_tile) against a
//     bare loop reading those floats from the mapping (goal <= 1.2x), and a
//     contiguous memcpy of ni x nx x 4 bytes;
//   - every tile on the compute pool (copied out) against a parallel memcpy
//     of "amplitude.bin" on as many threads (goal >= 0.8 of its throughput);
//   - single-thread read_dense_volume against one memcpy (goal <= 1.5x);
//   - the writer against pwrite of the same bytes (figure only).
// Warm page cache unless noted; cold runs drop the store's pages first
// (posix_fadvise DONTNEED). Figures are the best of N runs.
//
// Run: build/qmvol_bench [repeats]   (QUARVEL_BENCH_DIR picks the scratch folder)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "bench_support.hpp"
#include "volume_support.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/pool/compute_pool.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/section_assembler.hpp"

namespace fs = std::filesystem;
using namespace quarvel_seismic_runtime;
using namespace quarvel_seismic_runtime::storage;

namespace {

using quarvel_bench::Clock;
using quarvel_bench::best_of;

Shape3 bench_shape() {
  if (const char* s = std::getenv("QUARVEL_BENCH_STORE_SHAPE")) {
    Shape3 out{};
    if (std::sscanf(s, "%lu,%lu,%lu", &out[0], &out[1], &out[2]) == 3) return out;
  }
  return {512, 512, 1024};
}

void drop_cache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

volatile float g_sink;

void report(const char* name, double ours, double floor, const char* goal) {
  fmt::print("{:<44} {:>9.2f} ms  floor {:>9.2f} ms  ratio {:>5.2f}  {}\n", name, ours * 1e3, floor * 1e3, ours / floor,
             goal);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Shape3 shape = bench_shape();
  const Shape3 tiles =
      qmvol::recommended_qmvol_tile_shape(shape, qmvol::recommended_default_qmvol_tile_target_mib(shape));
  const fs::path base = std::getenv("QUARVEL_BENCH_DIR") ? fs::path(std::getenv("QUARVEL_BENCH_DIR"))
                                                         : fs::temp_directory_path();
  auto scratch = quarvel_platform::fs::TempDir::create_in(base, "quarvel-qmvol-bench-");
  const fs::path root = scratch.path() / "bench.qmvol";
  const std::size_t workers = quarvel_platform::pool::compute_worker_count();
  fmt::print("shape [{}, {}, {}], tiles [{}, {}, {}], {} pool workers, best of {}\n", shape[0], shape[1], shape[2],
             tiles[0], tiles[1], tiles[2], workers, repeats);

  // ---- writer against pwrite of the same bytes.
  DenseVolume dense{shape, std::vector<float>(shape[0] * shape[1] * shape[2])};
  for (std::size_t k = 0; k < dense.values.size(); ++k) dense.values[k] = static_cast<float>(k % 1000) * 0.001f;
  const double write_s = best_of(std::max(1, repeats / 2), [&] {
    quarvel_platform::fs::remove_tree(root);
    auto w = qmvol::QmvolWriter::create(root, quarvel_bench::synthetic_volume(shape), tiles, false);
    write_dense_volume(w, dense, std::nullopt);
    w.finalize();
  });
  const std::uint64_t file_bytes = fs::file_size(root / "amplitude.bin");
  const double pwrite_s = best_of(std::max(1, repeats / 2), [&] {
    const fs::path p = scratch.path() / "pwrite.bin";
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ::ftruncate(fd, static_cast<off_t>(file_bytes));
    const auto* bytes = reinterpret_cast<const char*>(dense.values.data());
    for (std::uint64_t off = 0; off < file_bytes;) {
      const ssize_t n = ::pwrite(fd, bytes + off, std::min<std::uint64_t>(file_bytes - off, 64u << 20), off);
      if (n <= 0) break;
      off += static_cast<std::uint64_t>(n);
    }
    ::fdatasync(fd);
    ::close(fd);
    fs::remove(p);
  });
  fmt::print("writer {:.0f} MB/s, pwrite {:.0f} MB/s (ratio {:.2f}, figure only)\n", file_bytes / write_s / 1e6,
             file_bytes / pwrite_s / 1e6, write_s / pwrite_s);

  const auto reader = qmvol::QmvolReader::open(root);
  const auto& g = reader.tile_geometry();
  const auto map = reader.amplitude_bytes();
  std::vector<float> scratch_out(std::max(shape[0], shape[1]) * shape[2]);
  const auto* src = reinterpret_cast<const float*>(map.data());

  // ---- sections.
  for (bool cold : {false, true}) {
    for (SectionAxis axis : {SectionAxis::Inline, SectionAxis::Xline}) {
      const std::uint64_t len = axis == SectionAxis::Inline ? shape[0] : shape[1];
      const std::uint64_t traces = axis == SectionAxis::Inline ? shape[1] : shape[0];
      std::uint64_t next = 0;
      auto before = [&] {
        if (cold) drop_cache(root / "amplitude.bin");
      };
      const double ours = best_of(
          repeats,
          [&] {
            const auto p = section_assembler::read_section_plane(reader, axis, (next++ * 37) % len);
            g_sink = p.amplitudes[0];
          },
          before);
      const double floor = best_of(
          repeats,
          [&] {
            const std::uint64_t span = traces * shape[2];
            const std::uint64_t slots = std::max<std::uint64_t>(1, g.amplitude_file_bytes() / 4 / span);
            std::memcpy(scratch_out.data(), src + ((next++ * 37) % slots) * span, span * 4);
            g_sink = scratch_out[0];
          },
          before);
      report(fmt::format("{} section{}", axis == SectionAxis::Inline ? "inline" : "crossline", cold ? " (cold)" : "")
                 .c_str(),
             ours, floor, cold ? "" : (axis == SectionAxis::Inline ? "goal <= 1.5" : "goal <= 2"));
    }
  }

  // ---- depth slice: one sample of every trace.
  const std::uint64_t sample = shape[2] / 2;
  std::vector<float> slice(shape[0] * shape[1]);
  const auto layout = g.trace_major_layout();
  const double slice_ours = best_of(repeats, [&] {
    for (const TileCoord& t : g.iter_tiles()) {
      const auto tile = reader.read_tile(t).as_slice();
      const TileExtent e = g.tile_extent(t);
      for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
        for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx)
          slice[(e.origin[0] + li) * shape[1] + e.origin[1] + lx] =
              tile[layout.amplitude_trace_offset(li, lx) + sample];
    }
    g_sink = slice[1];
  });
  const double slice_bare = best_of(repeats, [&] {
    const std::uint64_t tile_len = g.amplitude_tile_len();
    const std::uint64_t gx = g.tile_grid_shape()[1];
    const std::uint64_t ti = tiles[0], tx = tiles[1], ts = tiles[2];
    for (std::uint64_t i = 0; i < shape[0]; ++i)
      for (std::uint64_t x = 0; x < shape[1]; ++x)
        slice[i * shape[1] + x] = src[((i / ti) * gx + x / tx) * tile_len + ((i % ti) * tx + x % tx) * ts + sample];
    g_sink = slice[1];
  });
  const double slice_copy = best_of(repeats, [&] {
    std::memcpy(slice.data(), src, slice.size() * 4);
    g_sink = slice[1];
  });
  report("depth slice via read_tile vs bare loop", slice_ours, slice_bare, "goal <= 1.2");
  report("depth slice vs contiguous memcpy", slice_ours, slice_copy, "");

  // ---- every tile on the compute pool against a parallel memcpy.
  const auto all_tiles = g.iter_tiles();
  std::vector<std::vector<float>> per_worker(workers + 1, std::vector<float>(g.amplitude_tile_len()));
  const double pool_pass = best_of(repeats, [&] {
    quarvel_platform::pool::run_on_compute_pool([&] {
      tbb::parallel_for(std::size_t{0}, all_tiles.size(), [&](std::size_t k) {
        auto& buf =
            per_worker[static_cast<std::size_t>(tbb::this_task_arena::current_thread_index()) % per_worker.size()];
        const auto tile = reader.read_tile(all_tiles[k]).as_slice();
        std::memcpy(buf.data(), tile.data(), tile.size_bytes());
      });
    });
  });
  std::vector<float> whole(map.size() / 4);
  const double parallel_copy = best_of(repeats, [&] {
    const std::size_t chunk = (map.size() + workers - 1) / workers;
    quarvel_platform::pool::run_on_compute_pool([&] {
      tbb::parallel_for(std::size_t{0}, workers, [&](std::size_t w) {
        const std::size_t begin = std::min(map.size(), w * chunk), end = std::min(map.size(), begin + chunk);
        std::memcpy(reinterpret_cast<char*>(whole.data()) + begin, map.data() + begin, end - begin);
      });
    });
  });
  fmt::print("{:<44} {:>9.0f} MB/s  floor {:>9.0f} MB/s  share {:>5.2f}  goal >= 0.8\n", "all tiles on the pool",
             map.size() / pool_pass / 1e6, map.size() / parallel_copy / 1e6, parallel_copy / pool_pass);

  // ---- single-thread dense read against one memcpy.
  const double dense_read = best_of(std::max(1, repeats / 2), [&] {
    const auto d = read_dense_volume(reader);
    g_sink = d.values[7];
  });
  const double one_copy = best_of(std::max(1, repeats / 2), [&] {
    std::memcpy(whole.data(), map.data(), map.size());
    g_sink = whole[7];
  });
  // The dense read returns a fresh volume, so its page faults are part of
  // it; the same copy into a fresh allocation is the fair floor.
  const double fresh_copy = best_of(std::max(1, repeats / 2), [&] {
    std::unique_ptr<float[]> out(new float[map.size() / 4]);
    std::memcpy(out.get(), map.data(), map.size());
    g_sink = out[7];
  });
  report("read_dense_volume vs one memcpy", dense_read, one_copy, "goal <= 1.5");
  report("read_dense_volume vs memcpy into a fresh buffer", dense_read, fresh_copy, "");
  return 0;
}
