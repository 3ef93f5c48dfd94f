// The execution manifest and its input bindings.

#include "quarvel_compute/functions/execution_manifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_compute/testing/json_outcome.hpp"

namespace quarvel_compute::functions {
namespace {
namespace execution_manifest_test {

using testing::read_then_write;
namespace json = quarvel_platform::json;

// Opening fields shared by many of the cases below. It ends in a comma so that a case can put
// further keys between it and the tail; neither part has the outer braces, which each case adds.
const std::string kHead =
    R"("function_id":"tops:sort_by_depth","provider":"tops","function_name":"Sort Tops","function_version":"1.0.0",)";
// The remaining fields, from deterministic to the time, with no comma at the end. A case that
// drops or breaks one of these cannot use it and spells the fields out.
const std::string kTail =
    R"("deterministic":true,"source_asset_id":"a1","source_logical_asset_id":"l1","inputs":[{"parameter_name":"tops_rows","curve_name":"tops","semantic_type":"Computed"}],"parameters":{},"output_curve_name":"tops","output_curve_type":"Computed","executed_at_unix_seconds":0)";

// Reads each document into a manifest and writes it back, so the expected text shows the defaults
// filled in, the field order and the number format, or else the reader's error.
TEST(ComputeExecutionManifestTest, ReadsAndWritesBack) {
  const std::string nulls = R"("operator_package":null,"operator_package_version":null,"operator_runtime":null,)";
  const std::string builtin =
      R"("operator_package":"quarvel-builtins","operator_package_version":"0.1.0","operator_runtime":"host",)";
  // Timestamp failures differ by cause: -1 is an integer outside the u64 range and gives an
  // invalid value, while 1.5 is not an integer and gives an invalid type. The duplicate case
  // repeats function_id right after the head, which already holds it. In the array form position
  // replaces the key, so the three operator items cannot be left out and stand as null; dropping
  // the last of the 15 items leaves 14 and fails.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The three operator keys are optional and written back as null.
      {"{" + kHead + kTail + "}", "{" + kHead + nulls + kTail + "}"},
      {"{" + kHead + builtin + kTail + "}", "{" + kHead + builtin + kTail + "}"},
      {"{" + kHead + R"("operator_runtime":"python",)" + kTail + "}",
       "{" + kHead + R"("operator_package":null,"operator_package_version":null,"operator_runtime":"python",)" + kTail +
           "}"},
      {"{" + kHead + R"("operator_runtime":"Host",)" + kTail + "}",
       "error: unknown variant `Host`, expected `host` or `python`"},
      // Parameters are written in key order.
      // clang-format off
      {R"({"function_id":"f","provider":"p","function_name":"n","function_version":"1","deterministic":false,"source_asset_id":"","source_logical_asset_id":"","inputs":[],"parameters":{"gr_min":{"Number":10},"gr_max":{"Number":120}},"output_curve_name":"VSH","output_curve_type":"VShale","executed_at_unix_seconds":1700000000})",
       R"({"function_id":"f","provider":"p","function_name":"n","function_version":"1","operator_package":null,"operator_package_version":null,"operator_runtime":null,"deterministic":false,"source_asset_id":"","source_logical_asset_id":"","inputs":[],"parameters":{"gr_max":{"Number":120.0},"gr_min":{"Number":10.0}},"output_curve_name":"VSH","output_curve_type":"VShale","executed_at_unix_seconds":1700000000})"},
      {"{" + kHead + R"("deterministic":true,"source_asset_id":"a","source_logical_asset_id":"l","parameters":{},"output_curve_name":"x","output_curve_type":"Computed","executed_at_unix_seconds":0})",
       "error: missing field `inputs`"},
      {"{" + kHead + R"("deterministic":true,"source_asset_id":"a","source_logical_asset_id":"l","inputs":[{"parameter_name":"curve","curve_name":"GR"}],"parameters":{},"output_curve_name":"x","output_curve_type":"Computed","executed_at_unix_seconds":0})",
       "error: missing field `semantic_type`"},
      {"{" + kHead + R"("deterministic":true,"source_asset_id":"a","source_logical_asset_id":"l","inputs":[],"parameters":{},"output_curve_name":"x","output_curve_type":"Computed","executed_at_unix_seconds":-1})",
       "error: invalid value: integer `-1`, expected u64"},
      {"{" + kHead + R"("deterministic":true,"source_asset_id":"a","source_logical_asset_id":"l","inputs":[],"parameters":{},"output_curve_name":"x","output_curve_type":"Computed","executed_at_unix_seconds":1.5})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {"{" + kHead + R"("deterministic":"yes","source_asset_id":"a","source_logical_asset_id":"l","inputs":[],"parameters":{},"output_curve_name":"x","output_curve_type":"Computed","executed_at_unix_seconds":0})",
       // clang-format on
       "error: invalid type: string \"yes\", expected a boolean"},
      {"{" + kHead + R"("function_id":"again",)" + kTail + "}", "error: duplicate field `function_id`"},
      // Array forms need every item.
      {R"(["f","p","n","1",null,null,null,true,"a","l",[],{},"x","Computed",7])",
       R"({"function_id":"f","provider":"p","function_name":"n","function_version":"1","operator_package":null,"operator_package_version":null,"operator_runtime":null,"deterministic":true,"source_asset_id":"a","source_logical_asset_id":"l","inputs":[],"parameters":{},"output_curve_name":"x","output_curve_type":"Computed","executed_at_unix_seconds":7})"},
      {R"(["f","p","n","1",null,null,null,true,"a","l",[],{},"x","Computed"])",
       "error: invalid length 14, expected struct ComputeExecutionManifest with 15 elements"},
  };
  // Streaming the input names the failing case, since all of them share this one assertion.
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<ComputeExecutionManifest>(input), expected) << input;
}

// Items are matched to fields by position: parameter name, curve name, semantic type.
TEST(ComputeInputBindingTest, ArrayFormNeedsThreeItems) {
  EXPECT_EQ(read_then_write<ComputeInputBinding>(R"(["curve","GR","GammaRay"])"),
            R"({"parameter_name":"curve","curve_name":"GR","semantic_type":"GammaRay"})");
  // Stopping after two items is reported as a length error, with both the count found and the
  // count needed.
  EXPECT_EQ(read_then_write<ComputeInputBinding>(R"(["curve","GR"])"),
            "error: invalid length 2, expected struct ComputeInputBinding with 3 elements");
  // A surplus item is not a length error. The reader takes its three items and reports what
  // remains as trailing characters.
  EXPECT_EQ(read_then_write<ComputeInputBinding>(R"(["curve","GR","GammaRay",1])"), "error: trailing characters");
}

TEST(RowComputationLabelsTest, OneBindingAndLabelPerRowFamily) {
  struct Row {
    AssetSemanticFamily family;
    std::optional<ComputeInputBinding> binding;
  };
  // In the four row families the parameter name and the label differ, as in tops_rows and tops, so
  // swapping them would fail. The last two rows expect no binding at all.
  const std::vector<Row> rows = {
      {AssetSemanticFamily::Trajectory,
       ComputeInputBinding{"trajectory_rows", "trajectory", CurveSemanticType::Computed}},
      {AssetSemanticFamily::TopSet, ComputeInputBinding{"tops_rows", "tops", CurveSemanticType::Computed}},
      {AssetSemanticFamily::PressureObservation,
       ComputeInputBinding{"pressure_rows", "pressure", CurveSemanticType::Computed}},
      {AssetSemanticFamily::DrillingObservation,
       ComputeInputBinding{"drilling_rows", "drilling", CurveSemanticType::Computed}},
      {AssetSemanticFamily::Log, std::nullopt},
      {AssetSemanticFamily::WellMarkerSet, std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(row_computation_binding(r.family), r.binding);
}

// Walks a manifest through its two stages: the computation's fields are set first, then the source
// ids and the time are added, and only then is the text compared.
TEST(ComputeExecutionManifestTest, BuiltInTopsRunIsCompletedByPublication) {
  ComputeExecutionManifest m;
  m.function_id = "tops:sort_by_depth";
  m.provider = "tops";
  m.function_name = "Sort Tops By Depth";
  m.function_version = std::string(kBuiltinFunctionVersion);
  m.operator_package = std::string(kBuiltinOperatorPackage);
  m.operator_package_version = std::string(kBuiltinOperatorPackageVersion);
  m.operator_runtime = OperatorRuntimeKind::Host;
  // The optional is dereferenced without a check, which relies on TopSet having a binding. The
  // same holds for the labels on the next line.
  m.inputs = {*row_computation_binding(AssetSemanticFamily::TopSet)};
  m.output_curve_name = std::string(row_computation_labels(AssetSemanticFamily::TopSet)->label);
  m.output_curve_type = CurveSemanticType::Computed;
  // Before this call the source ids are empty and the time is 0; comparing the text earlier would
  // show those values.
  complete_execution_manifest(m, "asset-1", "logical-1", 1700000000);
  EXPECT_EQ(json::to_pretty(m), R"({
  "function_id": "tops:sort_by_depth",
  "provider": "tops",
  "function_name": "Sort Tops By Depth",
  "function_version": "1.0.0",
  "operator_package": "quarvel-builtins",
  "operator_package_version": "0.1.0",
  "operator_runtime": "host",
  "deterministic": true,
  "source_asset_id": "asset-1",
  "source_logical_asset_id": "logical-1",
  "inputs": [
    {
      "parameter_name": "tops_rows",
      "curve_name": "tops",
      "semantic_type": "Computed"
    }
  ],
  "parameters": {},
  "output_curve_name": "tops",
  "output_curve_type": "Computed",
  "executed_at_unix_seconds": 1700000000
})");
  // Reading the printed text back must give an equal manifest; the defaulted equality compares
  // every member, including the nested binding.
  EXPECT_EQ(json::from_str<ComputeExecutionManifest>(json::to_pretty(m)), m);
}

}  // namespace execution_manifest_test
}  // namespace
}  // namespace quarvel_compute::functions
