/*
 * Tests the package metadata document from building through JSON text to validation. Most cases
 * start from a small valid log made by the testing helpers, turn it into a document with
 * package_metadata_for, then change one thing and compare the outcome. The tables of broken inputs
 * also pin which error wins when several rules fail, so reordering checks in the validators breaks
 * them. legacy_of derives the flat form from a current document, which keeps both forms comparable
 * value by value.
 */
#include "quarvel_package/metadata/package_metadata.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "quarvel_core/error.hpp"
#include "quarvel_package/testing/documents.hpp"
#include "quarvel_platform/json/value.hpp"

namespace {
namespace package_metadata_test {

namespace json = quarvel_platform::json;
namespace t = quarvel_package::testing;
using namespace quarvel_package::metadata;
using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using quarvel_core::asset::IssueSeverity;

// Serves as a missing number in a curve: the cell makes the column nullable but leaves it Numeric.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Object key paths in document order; arrays contribute their first element.
void key_paths(const json::Value& v, const std::string& at, std::vector<std::string>& out) {
  // A depth-first walk that records a key before the keys below it. Scalars, nulls and empty
  // arrays add nothing of their own, so a null `header_value` yields just its own path.
  if (v.is_object()) {
    for (const auto& m : v.members()) {
      std::string p = at.empty() ? m.key : at + "." + m.key;
      out.push_back(p);
      // Skips the descent only, as the path is already recorded: "canonical.well" is listed, but
      // nothing beneath it.
      if (at == "canonical") continue;  // the canonical records have their own tests
      key_paths(m.value, p, out);
    }
  } else if (v.is_array() && !v.items().empty()) {
    // The array element gets no entry itself; its keys appear under a "[]" suffix, as in
    // "storage.curve_columns[].name".
    key_paths(v.items()[0], at + "[]", out);
  }
}

LasFile full_document() {
  auto f = t::document({t::curve("GR", t::numbers({10, 20, 30, 40, 50}))});
  // Without an issue the array would be empty, and key_paths would find none of the keys inside an
  // issue.
  f.issues.push_back({IssueSeverity::Warning, "DATA_ROW", "short row", 12});
  return f;
}

// Pins the full set of keys and their order in the written text. A field added, renamed or moved
// in a json_record fails here, which is a sign that the stored format has changed.
TEST(PackageMetadata, EveryKeyInOrder) {
  // The document goes through real text and back, so the order compared is the one a reader of the
  // file sees.
  std::string text = json::to_pretty(package_metadata_for(full_document(), 1));
  std::vector<std::string> paths;
  key_paths(json::parse(text), "", paths);
  const std::vector<std::string> item = {"mnemonic",    "original_mnemonic", "unit",    "value",
                                         "description", "line_number",       "raw_line"};
  std::vector<std::string> expected = {"package",
                                       "package.package_version",
                                       "package.metadata_schema_version",
                                       "document",
                                       "document.summary",
                                       "document.summary.source_path",
                                       "document.summary.original_filename",
                                       "document.summary.source_fingerprint",
                                       "document.summary.las_version",
                                       "document.summary.wrap_mode",
                                       "document.summary.delimiter",
                                       "document.summary.row_count",
                                       "document.summary.curve_count",
                                       "document.summary.issue_count",
                                       "document.provenance",
                                       "document.provenance.source_path",
                                       "document.provenance.original_filename",
                                       "document.provenance.source_fingerprint",
                                       "document.provenance.imported_at_unix_seconds",
                                       "document.encoding",
                                       "canonical",
                                       "canonical.version",
                                       "canonical.well",
                                       "canonical.index",
                                       "canonical.curves",
                                       "canonical.parameters",
                                       "canonical.other",
                                       "canonical.issue_count",
                                       "storage",
                                       "storage.index",
                                       "storage.index.curve_id",
                                       "storage.index.raw_mnemonic",
                                       "storage.index.unit",
                                       "storage.index.kind",
                                       "storage.index_unit",
                                       "storage.curve_columns",
                                       "storage.curve_columns[].name",
                                       "storage.curve_columns[].canonical_name",
                                       "storage.curve_columns[].original_mnemonic",
                                       "storage.curve_columns[].unit",
                                       "storage.curve_columns[].header_value",
                                       "storage.curve_columns[].description",
                                       "storage.curve_columns[].storage_kind",
                                       "storage.curve_columns[].row_count",
                                       "storage.curve_columns[].nullable",
                                       "storage.curve_columns[].alias",
                                       "storage.curve_columns[].alias.mnemonic",
                                       "storage.curve_columns[].alias.unit_hint",
                                       "storage.curve_columns[].is_index",
                                       "raw"};
  // The three header sections share one layout, so their paths are generated. The order of this
  // list must match the field order in RawMetadataSections.
  for (std::string section : {"version", "well", "params"}) {
    std::string s = "raw." + section;
    expected.push_back(s);
    expected.push_back(s + ".items");
    for (const auto& k : item) {
      expected.push_back(s + ".items[]." + k);
      // A value is an object whose single key names its type. The first item of the well section
      // holds a text and the first items of the other two hold numbers, which gives
      // "raw.well.items[].value.Text" but "raw.version.items[].value.Number".
      if (k == "value") expected.push_back(s + ".items[].value." + (section == "well" ? "Text" : "Number"));
    }
    expected.push_back(s + ".mnemonic_case");
  }
  for (std::string k : {"raw.other", "raw.extra_sections", "raw.extra_sections.TOPS", "raw.curve_mnemonic_case",
                        "diagnostics", "diagnostics.issues", "diagnostics.issues[].severity",
                        "diagnostics.issues[].code", "diagnostics.issues[].message", "diagnostics.issues[].line"})
    expected.push_back(k);
  EXPECT_EQ(paths, expected);
  // The version is spelled out rather than taken from kMetadataSchemaVersion, so changing the
  // constant makes this test fail.
  EXPECT_NE(text.find("\"metadata_schema_version\": \"0.2.0\""), std::string::npos);
}

TEST(PackageMetadata, AbsentEncodingAndIndexUnitWrittenAsNull) {
  auto f = t::document();
  f.encoding.reset();
  f.index_unit.reset();
  json::Value v = json::parse(json::to_pretty(package_metadata_for(f, 1)));
  // find gives a null pointer for an absent key, so this assertion separates a missing key from a
  // key holding null, and it stops the test before the next line dereferences the result.
  ASSERT_NE(v.find("document")->find("encoding"), nullptr);
  EXPECT_TRUE(v.find("document")->find("encoding")->is_null());
  ASSERT_NE(v.find("storage")->find("index_unit"), nullptr);
  EXPECT_TRUE(v.find("storage")->find("index_unit")->is_null());
}

TEST(PackageMetadata, SummaryCountsComeFromTheLog) {
  auto f = full_document();
  // False counts are planted in the log's summary. The document must show 5 rows, 2 curves (the
  // index and GR) and 1 issue instead.
  f.summary.row_count = 99;
  f.summary.curve_count = 7;
  f.summary.issue_count = 0;
  auto m = package_metadata_for(f, 3);
  EXPECT_EQ(m.package_version(), 3u);
  EXPECT_EQ(m.document.summary.row_count, 5u);
  EXPECT_EQ(m.document.summary.curve_count, 2u);
  EXPECT_EQ(m.document.summary.issue_count, 1u);
  // Fields of the summary other than the counts are carried over unchanged.
  EXPECT_EQ(m.document.summary.las_version, "2.0");

  // A log with no curves at all still gives a document, with zero counts and no columns.
  LasFile empty;
  auto e = package_metadata_for(empty, 1);
  EXPECT_EQ(e.document.summary.row_count, 0u);
  EXPECT_EQ(e.document.summary.curve_count, 0u);
  EXPECT_TRUE(e.storage.curve_columns.empty());
}

// Uses one curve for each way cells can mix: numbers with a NaN, nothing but empty cells, texts
// only, and numbers, texts and empty cells together. The last curve has spaces around its mnemonic
// and unit to show what is trimmed and what is kept.
TEST(PackageMetadata, CurveColumns) {
  auto f = t::document({
      t::curve("GR", t::numbers({1, 2, kNaN, 4, 5})),
      t::curve("EMPTY", {LasValue(), LasValue(), LasValue(), LasValue(), LasValue()}),
      t::curve("LITH", {LasValue("sand"), LasValue("shale"), LasValue("sand"), LasValue("x"), LasValue("y")}, ""),
      t::curve("MIX", {LasValue(1.0), LasValue("a"), LasValue(), LasValue(2.0), LasValue("b")}),
      t::curve(" rhob ", t::numbers({1, 2, 3, 4, 5}), " G/C3 "),
  });
  auto m = package_metadata_for(f, 1);
  const auto& c = m.storage.curve_columns;
  // Five curves are passed in and the helper supplies the index curve, which makes six. An
  // assertion, because the lines below index into the vector.
  ASSERT_EQ(c.size(), 6u);
  EXPECT_TRUE(c[0].is_index);
  EXPECT_EQ(c[0].canonical_name, "index");
  EXPECT_EQ(c[0].alias.mnemonic, "depth");
  EXPECT_EQ(c[0].description, "depth");
  struct Row {
    std::string name;
    CurveStorageKind kind;
    bool nullable;
  };
  // EMPTY shows that a column without a single value counts as Numeric, and MIX that one with both
  // numbers and texts gets a kind of its own.
  const std::vector<Row> rows = {{"GR", CurveStorageKind::Numeric, true},
                                 {"EMPTY", CurveStorageKind::Numeric, true},
                                 {"LITH", CurveStorageKind::Text, false},
                                 {"MIX", CurveStorageKind::Mixed, true},
                                 {"rhob", CurveStorageKind::Numeric, false}};
  // Column 0 is the index, so row i of the table describes column i + 1.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(c[i + 1].name, rows[i].name);
    EXPECT_EQ(c[i + 1].canonical_name, rows[i].name);
    EXPECT_EQ(c[i + 1].storage_kind, rows[i].kind);
    EXPECT_EQ(c[i + 1].nullable, rows[i].nullable);
    EXPECT_EQ(c[i + 1].row_count, 5u);
    EXPECT_FALSE(c[i + 1].is_index);
  }
  // The spaces survive in original_mnemonic although the name is "rhob", and the alias is still
  // recognised from the padded form. The unit hint comes out trimmed and in lower case.
  EXPECT_EQ(c[5].original_mnemonic, " rhob ");
  EXPECT_EQ(c[5].alias.mnemonic, "bulk_density");
  EXPECT_EQ(c[5].alias.unit_hint, "g/c3");
}

// The index match is exact bytes even when the section ignores case.
TEST(PackageMetadata, IndexColumnMatchIsExact) {
  auto f = t::document({}, 5, MnemonicCase::Upper);
  // The stored mnemonic is DEPT, so "dept" differs from it in case alone.
  f.index.curve_id = "dept";
  auto m = package_metadata_for(f, 1);
  // With no exact match, no column is marked and none receives the canonical name "index".
  for (const auto& c : m.storage.curve_columns) {
    EXPECT_FALSE(c.is_index);
    EXPECT_EQ(c.canonical_name, c.name);
  }
  // The log check looks the curve up by the section's case rule and accepts "dept". The document
  // check below needs a marked column and refuses the same log.
  EXPECT_NO_THROW(validate_canonical_metadata(f));
  try {
    validate_package_metadata(m);
    FAIL();
  } catch (const LasError& e) {
    // display() puts the kind of error in front of the text; the tables further down compare
    // message(), which has no such prefix.
    EXPECT_EQ(e.display(), "Validation error: package storage metadata must mark exactly one index column");
  }
}

TEST(PackageMetadata, RoundTripsThroughItsText) {
  auto f = full_document();
  f.well.items[0].value = LasValue::text("");  // a stored Text stays Text
  auto m = package_metadata_for(f, 1);
  auto back = parse_package_metadata(json::to_pretty(m));
  // One comparison covers all sections, since equality is defaulted in each record down from
  // PackageMetadata.
  EXPECT_EQ(back, m);
  // The array form of the whole document reads too.
  json::Value v = json::to_value(m);
  // Keys are dropped and values are matched by position, so the members must be pushed in their
  // written order. Only the outermost record becomes an array; the sections inside remain objects.
  json::Value arr = json::Value::array();
  for (const auto& mem : v.members()) arr.push(mem.value);
  EXPECT_EQ(json::read<PackageMetadata>(arr), m);
}

// The legacy form, built from the same values as the current one.
json::Value legacy_of(const PackageMetadata& m, bool with_optionals = true) {
  json::Value cur = json::to_value(m);
  // Fetches a section, or a key within one when `b` is given. The pointers are dereferenced
  // unchecked, so both names must exist in the current form.
  auto get = [&](std::string_view a, std::string_view b = {}) {
    const json::Value* x = cur.find(a);
    return b.empty() ? *x : *x->find(b);
  };
  json::Value l = json::Value::object();
  l.set("package_version", get("package", "package_version"));
  // Differs from the current version on purpose: a test can tell from it which of the two readings
  // produced a document.
  l.set("metadata_schema_version", json::Value("0.1.0"));
  l.set("summary", get("document", "summary"));
  l.set("provenance", get("document", "provenance"));
  // With with_optionals false the two optional keys are left out entirely, which is a different
  // case from holding null.
  if (with_optionals) l.set("encoding", get("document", "encoding"));
  l.set("index", get("storage", "index"));
  l.set("canonical", get("canonical"));
  l.set("curve_columns", get("storage", "curve_columns"));
  l.set("raw_sections", get("raw"));
  l.set("issues", get("diagnostics", "issues"));
  if (with_optionals) l.set("index_unit", get("storage", "index_unit"));
  return l;
}

std::string text_of(const json::Value& v) { return json::to_pretty(v); }

// Opens the flat form three ways: complete, without the optional keys, and with those keys set to
// null. The last two must give the same absent values.
TEST(PackageMetadata, LegacyFlatFormOpens) {
  auto m = package_metadata_for(full_document(), 1);
  auto back = parse_package_metadata(text_of(legacy_of(m)));
  // Apart from the schema version, the converted document must equal the one the legacy text was
  // derived from, which shows that into_current drops and alters nothing.
  auto expected = m;
  expected.package.metadata_schema_version = "0.1.0";  // kept as the legacy text holds it
  EXPECT_EQ(back, expected);

  auto without = parse_package_metadata(text_of(legacy_of(m, false)));
  EXPECT_FALSE(without.document.encoding.has_value());
  EXPECT_FALSE(without.storage.index_unit.has_value());

  json::Value nulls = legacy_of(m);
  // The keys stay in place and only their values change, so the reader meets an explicit null.
  for (auto& mem : nulls.members())
    if (mem.key == "encoding" || mem.key == "index_unit") mem.value = nullptr;
  auto with_nulls = parse_package_metadata(text_of(nulls));
  EXPECT_FALSE(with_nulls.document.encoding.has_value());
  EXPECT_FALSE(with_nulls.storage.index_unit.has_value());
}

// Merges both forms in one object. The current reading has to succeed and ignore the flat keys;
// had the legacy one been used, the schema version would be "0.1.0".
TEST(PackageMetadata, CurrentFormWinsOverLegacyKeys) {
  auto m = package_metadata_for(full_document(), 1);
  json::Value v = json::to_value(m);
  json::Value legacy = legacy_of(m);
  // Adds only what is missing, so a key both forms share, such as `canonical`, is not written
  // twice.
  for (const auto& mem : legacy.members())
    if (!v.find(mem.key)) v.set(mem.key, mem.value);
  auto back = parse_package_metadata(text_of(v));
  EXPECT_EQ(back.package.metadata_schema_version, "0.2.0");
  EXPECT_EQ(back, m);
}

struct ParseFailure {
  const char* name;
  // A function rather than a string, so each text is made when its case runs.
  std::function<std::string()> text;
  // A null pointer means that any json::Error will do and its wording is not compared.
  const char* message;
};

// When both readings fail, the error must be the legacy one. A current document without `storage`
// is therefore reported as lacking `package_version`, a key that stands at the top level only in
// the flat form.
TEST(PackageMetadata, ParseFailuresReportTheLegacyReading) {
  auto m = package_metadata_for(full_document(), 1);
  // Copies every member but one into a new object, leaving the others in order.
  auto without = [m](std::string_view key) {
    json::Value v = json::to_value(m);
    json::Value out = json::Value::object();
    for (const auto& mem : v.members())
      if (mem.key != key) out.set(mem.key, mem.value);
    return text_of(out);
  };
  // Replaces the value of an existing key. A key that is not in the legacy form would leave the
  // document valid, and the case would then fail as "parsed".
  auto legacy_with = [m](std::string_view key, json::Value value) {
    json::Value l = legacy_of(m);
    for (auto& mem : l.members())
      if (mem.key == key) mem.value = value;
    return text_of(l);
  };
  // The version cases sit just outside the u32 range at both ends: -1 below 0, and 2 to the power
  // of 32, which is 4294967296, one above the largest value.
  const std::vector<ParseFailure> cases = {
      {"current form without storage", [&] { return without("storage"); }, "missing field `package_version`"},
      {"not json", [] { return std::string("{\"package\": "); }, nullptr},
      {"trailing text", [&] { return text_of(json::to_value(m)) + " x"; }, nullptr},
      {"negative package version", [&] { return legacy_with("package_version", json::Value(-1)); },
       "invalid value: integer `-1`, expected u32"},
      {"too large package version", [&] { return legacy_with("package_version", json::Value(std::uint64_t{1} << 32)); },
       "invalid value: integer `4294967296`, expected u32"},
      {"string where an object belongs", [&] { return legacy_with("summary", json::Value("s")); },
       "invalid type: string \"s\", expected struct LasFileSummary"},
      {"legacy without raw sections",
       [&] {
         json::Value l = legacy_of(m);
         json::Value out = json::Value::object();
         for (const auto& mem : l.members())
           if (mem.key != "raw_sections") out.set(mem.key, mem.value);
         return text_of(out);
       },
       "missing field `raw_sections`"},
      {"repeated key", [&] { return std::string("{\"package_version\": 1, \"package_version\": 1}"); },
       "duplicate field `package_version`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse_package_metadata(c.text());
      // Records the failure and lets the loop go on to the remaining cases, where FAIL would leave
      // the test.
      ADD_FAILURE() << "parsed";
    } catch (const json::Error& e) {
      if (c.message) {
        EXPECT_EQ(e.message(), c.message);
      }
    }
  }
}

// An edit that breaks a valid document, and the message validation must then give.
struct Broken {
  const char* name;
  std::function<void(PackageMetadata&)> edit;
  const char* message;
};

// The cases follow the order of the checks in validate_package_metadata. Those that break several
// rules at once show which is reported first.
TEST(PackageMetadata, ValidationRulesInOrder) {
  const auto base = package_metadata_for(t::document({t::curve("GR", t::numbers({1, 2, 3, 4, 5}))}), 1);
  // Confirms that the untouched document passes, so each error below is due to the edit alone.
  ASSERT_NO_THROW(validate_package_metadata(base));
  const std::vector<Broken> cases = {
      {"blank schema version beats everything",
       [](PackageMetadata& m) {
         // Mixes a space, a tab and an ideographic space: blankness is not limited to ASCII
         // whitespace. The two edits after it break later rules, which must stay unreported.
         m.package.metadata_schema_version = " \t\u3000";
         m.canonical.index.name = "X";
         m.storage.curve_columns.clear();
       },
       "package metadata schema version must not be empty"},
      {"empty schema version", [](PackageMetadata& m) { m.package.metadata_schema_version = ""; },
       "package metadata schema version must not be empty"},
      {"canonical index name", [](PackageMetadata& m) { m.canonical.index.name = "DEPTH"; },
       "canonical index 'DEPTH' does not match storage index 'DEPT'"},
      {"canonical index mnemonic", [](PackageMetadata& m) { m.canonical.index.original_mnemonic = "dept"; },
       "canonical index mnemonic 'dept' does not match storage index mnemonic 'DEPT'"},
      {"column count", [](PackageMetadata& m) { m.storage.curve_columns.pop_back(); },
       "package metadata declares 1 curve columns but summary expects 2"},
      {"canonical curve count", [](PackageMetadata& m) { m.canonical.curves.pop_back(); },
       "canonical metadata declares 1 curves but summary expects 2"},
      {"canonical index rows", [](PackageMetadata& m) { m.canonical.index.row_count = 4; },
       "canonical index row count 4 does not match summary row count 5"},
      {"no index column", [](PackageMetadata& m) { m.storage.curve_columns[0].is_index = false; },
       "package storage metadata must mark exactly one index column"},
      {"two index columns, first named otherwise",
       [](PackageMetadata& m) {
         // After the swap GR stands first and DEPT, already marked, second. Marking GR gives two
         // index columns, but the name of the first is tested before their number.
         std::swap(m.storage.curve_columns[0], m.storage.curve_columns[1]);
         m.storage.curve_columns[0].is_index = true;
       },
       "index column 'GR' does not match storage index 'DEPT'"},
      {"two index columns, first the storage index",
       [](PackageMetadata& m) { m.storage.curve_columns[1].is_index = true; },
       "package storage metadata must contain exactly one index column"},
      {"column rows before canonical rows",
       [](PackageMetadata& m) {
         // Both row counts are wrong. All stored columns are checked before the first canonical
         // curve, so GR's 7 rows are reported and the 3 are not.
         m.storage.curve_columns[1].row_count = 7;
         m.canonical.curves[0].row_count = 3;
       },
       "curve column 'GR' has 7 rows but summary expects 5"},
      {"canonical curve rows", [](PackageMetadata& m) { m.canonical.curves[1].row_count = 6; },
       "canonical curve 'GR' has 6 rows but summary expects 5"},
      {"canonical curve not stored", [](PackageMetadata& m) { m.canonical.curves[1].name = "GR2"; },
       "canonical curve 'GR2' is missing from storage columns"},
      {"first curve decides between rules 11 and 12",
       [](PackageMetadata& m) {
         // Row count and presence are tested curve by curve, not rule by rule. Curve 0 fails on
         // its name before curve 1 is looked at, although the row count test comes first within a
         // curve.
         m.canonical.curves[0].name = "NOPE";
         m.canonical.curves[1].row_count = 1;
       },
       "canonical curve 'NOPE' is missing from storage columns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so no edit carries over into the next.
    auto m = base;
    c.edit(m);
    try {
      validate_package_metadata(m);
      ADD_FAILURE() << "passed";
    } catch (const LasError& e) {
      EXPECT_EQ(e.kind(), LasErrorKind::Validation);
      EXPECT_EQ(e.message(), c.message);
    }
  }
  // Columns that no canonical curve names are allowed.
  auto extra = base;
  // Builds the columns DEPT, GR and SPARE against canonical curves in which GR appears twice. Both
  // lists have three entries, as the summary then says, and both GR entries find the same column
  // while SPARE is named by none.
  extra.storage.curve_columns.push_back(extra.storage.curve_columns[1]);
  extra.storage.curve_columns.back().name = "SPARE";
  extra.document.summary.curve_count = 3;
  extra.canonical.curves.push_back(extra.canonical.curves[1]);
  EXPECT_NO_THROW(validate_package_metadata(extra));
}

// The same kind of table for checks on the log itself, where some edits are meant to be harmless.
struct BrokenLog {
  const char* name;
  std::function<void(LasFile&)> edit;
  const char* message;  // nullptr: passes
};

// Follows the order of validate_canonical_metadata, from the index descriptor through the index
// curve to the mnemonics of all curves. One text cell is enough to make the index curve
// non-numeric, but an empty cell is not.
TEST(PackageMetadata, LogChecksInOrder) {
  const std::vector<BrokenLog> cases = {
      {"blank curve id", [](LasFile& f) { f.index.curve_id = "  "; }, "index descriptor must reference a curve id"},
      {"blank raw mnemonic", [](LasFile& f) { f.index.raw_mnemonic = ""; },
       "index descriptor must preserve the original mnemonic"},
      {"index curve missing", [](LasFile& f) { f.index.curve_id = "DEPTH"; },
       "index curve 'DEPTH' is missing from LAS curves"},
      {"index curve with a text", [](LasFile& f) { f.curves.items[0].data[2] = LasValue("x"); },
       "index curve 'DEPT' must remain numeric"},
      {"index curve with empty cells passes", [](LasFile& f) { f.curves.items[0].data[2] = LasValue(); }, nullptr},
      {"blank curve mnemonic", [](LasFile& f) { f.curves.items[1].mnemonic = " "; },
       "curve mnemonics must not be empty"},
      {"case-insensitive match under Upper passes",
       [](LasFile& f) {
         // The case rule is what makes this pass: under Upper the lookup of "dept" finds DEPT.
         f.curves.mnemonic_case = MnemonicCase::Upper;
         f.index.curve_id = "dept";
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, because the edits change the log in place.
    auto f = t::document({t::curve("GR", t::numbers({1, 2, 3, 4, 5}))});
    c.edit(f);
    if (!c.message) {
      EXPECT_NO_THROW(validate_canonical_metadata(f));
      // The remaining lines expect an exception, so a case that passes must not reach them.
      continue;
    }
    try {
      validate_canonical_metadata(f);
      ADD_FAILURE() << "passed";
    } catch (const LasError& e) {
      EXPECT_EQ(e.kind(), LasErrorKind::Validation);
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

}  // namespace package_metadata_test
}  // namespace
