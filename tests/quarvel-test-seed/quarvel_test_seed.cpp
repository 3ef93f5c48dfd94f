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
//   quarvel-test-seed import-tops|import-markers --project P --binding B.json
//       --rows R.json [--collection NAME]
//   quarvel-test-seed import-trajectory --project P --binding B.json
//       --rows R.json [--collection NAME] [--crs-id ID]
//     The rows of R.json (a JSON array of objects with the row's field
//     names: tops "name", "top_depth", "base_depth", "source",
//     "source_depth_reference", "depth_domain", "depth_datum"; markers also
//     "marker_kind" and "note"; trajectory stations "measured_depth",
//     "true_vertical_depth", "true_vertical_depth_subsea", "azimuth_deg",
//     "inclination_deg", "northing_offset", "easting_offset") through the
//     structured imports, R.json as source path.
//   quarvel-test-seed set-anchor --project P --wellbore ID --x X --y Y [--crs-id ID]
//     A surface anchor at (X, Y) stored in the wellbore's geometry, which no
//     command sets; prints the wellbore record.
//   quarvel-test-seed cpu-levels
//     The processor levels of the vector roads here (quarvel_platform/cpu):
//     {"processor", "running" (as QUARVEL_CPU_LEVEL caps it), "levels" (those
//     at or below the running one, lowest first)}.
//
// Prints one pretty JSON document: the import result ("resolution",
// "collection", "asset") of the store, volume and row imports, and
// {"collection", "asset", "horizons"} of the horizon import, each horizon with "id", "name",
// "source_path", "point_count", "mapped_point_count", "missing_cell_count".
// Fails like the front end: the error with its kind prefix on standard
// error, status 1. Later issues add subcommands for their own fixtures.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_platform/cpu/level.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"
#include "quarvel_project/project/wells/marker_horizon_residuals_test_support.hpp"
#include "quarvel_seismic_runtime/horizons/draft.hpp"

// ---- rows of the structured imports, as JSON objects with the rows' names
namespace quarvel_project::project_assets {

constexpr auto json_record(TopRow*) {
  using namespace quarvel_platform::json;
  using R = TopRow;
  return record<R>("TopRow", field("name", &R::name), field("top_depth", &R::top_depth),
                   optional("base_depth", &R::base_depth), optional("source", &R::source),
                   optional("source_depth_reference", &R::source_depth_reference),
                   optional("depth_domain", &R::depth_domain), optional("depth_datum", &R::depth_datum));
}

constexpr auto json_record(WellMarkerRow*) {
  using namespace quarvel_platform::json;
  using R = WellMarkerRow;
  return record<R>("WellMarkerRow", field("name", &R::name), optional("marker_kind", &R::marker_kind),
                   field("top_depth", &R::top_depth), optional("base_depth", &R::base_depth),
                   optional("source", &R::source), optional("source_depth_reference", &R::source_depth_reference),
                   optional("depth_domain", &R::depth_domain), optional("depth_datum", &R::depth_datum),
                   optional("note", &R::note));
}

constexpr auto json_record(TrajectoryRow*) {
  using namespace quarvel_platform::json;
  using R = TrajectoryRow;
  return record<R>("TrajectoryRow", field("measured_depth", &R::measured_depth),
                   optional("true_vertical_depth", &R::true_vertical_depth),
                   optional("true_vertical_depth_subsea", &R::true_vertical_depth_subsea),
                   optional("azimuth_deg", &R::azimuth_deg), optional("inclination_deg", &R::inclination_deg),
                   optional("northing_offset", &R::northing_offset), optional("easting_offset", &R::easting_offset));
}

}  // namespace quarvel_project::project_assets

namespace {

using quarvel_core::LasError;
using quarvel_project::project::QuarvelProject;
namespace imports = quarvel_project::project::imports;
namespace json = quarvel_platform::json;
namespace fs = std::filesystem;
namespace pa = quarvel_project::project_assets;

struct CpuLevels {
  std::string processor;
  std::string running;
  std::vector<std::string> levels;
};

constexpr auto json_record(CpuLevels*) {
  using namespace quarvel_platform::json;
  using C = CpuLevels;
  return record<C>("CpuLevels", field("processor", &C::processor), field("running", &C::running),
                   field("levels", &C::levels));
}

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
  return record<H>("HorizonLine", field("id", &H::id), field("name", &H::name), field("source_path", &H::source_path),
                   field("point_count", &H::point_count), field("mapped_point_count", &H::mapped_point_count),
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

double number(const Options& o, const std::string& name) {
  const std::string text = o.required(name);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw LasError::validation("--" + name + " is not a number: '" + text + "'");
  return value;
}

std::string run(int argc, char** argv) {
  if (argc < 2)
    throw LasError::validation(
        "usage: quarvel-test-seed import-store|import-volume|import-horizons|import-time-depth-model|"
        "import-tops|import-markers|import-trajectory|set-anchor|cpu-levels ...");
  const std::string command = argv[1];
  if (command == "cpu-levels") {
    namespace cpu = quarvel_platform::cpu;
    CpuLevels levels{std::string(cpu::level_name(cpu::processor_level())), std::string(cpu::level_name(cpu::level())),
                     {}};
    for (cpu::Level l : cpu::kLevels)
      if (l <= cpu::level()) levels.levels.emplace_back(cpu::level_name(l));
    return quarvel_core::pretty_json(levels);
  }
  if (command == "import-store" || command == "import-volume") {
    const std::string input = command == "import-store" ? "store" : "input";
    Options o = parse_options(argc, argv, {"project", input, "binding", "collection", "crs-id", "crs-name"});
    auto project = QuarvelProject::open(o.required("project"));
    auto binding = read_document<quarvel_project::project::AssetBindingInput>(o.required("binding"));
    if (command == "import-store")
      return quarvel_core::pretty_json(
          quarvel_project::project::import_seismic_trace_data_store_with_coordinate_reference(
              project, o.required(input), binding, o.get("collection"), reference_of(o)));
    return quarvel_core::pretty_json(quarvel_project::project::import_seismic_volume(
        project, o.required(input), binding, o.get("collection"), reference_of(o)));
  }
  if (command == "import-horizons") {
    Options o = parse_options(argc, argv, {"project", "asset", "draft", "source"});
    auto project = QuarvelProject::open(o.required("project"));
    auto draft =
        read_document<quarvel_seismic_runtime::horizons::HorizonSourceImportCanonicalDraft>(o.required("draft"));
    std::vector<fs::path> sources(o.sources.begin(), o.sources.end());
    auto result = quarvel_project::project::import_horizon_source_into_survey_asset(
        project, quarvel_project::project::AssetId(o.required("asset")), draft, sources);
    HorizonImportLine line{result.collection, result.asset, {}};
    for (const auto& h : result.horizons)
      line.horizons.push_back({h.id, h.name, h.source_path, h.point_count, h.mapped_point_count, h.missing_cell_count});
    return quarvel_core::pretty_json(line);
  }
  if (command == "import-time-depth-model") {
    Options o = parse_options(argc, argv, {"project", "source", "binding", "model", "collection"});
    auto project = QuarvelProject::open(o.required("project"));
    auto binding = read_document<quarvel_project::project::AssetBindingInput>(o.required("binding"));
    auto model = read_document<quarvel_seismic::contracts::models::WellTimeDepthModel1D>(o.required("model"));
    if (o.sources.size() != 1) throw LasError::validation("import-time-depth-model takes exactly one --source");
    return quarvel_core::pretty_json(
        imports::create_well_time_depth_model(project, o.sources.front(), binding, o.get("collection"), model));
  }
  if (command == "import-tops" || command == "import-markers" || command == "import-trajectory") {
    const bool trajectory = command == "import-trajectory";
    std::vector<std::string> allowed{"project", "binding", "rows", "collection"};
    if (trajectory) allowed.push_back("crs-id");
    Options o = parse_options(argc, argv, allowed);
    auto project = QuarvelProject::open(o.required("project"));
    auto binding = read_document<quarvel_project::project::AssetBindingInput>(o.required("binding"));
    const fs::path rows = o.required("rows");
    if (command == "import-tops")
      return quarvel_core::pretty_json(imports::import_tops_rows_with_supporting_sources(
          project, rows, binding, o.get("collection"), read_document<std::vector<pa::TopRow>>(rows), {}));
    if (command == "import-markers")
      return quarvel_core::pretty_json(imports::import_well_marker_rows_with_supporting_sources(
          project, rows, binding, o.get("collection"), read_document<std::vector<pa::WellMarkerRow>>(rows), {}));
    std::optional<pa::CoordinateReference> reference;
    if (auto id = o.get("crs-id")) reference = pa::CoordinateReference{id, std::nullopt, std::nullopt};
    return quarvel_core::pretty_json(imports::import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
        project, rows, binding, o.get("collection"), read_document<std::vector<pa::TrajectoryRow>>(rows), reference,
        {}));
  }
  if (command == "set-anchor") {
    Options o = parse_options(argc, argv, {"project", "wellbore", "x", "y", "crs-id"});
    auto project = QuarvelProject::open(o.required("project"));
    const quarvel_project::project::WellboreId wellbore(o.required("wellbore"));
    quarvel_project::project::testing::set_wellbore_surface_anchor(project, wellbore, number(o, "x"), number(o, "y"),
                                                                   o.get("crs-id"));
    return quarvel_core::pretty_json(project.wellbore_by_id(wellbore));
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
