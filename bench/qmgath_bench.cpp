// qmgath store throughput against the floor of plain copies of the same
// bytes, on a generated 1 GiB store ([128, 128, 256] with 64 offsets: 16,384
// gathers of 64 KiB; QUARVEL_BENCH_GATHER_SHAPE="ni,nx,nt,ns" overrides):
//   - writing gather by gather through QmgathWriter (create, write_gather,
//     finalize with its syncs) against pwrite of the same bytes in the same
//     order into a preallocated file, then fsync (goal >= 0.8 of its GB/s);
//     the write loops alone (no sync) are shown too;
//   - reading every gather as a GatherPlane (gather_plane_from_reader out of
//     one reader) against memcpy of each gather out of a read-only map of the
//     same file (goal <= 1.5x its time). Warm page cache: the files are read
//     once before timing; each run maps afresh on both sides.
// Figures are the best of N runs.
//
// Run: build/qmgath_bench [repeats]   (QUARVEL_BENCH_DIR picks the scratch folder)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "gather_bench_support.hpp"
#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"

namespace fs = std::filesystem;
using namespace quarvel_seismic_runtime;
using namespace quarvel_seismic_runtime::prestack_store;

namespace {

using quarvel_bench::Clock;
using quarvel_bench::best_of;
using quarvel_bench::warm;

std::array<std::uint64_t, 4> bench_shape() { return quarvel_bench::gather_shape({128, 128, 64, 256}); }

using quarvel_bench::offset_gather_manifest;

void fill(std::vector<float>& g, std::uint64_t linear) {
  for (std::size_t k = 0; k < g.size(); ++k) g[k] = static_cast<float>((linear * 31 + k) % 1000) * 0.001f;
}

void report(const char* name, double ours, double floor, double bytes, const char* goal) {
  fmt::print("{:<40} {:>8.1f} ms {:>6.2f} GB/s  floor {:>8.1f} ms {:>6.2f} GB/s  {}\n", name, ours * 1e3,
             bytes / ours / 1e9, floor * 1e3, bytes / floor / 1e9, goal);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto shape = bench_shape();
  const fs::path base = std::getenv("QUARVEL_BENCH_DIR") ? fs::path(std::getenv("QUARVEL_BENCH_DIR"))
                                                         : fs::temp_directory_path();
  auto scratch = quarvel_platform::fs::TempDir::create_in(base, "qmgath-bench-");
  const QmgathManifest m = offset_gather_manifest(shape);
  const double bytes = static_cast<double>(m.total_amplitude_bytes());
  const std::uint64_t ni = shape[0], nx = shape[1], stride = m.gather_stride_values();
  fmt::print("shape [{}, {}, {}] x {} offsets, {} gathers of {} KiB, {:.2f} GiB, best of {}\n", shape[0], shape[1],
             shape[3], shape[2], ni * nx, stride * 4 / 1024, bytes / (1 << 30), repeats);

  std::vector<float> g(stride);
  const fs::path root = scratch.path() / "bench.qmgath";
  double loop_ours = 1e300;
  const double write_ours = best_of(
      repeats,
      [&] {
        auto w = QmgathWriter::create(root, m);
        const auto t0 = Clock::now();
        for (std::uint64_t i = 0; i < ni; ++i)
          for (std::uint64_t j = 0; j < nx; ++j) {
            fill(g, i * nx + j);
            w.write_gather(i, j, g);
          }
        loop_ours = std::min(loop_ours, std::chrono::duration<double>(Clock::now() - t0).count());
        w.finalize();
      },
      [&] { quarvel_platform::fs::remove_tree(root); });

  const fs::path plain = scratch.path() / "plain.bin";
  double loop_floor = 1e300;
  const double write_floor = best_of(
      repeats,
      [&] {
        const int fd = ::open(plain.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) std::abort();
        const auto t0 = Clock::now();
        for (std::uint64_t i = 0; i < ni; ++i)
          for (std::uint64_t j = 0; j < nx; ++j) {
            fill(g, i * nx + j);
            const auto off = static_cast<off_t>((i * nx + j) * stride * 4);
            if (::pwrite(fd, g.data(), stride * 4, off) != static_cast<ssize_t>(stride * 4)) std::abort();
          }
        loop_floor = std::min(loop_floor, std::chrono::duration<double>(Clock::now() - t0).count());
        if (::fsync(fd) != 0) std::abort();
        ::close(fd);
      },
      [&] { fs::remove(plain); });
  report("write (create .. finalize) / pwrite+fsync", write_ours, write_floor, bytes, "goal >= 0.8 of the floor");
  report("  write loops alone", loop_ours, loop_floor, bytes, "");

  warm(root / "amplitude.bin");
  warm(plain);
  const auto handle = open_prestack_store(root);
  double checksum = 0;
  const double read_ours = best_of(repeats, [&] {
    const QmgathReader reader = QmgathReader::open(root);
    for (std::uint64_t i = 0; i < ni; ++i)
      for (std::uint64_t j = 0; j < nx; ++j) {
        const GatherPlane p = gather_plane_from_reader(handle, reader, i, j);
        checksum += p.amplitudes[(i + j) % p.amplitudes.size()];
      }
  });
  std::vector<float> copy(stride);
  const double read_floor = best_of(repeats, [&] {
    const auto map = quarvel_platform::fs::MappedFile::open(root / "amplitude.bin");
    for (std::uint64_t k = 0; k < ni * nx; ++k) {
      std::memcpy(copy.data(), map.data() + k * stride * 4, stride * 4);
      checksum += copy[k % stride];
    }
  });
  report("read every GatherPlane / memcpy from map", read_ours, read_floor, bytes, "goal <= 1.5x the floor's time");
  fmt::print("write ratio {:.2f} (loops {:.2f}), read ratio {:.2f}   (checksum {})\n", write_floor / write_ours,
             loop_floor / loop_ours, read_ours / read_floor, checksum);
  return 0;
}
