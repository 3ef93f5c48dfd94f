/*
 * Pins the JSON form of the well records and the rules that fill them from import data. Literal
 * texts are read with json::from_str, records are written with json::to_compact or
 * json::to_pretty, and both are compared exactly, so key order, null handling, error wording and
 * error columns all count. The identity tests build LAS header and binding inputs in memory and
 * compare the identifiers and metadata that result. The tests share the read_error helper but no
 * state.
 */
#include "quarvel_project/project/base/well_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel_project::project {
namespace {
namespace wells_wells_test {

namespace json = quarvel_platform::json;

// The reader's message, or "ok" when the text reads.
template <typename T>
std::string read_error(const std::string& text) {
  // Only json::Error becomes text; another exception leaves the helper and fails the calling test.
  // The parsed value is dropped, so "ok" shows that reading succeeded, not what was read.
  try {
    json::from_str<T>(text);
    return "ok";
  } catch (const json::Error& e) {
    return e.what();
  }
}

// ---------------------------------------------------------------- documents

TEST(WellDocuments, IdentifierSetForms) {
  // A missing field is reported at the closing brace, once the whole object has been seen: that
  // brace is character 20 in this text and character 11 in the next.
  EXPECT_EQ(read_error<WellIdentifierSet>(R"({"primary_name":"A"})"),
            "missing field `operator_aliases` at line 1 column 20");
  EXPECT_EQ(read_error<WellIdentifierSet>(R"({"uwi":"U"})"), "missing field `operator_aliases` at line 1 column 11");
  // The alias list is the one key this document can't leave out. The other three read as empty
  // optionals when absent and are written back as null.
  auto only_aliases = json::from_str<WellIdentifierSet>(R"({"operator_aliases":[]})");
  EXPECT_EQ(only_aliases, WellIdentifierSet{});
  EXPECT_EQ(json::to_compact(only_aliases), R"({"primary_name":null,"uwi":null,"api":null,"operator_aliases":[]})");
  auto with_uwi = json::from_str<WellIdentifierSet>(R"({"uwi":"U-1","operator_aliases":["Op"],"other":{"x":[1]}})");
  EXPECT_EQ(with_uwi, (WellIdentifierSet{std::nullopt, "U-1", std::nullopt, {"Op"}}));
  // An array is read by position, in the order the keys are written: primary_name, uwi, api,
  // operator_aliases. The null in second place leaves uwi empty.
  EXPECT_EQ(json::from_str<WellIdentifierSet>(R"(["N",null,"A",[]])"), (WellIdentifierSet{"N", std::nullopt, "A", {}}));
}

// Plain fields appear as null in an empty document, while lists and nested records such as notes
// or surface_location are left out altogether. Reading accepts the absence of both sorts.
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

// Fills lists and nested records that the empty document omits, to fix where they fall among the
// plain keys: operator_history comes right after interest_type, for instance, and notes come last.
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
  // Reading the text back must give an equal record, so no filled field may be lost or changed on
  // the way.
  EXPECT_EQ(json::from_str<WellMetadata>(text), m);
}

TEST(WellDocuments, ReadingRules) {
  // The error member is the expected text and got the actual one. The reads run while the table is
  // built, so they are all done before the first comparison.
  struct Case {
    const char* what;
    std::string error;
    std::string got;
  };
  // The columns follow from where reading stops. A wrong value is reported at its last character:
  // null ends at column 24 in the first text. A repeated key is reported at the end of its second
  // appearance, column 19, and a missing key at the closing brace. Null is refused for a list but
  // accepted for an optional text, and 4294967295 is the last number that fits u32.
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
  // Comparing with the whole aggregate shows that the seven members missing from the text stay
  // empty.
  EXPECT_EQ(m, (VerticalMeasurement{std::nullopt, 3.0, {}, VerticalMeasurementPath::Elevation, {}, {}, {}, {}, {}}));
}

// An absent metadata, geometry or asset id is written as null here, unlike the nested records
// inside the metadata documents, which are dropped when empty.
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
  // 33 is the length of the expected opening, so the comparison stops inside the id. Checking the
  // start and the end is enough, since the compact text above covers the record in between.
  EXPECT_EQ(pretty.substr(0, 33), "{\n  \"wellbore\": {\n    \"id\": \"well");
  EXPECT_NE(pretty.find("\n  },\n  \"collection_count\": 1,\n  \"asset_count\": 2\n}"), std::string::npos);
}

// ---------------------------------------------------------------- identity from imports

TEST(WellIdentity, FromLasHeaders) {
  using quarvel_core::metadata::WellInfo;
  // An empty well or wellbore means that no metadata document is made at all, which differs from a
  // document whose fields are empty.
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
  // The table fixes where each header item goes. COMP reaches three places: the aliases, the
  // well's operator history and the wellbore's. FLD and PROV go to the well alone, SRVC to the
  // wellbore alone and LOC to both. A COMP of spaces and tabs counts as absent. The date in the
  // first case reaches none of the results.
  std::vector<Case> cases = {
      {"WELL, UWI and API only",
       info([](WellInfo& i) {
         i.well = "W-1";
         i.uwi = "U";
         i.api = "A";
         i.date = "2020";
       }),
       {"W-1", "U", "A", {}},
       std::nullopt,
       std::nullopt},
      {"no WELL",
       info([](WellInfo& i) { i.uwi = "U"; }),
       {std::nullopt, "U", std::nullopt, {}},
       std::nullopt,
       std::nullopt},
      {"COMP only",
       info([](WellInfo& i) { i.company = "Acme Oil"; }),
       {std::nullopt, std::nullopt, std::nullopt, {"Acme Oil"}},
       well_comp,
       bore_comp},
      {"blank COMP", info([](WellInfo& i) { i.company = " \t "; }), {}, std::nullopt, std::nullopt},
      {"FLD alone", info([](WellInfo& i) { i.field = "Troll"; }), {}, well_fld, std::nullopt},
      {"SRVC alone", info([](WellInfo& i) { i.service_company = "Logs Inc"; }), {}, std::nullopt, bore_srvc},
      {"LOC goes to both, PROV to the well",
       info([](WellInfo& i) {
         i.location = "Block 7";
         i.province = "Rogaland";
       }),
       {},
       well_loc_prov,
       bore_loc},
  };
  // All three functions run on every case, so a value that leaks into the wrong document fails
  // even where the case is about another one.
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
  // The second member, WB, appears nowhere in the identifiers. The name keeps its outer spaces,
  // and the aliases are copied in order without filtering.
  AssetBindingInput b{" W 1 ", "WB", std::nullopt, "42", {"", "Op"}};
  EXPECT_EQ(identifiers_from_binding(b), (WellIdentifierSet{" W 1 ", std::nullopt, "42", {"", "Op"}}));
  AssetBindingInput empty{"", "", std::nullopt, std::nullopt, {}};
  EXPECT_EQ(identifiers_from_binding(empty).primary_name, std::optional<std::string>(""));
}

}  // namespace wells_wells_test
}  // namespace
}  // namespace quarvel_project::project
