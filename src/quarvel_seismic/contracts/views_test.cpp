// Section, gather and preview views, their byte arrays, display defaults
// and labels, and horizon styles.

#include "quarvel_seismic/contracts/views.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::views {
namespace {

using contracts::testing::read_then_write;
namespace json = quarvel_platform::json;

// Samples of one array are written as a single flat list, least significant byte first. For
// example 1.0f has the bits 0x3F800000, so its bytes come out as 0, 0, 128, 63.
TEST(ByteArraysTest, KnownIeeeEncodings) {
  EXPECT_EQ(json::to_compact(F32LeSamples{{1.0f}}), "[0,0,128,63]");
  EXPECT_EQ(json::to_compact(F64LeSamples{{1.0}}), "[0,0,0,0,0,0,240,63]");
  EXPECT_EQ(json::to_compact(F32LeSamples{{-2.0f, 0.5f}}), "[0,0,0,192,0,0,0,63]");
  // Negative zero equals 0.0 by value but keeps its sign bit, seen as 128 in the last byte.
  EXPECT_EQ(json::to_compact(F64LeSamples{{-0.0}}), "[0,0,0,0,0,0,0,128]");
  EXPECT_EQ(json::to_compact(F64LeSamples{}), "[]");
  EXPECT_EQ(json::from_str<F64LeSamples>("[0,0,0,0,0,0,240,63,0,0,0,0,0,0,0,192]"), (F64LeSamples{{1.0, -2.0}}));
  EXPECT_EQ(json::from_str<F32LeSamples>("[0,0,128,63]"), (F32LeSamples{{1.0f}}));
  // The bytes spell 0x7FF8000000000000, a quiet NaN. It is checked with isnan because a NaN never
  // equals itself as a number.
  const auto nan = json::from_str<F64LeSamples>("[0,0,0,0,0,0,248,127]");
  ASSERT_EQ(nan.values.size(), 1u);
  EXPECT_TRUE(std::isnan(nan.values[0]));
  EXPECT_EQ(read_then_write<F64LeSamples>("[0,0,0]"), "error: invalid length 3, expected a multiple of 8 bytes");
  // There are eight elements here, so the length is right and the failure comes from 256 not
  // fitting in a byte.
  EXPECT_EQ(read_then_write<F64LeSamples>("[0,0,0,0,0,0,0,256]"), "error: invalid value: integer `256`, expected u8");
  EXPECT_EQ(read_then_write<F64LeSamples>("{}"), "error: invalid type: map, expected a sequence");
}

// Builds a consistent section of three traces with two samples each: the horizontal axis holds one
// value per trace and the sample axis one per sample. The inline and xline axes stay unset, so the
// test below can see how absent members are written.
SectionView crossline_section() {
  SectionView v;
  v.dataset_id = {"survey.qmvol"};
  v.axis = SectionAxis::Xline;
  // The index counts from 0, so this is the second crossline of the axis, and its line number is
  // 2001.
  v.coordinate = {1, 2001.0};
  v.traces = 3;
  v.samples = 2;
  v.horizontal_axis_f64le.values = {100.0, 101.0, 102.0};
  v.sample_axis_f32le.values = {0.0f, 4.0f};
  // Holds traces times samples values, 3 * 2 = 6, with both samples of a trace side by side: each
  // trace is 1 then 0.
  v.amplitudes_f32le.values = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  v.units = section_units(v.axis, std::string("ms"));
  v.metadata = section_metadata(std::string("store-1"), std::nullopt, "Source", "Time");
  v.display_defaults = default_section_display_defaults();
  return v;
}

// Fixes the key order and shows that absent optionals are written as null instead of being left
// out. The first horizontal value, 100.0, has the bits 0x4059000000000000 and so ends in the bytes
// 89, 64.
TEST(SectionViewTest, WritesThirteenKeysWithByteArrays) {
  const SectionView v = crossline_section();
  const std::string one_f64 = "0,0,0,0,0,0,240,63";
  EXPECT_EQ(
      json::to_compact(v),
      R"({"dataset_id":"survey.qmvol","axis":"xline","coordinate":{"index":1,"value":2001.0},"traces":3,"samples":2,)"
      R"("horizontal_axis_f64le":[0,0,0,0,0,0,89,64,0,0,0,0,0,64,89,64,0,0,0,0,0,128,89,64],)"
      R"("inline_axis_f64le":null,"xline_axis_f64le":null,"sample_axis_f32le":[0,0,0,0,0,0,128,64],)"
      R"("amplitudes_f32le":[0,0,128,63,0,0,0,0,0,0,128,63,0,0,0,0,0,0,128,63,0,0,0,0],)"
      R"("units":{"horizontal":"inline","sample":"ms","amplitude":"amplitude"},)"
      R"("metadata":{"store_id":"store-1","derived_from":null,"notes":["kind:Source","sample_axis_domain:Time"]},)"
      R"("display_defaults":{"gain":1.0,"clip_min":null,"clip_max":null,"render_mode":"heatmap","colormap":"grayscale","polarity":"normal"}})");
  const json::Value tree = json::to_value(v);
  // Element counts are bytes, not samples: 3 doubles * 8 = 24, 2 floats * 4 = 8 and 6 floats * 4 =
  // 24.
  EXPECT_EQ(tree.find("horizontal_axis_f64le")->items().size(), 24u);
  EXPECT_EQ(tree.find("sample_axis_f32le")->items().size(), 8u);
  EXPECT_EQ(tree.find("amplitudes_f32le")->items().size(), 24u);
}

TEST(SectionViewTest, BuilderRules) {
  // The horizontal unit is the opposite line direction: traces of an inline section are told apart
  // by their xline numbers.
  EXPECT_EQ(section_units(SectionAxis::Inline, std::string("m")),
            (SectionUnits{std::string("xline"), std::string("m"), std::string("amplitude")}));
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD (bytes EF BF BD) while the
  // text around it stays. In these literals the dot ends the hex escape; a hex digit in its place
  // would be read as part of it.
  const SectionMetadata derived =
      section_metadata(std::string("s2"), std::string("/stores/src\xff.qmvol"), "Derived", "Depth");
  EXPECT_EQ(derived.derived_from, std::optional<std::string>("/stores/src\xEF\xBF\xBD.qmvol"));
  EXPECT_EQ(derived.notes, (std::vector<std::string>{"kind:Derived", "sample_axis_domain:Depth"}));
  // Printed names are capitalised, unlike the lower-case JSON names, so the two cannot be swapped.
  EXPECT_EQ(printed_name(SectionAxis::Inline), "Inline");
  EXPECT_EQ(printed_name(SectionAxis::Xline), "Xline");
  EXPECT_EQ(printed_name(GatherSampleDomain::Time), "Time");
  EXPECT_EQ(printed_name(GatherSampleDomain::Depth), "Depth");
}

TEST(SectionAxisTest, ReadsExactNamesAndIsRequiredInRequests) {
  // Matching is case-sensitive and knows no aliases: "Inline" and "crossline" are both refused,
  // with the accepted names listed in the message.
  EXPECT_EQ(read_then_write<SectionAxis>(R"("xline")"), R"("xline")");
  EXPECT_EQ(read_then_write<SectionAxis>(R"("Inline")"),
            "error: unknown variant `Inline`, expected `inline` or `xline`");
  EXPECT_EQ(read_then_write<SectionAxis>(R"("crossline")"),
            "error: unknown variant `crossline`, expected `inline` or `xline`");
}

// The gather is checked inside its preview wrapper, so one comparison covers the gather's keys and
// the two that the preview adds after it. The sample domain is not set and appears as its default,
// "time".
TEST(GatherViewTest, WritesTwelveKeys) {
  GatherView g;
  g.dataset_id = {"gathers.qmgath"};
  // The fraction of 340.5 is dropped, giving "xline 340" in the expected text.
  g.label = gather_view_label(1200.0, 340.5);
  // This kind has two spellings in the output: "trace_ordinal" as the axis kind and "trace" as the
  // horizontal unit.
  g.gather_axis_kind = domain::GatherAxisKind::TraceOrdinal;
  g.traces = 1;
  g.samples = 1;
  g.horizontal_axis_f64le.values = {1.0};
  g.sample_axis_f32le.values = {1.0f};
  g.amplitudes_f32le.values = {1.0f};
  g.units = gather_units(g.gather_axis_kind);
  g.metadata = gather_metadata(std::string("g1"), std::string("/p/src.qmgath"), "Derived",
                               quarvel_seismic::SeismicLayout::PreStack3DOffset);
  g.display_defaults = default_section_display_defaults();
  EXPECT_EQ(
      json::to_compact(GatherPreviewView{g, gather_preview_label(std::nullopt, {}, {}), true}),
      // clang-format off
            R"({"gather":{"dataset_id":"gathers.qmgath","label":"inline 1200 xline 340","gather_axis_kind":"trace_ordinal","sample_domain":"time","traces":1,"samples":1,)"
            R"("horizontal_axis_f64le":[0,0,0,0,0,0,240,63],"sample_axis_f32le":[0,0,128,63],"amplitudes_f32le":[0,0,128,63],)"
            R"("units":{"horizontal":"trace","sample":"ms","amplitude":"amplitude"},)"
            R"("metadata":{"store_id":"g1","derived_from":"/p/src.qmgath","notes":["kind:Derived","layout:PreStack3DOffset"]},)"
            R"("display_defaults":{"gain":1.0,"clip_min":null,"clip_max":null,"render_mode":"heatmap","colormap":"grayscale","polarity":"normal"}},"processing_label":"gather-processing","preview_ready":true})");
  // clang-format on
  // Gather labels carry the line numbers truncated toward zero to 32 bits.
  EXPECT_EQ(gather_view_label(-5.7, 0.25), "inline -5 xline 0");
  // Numbers beyond 32 bits stop at the largest integer, 2147483647, and NaN becomes 0, so a label
  // can always be built.
  EXPECT_EQ(gather_view_label(1e12, std::nan("")), "inline 2147483647 xline 0");
}

// The two label rules treat spaces differently: a section keeps a usable name exactly as given,
// while a gather trims it. Both take a name made of spaces as no name.
TEST(PreviewLabelsTest, SectionAndGatherFallbacks) {
  using K = SectionPreviewKind;
  struct Row {
    std::optional<std::string> name;
    K kind;
    std::string expected;
  };
  // Absent, empty and all-space names lead to the fallback of the row's kind; the last row keeps
  // its outer spaces.
  const std::vector<Row> rows = {
      {std::nullopt, K::TraceLocal, "trace-local processing"},
      {"   ", K::TraceLocal, "trace-local processing"},
      {std::nullopt, K::Subvolume, "subvolume processing"},
      {"", K::PostStackNeighborhood, "post-stack neighborhood processing"},
      {" My AGC ", K::TraceLocal, " My AGC "},
  };
  for (const auto& r : rows) EXPECT_EQ(section_preview_label(r.name, r.kind), r.expected);
  const std::vector<std::string> trace_local = {"agc_rms", "bandpass"};
  const std::vector<std::string> gather = {"nmo_correction"};
  EXPECT_EQ(gather_preview_label(" NMO run ", trace_local, gather), "NMO run");
  // A blank name falls through to the operator ids, trace-local ones first. With a single id, as
  // in the next check, no "__" appears.
  EXPECT_EQ(gather_preview_label(" ", trace_local, gather), "agc_rms__bandpass__nmo_correction");
  EXPECT_EQ(gather_preview_label(std::nullopt, {}, gather), "nmo_correction");
  EXPECT_EQ(gather_preview_label(std::nullopt, {}, {}), "gather-processing");
}

// The rows fit a colour cycle of seven and a line style cycle of three. Position 7 has the colour
// of position 0 but the dashed style of position 1, and position 9 has the colour of 2 with the
// solid style of 0. Solid lines are 3.5 wide, the others 2.5.
TEST(SectionHorizonStyleTest, DefaultStylesByPosition) {
  struct Row {
    std::size_t n;
    std::string color;
    float width;
    SectionHorizonLineStyle style;
  };
  using L = SectionHorizonLineStyle;
  const std::vector<Row> rows = {
      {0, "#ff4d4f", 3.5f, L::Solid}, {1, "#78dce8", 2.5f, L::Dashed}, {2, "#f7b267", 2.5f, L::Dotted},
      {3, "#9b8cff", 3.5f, L::Solid}, {6, "#ff85a1", 3.5f, L::Solid},  {7, "#ff4d4f", 2.5f, L::Dashed},
      {9, "#f7b267", 3.5f, L::Solid},
  };
  for (const auto& r : rows) {
    // The position is streamed so that a failure names its row.
    EXPECT_EQ(default_horizon_style(r.n), (SectionHorizonStyle{r.color, r.width, r.style, 0.95f})) << r.n;
  }
  // Opacity is a 32-bit float and must print as 0.95, without the extra digits it would show if
  // widened to 64 bits first.
  EXPECT_EQ(json::to_compact(default_horizon_style(1)),
            R"({"color":"#78dce8","line_width":2.5,"line_style":"dashed","opacity":0.95})");
}

// Covers both accepted shapes, an object and an array in field order. Unknown keys such as "x" are
// ignored and whole numbers are accepted for floats. An array may stop before opacity but not
// before the line style, so two elements are too few. A repeated key is an error, not an override.
TEST(SectionHorizonStyleTest, ReadsItsStoredForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"color":"#ff4d4f","line_width":3.5,"line_style":"solid"})",
       R"({"color":"#ff4d4f","line_width":3.5,"line_style":"solid","opacity":null})"},
      {R"({"color":"red","line_style":"dotted","opacity":1,"x":0})",
       R"({"color":"red","line_width":null,"line_style":"dotted","opacity":1.0})"},
      {R"(["#000000",null,"dashed"])", R"({"color":"#000000","line_width":null,"line_style":"dashed","opacity":null})"},
      {R"(["#000000",2,"dashed",0.5])", R"({"color":"#000000","line_width":2.0,"line_style":"dashed","opacity":0.5})"},
      {R"(["#000000",2])", "error: invalid length 2, expected struct SectionHorizonStyle with 4 elements"},
      {R"({"line_style":"solid"})", "error: missing field `color`"},
      {R"({"color":"#000000"})", "error: missing field `line_style`"},
      {R"({"color":"#000000","line_style":"Solid"})",
       "error: unknown variant `Solid`, expected one of `solid`, `dashed`, `dotted`"},
      {R"({"color":"#000000","color":"#ffffff","line_style":"solid"})", "error: duplicate field `color`"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_then_write<SectionHorizonStyle>(input), expected) << input;
}

}  // namespace
}  // namespace quarvel_seismic::contracts::views
