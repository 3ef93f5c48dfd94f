// AVO reflectivity against NumPy, the tool a user would otherwise pick.
//
// 1. Kernels in process: fatti and the complex Zoeppritz coefficient over
//    1,000,000 samples x 8 angles through `avo_reflectivity` (validation and
//    the output arrays included), with the default pool limited to 1, 2, 4
//    and 8 workers, against vectorised NumPy (float64 / complex128) on one
//    core (its best of 3 calls in one process per round). Rounds alternate
//    NumPy and ours; figures are medians. The NumPy process and our 1-worker
//    runs are pinned to the same CPU (QUARVEL_BENCH_CPU, default the first
//    this process may use), since the CPUs of a virtual machine differ in
//    speed.
//    Goals for Zoeppritz: >= 3x NumPy at 1 worker, and a speed-up of at
//    least 0.7 x the worker count at the core count.
// 2. The command end to end: `quarvel run-avo-reflectivity` on a request of
//    1,000,000 samples x 4 angles (fatti; read, compute, write the pretty
//    document) against Python's json + NumPy doing the same.
//
// Run: build-bench/bench/avo_bench [rounds]
//   QUARVEL_BINARY  the quarvel executable (default: the one beside this build)

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>

#include "bench_support.hpp"
#include "quarvel_seismic_runtime/analysis/avo_analysis.hpp"

namespace {

using quarvel_bench::best_ms;
using quarvel_bench::run_capture;

namespace fs = std::filesystem;
namespace avo = quarvel_seismic_runtime::avo_analysis;
using M = avo::AvoReflectivityMethod;

constexpr std::size_t kSamples = 1'000'000;

avo::AvoReflectivityRequest make_request(std::vector<float> angles) {
  std::mt19937_64 rng(7);
  auto u = [&](double lo, double hi) {
    return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng));
  };
  avo::AvoReflectivityRequest r;
  r.sample_shape = {1000, kSamples / 1000};
  r.angles_deg = std::move(angles);
  for (std::size_t i = 0; i < kSamples; ++i) {
    const float vp1 = u(2000, 4500), vp2 = u(2000, 4500);
    r.upper_vp_m_per_s.push_back(vp1);
    r.upper_vs_m_per_s.push_back(vp1 / u(1.6f, 2.4f));
    r.upper_density_g_cc.push_back(u(2.0, 2.7));
    r.lower_vp_m_per_s.push_back(vp2);
    r.lower_vs_m_per_s.push_back(vp2 / u(1.6f, 2.4f));
    r.lower_density_g_cc.push_back(u(2.0, 2.7));
  }
  return r;
}

void write_f32(const fs::path& path, const std::vector<float>& v) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

double peer_ms(const std::string& output, const std::string& name) {
  const auto at = output.find(name + " ");
  return at == std::string::npos ? -1 : std::atof(output.c_str() + at + name.size() + 1);
}

std::string quarvel_binary() {
  if (const char* env = std::getenv("QUARVEL_BINARY"); env && *env) return env;
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "quarvel").string();
}

void write_request_json(const fs::path& path, const avo::AvoReflectivityRequest& r) {
  std::string text = R"({"method":"fatti","sample_shape":[1000,1000],"angles_deg":[)";
  for (std::size_t i = 0; i < r.angles_deg.size(); ++i) text += fmt::format("{}{}", i ? "," : "", r.angles_deg[i]);
  text += "]";
  const std::pair<const char*, const std::vector<float>*> fields[] = {
      {"upper_vp_m_per_s", &r.upper_vp_m_per_s},     {"upper_vs_m_per_s", &r.upper_vs_m_per_s},
      {"upper_density_g_cc", &r.upper_density_g_cc}, {"lower_vp_m_per_s", &r.lower_vp_m_per_s},
      {"lower_vs_m_per_s", &r.lower_vs_m_per_s},     {"lower_density_g_cc", &r.lower_density_g_cc}};
  for (const auto& [name, values] : fields) {
    text += fmt::format(R"(,"{}":[)", name);
    for (std::size_t i = 0; i < values->size(); ++i) text += fmt::format("{}{}", i ? "," : "", (*values)[i]);
    text += "]";
  }
  text += "}\n";
  std::ofstream(path) << text;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char tmpl[] = "/tmp/quarvel-avo-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const std::string peer = QUARVEL_SOURCE_ROOT "/bench/avo_numpy_peer.py";

  fmt::print("load average: {}", run_capture("cat /proc/loadavg"));
  const auto request = make_request({0, 6, 12, 18, 24, 30, 36, 42});
  write_f32(dir / "vp1.f32", request.upper_vp_m_per_s);
  write_f32(dir / "vs1.f32", request.upper_vs_m_per_s);
  write_f32(dir / "rho1.f32", request.upper_density_g_cc);
  write_f32(dir / "vp2.f32", request.lower_vp_m_per_s);
  write_f32(dir / "vs2.f32", request.lower_vs_m_per_s);
  write_f32(dir / "rho2.f32", request.lower_density_g_cc);
  write_f32(dir / "angles.f32", request.angles_deg);

  // The CPU that NumPy and our single worker share.
  cpu_set_t all;
  CPU_ZERO(&all);
  ::sched_getaffinity(0, sizeof all, &all);
  int cpu = -1;
  if (const char* env = std::getenv("QUARVEL_BENCH_CPU"); env && *env) cpu = std::atoi(env);
  for (int c = 0; c < CPU_SETSIZE && cpu < 0; ++c)
    if (CPU_ISSET(c, &all)) cpu = c;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::size_t> worker_counts;
  for (std::size_t w : {1, 2, 4, 8})
    if (w <= hw) worker_counts.push_back(w);
  if (worker_counts.back() != hw) worker_counts.push_back(hw);
  {  // the pool's threads start with every CPU allowed
    auto warm = request;
    warm.method = M::Fatti;
    auto resp = avo::avo_reflectivity(std::move(warm));
  }

  const M methods[] = {M::Fatti, M::ZoeppritzPp};
  std::vector<double> np_ms[2];
  std::vector<double> ours_ms[2][16];
  for (int round = 0; round < repeats; ++round) {
    const std::string numpy =
        run_capture(fmt::format("taskset -c {} /usr/bin/python3 {} kernels {} 3", cpu, peer, dir.string()));
    np_ms[0].push_back(peer_ms(numpy, "fatti"));
    np_ms[1].push_back(peer_ms(numpy, "zoeppritz"));
    for (int k = 0; k < 2; ++k)
      for (std::size_t w = 0; w < worker_counts.size(); ++w) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, worker_counts[w]);
        if (worker_counts[w] == 1) ::sched_setaffinity(0, sizeof one, &one);
        // The request is copied outside the timing: the calculator takes it by value.
        auto copy = request;
        copy.method = methods[k];
        ours_ms[k][w].push_back(best_ms(1, [&] { auto resp = avo::avo_reflectivity(std::move(copy)); }));
        ::sched_setaffinity(0, sizeof all, &all);
      }
  }
  fmt::print("1,000,000 samples x 8 angles, medians of {} alternating rounds; NumPy and 1 worker on CPU {}\n", repeats,
             cpu);
  for (int k = 0; k < 2; ++k) {
    const double peer_value = median(np_ms[k]);
    const char* name = k == 0 ? "fatti" : "zoeppritz_pp";
    fmt::print("  numpy (1 core) {:<12} {:8.1f} ms\n", name, peer_value);
    const double one = median(ours_ms[k][0]);
    for (std::size_t w = 0; w < worker_counts.size(); ++w) {
      const double ms = median(ours_ms[k][w]);
      fmt::print("  ours {:<12} {} worker(s): {:8.1f} ms  speed-up {:4.2f} ({:4.2f} of linear)  vs numpy {:5.2f}x\n",
                 name, worker_counts[w], ms, one / ms, one / ms / static_cast<double>(worker_counts[w]),
                 peer_value / ms);
    }
  }

  // End to end, 4 angles.
  auto e2e = make_request({0, 10, 20, 30});
  const fs::path req = dir / "request.json";
  write_request_json(req, e2e);
  const std::string bin = quarvel_binary();
  fmt::print("run-avo-reflectivity, 1,000,000 samples x 4 angles (request {:.1f} MB)\n",
             static_cast<double>(fs::file_size(req)) / 1e6);
  const double ours = best_ms(repeats, [&] {
    if (std::system(
            fmt::format("{} run-avo-reflectivity {} > {}", bin, req.string(), (dir / "ours.json").string()).c_str()) !=
        0)
      fmt::print("  quarvel failed\n");
  });
  const double python = best_ms(1, [&] {
    if (std::system(fmt::format("/usr/bin/python3 {} command {} {}", peer, req.string(), (dir / "python.json").string())
                        .c_str()) != 0)
      fmt::print("  python failed\n");
  });
  const bool same = run_capture(fmt::format("cmp -s {} {} && echo same", (dir / "ours.json").string(),
                                            (dir / "python.json").string())) == "same\n";
  fmt::print("  quarvel {:.0f} ms, python json + numpy {:.0f} ms: {:.1f}x ({} documents, output {:.1f} MB)\n", ours,
             python, python / ours, same ? "identical" : "DIFFERENT",
             static_cast<double>(fs::file_size(dir / "ours.json")) / 1e6);
  fmt::print("load average: {}", run_capture("cat /proc/loadavg"));
  fs::remove_all(dir);
  return 0;
}
