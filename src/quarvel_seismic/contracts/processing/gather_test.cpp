/*
 * Pins the JSON forms of the gather operations and the fixed facts the catalog takes from them.
 * The first two tests send operations through the reader and the writer, including refused input
 * and its exact messages. The last two build one operation per alternative and compare its
 * metadata with literal JSON, so a renamed enumerator or a reordered field shows up as a text
 * difference. The velocity scan is checked with the same text builders as the operations.
 */
#include "quarvel_seismic/contracts/processing/gather.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::processing {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

// Already in written form, with 2000.0 rather than 2000, so the same text can stand in an input
// and in an expected output.
const std::string kConst = R"({"constant_velocity":{"velocity_m_per_s":2000.0}})";

// Each row gives an input, the text expected after reading and writing it again, and the message
// expected on refusal. Accepted rows fill the second, refused rows the third. Output fields follow
// the record order, whatever order the input had.
TEST(GatherOperationTest, ReadsAndWrites) {
  // A JSON array fills fields by position: [null,100] leaves min_offset unset and sets max_offset
  // to 100. Likewise [[0,1000],[1500,2500]] is a list of times followed by a list of velocities,
  // not two time-velocity points. Offset bounds may be missing, but a missing field of the other
  // two operations is refused.
  const std::vector<ReadCase> cases = {
      {R"({"nmo_correction":{"interpolation":"linear","velocity_model":{"constant_velocity":{"velocity_m_per_s":2000}}}})",
       R"({"nmo_correction":{"velocity_model":)" + kConst + R"(,"interpolation":"linear"}})", ""},
      {R"({"nmo_correction":[{"time_velocity_pairs":[[0,1000],[1500,2500]]},"linear"]})",
       R"({"nmo_correction":{"velocity_model":{"time_velocity_pairs":{"times_ms":[0.0,1000.0],"velocities_m_per_s":[1500.0,2500.0]}},"interpolation":"linear"}})",
       ""},
      {R"({"stretch_mute":{"velocity_model":{"velocity_asset_reference":{"asset_id":""}},"max_stretch_ratio":0.3}})",
       R"({"stretch_mute":{"velocity_model":{"velocity_asset_reference":{"asset_id":""}},"max_stretch_ratio":0.3}})",
       ""},
      {R"({"offset_mute":{"max_offset":2500}})", R"({"offset_mute":{"max_offset":2500.0}})", ""},
      {R"({"offset_mute":{"min_offset":null,"max_offset":10}})", R"({"offset_mute":{"max_offset":10.0}})", ""},
      {R"({"offset_mute":{"max_offset":10,"min_offset":-5}})",
       R"({"offset_mute":{"min_offset":-5.0,"max_offset":10.0}})", ""},
      {R"({"offset_mute":{}})", R"({"offset_mute":{}})", ""},
      {R"({"offset_mute":[]})", R"({"offset_mute":{}})", ""},
      {R"({"offset_mute":[100]})", R"({"offset_mute":{"min_offset":100.0}})", ""},
      {R"({"offset_mute":[null,100]})", R"({"offset_mute":{"max_offset":100.0}})", ""},
      // Refusals.
      {R"({"nmo_correction":{"velocity_model":)" + kConst + "}}", "", "missing field `interpolation`"},
      {R"({"stretch_mute":{"velocity_model":)" + kConst + "}}", "", "missing field `max_stretch_ratio`"},
      {R"({"stretch_mute":{"max_stretch_ratio":0.3}})", "", "missing field `velocity_model`"},
      {R"({"nmo_correction":{"velocity_model":)" + kConst + R"(,"interpolation":"Linear"}})", "",
       "unknown variant `Linear`, expected `linear`"},
      {R"({"nmo_correction":{"velocity_model":)" + kConst + R"(,"interpolation":"cubic"}})", "",
       "unknown variant `cubic`, expected `linear`"},
      {R"({"nmo":{}})", "", "unknown variant `nmo`, expected one of `nmo_correction`, `stretch_mute`, `offset_mute`"},
      {R"({"nmo_correction":[)" + kConst + "]}", "",
       "invalid length 1, expected struct variant GatherProcessingOperation::NmoCorrection with 2 elements"},
      {R"({"stretch_mute":[)" + kConst + "]}", "",
       "invalid length 1, expected struct variant GatherProcessingOperation::StretchMute with 2 elements"},
      {R"({"offset_mute":[1,2,3]})", "", "trailing characters"},
      {R"({"offset_mute":"none"})", "",
       "invalid type: string \"none\", expected struct variant GatherProcessingOperation::OffsetMute"},
      {R"({"stretch_mute":5})", "",
       "invalid type: integer `5`, expected struct variant GatherProcessingOperation::StretchMute"},
      {R"("offset_mute")", "", "invalid type: unit variant, expected struct variant"},
      {R"({"offset_mute":{"max_offset":1,"max_offset":2}})", "", "duplicate field `max_offset`"},
      {R"({"stretch_mute":{"velocity_model":"constant_velocity","max_stretch_ratio":0.3}})", "",
       "invalid type: unit variant, expected struct variant"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure message, since the loop goes on after a failed EXPECT.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<GatherProcessingOperation>(c.input), testing::expected_outcome(c));
  }
}

// The float 0.3f is not exactly 0.3. Converted to a value tree it shows its widened double,
// 0.30000001192092896, where the direct writer in the test above prints 0.3.
TEST(GatherOperationTest, IdentityFormWidensAndOmitsUnsetBounds) {
  GatherProcessingOperation stretch = StretchMute{models::ConstantVelocity{2000.0f}, 0.3f};
  EXPECT_EQ(
      json::to_compact(json::to_value(stretch), json::FloatStyle::SignedExponent),
      R"({"stretch_mute":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000.0}},"max_stretch_ratio":0.30000001192092896}})");
  // The unset lower bound must vanish from the text instead of appearing as null.
  GatherProcessingOperation mute = OffsetMute{std::nullopt, 2500.0f};
  EXPECT_EQ(json::to_compact(json::to_value(mute)), R"({"offset_mute":{"max_offset":2500.0}})");
}

TEST(GatherOperationTest, ProtocolPerOperation) {
  // The full profile spells its enumerators as "WholeTrace" and "GatherNeighborhood"; the catalog
  // summary checked in the next test uses "whole_trace" and "gather_neighborhood" and adds a
  // window hint.
  const std::string whole =
      R"({"deterministic":true,"sample_dependency":"WholeTrace","spatial_dependency":"GatherNeighborhood",)"
      R"("inline_radius":0,"crossline_radius":0,"same_section_ephemeral_reuse_safe":false})";
  const std::string pointwise =
      R"({"deterministic":true,"sample_dependency":"Pointwise","spatial_dependency":"GatherNeighborhood",)"
      R"("inline_radius":0,"crossline_radius":0,"same_section_ephemeral_reuse_safe":false})";
  struct Row {
    GatherProcessingOperation op;
    std::string id;
    std::string profile;
  };
  // One row per alternative of the variant. A new operation needs a row here and in the catalog
  // test, as nothing ties these tables to the variant's size.
  const std::vector<Row> rows = {
      {NmoCorrection{models::ConstantVelocity{2000.0f}, GatherInterpolationMode::Linear}, "nmo_correction", whole},
      {StretchMute{models::TimeVelocityPairs{{0.0f}, {1500.0f}}, 0.5f}, "stretch_mute", whole},
      {OffsetMute{0.0f, 2500.0f}, "offset_mute", pointwise},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(operator_id(row.op), row.id);
    EXPECT_EQ(compatibility(row.op), ProcessingLayoutCompatibility::PreStackOffsetOnly);
    EXPECT_EQ(label(compatibility(row.op)), "prestack offset only");
    EXPECT_EQ(scope(row.op), ProcessingOperatorScope::GatherMatrix);
    EXPECT_EQ(label(scope(row.op)), "gather-matrix");
    EXPECT_EQ(json::to_compact(dependency_profile(row.op)), row.profile);
    // The round trip compares floats exactly. The numbers in the rows, such as 0.5 and 2500, are
    // exactly representable, so rounding cannot disturb it.
    EXPECT_EQ(json::from_str<GatherProcessingOperation>(json::to_pretty(row.op)), row.op);
  }
}

TEST(GatherOperationTest, CatalogMetadataPerOperation) {
  // The checkpoint argument comes last but is placed before the costs in the text. It goes in
  // without quotes because it is a JSON boolean, whereas the cost classes are strings.
  auto hints = [](const char* memory, const char* cpu, const char* io, const char* checkpoint) {
    return std::string(R"({"preferred_partitioning":"gather_group","requires_full_volume":false,"checkpoint_safe":)") +
           checkpoint + R"(,"memory_cost_class":")" + memory + R"(","cpu_cost_class":")" + cpu +
           R"(","io_cost_class":")" + io + R"(","parallel_efficiency_class":"medium"})";
  };
  // Only the sample dependency varies between the operations. The unset window hint is written as
  // null here, unlike the unset bounds of an offset mute, which are left out.
  auto summary = [](const char* sample) {
    return std::string(R"({"deterministic":true,"sample_dependency":")") + sample +
           R"(","sample_window_ms_hint":null,"spatial_dependency":"gather_neighborhood","inline_radius":0,)"
           R"("crossline_radius":0,"same_section_ephemeral_reuse_safe":false})";
  };
  const std::vector<std::tuple<GatherProcessingOperation, std::string, std::string>> rows = {
      {NmoCorrection{models::ConstantVelocity{2000.0f}, GatherInterpolationMode::Linear},
       hints("medium", "high", "medium", "true"), summary("whole_trace")},
      {StretchMute{models::ConstantVelocity{2000.0f}, 0.3f}, hints("medium", "high", "medium", "true"),
       summary("whole_trace")},
      {OffsetMute{0.0f, 2500.0f}, hints("low", "low", "low", "true"), summary("pointwise")},
  };
  for (const auto& [op, expected_hints, expected_summary] : rows) {
    auto m = catalog_metadata(op);
    SCOPED_TRACE(std::string(m.operator_id));
    EXPECT_EQ(m.operator_id, operator_id(op));
    EXPECT_EQ(m.scope, ProcessingOperatorScope::GatherMatrix);
    EXPECT_EQ(m.compatibility, ProcessingLayoutCompatibility::PreStackOffsetOnly);
    EXPECT_TRUE(m.capabilities.trace_local_prefix_supported);
    EXPECT_EQ(json::to_compact(m.planner_hint_summary), expected_hints);
    EXPECT_EQ(json::to_compact(m.dependency_profile_summary), expected_summary);
  }

  // The scan is no variant alternative and cannot join the table. Its expected hints are those of
  // the moveout operations with checkpoint safety turned to false, and its summary is the
  // whole-trace one.
  auto scan = velocity_scan_catalog_metadata();
  EXPECT_EQ(scan.analysis_kind, "velocity_scan");
  EXPECT_EQ(scan.output_kind, "semblance_panel");
  EXPECT_EQ(scan.compatibility, ProcessingLayoutCompatibility::PreStackOffsetOnly);
  EXPECT_FALSE(scan.capabilities.preview_supported);
  EXPECT_TRUE(scan.capabilities.autopick_output_supported);
  EXPECT_EQ(json::to_compact(scan.planner_hint_summary), hints("medium", "high", "medium", "false"));
  EXPECT_EQ(json::to_compact(scan.dependency_profile_summary), summary("whole_trace"));
}

}  // namespace
}  // namespace quarvel_seismic::contracts::processing
