// Reading a generated 1 GB IBM big-endian SEG-Y file and its IEEE copy from
// the memory map (decoding on one worker and on all), and loading the inline
// and crossline header columns; beside a plain copy of the same mapped bytes
// on one core (the floor) and segyio reading the same files
// (trace.raw[:], attributes(189)[:] and attributes(193)[:]). Streaming reads
// and a first read through a fresh map are measured as well. Times are wall
// times.
//
// The files go to $QUARVEL_BENCH_DIR (default /dev/shm, so the page cache is
// warm by construction) and are removed at exit.

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.hpp"
#include "quarvel_seismic_io/reader/reader.hpp"

namespace {

using namespace quarvel_seismic_io::reader;

constexpr std::size_t kSamples = 1000;
constexpr std::size_t kTraceBytes = 240 + 4 * kSamples;
constexpr std::size_t kInlines = 500;
constexpr std::size_t kCrosslines = 506;  // 253,000 traces: 1.0 GiB of traces
constexpr std::size_t kTraces = kInlines * kCrosslines;

// IEEE single to IBM hexadecimal single (truncating), for the generator.
std::uint32_t ibm_of(float f) {
  if (f == 0.0f) return 0;
  std::uint32_t sign = std::signbit(f) ? 0x80000000u : 0;
  int e2 = 0;
  double m = std::frexp(std::fabs(static_cast<double>(f)), &e2);  // m in [0.5, 1)
  int e16 = e2 >= 0 ? (e2 + 3) / 4 : -((-e2) / 4);                // ceil(e2 / 4)
  double frac = std::ldexp(m, e2 - 4 * e16);                      // in [1/16, 1)
  auto bits = static_cast<std::uint32_t>(frac * 16777216.0);
  return sign | static_cast<std::uint32_t>(e16 + 64) << 24 | (bits & 0xFFFFFFu);
}

void put_be32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

void put_be16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

std::filesystem::path write_file(const std::filesystem::path& path, bool ibm) {
  std::vector<unsigned char> head(3600, ' ');
  std::memcpy(head.data(), "C 1 quarvel benchmark", 21);
  std::fill(head.begin() + 3200, head.end(), 0);
  put_be16(&head[3216], 4000);
  put_be16(&head[3220], kSamples);
  put_be16(&head[3224], ibm ? 1 : 5);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(head.data(), 1, head.size(), f);
  std::mt19937 rng(7);
  std::normal_distribution<float> amplitude(0.0f, 1000.0f);
  std::vector<unsigned char> trace(kTraceBytes);
  for (std::size_t t = 0; t < kTraces; ++t) {
    std::fill(trace.begin(), trace.begin() + 240, 0);
    put_be32(&trace[188], static_cast<std::uint32_t>(1 + t / kCrosslines));
    put_be32(&trace[192], static_cast<std::uint32_t>(1000 + t % kCrosslines));
    put_be16(&trace[114], kSamples);
    put_be16(&trace[116], 4000);
    for (std::size_t s = 0; s < kSamples; ++s) {
      float v = amplitude(rng);
      put_be32(&trace[240 + 4 * s], ibm ? ibm_of(v) : std::bit_cast<std::uint32_t>(v));
    }
    std::fwrite(trace.data(), 1, trace.size(), f);
  }
  std::fclose(f);
  return path;
}

struct Files {
  std::filesystem::path dir;
  std::filesystem::path ibm, ieee;
  Files() {
    const char* env = std::getenv("QUARVEL_BENCH_DIR");
    dir = env ? env : "/dev/shm";
    std::string tag = std::to_string(::getpid());
    ibm = write_file(dir / ("quarvel-bench-ibm-" + tag + ".sgy"), true);
    ieee = write_file(dir / ("quarvel-bench-ieee-" + tag + ".sgy"), false);
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove(ibm, ec);
    std::filesystem::remove(ieee, ec);
  }
};

Files& files() {
  static Files f;
  return f;
}

std::vector<float>& output() {
  static std::vector<float> out(kTraces * kSamples, 1.0f);  // touched once, so no page faults are timed
  return out;
}

// A reader whose map has been read through once: the timed reads find its
// page tables filled (a first read through a fresh map is measured apart).
SegyReader warm_reader(const std::filesystem::path& path) {
  SegyReader r = SegyReader::open(path);
  r.read_all_traces_into(ChunkReadConfig{}, output());
  return r;
}

const SegyReader& reader(bool ibm) {
  static SegyReader a = warm_reader(files().ibm);
  static SegyReader b = warm_reader(files().ieee);
  return ibm ? a : b;
}

void BM_MemcpyFloor(benchmark::State& state) {
  const SegyReader& r = reader(true);
  const auto* bytes = r.mmap()->data() + 3600;
  std::size_t n = kTraces * kTraceBytes;
  static std::vector<unsigned char> dst(n, 1);
  std::memcpy(dst.data(), bytes, n);  // the same warm start as the readers
  for (auto _ : state) {
    std::memcpy(dst.data(), bytes, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void read_all(benchmark::State& state, bool ibm, bool parallel, TraceIoMode mode = TraceIoMode::Mmap) {
  const SegyReader& r = reader(ibm);
  ChunkReadConfig c;
  c.parallel_decode = parallel;
  c.io_mode = mode;
  c.chunk_traces = 4096;
  for (auto _ : state) {
    r.read_all_traces_into(c, output());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTraces * kTraceBytes));
}

void BM_ReadAllIbmOneWorker(benchmark::State& s) { read_all(s, true, false); }
void BM_ReadAllIbmAllWorkers(benchmark::State& s) { read_all(s, true, true); }
void BM_ReadAllIeeeOneWorker(benchmark::State& s) { read_all(s, false, false); }
void BM_ReadAllIeeeAllWorkers(benchmark::State& s) { read_all(s, false, true); }

void BM_ReadAllIbmStreaming(benchmark::State& s) { read_all(s, true, true, TraceIoMode::Streaming); }

// A reader opened for each read: its map's page tables are filled during
// the read, as on a first read of a file.
void BM_ReadAllIbmFreshMap(benchmark::State& state) {
  ChunkReadConfig c;
  c.io_mode = TraceIoMode::Mmap;
  for (auto _ : state) {
    SegyReader r = SegyReader::open(files().ibm);
    r.read_all_traces_into(c, output());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTraces * kTraceBytes));
}

// read_all_traces with its own fresh output buffer each time.
void BM_ReadAllTracesAllocating(benchmark::State& state) {
  const SegyReader& r = reader(true);
  for (auto _ : state) benchmark::DoNotOptimize(r.read_all_traces(ChunkReadConfig{}).data.data());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTraces * kTraceBytes));
}

void BM_LoadInlineCrosslineHeaders(benchmark::State& state) {
  const SegyReader& r = reader(true);
  const HeaderField fields[] = {INLINE_3D, CROSSLINE_3D};
  HeaderLoadConfig c;
  c.parallel_decode = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(r.load_trace_headers_with_config(fields, c).rows());
  state.counters["traces/s"] =
      benchmark::Counter(static_cast<double>(kTraces), benchmark::Counter::kIsIterationInvariantRate);
}

// segyio in the same run: the best of three, as manual time.
double segyio_seconds(const std::string& expression, const std::filesystem::path& path) {
  std::string script = "import segyio, time, sys\n"
                       "f = segyio.open(sys.argv[1], ignore_geometry=True)\n"
                       "best = 1e9\n"
                       "for _ in range(3):\n"
                       "    t = time.perf_counter(); x = " +
                       expression +
                       "; best = min(best, time.perf_counter() - t)\n"
                       "print(best)\n";
  std::string cmd = "/usr/bin/python3 -c '" + script + "' '" + path.string() + "'";
  return std::atof(quarvel_bench::run_capture(cmd).c_str());
}

void segyio_bench(benchmark::State& state, const std::string& expression, bool ibm, bool bytes) {
  double seconds = segyio_seconds(expression, ibm ? files().ibm : files().ieee);
  for (auto _ : state) state.SetIterationTime(seconds);
  if (bytes) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTraces * kTraceBytes));
  state.counters["traces/s"] =
      benchmark::Counter(static_cast<double>(kTraces), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SegyioTraceRawIbm(benchmark::State& s) { segyio_bench(s, "f.trace.raw[:]", true, true); }
void BM_SegyioTraceRawIeee(benchmark::State& s) { segyio_bench(s, "f.trace.raw[:]", false, true); }
void BM_SegyioInlineCrosslineAttributes(benchmark::State& s) {
  segyio_bench(s, "(f.attributes(189)[:], f.attributes(193)[:])", true, false);
}

}  // namespace

BENCHMARK(BM_MemcpyFloor)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAllIbmOneWorker)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAllIbmAllWorkers)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAllIeeeOneWorker)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAllIeeeAllWorkers)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAllIbmStreaming)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAllIbmFreshMap)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAllTracesAllocating)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadInlineCrosslineHeaders)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SegyioTraceRawIbm)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegyioTraceRawIeee)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegyioInlineCrosslineAttributes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
