// One project fed by many small LAS files, one `quarvel import-las-asset`
// process per file, the way a user's shell loop does it. The question is
// whether an import gets slower as the project grows: the last 100 imports
// are compared with the first 100, and `project-summary` is timed on the
// full project at the end. Because a shared machine's load drifts over a
// long run, the same new files are then also imported alternately into a
// fresh project and into the full one.
//
// The files: LAS 2.0, 300 rows, curves DEPT GR RHOB NPHI DT. Nine files in
// ten are a new well (own WELL name and UWI); every tenth file is a second
// logging run of the well five files before it (same WELL and UWI, its own
// file name and so its own collection), so well resolution also has to find
// an existing well among many.
//
// Environment:
//   QUARVEL_BENCH_IMPORTS  number of files (default 2000)
//   QUARVEL_BINARY         the quarvel executable (default: the one built here)
//   QUARVEL_BENCH_KEEP     if set, the temporary folder is kept and its path printed

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 300;
constexpr int kWindow = 100;
constexpr int kSummaryRuns = 5;
constexpr int kPaired = 50;

std::string quarvel_binary() {
  if (const char* env = std::getenv("QUARVEL_BINARY"); env != nullptr && *env != '\0') return env;
  return QUARVEL_BINARY;
}

int import_count() {
  const char* env = std::getenv("QUARVEL_BENCH_IMPORTS");
  if (env == nullptr || *env == '\0') return 2000;
  int n = std::atoi(env);
  if (n < 2) throw std::runtime_error("QUARVEL_BENCH_IMPORTS must be at least 2");
  return n;
}

struct TempDir : quarvel_bench::ScratchFolder {
  TempDir() : ScratchFolder("quarvel-import-bench-") {}
};

// Runs the program with stdout to /dev/null and stderr to `err_path`;
// returns the seconds it took. Throws on a failed spawn or a non-zero exit.
double run(const std::vector<std::string>& args, const fs::path& err_path) {
  return quarvel_bench::run_process_checked(args, "/dev/null", err_path).seconds;
}

// Well number `w` (0-based) gets a name and a UWI of its own.
std::string las_text(int index, int well, int run_number) {
  std::mt19937 rng(static_cast<unsigned>(index) * 7919u + 17u);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const double step = 0.1524;
  const double strt = 1000.0 + (well % 37) * 25.0 + (run_number - 1) * 150.0;
  const double stop = strt + step * (kRows - 1);
  char buf[256];
  std::string s;
  s.reserve(32 * 1024);
  s += "~Version Information\n";
  s += " VERS.                  2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0\n";
  s += " WRAP.                   NO : ONE LINE PER DEPTH STEP\n";
  s += "~Well Information\n";
  s += "#MNEM.UNIT       DATA                    DESCRIPTION\n";
  std::snprintf(buf, sizeof buf, " STRT.M              %.4f          : START DEPTH\n", strt);
  s += buf;
  std::snprintf(buf, sizeof buf, " STOP.M              %.4f          : STOP DEPTH\n", stop);
  s += buf;
  std::snprintf(buf, sizeof buf, " STEP.M              %.4f            : STEP\n", step);
  s += buf;
  s += " NULL.              -999.2500         : NULL VALUE\n";
  s += " COMP.          BENCH BASIN ENERGY      : COMPANY\n";
  std::snprintf(buf, sizeof buf, " WELL.          BENCH RIDGE %05d       : WELL\n", well);
  s += buf;
  s += " FLD .          NORTH BASIN             : FIELD\n";
  std::snprintf(buf, sizeof buf, " LOC .          %02d-%02d-%03d-%02dW5        : LOCATION\n", well % 16 + 1,
                well / 16 % 36 + 1, well / 576 + 40, well % 30 + 1);
  s += buf;
  s += " PROV.          ALBERTA                 : PROVINCE\n";
  s += " SRVC.          TRIDENT WIRELINE        : SERVICE COMPANY\n";
  std::snprintf(buf, sizeof buf, " DATE.          2020-%02d-%02d              : LOG DATE\n", well % 12 + 1,
                run_number * 7 % 28 + 1);
  s += buf;
  std::snprintf(buf, sizeof buf, " UWI .          100%08dW500         : UNIQUE WELL ID\n", well);
  s += buf;
  s += "~Curve Information\n";
  s += "#MNEM.UNIT      API CODE      CURVE DESCRIPTION\n";
  s += " DEPT.M                       :  1  MEASURED DEPTH\n";
  s += " GR  .GAPI      07 310 01 00  :  2  GAMMA RAY\n";
  s += " RHOB.G/C3      45 350 01 00  :  3  BULK DENSITY\n";
  s += " NPHI.V/V       42 890 00 00  :  4  NEUTRON POROSITY\n";
  s += " DT  .US/M      60 520 32 00  :  5  SONIC TRANSIT TIME\n";
  s += "~Parameter Information\n";
  s += " BS  .MM          222.0000         : BIT SIZE\n";
  s += "~A  DEPTH     GR       RHOB     NPHI     DT\n";
  for (int r = 0; r < kRows; ++r) {
    const double depth = strt + step * r;
    const double phase = depth / 7.0 + well;
    const double gr = 75.0 + 40.0 * std::sin(phase) + 3.0 * noise(rng);
    const double rhob = 2.45 - 0.12 * std::sin(phase) + 0.01 * noise(rng);
    const double nphi = 0.22 + 0.06 * std::sin(phase) + 0.005 * noise(rng);
    const bool gap = r % 97 == 41;  // a null now and then, as real logs have
    const double dt = gap ? -999.25 : 290.0 + 15.0 * std::sin(phase) + noise(rng);
    std::snprintf(buf, sizeof buf, " %9.4f %9.4f %8.4f %8.4f %9.4f\n", depth, gr, rhob, nphi, dt);
    s += buf;
  }
  return s;
}

// Files `first` .. `first + count - 1` of the sequence.
std::vector<fs::path> write_files(const fs::path& dir, int count, int first = 0) {
  fs::create_directories(dir);
  std::vector<fs::path> files;
  files.reserve(static_cast<std::size_t>(count));
  for (int i = first; i < first + count; ++i) {
    const bool second_run = i % 10 == 9;
    const int well = second_run ? i - 5 : i;
    char name[64];
    std::snprintf(name, sizeof name, second_run ? "well_%05d_run2.las" : "well_%05d.las", well);
    fs::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    std::string text = las_text(i, well, second_run ? 2 : 1);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    files.push_back(std::move(path));
  }
  return files;
}

double sum(const std::vector<double>& v, std::size_t from, std::size_t to) {
  double total = 0.0;
  for (std::size_t i = from; i < to; ++i) total += v[i];
  return total;
}

void BM_ProjectImportLoop(benchmark::State& state) {
  const std::string bin = quarvel_binary();
  const int count = import_count();
  const std::size_t window = static_cast<std::size_t>(std::min(kWindow, count / 2));
  for (auto _ : state) {
    TempDir tmp;
    const fs::path err = tmp.path / "stderr.txt";
    const fs::path project = tmp.path / "project";
    std::vector<fs::path> files = write_files(tmp.path / "las", count);

    run({bin, "create-project", project.string()}, err);
    std::vector<double> times;
    times.reserve(files.size());
    for (const auto& f : files) times.push_back(run({bin, "import-las-asset", project.string(), f.string()}, err));

    std::vector<double> summary;
    for (int i = 0; i < kSummaryRuns; ++i) summary.push_back(run({bin, "project-summary", project.string()}, err));
    std::sort(summary.begin(), summary.end());

    // The same new files imported alternately into a fresh project and into
    // the full one: machine load then hits both sides alike, so the ratio
    // shows only what the project's size costs.
    const fs::path fresh = tmp.path / "fresh";
    run({bin, "create-project", fresh.string()}, err);
    double paired_fresh = 0.0;
    double paired_full = 0.0;
    for (const auto& f : write_files(tmp.path / "paired", kPaired, count)) {
      paired_fresh += run({bin, "import-las-asset", fresh.string(), f.string()}, err);
      paired_full += run({bin, "import-las-asset", project.string(), f.string()}, err);
    }
    const double paired_ratio = paired_full / paired_fresh;

    const std::size_t n = times.size();
    const double first = sum(times, 0, window);
    const double last = sum(times, n - window, n);
    const double ratio = last / first;
    const double best = summary.front();
    const double median = summary[summary.size() / 2];
    std::error_code ec;
    const auto catalog_bytes = fs::file_size(project / "catalog.sqlite", ec);

    // How the cost moves across the whole run, one line per window.
    std::printf("\n%-16s %14s %14s\n", "imports", "total ms", "per import ms");
    for (std::size_t from = 0; from < n; from += window) {
      std::size_t to = std::min(n, from + window);
      double t = sum(times, from, to);
      std::printf("%6zu..%-8zu %14.1f %14.2f\n", from + 1, to, t * 1e3, t * 1e3 / static_cast<double>(to - from));
    }
    std::printf("\n%-34s %12s %14s\n", "", "total ms", "per import ms");
    std::printf("first %-28zu %12.1f %14.2f\n", window, first * 1e3, first * 1e3 / static_cast<double>(window));
    std::printf("last %-29zu %12.1f %14.2f\n", window, last * 1e3, last * 1e3 / static_cast<double>(window));
    std::printf("ratio last/first                   %12.3f  (goal <= 1.5: %s)\n", ratio,
                ratio <= 1.5 ? "met" : "MISSED");
    std::printf("project-summary best / median ms   %12.1f / %.1f  (goal < 100: %s)\n", best * 1e3, median * 1e3,
                median < 0.1 ? "met" : "MISSED");
    std::printf("paired: fresh / full project ms     %12.2f / %.2f per import, ratio %.3f (%d files each)\n",
                paired_fresh * 1e3 / kPaired, paired_full * 1e3 / kPaired, paired_ratio, kPaired);
    std::printf("imports %d, all imports %.1f s, catalog.sqlite %.1f MB\n\n", count, sum(times, 0, n),
                ec ? 0.0 : static_cast<double>(catalog_bytes) / 1e6);

    state.counters["imports"] = static_cast<double>(count);
    state.counters["first_ms"] = first * 1e3;
    state.counters["first_per_ms"] = first * 1e3 / static_cast<double>(window);
    state.counters["last_ms"] = last * 1e3;
    state.counters["last_per_ms"] = last * 1e3 / static_cast<double>(window);
    state.counters["ratio"] = ratio;
    state.counters["summary_best_ms"] = best * 1e3;
    state.counters["paired_ratio"] = paired_ratio;
    state.counters["summary_median_ms"] = median * 1e3;
  }
}

}  // namespace

BENCHMARK(BM_ProjectImportLoop)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
