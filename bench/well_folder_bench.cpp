// The preview of a raw well source folder against its floor. The folder:
// 1,000 LAS 2.0 files (300 rows, curves DEPT GR RHOB NPHI DT), every tenth
// file a byte copy of the one before it, so the duplicate grouping has work
// to do. The floor is the LAS reader alone over the same files on one core;
// everything else the preview does (walking the folder, recognising files,
// the summaries, duplicate signatures, the document) is bookkeeping on top.
//
// Environment:
//   QUARVEL_BENCH_LAS_FILES  number of files (default 1000)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "quarvel_core/json_text.hpp"
#include "quarvel_parser/parser/reader.hpp"
#include "quarvel_project/project_well_import/folder_preview.hpp"

namespace {

namespace fs = std::filesystem;

int file_count() {
  const char* env = std::getenv("QUARVEL_BENCH_LAS_FILES");
  if (env == nullptr || *env == '\0') return 1000;
  int n = std::atoi(env);
  if (n < 1) throw std::runtime_error("QUARVEL_BENCH_LAS_FILES must be positive");
  return n;
}

std::string las_text(int well, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> gr(20, 150), rhob(1.9, 2.8), nphi(0.05, 0.45), dt(50, 140);
  std::string s;
  s +=
      "~Version Information\n VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0\n WRAP.   NO : ONE LINE PER DEPTH STEP\n";
  s += "~Well Information\n STRT.M   1000.0 : START DEPTH\n STOP.M   1149.5 : STOP DEPTH\n STEP.M   0.5 : STEP\n";
  s += " NULL.   -999.25 : NULL VALUE\n WELL.   BENCH-" + std::to_string(well) + " : WELL\n";
  s += "~Curve Information\n DEPT.M : DEPTH\n GR  .GAPI : GAMMA RAY\n RHOB.G/C3 : BULK DENSITY\n";
  s += " NPHI.V/V : NEUTRON POROSITY\n DT  .US/M : SONIC\n~ASCII\n";
  char line[160];
  for (int r = 0; r < 300; ++r) {
    std::snprintf(line, sizeof line, " %.1f %.4f %.4f %.4f %.4f\n", 1000.0 + 0.5 * r, gr(rng), rhob(rng), nphi(rng),
                  dt(rng));
    s += line;
  }
  return s;
}

struct Folder {
  fs::path root;
  std::vector<fs::path> files;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "quarvel-well-folder-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    std::mt19937_64 rng(7);
    std::string previous;
    const int n = file_count();
    for (int i = 0; i < n; ++i) {
      const std::string text = (i % 10 == 9) ? previous : las_text(i, rng);
      fs::path file = root / ("run" + std::to_string(i / 100)) / ("log_" + std::to_string(i) + ".las");
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << text;
      files.push_back(file);
      previous = text;
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

// The floor: every file through the reader with the default options.
void BM_ReaderAlone(benchmark::State& state) {
  const auto& files = folder().files;
  for (auto _ : state) {
    std::uint64_t rows = 0;
    for (const auto& f : files)
      rows += quarvel_parser::parser::read_path(f, quarvel_parser::parser::ReadOptions{}).summary.row_count;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["files"] = static_cast<double>(files.size());
}

// What `preview-well-folder-import` does after start-up: the preview and its
// pretty document.
void BM_FolderPreview(benchmark::State& state) {
  const fs::path root = folder().root;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto preview = quarvel_project::project_well_import::preview_well_folder_import(root);
    const std::string document = quarvel_core::pretty_json(preview);
    bytes = document.size();
    if (preview.logs.files.size() != folder().files.size()) state.SkipWithError("not every file was read");
    benchmark::DoNotOptimize(document.data());
  }
  state.counters["document_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_ReaderAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FolderPreview)->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
