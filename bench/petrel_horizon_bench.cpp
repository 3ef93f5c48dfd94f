// The Petrel horizon point rewrite (read, split, parse, shortest plain
// decimal, write) of a generated 5-million-line export (about 150 MB) against
// its limit: a loop that only parses the same numbers with std::from_chars
// and formats them with the shortest std::to_chars, over the text already in
// memory.
//
// Goal: the rewrite reaches at least 60 % of the limit's throughput, with
// memory bounded by its chunk and output buffers (not the file size).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_project/project_vendor_import/petrel/horizon_points.hpp"

namespace {

namespace fs = std::filesystem;
namespace petrel = quarvel_project::project_vendor_import::petrel;

constexpr int kLines = 5'000'000;

// Map coordinates with two decimals and times with three, space separated as
// Petrel's point exports write them, behind a comment header.
struct Export {
  quarvel_platform::fs::TempDir dir = quarvel_platform::fs::TempDir::create("quarvel-petrel-bench-");
  fs::path path = dir.path() / "Top Chalk.dat";
  std::size_t bytes = 0;
  Export() {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> jitter(-0.4, 0.4), twt(1500.0, 2500.0);
    std::string text =
        "# Petrel Points with attributes\n# Unit in X and Y direction: m\nVERSION 1\nBEGIN HEADER\nX\nY\nZ\nEND HEADER\n";
    text.reserve(31u * kLines);
    for (int i = 0; i < kLines; ++i)
      fmt::format_to(std::back_inserter(text), "{:.2f} {:.2f} {:.3f}\n", 431250.0 + (i % 2500) * 12.5 + jitter(rng),
                     6521500.0 + (i / 2500) * 12.5 + jitter(rng), twt(rng));
    quarvel_platform::fs::write_file(path, text);
    bytes = text.size();
  }
};

const Export& export_file() {
  static const Export e;
  return e;
}

void BM_PetrelHorizonRewrite(benchmark::State& state) {
  const Export& e = export_file();
  quarvel_platform::fs::TempDir out = quarvel_platform::fs::TempDir::create("quarvel-petrel-bench-out-");
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) {
    fs::path written = petrel::normalize_petrel_horizon_source_path(e.path, out.path());
    benchmark::DoNotOptimize(written);
    state.PauseTiming();
    fs::remove(written);
    state.ResumeTiming();
  }
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  state.counters["peak_rss_growth_MB"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * e.bytes));
}
BENCHMARK(BM_PetrelHorizonRewrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The limit: the same numbers parsed and formatted, nothing read or written.
void BM_ParseFormatLimit(benchmark::State& state) {
  const Export& e = export_file();
  const std::string text = quarvel_platform::fs::read_file(e.path);
  std::string out;
  out.reserve(1 << 20);
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    std::size_t lines = 0;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!nl) nl = end;
      if (*p >= '0' && *p <= '9') {
        double v[3];
        const char* q = p;
        for (double& x : v) {
          while (q < nl && *q == ' ') ++q;
          q = std::from_chars(q, nl, x).ptr;
        }
        for (double x : v) {
          char buf[32];
          char* w = std::to_chars(buf, buf + sizeof buf, x).ptr;
          out.append(buf, w);
          out.push_back(' ');
        }
        out.back() = '\n';
        ++lines;
        if (out.size() >= (1 << 20)) out.clear();
      }
      p = nl + 1;
    }
    benchmark::DoNotOptimize(out.data());
    if (lines != static_cast<std::size_t>(kLines)) state.SkipWithError("line count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFormatLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
