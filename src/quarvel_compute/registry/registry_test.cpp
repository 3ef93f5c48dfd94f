// The registry's lists, the run operations, their order of checks and the
// execution manifests.

#include "quarvel_compute/registry/registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_compute/testing/curves.hpp"
#include "quarvel_compute/testing/las_outcome.hpp"

namespace quarvel_compute::registry {
namespace {

using testing::kMissing;
using testing::log_curve;
using testing::outcome;
using T = CurveSemanticType;
using V = ComputeParameterValue;
namespace json = quarvel_platform::json;

template <typename List>
std::vector<std::string> ids(const List& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f->metadata().id);
  return out;
}

TEST(ComputeRegistry, RowListsInTableOrder) {
  ComputeRegistry r;
  EXPECT_EQ(ids(r.trajectory_functions()),
            (std::vector<std::string>{"trajectory:smooth_inclination", "trajectory:normalize_azimuth"}));
  EXPECT_EQ(ids(r.top_set_functions()),
            (std::vector<std::string>{"tops:sort_by_depth", "tops:fill_base_from_next_top"}));
  EXPECT_EQ(ids(r.pressure_functions()),
            (std::vector<std::string>{"pressure:moving_average", "pressure:normalize_phase_labels"}));
  EXPECT_EQ(ids(r.drilling_functions()),
            (std::vector<std::string>{"drilling:moving_average_value", "drilling:normalize_event_kind"}));
  EXPECT_EQ(r.log_functions().front()->metadata().id, "core:moving_average");
  for (const auto& f : r.log_functions()) {
    EXPECT_TRUE(f->is_deterministic());
    EXPECT_EQ(f->version(), "1.0.0");
    const auto m = f->metadata();
    EXPECT_EQ(m.provider + ":", m.id.substr(0, m.provider.size() + 1));
    EXPECT_EQ(m, f->metadata());  // built afresh, equal every time
  }
}

TEST(ComputeRegistry, MetadataOfTheNormalisationAndRowFunctions) {
  ComputeRegistry r;
  EXPECT_EQ(json::to_compact(r.log_functions()[0]->metadata()),
            R"({"id":"core:moving_average","provider":"core","name":"Moving Average","category":"Transforms",)"
            R"("description":"Smooth a numeric log curve with a centered moving average window.",)"
            R"("default_output_mnemonic":"MA","output_curve_type":"Computed","tags":["transform","smoothing"]})");
  EXPECT_EQ(json::to_compact(r.log_functions()[3]->metadata()),
            R"({"id":"core:gap_flag","provider":"core","name":"Gap Flags","category":"Quality Control",)"
            R"("description":"Flag missing samples in a numeric log curve.","default_output_mnemonic":"GAP_FLAG",)"
            R"("output_curve_type":"Computed","tags":["qc","gaps"]})");
  EXPECT_EQ(json::to_compact(r.drilling_functions()[1]->metadata()),
            R"({"id":"drilling:normalize_event_kind","provider":"drilling","name":"Normalize Event Kind",)"
            R"("category":"Drilling","description":"Normalize drilling event labels into uppercase underscore form.",)"
            R"("default_output_mnemonic":"drilling_normalize_event","output_curve_type":"Computed",)"
            R"("tags":["drilling","cleanup"]})");
  EXPECT_EQ(json::to_compact(r.trajectory_functions()[0]->parameters()),
            R"([{"Number":{"name":"window","label":"Window","description":"Centered moving-average window in rows.",)"
            R"("default":5.0,"min":1.0,"max":101.0,"unit":"rows"}}])");
  EXPECT_EQ(json::to_compact(r.log_functions()[0]->parameters()),
            R"([{"Number":{"name":"window","label":"Window","description":"Centered moving average window size in samples.",)"
            R"("default":5.0,"min":1.0,"max":501.0,"unit":"samples"}}])");
  EXPECT_EQ(json::to_compact(r.log_functions()[2]->parameters()),
            R"([{"Number":{"name":"target_min","label":"Target Min","description":"Minimum output value.",)"
            R"("default":0.0,"min":null,"max":null,"unit":null}},)"
            R"({"Number":{"name":"target_max","label":"Target Max","description":"Maximum output value.",)"
            R"("default":1.0,"min":null,"max":null,"unit":null}}])");
  EXPECT_EQ(json::to_compact(r.log_functions()[1]->input_specs()),
            R"([{"SingleCurve":{"parameter_name":"curve","allowed_types":[]}}])");
  EXPECT_TRUE(r.top_set_functions()[0]->parameters().empty());
}

TEST(ComputeRegistry, AnIdIsFoundInItsOwnFamilyOnly) {
  ComputeRegistry r;
  const std::vector<LogCurveData> curves = {log_curve("GR", T::GammaRay, {1, 2, 3})};
  auto log_run = [&](std::string id) {
    return outcome([&] { r.run_log_compute(id, curves, {{"curve", "GR"}}, {}, std::nullopt); });
  };
  EXPECT_EQ(log_run("core:moving_average"), "ok");
  for (std::string id : {"trajectory:smooth_inclination", "Core:moving_average", " core:moving_average",
                         "core:moving_average ", ""})
    EXPECT_EQ(log_run(id), "Validation error: unknown compute function '" + id + "'");
  EXPECT_EQ(outcome([&] { r.run_trajectory_compute("core:moving_average", {}, {}); }),
            "Validation error: unknown compute function 'core:moving_average'");
  EXPECT_EQ(outcome([&] { r.run_top_set_compute("trajectory:normalize_azimuth", {}, {}); }),
            "Validation error: unknown compute function 'trajectory:normalize_azimuth'");
  EXPECT_EQ(outcome([&] { r.run_pressure_compute("drilling:moving_average_value", {}, {}); }),
            "Validation error: unknown compute function 'drilling:moving_average_value'");
  EXPECT_EQ(outcome([&] { r.run_drilling_compute("pressure:moving_average", {}, {}); }),
            "Validation error: unknown compute function 'pressure:moving_average'");
  EXPECT_NE(r.find_log_function("core:gap_flag"), nullptr);
  EXPECT_EQ(r.find_log_function("tops:sort_by_depth"), nullptr);
  EXPECT_NE(r.find_top_set_function("tops:sort_by_depth"), nullptr);
}

TEST(ComputeRegistry, ChecksInOrderUnknownBindingParametersExecution) {
  ComputeRegistry r;
  const std::vector<LogCurveData> curves = {log_curve("GR", T::GammaRay, {kMissing, kMissing})};
  const ComputeParameters out_of_bounds = {{"window", V::Number(0)}};
  EXPECT_EQ(outcome([&] { r.run_log_compute("nope", curves, {}, out_of_bounds, std::nullopt); }),
            "Validation error: unknown compute function 'nope'");
  EXPECT_EQ(outcome([&] { r.run_log_compute("core:moving_average", curves, {}, out_of_bounds, std::nullopt); }),
            "Validation error: compute binding 'curve' is required");
  EXPECT_EQ(outcome([&] {
              r.run_log_compute("core:moving_average", curves, {{"curve", "GR"}}, out_of_bounds, std::nullopt);
            }),
            "Validation error: parameter 'window' must be >= 1");
  EXPECT_EQ(outcome([&] { r.run_log_compute("core:zscore_normalize", curves, {{"curve", "GR"}}, {}, std::nullopt); }),
            "Validation error: curve 'GR' has no numeric samples to normalize");
  EXPECT_EQ(outcome([&] { r.run_trajectory_compute("trajectory:smooth_inclination", {}, {{"window", V::Number(102)}}); }),
            "Validation error: parameter 'window' must be <= 101");
}

TEST(ComputeRegistry, ManifestOfALogRun) {
  ComputeRegistry r;
  const std::vector<LogCurveData> curves = {log_curve("DEPT", T::Depth, {1, 2, 3}),
                                            log_curve("GR_2", T::GammaRay, {10, kMissing, 30}, "gAPI")};
  const ComputeParameters params = {{"window", V::Number(3)}, {"undeclared", V::String("kept")}};
  const auto run = r.run_log_compute("core:moving_average", curves, {{"curve", "GR_2"}, {"extra", "DEPT"}}, params,
                                     std::nullopt);
  EXPECT_EQ(run.curve.curve_name, "MA");
  EXPECT_EQ(testing::bits_texts(run.curve.values), (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_EQ(json::to_compact(run.manifest),
            R"({"function_id":"core:moving_average","provider":"core","function_name":"Moving Average",)"
            R"("function_version":"1.0.0","operator_package":"quarvel-builtins","operator_package_version":"0.1.0",)"
            R"("operator_runtime":"host","deterministic":true,"source_asset_id":"","source_logical_asset_id":"",)"
            R"("inputs":[{"parameter_name":"curve","curve_name":"GR_2","semantic_type":"GammaRay"}],)"
            R"("parameters":{"undeclared":{"String":"kept"},"window":{"Number":3.0}},)"
            R"("output_curve_name":"MA","output_curve_type":"Computed","executed_at_unix_seconds":0})");
  // Defaults the function applied are not recorded; a given mnemonic names the output.
  const auto named = r.run_log_compute("core:gap_flag", curves, {{"curve", "GR_2"}}, {}, std::string("FLAGS"));
  EXPECT_TRUE(named.manifest.parameters.empty());
  EXPECT_EQ(named.curve.curve_name, "FLAGS");
  EXPECT_EQ(named.curve.original_mnemonic, "FLAGS");
  EXPECT_EQ(named.manifest.output_curve_name, "FLAGS");
}

TEST(ComputeRegistry, ManifestOfATopSetRun) {
  ComputeRegistry r;
  TopDataRow a, b;
  a.name = "B";
  a.top_depth = 2000;
  b.name = "A";
  b.top_depth = 1500;
  const std::vector<TopDataRow> rows = {a, b};
  const auto run = r.run_top_set_compute("tops:sort_by_depth", rows, {});
  ASSERT_EQ(run.rows.size(), 2u);
  EXPECT_EQ(run.rows[0].name, "A");
  EXPECT_EQ(rows[0].name, "B");  // the caller's rows are left as they were
  EXPECT_EQ(json::to_compact(run.manifest),
            R"({"function_id":"tops:sort_by_depth","provider":"tops","function_name":"Sort Tops by Depth",)"
            R"("function_version":"1.0.0","operator_package":"quarvel-builtins","operator_package_version":"0.1.0",)"
            R"("operator_runtime":"host","deterministic":true,"source_asset_id":"","source_logical_asset_id":"",)"
            R"("inputs":[{"parameter_name":"tops_rows","curve_name":"tops","semantic_type":"Computed"}],)"
            R"("parameters":{},"output_curve_name":"tops","output_curve_type":"Computed","executed_at_unix_seconds":0})");
  const struct {
    std::string parameter, label;
    ComputeExecutionManifest manifest;
  } others[] = {
      {"trajectory_rows", "trajectory", r.run_trajectory_compute("trajectory:normalize_azimuth", {}, {}).manifest},
      {"pressure_rows", "pressure",
       r.run_pressure_compute("pressure:moving_average", {}, {{"window", V::Number(3)}}).manifest},
      {"drilling_rows", "drilling", r.run_drilling_compute("drilling:normalize_event_kind", {}, {}).manifest},
  };
  for (const auto& o : others) {
    ASSERT_EQ(o.manifest.inputs.size(), 1u);
    EXPECT_EQ(o.manifest.inputs[0], (ComputeInputBinding{o.parameter, o.label, T::Computed}));
    EXPECT_EQ(o.manifest.output_curve_name, o.label);
  }
  EXPECT_EQ(others[1].manifest.parameters.at("window"), V::Number(3));
}

TEST(StructuredManifest, BuildsFromItsArguments) {
  ComputeRegistry r;
  const auto& f = *r.pressure_functions()[1];
  const auto m = structured_manifest(f.metadata(), "2.0.0", false, {{"x", V::Boolean(true)}}, "in", "out");
  EXPECT_EQ(m.function_id, "pressure:normalize_phase_labels");
  EXPECT_EQ(m.function_version, "2.0.0");
  EXPECT_FALSE(m.deterministic);
  EXPECT_EQ(m.inputs, (std::vector<ComputeInputBinding>{{"in", "out", T::Computed}}));
  EXPECT_EQ(m.output_curve_name, "out");
  EXPECT_EQ(m.output_curve_type, T::Computed);
  EXPECT_EQ(m.parameters.size(), 1u);
}

}  // namespace
}  // namespace quarvel_compute::registry
