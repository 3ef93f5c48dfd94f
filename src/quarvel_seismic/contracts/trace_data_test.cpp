// Seismic layouts and the trace-data descriptor.

#include "quarvel_seismic/contracts/trace_data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic {
namespace {

using contracts::testing::read_then_write;
namespace json = quarvel_platform::json;

// Walks the layouts by code and checks the strings, both name forms, the derived values and the
// group tests for each one.
TEST(SeismicLayoutTest, StringsPrintedNamesAndGroups) {
  struct Row {
    std::string json_name, printed;
    SeismicStackingState stacking;
    SeismicOrganization organization;
    SeismicAssetFamily family;
  };
  using St = SeismicStackingState;
  using O = SeismicOrganization;
  using F = SeismicAssetFamily;
  // The row position is the layout code, so the order has to match the enum. The middle eight rows
  // share the same derived values; the last one is the only row with an unknown stacking state.
  const std::vector<Row> rows = {
      {"post_stack3_d", "PostStack3D", St::PostStack, O::BinnedGrid, F::Volume},
      {"post_stack2_d", "PostStack2D", St::PostStack, O::BinnedGrid, F::Volume},
      {"pre_stack3_d_offset", "PreStack3DOffset", St::PreStack, O::GatherCollection, F::TraceSet},
      {"pre_stack3_d_angle", "PreStack3DAngle", St::PreStack, O::GatherCollection, F::TraceSet},
      {"pre_stack3_d_azimuth", "PreStack3DAzimuth", St::PreStack, O::GatherCollection, F::TraceSet},
      {"pre_stack3_d_unknown_axis", "PreStack3DUnknownAxis", St::PreStack, O::GatherCollection, F::TraceSet},
      {"pre_stack2_d_offset", "PreStack2DOffset", St::PreStack, O::GatherCollection, F::TraceSet},
      {"shot_gather_set", "ShotGatherSet", St::PreStack, O::GatherCollection, F::TraceSet},
      {"receiver_gather_set", "ReceiverGatherSet", St::PreStack, O::GatherCollection, F::TraceSet},
      {"cmp_gather_set", "CmpGatherSet", St::PreStack, O::GatherCollection, F::TraceSet},
      {"unstructured_trace_collection", "UnstructuredTraceCollection", St::Unknown, O::Unstructured, F::TraceSet},
  };
  // ASSERT ends the test here on a mismatch. The loop casts each row number to a layout, and a
  // twelfth row would produce a value with no enumerator and no entry in the printed names.
  ASSERT_EQ(rows.size(), 11u);
  for (std::size_t code = 0; code < rows.size(); ++code) {
    const auto l = static_cast<SeismicLayout>(code);
    const Row& r = rows[code];
    EXPECT_EQ(layout_code(l), code);
    // Writing and reading are checked apart, so a wrong name cannot pass by being wrong in the
    // same way in both directions.
    EXPECT_EQ(json::to_compact(l), "\"" + r.json_name + "\"");
    EXPECT_EQ(json::from_str<SeismicLayout>("\"" + r.json_name + "\""), l);
    EXPECT_EQ(printed_name(l), r.printed);
    EXPECT_EQ(stacking_state_for_layout(l), r.stacking) << r.json_name;
    EXPECT_EQ(organization_for_layout(l), r.organization) << r.json_name;
    EXPECT_EQ(seismic_asset_family_for_layout(l), r.family) << r.json_name;
    // The expected groups are spelled out as code numbers, independent of the enumerator names
    // used in is_offset_gather.
    EXPECT_EQ(is_offset_gather(l), code == 2 || code == 6);
    EXPECT_EQ(is_trace_matrix(l), code <= 9);
  }
  // The empty optional cannot be a table row, since the loop covers layouts that exist. It gives
  // the same family as a post-stack layout.
  EXPECT_EQ(seismic_asset_family_for_layout(std::nullopt), SeismicAssetFamily::Volume);
}

// Neither the printed name, nor a different placing of the underscore, nor the numeric code is
// accepted in place of the JSON string.
TEST(SeismicLayoutTest, ReadsOnlyTheExactStrings) {
  // The message lists the names in enum order, so this text changes with any added or moved
  // layout.
  const std::string list =
      "expected one of `post_stack3_d`, `post_stack2_d`, `pre_stack3_d_offset`, `pre_stack3_d_angle`, "
      "`pre_stack3_d_azimuth`, `pre_stack3_d_unknown_axis`, `pre_stack2_d_offset`, `shot_gather_set`, "
      "`receiver_gather_set`, `cmp_gather_set`, `unstructured_trace_collection`";
  EXPECT_EQ(read_then_write<SeismicLayout>(R"("PostStack3D")"), "error: unknown variant `PostStack3D`, " + list);
  EXPECT_EQ(read_then_write<SeismicLayout>(R"("post_stack_3d")"), "error: unknown variant `post_stack_3d`, " + list);
  // 0 is the code of PostStack3D, yet a number is refused by type before any name is looked up.
  EXPECT_EQ(read_then_write<SeismicLayout>("0"), "error: invalid type: integer `0`, expected enum SeismicLayout");
}

// Some of these enums use capitals in JSON and others lower case. Each refused string here differs
// from a valid one in its letter case or underscores, apart from the TraceOrdinal gather axis.
TEST(SeismicEnumerationsTest, LetterCaseIsPartOfTheFormat) {
  EXPECT_EQ(read_then_write<SeismicOrganization>(R"("BinnedGrid")"), R"("BinnedGrid")");
  EXPECT_EQ(read_then_write<SeismicOrganization>(R"("binned_grid")"),
            "error: unknown variant `binned_grid`, expected one of `BinnedGrid`, `GatherCollection`, `Unstructured`");
  EXPECT_EQ(read_then_write<SeismicSampleDomain>(R"("time")"), R"("time")");
  EXPECT_EQ(read_then_write<SeismicSampleDomain>(R"("Time")"),
            "error: unknown variant `Time`, expected `time` or `depth`");
  EXPECT_EQ(read_then_write<SeismicStackingState>(R"("Post_Stack")"),
            "error: unknown variant `Post_Stack`, expected one of `post_stack`, `pre_stack`, `unknown`");
  EXPECT_EQ(read_then_write<SeismicAxisRole>(R"("TraceOrdinal")"), R"("TraceOrdinal")");
  // The same string is a valid axis role just above but not a gather axis kind, so the two enums
  // cannot share one name list.
  EXPECT_EQ(read_then_write<SeismicGatherAxisKind>(R"("TraceOrdinal")"),
            "error: unknown variant `TraceOrdinal`, expected one of `Offset`, `Angle`, `Azimuth`, `Shot`, "
            "`Receiver`, `Cmp`, `Unknown`");
  EXPECT_EQ(read_then_write<SeismicAssetFamily>(R"("TraceSet")"), R"("TraceSet")");
}

// Written form of an inline dimension that was given only its role, label and count. The
// descriptor and dimension tests both use it, so a new dimension key has to be added here once.
const std::string kDimension =
    R"({"role":"Inline","label":"inline","start":null,"step":null,"count":3,"values":null,"unit":null})";
const std::string kUnits = R"({"sample":"ms","amplitude":null})";

TEST(SeismicTraceDataDescriptorTest, ReadsAndWritesEveryKey) {
  // Leaves out the three optional keys and the amplitude; every other key is needed for the
  // document to read.
  const std::string minimal =
      R"({"id":"survey.qmvol","label":"survey","stacking_state":"post_stack","organization":"BinnedGrid","layout":"post_stack3_d","dimensions":[],"sample_domain":"time","units":{"sample":"ms"}})";
  // The same document as written back: the optional keys appear as null, each at its place in the
  // field order and not at the end.
  const std::string minimal_written =
      R"({"id":"survey.qmvol","label":"survey","stacking_state":"post_stack","organization":"BinnedGrid","layout":"post_stack3_d","gather_axis_kind":null,"dimensions":[],"chunk_shape":null,"sample_domain":"time","units":)" +
      kUnits + R"(,"bin_grid":null})";
  // The second row shows that written text reads back to itself. In the long row the unknown keys
  // "x" and "unknown" are dropped at both levels, while absent values nested in the bin grid come
  // back as null. The identifier has to be a string, so an object with a "text" key is refused.
  // The last row lacks many required keys, yet the repeated label is what gets reported, because a
  // duplicate is detected before missing fields are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {minimal, minimal_written},
      {minimal_written, minimal_written},
      // clang-format off
      {R"({"id":"a","label":"a","stacking_state":"pre_stack","organization":"GatherCollection","layout":"pre_stack3_d_offset","gather_axis_kind":"Offset","dimensions":[{"role":"Inline","label":"inline","count":3,"x":1}],"chunk_shape":[1,1,50],"sample_domain":"depth","units":{"sample":"m","amplitude":"Pa"},"bin_grid":{"inline_axis":{"role":"Inline","label":"inline","count":3},"coordinate_reference":"EPSG:23031"},"unknown":{}})",
       R"({"id":"a","label":"a","stacking_state":"pre_stack","organization":"GatherCollection","layout":"pre_stack3_d_offset","gather_axis_kind":"Offset","dimensions":[)" +
           kDimension + R"(],"chunk_shape":[1,1,50],"sample_domain":"depth","units":{"sample":"m","amplitude":"Pa"},"bin_grid":{"inline_axis":)" +
           kDimension + R"(,"crossline_axis":null,"coordinate_reference":"EPSG:23031"}})"},
      {R"({"id":"a","label":"a","stacking_state":"post_stack","organization":"BinnedGrid","layout":"post_stack3_d","dimensions":[],"sample_domain":"time"})",
       "error: missing field `units`"},
      {R"({"id":"a","label":"a","stacking_state":"post_stack","organization":"BinnedGrid","layout":"post_stack3_d","sample_domain":"time","units":{"sample":"ms"}})",
       "error: missing field `dimensions`"},
      {R"({"id":"a","label":"a","stacking_state":"post_stack","organization":"BinnedGrid","layout":"post_stack3_d","dimensions":[],"units":{"sample":"ms"}})",
       "error: missing field `sample_domain`"},
      {R"({"id":{"text":"a"},"label":"a","stacking_state":"post_stack","organization":"BinnedGrid","layout":"post_stack3_d","dimensions":[],"sample_domain":"time","units":{"sample":"ms"}})",
       "error: invalid type: map, expected a string"},
      {R"({"id":5,"label":"a","stacking_state":"post_stack","organization":"BinnedGrid","layout":"post_stack3_d","dimensions":[],"sample_domain":"time","units":{"sample":"ms"}})",
       "error: invalid type: integer `5`, expected a string"},
      {R"({"id":"a","label":"a","stacking_state":"post_stack","organization":"BinnedGrid","layout":"post_stack3_d","dimensions":[],"chunk_shape":[1.5],"sample_domain":"time","units":{"sample":"ms"}})",
       // clang-format on
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"a","label":"a","label":"b"})", "error: duplicate field `label`"},
  };
  // The input is added to the failure output, since the expected text alone may not tell which row
  // failed.
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<SeismicTraceDataDescriptor>(input), expected) << input;
}

TEST(SeismicDimensionDescriptorTest, OptionalKeysAndArrayForm) {
  // In the array row the integers 0 and 4 become 0.0 and 4.0 in the floating-point fields, while
  // count stays 10. The row with six elements is refused even though the missing unit is optional:
  // that freedom holds for object keys, not for array positions.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"role":"Inline","label":"inline","count":3})", kDimension},
      {R"(["Sample","sample",0,4,10,[0,4],"ms"])",
       R"({"role":"Sample","label":"sample","start":0.0,"step":4.0,"count":10,"values":[0.0,4.0],"unit":"ms"})"},
      {R"(["Sample","sample",0,4,10,null])",
       "error: invalid length 6, expected struct SeismicDimensionDescriptor with 7 elements"},
      {R"({"role":"Inline","label":"inline"})", "error: missing field `count`"},
      {R"({"label":"inline","count":3})", "error: missing field `role`"},
      {R"({"role":"Inline","label":"inline","count":-3})", "error: invalid value: integer `-3`, expected u64"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<SeismicDimensionDescriptor>(input), expected) << input;
  // The same rule for a smaller record: amplitude may be missing as a key, but the array form
  // still needs both elements.
  EXPECT_EQ(read_then_write<SeismicUnits>(R"(["ms"])"),
            "error: invalid length 1, expected struct SeismicUnits with 2 elements");
  // Nulls fill all three positions, so the array has its full length and reads as an empty grid.
  EXPECT_EQ(read_then_write<SeismicBinGridDescriptor>(R"([null,null,null])"),
            R"({"inline_axis":null,"crossline_axis":null,"coordinate_reference":null})");
}

}  // namespace
}  // namespace quarvel_seismic
