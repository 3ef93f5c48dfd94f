/*
 * Checks how the sections of a LasFile become canonical records, and how those records are written
 * to and read from JSON. The record tests build a file in memory, with header() for a section of
 * plain items or sample() for curves and an index, then call well_info, version_info, index_info
 * or metadata and compare fields. The others call the column scans and value helpers directly. A
 * recurring rule is that blank text and empty values come out as no value, not as an empty string.
 */
#include "quarvel_core/metadata/canonical.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace json = quarvel_platform::json;
using namespace quarvel_core;
using namespace quarvel_core::asset;
using namespace quarvel_core::metadata;

namespace {

// Leaves unit and description empty, so only mnemonic and value can influence a result. Repeated
// mnemonics are numbered by from_items: two COMP items become COMP:1 and COMP:2.
SectionItems<HeaderItem> header(std::vector<std::pair<std::string, LasValue>> items,
                                MnemonicCase rule = MnemonicCase::Preserve) {
  std::vector<HeaderItem> out;
  for (auto& [m, v] : items) out.emplace_back(m, "", v, "");
  return SectionItems<HeaderItem>::from_items(std::move(out), rule);
}

// Three curves of two cells that cover the edge cases between them: a plain numeric DEPT, a GR
// with a blank unit and an empty cell, and a second GR with a blank description that mixes text
// and number. The shared mnemonic makes from_items name the last two GR:1 and GR:2.
LasFile sample() {
  LasFile f;
  std::vector<CurveItem> curves;
  curves.emplace_back("DEPT", "M", LasValue(), "DEPTH", std::vector<LasValue>{1.0, 2.0});
  curves.emplace_back("GR", "  ", LasValue("07 310"), "", std::vector<LasValue>{3.0, LasValue()});
  curves.emplace_back("GR", "GAPI", LasValue(), " ", std::vector<LasValue>{LasValue("a"), 4.0});
  f.curves = SectionItems<CurveItem>::from_items(curves, MnemonicCase::Preserve);
  f.index = IndexDescriptor{"DEPT", "DEPT", "M", IndexKind::Depth};
  return f;
}

}  // namespace

// Text fields take the item's value as it stands, while start, stop and null_value accept only
// values stored as numbers.
TEST(CanonicalMetadata, WellRecordByItemValue) {
  LasFile f;
  f.well = header({{"COMP", LasValue("A")},
                   {"COMP", LasValue("B")},
                   {"WELL", LasValue("W-1")},
                   {"FLD", LasValue()},
                   {"STRT", 1500.0},
                   {"STOP", LasValue("1,500.0")},
                   {"NULL", -999.25},
                   {"UWI", LasValue("0012345")}});
  WellInfo w = f.well_info();
  EXPECT_EQ(w.company, std::nullopt);  // COMP:1 and COMP:2
  EXPECT_EQ(w.well, "W-1");
  EXPECT_EQ(w.field, std::nullopt);
  EXPECT_EQ(w.start, 1500.0);
  // "1,500.0" is stored as text and is not parsed, so there is no stop.
  EXPECT_EQ(w.stop, std::nullopt);
  EXPECT_EQ(w.null_value, -999.25);
  // The value is text, so its leading zeros survive.
  EXPECT_EQ(w.uwi, "0012345");

  // With Preserve, a lower-case mnemonic does not answer to COMP; with either case-folding rule it
  // does.
  LasFile lower;
  lower.well = header({{"comp", LasValue("ACME")}});
  EXPECT_EQ(lower.well_info().company, std::nullopt);
  lower.well = header({{"comp", LasValue("ACME")}}, MnemonicCase::Upper);
  EXPECT_EQ(lower.well_info().company, "ACME");
  lower.well = header({{"comp", LasValue("ACME")}}, MnemonicCase::Lower);
  EXPECT_EQ(lower.well_info().company, "ACME");

  // An empty value gives null whatever the description says.
  std::vector<HeaderItem> items;
  items.emplace_back("COMP", "", LasValue(), "COMPANY");
  lower.well = SectionItems<HeaderItem>::from_items(items, MnemonicCase::Preserve);
  EXPECT_EQ(lower.well_info().company, std::nullopt);
}

TEST(CanonicalMetadata, WellRecordJsonWritesNaNAsNull) {
  LasFile f;
  f.well = header({{"STRT", std::numeric_limits<double>::quiet_NaN()}});
  WellInfo w = f.well_info();
  // The record itself still holds the NaN; only writing turns it into null, so start is lost on a
  // round trip.
  ASSERT_TRUE(w.start);
  std::string text = json::to_compact(w);
  EXPECT_EQ(
      text,
      R"({"well":null,"company":null,"field":null,"location":null,"province":null,"service_company":null,"date":null,"uwi":null,"api":null,"start":null,"stop":null,"step":null,"null_value":null})");
  EXPECT_EQ(json::from_str<WellInfo>(text).start, std::nullopt);
}

TEST(CanonicalMetadata, VersionRecord) {
  LasFile f;
  f.version = header({{"VERS", 2.0}, {"WRAP", LasValue("NO")}});
  f.summary.delimiter = "   ";
  VersionInfo v = f.version_info();
  // A numeric version is rendered without a trailing fraction, so 2.0 reads "2".
  EXPECT_EQ(v.vers, "2");
  EXPECT_EQ(v.wrap, "NO");
  // The delimiter is trimmed first, and three spaces leave nothing, which counts as absent.
  EXPECT_EQ(v.delimiter, std::nullopt);
  f.summary.delimiter = " SPACE ";
  EXPECT_EQ(f.version_info().delimiter, "SPACE");
}

TEST(CanonicalMetadata, IndexAndCurveRecords) {
  LasFile f = sample();
  CanonicalMetadata m = f.metadata();
  EXPECT_EQ(m.index.name, "DEPT");
  // The index record has the fixed canonical name "index"; the same curve in the curve list below
  // keeps DEPT.
  EXPECT_EQ(m.index.canonical_name, "index");
  EXPECT_EQ(m.index.alias.mnemonic, "depth");
  EXPECT_EQ(m.index.alias.unit_hint, "m");
  EXPECT_EQ(m.index.row_count, 2u);
  ASSERT_EQ(m.curves.size(), 3u);
  EXPECT_EQ(m.curves[0].canonical_name, "DEPT");
  EXPECT_EQ(m.curves[0].description, "DEPTH");
  EXPECT_EQ(m.curves[1].name, "GR:1");
  EXPECT_EQ(m.curves[1].original_mnemonic, "GR");
  EXPECT_EQ(m.curves[1].alias.mnemonic, "gamma_ray");
  // A unit of two spaces counts as no unit, and the alias then has no hint either.
  EXPECT_EQ(m.curves[1].unit, std::nullopt);
  EXPECT_EQ(m.curves[1].alias.unit_hint, std::nullopt);
  EXPECT_EQ(m.curves[1].header_value, "07 310");
  EXPECT_TRUE(m.curves[1].nullable);
  // An empty cell makes the curve nullable but does not change its kind: 3.0 and an empty cell
  // stay Numeric.
  EXPECT_EQ(m.curves[1].storage_kind, CurveStorageKind::Numeric);
  EXPECT_EQ(m.curves[2].name, "GR:2");
  EXPECT_EQ(m.curves[2].storage_kind, CurveStorageKind::Mixed);
  EXPECT_FALSE(m.curves[2].nullable);
  EXPECT_EQ(m.curves[2].description, std::nullopt);
  EXPECT_TRUE(m.parameters.empty());
  EXPECT_EQ(m.other, std::nullopt);
  EXPECT_EQ(m.issue_count, 0u);
}

// When no curve bears the index's name, the facts taken from cells fall back to 0 rows, not
// nullable and Numeric, while name and unit still come from the descriptor.
TEST(CanonicalMetadata, IndexWithoutItsCurve) {
  LasFile f = sample();
  f.index = IndexDescriptor{"MD", "MD", "FT", IndexKind::Unknown};
  IndexInfo i = f.index_info();
  EXPECT_EQ(i.row_count, 0u);
  EXPECT_FALSE(i.nullable);
  EXPECT_EQ(i.storage_kind, CurveStorageKind::Numeric);
  EXPECT_EQ(i.name, "MD");
  EXPECT_EQ(i.unit, "FT");
  EXPECT_EQ(i.alias.unit_hint, "ft");
  LasFile none;
  EXPECT_TRUE(none.metadata().curves.empty());
  EXPECT_EQ(none.metadata().index.row_count, 0u);
}

TEST(CanonicalMetadata, NullableCountsEmptyAndNaNOnly) {
  EXPECT_TRUE(values_nullable({1.0, std::nan("")}));
  EXPECT_TRUE(values_nullable({1.0, LasValue()}));
  // The text "NaN" is a text like any other, and infinity is a number, so neither makes a column
  // nullable.
  EXPECT_FALSE(values_nullable({LasValue("NaN"), std::numeric_limits<double>::infinity()}));
  EXPECT_FALSE(values_nullable({}));
}

// Long columns are scanned in blocks: a cell of another kind anywhere, also
// alone past the first block or last of all, is seen.
TEST(CanonicalMetadata, KindsOfLongColumns) {
  // One column of 1.5 in which the cell at `at` is replaced by `odd`, with the kind and
  // nullability expected of it.
  struct Case {
    std::size_t at;
    LasValue odd;
    CurveStorageKind kind;
    bool nullable;
  };
  const std::size_t n = 40000;
  const std::vector<Case> cases = {
      {0, LasValue("x"), CurveStorageKind::Mixed, false},
      {16383, LasValue("x"), CurveStorageKind::Mixed, false},
      {16384, LasValue("x"), CurveStorageKind::Mixed, false},
      {n - 1, LasValue("x"), CurveStorageKind::Mixed, false},
      {n - 1, LasValue(), CurveStorageKind::Numeric, true},
      {20000, LasValue(std::nan("")), CurveStorageKind::Numeric, true},
      {n, LasValue(), CurveStorageKind::Numeric, false},  // no odd cell
  };
  for (const Case& c : cases) {
    std::vector<LasValue> values(n, LasValue(1.5));
    // A position equal to n stands for an unchanged column; without this test the write would land
    // past the end.
    if (c.at < n) values[c.at] = c.odd;
    EXPECT_EQ(detect_storage_kind(values), c.kind) << "at " << c.at;
    EXPECT_EQ(values_nullable(values), c.nullable) << "at " << c.at;
    // cell_facts must agree with the two separate functions on every case.
    const CellFacts facts = cell_facts(values);
    EXPECT_EQ(facts.storage_kind, c.kind) << "at " << c.at;
    EXPECT_EQ(facts.nullable, c.nullable) << "at " << c.at;
  }
  std::vector<LasValue> texts(n, LasValue("t"));
  EXPECT_EQ(detect_storage_kind(texts), CurveStorageKind::Text);
  // An empty cell leaves a text column Text, but the single number placed after it makes the
  // column Mixed.
  texts[30000] = LasValue();
  EXPECT_EQ(detect_storage_kind(texts), CurveStorageKind::Text);
  EXPECT_TRUE(cell_facts(texts).nullable);
  texts[30001] = LasValue(2.0);
  EXPECT_EQ(detect_storage_kind(texts), CurveStorageKind::Mixed);
  EXPECT_EQ(cell_facts(texts).storage_kind, CurveStorageKind::Mixed);
  EXPECT_EQ(detect_storage_kind(std::vector<LasValue>(n, LasValue())), CurveStorageKind::Numeric);
}

TEST(CanonicalMetadata, ParametersAndOtherText) {
  LasFile f;
  std::vector<HeaderItem> p;
  p.emplace_back("BHT", "DEGC", 71.0, "BOTTOM HOLE TEMPERATURE");
  p.emplace_back("MUD", " ", LasValue(), "");
  f.params = SectionItems<HeaderItem>::from_items(p, MnemonicCase::Preserve);
  // Outer blanks and line breaks are trimmed from the other section; one of blanks alone gives no
  // value.
  f.other = "\n  Main pass.  \n\n";
  auto m = f.metadata();
  ASSERT_EQ(m.parameters.size(), 2u);
  EXPECT_EQ(m.parameters[0], (ParameterInfo{"BHT", "BHT", "DEGC", "71", "BOTTOM HOLE TEMPERATURE"}));
  // Blank unit, empty value and empty description each become absent instead of empty strings.
  EXPECT_EQ(m.parameters[1], (ParameterInfo{"MUD", "MUD", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(m.other, "Main pass.");
  f.other = "   ";
  EXPECT_EQ(f.metadata().other, std::nullopt);
}

TEST(CanonicalMetadata, JsonRoundTripAndRequiredKeys) {
  LasFile f = sample();
  CanonicalMetadata m = f.metadata();
  std::string text = json::to_pretty(m);
  EXPECT_EQ(json::from_str<CanonicalMetadata>(text), m);
  std::string curve = json::to_compact(m.curves[1]);
  // Absent values are written as null keys here, although reading also accepts input without them,
  // as the next case shows.
  EXPECT_EQ(
      curve,
      R"({"name":"GR:1","original_mnemonic":"GR","canonical_name":"GR:1","unit":null,"description":null,"header_value":"07 310","nullable":true,"storage_kind":"Numeric","row_count":2,"alias":{"mnemonic":"gamma_ray","unit_hint":null}})");
  // Unit, description, header value and both alias keys may be missing.
  auto without_header = json::from_str<CurveInfo>(
      R"({"name":"GR","original_mnemonic":"GR","canonical_name":"GR","nullable":false,"storage_kind":"Numeric","row_count":2,"alias":{}})");
  EXPECT_EQ(without_header.header_value, std::nullopt);
  try {
    json::from_str<CurveInfo>(
        R"({"name":"GR","original_mnemonic":"GR","canonical_name":"GR","nullable":false,"storage_kind":"Numeric","alias":{}})");
    // Reached only when reading succeeded, since a missing row_count has to throw.
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(e.message(), "missing field `row_count`");
  }
  try {
    json::from_str<CurveInfo>(
        R"({"name":"GR","original_mnemonic":"GR","canonical_name":"GR","nullable":false,"storage_kind":"Float","row_count":1,"alias":{}})");
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(e.message(), "unknown variant `Float`, expected one of `Numeric`, `Text`, `Mixed`");
  }
}

TEST(CanonicalMetadata, ValueHelpers) {
  EXPECT_EQ(las_value_option(LasValue()), std::nullopt);
  // Surrounding blanks are kept here, unlike in non_empty_string, where blanks alone count as
  // nothing.
  EXPECT_EQ(las_value_option(LasValue(" x ")), " x ");
  EXPECT_EQ(las_value_option(LasValue(1.20)), "1.2");
  EXPECT_EQ(non_empty_string(" \t "), std::nullopt);
  // A null item is allowed and gives no value, so a failed lookup can be passed straight in.
  EXPECT_EQ(item_display_string(nullptr), std::nullopt);
  HeaderItem num("STRT", "", LasValue("1500"), "");
  // Text that looks like a number is still not a number: "1500" gives nothing.
  EXPECT_EQ(item_numeric_value(&num), std::nullopt);
}
