// A band-pass filter plus a 500 ms RMS AGC through materialize_processing_volume
// over generated stores on /dev/shm at 4 ms: 400 x 400 x 1,500 samples with
// the recommended tiles (about 1 GB) and 600 x 600 x 750 with the tiles an
// import gives it (50 x 56 x 750). The run against its two floors: the
// kernel alone (apply_pipeline_to_traces) over the same traces, tile by tile,
// with the same workers, and the calling thread's I/O alone (every tile read
// and written through the store reader and writer on one thread, nothing
// computed); the run should take about the larger of the two. Each with and
// without the streamed content hash (finished after the run, as the project
// does). Also: the run with its output on disk (finalize syncs), a
// half-volume crop with the same prefix, and an inline preview.
//
// Run:  build/materialize_bench [inlines crosslines samples [tile_il tile_xl]] [disk_dir]
// The parent writes each store once and starts one process per worker count
// (1 and the core count; the pool reads QUARVEL_BENCHMARK_WORKERS once).
// QUARVEL_MATERIALIZE_BENCH_REPEATS sets the repeats (medians of the main
// figures, alternating; default 3); QUARVEL_MATERIALIZE_BENCH_BRIEF=1 prints
// the main figures only.

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "quarvel_platform/hash/streamed_tree_hash.hpp"
#include "quarvel_platform/pool/compute_pool.hpp"
#include "quarvel_seismic_runtime/processing/materialize.hpp"
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"
#include "quarvel_seismic_runtime/processing/section_preview.hpp"
#include "quarvel_seismic_runtime/processing/subvolume.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace processing = quarvel_seismic_runtime::processing;
namespace storage = quarvel_seismic_runtime::storage;
namespace tl = quarvel_seismic::contracts::processing;
namespace fs = std::filesystem;

namespace {

using quarvel_bench::Clock;
using quarvel_bench::process_cpu_seconds;
using quarvel_bench::seconds_since;

struct Timing {
  double wall = 1e300, cpu = 1e300;
  long faults = 0;  // minor page faults of the best wall time's repeat
  void keep_best(double w, double c, long f = 0) {
    if (w < wall) faults = f;
    wall = std::min(wall, w);
    cpu = std::min(cpu, c);
  }
};

// The best of `repeats` timings of `f`.
template <typename F>
Timing best_of(int repeats, F f) {
  Timing best;
  for (int r = 0; r < repeats; ++r) {
    const Timing t = f();
    best.keep_best(t.wall, t.cpu, t.faults);
  }
  return best;
}

// Minor page faults of the whole process so far.
long minor_faults() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// The wall time, CPU time and minor page faults of f().
template <typename F>
Timing timed(F&& f) {
  const auto t0 = Clock::now();
  const double c0 = process_cpu_seconds();
  const long f0 = minor_faults();
  f();
  Timing t;
  t.keep_best(seconds_since(t0), process_cpu_seconds() - c0, minor_faults() - f0);
  return t;
}

// What the store's own bytes cost to move: its amplitude file read tile by
// tile and written at the same offsets of a fresh file of the same size, by
// `threads` threads taking tiles in turn. `read` or `write` alone leave out
// the other half (a write alone writes one reused tile buffer). On tmpfs the
// reads run side by side, while the writes to one file take the file's lock
// in turn, so the write half is a serial floor for any writer.
// With `preallocate` the fresh file's pages are allocated first (fallocate,
// timed with the rest): how much of a write is the page allocation.
Timing io_floor_seconds(const fs::path& store, const fs::path& scratch, std::size_t threads, bool read, bool write,
                        bool preallocate = false) {
  const auto reader = storage::qmvol::QmvolReader::open(store);
  const auto& g = reader.tile_geometry();
  const std::size_t tile_bytes = g.amplitude_tile_bytes();
  const std::size_t tiles = g.tile_count();
  fs::remove(scratch);
  bool ok = false;
  std::atomic<bool> failed{false};
  const Timing t = timed([&] {
    const int in = ::open((store / "amplitude.bin").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const auto size = static_cast<off_t>(g.amplitude_file_bytes());
    ok = in >= 0 && out >= 0 && (preallocate ? ::fallocate(out, 0, 0, size) : ::ftruncate(out, size)) == 0;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      std::vector<char> buffer(tile_bytes, 1);
      for (std::size_t k; (k = next.fetch_add(1)) < tiles;) {
        const off_t at = static_cast<off_t>(k * tile_bytes);
        if (read && ::pread(in, buffer.data(), tile_bytes, at) != static_cast<ssize_t>(tile_bytes)) failed = true;
        if (write && ::pwrite(out, buffer.data(), tile_bytes, at) != static_cast<ssize_t>(tile_bytes)) failed = true;
      }
    };
    if (ok) {
      std::vector<std::thread> pool;
      for (std::size_t i = 0; i < threads; ++i) pool.emplace_back(work);
      for (auto& th : pool) th.join();
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
  });
  fs::remove(scratch);
  if (!ok || failed) fmt::print("io floor failed\n");
  return t;
}

const std::vector<tl::TraceLocalProcessingOperation> kOps = {tl::BandpassFilter{5.0f, 10.0f, 40.0f, 60.0f},
                                                             tl::AgcRms{500.0f}};

tl::TraceLocalProcessingPipeline pipeline() {
  tl::TraceLocalProcessingPipeline p;
  for (const auto& op : kOps) p.steps.push_back({op, false});
  return p;
}

void write_store(const fs::path& root, const storage::Shape3& shape, const storage::Shape3& requested_tiles) {
  auto volume = quarvel_seismic_runtime::testing::volume_of_shape(shape[0], shape[1], shape[2]);
  const auto tiles = processing::resolve_chunk_shape(requested_tiles, shape);
  auto writer = storage::qmvol::QmvolWriter::create(root, std::move(volume), tiles, true);
  const auto& g = writer.tile_geometry();
  std::vector<float> amp(g.amplitude_tile_len());
  std::vector<std::uint8_t> occ(g.occupancy_tile_len(), 1);
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (const auto& t : g.iter_tiles()) {
    for (float& x : amp) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      x = static_cast<float>(static_cast<std::int32_t>(state >> 32)) * 0x1p-31f;
    }
    writer.write_tile(t, amp);
    writer.write_tile_occupancy(t, occ);
  }
  writer.finalize();
  fmt::print("store {} x {} x {}, tiles [{}, {}, {}], {} tiles, {:.0f} MB\n", shape[0], shape[1], shape[2], tiles[0],
             tiles[1], tiles[2], g.tile_count(), static_cast<double>(g.amplitude_file_bytes()) / 1e6);
  std::fflush(stdout);
}

// The kernel alone: every tile's traces (padding included, as the run
// offers them) through the pipeline in one reused buffer.
Timing kernel_seconds(const fs::path& root) {
  const auto reader = storage::qmvol::QmvolReader::open(root);
  const auto& g = reader.tile_geometry();
  const auto ts = g.tile_shape();
  std::vector<float> buffer(reader.tile_view({0, 0}).begin(), reader.tile_view({0, 0}).end());
  processing::apply_pipeline_to_traces(buffer, ts[0] * ts[1], ts[2], std::nullopt, kOps, 4.0f);  // plans, pages
  return timed([&] {
    for (std::uint64_t k = 0; k < g.tile_count(); ++k)
      processing::apply_pipeline_to_traces(buffer, ts[0] * ts[1], ts[2], std::nullopt, kOps, 4.0f);
  });
}

// The kernel alone over every tile's own traces, all of them held in memory
// first (outside the timing), each tile processed in place: the same traces
// and the same memory traffic as the run, without the store's reads and writes.
Timing kernel_in_memory_seconds(const fs::path& root) {
  const auto reader = storage::qmvol::QmvolReader::open(root);
  const auto& g = reader.tile_geometry();
  const auto ts = g.tile_shape();
  const std::size_t tile_len = g.amplitude_tile_len();
  const auto tiles = g.iter_tiles();
  std::vector<float> volume(tile_len * tiles.size());
  for (std::size_t k = 0; k < tiles.size(); ++k)
    reader.read_tile_values(tiles[k], 0, std::span<float>(volume).subspan(k * tile_len, tile_len));
  std::vector<float> warm(volume.begin(), volume.begin() + static_cast<std::ptrdiff_t>(tile_len));
  processing::apply_pipeline_to_traces(warm, ts[0] * ts[1], ts[2], std::nullopt, kOps, 4.0f);  // plans
  return timed([&] {
    for (std::size_t k = 0; k < tiles.size(); ++k)
      processing::apply_pipeline_to_traces(std::span<float>(volume).subspan(k * tile_len, tile_len), ts[0] * ts[1],
                                           ts[2], std::nullopt, kOps, 4.0f);
  });
}

// The kernel with each worker reading its traces out of the store's file
// just before processing them, as the run does, and nothing written: what
// the reads (and the cold caches they bring) add before any write.
Timing kernel_with_reads_seconds(const fs::path& root) {
  const auto reader = storage::qmvol::QmvolReader::open(root);
  const auto& g = reader.tile_geometry();
  const auto ts = g.tile_shape();
  std::vector<float> buffer(g.amplitude_tile_len());
  const auto tiles = g.iter_tiles();
  processing::apply_pipeline_to_traces(buffer, ts[0] * ts[1], ts[2], std::nullopt, kOps, 4.0f);  // plans, pages
  return timed([&] {
    for (const auto& tile : tiles) {
      const processing::TraceSourceCopy copy = [&](std::size_t first, std::span<float> out) {
        reader.read_tile_values(tile, first, out);
      };
      processing::apply_pipeline_to_copied_traces_internal(copy, buffer, ts[0] * ts[1], ts[2], std::nullopt, kOps, 4.0f,
                                                           nullptr);
    }
  });
}

// The run; with `hash`, the content hash streamed as the project asks for it
// and finished on the new store (timed with the run).
Timing run_seconds(const fs::path& in, const fs::path& out, bool hash = false) {
  fs::remove_all(out);
  bool hashed = !hash;
  const Timing t = timed([&] {
    storage::qmvol::StoreContentHashSlot slot;
    processing::MaterializeOptions options;
    if (hash) {
      slot.prefixes = {"asset-data"};
      options.content_hash = &slot;
    }
    processing::materialize_processing_volume(in, out, pipeline(), options);
    if (hash && slot.hash) hashed = slot.hash->finish(out).has_value();
  });
  if (!hashed) fmt::print("streamed hash of the run gave up\n");
  fs::remove_all(out);
  return t;
}

// The calling thread's share of the run alone: every tile read and written
// through the same reader and writer calls, in the same order, on one
// thread, nothing computed; the store finalized (and hashed, with `hash`).
Timing io_alone_seconds(const fs::path& in, const fs::path& out, bool hash) {
  fs::remove_all(out);
  bool hashed = !hash;
  const Timing t = timed([&] {
    const auto reader = storage::qmvol::QmvolReader::open(in);
    const auto& g = reader.tile_geometry();
    auto writer = storage::qmvol::QmvolWriter::create(out, reader.volume(), g.tile_shape(),
                                                      processing::reader_has_occupancy(reader));
    storage::qmvol::StoreContentHashSlot slot;
    if (hash) slot.prefixes = {"asset-data"};
    slot.attach(writer);
    std::vector<float> amplitudes(g.amplitude_tile_len());
    for (const auto& tile : g.iter_tiles()) {
      std::optional<std::vector<std::uint8_t>> occupancy;
      if (auto o = reader.read_tile_occupancy(tile)) occupancy = std::move(*o).into_owned();
      reader.read_tile_values(tile, 0, amplitudes);
      writer.write_tile(tile, amplitudes);
      if (occupancy) writer.write_tile_occupancy(tile, *occupancy);
    }
    writer.finalize();
    if (slot.hash) hashed = slot.hash->finish(out).has_value();
  });
  if (!hashed) fmt::print("streamed hash of the I/O alone gave up\n");
  fs::remove_all(out);
  return t;
}

struct Samples {
  std::vector<double> wall, cpu;
  void add(const Timing& t) {
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
  }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  }
  double wall_median() const { return median(wall); }
  double cpu_median() const { return median(cpu); }
  double wall_min() const { return *std::min_element(wall.begin(), wall.end()); }
};

// The main figures, medians of alternating repeats: the run against the
// larger of the kernel over the same traces and the calling thread's I/O.
void main_figures(const fs::path& in, const fs::path& out, std::size_t workers, int repeats) {
  Samples kernel, in_memory, io, io_hash, run, run_hash;
  for (int r = 0; r < repeats; ++r) {
    kernel.add(kernel_seconds(in));
    in_memory.add(kernel_in_memory_seconds(in));
    io.add(io_alone_seconds(in, out, false));
    io_hash.add(io_alone_seconds(in, out, true));
    run.add(run_seconds(in, out, false));
    run_hash.add(run_seconds(in, out, true));
  }
  auto line = [&](const char* name, const Samples& s) {
    fmt::print("workers={:<2} {:<34} {:7.3f} s (min {:7.3f})  cpu {:7.3f} s\n", workers, name, s.wall_median(),
               s.wall_min(), s.cpu_median());
  };
  line("kernel, one reused tile buffer", kernel);
  line("kernel over the same traces", in_memory);
  line("calling-thread I/O alone", io);
  line("calling-thread I/O alone, hashed", io_hash);
  line("run", run);
  line("run, hashed", run_hash);
  const double k = in_memory.wall_median();
  for (bool h : {false, true}) {
    const double i = (h ? io_hash : io).wall_median();
    const double w = (h ? run_hash : run).wall_median();
    fmt::print("workers={:<2} {:<9} run {:6.3f} s / max(kernel {:6.3f}, io {:6.3f}) = {:.3f}   (/ max with the "
               "reused-buffer kernel {:.3f})\n",
               workers, h ? "hashed" : "no hash", w, k, i, w / std::max(k, i), w / std::max(kernel.wall_median(), i));
  }
  std::fflush(stdout);
}

int child(const fs::path& in, const fs::path& shm_out, const std::string& disk_dir, bool extras) {
  const std::size_t workers = processing::configured_compute_threads();
  const char* env = std::getenv("QUARVEL_MATERIALIZE_BENCH_REPEATS");
  const int main_repeats = env ? std::max(1, std::atoi(env)) : 3;
  fmt::print("workers={:<2} load {}\n", workers, quarvel_bench::load_average());
  main_figures(in, shm_out, workers, main_repeats);
  fmt::print("workers={:<2} load {}\n", workers, quarvel_bench::load_average());
  if (const char* brief = std::getenv("QUARVEL_MATERIALIZE_BENCH_BRIEF"); brief && std::strcmp(brief, "1") == 0)
    return 0;
  const int repeats = env ? std::max(1, std::atoi(env)) : 2;
  Timing kernel, run;
  for (int r = 0; r < repeats; ++r) {
    const Timing k = kernel_seconds(in);
    kernel.keep_best(k.wall, k.cpu, k.faults);
    const Timing o = run_seconds(in, shm_out);
    run.keep_best(o.wall, o.cpu, o.faults);
  }
  fmt::print("workers={:<2} load {}\n", workers, quarvel_bench::load_average());
  fmt::print(
      "workers={:<2} kernel {:7.3f} s  run (/dev/shm) {:7.3f} s  run/kernel {:.3f}   cpu: kernel {:7.3f} s  run {:7.3f} s  "
      "run/kernel {:.3f}\n",
      workers, kernel.wall, run.wall, run.wall / kernel.wall, kernel.cpu, run.cpu, run.cpu / kernel.cpu);
  fmt::print("workers={:<2} minor page faults: kernel {}  run {}\n", workers, kernel.faults, run.faults);
  const Timing in_memory = best_of(repeats, [&] { return kernel_in_memory_seconds(in); });
  fmt::print("workers={:<2} kernel over the volume in memory {:7.3f} s  run/it {:.3f}   cpu {:7.3f} s  run/it {:.3f}\n",
             workers, in_memory.wall, run.wall / in_memory.wall, in_memory.cpu, run.cpu / in_memory.cpu);
  const Timing reading = best_of(repeats, [&] { return kernel_with_reads_seconds(in); });
  fmt::print(
      "workers={:<2} kernel reading its traces from the store {:7.3f} s  /kernel {:.3f}   cpu {:7.3f} s  /kernel {:.3f}\n",
      workers, reading.wall, reading.wall / kernel.wall, reading.cpu, reading.cpu / kernel.cpu);
  // The store's bytes moved without any processing, on one thread and on as
  // many threads as there are workers: what the run adds to the kernel
  // cannot be less than the serial write half.
  const fs::path scratch = shm_out.string() + ".floor";
  for (std::size_t threads : std::vector<std::size_t>{1, workers}) {
    Timing both, reads, writes;
    for (int r = 0; r < repeats; ++r) {
      const Timing b = io_floor_seconds(in, scratch, threads, true, true);
      both.keep_best(b.wall, b.cpu, b.faults);
      const Timing rd = io_floor_seconds(in, scratch, threads, true, false);
      reads.keep_best(rd.wall, rd.cpu, rd.faults);
      const Timing wr = io_floor_seconds(in, scratch, threads, false, true);
      writes.keep_best(wr.wall, wr.cpu, wr.faults);
    }
    fmt::print(
        "workers={:<2} store bytes on {} thread(s): read+write {:6.3f} s (cpu {:6.3f})  read {:6.3f} s (cpu {:6.3f})  "
        "write {:6.3f} s (cpu {:6.3f})\n",
        workers, threads, both.wall, both.cpu, reads.wall, reads.cpu, writes.wall, writes.cpu);
    if (workers == 1) break;
  }
  {
    const Timing writes = best_of(repeats, [&] { return io_floor_seconds(in, scratch, 1, false, true, true); });
    fmt::print("workers={:<2} store bytes written on 1 thread into a preallocated file (allocation included) {:6.3f} s "
               "(cpu {:6.3f})\n",
               workers, writes.wall, writes.cpu);
  }
  // The I/O floor the run adds to the kernel: the store copied by cp (one
  // thread reading and writing every byte once).
  double copy = 1e300;
  for (int r = 0; r < repeats; ++r) {
    fs::remove_all(shm_out);
    const auto t0 = Clock::now();
    const std::string cmd = fmt::format("cp -r '{}' '{}'", in.string(), shm_out.string());
    if (std::system(cmd.c_str()) != 0) fmt::print("cp failed\n");
    copy = std::min(copy, seconds_since(t0));
  }
  fs::remove_all(shm_out);
  fmt::print("workers={:<2} cp of the store {:7.3f} s  (run - kernel {:7.3f} s)\n", workers, copy,
             run.wall - kernel.wall);
  if (extras) {
    if (!disk_dir.empty()) {
      const fs::path out = fs::path(disk_dir) / "materialize-bench-out.qmvol";
      fmt::print("workers={:<2} run (disk, {}) {:7.3f} s\n", workers, disk_dir, run_seconds(in, out).wall);
    }
    const auto volume = storage::qmvol::QmvolReader::open(in).volume();
    tl::SubvolumeProcessingPipeline crop;
    crop.trace_local_pipeline = pipeline();
    const auto half = static_cast<std::int32_t>(volume.shape[0] / 2);
    crop.crop = {100,  100 + half - 1,
                 200,  200 + 2 * static_cast<std::int32_t>(volume.shape[1] - 1),
                 0.0f, 4.0f * static_cast<float>(volume.shape[2] - 1)};
    fs::remove_all(shm_out);
    auto t0 = Clock::now();
    processing::materialize_subvolume_processing_volume(in, shm_out, crop, {});
    fmt::print("workers={:<2} half-volume crop with the prefix {:7.3f} s\n", workers, seconds_since(t0));
    fs::remove_all(shm_out);
    processing::preview_processing_section_plane(in, storage::SectionAxis::Inline, volume.shape[0] / 2, pipeline());
    t0 = Clock::now();
    for (int r = 0; r < 5; ++r)
      processing::preview_processing_section_plane(in, storage::SectionAxis::Inline, volume.shape[0] / 2, pipeline());
    fmt::print("workers={:<2} inline preview {:7.1f} ms\n", workers, seconds_since(t0) / 5 * 1e3);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
    return child(argv[2], argv[3], argc > 4 ? argv[4] : "", argc > 5 && std::strcmp(argv[5], "extras") == 0);
  struct Store {
    storage::Shape3 shape, tiles;  // tiles {0, 0, 0}: the recommended ones
  };
  std::vector<Store> stores = {{{400, 400, 1500}, {0, 0, 0}}, {{600, 600, 750}, {50, 56, 750}}};
  int next = 1;
  if (argc > 3) {
    auto at = [&](int i) { return std::strtoull(argv[i], nullptr, 10); };
    Store one{{at(1), at(2), at(3)}, {0, 0, 0}};
    next = 4;
    if (argc > 5) {
      one.tiles = {at(4), at(5), one.shape[2]};
      next = 6;
    }
    stores = {one};
  }
  const std::string disk = argc > next ? argv[next] : "";
  const fs::path base = fs::path("/dev/shm") / fmt::format("quarvel-materialize-bench-{}", ::getpid());

  std::string self(4096, '\0');
  const ssize_t len = ::readlink("/proc/self/exe", self.data(), self.size());
  if (len <= 0) return 1;
  self.resize(static_cast<std::size_t>(len));
  const std::size_t cores = quarvel_platform::pool::available_parallelism();
  int rc = 0;
  // QUARVEL_MATERIALIZE_BENCH_WORKERS=N runs only that worker count.
  std::vector<std::size_t> counts{1, cores};
  if (const char* only = std::getenv("QUARVEL_MATERIALIZE_BENCH_WORKERS"))
    counts = {std::max<std::size_t>(1, std::strtoull(only, nullptr, 10))};
  for (const Store& store : stores) {
    fs::create_directories(base);
    write_store(base / "in.qmvol", store.shape, store.tiles);
    for (std::size_t w : counts) {
      const std::string cmd = fmt::format("QUARVEL_BENCHMARK_WORKERS={} {} --child {} {} '{}' {}", w, self,
                                          (base / "in.qmvol").string(), (base / "out.qmvol").string(), disk,
                                          w == cores ? "extras" : "none");
      if (std::system(cmd.c_str()) != 0) rc = 1;
    }
    fs::remove_all(base);
  }
  return rc;
}
