// The SEG-Y post-stack import of a generated 2 GB IBM big-endian survey into
// a qmvol store (warm page cache), on one worker and on all, and of a sparse
// variant of it (every seventh trace left out); beside segyio.tools.cube of
// the same file into numpy (timed inside Python) and the floor: the mapped
// file copied into a new file of the same size and synced. Times are wall
// times. Each import and the segyio load also run once in a child process,
// whose peak resident memory is reported as the counter "peak_MiB".
//
// Files go to $QUARVEL_BENCH_DIR (default /dev/shm) and are removed at exit.
//
// `segy_ingest_bench --compare ROUNDS` instead times whole processes, which
// is what a user waits for on a shared machine: each round runs the floor
// copy, the dense import on one worker and on all, the sparse import and a
// python3 process loading the file with segyio.tools.cube, in that order, one
// after another; it prints every run (wall, CPU, peak resident memory), the
// best of each and the ratios of the bests, which share the machine's load
// of that run. With QUARVEL_BENCH_KEEP=1 the generated surveys keep fixed
// names and are reused by the next run; QUARVEL_BENCH_BASELINE names another
// build of this benchmark whose imports join the rounds.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include "bench_support.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_seismic_runtime/ingest/segy.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSamples = 1000;
constexpr std::size_t kTraceBytes = 240 + 4 * kSamples;
constexpr std::size_t kInlines = 700;
constexpr std::size_t kCrosslines = 723;  // 506,100 traces: 2.0 GiB of traces

std::uint32_t ibm_of(float f) {
  if (f == 0.0f) return 0;
  std::uint32_t sign = std::signbit(f) ? 0x80000000u : 0;
  int e2 = 0;
  double m = std::frexp(std::fabs(static_cast<double>(f)), &e2);
  int e16 = e2 >= 0 ? (e2 + 3) / 4 : -((-e2) / 4);
  double frac = std::ldexp(m, e2 - 4 * e16);
  auto bits = static_cast<std::uint32_t>(frac * 16777216.0);
  return sign | static_cast<std::uint32_t>(e16 + 64) << 24 | (bits & 0xFFFFFFu);
}

void put_be32(unsigned char* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (24 - 8 * k));
}
void put_be16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// Inline-major traces; `skip` leaves out every skip-th trace (0: none).
fs::path write_survey(const fs::path& path, std::size_t skip) {
  std::vector<unsigned char> head(3600, ' ');
  std::memcpy(head.data(), "C 1 quarvel ingest benchmark", 28);
  std::fill(head.begin() + 3200, head.end(), 0);
  put_be16(&head[3216], 4000);
  put_be16(&head[3220], kSamples);
  put_be16(&head[3224], 1);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(head.data(), 1, head.size(), f);
  std::mt19937 rng(11);
  std::normal_distribution<float> amplitude(0.0f, 1000.0f);
  std::vector<std::uint32_t> ibm(4096);
  for (auto& v : ibm) v = ibm_of(amplitude(rng));
  std::vector<unsigned char> trace(kTraceBytes);
  for (std::size_t t = 0; t < kInlines * kCrosslines; ++t) {
    if (skip && t % skip == 3) continue;
    std::fill(trace.begin(), trace.begin() + 240, 0);
    const std::size_t i = t / kCrosslines, x = t % kCrosslines;
    put_be32(&trace[188], static_cast<std::uint32_t>(1 + i));
    put_be32(&trace[192], static_cast<std::uint32_t>(1000 + x));
    put_be32(&trace[180], static_cast<std::uint32_t>(100000 + 2500 * i));
    put_be32(&trace[184], static_cast<std::uint32_t>(200000 + 1250 * x));
    put_be16(&trace[70], static_cast<std::uint16_t>(-100));
    put_be16(&trace[88], 1);
    put_be16(&trace[114], kSamples);
    put_be16(&trace[116], 4000);
    for (std::size_t s = 0; s < kSamples; ++s) put_be32(&trace[240 + 4 * s], ibm[(t * 7 + s) % ibm.size()]);
    std::fwrite(trace.data(), 1, trace.size(), f);
  }
  std::fclose(f);
  return path;
}

bool keep_files() {
  const char* env = std::getenv("QUARVEL_BENCH_KEEP");
  return env && std::string(env) == "1";
}

fs::path survey(const fs::path& path, std::size_t skip) {
  std::error_code ec;
  if (keep_files() &&
      fs::file_size(path, ec) ==
          3600 + (kInlines * kCrosslines - (skip ? (kInlines * kCrosslines + skip - 4) / skip : 0)) * kTraceBytes)
    return path;
  return write_survey(path, skip);
}

struct Files {
  fs::path dir, dense, sparse;
  std::string tag = keep_files() ? std::string("kept") : std::to_string(::getpid());
  Files() {
    const char* env = std::getenv("QUARVEL_BENCH_DIR");
    dir = env ? env : "/dev/shm";
    dense = survey(dir / ("quarvel-ingest-bench-" + tag + ".sgy"), 0);
    sparse = survey(dir / ("quarvel-ingest-bench-sparse-" + tag + ".sgy"), 7);
  }
  ~Files() {
    std::error_code ec;
    if (!keep_files()) {
      fs::remove(dense, ec);
      fs::remove(sparse, ec);
    }
    quarvel_platform::fs::remove_tree(store());
  }
  fs::path store() const { return dir / ("quarvel-ingest-bench-" + tag + ".qmvol"); }
};

Files& files() {
  static Files f;
  return f;
}

using quarvel_bench::warm;

const char* self_path = nullptr;

// Peak resident MiB of a child running `argv`.
double child_peak_mib(const std::vector<std::string>& argv) {
  return static_cast<double>(quarvel_bench::run_process(argv).peak_kb) / 1024.0;
}

void ingest(benchmark::State& state, const fs::path& source, int workers) {
  warm(source);
  const fs::path root = files().store();
  for (auto _ : state) {
    state.PauseTiming();
    quarvel_platform::fs::remove_tree(root);
    state.ResumeTiming();
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                workers > 0 ? static_cast<std::size_t>(workers)
                                            : tbb::this_task_arena::max_concurrency());
      benchmark::DoNotOptimize(quarvel_seismic_runtime::ingest::ingest_segy(source, root, {}).root);
    }
  }
  quarvel_platform::fs::remove_tree(root);
  state.counters["peak_MiB"] =
      child_peak_mib({self_path, "--ingest-once", source.string(), root.string(), std::to_string(workers)});
  quarvel_platform::fs::remove_tree(root);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(source)));
}

void BM_IngestDenseOneWorker(benchmark::State& s) { ingest(s, files().dense, 1); }
void BM_IngestDenseAllWorkers(benchmark::State& s) { ingest(s, files().dense, 0); }
void BM_IngestSparseAllWorkers(benchmark::State& s) { ingest(s, files().sparse, 0); }

// The mapped file copied into a new file of its size, then synced.
void copy_and_sync(const void* map, std::size_t n, const fs::path& target) {
  const int out = ::open(target.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(out, static_cast<const char*>(map) + done, std::min<std::size_t>(n - done, 1 << 26));
    if (w <= 0) std::abort();
    done += static_cast<std::size_t>(w);
  }
  ::fsync(out);
  ::close(out);
}

// The floor as a whole process: map, copy, sync.
int floor_once(const fs::path& source, const fs::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY);
  if (in < 0) return 1;
  const std::size_t n = fs::file_size(source);
  void* map = ::mmap(nullptr, n, PROT_READ, MAP_SHARED, in, 0);
  if (map == MAP_FAILED) return 1;
  copy_and_sync(map, n, target);
  ::munmap(map, n);
  ::close(in);
  return 0;
}

void BM_CopyAndSyncFloor(benchmark::State& state) {
  const fs::path source = files().dense;
  warm(source);
  const fs::path target = files().dir / ("quarvel-ingest-bench-copy-" + files().tag);
  const int in = ::open(source.c_str(), O_RDONLY);
  const std::size_t n = fs::file_size(source);
  void* map = ::mmap(nullptr, n, PROT_READ, MAP_SHARED, in, 0);
  for (auto _ : state) copy_and_sync(map, n, target);
  ::munmap(map, n);
  ::close(in);
  std::error_code ec;
  fs::remove(target, ec);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// segyio.tools.cube into numpy: the best of two, timed inside Python, and
// its peak resident memory.
void BM_SegyioToolsCube(benchmark::State& state) {
  warm(files().dense);
  const std::string script =
      "import segyio, time, sys, resource\n"
      "best = 1e9\n"
      "for _ in range(2):\n"
      "    t = time.perf_counter(); c = segyio.tools.cube(sys.argv[1]); best = min(best, time.perf_counter() - t)\n"
      "    del c\n"
      "print(best, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0)\n";
  const std::string cmd = "/usr/bin/python3 -c '" + script + "' '" + files().dense.string() + "'";
  double seconds = -1, peak = -1;
  if (std::sscanf(quarvel_bench::run_capture(cmd).c_str(), "%lf %lf", &seconds, &peak) != 2) seconds = -1;
  for (auto _ : state) state.SetIterationTime(seconds);
  state.counters["peak_MiB"] = peak;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(files().dense)));
}

using quarvel_bench::ProcessRun;
using quarvel_bench::run_process;

int compare(int rounds) {
  Files& f = files();
  const fs::path root = f.store();
  const fs::path copy = f.dir / ("quarvel-ingest-bench-copy-" + f.tag);
  const std::string self = self_path;
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    fs::path source;
    std::vector<ProcessRun> runs;
  };
  std::vector<Case> cases = {
      {"floor copy+sync", {self, "--floor-once", f.dense.string(), copy.string()}, f.dense, {}},
      {"dense 1 worker", {self, "--ingest-once", f.dense.string(), root.string(), "1"}, f.dense, {}},
      {"dense all workers", {self, "--ingest-once", f.dense.string(), root.string(), "0"}, f.dense, {}},
      {"sparse all workers", {self, "--ingest-once", f.sparse.string(), root.string(), "0"}, f.sparse, {}},
      {"segyio.tools.cube",
       {"/usr/bin/python3", "-c", "import segyio, sys; segyio.tools.cube(sys.argv[1])", f.dense.string()},
       f.dense,
       {}},
  };
  // Another build of this benchmark (an earlier version of the import) in
  // the same rounds, for before/after figures under the same load.
  if (const char* other = std::getenv("QUARVEL_BENCH_BASELINE")) {
    cases.push_back({"baseline dense 1", {other, "--ingest-once", f.dense.string(), root.string(), "1"}, f.dense, {}});
    cases.push_back(
        {"baseline dense all", {other, "--ingest-once", f.dense.string(), root.string(), "0"}, f.dense, {}});
  }
  std::printf("file %s: %llu bytes; %d rounds; load %s\n", f.dense.c_str(),
              static_cast<unsigned long long>(fs::file_size(f.dense)), rounds, quarvel_bench::load_average().c_str());
  for (int round = 0; round < rounds; ++round) {
    for (Case& c : cases) {
      warm(c.source);
      quarvel_platform::fs::remove_tree(root);
      std::error_code ec;
      fs::remove(copy, ec);
      ProcessRun r = run_process(c.argv);
      std::printf("round %d  %-20s wall %7.3f s  cpu %7.3f s  peak %7.0f MiB%s  (load %s)\n", round + 1, c.name.c_str(),
                  r.seconds, r.cpu_seconds, r.peak_kb / 1024.0, r.ok ? "" : "  FAILED",
                  quarvel_bench::load_average().c_str());
      std::fflush(stdout);
      if (r.ok) c.runs.push_back(r);
    }
  }
  quarvel_platform::fs::remove_tree(root);
  std::error_code ec;
  fs::remove(copy, ec);
  auto best = [](const Case& c) {
    ProcessRun b;
    b.seconds = 1e300;
    for (const ProcessRun& r : c.runs)
      if (r.seconds < b.seconds) b = r;
    return b;
  };
  std::printf("best of %d:\n", rounds);
  for (const Case& c : cases) {
    const ProcessRun b = best(c);
    std::printf("  %-20s wall %7.3f s  %7.1f MB/s  cpu %7.3f s  peak %7.0f MiB\n", c.name.c_str(), b.seconds,
                static_cast<double>(fs::file_size(c.source)) / b.seconds / 1e6, b.cpu_seconds, b.peak_kb / 1024.0);
  }
  const double floor_s = best(cases[0]).seconds, segyio_s = best(cases[4]).seconds;
  for (std::size_t k = 1; k < cases.size(); ++k)
    if (k != 4)
      std::printf("  %-20s %.2fx segyio, %.0f%% of the floor\n", cases[k].name.c_str(),
                  segyio_s / best(cases[k]).seconds, 100.0 * floor_s / best(cases[k]).seconds);
  std::printf("load at the end %s\n", quarvel_bench::load_average().c_str());
  return 0;
}

}  // namespace

BENCHMARK(BM_CopyAndSyncFloor)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IngestDenseOneWorker)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IngestDenseAllWorkers)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IngestSparseAllWorkers)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SegyioToolsCube)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  self_path = argv[0];
  // The child of the peak-memory measurement: one import, nothing else.
  if (argc == 5 && std::string(argv[1]) == "--ingest-once") {
    const int workers = std::atoi(argv[4]);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              workers > 0 ? static_cast<std::size_t>(workers)
                                          : tbb::this_task_arena::max_concurrency());
    quarvel_seismic_runtime::ingest::ingest_segy(argv[2], argv[3], {});
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--floor-once") return floor_once(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--compare") return compare(std::max(1, std::atoi(argv[2])));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
