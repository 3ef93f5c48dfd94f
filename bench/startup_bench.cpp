// Start-up of the command-line program: `quarvel examples` and `quarvel
// project-summary <project>` against `/bin/true`, each a whole fresh
// process, run in turn (true, examples, true, project-summary, ...) so that
// both sides of each ratio see the same machine. Reports the median wall time
// of each, the difference to the floor, and the page faults of one run.
//
// Goals: examples at most +5 ms and project-summary at most +10 ms over
// /bin/true on a quiet machine; examples at most 150 page faults.
//
// Run pinned, so both sides run on the same CPU:
//   taskset -c N build-bench/bench/startup_bench [runs]
//   QUARVEL_BINARY   the quarvel executable (default: the one built here)
//   QUARVEL_STARTUP_OTHER  a second executable timed alongside (an earlier
//                    build, for a before/after figure in the same run)

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using quarvel_bench::run_process;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

struct Series {
  std::string name;
  std::vector<std::string> args;
  std::vector<double> ms;
  long faults = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const char* env = std::getenv("QUARVEL_BINARY");
  const std::string quarvel = env && *env ? env : QUARVEL_BINARY;
  quarvel_bench::ScratchFolder scratch("quarvel-startup-bench-");
  const fs::path project = scratch.path / "project";
  const fs::path out = scratch.path / "out.json";
  const fs::path err = scratch.path / "err.txt";
  if (!run_process({quarvel, "create-project", project.string()}, out, err).ok) {
    fmt::print("create-project failed\n");
    return 1;
  }

  std::vector<Series> series = {{"/bin/true", {"/bin/true"}, {}, 0},
                                {"examples", {quarvel, "examples"}, {}, 0},
                                {"project-summary", {quarvel, "project-summary", project.string()}, {}, 0}};
  if (const char* other = std::getenv("QUARVEL_STARTUP_OTHER"); other && *other) {
    series.push_back({"examples (other)", {other, "examples"}, {}, 0});
    series.push_back({"project-summary (other)", {other, "project-summary", project.string()}, {}, 0});
  }
  fmt::print("load average before: {}\n", quarvel_bench::load_average());
  // A few untimed rounds bring every file into the page cache.
  for (int round = -5; round < runs; ++round)
    for (std::size_t k = 1; k < series.size(); ++k) {
      for (Series* s : {&series[0], &series[k]}) {
        const auto r = run_process(s->args, out, err);
        if (!r.ok) {
          fmt::print("{} failed\n", s->name);
          return 1;
        }
        if (round < 0) continue;
        s->ms.push_back(r.seconds * 1e3);
        s->faults = r.minor_faults;
      }
    }
  fmt::print("load average after:  {}\n", quarvel_bench::load_average());
  const double floor = median(series[0].ms);
  fmt::print("{} runs each, alternating with /bin/true\n", runs);
  for (const Series& s : series)
    fmt::print("  {:<26} median {:6.2f} ms  over /bin/true {:+6.2f} ms  page faults {}\n", s.name, median(s.ms),
               median(s.ms) - floor, s.faults);
  fmt::print("goals: examples <= +5 ms and <= 150 faults, project-summary <= +10 ms\n");
  return 0;
}
