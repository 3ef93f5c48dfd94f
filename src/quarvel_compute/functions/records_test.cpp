// Parameter values, input and computed curves, function metadata.

#include "quarvel_compute/functions/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarvel_compute/testing/json_outcome.hpp"

namespace quarvel_compute::functions {
namespace {

using testing::read_then_write;
namespace json = quarvel_platform::json;

// Checks what the compute value types give back from their accessors, what their JSON readers
// accept or refuse, and the exact text written for them. Most tables pass JSON through a read and
// a write and compare one string, which is either the compact output or "error: " followed by the
// reader's message. Expected texts therefore pin key order, number format and error wording at
// once. The tests share no state, so they can run in any order.
TEST(ComputeParameterValueTest, AccessorsAnswerOnlyForTheirVariant) {
  const auto zero = ComputeParameterValue::Number(0.0);
  // An optional compared with a plain value is equal only when it holds that value. This line
  // therefore fails if 0.0 is mistaken for absent, and the check on false below works the same
  // way.
  EXPECT_EQ(zero.as_f64(), 0.0);
  EXPECT_EQ(zero.as_str(), std::nullopt);
  EXPECT_EQ(zero.as_bool(), std::nullopt);
  const auto five_text = ComputeParameterValue::String("5");
  EXPECT_EQ(five_text.as_f64(), std::nullopt);
  EXPECT_EQ(five_text.as_str(), std::optional<std::string_view>("5"));
  const auto empty = ComputeParameterValue::String("");
  // The assertion stops the test before the dereference below, which would be undefined on an
  // empty optional. An empty string has to count as present.
  ASSERT_TRUE(empty.as_str().has_value());
  EXPECT_EQ(*empty.as_str(), "");
  const auto off = ComputeParameterValue::Boolean(false);
  EXPECT_EQ(off.as_bool(), false);
  EXPECT_EQ(off.as_str(), std::nullopt);
  EXPECT_EQ(ComputeParameterValue::Number(1.0).as_bool(), std::nullopt);
}

// A value is an object with exactly one key, which names the variant. Reading does not convert
// between kinds, so "5" is no number and 1 is no boolean. Integers are accepted for a number and
// come back as doubles, so 5 is written 5.0.
TEST(ComputeParameterValueTest, ReadsOneKeyObjectsOnly) {
  // The variant name is matched with its case, so `number` is unknown. A bare string is first
  // looked up as a name: "Other" fails as unknown, while "Number" is known and fails for having no
  // content. Objects with no key or two keys are refused as a map, before their content matters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"Number":5})", R"({"Number":5.0})"},
      {R"({"Number":-0.25})", R"({"Number":-0.25})"},
      {R"({"String":"linear"})", R"({"String":"linear"})"},
      {R"({"Boolean":true})", R"({"Boolean":true})"},
      {R"({"Number":"5"})", "error: invalid type: string \"5\", expected f64"},
      {R"({"Number":null})", "error: invalid type: null, expected f64"},
      {R"({"Boolean":1})", "error: invalid type: integer `1`, expected a boolean"},
      {R"({"String":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"number":5})", "error: unknown variant `number`, expected one of `Number`, `String`, `Boolean`"},
      {R"("Number")", "error: invalid type: unit variant, expected newtype variant"},
      {R"("Other")", "error: unknown variant `Other`, expected one of `Number`, `String`, `Boolean`"},
      {R"({"Number":5,"String":"x"})", "error: invalid type: map, expected enum ComputeParameterValue"},
      {R"({})", "error: invalid type: map, expected enum ComputeParameterValue"},
      {"5", "error: invalid type: integer `5`, expected enum ComputeParameterValue"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<ComputeParameterValue>(input), expected) << input;
}

// Parameter maps tolerate a repeated key, unlike record fields, where a repeat is an error. Here
// `window` arrives as 5 and then 7, and 7.0 is kept. `alpha` is written first although it was read
// second.
TEST(ComputeParameterValueTest, ParameterMapsAreWrittenInKeyOrderAndKeepTheLastRepeat) {
  EXPECT_EQ(
      read_then_write<ComputeParameters>(R"({"window":{"Number":5},"alpha":{"Boolean":true},"window":{"Number":7}})"),
      R"({"alpha":{"Boolean":true},"window":{"Number":7.0}})");
}

TEST(LogCurveDataTest, WritesNullForAbsentUnitAndNaN) {
  // JSON has no notation for NaN, so the writer puts null in its place and the array keeps its
  // length. Depth and value at the same index stay paired.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  LogCurveData c{"GR", "GR", std::nullopt, CurveSemanticType::GammaRay, {1000.0, nan}, {45.5, nan}};
  EXPECT_EQ(
      json::to_compact(c),
      R"({"curve_name":"GR","original_mnemonic":"GR","unit":null,"semantic_type":"GammaRay","depths":[1000.0,null],"values":[45.5,null]})");
}

// Covers both input shapes of the record: an object with named keys and an array read by position.
// In an object, `unit`, `description` and `semantic_parameters` may be left out, and an unknown
// key such as `x` is skipped. The array form needs all seven places filled, with null for an
// absent text.
TEST(ComputedCurveTest, ReadsItsDocument) {
  // The two short arrays fail differently because elements are read in order. With [1] in sixth
  // place the parameter map is refused before the length matters; with {} there, reading moves on
  // and finds no seventh element. Leaving `semantic_parameters` out gives an empty map, but an
  // explicit null is refused. In the second case `velocity_ratio_k` appears as 0.25 and then 0.5,
  // and 0.5 is written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"curve_name":"VSH","original_mnemonic":"VSH","semantic_type":"VShale","values":[0.5,null,1]})",
       // clang-format off
       R"({"curve_name":"VSH","original_mnemonic":"VSH","unit":null,"description":null,"semantic_type":"VShale","semantic_parameters":{},"values":[0.5,null,1.0]})"},
      {R"({"curve_name":"EI","original_mnemonic":"EI","unit":"m/s*g/cc","description":"EI","semantic_type":"ElasticImpedance","semantic_parameters":{"velocity_ratio_k":0.25,"incident_angle_deg":30,"velocity_ratio_k":0.5},"values":[],"x":1})",
       R"({"curve_name":"EI","original_mnemonic":"EI","unit":"m/s*g/cc","description":"EI","semantic_type":"ElasticImpedance","semantic_parameters":{"incident_angle_deg":30.0,"velocity_ratio_k":0.5},"values":[]})"},
      {R"(["A","A",null,null,"Computed",{},[1]])",
       R"({"curve_name":"A","original_mnemonic":"A","unit":null,"description":null,"semantic_type":"Computed","semantic_parameters":{},"values":[1.0]})"},
      {R"(["A","A",null,null,"Computed",[1]])", "error: invalid type: sequence, expected a map"},
      {R"(["A","A",null,null,"Computed",{}])", "error: invalid length 6, expected struct ComputedCurve with 7 elements"},
      // clang-format on
      {R"(["A","A",null,null,"Computed",{},[],1])", "error: trailing characters"},
      {R"({"curve_name":"A","original_mnemonic":"A","semantic_type":"Computed"})", "error: missing field `values`"},
      {R"({"curve_name":"A","original_mnemonic":"A","values":[]})", "error: missing field `semantic_type`"},
      {R"({"original_mnemonic":"A","semantic_type":"Computed","values":[]})", "error: missing field `curve_name`"},
      {R"({"curve_name":"A","original_mnemonic":"A","semantic_type":"Computed","values":[],"semantic_parameters":null})",
       "error: invalid type: null, expected a map"},
      {R"({"curve_name":"A","original_mnemonic":"A","semantic_type":"Computed","values":null})",
       "error: invalid type: null, expected a sequence"},
      {R"({"curve_name":"A","original_mnemonic":"A","semantic_type":"Computed","values":[],"values":[]})",
       "error: duplicate field `values`"},
  };
  for (const auto& [input, expected] : cases) {
    // The curve has no writer of its own in the system; the tree form shows
    // what was read.
    std::string got;
    // Reading and writing share one try block so that either result ends up in `got`, and one
    // comparison serves good and bad inputs. Another exception type would escape and fail the
    // test.
    try {
      const ComputedCurve c = json::from_str<ComputedCurve>(input);
      got = json::to_compact(c);
    } catch (const json::Error& e) {
      got = "error: " + e.message();
    }
    EXPECT_EQ(got, expected) << input;
  }
}

TEST(ComputedCurveTest, NullValuesStayAbsent) {
  const auto c = json::from_str<ComputedCurve>(
      R"({"curve_name":"A","original_mnemonic":"B","semantic_type":"Computed","values":[null,2]})");
  // A fatal check, because the lines below index the vector. The null must keep its slot: dropping
  // it would leave size 1 and move 2.0 to index 0.
  ASSERT_EQ(c.values.size(), 2u);
  EXPECT_FALSE(c.values[0].has_value());
  EXPECT_EQ(c.values[1], 2.0);
  EXPECT_FALSE(c.unit.has_value());
  EXPECT_FALSE(c.description.has_value());
  EXPECT_TRUE(c.semantic_parameters.empty());
}

TEST(ComputeFunctionMetadataTest, WritesEveryKey) {
  // The members are set by position, and most are strings, so swapping two of them would still
  // compile. The distinct texts let the comparison below show such a swap. The final {} is the
  // empty tag list, written as [] and not left out.
  ComputeFunctionMetadata m{
      "core:moving_average",       "core", "Moving Average", "Transforms", "Smooths a curve.", "MA",
      CurveSemanticType::Computed, {}};
  EXPECT_EQ(
      json::to_compact(m),
      R"({"id":"core:moving_average","provider":"core","name":"Moving Average","category":"Transforms","description":"Smooths a curve.","default_output_mnemonic":"MA","output_curve_type":"Computed","tags":[]})");
}

}  // namespace
}  // namespace quarvel_compute::functions
