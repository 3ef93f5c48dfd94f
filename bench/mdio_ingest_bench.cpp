// The MDIO import of a generated 1 GiB float32 store (zstd, 64 x 64 x 64
// chunks, [512, 512, 1024]) into a qmvol store, beside python3-zarr reading
// the same "seismic" array into numpy (timed inside Python, the best of
// two). Times are wall times; the store is written by bench/mdio_bench.py.
//
// Files go to $QUARVEL_BENCH_DIR (default /dev/shm) and are removed at exit.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_seismic_runtime/mdio/reader.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kScript = fs::path(QUARVEL_SOURCE_ROOT) / "bench" / "mdio_bench.py";

// Runs the helper script and returns its first output number.
double run_script(const std::string& mode, const fs::path& store) {
  const std::string cmd = "/usr/bin/python3 '" + kScript.string() + "' " + mode + " '" + store.string() + "'";
  double value = -1;
  if (std::sscanf(quarvel_bench::run_capture(cmd).c_str(), "%lf", &value) != 1) value = -1;
  return value;
}

struct Store {
  fs::path dir;
  fs::path mdio, target;
  Store() {
    const char* env = std::getenv("QUARVEL_BENCH_DIR");
    dir = env ? env : "/dev/shm";
    const std::string tag = std::to_string(::getpid());
    mdio = dir / ("quarvel-mdio-bench-" + tag + ".mdio");
    target = dir / ("quarvel-mdio-bench-" + tag + ".qmvol");
    if (run_script("write", mdio) < 0) std::abort();
  }
  ~Store() {
    quarvel_platform::fs::remove_tree(mdio);
    quarvel_platform::fs::remove_tree(target);
  }
};

Store& store() {
  static Store s;
  return s;
}

constexpr std::int64_t kBytes = std::int64_t{512} * 512 * 1024 * 4;

void BM_MdioImport(benchmark::State& state) {
  const Store& s = store();
  for (auto _ : state) {
    state.PauseTiming();
    quarvel_platform::fs::remove_tree(s.target);
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        quarvel_seismic_runtime::mdio::ingest_mdio_store(s.mdio, s.target, {0, 0, 0}, std::nullopt).root);
  }
  quarvel_platform::fs::remove_tree(s.target);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_ZarrPythonRead(benchmark::State& state) {
  const double seconds = run_script("read", store().mdio);
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(BM_MdioImport)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZarrPythonRead)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
