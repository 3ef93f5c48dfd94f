// External operators after the gate, with Debian's python3 and the real
// runner: the five payload families through a project, the exchange's
// failure details, the answer checks, the interpreter and search path
// choice, and the runner's entrypoint forms. The default build's gate is
// checked here too; the switched-on gate has its own test binary.

#include "quarvel_project/project/compute/external_operators.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_compute/external/answer_checks.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/testing/env_guard.hpp"
#include "quarvel_project/project/compute/compute_run.hpp"
#include "quarvel_project/project/compute/compute_test_support.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/packages/structured_import.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"

namespace quarvel_project::project {
namespace {

namespace ext = quarvel_compute::external;
namespace fn = quarvel_compute::functions;
namespace pa = project_assets;
using fn::ComputeParameterValue;
using quarvel_compute::semantics::CurveSemanticType;
using testing::error_text;
using testing::list_tree;
using testing::read_text;
using testing::scratch_dir;
using testing::TempDir;
using testing::write_text;
using quarvel_platform::testing::EnvGuard;

// Absolute, so executable_exists_in_path tests it directly and symbolic links made to it resolve
// from any folder.
constexpr const char* kPython = "/usr/bin/python3";

// Throws on a missing key, so the test fails with the key's name and no null pointer is followed.
// The result refers into v; a temporary such as received() therefore serves only within one
// expression.
const quarvel_platform::json::Value& at(const quarvel_platform::json::Value& v, std::string_view key) {
  const auto* found = v.find(key);
  if (!found) throw std::runtime_error("no key " + std::string(key));
  return *found;
}

// Four rows from 1000.0 to 1001.5 in steps of 0.5. The second GR value equals the declared NULL,
// so it has to travel as null and come back as NaN. Doubled, the curve is 60, NaN, 200, 240.
const char* kLas = R"(~VERSION INFORMATION
VERS. 2.0 : V
WRAP. NO : W
~WELL INFORMATION
STRT.M 1000.0 : S
STOP.M 1001.5 : S
STEP.M 0.5 : S
NULL. -999.25 : N
WELL. Alpha : W
~CURVE INFORMATION
DEPT.M : D
GR.GAPI : G
~A
1000.0 30
1000.5 -999.25
1001.0 100
1001.5 120
)";

// Log operator with one curve input and a defaulted, bounded parameter.
std::string log_operator(const std::string& id) {
  // The tests lean on two of these numbers: the default 2 must not appear in a request that leaves
  // the factor out, and 11 must be refused against the maximum 10.
  return testing::operator_json(
      id, "Log",
      R"(,"input_specs":[{"SingleCurve":{"parameter_name":"curve","allowed_types":["GammaRay"]}}],)"
      R"("parameters":[{"Number":{"name":"factor","label":"Factor","description":"Scale.","default":2,"min":0,"max":10}}])");
}

// Row operator whose declared output type is not the default.
std::string row_operator(const std::string& id) {
  std::string op = testing::operator_json(id, "Trajectory");
  // The replaced text is 30 characters long, quotes and colon included, and std::string::replace
  // throws if it is not found. A type other than Computed lets a test tell the declared output
  // type from the type given to the input binding.
  op.replace(op.find(R"("output_curve_type":"Computed")"), 30, R"("output_curve_type":"PVelocity")");
  return op;
}

// The operator module every run uses unless a test writes another: it
// keeps the request it received beside the manifest and answers by kind.
const char* kEchoOperator = R"(import json, os

def run(request):
    with open("received.json", "w") as f:
        json.dump(request, f)
    payload = request["payload"]
    kind = payload["kind"]
    factor = request["parameters"].get("factor", {"Number": 2.0})["Number"]
    if kind == "log":
        curve = payload["inputs"]["curve"]
        values = [None if v is None else v * factor for v in curve["values"]]
        return {"kind": "log", "computed_curve": {
            "curve_name": payload["output_mnemonic"] or "GR_X", "original_mnemonic": "GR_X",
            "unit": curve["unit"], "description": "scaled " + curve["curve_name"],
            "semantic_type": "Computed", "values": values}}
    rows = list(reversed(payload["rows"]))
    return {"kind": kind, "rows": rows}
)";

// Gives each test a fresh project with a locked package "acme" that holds one log operator and one
// row operator. run goes through run_external_compute up to the published asset, while
// exchange_rows drives the child alone. Both enter below the developer-mode gate, which is closed
// in the default build.
class ExternalOperatorTest : public ::testing::Test {
 protected:
  // Members are initialised in this order, and it matters: root is built from dir, the project is
  // created at root, and package_dir lies inside it.
  TempDir dir = scratch_dir();
  fs::path root = dir / "project";
  QuarvelProject project = QuarvelProject::create(root);
  fs::path package_dir = root / "pkgs" / "acme";
  AssetBindingInput binding{"W-1", "ST1", std::nullopt, std::nullopt, {}};
  fs::path source = dir / "rows.csv";
  // Pins the interpreter for the whole test. Guards made inside a test replace the value for the
  // cases about the interpreter choice.
  EnvGuard python_bin{"QUARVEL_PYTHON_BIN", std::string(kPython)};

  void SetUp() override {
    // The row imports take their rows from the tests' own vectors and not from this text.
    write_text(source, "rows\n");
    // The entrypoint shares its name with Python's standard operator module, so runs through it
    // also depend on PYTHONSAFEPATH reaching the child.
    write_package("operator.py");
    write_text(package_dir / "operator.py", kEchoOperator);
  }

  // The package manifest (entrypoint as given) and a lock naming it.
  void write_package(const std::string& entrypoint, const std::string& runtime = "python") {
    std::string manifest = testing::package_json(
        "acme", "1.0.0", {log_operator("acme:scale"), row_operator("acme:rows")}, "acme", runtime);
    // The entrypoint is quoted and escaped as JSON before it replaces "ops.main", which is 10
    // characters long with its quotes.
    const std::string quoted = quarvel_platform::json::to_compact(entrypoint);
    manifest.replace(manifest.find(R"("ops.main")"), 10, quoted);
    write_text(package_dir / "operator-package.json", manifest);
    // The locked manifest path is relative and leads from the project root to package_dir. Package
    // name, version and runtime are written the same in the lock and in the manifest.
    testing::write_project_lock(
        root, testing::lock_json(
                  {testing::builtin_entry_json(),
                   testing::lock_entry_json("acme", "1.0.0", "path", std::string("pkgs/acme/operator-package.json"),
                                            "acme", runtime)}));
  }

  ResolvedOperator resolved(const std::string& id) { return resolved_operator_entry(project, id); }

  // The exchange after the gate, as the switched-on build runs it.
  ExternalOperatorInvoker exchange(const ResolvedOperator& r) {
    // Holds r by reference, so the ResolvedOperator has to outlive the invoker; run keeps it in a
    // local variable for that reason.
    return [this, &r](ExternalOperatorRequest request) {
      return exchange_with_python_operator(project, r.entry, r.package, std::move(request));
    };
  }

  // The default binding suits acme:scale on the log from import_log. Row assets have no curves to
  // bind and are run with an empty map.
  ProjectComputeRunResult run(const AssetId& asset_id, const std::string& id, ComputeParameters parameters = {},
                              std::map<std::string, std::string> bindings = {{"curve", "GR"}},
                              std::optional<std::string> mnemonic = std::nullopt) {
    ProjectComputeRunRequest request;
    request.source_asset_id = asset_id;
    request.function_id = id;
    request.parameters = std::move(parameters);
    request.curve_bindings = std::move(bindings);
    request.output_mnemonic = std::move(mnemonic);
    const ResolvedOperator r = resolved(id);
    const AssetRecord asset = project.asset_by_id(asset_id);
    // Calls run_external_compute directly with the test's own invoker, so neither run_compute nor
    // its gated invoker takes part.
    return run_external_compute(project, r.entry, r.package, r.op, asset, project.collection_by_id(asset.collection_id),
                                request, exchange(r));
  }

  // A bare exchange with a row request: the failure details need no asset.
  ExternalOperatorResponse exchange_rows(ComputeParameters parameters = {}) {
    const ResolvedOperator r = resolved("acme:rows");
    // An empty trajectory payload is enough, because callers of this helper look at the child, its
    // streams and its parameters, not at the rows sent.
    return exchange_with_python_operator(
        project, r.entry, r.package,
        ExternalOperatorRequest{"acme:rows", "acme", "1.0.0", std::move(parameters), ext::TrajectoryRows{}});
  }

  AssetId import_log() {
    write_text(dir / "a.las", kLas);
    return import_las(project, dir / "a.las", std::string("Logs")).asset.id;
  }

  // Import for a family through its own package functions: write stores the rows in the folder
  // that the import provides, and metadata and extent are worked out from the same rows, so the
  // three agree.
  template <typename Row, typename Write, typename Metadata, typename Extent>
  AssetId import_rows(AssetKind kind, const std::string& name, const std::vector<Row>& rows, Write write,
                      Metadata metadata, Extent extent) {
    return import_structured_asset_with_supporting_sources(
               project, source, binding, kind, name, [&](const fs::path& folder) { write(folder, rows); },
               metadata(rows), structured_asset_extent(kind, extent(rows)), std::nullopt, std::nullopt, {})
        .asset.id;
  }

  quarvel_platform::json::Value received() {
    // The module writes this file by a bare name, so finding it here also shows that the child ran
    // in the manifest folder.
    return quarvel_platform::json::parse(read_text(package_dir / "received.json"));
  }

  // The project's tree outside pkgs, followed by the id and status of each asset in the catalog.
  // Equal texts before and after a failed run show that it published nothing. The pkgs folder is
  // left out because the child and the tests themselves write there.
  std::string snapshot() {
    std::string s;
    for (const auto& e : list_tree(root))
      if (e.find("pkgs") != 0) s += e + "\n";
    auto db = testing::open_catalog(project);
    // Sorted by id so that two snapshots of the same catalog compare equal as text.
    auto stmt = db.prepare("SELECT id, status FROM assets ORDER BY id");
    while (stmt.step()) s += stmt.column_text(0) + " " + stmt.column_text(1) + "\n";
    return s;
  }
};

std::optional<double> opt(double v) { return v; }

// Follows one log run from the request the child received, through the execution record, to the
// curve read back from the new asset. The run is then repeated with a parameter and a mnemonic.
TEST_F(ExternalOperatorTest, ALogRunSendsTheBoundCurvesAndPublishesTheAnswer) {
  const AssetId log = import_log();
  ProjectComputeRunResult out = run(log, "acme:scale");

  // The request: bound curve by input name, a null mnemonic, and only the
  // parameters the caller gave (the default is not filled in).
  const auto request = received();
  EXPECT_EQ(at(request, "operator_id").as_string(), "acme:scale");
  EXPECT_EQ(at(request, "package_name").as_string(), "acme");
  EXPECT_EQ(at(request, "package_version").as_string(), "1.0.0");
  EXPECT_EQ(quarvel_platform::json::to_compact(at(request, "parameters")), "{}");
  const auto& payload = at(request, "payload");
  EXPECT_EQ(at(payload, "kind").as_string(), "log");
  EXPECT_TRUE(at(payload, "output_mnemonic").is_null());
  const auto& curve = at(at(payload, "inputs"), "curve");
  EXPECT_EQ(at(curve, "curve_name").as_string(), "GR");
  // JSON has no number for NaN, so the sample that kLas marks with its NULL value arrives as null.
  EXPECT_EQ(quarvel_platform::json::to_compact(at(curve, "values")), "[30.0,null,100.0,120.0]");
  EXPECT_EQ(quarvel_platform::json::to_compact(at(curve, "depths")), "[1000.0,1000.5,1001.0,1001.5]");

  // The record: the operator's identity, the package version, the binding,
  // the caller's parameters and the returned curve's name and type.
  const fn::ComputeExecutionManifest& m = out.execution;
  EXPECT_EQ(m.function_id, "acme:scale");
  EXPECT_EQ(m.provider, "acme");
  EXPECT_EQ(m.function_name, "Op acme:scale");
  EXPECT_EQ(m.function_version, "1.0.0");
  EXPECT_EQ(m.operator_package, "acme");
  EXPECT_EQ(m.operator_package_version, "1.0.0");
  EXPECT_EQ(m.operator_runtime, fn::OperatorRuntimeKind::Python);
  EXPECT_TRUE(m.deterministic);
  // external_execution_manifest sets neither source ids nor a time, so these checks and the one on
  // the time below show that publication completed the record.
  EXPECT_EQ(m.source_asset_id, log.text);
  EXPECT_EQ(m.source_logical_asset_id, project.asset_by_id(log).logical_asset_id.text);
  ASSERT_EQ(m.inputs.size(), 1u);
  EXPECT_EQ(m.inputs[0].parameter_name, "curve");
  EXPECT_EQ(m.inputs[0].curve_name, "GR");
  EXPECT_EQ(m.inputs[0].semantic_type, CurveSemanticType::GammaRay);
  EXPECT_TRUE(m.parameters.empty());
  // With a null mnemonic the module falls back to its own name, GR_X, and the record follows the
  // answer.
  EXPECT_EQ(m.output_curve_name, "GR_X");
  EXPECT_EQ(m.output_curve_type, CurveSemanticType::Computed);
  EXPECT_GT(m.executed_at_unix_seconds, 0u);
  EXPECT_EQ(out.collection.name, "Logs / Derived / Op acme:scale");
  std::vector<std::string> names;
  std::vector<double> values;
  // Reads the published asset back from the project, so the values checked below have gone through
  // storage and not just through the answer.
  for (const auto& c : read_log_curve_data(project, out.asset.id)) {
    names.push_back(c.curve_name);
    if (c.curve_name == "GR_X") values = c.values;
  }
  // The new log holds the depth index and the computed curve; the source's GR is not carried
  // along.
  EXPECT_EQ(names, (std::vector<std::string>{"DEPT", "GR_X"}));
  ASSERT_EQ(values.size(), 4u);
  // No factor was sent, so the module uses its own 2.0: 30 becomes 60 and 120 becomes 240, while
  // the null sample is read back as NaN.
  EXPECT_EQ(values[0], 60.0);
  EXPECT_TRUE(std::isnan(values[1]));
  EXPECT_EQ(values[3], 240.0);

  // A given parameter and mnemonic are passed as given; the record names the
  // returned curve, not the requested mnemonic.
  auto second =
      run(log, "acme:scale", {{"factor", ComputeParameterValue::Number(3)}}, {{"curve", "GR"}}, std::string("MNEM"));
  // A number travels under its type name and as a float, so 3 becomes 3.0 in the text.
  EXPECT_EQ(quarvel_platform::json::to_compact(at(received(), "parameters")), R"({"factor":{"Number":3.0}})");
  EXPECT_EQ(at(at(received(), "payload"), "output_mnemonic").as_string(), "MNEM");
  EXPECT_EQ(second.execution.parameters.at("factor"), ComputeParameterValue::Number(3));
  // The two names agree here because the module names its curve after the mnemonic it receives.
  EXPECT_EQ(second.execution.output_curve_name, "MNEM");
}

TEST_F(ExternalOperatorTest, RowFamiliesSendTheirRowsAndRecordTheOperatorsOutputType) {
  // kind is the payload's tag in the request; parameter and label are the strings that
  // run_external_compute records for that family.
  struct Family {
    const char* kind;
    AssetId asset;
    const char* parameter;
    const char* label;
  };
  std::vector<pa::TrajectoryRow> trajectory = {{100.0, opt(99.0), opt(-1.0), opt(10.0), opt(1.0), opt(0.0), opt(0.0)},
                                               {200.0, opt(198.0), opt(-2.0), opt(20.0), opt(2.0), opt(1.0), opt(1.0)}};
  // Only B has a base depth, 3.0, which later shows that the whole row changed place and not just
  // its name.
  std::vector<pa::TopRow> tops = {{"A", 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                  {"B", 2.0, 3.0, std::string("s"), std::nullopt, std::nullopt, std::nullopt}};
  std::vector<pa::PressureObservationRow> pressures = {{opt(10.0), 1.0, std::string("gas"), std::nullopt, std::nullopt},
                                                       {opt(20.0), 2.0, std::nullopt, std::nullopt, std::nullopt}};
  std::vector<pa::DrillingObservationRow> drilling = {
      {opt(5.0), "kick", opt(1.0), std::nullopt, std::nullopt, std::nullopt},
      {opt(6.0), "loss", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  const Family families[] = {
      {"trajectory",
       import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
           project, source, binding, std::string("Survey"), trajectory, std::nullopt, {})
           .asset.id,
       "trajectory_rows", "trajectory"},
      {"top_set",
       import_tops_rows_with_supporting_sources(project, source, binding, std::string("Tops"), tops, {}).asset.id,
       "tops_rows", "tops"},
      {"pressure_observation",
       import_rows(AssetKind::PressureObservation, "Pressure", pressures, pa::write_pressure_package,
                   pa::pressure_metadata, pa::pressure_extent),
       "pressure_rows", "pressure"},
      {"drilling_observation",
       import_rows(AssetKind::DrillingObservation, "Drilling", drilling, pa::write_drilling_package,
                   pa::drilling_metadata, pa::drilling_extent),
       "drilling_rows", "drilling"},
  };
  // The same operator and module serve all four families, since the module reverses whatever rows
  // it gets and answers with the kind it was sent.
  for (const Family& f : families) {
    SCOPED_TRACE(f.kind);
    // A trajectory operator runs on any row asset: the asset's kind chooses
    // the payload, not the operator's declared family.
    auto out = run(f.asset, "acme:rows", {{"note", ComputeParameterValue::String("x")}}, {});
    // Each run overwrites received.json, so this has to be read before the next pass of the loop.
    const auto request = received();
    EXPECT_EQ(at(at(request, "payload"), "kind").as_string(), f.kind);
    EXPECT_EQ(at(at(request, "payload"), "rows").items().size(), 2u);
    EXPECT_EQ(quarvel_platform::json::to_compact(at(request, "parameters")), R"({"note":{"String":"x"}})");
    ASSERT_EQ(out.execution.inputs.size(), 1u);
    EXPECT_EQ(out.execution.inputs[0].parameter_name, f.parameter);
    EXPECT_EQ(out.execution.inputs[0].curve_name, f.label);
    // Input and output types have different sources: the binding of a row table is Computed, while
    // the output takes the PVelocity declared by row_operator.
    EXPECT_EQ(out.execution.inputs[0].semantic_type, CurveSemanticType::Computed);
    EXPECT_EQ(out.execution.output_curve_name, f.label);
    EXPECT_EQ(out.execution.output_curve_type, CurveSemanticType::PVelocity);
    EXPECT_EQ(out.asset.asset_kind, project.asset_by_id(f.asset).asset_kind);
  }
  // The rows came back reversed and were published so.
  auto out = run(families[1].asset, "acme:rows", {}, {});
  const auto published = read_tops(project, out.asset.id);
  ASSERT_EQ(published.size(), 2u);
  // A and B went in, so B first means that publication keeps the order of the answer and does not
  // sort by depth.
  EXPECT_EQ(published[0].name, "B");
  EXPECT_EQ(published[0].base_depth, 3.0);
  EXPECT_EQ(published[1].name, "A");
  auto traj = run(families[0].asset, "acme:rows", {}, {});
  const auto stations = read_trajectory_rows(project, traj.asset.id);
  ASSERT_EQ(stations.size(), 2u);
  // 200.0 is the measured depth of the second imported station, now the first.
  EXPECT_EQ(stations[0].measured_depth, 200.0);
  // A station published from an operator's answer has no subsea depth, even when the module does
  // no more than reverse the rows.
  EXPECT_FALSE(stations[0].true_vertical_depth_subsea.has_value());
}

TEST_F(ExternalOperatorTest, BindingAndParameterErrorsComeBeforeAnyChild) {
  const AssetId log = import_log();
  // No child may start: an interpreter that cannot exist would fail louder.
  EnvGuard bin("QUARVEL_PYTHON_BIN", std::string("/nonexistent/python"));
  // Taken after the import, so only the refused runs could make a later snapshot differ.
  const std::string before = snapshot();
  EXPECT_EQ(error_text([&] {
              run(log, "acme:scale", {}, {{"curve", "NOPE"}});
            }),
            "Validation error: curve 'NOPE' is not available in the selected log asset");
  // GR is bound by default and resolves, so the factor is the only thing wrong here: 11 is above
  // the maximum 10.
  EXPECT_EQ(error_text([&] {
              run(log, "acme:scale", {{"factor", ComputeParameterValue::Number(11)}});
            }),
            "Validation error: parameter 'factor' must be <= 10");
  // Writing received.json is the first thing the module does, so its absence shows that run was
  // never reached.
  EXPECT_FALSE(fs::exists(package_dir / "received.json"));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ExternalOperatorTest, WrongAnswersAreRefusedWithNothingPublished) {
  const AssetId log = import_log();
  const AssetId tops =
      import_tops_rows_with_supporting_sources(
          project, source, binding, std::string("Tops"),
          std::vector<pa::TopRow>{{"A", 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}, {})
          .asset.id;
  // The first two cases answer with the wrong payload kind. The last two answer with the right
  // kind but with 3 and then 5 values against the four rows of kLas, so a curve that is too short
  // and one that is too long are both covered.
  struct Case {
    const char* module;
    AssetId asset;
    const char* id;
    const char* message;
  } cases[] = {
      {"def run(r):\n    return {'kind': 'trajectory', 'rows': []}\n", log, "acme:scale",
       "Validation error: external operator 'acme:scale' returned a non-log payload for a log asset"},
      {"def run(r):\n    return {'kind': 'log', 'computed_curve': {'curve_name': 'X', 'original_mnemonic': 'X',"
       " 'semantic_type': 'Computed', 'values': []}}\n",
       tops, "acme:rows",
       "Validation error: external operator 'acme:rows' returned a non-top-set payload for a tops asset"},
      {"def run(r):\n    return {'kind': 'log', 'computed_curve': {'curve_name': 'X', 'original_mnemonic': 'X',"
       " 'semantic_type': 'Computed', 'values': [1, 2, 3]}}\n",
       log, "acme:scale",
       "Validation error: external operator 'acme:scale' returned curve 'X' with 3 values for a log of 4 rows"},
      {"def run(r):\n    return {'kind': 'log', 'computed_curve': {'curve_name': 'X', 'original_mnemonic': 'X',"
       " 'semantic_type': 'Computed', 'values': [1, 2, 3, 4, 5]}}\n",
       log, "acme:scale",
       "Validation error: external operator 'acme:scale' returned curve 'X' with 5 values for a log of 4 rows"},
  };
  for (const Case& c : cases) {
    write_text(package_dir / "operator.py", c.module);
    // Taken again for each case, after the module is written, so that the comparison covers one
    // run alone.
    const std::string before = snapshot();
    EXPECT_EQ(error_text([&] {
                // Both branches spell out the map type, because the conditional operator needs a
                // common type and a bare braced list has none. Only the log run gets the GR
                // binding.
                run(c.asset, c.id, {},
                    c.asset == log ? std::map<std::string, std::string>{{"curve", "GR"}}
                                   : std::map<std::string, std::string>{});
              }),
              c.message);
    // These runs fail after the child has answered, so an unchanged snapshot shows that the answer
    // checks stand before publication.
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(ExternalOperatorTest, WrongPayloadKindsPerFamily) {
  // The answer checks alone, for each family against every other kind.
  const ext::ExternalOperatorResponse answers[] = {{ext::LogOperatorOutput{}},
                                                   {ext::TrajectoryRows{}},
                                                   {ext::TopSetRows{}},
                                                   {ext::PressureObservationRows{}},
                                                   {ext::DrillingObservationRows{}}};
  // Entry i here, entry i of answers and the payload kind with value i have to belong to the same
  // family, because the loops turn the index into the enumerator with a cast.
  const char* messages[] = {"a non-log payload for a log asset", "a non-trajectory payload for a trajectory asset",
                            "a non-top-set payload for a tops asset", "a non-pressure payload for a pressure asset",
                            "a non-drilling payload for a drilling asset"};
  // Five kinds sent against five received make 25 pairs: the 5 equal ones pass and the other 20
  // are refused. The message depends on the kind that was sent and not on the one that came back.
  for (int sent = 0; sent < 5; ++sent)
    for (int got = 0; got < 5; ++got) {
      const std::string error = error_text([&] {
        ext::ensure_response_payload_kind(answers[got], static_cast<ext::ExternalOperatorPayloadKind>(sent), "x:y");
      });
      // error_text answers "no error" when the callable returns without throwing.
      if (sent == got) EXPECT_EQ(error, "no error");
      else EXPECT_EQ(error, std::string("Validation error: external operator 'x:y' returned ") + messages[sent]);
    }
}

TEST_F(ExternalOperatorTest, FailedChildrenAreReportedInTheirOwnWords) {
  // Modules with an exact message leave through os._exit or a signal, so no traceback or exit
  // handler adds text of its own. os._exit does not flush Python's buffers, which is why they
  // flush first or write to the descriptor directly.
  struct Case {
    const char* module;
    const char* message;  // a prefix when `prefix_only`
    bool prefix_only = false;
  } cases[] = {
      {"import os, sys\ndef run(r):\n    sys.stderr.write('boom'); sys.stderr.flush(); os._exit(1)\n",
       "Validation error: python operator 'acme:rows' failed: boom"},
      {"import os\ndef run(r):\n    os.write(1, b'  out text\\n'); os.write(2, b'err text\\n'); os._exit(2)\n",
       "Validation error: python operator 'acme:rows' failed: err text\nout text"},
      {"import os\ndef run(r):\n    os._exit(3)\n", "Validation error: python operator 'acme:rows' failed: "},
      {"import os\ndef run(r):\n    os.kill(os.getpid(), 9)\n",
       "Validation error: python operator 'acme:rows' failed: terminated by signal 9"},
      {"import os, sys\ndef run(r):\n    sys.stderr.write('dying'); sys.stderr.flush(); os.kill(os.getpid(), 9)\n",
       "Validation error: python operator 'acme:rows' failed: dying"},
      {"import os\ndef run(r):\n    os.write(1, b'log line\\n')\n    return {'kind': 'trajectory', 'rows': []}\n",
       "Validation error: python operator 'acme:rows' returned invalid json: ", true},
      {"def run(r):\n    raise ValueError('bad value')\n",
       "Validation error: python operator 'acme:rows' failed: Traceback (most recent call last):", true},
      {"def other(r):\n    pass\n",
       "Validation error: python operator 'acme:rows' failed: Traceback (most recent call last):", true},
  };
  // The exit status is not part of the message: the silent exit with status 3 leaves nothing after
  // the colon.
  for (const Case& c : cases) {
    write_text(package_dir / "operator.py", c.module);
    // The invalid JSON case writes straight to descriptor 1, where the runner's handling of print
    // does not reach, so its line lands in front of the document although the child exits with 0.
    const std::string error = error_text([&] { exchange_rows(); });
    // Only the start is compared where the tail varies with the interpreter or the parser, as with
    // the paths in a traceback.
    if (c.prefix_only) EXPECT_EQ(error.substr(0, std::string(c.message).size()), c.message) << error;
    else EXPECT_EQ(error, c.message);
  }
  // The traceback reaches the caller whole.
  write_text(package_dir / "operator.py", "def run(r):\n    raise ValueError('bad value')\n");
  // Python puts the exception on the last line of a traceback, so finding it shows that the text
  // was not cut off.
  EXPECT_NE(error_text([&] { exchange_rows(); }).find("ValueError: bad value"), std::string::npos);
}

TEST_F(ExternalOperatorTest, SuccessfulAnswersAreTrimmedAndStandardErrorIsIgnored) {
  // Both modules end with exit status 0, under which standard output is parsed as the answer. The
  // atexit handler of the first runs after the runner has answered, so its blank lines follow the
  // document.
  struct Case {
    const char* module;
  } cases[] = {
      // Blank lines before and after the document.
      {"import atexit, os\natexit.register(lambda: os.write(1, b'\\n\\n  \\n'))\n"
       "def run(r):\n    os.write(1, b'\\n\\n')\n    return {'kind': 'trajectory', 'rows': []}\n"},
      // Text on standard error, and prints that the runner keeps off the answer.
      {"import os\ndef run(r):\n    os.write(2, b'warning: slow')\n    print('progress')\n"
       "    return {'kind': 'trajectory', 'rows': []}\n"},
  };
  for (const Case& c : cases) {
    write_text(package_dir / "operator.py", c.module);
    // An answer that could not be parsed would throw out of exchange_rows and fail the test, so
    // getting a kind at all is part of the check.
    EXPECT_EQ(ext::payload_kind(exchange_rows().payload), ext::ExternalOperatorPayloadKind::Trajectory) << c.module;
  }
}

TEST_F(ExternalOperatorTest, AChildThatExitsBeforeReadingIsReportedByItsStatus) {
  // The package interpreter is a script that never reads its input.
  write_text(package_dir / ".venv" / "bin" / "python", "#!/bin/sh\necho 'no reading today' >&2\nexit 5\n");
  // Existence is enough for the script to be chosen, but it needs the execute permission to be
  // started.
  fs::permissions(package_dir / ".venv" / "bin" / "python", fs::perms::owner_all);
  // 16 << 20 is 16,777,216 characters, far more than a pipe holds, so the child is gone while the
  // request is still being written. The caller must see the child's own words and not an error
  // about the broken pipe.
  EXPECT_EQ(error_text([&] {
              exchange_rows({{"blob", ComputeParameterValue::String(std::string(16 << 20, 'x'))}});
            }),
            "Validation error: python operator 'acme:rows' failed: no reading today");
}

TEST_F(ExternalOperatorTest, PackageChecksBeforeTheStart) {
  const ResolvedOperator r = resolved("acme:rows");
  // Returns the error for one altered entry or package. Each differs from the working pair in r by
  // a single step, so the message can come only from that change.
  auto exchange_with = [&](const OperatorPackageLockEntry& entry, OperatorPackageManifest package) {
    return error_text([&] {
      exchange_with_python_operator(project, entry, package,
                                    ExternalOperatorRequest{"acme:rows", "acme", "1.0.0", {}, ext::TrajectoryRows{}});
    });
  };
  OperatorPackageManifest host = r.package;
  host.runtime = fn::OperatorRuntimeKind::Host;
  EXPECT_EQ(exchange_with(r.entry, host),
            "Validation error: operator package 'acme@1.0.0' uses runtime 'Host', which is not supported for external "
            "dispatch");
  OperatorPackageManifest bare = r.package;
  bare.entrypoint.reset();
  // clang-format off
  EXPECT_EQ(exchange_with(r.entry, bare), "Validation error: operator package 'acme@1.0.0' is missing a python entrypoint");
  // For a built-in entry resolve_operator_package_source_path gives no path, which is a different
  // refusal from a path without a parent.
  OperatorPackageLockEntry built_in = r.entry;
  built_in.source_kind = OperatorPackageSourceKind::BuiltIn;
  EXPECT_EQ(exchange_with(built_in, r.package), "Validation error: operator package 'acme@1.0.0' is missing a manifest path");
  // The parent of "/" is "/" itself, not an empty path, so the check has to ask for a relative
  // part to notice that there is no folder above.
  OperatorPackageLockEntry at_root = r.entry;
  at_root.source_reference = "/";
  EXPECT_EQ(exchange_with(at_root, r.package), "Validation error: operator package manifest '/' has no parent directory");
  // clang-format on
}

TEST_F(ExternalOperatorTest, TheDefaultBuildRefusesAtTheGateWhateverTheVariable) {
  EnvGuard on("QUARVEL_ENABLE_DEVELOPER_MODE", std::string("1"));
  EXPECT_FALSE(developer_mode_enabled());
  const ResolvedOperator r = resolved("acme:rows");
  // Goes through invoke_external_python_operator, where the other tests enter below the gate. The
  // expected text is the gate's sentence with kExecuteExternalOperatorsAction and
  // kDeveloperModeHint filled in, so a change to either constant shows here.
  EXPECT_EQ(error_text([&] {
              invoke_external_python_operator(
                  project, r.entry, r.package,
                  ExternalOperatorRequest{"acme:rows", "acme", "1.0.0", {}, ext::TrajectoryRows{}});
            }),
            "Validation error: Kelpwave/Quarvel developer mode is disabled; refusing to execute external python "
            "operators. Rebuild with the 'unsafe-developer-mode' feature and set QUARVEL_ENABLE_DEVELOPER_MODE=1 to "
            "re-enable it.");
  // The package and its module are in working order, so the missing file shows that the refusal
  // came before a child ran.
  EXPECT_FALSE(fs::exists(package_dir / "received.json"));
}

TEST_F(ExternalOperatorTest, TheInterpreterChoice) {
  // The package interpreter wins over QUARVEL_PYTHON_BIN and is started.
  const fs::path venv_python = package_dir / ".venv" / "bin" / "python";
  // No .venv exists yet, so the choice falls through to the interpreter pinned by the fixture.
  EXPECT_EQ(python_runtime_for_operator_manifest_dir(package_dir), fs::path(kPython));
  // The script leaves a mark beside itself and then replaces itself with the real interpreter,
  // passing its arguments on. The exchange therefore still succeeds, and the mark proves which
  // program was started.
  write_text(venv_python,
             std::string("#!/bin/sh\necho venv > \"$(dirname \"$0\")/started\"\nexec ") + kPython + " \"$@\"\n");
  fs::permissions(venv_python, fs::perms::owner_all);
  EXPECT_EQ(python_runtime_for_operator_manifest_dir(package_dir), venv_python);
  exchange_rows();
  EXPECT_EQ(read_text(package_dir / ".venv" / "bin" / "started"), "venv\n");
  // As long as .venv exists it wins, so it has to go before the cases below can reach
  // external_python_bin.
  fs::remove_all(package_dir / ".venv");

  {
    // An empty value is used unchanged, and cannot start.
    EnvGuard empty("QUARVEL_PYTHON_BIN", std::string());
    EXPECT_EQ(external_python_bin(), "");
    // A child that cannot be started is a Storage error, while one that starts and then fails is a
    // Validation error.
    EXPECT_EQ(error_text([&] { exchange_rows(); }),
              "Storage error: failed to start python operator runtime for 'acme@1.0.0': No such file or directory (os "
              "error 2)");
  }

  // Without the variable: "python", then "python3", found on PATH.
  EnvGuard unset("QUARVEL_PYTHON_BIN", std::nullopt);
  // Four folders for PATH: one with python3 alone, one with both names, an empty one, and one
  // where python3 is itself a folder.
  const fs::path only3 = dir / "only3";
  const fs::path both = dir / "both";
  const fs::path none = dir / "none";
  const fs::path folders = dir / "folders";
  fs::create_directories(only3);
  fs::create_directories(both);
  fs::create_directories(none);
  fs::create_symlink(kPython, only3 / "python3");
  fs::create_symlink(kPython, both / "python3");
  fs::create_symlink(kPython, both / "python");
  fs::create_directories(folders / "python3");  // a folder is not an interpreter
  {
    // The search has to pass the folder named python3 in the first entry and go on to the second.
    // Neither entry holds "python", so the second name is the one found.
    EnvGuard path("PATH", folders.string() + ":" + only3.string());
    EXPECT_EQ(external_python_bin(), "python3");
    // Starts a child by the bare name, which shows that the start finds the same program on PATH
    // as the search did.
    EXPECT_EQ(ext::payload_kind(exchange_rows().payload), ext::ExternalOperatorPayloadKind::Trajectory);
  }
  {
    EnvGuard path("PATH", both.string());
    EXPECT_EQ(external_python_bin(), "python");
  }
  {
    EnvGuard path("PATH", none.string());
    // Nothing is found, yet a name is still returned; the exchange below then fails at the start
    // of the child.
    EXPECT_EQ(external_python_bin(), "python");
    EXPECT_EQ(error_text([&] { exchange_rows(); }),
              "Storage error: failed to start python operator runtime for 'acme@1.0.0': No such file or directory (os "
              "error 2)");
  }
  {
    EnvGuard path("PATH", std::nullopt);
    // An unset PATH means not found, with no default list of folders in its place.
    EXPECT_FALSE(executable_exists_in_path("python3"));
    EXPECT_TRUE(executable_exists_in_path(kPython));  // several components: the path itself
    EXPECT_FALSE(executable_exists_in_path("/nonexistent/python3"));
  }
}

TEST_F(ExternalOperatorTest, TheChildsSearchPathStartsWithTheSdkFolder) {
  const fs::path sdk = fs::path(QUARVEL_SOURCE_ROOT) / "python" / "src";
  EXPECT_EQ(workspace_root_path(), fs::path(QUARVEL_SOURCE_ROOT));
  EXPECT_EQ(external_python_support_path(), sdk);
  // The module writes down the PYTHONPATH it sees, so the checks compare what reached the child
  // and not only what the helper built.
  write_text(package_dir / "operator.py",
             "import os\ndef run(r):\n    with open('pythonpath', 'w') as f: f.write(os.environ['PYTHONPATH'])\n"
             "    return {'kind': 'trajectory', 'rows': []}\n");
  {
    EnvGuard none("PYTHONPATH", std::nullopt);
    EXPECT_EQ(external_pythonpath(), sdk.string());
    exchange_rows();
    EXPECT_EQ(read_text(package_dir / "pythonpath"), sdk.string());
  }
  {
    EnvGuard two("PYTHONPATH", std::string("a:b"));
    // The inherited entries keep their order after the SDK folder, so they cannot shadow the
    // runner's own package.
    EXPECT_EQ(external_pythonpath(), sdk.string() + ":a:b");
    exchange_rows();
    EXPECT_EQ(read_text(package_dir / "pythonpath"), sdk.string() + ":a:b");
  }
  // A variable that is set but empty keeps its one empty entry, hence the colon at the end; the
  // unset case above has none.
  EXPECT_EQ(join_pythonpath("/x", ""), "/x:");
  EXPECT_EQ(error_text([] { join_pythonpath("/odd:dir/python/src", "a"); }),
            "Validation error: failed to build PYTHONPATH for external operators: path segment contains separator `:`");
  // The message names the folder the search started from, not the last candidate that was tried.
  EXPECT_EQ(error_text([&] { workspace_root_path_from(dir.path()); }),
            "Validation error: failed to resolve workspace root from '" + dir.path().string() + "'");
  EXPECT_EQ(module_entrypoint_path("tools.ops.smooth"), fs::path("tools/ops/smooth"));
  EXPECT_EQ(module_entrypoint_path("single"), fs::path("single"));
}

TEST_F(ExternalOperatorTest, TheRunnerLoadsEveryEntrypointForm) {
  // The extra key "unused" must not make the answer fail, so these runs also cover fields that the
  // reader does not know.
  const std::string body = "def run(r):\n    return {'kind': 'trajectory', 'rows': [], 'unused': 1}\n";
  write_text(package_dir / "tools" / "ops.py", body);
  write_text(package_dir / "tools" / "__init__.py", "");
  write_text(package_dir / "bare.py", body);
  write_text(package_dir / "src" / "op.py", body);
  // run comes from a submodule through a relative import, which works only when pkgop is loaded as
  // a package and not as a lone file.
  write_text(package_dir / "pkgop" / "__init__.py", "from .impl import run\n");
  write_text(package_dir / "pkgop" / "impl.py", body);
  // Lies outside the package folder, so it can be reached only through the absolute path.
  write_text(dir / "elsewhere" / "abs_op.py", body);
  const std::string absolute = (dir / "elsewhere" / "abs_op.py").string();
  // In order: a dotted module, a bare module, a file path with its suffix, the same path without
  // it, a package folder, and an absolute file path.
  for (const std::string& entrypoint : {std::string("tools.ops"), std::string("bare"), std::string("src/op.py"),
                                        std::string("src/op"), std::string("pkgop"), absolute}) {
    // Rewrites the manifest, and exchange_rows resolves the operator again on each call, so the
    // new entrypoint is the one used.
    write_package(entrypoint);
    EXPECT_EQ(ext::payload_kind(exchange_rows().payload), ext::ExternalOperatorPayloadKind::Trajectory) << entrypoint;
  }
  // The text as written, when it names nothing: the import error reaches the caller.
  write_package("missing.module");
  const std::string error = error_text([&] { exchange_rows(); });
  // Python imports the parent of "missing.module" first and fails there, so the error names
  // "missing" alone.
  EXPECT_NE(error.find("ModuleNotFoundError: No module named 'missing'"), std::string::npos) << error;
}

// Run alone under a short ctest timeout: a deadlock shows as a timeout.
class ExternalOperatorExchange : public ExternalOperatorTest {};

// If the whole request were written before any output was read, both sides would block: the child
// on a full output pipe and the parent on a full input pipe. Passing therefore needs the request
// and both outputs to be served together.
TEST_F(ExternalOperatorExchange, AChildWritingBeforeReadingALargeRequestDoesNotDeadlock) {
  // The package interpreter writes 20 MB on each output stream (white space
  // on standard output, which the reader trims) before the runner reads.
  const fs::path venv_python = package_dir / ".venv" / "bin" / "python";
  // The first interpreter writes 20 << 20, or 20,971,520, characters to each stream and never
  // touches standard input. The exec then starts the runner on the same descriptors, so the
  // request is still there to be read.
  write_text(venv_python, std::string("#!/bin/sh\n") + kPython +
                              " -c 'import sys; sys.stdout.write(\"\\n\" * (20 << 20)); sys.stdout.flush();"
                              " sys.stderr.write(\"e\" * (20 << 20)); sys.stderr.flush()'\n"
                              "exec " +
                              kPython + " \"$@\"\n");
  fs::permissions(venv_python, fs::perms::owner_all);
  // Answers with the length of the text it received, which brings proof of the whole request back
  // in a single number.
  write_text(package_dir / "operator.py",
             "def run(r):\n    return {'kind': 'trajectory', 'rows': [{'measured_depth': len(r['parameters']['blob']"
             "['String'])}]}\n");
  // 50 << 20 is 52,428,800 characters, so the request does not fit into a pipe either and its
  // writer has to wait for the child.
  const auto response = exchange_rows({{"blob", ComputeParameterValue::String(std::string(50 << 20, 'x'))}});
  const auto& rows = std::get<ext::TrajectoryRows>(response.payload).rows;
  ASSERT_EQ(rows.size(), 1u);
  // The full length shows that nothing was lost while the streams were blocked, and a double holds
  // this integer exactly.
  EXPECT_EQ(rows[0].measured_depth, double(50 << 20));
}

}  // namespace
}  // namespace quarvel_project::project
