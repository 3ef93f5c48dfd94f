// Reading a generated 100 MB LAS 2.0 file (20 curves), beside the limit of
// parsing the same numbers with std::from_chars alone.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "quarvel_parser/parser/reader.hpp"

namespace {

// Counts the depth curve too, which is why the loops over value curves start at 1 and run to 19.
constexpr int kCurves = 20;
constexpr std::size_t kTargetBytes = 100u << 20;

// Keeps the text in memory beside its file on disk: the reader benchmark uses the path, the
// from_chars one the bytes. Its destructor deletes the file, with an error code so that a failed
// removal doesn't throw.
struct Generated {
  std::filesystem::path path;
  std::string bytes;
  std::size_t data_offset = 0;  // where the ~A body starts
  std::size_t rows = 0;
  ~Generated() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const Generated& generated() {
  static Generated g = [] {
    Generated out;
    std::string& s = out.bytes;
    // The loop stops only after a row has crossed the target, so the spare megabyte takes the
    // overshoot without a reallocation.
    s.reserve(kTargetBytes + (1 << 20));
    s +=
        "~Version Information\n VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0\n WRAP.   NO  : ONE LINE PER DEPTH STEP\n";
    s += "~Well Information\n STRT.M 1000.0000 : START DEPTH\n STOP.M 9999.0000 : STOP DEPTH\n STEP.M 0.1250 : STEP\n";
    s += " NULL.  -999.2500 : NULL VALUE\n COMP.  BENCH ENERGY : COMPANY\n WELL.  BENCH 1 : WELL\n";
    s += "~Curve Information\n DEPT.M : DEPTH\n";
    for (int c = 1; c < kCurves; ++c) s += " C" + std::to_string(c) + " .UNIT : CURVE " + std::to_string(c) + "\n";
    s += "~A\n";
    // Taken right after the ~A line, so the offset points at the first depth.
    out.data_offset = s.size();
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> value(-50.0, 350.0);
    char buf[64];
    double depth = 1000.0;
    while (s.size() < kTargetBytes) {
      int n = std::snprintf(buf, sizeof buf, "%10.4f", depth);
      s.append(buf, n);
      for (int c = 1; c < kCurves; ++c) {
        // About one value in 50 becomes the null that the NULL header line declares, so the reader
        // meets nulls at a rate of some 2 %.
        double v = (rng() % 50 == 0) ? -999.25 : value(rng);
        // The leading space separates columns even when a value fills its width, as -999.2500 does
        // with nine characters.
        n = std::snprintf(buf, sizeof buf, " %9.4f", v);
        s.append(buf, n);
      }
      s.push_back('\n');
      // 0.125 is exact in binary, so adding it row after row builds up no rounding error.
      depth += 0.125;
      ++out.rows;
    }
    // The process id keeps benchmarks running side by side from overwriting each other's file.
    out.path = std::filesystem::temp_directory_path() / ("quarvel-las-bench-" + std::to_string(::getpid()) + ".las");
    std::ofstream(out.path, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
    return out;
  }();
  return g;
}

void BM_ReadPath(benchmark::State& state) {
  const Generated& g = generated();
  for (auto _ : state) {
    auto file = quarvel_parser::parser::import_las_file(g.path);
    // Guards against timing a partial read: the row count must equal the rows generated, and the
    // curves must include depth.
    if (file.row_count() != g.rows || file.curves.len() != kCurves) state.SkipWithError("wrong shape");
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g.bytes.size()));
  state.counters["rows"] = static_cast<double>(g.rows);
}

// Every number of the data section through std::from_chars, nothing else:
// no decoding, no lines, no typing, no columns.
void BM_FromCharsOnly(benchmark::State& state) {
  const Generated& g = generated();
  const char* begin = g.bytes.data() + g.data_offset;
  const char* end = g.bytes.data() + g.bytes.size();
  for (auto _ : state) {
    double sum = 0.0;
    std::size_t count = 0;
    const char* p = begin;
    while (p < end) {
      while (p < end && (*p == ' ' || *p == '\n')) ++p;
      // The body ends in a newline, so the skipping above can reach the end with no number left.
      if (p >= end) break;
      double v;
      // from_chars doesn't skip leading blanks, hence the loop before it. It moves on only past a
      // number it recognises, so the walk relies on a body of nothing but numbers, spaces and
      // newlines.
      auto r = std::from_chars(p, end, v);
      sum += v;
      ++count;
      p = r.ptr;
    }
    if (count != g.rows * kCurves) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(sum);
  }
  // Uses the whole file size, headers included, to share its denominator with BM_ReadPath.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g.bytes.size()));
}

}  // namespace

BENCHMARK(BM_ReadPath)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FromCharsOnly)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
