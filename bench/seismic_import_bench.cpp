// A generated qmvol store (1 GiB of samples by default) imported into a
// fresh project through quarvel-test-seed import-store, against the floor:
// the same store copied twice with `cp -r` and read once with `cat`. An
// import copies the store into staging and from the revision into the
// package, and reads it for the source fingerprint and the revision hash.
// The two are timed alternately so that the machine's load drifts into both.
//
// Environment:
//   QUARVEL_BENCH_SEISMIC_MIB  store size in MiB (default 1024; a multiple of 16)
//   QUARVEL_BENCH_ROUNDS       alternating rounds (default 3)
//   QUARVEL_TEST_SEED          the helper (default: the one built here)
//   QUARVEL_BENCH_STORE        a store folder to use (generated there and kept when missing)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace storage = quarvel_seismic_runtime::storage;

std::string seed_binary() {
  if (const char* env = std::getenv("QUARVEL_TEST_SEED"); env != nullptr && *env != '\0') return env;
  return QUARVEL_TEST_SEED;
}

int env_int(const char* name, int fallback) {
  const char* env = std::getenv(name);
  return env == nullptr || *env == '\0' ? fallback : std::atoi(env);
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double seconds_of(const std::string& command) {
  auto start = Clock::now();
  shell(command);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// [mib, 512, 512] samples (1 MiB per inline) in [16, 64, 512] tiles of 2 MiB.
void write_store(const fs::path& root, int mib) {
  const std::uint64_t ni = static_cast<std::uint64_t>(std::max(16, mib / 16 * 16));
  auto volume = quarvel_seismic_runtime::testing::volume_of_shape(ni, 512, 512);
  auto writer = storage::qmvol::QmvolWriter::create(root, std::move(volume), {16, 64, 512}, false);
  const auto& grid = writer.tile_geometry();
  std::vector<float> tile(16 * 64 * 512);
  std::uint64_t n = 0;
  for (std::uint64_t i = 0; i < grid.tile_grid_shape()[0]; ++i)
    for (std::uint64_t x = 0; x < grid.tile_grid_shape()[1]; ++x) {
      for (std::size_t k = 0; k < tile.size(); ++k) tile[k] = static_cast<float>((k * 31 + n) % 4093) * 0.25f;
      writer.write_tile({i, x}, tile);
      ++n;
    }
  writer.finalize();
}

struct Scratch {
  fs::path root;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "quarvel-seismic-import-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

std::vector<double> g_floor;
std::vector<double> g_import;

void BM_ImportAgainstFloor(benchmark::State& state) {
  Scratch scratch;
  const char* given = std::getenv("QUARVEL_BENCH_STORE");
  const fs::path store = given && *given ? fs::path(given) : scratch.root / "cube.qmvol";
  if (!fs::exists(store)) write_store(store, env_int("QUARVEL_BENCH_SEISMIC_MIB", 1024));
  const std::string binding = (scratch.root / "binding.json").string();
  shell("echo '{\"well_name\":\"W\",\"wellbore_name\":\"WB\",\"uwi\":null,\"api\":null,\"operator_aliases\":[]}' > " +
        binding);
  const std::string s = store.string();
  const std::string a = (scratch.root / "a").string();
  const std::string b = (scratch.root / "b").string();
  // Warm the page cache once, as both sides then find it.
  shell("cat '" + s + "'/* > /dev/null");
  const int rounds = env_int("QUARVEL_BENCH_ROUNDS", 3);
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      double floor =
          seconds_of("cp -r '" + s + "' '" + a + "' && cp -r '" + s + "' '" + b + "' && cat '" + s + "'/* > /dev/null");
      shell("rm -rf '" + a + "' '" + b + "'");
      const fs::path project = scratch.root / ("p" + std::to_string(round));
      quarvel_project::project::QuarvelProject::create(project);
      shell("sync");
      double import = seconds_of("'" + seed_binary() + "' import-store --project '" + project.string() + "' --store '" +
                                 s + "' --binding '" + binding + "' > /dev/null");
      fs::remove_all(project);
      shell("sync");
      g_floor.push_back(floor);
      g_import.push_back(import);
    }
  }
  const double best_floor = *std::min_element(g_floor.begin(), g_floor.end());
  const double best_import = *std::min_element(g_import.begin(), g_import.end());
  state.counters["floor_s"] = best_floor;
  state.counters["import_s"] = best_import;
  state.counters["ratio"] = best_import / best_floor;
}
BENCHMARK(BM_ImportAgainstFloor)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (std::size_t i = 0; i < g_floor.size(); ++i)
    std::printf("round %zu: floor %.3f s, import %.3f s, ratio %.3f\n", i, g_floor[i], g_import[i],
                g_import[i] / g_floor[i]);
  benchmark::Shutdown();
  return 0;
}
