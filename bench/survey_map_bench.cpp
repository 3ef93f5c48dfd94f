// resolve-survey-map-source on a survey of 1000 x 1000 traces with one
// horizon of 1000 x 1000 cells, displayed in EPSG:4326 (a reprojection whose
// rotated grid falls back to the native field), against the floor: the
// platform's JSON writer alone writing the same document, pretty and with its
// final newline, to the same kind of sink as the command's standard output (a
// regular file, truncated each time).
//
// BM_Command* run the real program as a process (start, project open, PROJ,
// horizon read, layout, printing, exit), with a fresh transform cache and with
// the cache filled; their manual time is the wall time of the process and
// `cpu_ms` its user + system time. BM_Resolve* time the same inside this
// process, without start and exit. BM_JsonWriterToString is the writer
// building the whole text in memory, as the command did before it streamed.
//
// Environment:
//   QUARVEL_BENCH_SURVEY_MAP_DIR  build the fixture there and keep it (the
//     project is DIR/p, the request DIR/request.json), for profiling the
//     command itself: quarvel resolve-survey-map-source DIR/p DIR/request.json
//   QUARVEL_BINARY  the quarvel executable (default: the one built here)

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "quarvel_core/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_project/project/survey_map/survey_map.hpp"
#include "quarvel_project/project_contracts/section_overlay.hpp"
#include "quarvel_seismic_runtime/horizons/grid_store.hpp"
#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace pp = quarvel_project::project;
namespace domain = quarvel_seismic::contracts::domain;
namespace horizons = quarvel_seismic_runtime::horizons;

constexpr std::uint64_t kSide = 1000;

struct Fixture {
  fs::path root;
  std::string asset_id;
  quarvel_project::project_contracts::ProjectSurveyMapRequestDto request;

  bool keep = false;

  Fixture() {
    const char* given = std::getenv("QUARVEL_BENCH_SURVEY_MAP_DIR");
    keep = given != nullptr && *given != '\0';
    root = keep ? fs::path(given)
                : fs::temp_directory_path() / ("quarvel-survey-map-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path store = root / "survey.qmvol";
    quarvel_seismic_runtime::processing::testing::write_source_store(store, {kSide, kSide, 1}, {kSide, kSide, 1}, false,
                                                                     7);
    auto project = pp::QuarvelProject::create(root / "p");
    pp::AssetBindingInput binding;
    binding.well_name = "Well A";
    binding.wellbore_name = "WB A";
    const auto imported = pp::import_seismic_trace_data_store(project, store, binding, std::string("Survey"));
    asset_id = imported.asset.id.as_str();
    const fs::path package = imported.asset.package_path;

    auto metadata = pp::read_seismic_asset_metadata(package);
    domain::SurveySpatialDescriptor spatial;
    spatial.coordinate_reference = domain::CoordinateReferenceDescriptor{"EPSG:32631", std::nullopt, std::nullopt, "m"};
    spatial.grid_transform = domain::SurveyGridTransform{{430000, 6700000}, {0, 25}, {12.5, 0}};
    spatial.footprint = domain::ProjectedPolygon2{
        {{430000, 6700000}, {430000, 6725000}, {442500, 6725000}, {442500, 6700000}, {430000, 6700000}}};
    spatial.availability = domain::SurveySpatialAvailability::Available;
    metadata.descriptor.spatial = spatial;
    domain::CoordinateReferenceBinding b;
    b.effective = spatial.coordinate_reference;
    b.source = domain::CoordinateReferenceSource::UserOverride;
    metadata.descriptor.coordinate_reference_binding = b;
    pp::write_seismic_asset_metadata(package, metadata);

    // One horizon, a few percent of its cells empty.
    const fs::path folder = package / "store" / horizons::kHorizonsFolder;
    fs::create_directories(folder);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> depth(1500.0f, 2500.0f);
    std::string values(kSide * kSide * 4, '\0');
    std::string validity(kSide * kSide, '\1');
    for (std::uint64_t k = 0; k < kSide * kSide; ++k) {
      const float v = depth(rng);
      std::memcpy(values.data() + 4 * k, &v, 4);
      if (rng() % 37 == 0) validity[k] = '\0';
    }
    quarvel_core::files::write_bytes(folder / "top.values.f32le", values);
    quarvel_core::files::write_bytes(folder / "top.validity.u8", validity);
    horizons::HorizonStoreManifest manifest;
    horizons::StoredHorizonManifest e;
    e.id = "top";
    e.name = "Top";
    e.source_path = "/data/top.xyz";
    e.point_count = kSide * kSide;
    e.mapped_point_count = kSide * kSide;
    e.values_file = "top.values.f32le";
    e.validity_file = "top.validity.u8";
    manifest.horizons.push_back(e);
    quarvel_core::files::write_bytes(folder / horizons::kHorizonManifestFile,
                                     quarvel_platform::json::to_pretty(manifest));

    request.schema_version = 1;
    request.survey_asset_ids = {asset_id};
    request.display_coordinate_reference_id = "EPSG:4326";
    quarvel_core::files::write_bytes(root / "request.json", quarvel_platform::json::to_pretty(request));
  }
  ~Fixture() {
    if (!keep) fs::remove_all(root);
  }

  fs::path cache() const { return pp::project_map_transform_cache_dir(root / "p"); }
  fs::path sink() const { return root / "out.json"; }
};

// A regular file, truncated when opened, as the writer's sink.
class FileSink final : public quarvel_platform::json::Sink {
 public:
  explicit FileSink(const fs::path& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() { ::close(fd_); }
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error("write failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// The document as the command prints it: pretty, final newline, streamed.
template <typename T>
void print_to(const fs::path& path, const T& value) {
  FileSink sink(path);
  quarvel_platform::json::Writer w(quarvel_platform::json::Layout::Pretty, quarvel_platform::json::FloatStyle::Ordinary,
                                   sink);
  quarvel_platform::json::write(w, value);
  w.raw_tail("\n");
  w.flush();
}

std::string quarvel_binary() {
  if (const char* env = std::getenv("QUARVEL_BINARY"); env != nullptr && *env != '\0') return env;
  return QUARVEL_BINARY;
}

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The floor: the writer alone printing the finished document to the sink.
void BM_JsonWriterFloor(benchmark::State& state) {
  auto& f = fixture();
  auto project = pp::QuarvelProject::open(f.root / "p");
  const auto map = pp::resolve_survey_map_source(project, f.request);
  for (auto _ : state) print_to(f.sink(), map);
  state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(f.sink())) * state.iterations());
  state.counters["load1"] = std::atof(quarvel_bench::load_average().c_str());
}

// The whole text built in memory, then dropped.
void BM_JsonWriterToString(benchmark::State& state) {
  auto& f = fixture();
  auto project = pp::QuarvelProject::open(f.root / "p");
  const auto map = pp::resolve_survey_map_source(project, f.request);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = quarvel_platform::json::to_pretty(map);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_ResolveFreshCache(benchmark::State& state) {
  auto& f = fixture();
  auto project = pp::QuarvelProject::open(f.root / "p");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.cache());
    state.ResumeTiming();
    print_to(f.sink(), pp::resolve_survey_map_source(project, f.request));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(f.sink())) * state.iterations());
}

void BM_ResolveFromCache(benchmark::State& state) {
  auto& f = fixture();
  auto project = pp::QuarvelProject::open(f.root / "p");
  (void)pp::resolve_survey_map_source(project, f.request);  // fills the cache
  for (auto _ : state) {
    const auto map = pp::resolve_survey_map_source(project, f.request);
    if (map.surveys.at(0).transform_diagnostics.notes.back() != "display spatial loaded from cache")
      state.SkipWithError("not served from the cache");
    print_to(f.sink(), map);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(f.sink())) * state.iterations());
}

void run_command(benchmark::State& state, bool fresh) {
  auto& f = fixture();
  const std::vector<std::string> args = {quarvel_binary(), "resolve-survey-map-source", (f.root / "p").string(),
                                         (f.root / "request.json").string()};
  const fs::path err = f.root / "err.txt";
  if (!fresh) quarvel_bench::run_process_checked(args, f.sink(), err);  // fills the cache
  double cpu = 0;
  for (auto _ : state) {
    if (fresh) fs::remove_all(f.cache());
    const auto run = quarvel_bench::run_process_checked(args, f.sink(), err);
    state.SetIterationTime(run.seconds);
    cpu += run.cpu_seconds;
  }
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(f.sink())) * state.iterations());
  state.counters["load1"] = std::atof(quarvel_bench::load_average().c_str());
}

void BM_CommandFreshCache(benchmark::State& state) { run_command(state, true); }
void BM_CommandFromCache(benchmark::State& state) { run_command(state, false); }

BENCHMARK(BM_JsonWriterFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CommandFreshCache)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
BENCHMARK(BM_CommandFromCache)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
BENCHMARK(BM_ResolveFreshCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ResolveFromCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JsonWriterToString)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
