// The volume descriptor, its geometry summary and the store builders' rules.

#include "quarvel_seismic/contracts/volume_descriptor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::domain {
namespace {

using testing::read_then_write;
namespace json = quarvel_platform::json;

// The fixtures below are already in the form the writer gives, with the same key order and floats
// carrying ".0", so one string can serve as both input and expected output. The numbers agree with
// each other: three lines from 100 by 2 end at 104.
const std::string kAxisI = R"({"count":3,"first":100,"last":104,"step":2,"regular":true})";
const std::string kAxisF = R"({"count":3,"first":0.0,"last":8.0,"step":4.0,"regular":true,"units":"ms"})";
const std::string kSummary = R"({"inline_axis":)" + kAxisI + R"(,"xline_axis":)" + kAxisI + R"(,"sample_axis":)" +
                             kAxisF + R"(,"provenance":"source"})";
// clang-format off
const std::string kGeometry = R"({"compare_family":"seismic-grid:v1","fingerprint":"geom:v1:0123456789abcdef","summary":)" +
                              kSummary + "}";
const std::string kFidelity =
    R"({"source_sample_type":"ieee_float32","working_sample_type":"f32","conversion":"identity","preservation":"exact","notes":["n"]})";
// Holds the eight keys a descriptor must have and none of the three it may leave out. The closing
// brace has to stay the last character, because the test below cuts it off to append more keys.
const std::string kEight = R"({"id":"survey.qmvol","store_id":"s1","label":"survey","shape":[3,3,3],"chunk_shape":[2,2,3],"sample_interval_ms":4.0,"sample_data_fidelity":)" +
    // clang-format on
    kFidelity + R"(,"geometry":)" + kGeometry + "}";

TEST(VolumeDescriptorTest, ReadsAndWritesItsOptionalKeys) {
  // Without its closing brace the fixture is an open object, so each row can add keys and close it
  // itself.
  const std::string head = kEight.substr(0, kEight.size() - 1);
  // Each row pairs an input with the JSON written back, or with the error text. A null optional
  // key reads as absent and is dropped, and so is an unknown key such as `extra`. In the array
  // form eight elements are enough, since the last three may be absent, but seven fail because
  // `geometry` is required. The rows with a bad `shape` also lack later required keys: they show
  // that a bad value is reported when it is met, before missing fields are looked for.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kEight, kEight},
      {head + R"(,"coordinate_reference_binding":null,"spatial":null,"processing_lineage_summary":null})", kEight},
      {head + R"(,"extra":{"a":[1]}})", kEight},
      {head + R"(,"coordinate_reference_binding":{"source":"header"}})",
       head + R"(,"coordinate_reference_binding":{"source":"header"}})"},
      {head + R"(,"spatial":{"availability":"unavailable","notes":[]}})",
       head +
           R"(,"spatial":{"coordinate_reference":null,"grid_transform":null,"footprint":null,"availability":"unavailable","notes":[]}})"},
      {R"(["survey.qmvol","s1","survey",[3,3,3],[2,2,3],4,)" + kFidelity + "," + kGeometry + "]", kEight},
      {R"(["survey.qmvol","s1","survey",[3,3,3],[2,2,3],4,)" + kFidelity + "]",
       "error: invalid length 7, expected struct VolumeDescriptor with 11 elements"},
      // clang-format off
      {R"({"id":"","store_id":"","label":"","shape":[0,0,0],"chunk_shape":[0,0,0],"sample_interval_ms":2,"sample_data_fidelity":)" +
           kFidelity + R"(,"geometry":)" + kGeometry + "}",
       R"({"id":"","store_id":"","label":"","shape":[0,0,0],"chunk_shape":[0,0,0],"sample_interval_ms":2.0,"sample_data_fidelity":)" +
           kFidelity + R"(,"geometry":)" + kGeometry + "}"},
      {R"({"id":"a","store_id":"s","label":"l","shape":[3,3,3],"chunk_shape":[2,2,3],"sample_interval_ms":4,"geometry":)" +
           // clang-format on
           kGeometry + "}",
       "error: missing field `sample_data_fidelity`"},
      {R"({"id":{},"store_id":"s"})", "error: invalid type: map, expected a string"},
      {R"({"id":7})", "error: invalid type: integer `7`, expected a string"},
      {R"({"id":"a","label":"x","label":"y"})", "error: duplicate field `label`"},
      {R"({"id":"a","store_id":"s","label":"l","shape":[3,3],"chunk_shape":[2,2,3]})",
       "error: invalid length 2, expected an array of length 3"},
      {R"({"id":"a","store_id":"s","label":"l","shape":[3,3,3,3],"chunk_shape":[2,2,3]})",
       "error: trailing characters"},
      {R"({"id":"a","store_id":"s","label":"l","shape":[3,-3,3],"chunk_shape":[2,2,3]})",
       "error: invalid value: integer `-3`, expected u64"},
      {R"({"id":"a","store_id":"s","label":"l","shape":[3,1.5,3],"chunk_shape":[2,2,3]})",
       "error: invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_then_write<VolumeDescriptor>(input), expected) << input;
}

TEST(GeometrySummaryTest, OptionalGatherKeysAreLeftOutOrKeptInOrder) {
  // The three gather keys stand between `sample_axis` and `provenance`. The output must match this
  // text exactly, so moving a field in the record breaks the row.
  const std::string gather =
      R"({"inline_axis":)" + kAxisI + R"(,"xline_axis":)" + kAxisI + R"(,"sample_axis":)" + kAxisF +
      R"(,"layout":"pre_stack3_d_offset","gather_axis_kind":"offset","gather_axis":{"count":2,"first":100.0,"last":200.0,"step":100.0,"regular":true,"units":"offset"},"provenance":"derived"})";
  // In the array form the place decides the meaning. `provenance` is seventh and required, so the
  // three absent gather values before it need explicit nulls. Putting "regularized" fourth makes
  // it read as a layout, and the error then lists the layouts. Variant names are case-sensitive,
  // so `Source` is refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kSummary, kSummary},
      {gather, gather},
      {R"({"inline_axis":)" + kAxisI + R"(,"xline_axis":)" + kAxisI + R"(,"sample_axis":)" + kAxisF + "}",
       "error: missing field `provenance`"},
      {R"({"inline_axis":)" + kAxisI + R"(,"xline_axis":)" + kAxisI + R"(,"sample_axis":)" + kAxisF +
           R"(,"provenance":"Source"})",
       "error: unknown variant `Source`, expected one of `source`, `derived`, `regularized`"},
      {"[" + kAxisI + "," + kAxisI + "," + kAxisF + R"(,null,null,null,"regularized"])",
       R"({"inline_axis":)" + kAxisI + R"(,"xline_axis":)" + kAxisI + R"(,"sample_axis":)" + kAxisF +
           R"(,"provenance":"regularized"})"},
      {"[" + kAxisI + "," + kAxisI + "," + kAxisF + R"(,"regularized"])",
       "error: unknown variant `regularized`, expected one of `post_stack3_d`, `post_stack2_d`, "
       "`pre_stack3_d_offset`, `pre_stack3_d_angle`, `pre_stack3_d_azimuth`, `pre_stack3_d_unknown_axis`, "
       "`pre_stack2_d_offset`, `shot_gather_set`, `receiver_gather_set`, `cmp_gather_set`, "
       "`unstructured_trace_collection`"},
      {"[" + kAxisI + "," + kAxisI + "," + kAxisF + R"(,null,null,null])",
       "error: invalid length 6, expected struct GeometrySummary with 7 elements"},
      {R"({"compare_family":"seismic-grid:v1","summary":)" + kSummary + "}", "error: missing field `fingerprint`"},
  };
  for (const auto& [input, expected] : cases) {
    // One table serves two types. A row goes to the descriptor reader when its text begins with
    // `compare_family`, so a new descriptor row must put that key first or it is read as a
    // summary.
    if (input.starts_with(R"({"compare_family")"))
      EXPECT_EQ(read_then_write<GeometryDescriptor>(input), expected) << input;
    else EXPECT_EQ(read_then_write<GeometrySummary>(input), expected) << input;
  }
}

TEST(AxisSummaryTest, ReadersKeepWhatTheyRead) {
  // Reading does not recompute or cross-check an axis: 1 to 5 by 2 with three entries stays
  // `regular:false` as given. A missing `step` is accepted and written as null, unlike the gather
  // keys of the summary, which are left out. 2147483648 is one more than the largest 32-bit signed
  // integer, so it is refused rather than wrapped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"count":1,"first":5,"last":5,"step":null,"regular":false})",
       R"({"count":1,"first":5,"last":5,"step":null,"regular":false})"},
      {R"({"count":0,"first":0,"last":0,"regular":false})",
       R"({"count":0,"first":0,"last":0,"step":null,"regular":false})"},
      {R"({"count":3,"first":1,"last":5,"step":2,"regular":false})",
       R"({"count":3,"first":1,"last":5,"step":2,"regular":false})"},
      {R"({"count":3,"first":2147483648,"last":5,"step":2,"regular":false})",
       "error: invalid value: integer `2147483648`, expected i32"},
      {R"({"count":3,"first":1.5,"last":5,"regular":false})",
       "error: invalid type: floating point `1.5`, expected i32"},
      {R"([3,1,5,null])", "error: invalid length 4, expected struct AxisSummaryI32 with 5 elements"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_then_write<AxisSummaryI32>(input), expected) << input;
  // Whole numbers are accepted for float fields and come back with ".0"; the missing `step` and
  // `units` come back as null.
  EXPECT_EQ(read_then_write<AxisSummaryF32>(R"({"count":2,"first":0,"last":4,"regular":false})"),
            R"({"count":2,"first":0.0,"last":4.0,"step":null,"regular":false,"units":null})");
  // The array form is stricter than the object form here: leaving out the `units` key is fine, but
  // an array that stops before the sixth element is refused.
  EXPECT_EQ(read_then_write<AxisSummaryF32>(R"([2,0,4,null,false])"),
            "error: invalid length 5, expected struct AxisSummaryF32 with 6 elements");
}

TEST(GatherAxisKindTest, StringsPrintedNamesAndLabels) {
  struct Row {
    std::string json_name, printed, label;
  };
  // Rows must follow the order of the enumerators, because the loop turns the row index into the
  // enum value. The label differs from the JSON name in two rows: `trace_ordinal` is shown as
  // "trace" and `unknown` as "gather".
  const std::vector<Row> rows = {{"offset", "Offset", "offset"},
                                 {"angle", "Angle", "angle"},
                                 {"azimuth", "Azimuth", "azimuth"},
                                 {"shot", "Shot", "shot"},
                                 {"receiver", "Receiver", "receiver"},
                                 {"cmp", "Cmp", "cmp"},
                                 {"trace_ordinal", "TraceOrdinal", "trace"},
                                 {"unknown", "Unknown", "gather"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto k = static_cast<GatherAxisKind>(i);
    EXPECT_EQ(json::to_compact(k), "\"" + rows[i].json_name + "\"");
    EXPECT_EQ(printed_name(k), rows[i].printed);
    EXPECT_EQ(gather_axis_label(k), rows[i].label);
  }
  // A variant may also arrive as an object with the name as its single key and null as its value;
  // it is written back as a plain string.
  EXPECT_EQ(read_then_write<GatherAxisKind>(R"({"trace_ordinal":null})"), R"("trace_ordinal")");
  // The printed name is for display and is not accepted as input.
  EXPECT_EQ(read_then_write<GatherAxisKind>(R"("TraceOrdinal")"),
            "error: unknown variant `TraceOrdinal`, expected one of `offset`, `angle`, `azimuth`, `shot`, `receiver`, "
            "`cmp`, `trace_ordinal`, `unknown`");
}

TEST(StoreNamingTest, DatasetIdsAndLabels) {
  // The id is the last path component, with both slash and backslash as separators whatever the
  // platform, so "a/b\c" gives "c". Trailing separators are ignored, but a path made up of nothing
  // else is returned unchanged.
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"/data/stores/survey.qmvol", "survey.qmvol"},
      {"/data/stores/survey.qmvol/", "survey.qmvol"},
      {"C:\\data\\gathers.qmgath", "gathers.qmgath"},
      {"a/b\\c", "c"},
      {"survey", "survey"},
      {"///", "///"},
      {"", ""},
  };
  for (const auto& [path, id] : ids) EXPECT_EQ(dataset_id_for_store_path(path).text, id) << path;
  // The label is cut at the last dot: "a.b.qmvol" gives "a.b". A dot in first place does not start
  // an extension, so ".hidden" stays whole, while "..x" has its last dot at index 1 and gives ".".
  // The name ".." is an exception and is kept as it is.
  const std::vector<std::pair<std::string, std::string>> volume_labels = {
      {"survey.qmvol", "survey"},
      {"a.b.qmvol", "a.b"},
      {".hidden", ".hidden"},
      {"plain", "plain"},
      {"name.", "name"},
      {"..x", "."},
      {".", "."},
      {"..", ".."},
  };
  for (const auto& [name, label] : volume_labels) EXPECT_EQ(volume_store_label(name), label) << name;
  // These results fit stripping every trailing ".qmvol" first and then every trailing ".qmgath".
  // The order shows in "g.qmvol.qmgath": it ends in no ".qmvol" at first, loses ".qmgath", and the
  // ".qmvol" this uncovers stays. Other extensions are kept, unlike in the volume label.
  const std::vector<std::pair<std::string, std::string>> gather_labels = {
      {"g.qmgath", "g"},        {"g.qmvol", "g"},     {"g.qmgath.qmvol.qmvol", "g"}, {"g.qmvol.qmgath", "g.qmvol"},
      {"g.qmgath.qmgath", "g"}, {"g.zarr", "g.zarr"},
  };
  for (const auto& [name, label] : gather_labels) EXPECT_EQ(gather_store_label(name), label) << name;
}

TEST(GeometryProvenanceTest, RegularisedWinsOverDerived) {
  // The first flag decides before the second; with neither set, the geometry counts as coming from
  // the source.
  EXPECT_EQ(geometry_provenance(true, true), GeometryProvenanceSummary::Regularized);
  EXPECT_EQ(geometry_provenance(false, true), GeometryProvenanceSummary::Derived);
  EXPECT_EQ(geometry_provenance(false, false), GeometryProvenanceSummary::Source);
}

TEST(SameGeometryTest, FamilyThenFingerprint) {
  GeometryDescriptor a{"seismic-grid:v1", "f", {}};
  GeometryDescriptor b = a;
  EXPECT_TRUE(same_geometry(a, b));
  b.fingerprint = "g";
  EXPECT_FALSE(same_geometry(a, b));
  // Restoring the copy leaves the family as the one difference, so this check cannot pass because
  // of the changed fingerprint.
  b = a;
  b.compare_family = "other";
  EXPECT_FALSE(same_geometry(a, b));
}

TEST(AxisSummaryBuildersTest, VolumeStoreRules) {
  // The ends are rounded to the nearest integer, with halves going away from zero, so 104.5
  // becomes 105. The step does not come from the rounded ends, which would give 2.5 per gap: the
  // raw gaps 2.2 and 1.9 both round to 2, and the axis counts as regular.
  const std::vector<double> regular = {100.4, 102.6, 104.5};
  EXPECT_EQ(volume_line_axis_summary(regular), (AxisSummaryI32{3, 100, 105, 2, true}));
  const std::vector<double> irregular = {1, 2, 4};
  EXPECT_EQ(volume_line_axis_summary(irregular), (AxisSummaryI32{3, 1, 4, std::nullopt, false}));
  // The raw gap is 4 although the rounded ends, -2 and 3, lie 5 apart. Two values are enough for a
  // regular axis.
  const std::vector<double> halves = {-1.5, 2.5};
  EXPECT_EQ(volume_line_axis_summary(halves), (AxisSummaryI32{2, -2, 3, 4, true}));
  // A single value has no gap, so there is no step and the axis is not regular. An empty axis also
  // reports zero for both ends.
  EXPECT_EQ(volume_line_axis_summary(std::vector<double>{7}), (AxisSummaryI32{1, 7, 7, std::nullopt, false}));
  EXPECT_EQ(volume_line_axis_summary(std::vector<double>{}), (AxisSummaryI32{0, 0, 0, std::nullopt, false}));

  const std::vector<float> samples = {0.0f, 4.0f, 8.0f};
  EXPECT_EQ(volume_sample_axis_summary(samples, "ms"), (AxisSummaryF32{3, 0.0f, 8.0f, 4.0f, true, "ms"}));
  // This is 2^-19, about 1.9e-6. Near 2.0 a float can hold it exactly, so the second gap differs
  // from the first by precisely this much. That is still regular; twice as much is not.
  const float bound = 1.0f / 524288.0f;
  const std::vector<float> at_bound = {0.0f, 1.0f, 2.0f + bound};
  EXPECT_TRUE(volume_sample_axis_summary(at_bound, "ms").regular);
  const std::vector<float> past_bound = {0.0f, 1.0f, 2.0f + 2 * bound};
  EXPECT_FALSE(volume_sample_axis_summary(past_bound, "ms").regular);

  // The step is used as the interval when it is present and the unit is exactly "ms". Otherwise
  // the result is 0 rather than an error, even for "MS", so callers must take 0 as no known
  // interval.
  EXPECT_EQ(volume_sample_interval_ms(AxisSummaryF32{3, 0, 8, 4.0f, true, "ms"}), 4.0f);
  EXPECT_EQ(volume_sample_interval_ms(AxisSummaryF32{3, 0, 8, std::nullopt, false, "ms"}), 0.0f);
  EXPECT_EQ(volume_sample_interval_ms(AxisSummaryF32{3, 0, 8, 4.0f, true, "m"}), 0.0f);
  EXPECT_EQ(volume_sample_interval_ms(AxisSummaryF32{3, 0, 8, 4.0f, true, "MS"}), 0.0f);
}

TEST(AxisSummaryBuildersTest, GatherStoreRules) {
  // The gather store cuts the ends toward zero where the volume store rounds: -10.7 becomes -10,
  // not -11, and -6.7 becomes -6.
  const std::vector<double> lines = {-10.7, -8.7, -6.7};
  const AxisSummaryI32 l = gather_line_axis_summary(lines);
  EXPECT_EQ(l.first, -10);
  EXPECT_EQ(l.last, -6);
  EXPECT_EQ(l.step, 2);
  // Line spacing is held far tighter here: a gap off by 2e-9 already makes the axis irregular,
  // while the volume rule accepts gaps of 2.2 and 1.9.
  const std::vector<double> loose = {0.0, 1.0, 2.0 + 2e-9};
  EXPECT_FALSE(gather_line_axis_summary(loose).regular);

  const std::vector<float> samples = {0.0f, 2.0f, 4.0f};
  EXPECT_EQ(gather_sample_axis_summary(samples, "ms"), (AxisSummaryF32{3, 0.0f, 4.0f, 2.0f, true, "ms"}));
  // 2^-19 is within the volume store's bound but the gather store's 1e-6 excludes it.
  const std::vector<float> drift = {0.0f, 1.0f, 2.0f + 1.0f / 524288.0f};
  EXPECT_FALSE(gather_sample_axis_summary(drift, "ms").regular);

  const std::vector<double> offsets = {100.0, 150.0, 200.0};
  // The units are the label of the axis kind, hence "trace" and not the JSON name "trace_ordinal".
  EXPECT_EQ(gather_axis_summary(offsets, GatherAxisKind::TraceOrdinal),
            (AxisSummaryF32{3, 100.0f, 200.0f, 50.0f, true, "trace"}));
  EXPECT_EQ(gather_sample_interval_ms(4000), 4.0f);
  // The input is a thousand times the result, and 2500 shows that the fraction survives; integer
  // division would give 2.
  EXPECT_EQ(gather_sample_interval_ms(2500), 2.5f);
}

TEST(VolumeDescriptorTest, ThirtyTwoBitFloatsKeepTheirOwnShortestForm) {
  // 0.1f is not the double 0.1. Widened to a double before printing, it would come out as
  // 0.10000000149011612, so the writer has to format it as a float.
  AxisSummaryF32 a{1, 0.1f, 0.1f, std::nullopt, false, std::nullopt};
  EXPECT_EQ(json::to_compact(a), R"({"count":1,"first":0.1,"last":0.1,"step":null,"regular":false,"units":null})");
}

}  // namespace
}  // namespace quarvel_seismic::contracts::domain
