// The built-in log compute functions through ComputeRegistry::run_log_compute
// (binding, validation, execution and manifest) on 1,000,000 samples with 1 %
// gaps, in ns per sample, beside NumPy evaluating the same formulas in
// process (bench/compute_functions_numpy.py, timed with timeit, interpreter
// start excluded). After the benchmarks a table gives ours, NumPy's and the
// ratio NumPy / ours (above 1: we are faster).
//
// Run: build-bench/compute_functions_bench [--benchmark_filter=...]
// (needs Debian's /usr/bin/python3 with python3-numpy for the peer).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quarvel_compute/registry/registry.hpp"

namespace {

namespace reg = quarvel_compute::registry;
using quarvel_compute::functions::ComputeParameters;
using quarvel_compute::functions::ComputeParameterValue;
using quarvel_compute::functions::LogCurveData;
using T = quarvel_compute::semantics::CurveSemanticType;

// Times built-in log functions on synthetic curves and sets the figures beside those of a NumPy
// script. Each entry of cases() becomes one benchmark, which run_case executes against the shared
// input from curves(). Capture sits in the reporting path and records nanoseconds per sample by
// case name, while the usual console output still appears. Once the benchmarks have finished,
// run_peer starts the script, so the two do not compete for the CPU. main then joins both maps by
// name, which makes the case name the key that has to match the script's output.
constexpr std::size_t kSamples = 1'000'000;
constexpr const char* kPeer = QUARVEL_SOURCE_ROOT "/bench/compute_functions_numpy.py";

// The same generator as the peer script: every series is a smooth trend plus
// noise, and one sample in a hundred is missing (NaN).
std::vector<double> series(double base, double amplitude, std::uint64_t seed) {
  // The generator is local and seeded per call, so a series does not depend on which others were
  // built before it.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> v(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    // The noise spans a tenth of the amplitude either way. For GR, with base 65 and amplitude 40,
    // the sine gives 25 to 105 and the noise adds up to 4 on each side, so values stay within 21
    // to 109.
    const double x = base + amplitude * std::sin(static_cast<double>(i) * 1e-3) + (unit(rng) - 0.5) * amplitude * 0.2;
    // The gap draw comes after the noise draw and happens for every sample, gap or not. Each
    // sample thus takes two draws, and adding, dropping or swapping one would change the data that
    // follows.
    v[i] = unit(rng) < 0.01 ? std::numeric_limits<double>::quiet_NaN() : x;
  }
  return v;
}

LogCurveData curve(std::string name, T type, std::vector<double> values, std::optional<std::string> unit = {}) {
  LogCurveData c;
  c.curve_name = name;
  // The name is copied into curve_name first and moved here second; the other order would leave
  // curve_name with a moved-from string.
  c.original_mnemonic = std::move(name);
  c.unit = std::move(unit);
  c.semantic_type = type;
  // The depths take their length from values, so this has to come before values is moved into the
  // curve below.
  c.depths.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) c.depths[i] = 1000.0 + 0.1524 * static_cast<double>(i);
  c.values = std::move(values);
  return c;
}

const std::vector<LogCurveData>& curves() {
  // Built on the first call and kept for the whole run. Seven curves with two million-element
  // double vectors each come to about 112 MB, which the benchmarks share by reference.
  static const std::vector<LogCurveData> all = {
      curve("GR", T::GammaRay, series(65.0, 40.0, 1), "gAPI"),
      curve("DT", T::Sonic, series(90.0, 30.0, 2), "us/ft"),
      curve("DTS", T::ShearSonic, series(180.0, 60.0, 3), "us/ft"),
      curve("VP", T::PVelocity, series(3500.0, 1000.0, 4), "m/s"),
      curve("VS", T::SVelocity, series(1800.0, 500.0, 5), "m/s"),
      curve("RHOB", T::BulkDensity, series(2.4, 0.2, 6), "g/cc"),
      curve("PHIE", T::EffectivePorosity, series(0.2, 0.1, 7), "v/v"),
  };
  return all;
}

struct Case {
  std::string name;  // also the peer's name for it
  std::string id;
  // Maps the function's input names to curve names; the latter have to be among those built in
  // curves().
  reg::CurveBindings bindings;
  ComputeParameters parameters;
};

std::vector<Case> cases() {
  using V = ComputeParameterValue;
  const reg::CurveBindings kElastic = {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB"}};
  const reg::CurveBindings kGassmann = {
      {"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB"}, {"porosity_curve", "PHIE"}};
  return {
      {"moving_average_5", "core:moving_average", {{"curve", "GR"}}, {{"window", V::Number(5)}}},
      {"moving_average_501", "core:moving_average", {{"curve", "GR"}}, {{"window", V::Number(501)}}},
      {"zscore", "core:zscore_normalize", {{"curve", "GR"}}, {}},
      {"minmax", "core:minmax_scale", {{"curve", "GR"}}, {}},
      {"vshale_linear", "petro:vshale_linear", {{"gr_curve", "GR"}}, {}},
      {"vshale_clavier", "petro:vshale_clavier", {{"gr_curve", "GR"}}, {}},
      {"vshale_steiber", "petro:vshale_steiber", {{"gr_curve", "GR"}}, {}},
      {"sonic_to_vp", "rock_physics:sonic_to_vp", {{"sonic_curve", "DT"}}, {}},
      {"shear_sonic_to_vs", "rock_physics:shear_sonic_to_vs", {{"shear_sonic_curve", "DTS"}}, {}},
      {"vp_vs_ratio", "rock_physics:vp_vs_ratio", {{"vp_curve", "VP"}, {"vs_curve", "VS"}}, {}},
      {"acoustic_impedance", "rock_physics:acoustic_impedance", {{"vp_curve", "VP"}, {"density_curve", "RHOB"}}, {}},
      {"elastic_impedance_30", "rock_physics:elastic_impedance", kElastic, {{"angle_deg", V::Number(30)}}},
      {"extended_elastic_impedance_30",
       "rock_physics:extended_elastic_impedance",
       kElastic,
       {{"chi_deg", V::Number(30)}}},
      {"shear_impedance", "rock_physics:shear_impedance", {{"vs_curve", "VS"}, {"density_curve", "RHOB"}}, {}},
      {"lambda_rho", "rock_physics:lambda_rho", kElastic, {}},
      {"mu_rho", "rock_physics:mu_rho", {{"vs_curve", "VS"}, {"density_curve", "RHOB"}}, {}},
      {"poissons_ratio", "rock_physics:poissons_ratio", {{"vp_curve", "VP"}, {"vs_curve", "VS"}}, {}},
      {"gassmann_density",
       "rock_physics:gassmann_substituted_density",
       {{"density_curve", "RHOB"}, {"porosity_curve", "PHIE"}},
       {}},
      {"gassmann_vp", "rock_physics:gassmann_substituted_vp", kGassmann, {}},
      {"gassmann_vs", "rock_physics:gassmann_substituted_vs", kGassmann, {}},
  };
}

void run_case(benchmark::State& state, const Case& c) {
  // The registry and the input curves are set up before the loop, so neither construction nor the
  // random series enters the timing. As an example of the counter below, 2 ms per iteration gives
  // a rate of 1e-3 / 0.002 = 0.5, whose inverse is 2 ns per sample.
  const reg::ComputeRegistry registry;
  const auto& input = curves();
  for (auto _ : state) {
    auto run = registry.run_log_compute(c.id, input, c.bindings, c.parameters, std::nullopt);
    benchmark::DoNotOptimize(run.curve.values.data());
  }
  // Inverted rate of 1e-9 x samples per iteration: nanoseconds per sample.
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(kSamples) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Keeps each benchmark's ns per sample for the closing table.
class Capture : public benchmark::ConsoleReporter {
 public:
  // An ordered map, so the closing table is sorted by name and not in the order of cases().
  std::map<std::string, double> ns_per_sample;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("ns_per_sample");
      // With repetitions the library also reports mean, median and deviation rows. These carry an
      // aggregate name and are skipped, since a small deviation would otherwise win the minimum
      // below.
      if (it == r.counters.end() || !r.aggregate_name.empty()) continue;
      // The best repetition, as the peer reports its best repeat.
      auto [slot, fresh] = ns_per_sample.try_emplace(r.run_name.function_name, it->second);
      // try_emplace leaves an existing entry alone, so later repetitions have to be merged here:
      // 2.4, 2.1 and 2.3 end as 2.1.
      if (!fresh) slot->second = std::min(slot->second, double(it->second));
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Reads pairs of name and nanoseconds until the first text that does not fit that form. If the
// pipe cannot be opened the map stays empty, and the table then shows dashes for NumPy.
std::map<std::string, double> run_peer() {
  std::map<std::string, double> out;
  const std::string cmd = fmt::format("/usr/bin/python3 {} {}", kPeer, kSamples);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  // One byte more than the 127 characters fscanf may store, for the terminating null.
  char name[128];
  double ns = 0;
  while (std::fscanf(p, "%127s %lf", name, &ns) == 2) out[name] = ns;
  ::pclose(p);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // The lambda holds its own copy of the case, because the vector from cases() is gone after this
  // loop while the benchmarks run later.
  for (const Case& c : cases())
    benchmark::RegisterBenchmark(c.name.c_str(), [c](benchmark::State& s) { run_case(s, c); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2)
        ->Repetitions(5);
  benchmark::Initialize(&argc, argv);
  Capture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  benchmark::Shutdown();
  const auto peer = run_peer();
  std::printf("\n%-40s %12s %12s %8s\n", "function", "ours ns/s", "numpy ns/s", "ratio");
  // The ratio divides NumPy's time by ours: 5.0 against 2.0 prints 2.50. A name the peer did not
  // report gets dashes.
  for (const auto& [name, ours] : capture.ns_per_sample) {
    auto it = peer.find(name);
    if (it == peer.end()) std::printf("%-40s %12.2f %12s %8s\n", name.c_str(), ours, "-", "-");
    else std::printf("%-40s %12.2f %12.2f %8.2f\n", name.c_str(), ours, it->second, it->second / ours);
  }
  // The peer is given just the sample count, not the benchmark filter, so a filtered run lists
  // here what the peer measured and we did not.
  for (const auto& [name, theirs] : peer)
    if (!capture.ns_per_sample.count(name)) std::printf("%-40s %12s %12.2f\n", name.c_str(), "(peer only)", theirs);
  return 0;
}
