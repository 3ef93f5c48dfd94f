// First sections of a qmvol store, each in a fresh process, against segyio
// reading the same section of the same volume from a SEG-Y file, the tool a
// user would otherwise pick (`segyio.open(...).iline[...]`, `.xline[...]`,
// `.depth_slice[...]`, with and without its mmap; the faster is the peer).
// Each side is timed inside its own fresh process from opening the file to
// the section in memory, with the files in the page cache; the floor of a
// time slice is a positional read of the whole store ("amplitude.bin" in
// 8 MiB reads into one buffer of huge pages).
//
// Beside the reads of the library (positional reads: the section's traces
// straight into the plane, the slice's span of each tile into one reused
// buffer), the alternatives are timed in the same run: copies from the
// mapping through page faults, the same after MADV_POPULATE_READ of the
// ranges, and a slice by one 4-byte positional read per trace.
//
// Goals: each first section at most 1.0 x segyio; the slice also at most
// 1.5 x the positional read of the store.
//
// Rounds alternate all children; figures are medians. Run pinned, so that
// both sides of a ratio run on the same CPU:
//   taskset -c N build-bench/bench/section_bench [rounds]
//   QUARVEL_BENCH_SECTION_SHAPE="ni,nx,ns"   (default 600,600,750)
//   QUARVEL_BENCH_DIR   the scratch folder's parent (default the temp folder)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "volume_support.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/section_assembler.hpp"
#include "quarvel_seismic_runtime/storage/tile_recommendation.hpp"

namespace fs = std::filesystem;
using namespace quarvel_seismic_runtime;
using namespace quarvel_seismic_runtime::storage;

namespace {

using Clock = std::chrono::steady_clock;
volatile float g_sink;

Shape3 bench_shape() {
  if (const char* s = std::getenv("QUARVEL_BENCH_SECTION_SHAPE")) {
    Shape3 out{};
    if (std::sscanf(s, "%lu,%lu,%lu", &out[0], &out[1], &out[2]) == 3) return out;
  }
  return {600, 600, 750};
}

float amplitude(std::uint64_t i, std::uint64_t x, std::uint64_t s) {
  return static_cast<float>(static_cast<double>((i * 31 + x * 7 + s) % 1000) / 1000.0);
}

void write_store(const fs::path& root, const Shape3& shape) {
  const Shape3 tiles =
      qmvol::recommended_qmvol_tile_shape(shape, qmvol::recommended_default_qmvol_tile_target_mib(shape));
  auto w = qmvol::QmvolWriter::create(root, quarvel_bench::synthetic_volume(shape), tiles, false);
  const auto& g = w.tile_geometry();
  const auto layout = g.trace_major_layout();
  std::vector<float> tile(g.amplitude_tile_len());
  for (const TileCoord& t : g.iter_tiles()) {
    std::fill(tile.begin(), tile.end(), 0.0f);
    const TileExtent e = g.tile_extent(t);
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx)
        for (std::uint64_t s = 0; s < shape[2]; ++s)
          tile[layout.amplitude_trace_offset(li, lx) + s] = amplitude(e.origin[0] + li, e.origin[1] + lx, s);
    w.write_tile(t, tile);
  }
  w.finalize();
}

// ---------------------------------------------------------------- child

// The alternatives to the library's reads, for the same figures.
std::vector<float> section_from_map(const qmvol::QmvolReader& r, SectionAxis axis, std::uint64_t index, bool populate) {
  const auto& g = r.tile_geometry();
  const auto layout = g.trace_major_layout();
  const std::uint64_t traces = axis == SectionAxis::Inline ? g.shape()[1] : g.shape()[0];
  const std::uint64_t c = g.shape()[2];
  std::vector<float> out(traces * c);
  for (const TileCoord& t : g.section_tiles(axis, index)) {
    const auto hit = g.section_intersection(axis, index, t);
    if (!hit) continue;
    const auto tile = r.tile_view(t);
    for (std::uint64_t d = 0; d < hit->trace_len(); ++d) {
      const std::uint64_t li = axis == SectionAxis::Inline ? hit->local_index : d;
      const std::uint64_t lx = axis == SectionAxis::Inline ? d : hit->local_index;
      const float* src = tile.data() + layout.amplitude_trace_offset(li, lx);
      if (populate)
        ::madvise(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(src) & ~std::uintptr_t{4095}), c * 4 + 4096,
                  MADV_POPULATE_READ);
      std::memcpy(out.data() + (hit->trace_range[0] + d) * c, src, c * 4);
    }
  }
  return out;
}

std::vector<float> slice_from_map(const qmvol::QmvolReader& r, std::uint64_t sample, bool populate) {
  const auto& g = r.tile_geometry();
  const auto layout = g.trace_major_layout();
  const Shape3& shape = g.shape();
  std::vector<float> slice(shape[0] * shape[1]);
  for (const TileCoord& t : g.iter_tiles()) {
    const auto tile = r.tile_view(t);
    const TileExtent e = g.tile_extent(t);
    if (populate) {
      const auto from = reinterpret_cast<std::uintptr_t>(tile.data()) & ~std::uintptr_t{4095};
      ::madvise(reinterpret_cast<void*>(from), tile.size_bytes() + 4096, MADV_POPULATE_READ);
    }
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx)
        slice[(e.origin[0] + li) * shape[1] + e.origin[1] + lx] = tile[layout.amplitude_trace_offset(li, lx) + sample];
  }
  return slice;
}

std::vector<float> slice_by_pread(const qmvol::QmvolReader& r, std::uint64_t sample) {
  const auto& g = r.tile_geometry();
  const auto layout = g.trace_major_layout();
  const Shape3& shape = g.shape();
  std::vector<float> slice(shape[0] * shape[1]);
  for (const TileCoord& t : g.iter_tiles()) {
    const TileExtent e = g.tile_extent(t);
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx)
        r.read_tile_values(t, layout.amplitude_trace_offset(li, lx) + sample,
                           std::span<float>(&slice[(e.origin[0] + li) * shape[1] + e.origin[1] + lx], 1));
  }
  return slice;
}

int child(const fs::path& root, const std::string& kind, std::uint64_t index) {
  struct rusage u0 {};
  ::getrusage(RUSAGE_SELF, &u0);
  const auto t0 = Clock::now();
  float probe = 0.0f;
  if (kind == "whole-pread") {
    const int fd = ::open((root / "amplitude.bin").c_str(), O_RDONLY | O_CLOEXEC);
    // The same buffer as the library's slice read: huge pages, faulted in at once.
    std::vector<char> buffer;
    quarvel_platform::memory::reserve_large(buffer, 8u << 20, quarvel_platform::memory::Prefault::Yes);
    buffer.resize(8u << 20);
    for (off_t off = 0;;) {
      const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), off);
      if (n <= 0) break;
      off += n;
    }
    ::close(fd);
    probe = static_cast<float>(buffer[7]);
  } else {
    const auto r = qmvol::QmvolReader::open(root);
    const SectionAxis axis = kind.rfind("xline", 0) == 0 ? SectionAxis::Xline : SectionAxis::Inline;
    std::vector<float> out;
    if (kind == "inline" || kind == "xline") out = section_assembler::read_section_plane(r, axis, index).amplitudes;
    else if (kind == "inline-map" || kind == "xline-map") out = section_from_map(r, axis, index, false);
    else if (kind == "inline-populate" || kind == "xline-populate") out = section_from_map(r, axis, index, true);
    else if (kind == "slice") out = section_assembler::read_sample_slice(r, index);
    else if (kind == "slice-map") out = slice_from_map(r, index, false);
    else if (kind == "slice-populate") out = slice_from_map(r, index, true);
    else if (kind == "slice-pread") out = slice_by_pread(r, index);
    probe = out[out.size() / 2];
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  std::printf("ms %.3f value %g faults %ld\n", ms, static_cast<double>(probe), u.ru_minflt - u0.ru_minflt);
  return 0;
}

double field(const std::string& text, const std::string& name) {
  const auto at = text.find(name + " ");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + name.size() + 1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child")
    return child(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const Shape3 shape = bench_shape();
  const fs::path base = std::getenv("QUARVEL_BENCH_DIR") ? fs::path(std::getenv("QUARVEL_BENCH_DIR"))
                                                         : fs::temp_directory_path();
  auto scratch = quarvel_platform::fs::TempDir::create_in(base, "quarvel-section-bench-");
  const fs::path store = scratch.path() / "bench.qmvol";
  const fs::path segy = scratch.path() / "bench.sgy";
  const std::string peer = QUARVEL_SOURCE_ROOT "/bench/section_segyio_peer.py";
  const std::string self = fs::canonical("/proc/self/exe").string();
  write_store(store, shape);
  quarvel_bench::run_capture(
      fmt::format("/usr/bin/python3 {} write {} {} {} {}", peer, segy.string(), shape[0], shape[1], shape[2]));
  quarvel_bench::warm(store / "amplitude.bin");
  quarvel_bench::warm(segy);
  const std::uint64_t il = shape[0] / 2, xl = shape[1] / 2, sample = shape[2] / 2;
  const auto tiles = qmvol::QmvolReader::open(store).tile_geometry().tile_shape();
  fmt::print("shape [{}, {}, {}], tiles [{}, {}, {}]; inline {}, crossline {}, sample {}; {} rounds\n", shape[0],
             shape[1], shape[2], tiles[0], tiles[1], tiles[2], il, xl, sample, rounds);
  fmt::print("load average before: {}\n", quarvel_bench::load_average());

  struct Run {
    std::string name, command;
  };
  std::vector<Run> runs;
  for (const auto& [kind, index] :
       std::vector<std::pair<std::string, std::uint64_t>>{{"inline", il}, {"xline", xl}, {"depth_slice", sample}}) {
    const std::string ours = kind == "depth_slice" ? "slice" : kind;
    for (const char* variant : {"", "-map", "-populate", "-pread"}) {
      if (ours != "slice" && std::string(variant) == "-pread") continue;
      runs.push_back(
          {ours + variant, fmt::format("{} --child {} {}{} {}", self, store.string(), ours, variant, index)});
    }
    for (int use_mmap : {0, 1})
      runs.push_back({fmt::format("segyio {}{}", kind, use_mmap ? " (mmap)" : ""),
                      fmt::format("/usr/bin/python3 {} read {} {} {} {}", peer, segy.string(), kind, index, use_mmap)});
  }
  runs.push_back({"pread of the store", fmt::format("{} --child {} whole-pread 0", self, store.string())});

  std::map<std::string, std::vector<double>> ms;
  std::map<std::string, double> faults;
  std::map<std::string, double> values;
  for (int round = 0; round < rounds; ++round)
    for (const Run& r : runs) {
      const std::string out = quarvel_bench::run_capture(r.command);
      ms[r.name].push_back(field(out, "ms"));
      faults[r.name] = field(out, "faults");
      values[r.name] = field(out, "value");
    }
  fmt::print("load average after:  {}\n", quarvel_bench::load_average());
  auto m = [&](const std::string& name) { return median(ms[name]); };
  for (const Run& r : runs)
    fmt::print("  {:<24} median {:8.2f} ms{}\n", r.name, m(r.name),
               faults[r.name] >= 0 ? fmt::format("  ({} page faults)", faults[r.name]) : "");
  for (const auto& [ours, kind] : std::vector<std::pair<std::string, std::string>>{
           {"inline", "inline"}, {"xline", "xline"}, {"slice", "depth_slice"}}) {
    const double peer_ms = std::min(m("segyio " + kind), m("segyio " + kind + " (mmap)"));
    fmt::print("{:<12} ours {:8.2f} ms  segyio {:8.2f} ms  ratio {:5.2f} (goal <= 1.0){}\n", kind, m(ours), peer_ms,
               m(ours) / peer_ms,
               ours == "slice" ? fmt::format("; vs pread of the store {:8.2f} ms: {:5.2f} (goal <= 1.5)",
                                             m("pread of the store"), m(ours) / m("pread of the store"))
                               : "");
  }
  return 0;
}
