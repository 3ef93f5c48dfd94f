/*
 * Checks the horizon xyz parser, the inspection documents built from it, the resolving of vertical
 * units, and the text and stem helpers. Most tests run a table of inputs through one function and
 * print the input when a check fails. Parsing is tested mainly on text in memory, with scratch
 * files used where reading, failing to read or the file's name matters. One test takes the
 * platform number reader as its reference, so the parser's own quick number path cannot drift from
 * it.
 */
#include "quarvel_seismic_runtime/horizons/xyz.hpp"

#include <bit>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/text/number.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::horizons {
namespace {
namespace xyz_test {

using testing::error_of;
using testing::ScratchDir;

// The fixed name h.xyz is what the expected row messages below contain.
ParsedHorizonXyzFile parse(std::string_view text) { return parse_horizon_xyz_text(text, "h.xyz"); }

// Binary mode keeps line ends and invalid bytes exactly as given. The stream is a temporary, so it
// is flushed and closed before the path is returned and the file can be read at once.
std::filesystem::path write_file(const ScratchDir& dir, const std::string& name, std::string_view bytes) {
  auto p = dir / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

// Runs of mixed separators count as one, so "1\t, 2 ;;3" gives three columns, and columns past the
// third are ignored. The width of the target decides overflow: 1e39 fits a 64-bit x but becomes
// infinite as a 32-bit z, which rejects the row. Exponent forms such as "+3e1" stop the parser's
// own digit scan and go to the platform reader.
TEST(HorizonXyzParse, RowsSeparatorsAndNumberSyntax) {
  struct Case {
    std::string line;
    std::optional<ParsedHorizonXyzRow> row;  // none: the row is rejected
  } cases[] = {
      {"1;2;3", ParsedHorizonXyzRow{1, 2, 3}},
      {"1,2,3", ParsedHorizonXyzRow{1, 2, 3}},
      {"1 2 3", ParsedHorizonXyzRow{1, 2, 3}},
      {"1\t, 2 ;;3", ParsedHorizonXyzRow{1, 2, 3}},
      {"1,2,3,4,5", ParsedHorizonXyzRow{1, 2, 3}},
      {"  1 2 3  \r", ParsedHorizonXyzRow{1, 2, 3}},
      {"\xC2\xA0"
       "1 2 3\xE3\x80\x80",
       ParsedHorizonXyzRow{1, 2, 3}},  // Unicode blanks at the ends are trimmed
      {"1\f2\f3", ParsedHorizonXyzRow{1, 2, 3}},
      {"+1 +2.5 +3e1", ParsedHorizonXyzRow{1, 2.5, 30}},
      {"-.5 5. 1E-2", ParsedHorizonXyzRow{-0.5, 5, 0.01f}},
      {"1e39 2 3", ParsedHorizonXyzRow{1e39, 2, 3}},   // fine as a 64-bit x
      {"1 2 1e-50", ParsedHorizonXyzRow{1, 2, 0.0f}},  // underflow rounds
      {"1\v2 3", std::nullopt},                        // vertical tab separates nothing
      {"1 2\xC2\xA0"
       "3",
       std::nullopt},  // nor does a no-break space
      {"x,y,z", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10 2 3", std::nullopt},
      {"1 2 nan(1)", std::nullopt},
      {"1 2 3m", std::nullopt},
      {"1 2 1e39", std::nullopt},
      {"nan 1 2", std::nullopt},
      {"1 -inf 2", std::nullopt},
      {"1 2 Infinity", std::nullopt},
      {"1 2 +", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.line);
    if (c.row) {
      // A failed ASSERT leaves the test here, so rows[0] is not touched when the row was refused.
      ASSERT_EQ(parsed.rows.size(), 1u) << c.line;
      EXPECT_EQ(parsed.rows[0], *c.row) << c.line;
      EXPECT_EQ(parsed.invalid_row_count, 0u) << c.line;
    } else {
      EXPECT_TRUE(parsed.rows.empty()) << c.line;
      EXPECT_EQ(parsed.invalid_row_count, 1u) << c.line;
    }
  }
}

// The parser reads common numbers itself while it splits the line; every
// value must be the platform reader's, bit for bit, and anything it refuses
// stays refused.
TEST(HorizonXyzParse, NumbersReadWhileSplittingEqualThePlatformReader) {
  // The list mixes common shapes, refused ones and values near the limits of the quick path.
  // "18446744073709551616" is 2^64, which wraps the 64-bit mantissa to 0, so its digit count must
  // send it to the platform reader. Long runs of leading zeros raise that count too and take the
  // same way, although few of their digits are significant.
  const char* numbers[] = {"1",
                           "1.",
                           ".5",
                           "-.5",
                           "+5",
                           "-0",
                           "-0.0",
                           "007.50",
                           "0.1",
                           "431250.12",
                           "6521500.37",
                           "1999.123",
                           "1234567",
                           "12345678",
                           "0.30000001",
                           "3.4028235",
                           "123456789012345",
                           "1234567890123456",
                           "9007199254740993",
                           "0.000000000000001",
                           "1e3",
                           "1.5e-3",
                           ".",
                           "-",
                           "1.2.3",
                           "--1",
                           "1-",
                           "+.",
                           "99999999",
                           "0.12345678",
                           "1234567.",
                           ".1234567",
                           // At the edges of the exact path: 2^24 and 2^53 and
                           // one past, 16 digits, fractions of 10 and 22 and
                           // 23 digits, leading zeros, mantissas past 64 bits.
                           "16777216",
                           "16777217",
                           "-1677721.7",
                           "0.0000000001",
                           "0.00000000001",
                           "9007199254740992",
                           "-900719925474099.3",
                           "0.0000000000000000000001",
                           "0.00000000000000000000001",
                           "00000000000000000000000012.5",
                           "18446744073709551616",
                           "123456789012345678901234567890"};
  // Each number is tried in the x and y columns as a double and in the z column as a float, since
  // the limits of the quick path depend on the type.
  for (const char* x : numbers)
    for (const char* z : numbers) {
      const std::string line = std::string(x) + " " + x + " " + z;
      const auto parsed = parse(line);
      const auto ex = quarvel_platform::text::read_f64(x);
      const auto ez = quarvel_platform::text::read_f32(z);
      // One refused column rejects the whole row, so a good x beside a bad z must also leave no
      // row.
      if (!ex || !ez) {
        EXPECT_TRUE(parsed.rows.empty()) << line;
        continue;
      }
      ASSERT_EQ(parsed.rows.size(), 1u) << line;
      // Comparing bits tells -0.0 from 0.0, which == treats as equal, and shows a difference in
      // the last place.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.rows[0].x), std::bit_cast<std::uint64_t>(*ex)) << line;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.rows[0].y), std::bit_cast<std::uint64_t>(*ex)) << line;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(parsed.rows[0].z), std::bit_cast<std::uint32_t>(*ez)) << line;
    }
}

// The checks run in a fixed order: column count, then x, y and z, then finiteness. So "x,y,z" is
// reported for x alone. Text such as "nan" or "1e39" reads as a number and is refused only by the
// last check, with a different message from text that is no number.
TEST(HorizonXyzParse, MessagesNameTheRowAndTheReason) {
  struct Case {
    std::string line;
    std::string issue;
  } cases[] = {
      {"1 2", "row 1 in h.xyz did not contain at least three coordinate columns and was skipped"},
      {"x,y,z", "row 1 in h.xyz contained an invalid x coordinate and was skipped"},
      {"1,y,3", "row 1 in h.xyz contained an invalid y coordinate and was skipped"},
      {"1,2,z", "row 1 in h.xyz contained an invalid z coordinate and was skipped"},
      {"1 2 1e39", "row 1 in h.xyz contained non-finite coordinate values and was skipped"},
      {"nan 1 2", "row 1 in h.xyz contained non-finite coordinate values and was skipped"},
      {"1 INF 2", "row 1 in h.xyz contained non-finite coordinate values and was skipped"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.line);
    ASSERT_EQ(parsed.issues.size(), 1u) << c.line;
    EXPECT_EQ(parsed.issues[0], c.issue);
  }
}

TEST(HorizonXyzParse, RowNumbersCountEveryLine) {
  // Comments and blank lines still advance the row number, so the bad line is row 5 and matches
  // what an editor shows. Having three words, it fails on x and not on the column count. The last
  // two lines cover a carriage return before the line feed and a missing final line feed.
  auto parsed = parse("# header\n\n// note\n  # indented comment\nbad row here\n1 2 3\r\n4 5 6");
  EXPECT_EQ(parsed.rows.size(), 2u);
  ASSERT_EQ(parsed.issues.size(), 1u);
  EXPECT_EQ(parsed.issues[0], "row 5 in h.xyz contained an invalid x coordinate and was skipped");
  EXPECT_EQ(parsed.invalid_row_count, 1u);
}

TEST(HorizonXyzParse, OnlyCommentsAndBlanksGiveNothing) {
  auto parsed = parse("\n# a\n// b\n   \n\t\n");
  EXPECT_TRUE(parsed.rows.empty());
  EXPECT_EQ(parsed.invalid_row_count, 0u);
  EXPECT_TRUE(parsed.issues.empty());
  // An optional converts to true when it holds a value, so this fails if even one extreme was set.
  EXPECT_FALSE(parsed.x_min || parsed.x_max || parsed.y_min || parsed.y_max || parsed.z_min || parsed.z_max);
}

// Eight messages fit without a summary. With 12 bad rows the list holds 8 messages and one summary
// for the other 12 - 8 = 4, so its size stays at 9.
TEST(HorizonXyzParse, IssuesStopAtEightPlusTheSummary) {
  struct Case {
    int bad;
    std::size_t issues;
    std::string last;
  } cases[] = {
      {8, 8, "row 8 in h.xyz contained an invalid x coordinate and was skipped"},
      {9, 9, "1 additional invalid horizon XYZ row(s) were skipped"},
      {12, 9, "4 additional invalid horizon XYZ row(s) were skipped"},
  };
  for (const auto& c : cases) {
    std::string text;
    for (int i = 0; i < c.bad; ++i) text += "x,y,z\n";
    // A good row after the bad ones shows that reaching the message limit does not stop the parse.
    text += "1 2 3\n";
    auto parsed = parse(text);
    EXPECT_EQ(parsed.invalid_row_count, static_cast<std::uint64_t>(c.bad));
    ASSERT_EQ(parsed.issues.size(), c.issues) << c.bad;
    EXPECT_EQ(parsed.issues.back(), c.last);
    EXPECT_EQ(parsed.rows.size(), 1u);
  }
  std::vector<std::string> issues;
  // Pushing 0 to 9 keeps 0 to 7 and drops the rest silently; the summary line is added by the
  // parser, not by this helper.
  for (int i = 0; i < 10; ++i) push_horizon_parse_issue(issues, std::to_string(i));
  EXPECT_EQ(issues.size(), 8u);
  EXPECT_EQ(issues.back(), "7");
}

TEST(HorizonXyzParse, ExtremesFollowTheKeptRowsWithZWidened) {
  // The smallest and largest values sit in different rows, and the rejected line adds nothing. The
  // z extremes -0.25 and 0.5 are exact in a float, so they can be compared with plain double
  // literals.
  auto parsed = parse("5 -1 0.1\n-2 7 0.5\nbad\n3 3 -0.25\n");
  EXPECT_EQ(parsed.x_min, -2.0);
  EXPECT_EQ(parsed.x_max, 5.0);
  EXPECT_EQ(parsed.y_min, -1.0);
  EXPECT_EQ(parsed.y_max, 7.0);
  EXPECT_EQ(parsed.z_min, -0.25);
  EXPECT_EQ(parsed.z_max, 0.5);
  // 0.1 is not exact in binary, so the extreme must equal the float widened to double, not the
  // double 0.1.
  EXPECT_EQ(parse("0 0 0.1").z_min, static_cast<double>(0.1f));  // 0.10000000149011612
}

TEST(HorizonXyzParse, InvalidUtf8FailsTheFileWithTheIoKind) {
  ScratchDir dir;
  // The first line is valid, but the byte 0xFF on the second fails the file as a whole instead of
  // rejecting one row.
  auto p = write_file(dir, "bad.xyz", "1 2 3\n4 5 \xFF\n");
  // The exception is caught here by type because its kind is checked as well as its text.
  try {
    parse_horizon_xyz_file(p);
    FAIL() << "expected a failure";
  } catch (const SeismicStoreError& e) {
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Io);
    EXPECT_EQ(e.text(), "stream did not contain valid UTF-8");
  }
  // The system error from reading is turned into the same kind, so callers handle both failures
  // alike.
  try {
    parse_horizon_xyz_file(dir / "missing.xyz");
    FAIL() << "expected a failure";
  } catch (const SeismicStoreError& e) {
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Io);
    EXPECT_EQ(e.text(), "No such file or directory (os error 2)");
  }
}

TEST(HorizonXyzInspect, PreviewDocumentsInOrder) {
  ScratchDir dir;
  auto a = write_file(dir, "a.xyz", "# top\n1 2 3\nbad\n");
  // An empty file is not an error: it gives a preview with zero counts and no extremes.
  auto b = write_file(dir, "b.dat", "");
  auto previews = inspect_horizon_xyz_files({a, b});
  ASSERT_EQ(previews.size(), 2u);
  // The inspection name keeps the extension, unlike the horizon name that horizon_name_from_path
  // makes.
  EXPECT_EQ(previews[0].name, "a.xyz");
  EXPECT_EQ(previews[0].source_path, a.native());
  EXPECT_EQ(previews[0].parsed_point_count, 1u);
  EXPECT_EQ(previews[0].invalid_row_count, 1u);
  // The path is put into the expected JSON as it stands, which holds as long as it has no
  // character that JSON escapes.
  std::string expected = "{\n  \"source_path\": \"" + b.native() +
                         "\",\n  \"name\": \"b.dat\",\n  \"parsed_point_count\": 0,\n  \"invalid_row_count\": 0,\n"
                         "  \"x_min\": null,\n  \"x_max\": null,\n  \"y_min\": null,\n  \"y_max\": null,\n"
                         "  \"z_min\": null,\n  \"z_max\": null,\n  \"issues\": []\n}";
  EXPECT_EQ(quarvel_platform::json::to_pretty(previews[1]), expected);

  // The second file missing fails the whole call.
  EXPECT_EQ(error_of([&] {
              inspect_horizon_xyz_files({a, dir / "gone.xyz"});
            }),
            "No such file or directory (os error 2)");
}

// Absent and blank units take the domain's default, and names match without regard to case or
// outer blanks. A note appears just in the cases where the scale is not 1.
TEST(HorizonVerticalUnits, ResolveToCanonicalUnits) {
  struct Case {
    TimeDepthDomain domain;
    std::optional<std::string> unit;
    std::string canonical;
    float scale;
    std::size_t notes;
  } cases[] = {
      {TimeDepthDomain::Time, std::nullopt, "ms", 1.0f, 0},
      {TimeDepthDomain::Time, "", "ms", 1.0f, 0},
      {TimeDepthDomain::Time, "  Milliseconds ", "ms", 1.0f, 0},
      {TimeDepthDomain::Time, "SEC", "ms", 1000.0f, 1},
      {TimeDepthDomain::Time, "s", "ms", 1000.0f, 1},
      {TimeDepthDomain::Depth, std::nullopt, "m", 1.0f, 0},
      {TimeDepthDomain::Depth, "Metres", "m", 1.0f, 0},
      {TimeDepthDomain::Depth, " FEET ", "m", 0.3048f, 1},
      {TimeDepthDomain::Depth, "ft", "m", 0.3048f, 1},
  };
  for (const auto& c : cases) {
    auto spec = resolve_horizon_vertical_spec(c.domain, c.unit);
    EXPECT_EQ(spec.unit, c.canonical);
    EXPECT_EQ(spec.scale, c.scale);
    EXPECT_EQ(spec.notes.size(), c.notes);
  }
  // The scale is a float, so its widened value is not exactly 0.3048. The extremes in a preview of
  // depths in feet carry the same digits.
  EXPECT_EQ(static_cast<double>(resolve_horizon_vertical_spec(TimeDepthDomain::Depth, "feet").scale),
            0.30480000376701355);
  // The note uses the short unit name whatever spelling was given, as "seconds" giving "s" shows
  // next.
  EXPECT_EQ(resolve_horizon_vertical_spec(TimeDepthDomain::Depth, "ft").notes,
            std::vector<std::string>{"horizon vertical values were normalized from ft to canonical m"});
  EXPECT_EQ(resolve_horizon_vertical_spec(TimeDepthDomain::Time, "seconds").notes,
            std::vector<std::string>{"horizon vertical values were normalized from s to canonical ms"});

  // The message quotes the unit after trimming, so the blanks around "us" are gone.
  EXPECT_EQ(error_of([] { resolve_horizon_vertical_spec(TimeDepthDomain::Time, " us "); }),
            "unsupported time horizon unit 'us'; expected ms or s");
  // Units are checked against their own domain: "ms" is valid for time and "m" for depth, but
  // neither is accepted in place of the other.
  EXPECT_EQ(error_of([] { resolve_horizon_vertical_spec(TimeDepthDomain::Depth, "ms"); }),
            "unsupported depth horizon unit 'ms'; expected m or ft");
  EXPECT_EQ(error_of([] { resolve_horizon_vertical_spec(TimeDepthDomain::Time, "m"); }),
            "unsupported time horizon unit 'm'; expected ms or s");
}

TEST(HorizonText, NormalizeOptionalTextAndStems) {
  EXPECT_EQ(normalize_optional_text(std::nullopt), std::nullopt);
  EXPECT_EQ(normalize_optional_text(std::string(" \t")), std::nullopt);
  EXPECT_EQ(normalize_optional_text(std::string(" EPSG:1 ")), std::optional<std::string>("EPSG:1"));

  // The stem keeps its outer blanks while the name loses them, as " Base " and "Base" show. Just
  // the last extension is removed, so "b.tar.gz" gives "b.tar". A stem that is blank, not UTF-8 or
  // absent, as for "/", falls back to "horizon".
  struct Case {
    std::string path;
    std::string stem;
    std::string name;
  } cases[] = {
      {"a/Top Sand.dat", "Top Sand", "Top Sand"},
      {"a/.xyz", ".xyz", ".xyz"},
      {"a/ Base .xyz", " Base ", "Base"},
      {"a/   .xyz", "horizon", "horizon"},
      {"a/b.tar.gz", "b.tar", "b.tar"},
      {"a/\xFF.xyz", "horizon", "horizon"},
      {"/", "horizon", "horizon"},
      {"a/..", "horizon", "horizon"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(horizon_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(horizon_name_from_path(c.path), c.name) << c.path;
  }
}

}  // namespace xyz_test
}  // namespace
}  // namespace quarvel_seismic_runtime::horizons
