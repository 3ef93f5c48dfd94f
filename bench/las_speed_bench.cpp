// Reading and importing LAS at 1 CPU, 4 CPUs and every core, each command
// beside its peers in the same run, whole process against whole process:
//
//   read the numbers    quarvel inspect-file   DuckDB read_csv into a table (its default threads),
//                                              numpy.loadtxt
//   LAS -> log package  quarvel import         DuckDB COPY (read_csv) TO parquet (snappy)
//
// inspect-file reads every number of the data section as an import reads
// it (the same rows, issues and failures) but keeps only the row count,
// which is all its document prints; the peers keep the numbers in memory. The columns are
// built, kept and written by the import, measured against DuckDB's.
//
// Two files: the generated LAS 2.0 file of las_peers_bench (600,000 rows x 16
// curves, four decimals, about 2 % nulls) and one of 14,200 rows of the same
// kind, some 2 MB, the size of the common small speed-test file; the peers
// read their data lines alone, as a separate file of the same bytes. Each
// CPU set is taken with taskset. Every round runs every command once, in an
// order shuffled anew each round, so the machine's load hits all alike;
// the median of the rounds is printed with the CPU time, the peak resident
// memory and the load average before and after the set's rounds. MB/s per
// core divides by the cores of the set. Ratios are peer / ours (above 1: we
// are faster).
//
// Environment:
//   QUARVEL_BINARY           the quarvel executable (default: the one built here)
//   QUARVEL_BASELINE_BINARY  another quarvel executable (an older build) run in the same rounds
//   QUARVEL_BENCH_ROUNDS     rounds per file and CPU set (default 5)
//   QUARVEL_BENCH_CPUS       CPU sets as taskset lists, separated by ';' (default "0;0-3;0-<last>")
//   QUARVEL_BENCH_KEEP       if set, the temporary folder is kept and its path printed

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;


std::string env_text(const char* name, const std::string& fallback) {
  const char* env = std::getenv(name);
  return env != nullptr && *env != '\0' ? std::string(env) : fallback;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The cores of a taskset list such as "0", "0-3" or "0,2,4-7".
int cores_of(const std::string& list) {
  int n = 0;
  std::stringstream in(list);
  std::string part;
  while (std::getline(in, part, ',')) {
    auto dash = part.find('-');
    if (dash == std::string::npos) ++n;
    else n += std::stoi(part.substr(dash + 1)) - std::stoi(part.substr(0, dash)) + 1;
  }
  return std::max(n, 1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Runs {
  std::vector<double> wall, cpu;
  long peak_kb = 0;
};

struct Command {
  std::string name;
  std::vector<std::string> args;
  std::function<void()> before;  // e.g. removing the previous output
};

void BM_LasSpeed(benchmark::State& state) {
  const int rounds = std::max(1, std::atoi(env_text("QUARVEL_BENCH_ROUNDS", "5").c_str()));
  const std::string quarvel = env_text("QUARVEL_BINARY", QUARVEL_BINARY);
  const std::string baseline = env_text("QUARVEL_BASELINE_BINARY", "");
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> cpu_sets;
  {
    std::stringstream in(env_text("QUARVEL_BENCH_CPUS", "0;0-3;0-" + std::to_string(all - 1)));
    std::string s;
    while (std::getline(in, s, ';'))
      if (!s.empty()) cpu_sets.push_back(s);
  }
  const std::string node = "node";
  const std::string duckdb = std::string(QUARVEL_TEST_PEERS) + "/duckdb_sql.mjs";
  const std::string python = "/usr/bin/python3";
  for (auto _ : state) {
    quarvel_bench::ScratchFolder tmp("quarvel-las-speed-");
    struct File {
      std::string label;
      std::size_t rows;
    };
    for (const File& file : {File{"600000 rows", 600000}, File{"14200 rows", 14200}}) {
      const fs::path las = tmp.path / "bench.las", lines = tmp.path / "bench.txt";
      const std::size_t bytes = quarvel_bench::write_generated_las(las, lines, file.rows);
      const double mb = static_cast<double>(bytes) / 1e6;
      const std::string csv = "read_csv(" + quoted(lines) + ", delim=' ', header=false)";
      const fs::path out = tmp.path / "import.laspkg", copy = tmp.path / "copy.parquet";
      auto fresh = [&] { fs::remove_all(out); };
      std::vector<Command> commands = {
          {"inspect-file", {quarvel, "inspect-file", las.string()}, {}},
          {"duckdb read_csv", {node, duckdb, "default", "CREATE TABLE t AS SELECT * FROM " + csv}, {}},
          {"numpy.loadtxt", {python, "-c", "import sys, numpy; numpy.loadtxt(sys.argv[1])", lines.string()}, {}},
          {"import", {quarvel, "import", las.string(), out.string()}, fresh},
          {"duckdb csv -> parquet",
           {node, duckdb, "default",
            "COPY (SELECT * FROM " + csv + ") TO " + quoted(copy) + " (FORMAT parquet, COMPRESSION snappy)"},
           {}},
      };
      if (!baseline.empty()) {
        commands.push_back({"baseline inspect-file", {baseline, "inspect-file", las.string()}, {}});
        commands.push_back({"baseline import", {baseline, "import", las.string(), out.string()}, fresh});
      }
      for (const std::string& cpus : cpu_sets) {
        const int cores = cores_of(cpus);
        const std::string load_before = quarvel_bench::load_average();
        std::map<std::string, Runs> runs;
        // A new order each round: each command follows a different one, so
        // that what a neighbour leaves (memory to fault in again, files to
        // write back) lands on every command alike.
        std::vector<std::size_t> order(commands.size());
        std::mt19937 shuffler(20261218);
        for (int round = 0; round < rounds; ++round) {
          for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
          std::shuffle(order.begin(), order.end(), shuffler);
          for (std::size_t k : order) {
            const Command& c = commands[k];
            if (c.before) c.before();
            std::vector<std::string> args = {"taskset", "-c", cpus};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto r = quarvel_bench::run_process_checked(args, tmp.path / "out.txt", tmp.path / "err.txt");
            Runs& s = runs[c.name];
            s.wall.push_back(r.seconds);
            s.cpu.push_back(r.cpu_seconds);
            s.peak_kb = std::max(s.peak_kb, r.peak_kb);
          }
        }
        const std::string load_after = quarvel_bench::load_average();
        std::printf("\n%s (%.1f MB), CPUs %s (%d cores): median of %d alternating rounds; load average %s -> %s\n",
                    file.label.c_str(), mb, cpus.c_str(), cores, rounds, load_before.c_str(), load_after.c_str());
        std::printf("%-24s %9s %9s %10s %9s %9s\n", "command", "seconds", "MB/s", "MB/s/core", "cpu s", "peak MB");
        std::map<std::string, double> wall;
        for (const auto& [name, r] : runs) {
          wall[name] = median(r.wall);
          std::printf("%-24s %9.3f %9.1f %10.1f %9.3f %9.1f\n", name.c_str(), wall[name], mb / wall[name],
                      mb / wall[name] / cores, median(r.cpu), static_cast<double>(r.peak_kb) / 1024.0);
        }
        std::printf("inspect-file vs duckdb read_csv:   %6.2fx (goal >= 3)\n",
                    wall["duckdb read_csv"] / wall["inspect-file"]);
        std::printf("inspect-file vs numpy.loadtxt:     %6.2fx (goal >= 5)\n",
                    wall["numpy.loadtxt"] / wall["inspect-file"]);
        std::printf("import vs duckdb csv -> parquet:   %6.2fx (goal >= 3)\n",
                    wall["duckdb csv -> parquet"] / wall["import"]);
        if (!baseline.empty()) {
          std::printf("inspect-file, baseline / this:     %6.2fx\n", wall["baseline inspect-file"] / wall["inspect-file"]);
          std::printf("import, baseline / this:           %6.2fx\n", wall["baseline import"] / wall["import"]);
        }
        std::fflush(stdout);
      }
    }
  }
}

}  // namespace

BENCHMARK(BM_LasSpeed)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
