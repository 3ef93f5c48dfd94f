// The published files of derived log versions, pinned: five runs over one
// generated log, each version's visible package, its revision folder and its
// revision row, with the run's own identifiers and times replaced by
// placeholders, equal the golden files. The curve file is pinned by its
// size and hashes; every other file by its whole text.
// QUARVEL_UPDATE_GOLDENS=1 rewrites the golden files instead.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_core/json_text.hpp"
#include "quarvel_package/storage/package.hpp"
#include "quarvel_package/storage/writer.hpp"
#include "quarvel_project/project/compute/compute_run.hpp"
#include "quarvel_project/project/compute/compute_test_support.hpp"
#include "quarvel_project/project/imports/imports.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_compute::functions::ComputeParameterValue;
using testing::read_text;
using testing::scratch_dir;
using testing::TempDir;
using testing::write_text;

const fs::path kGoldens = fs::path(QUARVEL_TEST_FIXTURES) / "compute" / "publication";

// More rows than one row group holds, a null now and then in every curve,
// and values of every length of shortest digits.
std::string generated_las(std::size_t rows) {
  std::string text =
      "~VERSION INFORMATION\nVERS. 2.0 : V\nWRAP. NO : W\n~WELL INFORMATION\nSTRT.M 1000 : S\n"
      "STOP.M " +
      fmt::format("{}", 1000.0 + 0.1 * static_cast<double>(rows - 1)) +
      " : S\nSTEP.M 0.1 : S\nNULL. -999.25 : N\nWELL. Golden 1 : W\nUWI. 100/02 : UWI\n~CURVE INFORMATION\n"
      "DEPT.M : DEPTH\nGR.GAPI : GAMMA RAY\nVP.M/S : P VELOCITY\nVS.M/S : S VELOCITY\nRHOB.G/C3 : DENSITY\n"
      "PHIE.V/V : POROSITY\n~A\n";
  const double low[] = {10.0, 1500.0, 700.0, 1.9, 0.02};
  const double high[] = {160.0, 5500.0, 3000.0, 2.8, 0.35};
  std::uint64_t state = 20260316;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  for (std::size_t r = 0; r < rows; ++r) {
    text += fmt::format("{}", 1000.0 + 0.1 * static_cast<double>(r));
    for (std::size_t c = 0; c < 5; ++c) {
      const double v = low[c] + (high[c] - low[c]) * next();
      text += next() < 0.01 ? std::string(" -999.25") : fmt::format(" {}", v);
    }
    text += '\n';
  }
  return text;
}

struct ComputeCase {
  const char* label;
  const char* function_id;
  std::map<std::string, std::string> bindings;
  ComputeParameters parameters;
  std::optional<std::string> output_mnemonic;
  std::optional<std::string> output_collection;
};

std::vector<ComputeCase> compute_cases() {
  using V = ComputeParameterValue;
  return {
      {"moving_average_5", "core:moving_average", {{"curve", "GR"}}, {{"window", V::Number(5)}}, {}, {}},
      {"vshale_clavier", "petro:vshale_clavier", {{"gr_curve", "GR"}}, {}, {}, {}},
      {"elastic_impedance_30",
       "rock_physics:elastic_impedance",
       {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB"}},
       {{"angle_deg", V::Number(30)}},
       {},
       {}},
      {"gassmann_vp",
       "rock_physics:gassmann_substituted_vp",
       {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB"}, {"porosity_curve", "PHIE"}},
       {},
       {},
       {}},
      // An even window, an output name and a collection of the caller's.
      {"named_output",
       "core:moving_average",
       {{"curve", "PHIE"}},
       {{"window", V::Number(4)}},
       std::string("PHIE_SMOOTH"),
       std::string("Smoothed porosity")},
  };
}

// Replaces every occurrence of `from` in `text`.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class DerivedLogPublication : public ::testing::Test {
 protected:
  TempDir dir = scratch_dir();
  fs::path root = dir / "project";
  QuarvelProject project = QuarvelProject::create(root);

  // The run's own identifiers, paths and times as placeholders.
  std::string normalized(std::string text, const std::vector<std::pair<std::string, std::string>>& names,
                         const std::vector<std::uint64_t>& document_sizes = {}) {
    for (const auto& [from, to] : names) replace_all(text, from, to);
    // The sizes of the documents that hold the run's identifiers, whose
    // lengths vary.
    for (std::uint64_t size : document_sizes)
      text = std::regex_replace(
          text, std::regex(R"(("media_type": "application/json",\s*"byte_count": ))" + std::to_string(size) + R"(\b)"),
          "$1<size>");
    text = std::regex_replace(text, std::regex(R"(asset-stage-[0-9a-f]{16})"), "<asset-stage>");
    text = std::regex_replace(text, std::regex(R"(("[a-z_]*unix_seconds":\s*)[0-9]+)"), "$1<time>");
    return text;
  }

  // One line per file of `folder` (relative path, then its text or, for the
  // curve files, their size and hashes), each checked against the bytes.
  std::string describe(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& names,
                       const std::vector<std::uint64_t>& document_sizes) {
    std::string out;
    for (const auto& rel : testing::list_files(folder)) {
      const fs::path file = folder / rel;
      const std::string bytes = read_text(file);
      out += "== " + normalized(rel, names) + "\n";
      if (rel.ends_with(".parquet")) {
        out += fmt::format("{} bytes, {}, {}\n", bytes.size(),
                           quarvel_package::storage::stable_blob_hash("parquet-blob", bytes),
                           stable_project_file_hash("asset-data", bytes));
        continue;
      }
      out += normalized(bytes, names, document_sizes);
      if (!bytes.ends_with('\n')) out += "\n";
    }
    return out;
  }
};

TEST_F(DerivedLogPublication, FilesAndHashesOfEveryFunctionEqualTheGoldenOnes) {
  write_text(dir / "golden.las", generated_las(20000));
  const auto imported = import_las(project, dir / "golden.las", std::string("Logs"));
  const bool update = [] {
    const char* v = std::getenv("QUARVEL_UPDATE_GOLDENS");
    return v && std::string(v) == "1";
  }();

  for (const ComputeCase& run : compute_cases()) {
    SCOPED_TRACE(run.label);
    ProjectComputeRunRequest request;
    request.source_asset_id = imported.asset.id;
    request.function_id = run.function_id;
    request.curve_bindings = run.bindings;
    request.parameters = run.parameters;
    request.output_mnemonic = run.output_mnemonic;
    request.output_collection_name = run.output_collection;
    const ProjectComputeRunResult result = run_compute(project, request);
    const auto revision = project.current_asset_revision(result.asset.id);
    ASSERT_TRUE(revision.has_value());
    const fs::path revision_folder = root / revision->package_snapshot_rel_path;
    const std::string package_revision = quarvel_package::storage::current_package_head_revision(revision_folder).text;

    // The record's hashes are those of the stored bytes.
    const std::string manifest = read_text(revision_folder / "asset_manifest.json");
    EXPECT_EQ(revision->metadata_blob.content_hash, stable_project_blob_hash("asset-manifest", manifest));
    EXPECT_EQ(revision->metadata_blob.byte_count, manifest.size());
    const std::string curves = read_text(revision_folder / "curves.parquet");
    EXPECT_EQ(revision->data_blob.content_hash, stable_project_path_hash("asset-data", revision_folder / "curves.parquet"));
    EXPECT_EQ(revision->data_blob.byte_count, curves.size());
    const fs::path package_revision_folder = revision_folder / ".quarvel" / "revisions" / package_revision;
    const std::string package_metadata = read_text(package_revision_folder / "metadata.json");
    EXPECT_EQ(read_text(revision_folder / "metadata.json"), package_metadata);
    EXPECT_EQ(read_text(package_revision_folder / "curves.parquet"), curves);
    EXPECT_EQ(read_text(fs::path(result.asset.package_path) / "curves.parquet"), curves);

    const std::vector<std::pair<std::string, std::string>> names = {
        {path_text(root), "<root>"},
        {path_text(dir.path()), "<scratch>"},
        {result.asset.id.text, "<asset>"},
        {imported.asset.id.text, "<source>"},
        {result.collection.logical_asset_id.text, "<logical>"},
        {result.collection.id.text, "<collection>"},
        {imported.asset.logical_asset_id.text, "<source-logical>"},
        {imported.asset.wellbore_id.text, "<wellbore>"},
        {imported.asset.well_id.text, "<well>"},
        {revision->revision_id.text, "<asset-revision>"},
        {package_revision, "<package-revision>"},
        {revision->metadata_blob.content_hash, "<asset-manifest-hash>"},
        {quarvel_package::storage::stable_blob_hash("metadata-blob", package_metadata), "<metadata-hash>"},
    };
    const std::vector<std::uint64_t> sizes = {manifest.size(), package_metadata.size()};
    std::string text = "# visible package\n" + describe(result.asset.package_path, names, sizes) +
                       "# revision folder\n" + describe(revision_folder, names, sizes) + "# revision row\n" +
                       normalized(quarvel_core::pretty_json(*revision), names, sizes) + "\n";
    const fs::path golden = kGoldens / (std::string(run.label) + ".txt");
    if (update) write_text(golden, text);
    EXPECT_EQ(text, read_text(golden)) << golden;
  }
}

// ------------------------------------------------------------ failed runs

// The step that fails: a copy or link, or a rename, whose target's file name
// is `g_fail_name` or starts with it.
std::string g_fail_name;
void fail_named_step(const fs::path&, const fs::path& to) {
  if (!g_fail_name.empty() && to.filename().native().starts_with(g_fail_name))
    throw quarvel_core::LasError::os(ENOSPC);
}

TEST_F(DerivedLogPublication, AFailedRunRemovesWhatItWroteAndTheNextOneSucceeds) {
  write_text(dir / "small.las", generated_las(3000));
  const auto imported = import_las(project, dir / "small.las", std::string("Logs"));
  ProjectComputeRunRequest request;
  request.source_asset_id = imported.asset.id;
  request.function_id = "core:moving_average";
  request.curve_bindings = {{"curve", "GR"}};
  const ProjectComputeRunResult first = run_compute(project, request);

  // Everything a failed run must leave as it was: the files, the rows.
  auto snapshot = [&] {
    std::string s;
    for (const auto& e : testing::list_tree(root)) s += e + "\n";
    auto db = testing::open_catalog(project);
    auto assets = db.prepare("SELECT id, status FROM assets ORDER BY id");
    while (assets.step()) s += assets.column_text(0) + " " + assets.column_text(1) + "\n";
    auto revisions = db.prepare("SELECT id FROM asset_revisions ORDER BY id");
    while (revisions.step()) s += revisions.column_text(0) + "\n";
    return s;
  };
  const std::string before = snapshot();
  // The package write (its revision folder, the visible curve file, its
  // head), then the publication (the revision folder, the visible package's
  // files, the package moved into place inside the catalog transaction).
  struct Case {
    const char* label;
    bool copy;
    const char* name;
  } cases[] = {
      {"package revision", false, "package-revision-"}, {"package curve file", true, "curves.parquet"},
      {"package head", false, "head.json"},             {"asset revision", false, "asset-revision-"},
      {"visible manifest", true, "asset_manifest.json"}, {"visible package", false, "asset_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    g_fail_name = c.name;
    (c.copy ? test_hooks::before_copy : test_hooks::before_rename) = fail_named_step;
    const std::string error = testing::error_text([&] { run_compute(project, request); });
    test_hooks::before_copy = nullptr;
    test_hooks::before_rename = nullptr;
    EXPECT_EQ(error, "I/O error: No space left on device (os error 28)");
    EXPECT_EQ(testing::list_tree(root / ".quarvel" / "staging"), std::vector<std::string>{});
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(project.latest_active_asset_for_collection(first.collection.id)->id, first.asset.id);
  }
  g_fail_name.clear();
  const ProjectComputeRunResult next = run_compute(project, request);
  EXPECT_EQ(next.asset.manifest.supersedes, first.asset.id);
  EXPECT_EQ(testing::list_tree(root / ".quarvel" / "staging"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarvel_project::project
