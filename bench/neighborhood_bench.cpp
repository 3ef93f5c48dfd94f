// Post-stack neighbourhood runs (similarity, the variance statistic and
// inline dip; stepouts 1/1, a 24 ms gate) over a generated store of
// 200 x 200 x 500 samples at 4 ms (recommended tiles, dipping events plus
// noise) on /dev/shm, single-threaded as the runs are, against the NumPy
// peer bench/neighborhood_numpy_peer.py on the same volume (its output is
// first checked against ours within 1e-5). Goals: at least 3x faster than
// NumPy per attribute; assembling the blocks (load_neighborhood_trace_matrix
// over every tile) under 10 % of a run. Ours and the peer alternate; the
// figures are the best of N rounds. The peer is timed without its file
// reads; ours includes reading the store and writing the output store.
//
// Run:  build/neighborhood_bench [inlines crosslines samples]
// QUARVEL_NEIGHBORHOOD_BENCH_REPEATS sets the rounds (default 3).

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_runtime/processing/neighborhood_materialize.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace processing = quarvel_seismic_runtime::processing;
namespace nb = quarvel_seismic_runtime::post_stack_neighborhood;
namespace storage = quarvel_seismic_runtime::storage;
namespace pr = quarvel_seismic::contracts::processing;
namespace fs = std::filesystem;
using quarvel_bench::Clock;

namespace {

constexpr float kGateMs = 24.0f;
const nb::PostStackNeighborhoodWindow kWindow{kGateMs, 1, 1};

struct Case {
  const char* name;
  pr::PostStackNeighborhoodProcessingOperation operation;
};

// Three dipping reflectors (a Ricker-like pulse each) plus noise.
storage::DenseVolume generated_volume(const storage::Shape3& shape) {
  storage::DenseVolume v{shape, std::vector<float>(shape[0] * shape[1] * shape[2])};
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  const double events[3][3] = {{0.2, 0.35, -0.15}, {0.5, -0.2, 0.25}, {0.75, 0.1, 0.4}};  // depth, p, q in samples
  for (std::uint64_t i = 0; i < shape[0]; ++i)
    for (std::uint64_t x = 0; x < shape[1]; ++x)
      for (std::uint64_t s = 0; s < shape[2]; ++s) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double value = 0.1 * static_cast<double>(static_cast<std::int32_t>(state >> 32)) * 0x1p-31;
        for (const auto& e : events) {
          const double t0 =
              e[0] * static_cast<double>(shape[2]) + e[1] * static_cast<double>(i) + e[2] * static_cast<double>(x);
          const double u = (static_cast<double>(s) - std::fmod(t0, static_cast<double>(shape[2]))) / 3.0;
          value += (1.0 - 2.0 * u * u) * std::exp(-u * u);
        }
        v.values[(i * shape[1] + x) * shape[2] + s] = static_cast<float>(value);
      }
  return v;
}

void write_store(const fs::path& root, const storage::DenseVolume& dense) {
  const auto& shape = dense.shape;
  auto volume = quarvel_seismic_runtime::testing::volume_of_shape(shape[0], shape[1], shape[2]);
  const auto tiles = processing::resolve_chunk_shape({0, 0, 0}, shape);
  auto writer = storage::qmvol::QmvolWriter::create(root, std::move(volume), tiles, false);
  storage::write_dense_volume(writer, dense, std::nullopt);
  fmt::print("store {} x {} x {} at 4 ms, tiles [{}, {}, {}], {} tiles, {:.0f} MB\n", shape[0], shape[1], shape[2],
             tiles[0], tiles[1], tiles[2], writer.tile_geometry().tile_count(),
             static_cast<double>(dense.values.size()) * 4e-6);
  writer.finalize();
}

// Every tile's block, as a run assembles it.
double assembly_seconds(const fs::path& root) {
  const auto reader = storage::qmvol::QmvolReader::open(root);
  const auto& g = reader.tile_geometry();
  const auto t0 = Clock::now();
  std::uint64_t touched = 0;
  for (const auto& tile : g.iter_tiles()) {
    const auto e = g.effective_tile_shape(tile);
    const auto m = nb::load_neighborhood_trace_matrix(reader, g.tile_origin(tile), {e[0], e[1]}, kWindow);
    touched += m.amplitudes.size();
  }
  const double s = quarvel_bench::seconds_since(t0);
  if (touched == 0) fmt::print("no blocks\n");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  storage::Shape3 shape{200, 200, 500};
  if (argc > 3)
    shape = {std::strtoull(argv[1], nullptr, 10), std::strtoull(argv[2], nullptr, 10),
             std::strtoull(argv[3], nullptr, 10)};
  const char* env = std::getenv("QUARVEL_NEIGHBORHOOD_BENCH_REPEATS");
  const int repeats = env ? std::max(1, std::atoi(env)) : 3;
  const fs::path base = fs::path("/dev/shm") / fmt::format("quarvel-neighborhood-bench-{}", ::getpid());
  fs::create_directories(base);
  const fs::path in = base / "in.qmvol";
  const storage::DenseVolume dense = generated_volume(shape);
  write_store(in, dense);
  const fs::path raw = base / "in.f32";
  quarvel_platform::fs::write_file(
      raw, std::string_view(reinterpret_cast<const char*>(dense.values.data()), dense.values.size() * 4));
  const double samples = static_cast<double>(dense.values.size());
  const std::string peer = std::string(QUARVEL_SOURCE_ROOT) + "/bench/neighborhood_numpy_peer.py";

  const std::vector<Case> cases = {{"similarity", pr::Similarity{kWindow}},
                                   {"variance", pr::LocalVolumeStats{kWindow, nb::LocalVolumeStatistic::Variance}},
                                   {"inline_dip", pr::Dip{kWindow, nb::NeighborhoodDipOutput::Inline}}};
  double assembly = 1e300;
  int rc = 0;
  // For profiling: QUARVEL_NEIGHBORHOOD_BENCH_ONLY=name runs one case,
  // QUARVEL_NEIGHBORHOOD_BENCH_NO_PEER=1 leaves NumPy out.
  const char* only = std::getenv("QUARVEL_NEIGHBORHOOD_BENCH_ONLY");
  const bool no_peer = std::getenv("QUARVEL_NEIGHBORHOOD_BENCH_NO_PEER") != nullptr;
  for (const Case& c : cases) {
    if (only && std::strcmp(only, c.name) != 0) continue;
    nb::PostStackNeighborhoodProcessingPipeline pipeline;
    pipeline.operations.push_back(c.operation);
    const fs::path out = base / "out.qmvol";
    const fs::path peer_out = base / "peer.f32";
    double ours = 1e300, ours_cpu = 1e300, theirs = 1e300;
    for (int r = 0; r < repeats; ++r) {
      fs::remove_all(out);
      const auto t0 = Clock::now();
      const double c0 = quarvel_bench::process_cpu_seconds();
      nb::materialize_post_stack_neighborhood_processing_volume(in, out, pipeline, {});
      ours = std::min(ours, quarvel_bench::seconds_since(t0));
      ours_cpu = std::min(ours_cpu, quarvel_bench::process_cpu_seconds() - c0);
      if (no_peer) continue;
      const std::string text = quarvel_bench::run_capture(
          fmt::format("/usr/bin/python3 '{}' '{}' {} {} {} 4 {} 1 1 {} '{}'", peer, raw.string(), shape[0], shape[1],
                      shape[2], kGateMs, c.name, peer_out.string()));
      const double p = quarvel_bench::peer_seconds(text);
      if (p < 0) {
        fmt::print("peer failed: {}\n", text);
        rc = 1;
        break;
      }
      theirs = std::min(theirs, p);
      if (r == 0) {
        // The peer must agree before its time counts.
        const std::vector<float> mine = storage::read_dense_volume(storage::qmvol::QmvolReader::open(out)).values;
        const std::string bytes = quarvel_platform::fs::read_file(peer_out);
        std::vector<float> other(mine.size());
        if (bytes.size() != other.size() * 4) {
          fmt::print("{}: peer output has {} bytes\n", c.name, bytes.size());
          rc = 1;
          break;
        }
        std::memcpy(other.data(), bytes.data(), bytes.size());
        std::size_t off = 0;
        double worst = 0.0;
        for (std::size_t k = 0; k < mine.size(); ++k) {
          const double d = std::fabs(static_cast<double>(mine[k]) - static_cast<double>(other[k]));
          if (!(d <= 1e-5)) ++off;
          if (d > worst) worst = d;
        }
        fmt::print("{:<10} peer check: {} of {} samples differ by more than 1e-5 (largest {:.3g})\n", c.name, off,
                   mine.size(), worst);
        if (off != 0) rc = 1;
      }
      assembly = std::min(assembly, assembly_seconds(in));
    }
    fs::remove_all(out);
    fmt::print("{:<10} ours {:7.3f} s (cpu {:7.3f} s, {:6.2f} M samples/s)  numpy {:7.3f} s ({:6.2f} M samples/s)  "
               "numpy/ours {:5.2f}  block assembly {:5.3f} s = {:4.1f} % of ours\n",
               c.name, ours, ours_cpu, samples / ours * 1e-6, theirs, samples / theirs * 1e-6, theirs / ours, assembly,
               100.0 * assembly / ours);
    std::fflush(stdout);
  }
  fs::remove_all(base);
  return rc;
}
