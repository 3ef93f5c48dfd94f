// Whole `quarvel run-project-compute` processes on a 1,000,000-row log,
// against a NumPy process that reads the same samples from raw float64
// files, evaluates the same formula and writes the result. Process start is
// included on both sides; the goal is peer / ours >= 2 for each function, at
// 1 CPU, 4 CPUs and all cores (run it under `taskset -c 0`, `taskset -c 0-3`
// and alone).
//
// The log (DEPT, GR, VP, VS, RHOB, PHIE; about 1 % LAS nulls per curve) is
// generated and imported once, untimed. Each function runs 7 times on each
// side (alternately, so the machine's load hits both alike); best and median
// are printed, with the peak resident memory of a whole process (from
// wait4). Then a few runs of each function are split in process into their
// phases (open, package read, compute, package write, publication).
//
// Environment:
//   QUARVEL_BINARY      the quarvel executable (default: the one built here)
//   QUARVEL_BENCH_ROWS  rows of the generated log (default 1000000)
//   QUARVEL_BENCH_RUNS  runs of each function on each side (default 7)
//   QUARVEL_BENCH_KEEP  if set, the temporary folder is kept and its path printed

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quarvel_compute/registry/registry.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/visible_files.hpp"
#include "quarvel_project/project/compute/compute_run.hpp"
#include "quarvel_project/project/compute/operator_lock.hpp"
#include "quarvel_project/project/imports/staged_version.hpp"
#include "quarvel_project/project/packages/written_log_package.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace qp = quarvel_project::project;

int run_count() {
  const char* env = std::getenv("QUARVEL_BENCH_RUNS");
  const int n = env && *env ? std::atoi(env) : 7;
  return n < 1 ? 1 : n;
}

// The CPUs this process may run on (a `taskset` narrows them), and the
// machine's load averages.
std::string machine_text() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
  std::string rest;
  std::ifstream in("/proc/loadavg");
  std::getline(in, rest);
  return std::to_string(cpus) + " CPUs, load " + rest;
}

std::string quarvel_binary() {
  if (const char* env = std::getenv("QUARVEL_BINARY"); env != nullptr && *env != '\0') return env;
  return QUARVEL_BINARY;
}

std::size_t row_count() {
  const char* env = std::getenv("QUARVEL_BENCH_ROWS");
  if (env == nullptr || *env == '\0') return 1'000'000;
  long n = std::atol(env);
  if (n < 10) throw std::runtime_error("QUARVEL_BENCH_ROWS must be at least 10");
  return static_cast<std::size_t>(n);
}

struct TempDir : quarvel_bench::ScratchFolder {
  TempDir() : ScratchFolder("quarvel-compute-bench-") {}
};

struct Outcome {
  double seconds = 0.0;
  long peak_kb = 0;
};

// Runs a program with stdout to `out_path` and stderr to `err_path`.
Outcome run(const std::vector<std::string>& args, const fs::path& out_path, const fs::path& err_path) {
  const auto r = quarvel_bench::run_process_checked(args, out_path, err_path);
  return {r.seconds, r.peak_kb};
}

std::string shortest(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

struct Curve {
  const char* name;
  const char* unit;
  double low;
  double high;
};
constexpr Curve kCurves[] = {{"GR", "GAPI", 10.0, 160.0},
                             {"VP", "M/S", 1500.0, 5500.0},
                             {"VS", "M/S", 700.0, 3000.0},
                             {"RHOB", "G/C3", 1.9, 2.8},
                             {"PHIE", "V/V", 0.02, 0.35}};

// The LAS file and one raw float64 file per curve (NaN where the LAS has its null).
void write_inputs(const fs::path& dir, std::size_t rows) {
  std::mt19937_64 rng(20260316);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::vector<double>> values(std::size(kCurves), std::vector<double>(rows));
  for (std::size_t c = 0; c < std::size(kCurves); ++c)
    for (std::size_t r = 0; r < rows; ++r) {
      double v = kCurves[c].low + (kCurves[c].high - kCurves[c].low) * unit(rng);
      values[c][r] = unit(rng) < 0.01 ? std::nan("") : v;
    }
  std::ofstream las(dir / "log.las", std::ios::binary);
  las << "~VERSION INFORMATION\nVERS. 2.0 : V\nWRAP. NO : W\n~WELL INFORMATION\n";
  las << "STRT.M 1000 : S\nSTOP.M " << shortest(1000.0 + 0.1 * static_cast<double>(rows - 1)) << " : S\n";
  las << "STEP.M 0.1 : S\nNULL. -999.25 : N\nWELL. Bench : W\n~CURVE INFORMATION\nDEPT.M : D\n";
  for (const auto& c : kCurves) las << c.name << "." << c.unit << " : " << c.name << "\n";
  las << "~A\n";
  std::string line;
  for (std::size_t r = 0; r < rows; ++r) {
    line = shortest(1000.0 + 0.1 * static_cast<double>(r));
    for (std::size_t c = 0; c < std::size(kCurves); ++c) {
      line += ' ';
      line += std::isnan(values[c][r]) ? std::string("-999.25") : shortest(values[c][r]);
    }
    line += '\n';
    las << line;
  }
  if (!las) throw std::runtime_error("cannot write the LAS file");
  for (std::size_t c = 0; c < std::size(kCurves); ++c) {
    std::ofstream raw(dir / (std::string(kCurves[c].name) + ".f64"), std::ios::binary);
    raw.write(reinterpret_cast<const char*>(values[c].data()), static_cast<std::streamsize>(rows * sizeof(double)));
  }
}

struct Case {
  const char* label;
  const char* function_id;
  std::vector<std::pair<const char*, const char*>> bindings;
  const char* parameters;
  std::vector<const char*> peer_inputs;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"moving_average_5", "core:moving_average", {{"curve", "GR"}}, R"({"window":{"Number":5}})", {"GR"}},
      {"vshale_clavier", "petro:vshale_clavier", {{"gr_curve", "GR"}}, "{}", {"GR"}},
      {"elastic_impedance_30",
       "rock_physics:elastic_impedance",
       {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB"}},
       R"({"angle_deg":{"Number":30}})",
       {"VP", "VS", "RHOB"}},
      {"gassmann_vp",
       "rock_physics:gassmann_substituted_vp",
       {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB"}, {"porosity_curve", "PHIE"}},
       "{}",
       {"VP", "VS", "RHOB", "PHIE"}},
  };
  return all;
}

std::string request_json(const std::string& asset, const Case& c) {
  std::string bindings;
  for (const auto& [input, curve] : c.bindings)
    bindings += (bindings.empty() ? "" : ",") + std::string("\"") + input + "\":\"" + curve + "\"";
  return "{\"source_asset_id\":\"" + asset + "\",\"function_id\":\"" + c.function_id + "\",\"curve_bindings\":{" +
         bindings + "},\"parameters\":" + c.parameters + "}";
}

double best_of(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One run split into its phases, in process, as run_compute does them.
struct Split {
  double open = 0, read = 0, compute = 0, write = 0, publish = 0;
};

Split split_run(const fs::path& project_root, const std::string& asset, const Case& c) {
  auto seconds = [](Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); };
  Split s;
  auto t = Clock::now();
  qp::QuarvelProject project = qp::QuarvelProject::open(project_root);
  qp::ProjectComputeRunRequest request =
      quarvel_platform::json::from_str<qp::ProjectComputeRunRequest>(request_json(asset, c));
  qp::AssetRecord source = project.asset_by_id(request.source_asset_id);
  qp::AssetCollectionRecord collection = project.collection_by_id(source.collection_id);
  (void)qp::resolved_operator_entry(project, request.function_id);
  s.open = seconds(t);

  // The bound curves and the index, read as the run reads them.
  t = Clock::now();
  qp::BoundLogCurves log = qp::open_bound_log_curves(source, request, qp::BoundDepths::Shared);
  s.read = seconds(t);

  t = Clock::now();
  std::vector<double>().swap(log.depths);
  const quarvel_compute::registry::ComputeRegistry registry;
  auto computed = registry.run_log_compute(request.function_id, log.curves, request.curve_bindings,
                                           request.parameters, request.output_mnemonic,
                                           quarvel_compute::registry::DepthCheck::Shared);
  s.compute = seconds(t);

  // The persist step as persist_log_compute_result takes it, the package
  // write (the derived document built and written once into the staging
  // folder) timed inside it; the publication is the rest (collection,
  // staging, manifest, revision, visible files and catalog rows, each
  // flushed).
  t = Clock::now();
  log.curves.clear();
  quarvel_compute::functions::ComputeExecutionManifest execution = computed.manifest;
  quarvel_compute::functions::complete_execution_manifest(execution, source.id.text, source.logical_asset_id.text,
                                                          qp::now_unix_seconds());
  const std::string name = qp::derived_collection_name(request.output_collection_name, collection, execution);
  (void)project.wellbore_by_id(source.wellbore_id);
  qp::AssetCollectionRecord out = project.resolve_or_create_collection(source.wellbore_id, qp::AssetKind::Log, name);
  const qp::AssetId asset_id(qp::unique_id("asset"));
  std::optional<quarvel_core::asset::LasFile> derived;
  quarvel_package::metadata::PackageMetadata metadata;
  std::optional<qp::WrittenAssetBlob> curves;
  (void)qp::publish_staged_version(
      project, out, source.well_id, source.wellbore_id, qp::AssetKind::Log, asset_id,
      qp::asset_package_rel_path(qp::AssetKind::Log, asset_id),
      [&](const fs::path& root) {
        const auto w = Clock::now();
        derived = qp::build_derived_log_file(std::move(log.file), source, out, asset_id, computed.curve, execution);
        qp::WrittenLogPackage written = qp::write_log_package_once(*derived, root);
        metadata = std::move(written.metadata);
        curves = qp::WrittenAssetBlob{"curves.parquet", written.curves_byte_count,
                                      std::move(written.curves_content_hash)};
        s.write = seconds(w);
      },
      [&](const fs::path&, const std::optional<qp::AssetId>& supersedes) {
        return qp::derived_log_asset_manifest(*derived, source, out, asset_id, supersedes, computed.curve, execution,
                                              &metadata);
      },
      &curves);
  s.publish = seconds(t) - s.write;
  return s;
}

void BM_ProjectComputeRuns(benchmark::State& state) {
  const std::string bin = quarvel_binary();
  const std::size_t rows = row_count();
  const char* peer_script = QUARVEL_SOURCE_ROOT "/bench/project_compute_numpy_peer.py";
  for (auto _ : state) {
    TempDir tmp;
    const fs::path err = tmp.path / "stderr.txt";
    const fs::path out = tmp.path / "stdout.json";
    const fs::path project = tmp.path / "project";
    write_inputs(tmp.path, rows);
    run({bin, "create-project", project.string()}, out, err);
    run({bin, "import-las-asset", project.string(), (tmp.path / "log.las").string(), "Logs"}, out, err);
    std::string asset;
    {
      std::ifstream in(out);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto at = text.find("\"asset\"");
      at = text.find("\"id\": \"", at);
      asset = text.substr(at + 7, text.find('"', at + 7) - at - 7);
    }
    // The generated files and the import on the disk before any timing: their
    // write-back would otherwise land on the first function's runs.
    ::sync();

    const int runs = run_count();
    std::printf("\n%zu rows; %d runs each, alternating; whole processes, wall time; %s\n", rows, runs,
                machine_text().c_str());
    std::printf("%-22s %10s %10s %10s %10s %9s %9s %10s %10s\n", "function", "ours best", "median", "peer best",
                "median", "best x", "median x", "ours MB", "peer MB");
    for (const Case& c : cases()) {
      const fs::path request = tmp.path / (std::string(c.label) + ".json");
      std::ofstream(request) << request_json(asset, c);
      std::vector<std::string> peer = {"/usr/bin/python3", peer_script, c.label, (tmp.path / "peer.f64").string()};
      for (const char* name : c.peer_inputs) peer.push_back((tmp.path / (std::string(name) + ".f64")).string());
      std::vector<double> ours, theirs;
      long ours_kb = 0, theirs_kb = 0;
      for (int i = 0; i < runs; ++i) {
        Outcome a = run({bin, "run-project-compute", project.string(), request.string()}, out, err);
        Outcome b = run(peer, tmp.path / "peer.out", err);
        ours.push_back(a.seconds);
        theirs.push_back(b.seconds);
        ours_kb = std::max(ours_kb, a.peak_kb);
        theirs_kb = std::max(theirs_kb, b.peak_kb);
      }
      const double best_ratio = best_of(theirs) / best_of(ours);
      const double median_ratio = median_of(theirs) / median_of(ours);
      std::printf("%-22s %8.1fms %8.1fms %8.1fms %8.1fms %9.2f %9.2f %10.1f %10.1f  (goal >= 2: %s)\n", c.label,
                  best_of(ours) * 1e3, median_of(ours) * 1e3, best_of(theirs) * 1e3, median_of(theirs) * 1e3,
                  best_ratio, median_ratio, static_cast<double>(ours_kb) / 1024.0,
                  static_cast<double>(theirs_kb) / 1024.0, median_ratio >= 2.0 ? "met" : "MISSED");
      state.counters[std::string(c.label) + "_ratio"] = median_ratio;
    }

    // Each function split a few times; the medians of each phase.
    const int splits = std::min(runs, 3);
    std::printf("\nin-process split, medians of %d runs, ms\n", splits);
    std::printf("%-22s %8s %8s %8s %8s %8s\n", "function", "open", "read", "compute", "write", "publish");
    for (const Case& c : cases()) {
      std::vector<double> open, read, compute, write, publish;
      for (int i = 0; i < splits; ++i) {
        Split s = split_run(project, asset, c);
        open.push_back(s.open);
        read.push_back(s.read);
        compute.push_back(s.compute);
        write.push_back(s.write);
        publish.push_back(s.publish);
      }
      std::printf("%-22s %8.1f %8.1f %8.1f %8.1f %8.1f\n", c.label, median_of(open) * 1e3, median_of(read) * 1e3,
                  median_of(compute) * 1e3, median_of(write) * 1e3, median_of(publish) * 1e3);
    }
    std::printf("\n");
  }
}

}  // namespace

BENCHMARK(BM_ProjectComputeRuns)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
