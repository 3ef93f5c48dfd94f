// The main job against the tools a user already has, in one run, whole
// process against whole process (start-up included on both sides):
//
//   read into columns   quarvel inspect-file      DuckDB read_csv into a table (all threads,
//                                                  and one thread), numpy.loadtxt
//   LAS -> log package  quarvel import             DuckDB COPY (read_csv) TO parquet (snappy)
//   LAS -> project      quarvel import-las-asset   quarvel import (goal: within 1.2x)
//   package doubles     quarvel summary            DuckDB, one thread, the curve file into a table
//
// The file: LAS 2.0, 600,000 rows x 16 curves (depth, then values in
// [-50, 350) with four decimals, about 2 % LAS nulls), some 90 MB; the
// peers read its data lines alone, as a separate file of the same bytes.
// Every command runs once per round, the rounds alternate the tools so the
// machine's load hits all alike, and the best of the rounds is printed with
// the peak resident memory of `import` and the load average. Ratios are
// peer / ours (above 1: we are faster).
//
// Environment:
//   QUARVEL_BINARY        the quarvel executable (default: the one built here)
//   QUARVEL_BENCH_ROWS    rows of the generated file (default 600000)
//   QUARVEL_BENCH_ROUNDS  rounds (default 3)
//   QUARVEL_BENCH_KEEP    if set, the temporary folder is kept and its path printed

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCurves = 16;

std::string quarvel_binary() {
  if (const char* env = std::getenv("QUARVEL_BINARY"); env != nullptr && *env != '\0') return env;
  return QUARVEL_BINARY;
}

long env_number(const char* name, long fallback, long minimum) {
  const char* env = std::getenv(name);
  if (env == nullptr || *env == '\0') return fallback;
  long n = std::atol(env);
  if (n < minimum) throw std::runtime_error(std::string(name) + " is too small");
  return n;
}

struct Folder : quarvel_bench::ScratchFolder {
  Folder() : ScratchFolder("quarvel-las-peers-") {}
};

struct Run {
  double seconds = 0.0;
  long peak_kb = 0;
};

// One whole process, its output to files in `dir`; fails on a non-zero exit.
Run run(const std::vector<std::string>& args, const fs::path& dir) {
  const auto r = quarvel_bench::run_process_checked(args, dir / "out.txt", dir / "err.txt");
  return {r.seconds, r.peak_kb};
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

using quarvel_bench::load_average;

void BM_LasAgainstPeers(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(env_number("QUARVEL_BENCH_ROWS", 600000, 100));
  const int rounds = static_cast<int>(env_number("QUARVEL_BENCH_ROUNDS", 3, 1));
  const std::string quarvel = quarvel_binary();
  const std::string node = "node";
  const std::string duckdb = std::string(QUARVEL_TEST_PEERS) + "/duckdb_sql.mjs";
  const std::string python = "/usr/bin/python3";
  for (auto _ : state) {
    Folder tmp;
    const fs::path las = tmp.path / "bench.las", lines = tmp.path / "bench.txt";
    const std::size_t bytes = quarvel_bench::write_generated_las(las, lines, rows);
    const std::string csv = "read_csv(" + quoted(lines) + ", delim=' ', header=false)";
    // The package whose curve file both sides read back, written once.
    const fs::path package = tmp.path / "kept.laspkg";
    run({quarvel, "import", las.string(), package.string()}, tmp.path);
    const fs::path curves = package / "curves.parquet";

    std::map<std::string, Run> best;
    auto keep = [&](const std::string& name, Run r) {
      auto [it, fresh] = best.try_emplace(name, r);
      if (!fresh) {
        it->second.seconds = std::min(it->second.seconds, r.seconds);
        it->second.peak_kb = std::max(it->second.peak_kb, r.peak_kb);
      }
    };
    for (int round = 0; round < rounds; ++round) {
      keep("inspect-file", run({quarvel, "inspect-file", las.string()}, tmp.path));
      keep("duckdb read_csv", run({node, duckdb, "default", "CREATE TABLE t AS SELECT * FROM " + csv}, tmp.path));
      keep("duckdb read_csv 1 thread", run({node, duckdb, "1", "CREATE TABLE t AS SELECT * FROM " + csv}, tmp.path));
      keep("numpy.loadtxt",
           run({python, "-c", "import sys, numpy; numpy.loadtxt(sys.argv[1])", lines.string()}, tmp.path));

      const fs::path out = tmp.path / "import.laspkg";
      fs::remove_all(out);
      keep("import", run({quarvel, "import", las.string(), out.string()}, tmp.path));
      const fs::path copy = tmp.path / "copy.parquet";
      keep("duckdb csv -> parquet",
           run({node, duckdb, "default",
                "COPY (SELECT * FROM " + csv + ") TO " + quoted(copy) + " (FORMAT parquet, COMPRESSION snappy)"},
               tmp.path));

      const fs::path project = tmp.path / "project";
      fs::remove_all(project);
      run({quarvel, "create-project", project.string()}, tmp.path);
      keep("import-las-asset", run({quarvel, "import-las-asset", project.string(), las.string()}, tmp.path));

      keep("summary", run({quarvel, "summary", package.string()}, tmp.path));
      keep("duckdb parquet scan 1 thread",
           run({node, duckdb, "1", "CREATE TABLE m AS SELECT * FROM read_parquet(" + quoted(curves) + ")"}, tmp.path));
    }

    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("\n%zu rows x %d curves, %.1f MB; best of %d alternating rounds; whole processes, wall time;"
                " load average %s\n",
                rows, kCurves, mb, rounds, load_average().c_str());
    std::printf("%-30s %9s %9s %10s\n", "command", "seconds", "MB/s", "peak MB");
    for (const auto& [name, r] : best)
      std::printf("%-30s %9.3f %9.1f %10.1f\n", name.c_str(), r.seconds, mb / r.seconds,
                  static_cast<double>(r.peak_kb) / 1024.0);
    auto s = [&](const char* name) { return best.at(name).seconds; };
    const double fastest_reader = std::min({s("duckdb read_csv"), s("duckdb read_csv 1 thread"), s("numpy.loadtxt")});
    std::printf("\ninspect-file vs fastest reader peer: %.2fx (goal >= 3)\n", fastest_reader / s("inspect-file"));
    std::printf("import vs duckdb csv -> parquet:     %.2fx (goal >= 1.5)\n", s("duckdb csv -> parquet") / s("import"));
    std::printf("import-las-asset / import:           %.2f  (goal <= 1.2)\n", s("import-las-asset") / s("import"));
    std::printf("summary vs duckdb scan (1 thread):   %.2fx (goal >= 1)\n",
                s("duckdb parquet scan 1 thread") / s("summary"));
    std::printf("import peak memory: %.1f MB (goal <= %.1f MB: the input plus twice its %.1f MB of columns)\n\n",
                static_cast<double>(best.at("import").peak_kb) / 1024.0,
                (static_cast<double>(bytes) + 2.0 * static_cast<double>(rows) * kCurves * 8.0) / (1024.0 * 1024.0),
                static_cast<double>(rows) * kCurves * 8.0 / (1024.0 * 1024.0));
    state.counters["inspect_vs_peer"] = fastest_reader / s("inspect-file");
    state.counters["import_vs_duckdb"] = s("duckdb csv -> parquet") / s("import");
  }
}

}  // namespace

BENCHMARK(BM_LasAgainstPeers)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
