// A band-pass filter plus a 500 ms RMS AGC through apply_pipeline_to_traces on
// 100,000 traces at 4 ms (1,500, 1,024 and 1,501 samples), against the floor:
// FFTW's forward plus inverse transform with the same cached plans, one
// thread, each trace copied into the plan's input buffer and back out.
//
// Run:  QUARVEL_BENCHMARK_WORKERS=1 build-bench/trace_pipeline_bench [traces] [repeats]
//       build-bench/trace_pipeline_bench --scaling [traces] [repeats]
// The scaling mode starts one process per worker count, 1 to the core count
// (the pool reads the variable once), and prints each run's throughput
// against the one-worker run.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "quarvel_platform/pool/compute_pool.hpp"
#include "quarvel_seismic_runtime/processing/fft_plan_cache.hpp"
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"

namespace processing = quarvel_seismic_runtime::processing;
namespace tl = quarvel_seismic::contracts::processing;

namespace {

using quarvel_bench::Clock;
using quarvel_bench::seconds_since;

std::vector<float> seeded(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<float> v(count);
  for (auto& x : v) x = static_cast<float>(rng() >> 40) * 0x1p-23f - 1.0f;
  return v;
}

double floor_seconds(std::vector<float>& data, std::size_t n, std::size_t traces) {
  const auto plans = processing::cached_fft_plans(n);
  auto in = plans.forward_plan->make_input_vec();
  auto spectrum = plans.forward_plan->make_output_vec();
  auto out = plans.inverse_plan->make_output_vec();
  const auto t0 = Clock::now();
  for (std::size_t t = 0; t < traces; ++t) {
    float* x = data.data() + t * n;
    std::memcpy(in.data(), x, n * sizeof(float));
    plans.forward_plan->process(in.span(), spectrum.span());
    plans.inverse_plan->process(spectrum.span(), out.span());
    std::memcpy(x, out.data(), n * sizeof(float));
  }
  return seconds_since(t0);
}

int run(std::size_t traces, int repeats, bool with_floor) {
  const std::vector<tl::TraceLocalProcessingOperation> ops = {tl::BandpassFilter{5.0f, 10.0f, 40.0f, 60.0f},
                                                              tl::AgcRms{500.0f}};
  const std::size_t workers = processing::configured_compute_threads();
  for (std::size_t n : {1500, 1024, 1501}) {
    auto data = seeded(traces * n, n);
    double best_run = 1e300, best_floor = 1e300;
    // One warm-up run builds the plans and touches the pages.
    processing::apply_pipeline_to_traces(data, traces, n, std::nullopt, ops, 4.0f);
    for (int r = 0; r < repeats; ++r) {
      const auto t0 = Clock::now();
      processing::apply_pipeline_to_traces(data, traces, n, std::nullopt, ops, 4.0f);
      best_run = std::min(best_run, seconds_since(t0));
      // Keep the values in range between repeats.
      if (with_floor) {
        auto copy = data;
        best_floor = std::min(best_floor, floor_seconds(copy, n, traces));
      }
    }
    const double per_trace_us = best_run / static_cast<double>(traces) * 1e6;
    if (with_floor)
      fmt::print("n={:<5} workers={:<2} run {:8.1f} ms ({:6.2f} us/trace)  floor {:8.1f} ms ({:6.2f} us/trace)  "
                 "run/floor {:.3f}\n",
                 n, workers, best_run * 1e3, per_trace_us, best_floor * 1e3,
                 best_floor / static_cast<double>(traces) * 1e6, best_run / best_floor);
    else
      fmt::print("n={:<5} workers={:<2} run {:8.1f} ms ({:6.2f} us/trace, {:8.0f} traces/s)\n", n, workers,
                 best_run * 1e3, per_trace_us, static_cast<double>(traces) / best_run);
    if (with_floor) {
      // Where the time goes: each operation alone.
      for (const auto& op : ops) {
        const std::vector<tl::TraceLocalProcessingOperation> one = {op};
        double best = 1e300;
        for (int r = 0; r < repeats; ++r) {
          const auto t0 = Clock::now();
          processing::apply_pipeline_to_traces(data, traces, n, std::nullopt, one, 4.0f);
          best = std::min(best, seconds_since(t0));
        }
        fmt::print("        {:<16} alone {:8.1f} ms ({:6.2f} us/trace)\n", tl::operator_id(op), best * 1e3,
                   best / static_cast<double>(traces) * 1e6);
      }
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool scaling = argc > 1 && std::strcmp(argv[1], "--scaling") == 0;
  if (scaling) ++arg;
  const std::size_t traces = argc > arg ? std::strtoull(argv[arg], nullptr, 10) : 100000;
  const int repeats = argc > arg + 1 ? std::atoi(argv[arg + 1]) : 3;
  if (!scaling) return run(traces, repeats, processing::configured_compute_threads() == 1);

  std::string self(4096, '\0');
  const ssize_t len = ::readlink("/proc/self/exe", self.data(), self.size());
  if (len <= 0) return 1;
  self.resize(static_cast<std::size_t>(len));
  const std::size_t cores = quarvel_platform::pool::available_parallelism();
  for (std::size_t w = 1; w <= cores; ++w) {
    const std::string cmd = fmt::format("QUARVEL_BENCHMARK_WORKERS={} {} {} {}", w, self, traces, repeats);
    if (std::system(cmd.c_str()) != 0) return 1;
  }
  return 0;
}
