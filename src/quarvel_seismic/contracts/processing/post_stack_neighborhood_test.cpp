/*
 * Checks the neighbourhood operations from two sides: their JSON form, through a table of accepted
 * and refused texts, and the answers they give to the catalogue and the planner. The later tests
 * run all three operations over one shared window, so that one expected text fits them all and a
 * difference between operations stands out. They also separate what follows the window, namely the
 * dependency profile and its summary, from what does not, namely the planner hints.
 */
#include "quarvel_seismic/contracts/processing/post_stack_neighborhood.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::processing {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

// As input, a window may be an object with its keys in any order or an array of three; both must
// be written back as the same object in declared order. The body of an operation has an array form
// too, in which every position has to be filled.
TEST(PostStackNeighborhoodOperationTest, ReadsAndWrites) {
  // The written form of `[24,1,1]`: the gate is a float and gains a `.0`, while the stepouts stay
  // integers.
  const std::string w = R"({"gate_ms":24.0,"inline_stepout":1,"xline_stepout":1})";
  const std::vector<ReadCase> cases = {
      {R"({"similarity":{"window":{"xline_stepout":1,"gate_ms":24,"inline_stepout":1}}})",
       R"({"similarity":{"window":)" + w + "}}", ""},
      // An extra key is skipped and dropped.
      {R"({"similarity":{"window":[24,1,1],"statistic":"rms"}})", R"({"similarity":{"window":)" + w + "}}", ""},
      {R"({"local_volume_stats":{"statistic":"variance","window":[24,1,1]}})",
       R"({"local_volume_stats":{"window":)" + w + R"(,"statistic":"variance"}})", ""},
      {R"({"dip":[[12.5,0,0],"abs_dip"]})",
       R"({"dip":{"window":{"gate_ms":12.5,"inline_stepout":0,"xline_stepout":0},"output":"abs_dip"}})", ""},
      // Values the engine refuses still read.
      {R"({"dip":{"window":{"gate_ms":-1,"inline_stepout":0,"xline_stepout":0},"output":"inline"}})",
       R"({"dip":{"window":{"gate_ms":-1.0,"inline_stepout":0,"xline_stepout":0},"output":"inline"}})", ""},
      {R"({"dip":{"window":[24,1,1]}})", "", "missing field `output`"},
      {R"({"local_volume_stats":{"window":[24,1,1]}})", "", "missing field `statistic`"},
      {R"({"similarity":{}})", "", "missing field `window`"},
      {R"({"similarity":{"window":{"inline_stepout":1,"xline_stepout":1}}})", "", "missing field `gate_ms`"},
      {R"({"similarity":{"window":{"gate_ms":24,"xline_stepout":1}}})", "", "missing field `inline_stepout`"},
      {R"({"Similarity":{"window":[24,1,1]}})", "",
       "unknown variant `Similarity`, expected one of `similarity`, `local_volume_stats`, `dip`"},
      {R"({"local_volume_stats":{"window":[24,1,1],"statistic":"median"}})", "",
       "unknown variant `median`, expected one of `mean`, `rms`, `variance`, `minimum`, `maximum`"},
      {R"({"dip":{"window":[24,1,1],"output":"Inline"}})", "",
       "unknown variant `Inline`, expected one of `inline`, `xline`, `azimuth`, `abs_dip`"},
      {R"({"similarity":{"window":[24,1]}})", "",
       "invalid length 2, expected struct PostStackNeighborhoodWindow with 3 elements"},
      {R"({"similarity":[]})", "",
       "invalid length 0, expected struct variant PostStackNeighborhoodProcessingOperation::Similarity with 1 element"},
      {R"({"local_volume_stats":[[24,1,1]]})", "",
       "invalid length 1, expected struct variant PostStackNeighborhoodProcessingOperation::LocalVolumeStats with 2 elements"},
      {R"({"dip":[[24,1,1]]})", "",
       "invalid length 1, expected struct variant PostStackNeighborhoodProcessingOperation::Dip with 2 elements"},
      {R"({"similarity":{"window":"wide"}})", "",
       "invalid type: string \"wide\", expected struct PostStackNeighborhoodWindow"},
      {R"({"dip":true})", "",
       "invalid type: boolean `true`, expected struct variant PostStackNeighborhoodProcessingOperation::Dip"},
      {R"({"similarity":{"window":[24,-1,1]}})", "", "invalid value: integer `-1`, expected u64"},
      {R"({"similarity":{"window":[24,1.5,1]}})", "", "invalid type: floating point `1.5`, expected u64"},
      {R"({"similarity":{"window":{"gate_ms":1,"gate_ms":2,"inline_stepout":1,"xline_stepout":1}}})", "",
       "duplicate field `gate_ms`"},
      {R"("similarity")", "", "invalid type: unit variant, expected struct variant"},
  };
  // Accepted and refused inputs share this loop, since the helper turns a read error into text
  // that can be compared like written output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<PostStackNeighborhoodProcessingOperation>(c.input),
              testing::expected_outcome(c));
  }
}

// Runs every query function on each operation and compares the full dependency profile, so an
// operation that departed from the shared answers would be named by its trace.
TEST(PostStackNeighborhoodOperationTest, ProtocolFollowsTheWindow) {
  // The stepouts differ on purpose of the check: with 2 and 0, swapping the inline and crossline
  // radii would change the expected text, which equal values would hide.
  const PostStackNeighborhoodWindow w{24.0f, 2, 0};
  const std::vector<std::pair<PostStackNeighborhoodProcessingOperation, std::string>> ops = {
      {Similarity{w}, "similarity"},
      {LocalVolumeStats{w, LocalVolumeStatistic::Rms}, "local_volume_stats"},
      {Dip{w, NeighborhoodDipOutput::Inline}, "dip"},
  };
  for (const auto& [op, id] : ops) {
    SCOPED_TRACE(id);
    EXPECT_EQ(operator_id(op), id);
    EXPECT_EQ(compatibility(op), ProcessingLayoutCompatibility::PostStackOnly);
    EXPECT_EQ(label(compatibility(op)), "post-stack only");
    EXPECT_EQ(scope(op), ProcessingOperatorScope::PostStackNeighborhood);
    EXPECT_EQ(label(scope(op)), "post-stack-neighborhood");
    // The profile writes its dependency kinds as `BoundedWindow` and `SectionNeighborhood`,
    // whereas the summary in the next test uses snake case. The two texts are not interchangeable.
    EXPECT_EQ(json::to_compact(dependency_profile(op)),
              R"({"deterministic":true,"sample_dependency":{"BoundedWindow":{"window_ms_hint":24.0}},)"
              R"("spatial_dependency":"SectionNeighborhood","inline_radius":2,"crossline_radius":0,)"
              R"("same_section_ephemeral_reuse_safe":true})");
    // The pretty form must read back to an equal operation, including the statistic or output
    // chosen above.
    EXPECT_EQ(json::from_str<PostStackNeighborhoodProcessingOperation>(json::to_pretty(op)), op);
  }
  // Zero stepouts must give radii of exactly zero, with no minimum applied. The profile still
  // reports a section neighbourhood, as that kind does not depend on the stepouts.
  auto zero = dependency_profile(Similarity{{24.0f, 0, 0}});
  EXPECT_EQ(zero.inline_radius, 0u);
  EXPECT_EQ(zero.crossline_radius, 0u);
}

// With the window held equal, everything in the metadata except the identifier must match across
// the three operations.
TEST(PostStackNeighborhoodOperationTest, CatalogMetadataIsSharedApartFromWindow) {
  // The expected hints are one constant for all operations; the three cost classes are high and
  // the parallel efficiency is low.
  const std::string hints =
      R"({"preferred_partitioning":"tile_group","requires_full_volume":false,"checkpoint_safe":true,)"
      R"("memory_cost_class":"high","cpu_cost_class":"high","io_cost_class":"high","parallel_efficiency_class":"low"})";
  const PostStackNeighborhoodWindow w{24.0f, 1, 1};
  // Each element names the variant type explicitly, because a braced list in a range-for must
  // deduce a single element type and three different structs would not give one.
  for (const PostStackNeighborhoodProcessingOperation& op :
       {PostStackNeighborhoodProcessingOperation{Similarity{w}},
        PostStackNeighborhoodProcessingOperation{LocalVolumeStats{w, LocalVolumeStatistic::Rms}},
        PostStackNeighborhoodProcessingOperation{Dip{w, NeighborhoodDipOutput::Inline}}}) {
    auto m = catalog_metadata(op);
    // Placed after the call because it takes its label from the result, copied into a string since
    // the identifier is a view.
    SCOPED_TRACE(std::string(m.operator_id));
    EXPECT_EQ(m.operator_id, operator_id(op));
    EXPECT_EQ(m.scope, ProcessingOperatorScope::PostStackNeighborhood);
    EXPECT_EQ(m.compatibility, ProcessingLayoutCompatibility::PostStackOnly);
    EXPECT_TRUE(m.capabilities.trace_local_prefix_supported);
    EXPECT_EQ(json::to_compact(m.planner_hint_summary), hints);
    // The summary flattens the nested sample dependency of the profile into a kind and a separate
    // `sample_window_ms_hint`, which still carries the gate of 24.
    EXPECT_EQ(json::to_compact(m.dependency_profile_summary),
              R"({"deterministic":true,"sample_dependency":"bounded_window","sample_window_ms_hint":24.0,)"
              R"("spatial_dependency":"section_neighborhood","inline_radius":1,"crossline_radius":1,)"
              R"("same_section_ephemeral_reuse_safe":true})");
  }
  // Operation, gate and stepouts all differ between the two sides, yet the hints must be equal,
  // which shows that planner_hints() reads none of them.
  EXPECT_EQ(planner_hints(Similarity{{1.0f, 0, 9}}), planner_hints(Dip{w, NeighborhoodDipOutput::AbsDip}));
}

}  // namespace
}  // namespace quarvel_seismic::contracts::processing
