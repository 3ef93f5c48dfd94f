// quarvel-test-seed: puts seismic assets into a project for the tests and
// benchmarks. Built with the tests, never installed, not a command word.
//
// usage:
//   quarvel-test-seed import-store --project P --store S --binding B.json
//       [--collection NAME] [--crs-id ID] [--crs-name NAME]
//     An existing qmvol or qmgath store folder S as a new seismic asset of
//     the project P (which must exist: `quarvel create-project P`), owned by
//     the well and wellbore of the binding document B.json ({"well_name",
//     "wellbore_name", "uwi", "api", "operator_aliases"}). With --crs-id or
//     --crs-name the override goes into a temporary copy; S is left as it is.
//   quarvel-test-seed import-volume --project P --input X --binding B.json
//       [--collection NAME] [--crs-id ID] [--crs-name NAME]
//     A SEG-Y file, Zarr or MDIO folder X ingested with the default options
//     and imported the same way.
//   quarvel-test-seed import-horizons --project P --asset ID --draft D.json
//       [--source PATH]...
//     The horizon xyz files of the import draft D.json ({"selectedSourcePaths",
//     "verticalDomain", "verticalUnit", "sourceCoordinateReference",
//     "assumeSameAsSurvey"}) into the survey asset ID; each --source is a
//     supporting file to keep (default: the draft's files).
//   quarvel-test-seed import-time-depth-model --project P --source FILE
//       --binding B.json --model M.json [--collection NAME]
//     The well time-depth model M.json (a WellTimeDepthModel1D document) as a
//     new model asset of the binding's wellbore; FILE is its source file.
//
// Prints one pretty JSON document: the import result ("resolution",
// "collection", "asset") of the two imports, and {"collection", "asset",
// "horizons"} of the horizon import, each horizon with "id", "name",
// "source_path", "point_count", "mapped_point_count", "missing_cell_count".
// Fails like the front end: the error with its kind prefix on standard
// error, status 1. Later issues add subcommands for their own fixtures.

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"
#include "quarvel_seismic_runtime/horizons/draft.hpp"

namespace {

using quarvel_core::LasError;
using quarvel_project::project::QuarvelProject;
namespace json = quarvel_platform::json;
namespace fs = std::filesystem;

struct HorizonLine {
  std::string id;
  std::string name;
  std::string source_path;
  std::uint64_t point_count = 0;
  std::uint64_t mapped_point_count = 0;
  std::uint64_t missing_cell_count = 0;
};

constexpr auto json_record(HorizonLine*) {
  using namespace quarvel_platform::json;
  using H = HorizonLine;
  return record<H>("HorizonLine", field("id", &H::id), field("name", &H::name),
                   field("source_path", &H::source_path), field("point_count", &H::point_count),
                   field("mapped_point_count", &H::mapped_point_count),
                   field("missing_cell_count", &H::missing_cell_count));
}

struct HorizonImportLine {
  quarvel_project::project::AssetCollectionRecord collection;
  quarvel_project::project::AssetRecord asset;
  std::vector<HorizonLine> horizons;
};

constexpr auto json_record(HorizonImportLine*) {
  using namespace quarvel_platform::json;
  using H = HorizonImportLine;
  return record<H>("HorizonImportLine", field("collection", &H::collection), field("asset", &H::asset),
                   field("horizons", &H::horizons));
}

// Options by name; "--source" may repeat.
struct Options {
  std::map<std::string, std::string> single;
  std::vector<std::string> sources;

  std::string required(const std::string& name) const {
    auto it = single.find(name);
    if (it == single.end()) throw LasError::validation("missing option --" + name);
    return it->second;
  }
  std::optional<std::string> get(const std::string& name) const {
    auto it = single.find(name);
    if (it == single.end()) return std::nullopt;
    return it->second;
  }
};

Options parse_options(int argc, char** argv, const std::vector<std::string>& allowed) {
  Options out;
  for (int i = 2; i < argc; i += 2) {
    std::string key = argv[i];
    if (key.rfind("--", 0) != 0 || i + 1 >= argc) throw LasError::validation("expected --option value, got " + key);
    std::string name = key.substr(2);
    bool known = false;
    for (const auto& a : allowed) known = known || a == name;
    if (!known) throw LasError::validation("unknown option " + key);
    if (name == "source") {
      out.sources.push_back(argv[i + 1]);
    } else if (!out.single.emplace(name, argv[i + 1]).second) {
      throw LasError::validation("option " + key + " given twice");
    }
  }
  return out;
}

template <typename T>
T read_document(const std::string& path) {
  try {
    return json::from_str<T>(quarvel_core::files::read_bytes(path));
  } catch (const json::Error& e) {
    throw LasError::json(e);
  }
}

std::optional<quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor> reference_of(const Options& o) {
  auto id = o.get("crs-id");
  auto name = o.get("crs-name");
  if (!id && !name) return std::nullopt;
  quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor d;
  d.id = id;
  d.name = name;
  return d;
}

std::string run(int argc, char** argv) {
  if (argc < 2) throw LasError::validation("usage: quarvel-test-seed import-store|import-volume|import-horizons ...");
  const std::string command = argv[1];
  if (command == "import-store" || command == "import-volume") {
    const std::string input = command == "import-store" ? "store" : "input";
    Options o = parse_options(argc, argv, {"project", input, "binding", "collection", "crs-id", "crs-name"});
    auto project = QuarvelProject::open(o.required("project"));
    auto binding = read_document<quarvel_project::project::AssetBindingInput>(o.required("binding"));
    if (command == "import-store")
      return quarvel_core::pretty_json(project.import_seismic_trace_data_store_with_coordinate_reference(
          o.required(input), binding, o.get("collection"), reference_of(o)));
    return quarvel_core::pretty_json(
        project.import_seismic_volume(o.required(input), binding, o.get("collection"), reference_of(o)));
  }
  if (command == "import-horizons") {
    Options o = parse_options(argc, argv, {"project", "asset", "draft", "source"});
    auto project = QuarvelProject::open(o.required("project"));
    auto draft = read_document<quarvel_seismic_runtime::horizons::HorizonSourceImportCanonicalDraft>(o.required("draft"));
    std::vector<fs::path> sources(o.sources.begin(), o.sources.end());
    auto result = project.import_horizon_source_into_survey_asset(
        quarvel_project::project::AssetId(o.required("asset")), draft, sources);
    HorizonImportLine line{result.collection, result.asset, {}};
    for (const auto& h : result.horizons)
      line.horizons.push_back(
          {h.id, h.name, h.source_path, h.point_count, h.mapped_point_count, h.missing_cell_count});
    return quarvel_core::pretty_json(line);
  }
  if (command == "import-time-depth-model") {
    Options o = parse_options(argc, argv, {"project", "source", "binding", "model", "collection"});
    auto project = QuarvelProject::open(o.required("project"));
    auto binding = read_document<quarvel_project::project::AssetBindingInput>(o.required("binding"));
    auto model = read_document<quarvel_seismic::contracts::models::WellTimeDepthModel1D>(o.required("model"));
    if (o.sources.size() != 1) throw LasError::validation("import-time-depth-model takes exactly one --source");
    return quarvel_core::pretty_json(
        project.create_well_time_depth_model(o.sources.front(), binding, o.get("collection"), model));
  }
  throw LasError::validation("unknown subcommand " + command);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string out = run(argc, argv) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const LasError& e) {
    std::fprintf(stderr, "%s\n", e.display().c_str());
  } catch (const json::Error& e) {
    std::fprintf(stderr, "%s\n", LasError::json(e).display().c_str());
  }
  return 1;
}
