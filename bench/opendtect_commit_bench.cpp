// The OpendTect connector's road for a SEG-Y companion against the import it
// hands the file to: `vendor-commit` of seismic-segy:Seismic_data (plan and
// commit, each rescanning the survey, then import_seismic_volume on the file
// where it lies) against import_seismic_volume alone on the same file, each
// into a fresh project. The goal is at most 3 % more: no copy, one rescan.
// The two are timed alternately so that the machine's load drifts into both.
//
// Environment:
//   QUARVEL_BENCH_SEGY_MIB  SEG-Y size in MiB (default 1024)
//   QUARVEL_BENCH_ROUNDS    alternating rounds (default 3)
//   QUARVEL_BENCH_DIR       where the survey and projects go (default /dev/shm)

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_project/project_vendor_import/dispatch/commit.hpp"
#include "quarvel_project/project_vendor_import/dispatch/plan.hpp"

namespace {

namespace fs = std::filesystem;
namespace vendor = quarvel_project::project_vendor_import;
using Clock = std::chrono::steady_clock;

// An unset or empty variable gives the fallback. Text without a leading number becomes 0 through
// atoi, which the callers absorb: the round count is raised to 1 and the file size to one full
// inline.
int env_int(const char* name, int fallback) {
  const char* env = std::getenv(name);
  return env == nullptr || *env == '\0' ? fallback : std::atoi(env);
}

// Shifting puts the most significant byte first whatever the host's byte order: 4000 (0x00000FA0)
// is stored as 00 00 0F A0.
void put_be32(unsigned char* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (24 - 8 * k));
}
void put_be16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// IEEE big-endian traces of 1000 samples, 500 crosslines per inline.
void write_segy(const fs::path& path, std::size_t mib) {
  constexpr std::size_t ns = 1000, nx = 500, trace_bytes = 240 + 4 * ns;
  // Rounds down to whole inlines, so no line of the grid is partly filled, and keeps at least one.
  // For 1024 MiB, 1073741824 / 4240 gives 253240 traces, cut to 253000, or 506 inlines of 500.
  const std::size_t traces = std::max<std::size_t>(nx, mib * (1u << 20) / trace_bytes / nx * nx);
  // SEG-Y opens with a 3200-byte text header, left blank here, and a 400-byte binary header. The
  // fields set below are the sample interval in microseconds, the samples per trace and format
  // code 5, 4-byte IEEE floats.
  std::vector<unsigned char> head(3600, ' ');
  std::fill(head.begin() + 3200, head.end(), 0);
  put_be16(&head[3216], 4000);
  put_be16(&head[3220], ns);
  put_be16(&head[3224], 5);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  std::fwrite(head.data(), 1, head.size(), f);
  std::vector<unsigned char> trace(trace_bytes);
  for (std::size_t t = 0; t < traces; ++t) {
    // One buffer serves every trace, so the header is cleared first; the samples need no clearing
    // because all of them are overwritten.
    std::fill(trace.begin(), trace.begin() + 240, 0);
    const std::size_t i = t / nx, x = t % nx;
    // Offsets count from 0 while the SEG-Y standard counts bytes from 1: 188 and 192 are the
    // inline and crossline at bytes 189 and 193, 180 and 184 the X and Y coordinates at bytes 181
    // and 185.
    put_be32(&trace[188], static_cast<std::uint32_t>(1 + i));
    put_be32(&trace[192], static_cast<std::uint32_t>(1000 + x));
    put_be32(&trace[180], static_cast<std::uint32_t>(100000 + 25 * i));
    put_be32(&trace[184], static_cast<std::uint32_t>(200000 + 25 * x));
    put_be16(&trace[114], ns);
    put_be16(&trace[116], 4000);
    for (std::size_t s = 0; s < ns; ++s) {
      // Repeatable whole numbers from -1000 to 1000: trace 1, sample 2 gives 33 - 1000 = -967.
      float v = static_cast<float>((t * 7 + s * 13) % 2001) - 1000.0f;
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      put_be32(&trace[240 + 4 * s], bits);
    }
    std::fwrite(trace.data(), 1, trace.size(), f);
  }
  std::fclose(f);
}

// Owns the folder that holds both the survey and the projects imported from it. The process id in
// its name keeps concurrent runs apart.
struct Survey {
  fs::path dir;
  Survey() {
    const char* env = std::getenv("QUARVEL_BENCH_DIR");
    dir = fs::path(env ? env : "/dev/shm") / ("quarvel-opendtect-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "F3_Demo/Rawdata");
    std::FILE* f = std::fopen((dir / "F3_Demo/.survey").c_str(), "w");
    // The EPSG code here must match the one time_direct passes explicitly, or the two roads would
    // import under different coordinate systems.
    std::fputs("dTect V7.0\nSurvey Info\n!\nName: F3_Demo\nCoordinate System.Projection.ID: EPSG`23031\n!\n", f);
    std::fclose(f);
    write_segy(segy(), static_cast<std::size_t>(env_int("QUARVEL_BENCH_SEGY_MIB", 1024)));
  }
  ~Survey() {
    // With an error code, a failed removal cannot throw out of the destructor, which would end the
    // program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path segy() const { return dir / "F3_Demo/Rawdata/Seismic_data.sgy"; }
};

quarvel_project::project_contracts::AssetBindingInput binding() {
  return {"F3", "F3 survey", std::nullopt, std::nullopt, {}};
}

double time_direct(const Survey& s, const fs::path& project_root) {
  // Both timing functions create the project before starting the clock, so its creation counts for
  // neither.
  auto project = quarvel_project::project::QuarvelProject::create(project_root);
  const auto start = Clock::now();
  quarvel_project::project::import_seismic_volume(
      project, s.segy(), binding(), "Seismic_data",
      vendor::CoordinateReferenceDescriptor{"EPSG:23031", std::nullopt, std::nullopt, std::nullopt});
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double time_vendor_commit(const Survey& s, const fs::path& project_root) {
  quarvel_project::project::QuarvelProject::create(project_root);
  const auto start = Clock::now();
  vendor::VendorProjectPlanRequest plan;
  plan.vendor = vendor::VendorProjectImportVendor::Opendtect;
  plan.project_root = (s.dir / "F3_Demo").string();
  plan.selected_vendor_object_ids = {"seismic-segy:Seismic_data"};
  vendor::VendorProjectCommitRequest commit;
  commit.plan = vendor::plan_vendor_project_import(plan);
  commit.target_project_root = project_root.string();
  commit.binding = binding();
  commit.dry_run = false;
  vendor::commit_vendor_project_import(commit);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_OpendtectSegyCompanionCommit(benchmark::State& state) {
  Survey survey;
  const int rounds = std::max(1, env_int("QUARVEL_BENCH_ROUNDS", 3));
  for (auto _ : state) {
    std::vector<double> direct, connector;
    for (int r = 0; r < rounds; ++r) {
      // Alternate which goes first, so neither always meets a warmer cache.
      for (int k = 0; k < 2; ++k) {
        // Round 0 runs vendor then direct, round 1 direct then vendor, and so on.
        const bool vendor_first = (r + k) % 2 == 0;
        const fs::path project = survey.dir / ("p" + std::to_string(r) + std::to_string(k));
        (vendor_first ? connector : direct)
            .push_back(vendor_first ? time_vendor_commit(survey, project) : time_direct(survey, project));
        std::error_code ec;
        fs::remove_all(project, ec);
      }
    }
    std::sort(direct.begin(), direct.end());
    std::sort(connector.begin(), connector.end());
    // The median, or the upper of the two middle values for an even round count. Medians of 10.0 s
    // direct and 10.2 s vendor give an overhead of 2 %.
    const double d = direct[direct.size() / 2], c = connector[connector.size() / 2];
    state.counters["import_s"] = d;
    state.counters["vendor_commit_s"] = c;
    state.counters["overhead_pct"] = (c / d - 1.0) * 100.0;
    state.SetIterationTime(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(survey.segy())));
}
// The single iteration already holds all rounds; manual time makes the reported figure the
// connector's median instead of the whole loop.
BENCHMARK(BM_OpendtectSegyCompanionCommit)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
