// Horizon xyz parsing against the floor of std::from_chars alone on the same
// numbers (already split, so only the conversions count), and a preview of
// the same file against a 1000 x 1000 store.
//
// Goal: the parser reaches at least half the floor's throughput.

#include <benchmark/benchmark.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_seismic/contracts/survey_spatial.hpp"
#include "quarvel_seismic_runtime/horizons/import_preview.hpp"
#include "quarvel_seismic_runtime/horizons/xyz.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace {

namespace horizons = quarvel_seismic_runtime::horizons;
namespace fs = std::filesystem;

constexpr int kSide = 1000;  // 1,000,000 rows: one per cell of a 1000 x 1000 grid
// The text generator and the store's grid transform both use these values. They must stay shared,
// or the rows would no longer fall on the store's cells.
constexpr double kOriginX = 431250.0, kOriginY = 6521500.0, kStep = 12.5;

// Map coordinates with two decimals and times with three, as interpretation
// exports write them, comma separated, with a header comment.
const std::string& xyz_text() {
  // Built once, on the first call, and kept for the life of the process, so views into it stay
  // valid. The benchmarks call it before their timed loops.
  static const std::string text = [] {
    std::mt19937_64 rng(7);
    // The jitter of at most 0.4 is far below half a 12.5 step, so each point remains nearest to
    // its own grid node.
    std::uniform_real_distribution<double> jitter(-0.4, 0.4), twt(1500.0, 2500.0);
    std::string t = "# x,y,twt_ms\n";
    // A row such as "431250.00,6521500.00,1500.000" takes 30 bytes with its newline, so 40 per row
    // leaves room and avoids regrowth.
    t.reserve(40u * kSide * kSide);
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j)
        fmt::format_to(std::back_inserter(t), "{:.2f},{:.2f},{:.3f}\n", kOriginX + i * kStep + jitter(rng),
                       kOriginY + j * kStep + jitter(rng), twt(rng));
    return t;
  }();
  return text;
}

void BM_ParseHorizonXyz(benchmark::State& state) {
  const std::string& text = xyz_text();
  for (auto _ : state) {
    auto parsed = horizons::parse_horizon_xyz_text(text, "bench.xyz");
    benchmark::DoNotOptimize(parsed.rows.data());
    // The header comment must not count as a row: exactly 1,000,000 are expected.
    if (parsed.rows.size() != static_cast<std::size_t>(kSide) * kSide) state.SkipWithError("row count");
  }
  // Both parsing benchmarks divide the full text size by their time, so their rates compare
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseHorizonXyz)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same numbers through std::from_chars only: x and y as double, z as float.
void BM_FromCharsOnly(benchmark::State& state) {
  const std::string& text = xyz_text();
  std::vector<std::string_view> pieces;
  // Starts after the first newline, which skips the header comment.
  std::size_t start = text.find('\n') + 1;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] == ',' || text[i] == '\n') {
      // Each piece is a view without its separator. The final row also ends in a newline, so its
      // last number is closed like the others. Splitting happens before the timed loop.
      pieces.emplace_back(text.data() + start, i - start);
      start = i + 1;
    }
  for (auto _ : state) {
    double sum = 0;
    // Pieces come in threes, one row per step, in the order x, y, time.
    for (std::size_t k = 0; k + 2 < pieces.size(); k += 3) {
      double x, y;
      float z;
      std::from_chars(pieces[k].data(), pieces[k].data() + pieces[k].size(), x);
      std::from_chars(pieces[k + 1].data(), pieces[k + 1].data() + pieces[k + 1].size(), y);
      std::from_chars(pieces[k + 2].data(), pieces[k + 2].data() + pieces[k + 2].size(), z);
      sum += x + y + z;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FromCharsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Holds the files of the preview benchmark. The folder is declared first because the two paths are
// initialised from it.
struct PreviewFixture {
  quarvel_platform::fs::TempDir dir = quarvel_platform::fs::TempDir::create("quarvel-horizon-bench-");
  fs::path store = dir.path() / "survey.qmvol";
  fs::path xyz = dir.path() / "top.xyz";

  PreviewFixture() {
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // closed before anything reads it.
    std::ofstream(xyz, std::ios::binary) << xyz_text();
    quarvel_seismic_runtime::metadata::VolumeMetadata v;
    v.store_id = "bench";
    // A single sample per trace keeps the store small while it still has all 1,000,000 cells.
    v.shape = {kSide, kSide, 1};
    std::vector<double> il(kSide), xl(kSide);
    // Line numbers start at 0 and equal the grid indices.
    for (int i = 0; i < kSide; ++i) il[i] = xl[i] = i;
    v.axes = quarvel_seismic_runtime::metadata::VolumeAxes::from_time_axis(il, xl, {0.0f});
    v.created_by = "horizon-bench";
    quarvel_seismic::contracts::domain::SurveySpatialDescriptor spatial;
    // Mirrors the generator: inlines advance x and crosslines advance y. Cell (2, 3) lies at x =
    // 431275.0, y = 6521537.5, where row i = 2, j = 3 sits before jitter.
    spatial.grid_transform =
        quarvel_seismic::contracts::domain::SurveyGridTransform{{kOriginX, kOriginY}, {kStep, 0}, {0, kStep}};
    v.spatial = spatial;
    auto w = quarvel_seismic_runtime::storage::qmvol::QmvolWriter::create(store, v, {kSide, kSide, 1}, false);
    w.finalize();
  }
};

void BM_PreviewHorizonImport(benchmark::State& state) {
  // Static, so the files are written once, ahead of the timed loop, even if the function is
  // entered several times.
  static PreviewFixture fixture;
  for (auto _ : state) {
    auto preview = horizons::preview_horizon_source_import(fixture.store, {fixture.xyz.native()}, std::nullopt);
    // All rows have to land on the grid; a mismatch between transform and text would show up here
    // as an error instead of a misleading time.
    if (preview.parsed.files.at(0).estimated_mapped_point_count != static_cast<std::uint64_t>(kSide) * kSide)
      state.SkipWithError("not every row mapped");
    benchmark::DoNotOptimize(preview);
  }
}
BENCHMARK(BM_PreviewHorizonImport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
