// The trace-data descriptor derived from a volume descriptor.

#include "quarvel_seismic/contracts/descriptor_conversion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel_seismic {
namespace {

namespace json = quarvel_platform::json;
using contracts::domain::AxisSummaryF32;
using contracts::domain::AxisSummaryI32;
using contracts::domain::GatherAxisKind;
using contracts::domain::VolumeDescriptor;

// Base volume for the tests below. It is returned by value, so each test can change its own copy.
// Layout and gather axis kind are left unset, which makes the fallbacks visible.
VolumeDescriptor volume() {
  VolumeDescriptor v;
  v.id = {"survey.qmvol"};
  v.store_id = "store-1";
  v.label = "survey";
  // Agrees with the counts of the axis summaries below. The conversion takes its counts from those
  // summaries and does not read `shape`.
  v.shape = {10, 20, 100};
  v.chunk_shape = {8, 8, 100};
  v.sample_interval_ms = 4.0f;
  // Ten lines from 100 to 118 in steps of 2: 100 + 9 * 2 = 118.
  v.geometry.summary.inline_axis = AxisSummaryI32{10, 100, 118, 2, true};
  // The step is missing although 20 lines from 1000 to 1019 would imply 1; the result must show
  // null, not a computed step.
  v.geometry.summary.xline_axis = AxisSummaryI32{20, 1000, 1019, std::nullopt, false};
  // The samples run from 4 to 400 ms: 4 + 99 * 4 = 400.
  v.geometry.summary.sample_axis = AxisSummaryF32{100, 4.0f, 400.0f, 4.0f, true, std::string("ms")};
  // Set so that the first test can show it is not carried over: `coordinate_reference` in the bin
  // grid is still expected to be null.
  v.coordinate_reference_binding = contracts::domain::CoordinateReferenceBinding{
      contracts::domain::CoordinateReferenceDescriptor{"EPSG:23031", {}, {}, {}}, {}, {}, {}};
  return v;
}

// Compares the whole JSON text, so a change in key order, enum spelling or null handling fails
// here as well as a wrong value. The layout comes from the fallback, because the fixture sets
// none.
TEST(TraceDataDescriptorFromTest, PostStackVolume) {
  EXPECT_EQ(
      json::to_compact(trace_data_descriptor_from(volume())),
      // clang-format off
            R"({"id":"survey.qmvol","label":"survey","stacking_state":"post_stack","organization":"BinnedGrid","layout":"post_stack3_d","gather_axis_kind":null,)"
            R"("dimensions":[{"role":"Inline","label":"inline","start":100.0,"step":2.0,"count":10,"values":null,"unit":null},)"
            R"({"role":"Crossline","label":"crossline","start":1000.0,"step":null,"count":20,"values":null,"unit":null},)"
            R"({"role":"Sample","label":"sample","start":4.0,"step":4.0,"count":100,"values":null,"unit":"ms"}],)"
            R"("chunk_shape":[8,8,100],"sample_domain":"time","units":{"sample":"ms","amplitude":null},)"
            R"("bin_grid":{"inline_axis":{"role":"Inline","label":"inline","start":100.0,"step":2.0,"count":10,"values":null,"unit":null},)"
            R"("crossline_axis":{"role":"Crossline","label":"crossline","start":1000.0,"step":null,"count":20,"values":null,"unit":null},"coordinate_reference":null}})");
  // clang-format on
}

// Stacking state and organization have no input of their own; each row sets only the layout and
// checks what follows from it. The first row leaves it absent and must match an explicit
// PostStack3D.
TEST(TraceDataDescriptorFromTest, LayoutDecidesStackingAndOrganisation) {
  struct Row {
    std::optional<SeismicLayout> layout;
    SeismicLayout expected_layout;
    SeismicStackingState stacking;
    SeismicOrganization organization;
  };
  const std::vector<Row> rows = {
      {std::nullopt, SeismicLayout::PostStack3D, SeismicStackingState::PostStack, SeismicOrganization::BinnedGrid},
      {SeismicLayout::PostStack2D, SeismicLayout::PostStack2D, SeismicStackingState::PostStack,
       SeismicOrganization::BinnedGrid},
      {SeismicLayout::ShotGatherSet, SeismicLayout::ShotGatherSet, SeismicStackingState::PreStack,
       SeismicOrganization::GatherCollection},
      {SeismicLayout::PreStack2DOffset, SeismicLayout::PreStack2DOffset, SeismicStackingState::PreStack,
       SeismicOrganization::GatherCollection},
      {SeismicLayout::UnstructuredTraceCollection, SeismicLayout::UnstructuredTraceCollection,
       SeismicStackingState::Unknown, SeismicOrganization::Unstructured},
  };
  for (const auto& r : rows) {
    VolumeDescriptor v = volume();
    v.geometry.summary.layout = r.layout;
    const SeismicTraceDataDescriptor t = trace_data_descriptor_from(v);
    EXPECT_EQ(t.layout, r.expected_layout);
    EXPECT_EQ(t.stacking_state, r.stacking);
    EXPECT_EQ(t.organization, r.organization);
    // Gather layouts and unstructured collections also get exactly inline, crossline and sample.
    ASSERT_EQ(t.dimensions.size(), 3u);
  }
}

// Eight source kinds map onto seven results, since TraceOrdinal has no counterpart and joins
// Unknown.
TEST(TraceDataDescriptorFromTest, GatherAxisKindMapping) {
  const std::vector<std::pair<GatherAxisKind, SeismicGatherAxisKind>> rows = {
      {GatherAxisKind::Offset, SeismicGatherAxisKind::Offset},
      {GatherAxisKind::Angle, SeismicGatherAxisKind::Angle},
      {GatherAxisKind::Azimuth, SeismicGatherAxisKind::Azimuth},
      {GatherAxisKind::Shot, SeismicGatherAxisKind::Shot},
      {GatherAxisKind::Receiver, SeismicGatherAxisKind::Receiver},
      {GatherAxisKind::Cmp, SeismicGatherAxisKind::Cmp},
      {GatherAxisKind::TraceOrdinal, SeismicGatherAxisKind::Unknown},
      {GatherAxisKind::Unknown, SeismicGatherAxisKind::Unknown},
  };
  for (const auto& [from, to] : rows) {
    VolumeDescriptor v = volume();
    // Held constant over the rows, so a differing result can only come from the gather axis kind.
    v.geometry.summary.layout = SeismicLayout::PreStack3DOffset;
    v.geometry.summary.gather_axis_kind = from;
    // Filled with four real positions (0, 100, 200, 300), so that there is an axis the conversion
    // could wrongly add to the dimensions.
    v.geometry.summary.gather_axis = AxisSummaryF32{4, 0, 300, 100, true, "offset"};
    const SeismicTraceDataDescriptor t = trace_data_descriptor_from(v);
    // The field is optional, and an empty one does not equal Unknown, so the last two rows also
    // prove that a value was stored.
    EXPECT_EQ(t.gather_axis_kind, to);
    // The gather axis never becomes a dimension.
    ASSERT_EQ(t.dimensions.size(), 3u);
    EXPECT_EQ(t.dimensions[2].role, SeismicAxisRole::Sample);
  }
}

// Follows the sample units to their two destinations, the dimension and `units.sample`, which
// differ only when the units are absent.
TEST(TraceDataDescriptorFromTest, SampleAxisUnitsAndExactWidening) {
  VolumeDescriptor v = volume();
  // 0.1 has no exact float form. Widening must keep the float's own value, 0.10000000149011612 as
  // a double, and not round back to 0.1.
  v.geometry.summary.sample_axis = AxisSummaryF32{5, 0.1f, 0.5f, std::nullopt, false, std::nullopt};
  SeismicTraceDataDescriptor t = trace_data_descriptor_from(v);
  EXPECT_EQ(t.dimensions[2].unit, std::nullopt);
  EXPECT_EQ(t.units.sample, "ms");
  EXPECT_EQ(t.dimensions[2].step, std::nullopt);
  EXPECT_EQ(*t.dimensions[2].start, static_cast<double>(0.1f));
  EXPECT_NE(*t.dimensions[2].start, 0.1);
  EXPECT_EQ(json::to_compact(*t.dimensions[2].start), "0.10000000149011612");

  // Units that are present reach both destinations unchanged; "ms" replaces only absent ones.
  v.geometry.summary.sample_axis.units = std::string("");
  t = trace_data_descriptor_from(v);
  EXPECT_EQ(t.dimensions[2].unit, std::optional<std::string>(""));
  EXPECT_EQ(t.units.sample, "");

  // A length unit does not switch the sample domain, which stays Time.
  v.geometry.summary.sample_axis.units = std::string("m");
  t = trace_data_descriptor_from(v);
  EXPECT_EQ(t.sample_domain, SeismicSampleDomain::Time);
  EXPECT_EQ(t.units.sample, "m");
}

}  // namespace
}  // namespace quarvel_seismic
