/*
 * Feeds short key/value texts to the metadata parser and checks the resulting documents,
 * candidates, notes and issues. The first tests cover key normalisation and number reading alone;
 * the later ones parse whole texts, often in tables where each row is one input with its expected
 * result. Most tests never touch the disk; the last one writes files to a scratch directory to
 * check how read errors are reported.
 */
#include "quarvel_project/project_well_import/metadata_source.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"

namespace quarvel_project::project_well_import {
namespace {
namespace metadata_source_test {

using project::testing::error_text;
using project::testing::scratch_dir;
using project::testing::write_text;

// The path is not opened here; it is a label that comes back as the source path of the result and
// of an issue.
ParsedMetadataSource parse(const std::string& text) { return parse_metadata_text("/f/basisgegevens.txt", text); }

// Collects the ids in candidate order, so one comparison checks both which systems were found and
// their sequence. An absent id shows as "?" and cannot be mistaken for a real one.
std::vector<std::string> candidate_ids(const ParsedMetadataSource& m) {
  std::vector<std::string> ids;
  for (const auto& c : m.candidates) ids.push_back(c.coordinate_reference.id.value_or("?"));
  return ids;
}

// The notes are compared as complete strings, so a change of wording in the parser has to be made
// here as well.
const std::string kGeographicNote =
    "Only geographic coordinates were detected. Absolute XY commit still needs a projected CRS or a user-supplied "
    "anchor.";
const std::string kEd50GeogrNote =
    "Metadata reports ED50-GEOGR while projected ED50 UTM31 coordinates are also present. Surface location defaults "
    "to ED50 / UTM zone 31N when available.";

TEST(MetadataKeyValues, KeysAreNormalisedAndValuesTrimmed) {
  // The lookup key is often spelled differently from the one in the text, because both sides are
  // normalised. A value of nullopt means that the line stored nothing under that key.
  struct Case {
    std::string text, key;
    std::optional<std::string> value;
  } cases[] = {
      {"\xEF\xBB\xBFWell Name: A-1\n", "well name", "A-1"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF  Well Name: A-1\r\n", "Well Name", "A-1"},
      {"  well   NAME :   A-1  \n", "Well Name", "A-1"},
      {"Coord\tSystem: ED50-GEOGR\n", "coord system", "ED50-GEOGR"},
      {"Note: a: b: c\n", "note", "a: b: c"},
      {"UWI: 1\nUWI: 2\n", "UWI", "2"},
      {"UWI: 1\nUWI:   \n", "UWI", "1"},
      {": value\n", "", std::nullopt},
      {"no colon here\n", "no colon here", std::nullopt},
      {"Type: x\r", "type", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(metadata_value(parse_key_value_lines(c.text), c.key), c.value) << c.text;
  // The mark stands behind two blanks, so it is found only after the first trim. The brackets
  // stay, and the inner runs of blanks shrink to one.
  EXPECT_EQ(normalize_key_value_line_key("  \xEF\xBB\xBFX  Coord   (RD) "), "x coord (rd)");
}

TEST(MetadataNumbers, ParseOptionalF64NeverFails) {
  // Decimal commas, units and placeholders give no value, while "1e400" is accepted and overflows
  // to infinity.
  struct Case {
    std::optional<std::string> text;
    std::optional<double> value;
  } cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},      {" n/a ", std::nullopt},
      {"NULL", std::nullopt},       {"1,5e5", std::nullopt}, {"12 m", std::nullopt},
      {" 2500 ", 2500.0},           {"-1.5E2", -150.0},      {"1e400", INFINITY},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_optional_f64(c.text), c.value) << c.text.value_or("<none>");
  // NaN is not equal to itself, so it cannot stand in the table, where results are compared with
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*parse_optional_f64(std::string_view("nan"))));
}

TEST(MetadataNames, WellNameUwiAndFallbacks) {
  auto m = parse("well   NAME :   A-1  \n");
  EXPECT_EQ(m.well_name, "A-1");
  // A placeholder counts as no name, so the short name takes over.
  m = parse("Well Name: n/a\nShort Name: A1\n");
  EXPECT_EQ(m.well_name, "A1");
  // The second line replaces the first, and the empty third line does not erase it.
  m = parse("UWI: first\nUWI: second\nUWI:\n");
  EXPECT_EQ(m.uwi, "second");
  // Repeated keys share one map entry, so three UWI lines still give a single reference. The size
  // is asserted because the next checks index the list.
  ASSERT_EQ(m.well_metadata.external_references.size(), 1u);
  EXPECT_EQ(m.well_metadata.external_references[0].id, "second");
  EXPECT_EQ(m.well_metadata.external_references[0].kind, "uwi");
}

TEST(MetadataCandidates, OrderConfidenceNotesAndSurfaceLocation) {
  // One row holds the input, the candidate ids in order, the id of the chosen surface system and
  // the notes of the parse result. No surface system means that neither projected pair was
  // complete.
  struct Case {
    std::string text;
    std::vector<std::string> ids;
    std::optional<std::string> surface_crs;
    std::vector<std::string> notes;
  } cases[] = {
      {"Latitude (WGS84): 53.1\nLongitude (WGS84): 4.2\n", {"EPSG:4326"}, std::nullopt, {kGeographicNote}},
      {"Latitude (WGS84): 53.1\n", {}, std::nullopt, {kGeographicNote}},
      {"Latitude (WGS84): 53.1\nLongitude (WGS84): 4.2\nX Coord (ED50 UTM31): 600000\nY Coord (ED50 UTM31): "
       "5900000\nX Coord (RD): 150000\nY Coord (RD): 600000\n",
       {"EPSG:4326", "EPSG:23031", "EPSG:28992"},
       "EPSG:23031",
       {}},
      {"X Coord (RD): 150000\nY Coord (RD): 600000\n", {"EPSG:28992"}, "EPSG:28992", {}},
      {"X Coord (ED50 UTM31): 1,5e5\nY Coord (ED50 UTM31): 5900000\n", {}, std::nullopt, {}},
      {"X Coord (ED50 UTM31): 600000\n", {}, std::nullopt, {}},
      {"Coord System: ed50-geogr\n", {}, std::nullopt, {kEd50GeogrNote}},
      {"Longitude (WGS84): 4.2\nX Coord (RD): 1\nY Coord (RD): 2\nCoord System: ED50-GEOGR\n",
       {"EPSG:28992"},
       "EPSG:28992",
       {kEd50GeogrNote}},
  };
  for (const auto& c : cases) {
    auto m = parse(c.text);
    EXPECT_EQ(candidate_ids(m), c.ids) << c.text;
    // The two lists are filled side by side and must match entry by entry; unequal lengths stop
    // the test before the loop indexes them.
    ASSERT_EQ(m.detected_coordinate_references.size(), m.candidates.size());
    for (std::size_t i = 0; i < m.candidates.size(); ++i)
      EXPECT_EQ(m.detected_coordinate_references[i], m.candidates[i].coordinate_reference);
    const auto& surface = m.well_metadata.surface_location;
    // A missing surface location compares as nullopt; the reference is read only when there is a
    // location.
    EXPECT_EQ(surface ? surface->coordinate_reference->id : std::nullopt, c.surface_crs) << c.text;
    EXPECT_EQ(m.notes, c.notes) << c.text;
  }
  // Refers to the row with all three coordinate pairs by its position, so a row inserted before it
  // would change what is checked here.
  auto all = parse(cases[2].text);
  EXPECT_EQ(all.candidates[0].confidence, WellFolderCoordinateReferenceCandidateConfidence::Low);
  EXPECT_FALSE(all.candidates[0].supports_geometry_commit);
  EXPECT_EQ(all.candidates[1].confidence, WellFolderCoordinateReferenceCandidateConfidence::High);
  EXPECT_TRUE(all.candidates[1].supports_geometry_commit);
  EXPECT_EQ(all.candidates[2].confidence, WellFolderCoordinateReferenceCandidateConfidence::Medium);
  EXPECT_EQ(all.candidates[2].evidence, "X Coord (RD) / Y Coord (RD)");
  // The point comes from the ED50 pair although an RD pair is present too: x is 600000, not
  // 150000.
  const auto& point = all.well_metadata.surface_location->point;
  EXPECT_EQ(point.x, 600000.0);
  EXPECT_EQ(point.y, 5900000.0);
  EXPECT_EQ(all.well_metadata.surface_location->source, "basisgegevens");
  EXPECT_EQ(all.well_metadata.surface_location->coordinate_reference->name, "ED50 / UTM zone 31N");
  EXPECT_EQ(all.candidates[2].coordinate_reference,
            (CoordinateReferenceDescriptor{"EPSG:28992", "Amersfoort / RD New", "Amersfoort", "m"}));
}

TEST(MetadataVertical, MeasurementsCarryTheDatum) {
  // Two of the four possible measurements are given, and they keep the parser's order, true
  // vertical depth before elevation.
  auto m = parse("DRP Datum: NAP\nTVD (m): 2500\nDRP Height (m): 31.2\n");
  const auto& v = m.well_metadata.vertical_measurements;
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].measurement_id, "tvd_m");
  EXPECT_EQ(v[0].path, VerticalMeasurementPath::TrueVerticalDepth);
  EXPECT_EQ(v[1].measurement_id, "drp_height_m");
  EXPECT_EQ(v[1].path, VerticalMeasurementPath::Elevation);
  EXPECT_EQ(v[1].value, 31.2);
  // The datum name is all the file supplies, so id and datum stay empty and the unit is metres.
  const CoordinateReferenceDescriptor nap{std::nullopt, "NAP", std::nullopt, "m"};
  for (const auto& x : v) {
    EXPECT_EQ(x.coordinate_reference, nap);
    EXPECT_EQ(x.unit, "m");
    EXPECT_EQ(x.source, "basisgegevens");
  }
  // The first key in the parser's order, the along-hole depth, is missing, so the default passes
  // to the next one present, and both documents name the same one.
  EXPECT_EQ(m.well_metadata.default_vertical_measurement_id, "tvd_m");
  EXPECT_EQ(m.wellbore_metadata.default_vertical_measurement_id, "tvd_m");
  EXPECT_EQ(m.well_metadata.default_vertical_coordinate_reference, nap);
  EXPECT_EQ(m.wellbore_metadata.vertical_measurements, v);

  // Without a datum line the measurements are still recorded, but they and the document default
  // carry no reference.
  auto none = parse("End AH Depth (m): 3100\nTVD NAP (m): -2900\n");
  ASSERT_EQ(none.well_metadata.vertical_measurements.size(), 2u);
  EXPECT_EQ(none.well_metadata.vertical_measurements[1].path, VerticalMeasurementPath::TrueVerticalDepthSubsea);
  EXPECT_EQ(none.well_metadata.vertical_measurements[0].coordinate_reference, std::nullopt);
  EXPECT_EQ(none.well_metadata.default_vertical_coordinate_reference, std::nullopt);
  EXPECT_EQ(none.well_metadata.default_vertical_measurement_id, "end_ah_depth_m");
}

TEST(MetadataDocuments, FieldsFallbacksAndMappings) {
  // Combines several fallbacks in one text: a placeholder owner gives way to the client, and the
  // rig name stands in for the missing drilling company.
  auto m =
      parse("On/Offshore: off\nLegal Owner: n/a\nClient: X\nField Name: F\nBlock: B\nProvince: P\nType: T\n"
            "Status: S\nPurpose: U\nTrajectory Shape: J\nRig Name: R\nNITG Number: N1\nField Code: FC\nResult: dry\n"
            "Confidentiality Date: 2020\nCoord System: RD\n");
  const auto& w = m.well_metadata;
  EXPECT_EQ(w.location_text, "Offshore");
  EXPECT_EQ(w.country, "Netherlands");
  EXPECT_EQ(w.field_name, "F");
  EXPECT_EQ(w.block_name, "B");
  EXPECT_EQ(w.province_state, "P");
  EXPECT_EQ(w.interest_type, "T");
  // The parser does not fill this field, whatever the text holds.
  EXPECT_EQ(w.basin_name, std::nullopt);
  ASSERT_EQ(w.operator_history.size(), 1u);
  EXPECT_EQ(w.operator_history[0].organisation_name, "X");
  EXPECT_EQ(w.operator_history[0].source, "basisgegevens");
  EXPECT_EQ(w.notes, (std::vector<std::string>{"Confidentiality date: 2020", "Reported coordinate system: RD"}));
  // No UWI is given, so the list starts with the NITG number; the result code belongs to the
  // wellbore and is checked below.
  ASSERT_EQ(w.external_references.size(), 2u);
  EXPECT_EQ(w.external_references[0].kind, "nitg_number");
  EXPECT_EQ(w.external_references[1].kind, "field_code");
  const auto& b = m.wellbore_metadata;
  // There is no facility, so the wellbore takes the location text unmapped, while the well above
  // reads "Offshore".
  EXPECT_EQ(b.location_text, "off");
  EXPECT_EQ(b.status, "S");
  EXPECT_EQ(b.purpose, "U");
  EXPECT_EQ(b.trajectory_type, "J");
  EXPECT_EQ(b.service_company_name, "R");
  EXPECT_EQ(b.operator_history, w.operator_history);
  ASSERT_EQ(b.external_references.size(), 1u);
  EXPECT_EQ(b.external_references[0].system, "nlog");
  EXPECT_EQ(b.external_references[0].kind, "result");
  EXPECT_TRUE(b.notes.empty());
  EXPECT_TRUE(m.issues.empty());

  // Facility and drilling company are present here and win over their fallbacks, so the rig name
  // "R" goes unused.
  auto on = parse("On/Offshore: ON\nFacility: Platform K\nDrilling Company: D\nRig Name: R\n");
  EXPECT_EQ(on.well_metadata.location_text, "Onshore");
  EXPECT_EQ(on.wellbore_metadata.location_text, "Platform K");
  EXPECT_EQ(on.wellbore_metadata.service_company_name, "D");
  EXPECT_EQ(parse("On/Offshore: near shore\n").well_metadata.location_text, "near shore");

  // A key without a value stores nothing, so this is the result for an empty map. The country is
  // set in any case; comparing whole documents would reveal any other field that got a value.
  auto empty = parse("nothing: \n");
  WellMetadata only_country;
  only_country.country = "Netherlands";
  EXPECT_EQ(empty.well_metadata, only_country);
  EXPECT_EQ(empty.wellbore_metadata, WellboreMetadata{});
  EXPECT_TRUE(empty.candidates.empty() && empty.notes.empty() && empty.issues.empty());
}

TEST(MetadataIssue, UnusableParentBorehole) {
  // Separates three outcomes: an unusable parent is cleared and reported, a placeholder is cleared
  // silently, and other text is kept.
  struct Case {
    std::string text;
    std::optional<std::string> parent;
    bool issue;
  } cases[] = {
      {"Parent Borehole: [object Object]\n", std::nullopt, true},
      {"Parent Borehole:   [object Object]  \n", std::nullopt, true},
      {"Parent Borehole: [Object Object]\n", "[Object Object]", false},
      {"Parent Borehole: n/a\n", std::nullopt, false},
      {"Parent Borehole: B12-02\n", "B12-02", false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto m = parse(c.text);
    EXPECT_EQ(m.wellbore_metadata.parent_wellbore_id, c.parent) << c.text;
    // Exactly one issue or none; the count is asserted because the block below reads the first
    // entry.
    ASSERT_EQ(m.issues.size(), c.issue ? 1u : 0u) << c.text;
    if (c.issue) {
      EXPECT_EQ(m.issues[0].code, "metadata.parent_wellbore_unusable");
      EXPECT_EQ(m.issues[0].message, "Parent Borehole field was present but unusable.");
      EXPECT_EQ(m.issues[0].slice, "metadata");
      // The issue carries the path handed to the parser, so the message can be traced to its file.
      EXPECT_EQ(m.issues[0].source_path, "/f/basisgegevens.txt");
      EXPECT_EQ(m.issues[0].severity, WellFolderImportIssueSeverity::Warning);
    }
  }
}

TEST(MetadataFile, ReadFailuresAreIoErrors) {
  auto dir = scratch_dir();
  // The bytes FF and FE cannot occur in valid UTF-8, so this file fails while it is read, before
  // any line is parsed.
  write_text(dir / "bad.txt", "Well Name: \xff\xfe\n");
  EXPECT_EQ(error_text([&] { parse_metadata_source(dir / "bad.txt"); }),
            "I/O error: stream did not contain valid UTF-8");
  // A missing file ends in the same kind of error; neither case is turned into an entry of the
  // issues list.
  EXPECT_EQ(error_text([&] { parse_metadata_source(dir / "missing.txt"); }),
            "I/O error: No such file or directory (os error 2)");
  write_text(dir / "ok.txt", "Well Name: W\n");
  auto m = parse_metadata_source(dir / "ok.txt");
  EXPECT_EQ(m.well_name, "W");
  // The path is kept exactly as it was passed in.
  EXPECT_EQ(m.source_path, dir / "ok.txt");
}

}  // namespace metadata_source_test
}  // namespace
}  // namespace quarvel_project::project_well_import
