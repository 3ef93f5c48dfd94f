// Gather processing and the semblance scan against their floors and the
// NumPy float32 reference (bench/gather_numpy_peer.py):
//   - materialising a generated store ([100, 100, 500] with 60 offsets,
//     1.2 GB; QUARVEL_BENCH_GATHER_SHAPE="ni,nx,nt,ns" overrides) with an NMO
//     correction and a stretch mute, against a plain copy of the same bytes
//     (a read-only map of the input, pwrite of each gather into a
//     preallocated file, fsync; goal: within 3x its time) and against NumPy
//     gather by gather (timed on the first QUARVEL_BENCH_NUMPY_GATHERS
//     gathers, 100 by default, and scaled; goal: at least 5x faster);
//   - the semblance panel of 200 trial velocities x 1,500 samples x 120
//     traces on the calling thread, in ns per interpolation, against NumPy
//     (goal: at least 5x faster).
// Warm page cache; figures are the best of N runs.
//
// Run: build-bench/gather_bench [repeats]   (QUARVEL_BENCH_DIR picks the scratch folder)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "gather_bench_support.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/gathers/gather_processing.hpp"
#include "quarvel_seismic_runtime/prestack_store/gather_processing_store.hpp"
#include "quarvel_seismic_runtime/velocity/velocity_scan.hpp"

namespace fs = std::filesystem;
using namespace quarvel_seismic_runtime;
using namespace quarvel_seismic_runtime::prestack_store;
namespace tl = quarvel_seismic::contracts::processing;
namespace models = quarvel_seismic::contracts::models;

namespace {

using quarvel_bench::Clock;
using quarvel_bench::best_of;
using quarvel_bench::peer_seconds;
using quarvel_bench::run_capture;
using quarvel_bench::warm;

// The order is inlines, crosslines, offsets, samples, so the 60 offsets come before the 500
// samples. 100 x 100 x 60 x 500 four-byte values make the 1.2 GB.
std::array<std::uint64_t, 4> bench_shape() { return quarvel_bench::gather_shape({100, 100, 60, 500}); }

using quarvel_bench::offset_gather_manifest;

// Both operations take the same velocity function, so the mute follows the very curve the
// correction used. Times and velocities pair by position: 600 goes with 1900, 1400 with 2500. The
// order of the push_back calls puts the correction ahead of the mute.
tl::GatherProcessingPipeline nmo_and_stretch() {
  const models::VelocityFunctionSource v = models::TimeVelocityPairs{{0, 600, 1400, 2000}, {1500, 1900, 2500, 3100}};
  tl::GatherProcessingPipeline p;
  p.operations.push_back(tl::NmoCorrection{v});
  p.operations.push_back(tl::StretchMute{v, 0.5f});
  return p;
}

// Builds one noise store, then times four jobs on it in turn: the plain copy, the full
// materialisation, the kernels without output, and the NumPy peer on a subset. All four are
// reported against the same byte count, so their rates compare directly.
void materialisation(int repeats, const fs::path& scratch) {
  const auto shape = bench_shape();
  const QmgathManifest m = offset_gather_manifest(shape);
  const double bytes = static_cast<double>(m.total_amplitude_bytes());
  // The stride counts float values, not bytes, which is why the copy below multiplies it by 4.
  const std::uint64_t ni = shape[0], nx = shape[1], stride = m.gather_stride_values();
  fmt::print("materialise [{}, {}, {}] x {} offsets, {} gathers, {:.2f} GB, NMO + stretch mute, best of {}\n", shape[0],
             shape[1], shape[3], shape[2], ni * nx, bytes / 1e9, repeats);

  const fs::path input = scratch / "in.qmgath";
  {
    auto w = QmgathWriter::create(input, m);
    // A fixed seed gives the same amplitudes on every run with the same shape.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> g(stride);
    for (std::uint64_t i = 0; i < ni; ++i)
      for (std::uint64_t j = 0; j < nx; ++j) {
        for (auto& a : g) a = noise(rng);
        w.write_gather(i, j, g);
      }
    // The store has to be finalized before the steps below map it and open it as input.
    w.finalize();
  }
  warm(input / "amplitude.bin");

  const fs::path plain = scratch / "plain.bin";
  // The second callable deletes the copy, because O_EXCL makes the open fail, and the run abort,
  // if the file is still there.
  const double floor = best_of(
      repeats,
      [&] {
        const auto map = quarvel_platform::fs::MappedFile::open(input / "amplitude.bin");
        const int fd = ::open(plain.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) std::abort();
        for (std::uint64_t k = 0; k < ni * nx; ++k) {
          // Gather k starts k strides into the file, in both input and copy. With 60 x 500 values
          // a gather takes 120,000 bytes, so gather 2 starts at byte 240,000.
          const auto off = static_cast<off_t>(k * stride * 4);
          // A short write counts as a failure too, so a finished run has copied each gather whole.
          if (::pwrite(fd, map.data() + off, stride * 4, off) != static_cast<ssize_t>(stride * 4)) std::abort();
        }
        // The flush belongs to the timed work; without it the floor would mostly measure writes
        // into the page cache.
        if (::fsync(fd) != 0) std::abort();
        ::close(fd);
      },
      [&] { fs::remove(plain); });

  const fs::path output = scratch / "out.qmgath";
  const auto pipeline = nmo_and_stretch();
  const double ours = best_of(
      repeats, [&] { (void)materialize_gather_processing_store(input, output, pipeline); },
      [&] { quarvel_platform::fs::remove_tree(output); });

  // The kernels alone over every gather, nothing written.
  const PrestackStoreHandle handle = open_prestack_store(input);
  // Handle and reader are opened once, outside the timed callable. Loading each gather is still
  // inside it, so the kernel figure includes that read.
  const QmgathReader reader = QmgathReader::open(input);
  double checksum = 0;
  const double kernels = best_of(repeats, [&] {
    for (std::uint64_t i = 0; i < ni; ++i)
      for (std::uint64_t j = 0; j < nx; ++j) {
        GatherPlane g = gather_plane_from_reader(handle, reader, i, j);
        gather_processing::apply_gather_processing_pipeline(g, pipeline);
        // One value per gather goes into a printed sum, which keeps the results in use. The modulo
        // keeps the index inside the plane: i = 3, j = 4 takes element 7. The sum runs on over the
        // repeats, so it depends on their number.
        checksum += g.amplitudes[(i + j) % g.amplitudes.size()];
      }
  });

  std::uint64_t numpy_gathers = 100;
  if (const char* s = std::getenv("QUARVEL_BENCH_NUMPY_GATHERS")) numpy_gathers = std::strtoull(s, nullptr, 10);
  // The peer can't be asked for more gathers than the store holds, as an override of
  // QUARVEL_BENCH_GATHER_SHAPE may leave fewer than 100.
  numpy_gathers = std::min(numpy_gathers, ni * nx);
  // The peer gets the pipeline as JSON, so its operations and parameters come from the same object
  // that our own runs use.
  quarvel_platform::fs::write_file(scratch / "case.json", quarvel_platform::json::to_pretty(pipeline));
  {
    const int fd = ::open((scratch / "numpy.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) std::abort();
    ::close(fd);
  }
  const double numpy_part = peer_seconds(run_capture(
      fmt::format("/usr/bin/python3 {}/bench/gather_numpy_peer.py store {} {} {} {}", QUARVEL_SOURCE_ROOT,
                  input.string(), (scratch / "numpy.bin").string(), (scratch / "case.json").string(), numpy_gathers)));
  // Scales linearly from the timed gathers to the whole store: 100 of 10,000 gathers in 2 s would
  // count as 200 s.
  const double numpy = numpy_part * static_cast<double>(ni * nx) / static_cast<double>(numpy_gathers);

  auto gbs = [&](double s) { return bytes / s / 1e9; };
  fmt::print("  plain copy (map, pwrite, fsync) {:8.2f} s {:6.2f} GB/s\n", floor, gbs(floor));
  // The two ratios point in opposite ways: here ours is divided by the copy's time and smaller is
  // better, while the NumPy line divides the peer's time by ours and larger is better.
  fmt::print("  ours (materialise)              {:8.2f} s {:6.2f} GB/s   {:.2f}x the copy's time (goal <= 3)\n", ours,
             gbs(ours), ours / floor);
  fmt::print("  ours, kernels alone             {:8.2f} s {:6.2f} GB/s\n", kernels, gbs(kernels));
  fmt::print("  numpy ({} gathers, scaled)      {:8.2f} s {:6.2f} GB/s   ours {:.1f}x faster (goal >= 5)\n",
             numpy_gathers, numpy, gbs(numpy), numpy / ours);
  fmt::print("  (checksum {})\n", checksum);
}

// Times the panel on one synthetic gather of noise, then writes the same arrays to disk for the
// peer, so both sides work on identical input.
void semblance(int repeats, const fs::path& scratch) {
  constexpr std::size_t traces = 120, samples = 1500;
  std::vector<double> offsets(traces);
  for (std::size_t k = 0; k < traces; ++k) offsets[k] = 25.0 * static_cast<double>(k);
  std::vector<float> axis(samples);
  for (std::size_t s = 0; s < samples; ++s) axis[s] = 4.0f * static_cast<float>(s);
  std::vector<float> amps(traces * samples);
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (auto& a : amps) a = noise(rng);
  // The last velocity lies 199 steps of 10 above 1500, at 3490, which makes 200 trials with both
  // ends counted.
  const std::vector<float> velocities = prestack_analysis::velocity_scan_axis(1500, 1500 + 199 * 10, 10);
  // One interpolation per velocity, sample and trace: 200 x 1500 x 120 = 36,000,000, so a panel in
  // 36 ms costs 1 ns each.
  const double interpolations = static_cast<double>(velocities.size() * samples * traces);
  fmt::print("semblance: {} trial velocities x {} samples x {} traces, best of {}\n", velocities.size(), samples,
             traces, repeats);

  double checksum = 0;
  const double ours = best_of(repeats, [&] {
    const auto panel =
        prestack_analysis::compute_semblance_panel(amps, traces, samples, offsets, axis, 4.0f, velocities);
    // Reading one element, printed at the end, keeps the panel from being an unused result.
    checksum += panel[panel.size() / 3];
  });

  const fs::path dir = scratch / "semblance";
  fs::create_directories(dir);
  // Dumps the raw elements in native byte order with no header. Nothing in a file tells its type
  // or length; only the f64 or f32 suffix names the element type, so it must match the vector
  // passed in.
  auto put = [&](const char* name, const auto& v) {
    quarvel_platform::fs::write_file(
        dir / name, std::string_view(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(v[0])));
  };
  put("offsets.f64", offsets);
  put("axis.f32", axis);
  put("amps.f32", amps);
  put("velocities.f32", velocities);
  const double numpy = peer_seconds(run_capture(
      fmt::format("/usr/bin/python3 {}/bench/gather_numpy_peer.py semblance {}", QUARVEL_SOURCE_ROOT, dir.string())));
  fmt::print("  ours  {:8.1f} ms  {:6.2f} ns per interpolation\n", ours * 1e3, ours * 1e9 / interpolations);
  fmt::print("  numpy {:8.1f} ms  {:6.2f} ns per interpolation   ours {:.1f}x faster (goal >= 5)\n", numpy * 1e3,
             numpy * 1e9 / interpolations, numpy / ours);
  fmt::print("  (checksum {})\n", checksum);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for text that is no number, and the lower bound turns that into one run.
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path base = std::getenv("QUARVEL_BENCH_DIR") ? fs::path(std::getenv("QUARVEL_BENCH_DIR"))
                                                         : fs::temp_directory_path();
  // The folder object stays in scope for both benchmarks, which put all their files below it.
  auto scratch = quarvel_platform::fs::TempDir::create_in(base, "gather-bench-");
  semblance(repeats, scratch.path());
  materialisation(repeats, scratch.path());
  return 0;
}
