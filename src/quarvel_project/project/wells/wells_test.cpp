#include "quarvel_project/project/base/well_records.hpp"
#include "quarvel_project/project/wells/markers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quarvel_project::project {
namespace {

namespace json = quarvel_platform::json;
using project_assets::TopRow;
using project_assets::WellMarkerRow;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The reader's message, or "ok" when the text reads.
template <typename T>
std::string read_error(const std::string& text) {
  try {
    json::from_str<T>(text);
    return "ok";
  } catch (const json::Error& e) {
    return e.what();
  }
}

// ---------------------------------------------------------------- documents

TEST(WellDocuments, IdentifierSetForms) {
  EXPECT_EQ(read_error<WellIdentifierSet>(R"({"primary_name":"A"})"),
            "missing field `operator_aliases` at line 1 column 20");
  EXPECT_EQ(read_error<WellIdentifierSet>(R"({"uwi":"U"})"), "missing field `operator_aliases` at line 1 column 11");
  auto only_aliases = json::from_str<WellIdentifierSet>(R"({"operator_aliases":[]})");
  EXPECT_EQ(only_aliases, WellIdentifierSet{});
  EXPECT_EQ(json::to_compact(only_aliases), R"({"primary_name":null,"uwi":null,"api":null,"operator_aliases":[]})");
  auto with_uwi = json::from_str<WellIdentifierSet>(R"({"uwi":"U-1","operator_aliases":["Op"],"other":{"x":[1]}})");
  EXPECT_EQ(with_uwi, (WellIdentifierSet{std::nullopt, "U-1", std::nullopt, {"Op"}}));
  EXPECT_EQ(json::from_str<WellIdentifierSet>(R"(["N",null,"A",[]])"),
            (WellIdentifierSet{"N", std::nullopt, "A", {}}));
}

TEST(WellDocuments, EmptyMetadataDocumentsWriteOnlyTheirNullKeys) {
  EXPECT_EQ(json::to_compact(WellMetadata{}),
            R"({"field_name":null,"block_name":null,"basin_name":null,"country":null,"province_state":null,)"
            R"("location_text":null,"interest_type":null,"default_vertical_measurement_id":null})");
  EXPECT_EQ(json::to_compact(WellboreMetadata{}),
            R"({"sequence_number":null,"status":null,"purpose":null,"trajectory_type":null,)"
            R"("parent_wellbore_id":null,"target_formation":null,"primary_material":null,"location_text":null,)"
            R"("service_company_name":null,"default_vertical_measurement_id":null})");
  EXPECT_EQ(json::from_str<WellMetadata>("{}"), WellMetadata{});
  EXPECT_EQ(json::from_str<WellboreMetadata>("{}"), WellboreMetadata{});
}

TEST(WellDocuments, FilledMetadataWritesListsAndNestedRecordsInKeyOrder) {
  WellMetadata m;
  m.field_name = "North";
  m.operator_history = {OperatorAssignment{"Acme", std::nullopt, "2001", std::nullopt, "las_header", std::nullopt}};
  m.surface_location = LocatedPoint{std::nullopt, {1.5, -2.0}, std::nullopt, "survey", std::nullopt};
  CoordinateReferenceDescriptor crs;
  crs.id = "EPSG:5714";
  m.default_vertical_coordinate_reference = crs;
  VerticalMeasurement kb;
  kb.measurement_id = "kb";
  kb.value = 25.0;
  kb.unit = "m";
  kb.path = VerticalMeasurementPath::Elevation;
  m.vertical_measurements = {kb};
  m.external_references = {ExternalReference{"petrel", "W-7", std::nullopt, std::nullopt}};
  m.notes = {"n1"};
  std::string text = json::to_compact(m);
  EXPECT_EQ(text,
            R"({"field_name":"North","block_name":null,"basin_name":null,"country":null,"province_state":null,)"
            R"("location_text":null,"interest_type":null,"operator_history":[{"organisation_name":"Acme",)"
            R"("organisation_id":null,"effective_at":"2001","terminated_at":null,"source":"las_header","note":null}],)"
            R"("surface_location":{"coordinate_reference":null,"point":{"x":1.5,"y":-2.0},"recorded_at":null,)"
            R"("source":"survey","note":null},"default_vertical_measurement_id":null,)"
            R"("default_vertical_coordinate_reference":{"id":"EPSG:5714","name":null,"geodetic_datum":null,)"
            R"("unit":null},"vertical_measurements":[{"measurement_id":"kb","value":25.0,"unit":"m",)"
            R"("path":"elevation","coordinate_reference":null,"reference_measurement_id":null,)"
            R"("reference_entity_id":null,"source":null,"description":null}],)"
            R"("external_references":[{"system":"petrel","id":"W-7","kind":null,"note":null}],"notes":["n1"]})");
  EXPECT_EQ(json::from_str<WellMetadata>(text), m);
}

TEST(WellDocuments, ReadingRulesOfTheParts) {
  struct Case {
    const char* what;
    std::string error;
    std::string got;
  };
  std::vector<Case> cases = {
      {"operator_history null", "invalid type: null, expected a sequence at line 1 column 24",
       read_error<WellMetadata>(R"({"operator_history":null})")},
      {"field_name null", "ok", read_error<WellMetadata>(R"({"field_name":null})")},
      {"extra nested key", "ok", read_error<WellMetadata>(R"({"extra":{"a":[[1,2],{"b":[]}]},"country":"NO"})")},
      {"notes twice", "duplicate field `notes` at line 1 column 19",
       read_error<WellMetadata>(R"({"notes":[],"notes":[]})")},
      {"negative sequence number", "invalid value: integer `-1`, expected u32 at line 1 column 21",
       read_error<WellboreMetadata>(R"({"sequence_number":-1})")},
      {"fractional sequence number", "invalid type: floating point `1.5`, expected u32 at line 1 column 22",
       read_error<WellboreMetadata>(R"({"sequence_number":1.5})")},
      {"sequence number above u32", "invalid value: integer `4294967296`, expected u32 at line 1 column 29",
       read_error<WellboreMetadata>(R"({"sequence_number":4294967296})")},
      {"largest sequence number", "ok", read_error<WellboreMetadata>(R"({"sequence_number":4294967295})")},
      {"located point without point", "missing field `point` at line 1 column 16",
       read_error<LocatedPoint>(R"({"source":"gps"})")},
      {"located point without crs", "ok", read_error<LocatedPoint>(R"({"point":{"x":1,"y":2}})")},
      {"external reference without system", "missing field `system` at line 1 column 10",
       read_error<ExternalReference>(R"({"id":"x"})")},
      {"external reference without id", "missing field `id` at line 1 column 14",
       read_error<ExternalReference>(R"({"system":"x"})")},
      {"measurement without value", "missing field `value` at line 1 column 18",
       read_error<VerticalMeasurement>(R"({"path":"unknown"})")},
      {"measurement without path", "missing field `path` at line 1 column 11",
       read_error<VerticalMeasurement>(R"({"value":1})")},
      {"measurement with null value", "invalid type: null, expected f64 at line 1 column 13",
       read_error<VerticalMeasurement>(R"({"value":null,"path":"unknown"})")},
      {"measurement with another path",
       "unknown variant `md`, expected one of `measured_depth`, `true_vertical_depth`, "
       "`true_vertical_depth_subsea`, `elevation`, `unknown` at line 1 column 22",
       read_error<VerticalMeasurement>(R"({"value":1,"path":"md"})")},
      {"path in object form", "ok", read_error<VerticalMeasurement>(R"({"value":1,"path":{"elevation":null}})")},
      {"well id as object", "invalid type: map, expected a string at line 1 column 0",
       read_error<WellId>(R"({"id":"x"})")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.error) << c.what;

  auto m = json::from_str<VerticalMeasurement>(R"({"path":"elevation","value":3})");
  EXPECT_EQ(m.path, VerticalMeasurementPath::Elevation);
  EXPECT_EQ(m.value, 3.0);
  EXPECT_EQ(m, (VerticalMeasurement{std::nullopt, 3.0, {}, VerticalMeasurementPath::Elevation, {}, {}, {}, {}, {}}));
}

TEST(WellDocuments, RecordsAndSummariesAsListingsPrintThem) {
  WellboreRecord wb;
  wb.id = WellboreId("wellbore_1");
  wb.well_id = WellId("well_1");
  wb.name = "main";
  wb.identifiers.primary_name = "W";
  EXPECT_EQ(json::to_compact(wb),
            R"({"id":"wellbore_1","well_id":"well_1","name":"main","identifiers":{"primary_name":"W","uwi":null,)"
            R"("api":null,"operator_aliases":[]},"metadata":null,"geometry":null,)"
            R"("definitive_trajectory_asset_id":null,"definitive_marker_set_asset_id":null,)"
            R"("definitive_top_set_asset_id":null,"active_well_time_depth_model_asset_id":null})");
  WellSummary s{WellRecord{WellId("well_1"), "W", {}, std::nullopt}, 2, 5};
  EXPECT_EQ(json::to_pretty(s),
            "{\n  \"well\": {\n    \"id\": \"well_1\",\n    \"name\": \"W\",\n    \"identifiers\": {\n"
            "      \"primary_name\": null,\n      \"uwi\": null,\n      \"api\": null,\n"
            "      \"operator_aliases\": []\n    },\n    \"metadata\": null\n  },\n  \"wellbore_count\": 2,\n"
            "  \"asset_count\": 5\n}");
  WellboreSummary bs{wb, 1, 2};
  std::string pretty = json::to_pretty(bs);
  EXPECT_EQ(pretty.substr(0, 33), "{\n  \"wellbore\": {\n    \"id\": \"well");
  EXPECT_NE(pretty.find("\n  },\n  \"collection_count\": 1,\n  \"asset_count\": 2\n}"), std::string::npos);
}

// ---------------------------------------------------------------- identity from imports

TEST(WellIdentity, FromLasHeaders) {
  using quarvel_core::metadata::WellInfo;
  struct Case {
    const char* what;
    WellInfo info;
    WellIdentifierSet identifiers;
    std::optional<WellMetadata> well;
    std::optional<WellboreMetadata> wellbore;
  };
  auto info = [](auto fill) {
    WellInfo i;
    fill(i);
    return i;
  };
  OperatorAssignment acme{"Acme Oil", {}, {}, {}, "las_header", {}};
  WellMetadata well_fld;
  well_fld.field_name = "Troll";
  WellMetadata well_loc_prov;
  well_loc_prov.location_text = "Block 7";
  well_loc_prov.province_state = "Rogaland";
  WellboreMetadata bore_loc;
  bore_loc.location_text = "Block 7";
  WellboreMetadata bore_srvc;
  bore_srvc.service_company_name = "Logs Inc";
  WellMetadata well_comp;
  well_comp.operator_history = {acme};
  WellboreMetadata bore_comp;
  bore_comp.operator_history = {acme};
  std::vector<Case> cases = {
      {"WELL, UWI and API only", info([](WellInfo& i) {
         i.well = "W-1";
         i.uwi = "U";
         i.api = "A";
         i.date = "2020";
       }),
       {"W-1", "U", "A", {}}, std::nullopt, std::nullopt},
      {"no WELL", info([](WellInfo& i) { i.uwi = "U"; }), {std::nullopt, "U", std::nullopt, {}}, std::nullopt,
       std::nullopt},
      {"COMP only", info([](WellInfo& i) { i.company = "Acme Oil"; }), {std::nullopt, std::nullopt, std::nullopt, {"Acme Oil"}},
       well_comp, bore_comp},
      {"blank COMP", info([](WellInfo& i) { i.company = " \t "; }), {}, std::nullopt, std::nullopt},
      {"FLD alone", info([](WellInfo& i) { i.field = "Troll"; }), {}, well_fld, std::nullopt},
      {"SRVC alone", info([](WellInfo& i) { i.service_company = "Logs Inc"; }), {}, std::nullopt, bore_srvc},
      {"LOC goes to both, PROV to the well", info([](WellInfo& i) {
         i.location = "Block 7";
         i.province = "Rogaland";
       }),
       {}, well_loc_prov, bore_loc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(identifiers_from_well_info(c.info), c.identifiers);
    EXPECT_EQ(well_metadata_from_well_info(c.info), c.well);
    EXPECT_EQ(wellbore_metadata_from_well_info(c.info), c.wellbore);
  }
  // The company text is copied untrimmed.
  WellInfo padded;
  padded.company = " Acme ";
  EXPECT_EQ(identifiers_from_well_info(padded).operator_aliases, (std::vector<std::string>{" Acme "}));
  EXPECT_EQ(operator_history_from_name(" Acme ", "src").at(0).organisation_name, " Acme ");
  EXPECT_TRUE(operator_history_from_name(std::nullopt, "src").empty());
}

TEST(WellIdentity, FromBindings) {
  AssetBindingInput b{" W 1 ", "WB", std::nullopt, "42", {"", "Op"}};
  EXPECT_EQ(identifiers_from_binding(b), (WellIdentifierSet{" W 1 ", std::nullopt, "42", {"", "Op"}}));
  AssetBindingInput empty{"", "", std::nullopt, std::nullopt, {}};
  EXPECT_EQ(identifiers_from_binding(empty).primary_name, std::optional<std::string>(""));
}

// ---------------------------------------------------------------- canonical markers

TEST(CanonicalMarkers, DepthDomainCodesAndPaths) {
  using P = VerticalMeasurementPath;
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> code;
    P path;
  };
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
    SCOPED_TRACE(c.text.value_or("<absent>"));
    EXPECT_EQ(normalized_marker_depth_domain(c.text), c.code);
    EXPECT_EQ(vertical_measurement_path_from_depth_domain(c.text), c.path);
  }
}

TopRow top(std::string name, double depth) {
  return TopRow{std::move(name), depth, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

TEST(CanonicalMarkers, IdentifiersMatchIndependentlyComputedValues) {
  // Expected ids made with /usr/bin/python3 (3.11) under PYTHONHASHSEED=0, where
  // hash(bytes) is SipHash-1-3 with zero keys:
  //   b = b"well-marker" + b"\xff" + key.encode() + b"\xff"
  //   "well-marker-%016x" % (hash(b) & (2**64 - 1))
  std::vector<TopRow> rows = {top("Top A", 1500.0), top("Top A", 1500.0), top("Top B", 12.25),
                              top("", -0.0),        top("Nan top", kNaN), top(" Shallow ", 0.0001),
                              top("Deep", 1e21),    top("Far", -kInf)};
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
  ASSERT_EQ(markers.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(markers[i].id.text, want[i]) << i;
    EXPECT_EQ(markers[i].sequence_number, i + 1);
    EXPECT_EQ(markers[i].marker_kind, "top");
  }
  // Another asset gives another id for the same row.
  EXPECT_EQ(canonical_markers_from_top_rows(WellboreId("wellbore_1"), AssetId("asset_2"), {top("Top A", 1500.0)})
                .at(0)
                .id.text,
            "well-marker-e7793fce9f146e90");  // wellbore_1:asset_2:0:Top A:1500

  std::vector<WellMarkerRow> marker_rows = {
      {"Fault X", "fault", 2000.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"M", std::nullopt, 2100.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  auto from_markers = canonical_markers_from_well_marker_rows(WellboreId("wellbore_1"), AssetId("asset_1"), marker_rows);
  EXPECT_EQ(from_markers[0].id.text, "well-marker-171eb9ce8ca87811");  // wellbore_1:asset_1:0:Fault X:fault:2000.5
  EXPECT_EQ(from_markers[1].id.text, "well-marker-3c65d7fbf7fd7c66");  // wellbore_1:asset_1:1:M::2100
  EXPECT_EQ(from_markers[1].marker_kind, std::nullopt);

  // Non-ASCII identifiers and names enter the key as their UTF-8 bytes.
  EXPECT_EQ(canonical_markers_from_top_rows(WellboreId("wb-Ω"), AssetId("a"), {top("Ünïcode", 1.0)}).at(0).id.text,
            "well-marker-3420a9707e4ba5eb");  // wb-Ω:a:0:Ünïcode:1
}

TEST(CanonicalMarkers, RecordFieldsFromTopAndMarkerRows) {
  TopRow t{"Top A", 1500.0, 1520.0, "picks", "KB", "md", "kb"};
  auto m = canonical_markers_from_top_rows(WellboreId("wb"), AssetId("as"), {t}).at(0);
  EXPECT_EQ(m.wellbore_id, WellboreId("wb"));
  EXPECT_EQ(m.source_asset_id, AssetId("as"));
  EXPECT_EQ(m.name, "Top A");
  EXPECT_EQ(m.depth_reference, "KB");
  EXPECT_EQ(m.source, "picks");
  EXPECT_EQ(m.top_measurement,
            (VerticalMeasurement{m.id.text + ":top", 1500.0, std::nullopt, VerticalMeasurementPath::MeasuredDepth,
                                 std::nullopt, std::nullopt, std::nullopt, "picks", "KB"}));
  ASSERT_TRUE(m.base_measurement);
  EXPECT_EQ(m.base_measurement->measurement_id, m.id.text + ":base");
  EXPECT_EQ(m.base_measurement->value, 1520.0);
  EXPECT_EQ(m.base_measurement->path, VerticalMeasurementPath::MeasuredDepth);
  EXPECT_EQ(m.base_measurement->description, "KB");
  EXPECT_TRUE(m.notes.empty());
  EXPECT_EQ(json::to_compact(m),
            "{\"id\":\"" + m.id.text + "\",\"wellbore_id\":\"wb\",\"source_asset_id\":\"as\",\"name\":\"Top A\","
            "\"sequence_number\":1,\"marker_kind\":\"top\",\"top_measurement\":{\"measurement_id\":\"" + m.id.text +
            ":top\",\"value\":1500.0,\"unit\":null,\"path\":\"measured_depth\",\"coordinate_reference\":null,"
            "\"reference_measurement_id\":null,\"reference_entity_id\":null,\"source\":\"picks\",\"description\":"
            "\"KB\"},\"base_measurement\":{\"measurement_id\":\"" + m.id.text + ":base\",\"value\":1520.0,\"unit\":"
            "null,\"path\":\"measured_depth\",\"coordinate_reference\":null,\"reference_measurement_id\":null,"
            "\"reference_entity_id\":null,\"source\":\"picks\",\"description\":\"KB\"},\"depth_reference\":\"KB\","
            "\"source\":\"picks\"}");

  auto nan_top = canonical_markers_from_top_rows(WellboreId("wb"), AssetId("as"), {top("x", kNaN)}).at(0);
  EXPECT_TRUE(std::isnan(nan_top.top_measurement.value));
  EXPECT_FALSE(nan_top.base_measurement);
  EXPECT_EQ(nan_top.top_measurement.path, VerticalMeasurementPath::Unknown);

  std::vector<WellMarkerRow> rows = {
      {"A", "fault", 1.0, std::nullopt, "s", std::nullopt, "tvd", std::nullopt, "  "},
      {"B", std::nullopt, 2.0, 3.0, std::nullopt, "RT", "Elev", std::nullopt, " steep dip "},
  };
  auto markers = canonical_markers_from_well_marker_rows(WellboreId("wb"), AssetId("as"), rows);
  EXPECT_TRUE(markers[0].notes.empty());
  EXPECT_EQ(markers[0].marker_kind, "fault");
  EXPECT_EQ(markers[0].top_measurement.path, VerticalMeasurementPath::TrueVerticalDepth);
  EXPECT_EQ(markers[1].notes, (std::vector<std::string>{" steep dip "}));
  EXPECT_EQ(markers[1].base_measurement->path, VerticalMeasurementPath::Elevation);
  EXPECT_EQ(markers[1].sequence_number, 2u);
  EXPECT_TRUE(canonical_markers_from_top_rows(WellboreId("wb"), AssetId("as"), {}).empty());
}

}  // namespace
}  // namespace quarvel_project::project
