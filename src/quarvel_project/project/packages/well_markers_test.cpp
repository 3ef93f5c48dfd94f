/*
 * Pins down the markers built from top and marker rows: the depth-domain spellings accepted, the
 * exact ids, and the fields and JSON of a finished record. Rows are built in memory, so the
 * package readers are not exercised. The ids are compared with literal values computed outside
 * this code, which means that a change to the key format, the number format or the hash shows up
 * as a failure. Such a failure signals that markers already stored would no longer match rebuilt
 * ones.
 */
#include "quarvel_project/project/packages/well_markers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_project::project {
namespace {

namespace json = quarvel_platform::json;
using project_assets::TopRow;
using project_assets::WellMarkerRow;

// Runs both functions on the same text, so the code and the path derived from it are checked
// together.
TEST(CanonicalMarkers, DepthDomainCodesAndPaths) {
  using P = VerticalMeasurementPath;
  // An absent code stands for text that is not recognised, and goes with the Unknown path.
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> code;
    P path;
  };
  // Case, outer spaces, and underscores or spaces between words make no difference in the accepted
  // spellings. The list is still closed: "Tvdss_M" is known, whereas "tvd_m" and plain "depth" are
  // not.
  std::vector<Case> cases = {
      {" TVDSS ", "tvdss", P::TrueVerticalDepthSubsea},
      {"Tvdss_M", "tvdss", P::TrueVerticalDepthSubsea},
      {"True Vertical Depth Subsea", "tvdss", P::TrueVerticalDepthSubsea},
      {"true_vertical_depth_subsea", "tvdss", P::TrueVerticalDepthSubsea},
      {"Elev", "elevation", P::Elevation},
      {"MD", "md", P::MeasuredDepth},
      {"true vertical depth", "tvd", P::TrueVerticalDepth},
      {"depth", std::nullopt, P::Unknown},
      {"tvd_m", std::nullopt, P::Unknown},
      {"TWT", std::nullopt, P::Unknown},
      {"  ", std::nullopt, P::Unknown},
      {std::nullopt, std::nullopt, P::Unknown},
  };
  for (const auto& c : cases) {
    // Names the failing spelling in the output, with a marker text for the case that has none.
    SCOPED_TRACE(c.text.value_or("<absent>"));
    EXPECT_EQ(normalized_marker_depth_domain(c.text), c.code);
    EXPECT_EQ(vertical_measurement_path_from_depth_domain(c.text), c.path);
  }
}

// A row with just a name and a depth, so the tests that use it also cover the absent optional
// fields.
TopRow top(std::string name, double depth) {
  return TopRow{std::move(name), depth, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// The rows cover what could upset the key: duplicates, an empty name, negative zero, NaN, an
// infinity, outer spaces and a number too large for short notation.
TEST(CanonicalMarkers, IdentifiersMatchIndependentlyComputedValues) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Expected ids made with /usr/bin/python3 (3.11) under PYTHONHASHSEED=0, where
  // hash(bytes) is SipHash-1-3 with zero keys:
  //   b = b"well-marker" + b"\xff" + key.encode() + b"\xff"
  //   "well-marker-%016x" % (hash(b) & (2**64 - 1))
  std::vector<TopRow> rows = {top("Top A", 1500.0), top("Top A", 1500.0),     top("Top B", 12.25), top("", -0.0),
                              top("Nan top", kNaN), top(" Shallow ", 0.0001), top("Deep", 1e21),   top("Far", -kInf)};
  // The text after each id is the key it was made from. The first two rows differ in position
  // alone and still get different ids; negative zero keeps its sign as "-0", and the spaces around
  // "Shallow" are not trimmed.
  std::vector<std::string> want = {
      "well-marker-32b1d2467ea20128",  // wellbore_1:asset_1:0:Top A:1500
      "well-marker-a48085f6f2caee3d",  // wellbore_1:asset_1:1:Top A:1500
      "well-marker-4f8f8321f034bf46",  // wellbore_1:asset_1:2:Top B:12.25
      "well-marker-776f2c9e1dc13c7e",  // wellbore_1:asset_1:3::-0
      "well-marker-9af6f9324c4b2f76",  // wellbore_1:asset_1:4:Nan top:NaN
      "well-marker-4627d58eff01888a",  // wellbore_1:asset_1:5: Shallow :0.0001
      "well-marker-f052d7f56ab58ce3",  // wellbore_1:asset_1:6:Deep:1000000000000000000000
      "well-marker-a106f1ed287642e5",  // wellbore_1:asset_1:7:Far:-inf
  };
  auto markers = canonical_markers_from_top_rows(WellboreId("wellbore_1"), AssetId("asset_1"), rows);
  // Stops the test on a wrong count, since the loop would otherwise read past the end of the
  // markers.
  ASSERT_EQ(markers.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(markers[i].id.text, want[i]) << i;
    // The sequence number is one ahead of the position in the key: the row keyed with 0 is number
    // 1.
    EXPECT_EQ(markers[i].sequence_number, i + 1);
    EXPECT_EQ(markers[i].marker_kind, "top");
  }
  // Another asset gives another id for the same row.
  EXPECT_EQ(canonical_markers_from_top_rows(WellboreId("wellbore_1"), AssetId("asset_2"), {top("Top A", 1500.0)})
                .at(0)
                .id.text,
            "well-marker-e7793fce9f146e90");  // wellbore_1:asset_2:0:Top A:1500

  // One row with a kind and one without, to show that the missing kind leaves an empty part
  // between two colons in the key.
  std::vector<WellMarkerRow> marker_rows = {
      {"Fault X", "fault", 2000.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"M", std::nullopt, 2100.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  auto from_markers =
      canonical_markers_from_well_marker_rows(WellboreId("wellbore_1"), AssetId("asset_1"), marker_rows);
  EXPECT_EQ(from_markers[0].id.text, "well-marker-171eb9ce8ca87811");  // wellbore_1:asset_1:0:Fault X:fault:2000.5
  EXPECT_EQ(from_markers[1].id.text, "well-marker-3c65d7fbf7fd7c66");  // wellbore_1:asset_1:1:M::2100
  // The empty text used in the key must not leak into the record, where a missing kind stays
  // absent.
  EXPECT_EQ(from_markers[1].marker_kind, std::nullopt);

  // Non-ASCII identifiers and names enter the key as their UTF-8 bytes.
  EXPECT_EQ(canonical_markers_from_top_rows(WellboreId("wb-Ω"), AssetId("a"), {top("Ünïcode", 1.0)}).at(0).id.text,
            "well-marker-3420a9707e4ba5eb");  // wb-Ω:a:0:Ünïcode:1
}

TEST(CanonicalMarkers, RecordFieldsFromTopAndMarkerRows) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Fills each field so that a mix-up between them shows. The last value, "kb", differs from "KB"
  // in case and appears nowhere in the expected record.
  TopRow t{"Top A", 1500.0, 1520.0, "picks", "KB", "md", "kb"};
  auto m = canonical_markers_from_top_rows(WellboreId("wb"), AssetId("as"), {t}).at(0);
  EXPECT_EQ(m.wellbore_id, WellboreId("wb"));
  EXPECT_EQ(m.source_asset_id, AssetId("as"));
  EXPECT_EQ(m.name, "Top A");
  EXPECT_EQ(m.depth_reference, "KB");
  EXPECT_EQ(m.source, "picks");
  // Compares the whole measurement, so the fields that must stay absent are checked along with
  // those that are set.
  EXPECT_EQ(m.top_measurement,
            (VerticalMeasurement{m.id.text + ":top", 1500.0, std::nullopt, VerticalMeasurementPath::MeasuredDepth,
                                 std::nullopt, std::nullopt, std::nullopt, "picks", "KB"}));
  // The lines below dereference the base measurement, so the test must end here when there is
  // none.
  ASSERT_TRUE(m.base_measurement);
  EXPECT_EQ(m.base_measurement->measurement_id, m.id.text + ":base");
  EXPECT_EQ(m.base_measurement->value, 1520.0);
  EXPECT_EQ(m.base_measurement->path, VerticalMeasurementPath::MeasuredDepth);
  EXPECT_EQ(m.base_measurement->description, "KB");
  EXPECT_TRUE(m.notes.empty());
  // Fixes the field order and the treatment of absent values: inside a measurement they are
  // written as null, while the empty notes list is left out altogether. Depths keep a decimal
  // here, 1500.0, unlike the "1500" of the key.
  EXPECT_EQ(json::to_compact(m),
            "{\"id\":\"" + m.id.text +
                "\",\"wellbore_id\":\"wb\",\"source_asset_id\":\"as\",\"name\":\"Top A\","
                "\"sequence_number\":1,\"marker_kind\":\"top\",\"top_measurement\":{\"measurement_id\":\"" +
                m.id.text +
                ":top\",\"value\":1500.0,\"unit\":null,\"path\":\"measured_depth\",\"coordinate_reference\":null,"
                "\"reference_measurement_id\":null,\"reference_entity_id\":null,\"source\":\"picks\",\"description\":"
                "\"KB\"},\"base_measurement\":{\"measurement_id\":\"" +
                m.id.text +
                ":base\",\"value\":1520.0,\"unit\":"
                "null,\"path\":\"measured_depth\",\"coordinate_reference\":null,\"reference_measurement_id\":null,"
                "\"reference_entity_id\":null,\"source\":\"picks\",\"description\":\"KB\"},\"depth_reference\":\"KB\","
                "\"source\":\"picks\"}");

  auto nan_top = canonical_markers_from_top_rows(WellboreId("wb"), AssetId("as"), {top("x", kNaN)}).at(0);
  // NaN is not equal to itself, so an equality check could not confirm that the value came
  // through.
  EXPECT_TRUE(std::isnan(nan_top.top_measurement.value));
  EXPECT_FALSE(nan_top.base_measurement);
  // The helper row has no depth domain, which has to give Unknown and not a guess at measured
  // depth.
  EXPECT_EQ(nan_top.top_measurement.path, VerticalMeasurementPath::Unknown);

  // The first note is blank and the second has outer spaces, which separates the test for content
  // from what is stored.
  std::vector<WellMarkerRow> rows = {
      {"A", "fault", 1.0, std::nullopt, "s", std::nullopt, "tvd", std::nullopt, "  "},
      {"B", std::nullopt, 2.0, 3.0, std::nullopt, "RT", "Elev", std::nullopt, " steep dip "},
  };
  auto markers = canonical_markers_from_well_marker_rows(WellboreId("wb"), AssetId("as"), rows);
  EXPECT_TRUE(markers[0].notes.empty());
  EXPECT_EQ(markers[0].marker_kind, "fault");
  EXPECT_EQ(markers[0].top_measurement.path, VerticalMeasurementPath::TrueVerticalDepth);
  // The spaces survive: trimming decides whether a note is kept, not how it is written.
  EXPECT_EQ(markers[1].notes, (std::vector<std::string>{" steep dip "}));
  // The domain "Elev" reaches the base as well as the top, as the two share one path.
  EXPECT_EQ(markers[1].base_measurement->path, VerticalMeasurementPath::Elevation);
  EXPECT_EQ(markers[1].sequence_number, 2u);
  // No rows means no markers, without an error.
  EXPECT_TRUE(canonical_markers_from_top_rows(WellboreId("wb"), AssetId("as"), {}).empty());
}

}  // namespace
}  // namespace quarvel_project::project
