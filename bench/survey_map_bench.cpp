// resolve-survey-map-source on a survey of 1000 x 1000 traces with one
// horizon of 1000 x 1000 cells, displayed in EPSG:4326 (a reprojection whose
// rotated grid falls back to the native field), against the floor: the
// platform's JSON writer alone writing the same document. The resolution is
// timed with a fresh transform cache (PROJ runs) and with the cache filled.
// Each figure includes rendering the pretty document, as the command does.
//
// Environment:
//   QUARVEL_BENCH_SURVEY_MAP_DIR  build the fixture there and keep it (the
//     project is DIR/p, the request DIR/request.json), for profiling the
//     command itself: quarvel resolve-survey-map-source DIR/p DIR/request.json

#include <benchmark/benchmark.h>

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
    root = keep ? fs::path(given) : fs::temp_directory_path() / ("quarvel-survey-map-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path store = root / "survey.qmvol";
    quarvel_seismic_runtime::compute::testing::write_source_store(store, {kSide, kSide, 1}, {kSide, kSide, 1}, false,
                                                                 7);
    auto project = pp::QuarvelProject::create(root / "p");
    pp::AssetBindingInput binding;
    binding.well_name = "Well A";
    binding.wellbore_name = "WB A";
    const auto imported = project.import_seismic_trace_data_store(store, binding, std::string("Survey"));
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
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SurveyMapFreshCache(benchmark::State& state) {
  auto& f = fixture();
  auto project = pp::QuarvelProject::open(f.root / "p");
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.cache());
    state.ResumeTiming();
    const std::string out = quarvel_platform::json::to_pretty(project.resolve_survey_map_source(f.request));
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_SurveyMapFromCache(benchmark::State& state) {
  auto& f = fixture();
  auto project = pp::QuarvelProject::open(f.root / "p");
  (void)project.resolve_survey_map_source(f.request);  // fills the cache
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto map = project.resolve_survey_map_source(f.request);
    if (map.surveys.at(0).transform_diagnostics.notes.back() != "display spatial loaded from cache")
      state.SkipWithError("not served from the cache");
    const std::string out = quarvel_platform::json::to_pretty(map);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

// The floor: writing the finished document.
void BM_JsonWriterFloor(benchmark::State& state) {
  auto& f = fixture();
  auto project = pp::QuarvelProject::open(f.root / "p");
  const auto map = project.resolve_survey_map_source(f.request);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = quarvel_platform::json::to_pretty(map);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

BENCHMARK(BM_JsonWriterFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SurveyMapFreshCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SurveyMapFromCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
