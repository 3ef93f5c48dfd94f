/*
 * Checks the crop in two ways: as JSON, through a table of input, output and error, and as an
 * operation whose protocol answers are fixed. The protocol tests repeat their assertions on a
 * default crop and on one with its bounds filled in, so an answer that came to depend on the
 * bounds would fail for one of them.
 */
#include "quarvel_seismic/contracts/processing/subvolume.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::processing {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

TEST(SubvolumeCropTest, ReadsAndWrites) {
  // Keys may come out of order and are written in record order. Whole numbers are accepted for the
  // float bounds and gain a decimal, 800 to 800.0, but 1.5 is refused for an i32. The values
  // 2147483648 and -2147483649 lie one step outside the i32 range on either side.
  const std::vector<ReadCase> cases = {
      {R"({"z_max_ms":800,"z_min_ms":100,"xline_max":40,"xline_min":20,"inline_max":110,"inline_min":100,"note":1})",
       R"({"inline_min":100,"inline_max":110,"xline_min":20,"xline_max":40,"z_min_ms":100.0,"z_max_ms":800.0})", ""},
      // A minimum above its maximum is the engine's to refuse.
      {R"([200,100,-5,-9,0.5,0.25])",
       R"({"inline_min":200,"inline_max":100,"xline_min":-5,"xline_max":-9,"z_min_ms":0.5,"z_max_ms":0.25})", ""},
      {R"({"inline_min":1,"inline_max":2,"xline_min":3,"xline_max":4,"z_min_ms":5})", "", "missing field `z_max_ms`"},
      {R"([1,2,3,4,5])", "", "invalid length 5, expected struct SubvolumeCropOperation with 6 elements"},
      {R"([1,2,3,4,5,6,7])", "", "trailing characters"},
      {R"([2147483648,2,3,4,5,6])", "", "invalid value: integer `2147483648`, expected i32"},
      {R"([-2147483649,2,3,4,5,6])", "", "invalid value: integer `-2147483649`, expected i32"},
      {R"([1.5,2,3,4,5,6])", "", "invalid type: floating point `1.5`, expected i32"},
      {R"([1,2,3,4,"5",6])", "", "invalid type: string \"5\", expected f32"},
      {R"("crop")", "", "invalid type: string \"crop\", expected struct SubvolumeCropOperation"},
      {R"({"inline_min":1,"inline_min":1})", "", "duplicate field `inline_min`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<SubvolumeCropOperation>(c.input), testing::expected_outcome(c));
  }
}

TEST(SubvolumeCropTest, ProtocolIgnoresTheBounds) {
  // Enum values appear here under their C++ names, such as "SingleTrace", whereas the catalog
  // summary tested below writes "single_trace".
  const std::string profile =
      R"({"deterministic":true,"sample_dependency":"Pointwise","spatial_dependency":"SingleTrace",)"
      R"("inline_radius":0,"crossline_radius":0,"same_section_ephemeral_reuse_safe":false})";
  for (const auto& crop : {SubvolumeCropOperation{}, SubvolumeCropOperation{100, 200, 10, 20, 0.0f, 1500.0f}}) {
    EXPECT_EQ(crop.operator_id(), "subvolume_crop");
    // The free form must agree with the member.
    EXPECT_EQ(operator_id(crop), "subvolume_crop");
    EXPECT_EQ(compatibility(crop), ProcessingLayoutCompatibility::PostStackOnly);
    EXPECT_EQ(json::to_compact(dependency_profile(crop)), profile);
    EXPECT_EQ(json::from_str<SubvolumeCropOperation>(json::to_compact(crop)), crop);
  }
  EXPECT_EQ(kCropCatalogOperatorId, "crop");
}

TEST(SubvolumeCropTest, CatalogMetadataCarriesTheCatalogIdentifier) {
  for (const auto& crop : {SubvolumeCropOperation{}, SubvolumeCropOperation{1, 2, 3, 4, 5.0f, 6.0f}}) {
    auto m = catalog_metadata(crop);
    EXPECT_EQ(m.operator_id, "crop");
    EXPECT_EQ(m.compatibility, ProcessingLayoutCompatibility::PostStackOnly);
    EXPECT_TRUE(m.capabilities.trace_local_prefix_supported);
    EXPECT_TRUE(m.capabilities.terminal_only);
    EXPECT_EQ(json::to_compact(m.planner_hint_summary),
              R"({"preferred_partitioning":"full_volume","requires_full_volume":true,"checkpoint_safe":true,)"
              R"("memory_cost_class":"low","cpu_cost_class":"low","io_cost_class":"medium",)"
              R"("parallel_efficiency_class":"high"})");
    // A pointwise crop has no sample window, so the hint is null, but its key is still written.
    EXPECT_EQ(json::to_compact(m.dependency_profile_summary),
              R"({"deterministic":true,"sample_dependency":"pointwise","sample_window_ms_hint":null,)"
              R"("spatial_dependency":"single_trace","inline_radius":0,"crossline_radius":0,)"
              R"("same_section_ephemeral_reuse_safe":false})");
    // Ties the catalog's copy to the direct call, so the two cannot part unnoticed.
    EXPECT_EQ(planner_hints(crop), m.planner_hint_summary);
  }
}

}  // namespace
}  // namespace quarvel_seismic::contracts::processing
