/*
 * Checks how an import record takes its fields from a path, and how import records and ingest
 * issues pass through JSON. The path tests build records with from_path and compare fields, while
 * the JSON tests compare exact compact text and read it back. Reading is also tried from arrays in
 * field order and from faulty objects, where the error's wording is part of what is checked.
 */
#include "quarvel_core/asset/provenance.hpp"

#include <gtest/gtest.h>

namespace json = quarvel_platform::json;
using quarvel_core::asset::IngestIssue;
using quarvel_core::asset::IssueSeverity;
using quarvel_core::asset::Provenance;

TEST(Provenance, FromPathKeepsThePathAndTakesItsLastComponent) {
  struct Case {
    std::string path;
    std::string filename;
  } cases[] = {
      {"wells/A-1.las", "A-1.las"}, {"/data/wells/B.las", "B.las"}, {"wells/dir/", "dir"},
      {"wells/dir/.", "dir"},       {"/", "unknown.las"},           {"", "unknown.las"},
      {".", "unknown.las"},         {"wells/..", "unknown.las"},    {"..", "unknown.las"},
      {"a/../b.las", "b.las"},
  };
  // The path itself must come back unchanged even where the name falls back. Parts are not
  // resolved against each other: "wells/.." ends in ".." and gets the fallback, while "a/../b.las"
  // still ends in "b.las".
  for (const auto& c : cases) {
    Provenance p = Provenance::from_path(c.path, "abc", 7);
    EXPECT_EQ(p.source_path, c.path) << c.path;
    EXPECT_EQ(p.original_filename, c.filename) << c.path;
    EXPECT_EQ(p.source_fingerprint, "abc");
    EXPECT_EQ(p.imported_at_unix_seconds, 7u);
  }
}

TEST(Provenance, InvalidUtf8BytesBecomeReplacementCharacters) {
  // The byte FF cannot occur in UTF-8, so it becomes U+FFFD, encoded as EF BF BD. The dot after
  // each escape also ends it; a hex digit there would be read as part of the escape.
  Provenance p = Provenance::from_path(std::string("dir/w\xFF.las"), "f", 0);
  EXPECT_EQ(p.source_path, "dir/w\xEF\xBF\xBD.las");
  EXPECT_EQ(p.original_filename, "w\xEF\xBF\xBD.las");
}

TEST(Provenance, JsonWritesEveryKeyAndRequiresThemAll) {
  Provenance p = Provenance::from_path("wells/A-1.las", "cbf29ce484222325", 1700000000);
  EXPECT_EQ(
      json::to_compact(p),
      R"({"source_path":"wells/A-1.las","original_filename":"A-1.las","source_fingerprint":"cbf29ce484222325","imported_at_unix_seconds":1700000000})");
  EXPECT_EQ(json::from_str<Provenance>(json::to_compact(p)), p);
  // An array is matched by position, so reordering the fields in json_record changes which arrays
  // can be read.
  EXPECT_EQ(json::from_str<Provenance>(R"(["wells/A-1.las","A-1.las","cbf29ce484222325",1700000000])"), p);
  try {
    json::from_str<Provenance>(R"({"source_path":"a","original_filename":"a","source_fingerprint":"f"})");
    // FAIL returns from the test, so it is reached only when the read did not throw.
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(e.message(), "missing field `imported_at_unix_seconds`");
  }
  EXPECT_THROW(json::from_str<Provenance>(R"(["a","a","f"])"), json::Error);
  try {
    // A repeated key is refused rather than letting the last value win.
    json::from_str<Provenance>(
        R"({"source_path":"a","source_path":"b","original_filename":"a","source_fingerprint":"f","imported_at_unix_seconds":1})");
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(e.message(), "duplicate field `source_path`");
  }
}

TEST(IngestIssue, LineIsNullWhenAbsentAndMayBeMissing) {
  IngestIssue issue{IssueSeverity::Warning, "UNKNOWN_SECTION", "preserving unknown section '~Tops'", std::nullopt};
  EXPECT_EQ(
      json::to_compact(issue),
      R"({"severity":"Warning","code":"UNKNOWN_SECTION","message":"preserving unknown section '~Tops'","line":null})");
  // The key may be left out on reading although writing gives an explicit null; both stand for an
  // absent line.
  EXPECT_EQ(json::from_str<IngestIssue>(
                R"({"severity":"Warning","code":"UNKNOWN_SECTION","message":"preserving unknown section '~Tops'"})"),
            issue);
  IngestIssue with_line{IssueSeverity::Error, "X", "m", 12};
  EXPECT_EQ(json::from_str<IngestIssue>(json::to_compact(with_line)), with_line);
  EXPECT_EQ(json::from_str<IngestIssue>(R"(["Error","X","m",12])"), with_line);
}

TEST(IngestIssue, SeverityNamesAreCaseSensitive) {
  try {
    json::from_str<IngestIssue>(R"({"severity":"warning","code":"X","message":"m"})");
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(e.message(), "unknown variant `warning`, expected `Warning` or `Error`");
  }
}
