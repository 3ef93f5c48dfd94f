/*
 * Pins down, from the bottom up, how the parts of a LAS document behave: first single cells, then
 * mnemonics and the sections that hold items under them, then curves and the file, and last their
 * JSON form. A section gives repeated mnemonics numbered suffixes, and lookups afterwards go by
 * those session names, so the suffix tests are the ground the lookup tests stand on. The JSON
 * tests compare whole strings and error messages, which makes key order and wording part of the
 * stored format. The tests share no state; each builds its own values.
 */
#include "quarvel_core/asset/las_file.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"

namespace json = quarvel_platform::json;
using namespace quarvel_core::asset;

namespace {

// Runs the suffix rule alone: units, values and descriptions are left blank, so the returned names
// depend only on the mnemonics, their order and the case rule.
std::vector<std::string> session_names(const std::vector<std::string>& mnemonics, MnemonicCase rule) {
  std::vector<HeaderItem> items;
  for (const auto& m : mnemonics) items.emplace_back(m, "", LasValue(), "");
  auto section = SectionItems<HeaderItem>::from_items(std::move(items), rule);
  return section.keys();
}

}  // namespace

TEST(LasValue, ConversionsAndAccessors) {
  // A text with no bytes collapses to Empty, while a single blank is kept as Text because nothing
  // is trimmed.
  EXPECT_TRUE(LasValue(std::string()).is_empty());
  EXPECT_TRUE(LasValue("").is_empty());
  EXPECT_TRUE(LasValue(" ").is_text());
  EXPECT_EQ(*LasValue(" ").as_text(), " ");
  EXPECT_TRUE(LasValue(2.5).is_number());
  EXPECT_EQ(LasValue(2.5).as_f64(), 2.5);
  // Text that looks like a number is not parsed: "2.5" has no double, and "NaN" below is three
  // letters rather than a NaN.
  EXPECT_EQ(LasValue("2.5").as_f64(), std::nullopt);
  EXPECT_EQ(LasValue().as_f64(), std::nullopt);
  EXPECT_TRUE(LasValue(std::nan("")).is_nan());
  EXPECT_FALSE(LasValue("NaN").is_nan());
  // The named factory skips the collapse to Empty, which lets a stored empty text come back as
  // Text.
  EXPECT_TRUE(LasValue::text("").is_text());
}

// Whatever bits a NaN carries, it stays a number (the cell keeps one
// canonical NaN), never a text or an empty cell.
TEST(LasValue, AnyNaNStaysANumber) {
  // Two of these patterns clash with the cell's own encoding: 0xFFF9000000001234 carries the tag
  // of a boxed text and 0xFFFA000000000000 is the Empty pattern. Stored unchanged, the first would
  // be taken for a pointer to a string and the second for a blank cell.
  for (std::uint64_t bits : {0x7FF8000000000000ULL, 0xFFF8000000000000ULL, 0xFFF9000000001234ULL, 0xFFFA000000000000ULL,
                             0x7FF0000000000001ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    LasValue v(std::bit_cast<double>(bits));
    EXPECT_TRUE(v.is_number()) << std::hex << bits;
    EXPECT_TRUE(v.is_nan());
    EXPECT_FALSE(v.is_text());
    EXPECT_FALSE(v.is_empty());
    ASSERT_TRUE(v.as_f64());
    EXPECT_TRUE(std::isnan(*v.as_f64()));
    EXPECT_EQ(v.display_string(), "NaN");
  }
  // Infinity is no NaN and keeps its own bits, as does the sign of negative zero.
  LasValue inf(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(inf.is_nan());
  EXPECT_EQ(inf.as_f64(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(std::signbit(*LasValue(-0.0).as_f64()), true);
}

TEST(LasValue, CopiesAndMovesOwnTheirText) {
  LasValue a("GR");
  LasValue b = a;
  LasValue c = std::move(a);
  // Reading the moved-from cell is deliberate: a move hands over the heap text and leaves Empty
  // behind, so only one cell frees it.
  EXPECT_TRUE(a.is_empty());
  EXPECT_EQ(b, LasValue("GR"));
  EXPECT_EQ(c, LasValue("GR"));
  // Compares the pointers, not the characters: the copy must have a string of its own, or both
  // destructors would delete the same one.
  EXPECT_NE(b.as_text(), c.as_text());
  b = LasValue(1.0);
  EXPECT_EQ(b, LasValue(1.0));
  // Assigning a cell to itself must leave its text alive.
  c = c;
  EXPECT_EQ(c, LasValue("GR"));
  // Growing from 1000 to 3000 cells goes past what the vector was built with, so the boxed texts
  // have to survive being moved to new storage.
  std::vector<LasValue> many(1000, LasValue("x"));
  many.resize(3000, LasValue(2.0));
  EXPECT_EQ(many[999], LasValue("x"));
  EXPECT_EQ(many[2999], LasValue(2.0));
}

TEST(LasValue, EqualityComparesDoublesAndBytes) {
  // Equality cannot be a comparison of raw bits: the two zeros differ in bits but are equal, and
  // two NaNs share the canonical bits but are unequal.
  EXPECT_EQ(LasValue(0.0), LasValue(-0.0));
  EXPECT_NE(LasValue(std::nan("")), LasValue(std::nan("")));
  EXPECT_EQ(LasValue("GR"), LasValue("GR"));
  EXPECT_NE(LasValue("GR"), LasValue("gr"));
  EXPECT_EQ(LasValue(), LasValue(""));
  EXPECT_NE(LasValue(1.0), LasValue("1"));
}

// Numbers are written positionally, without an exponent, however large or small: 1e21 becomes 22
// digits and 1e-7 becomes 0.0000001. A whole number gets no ".0", and negative zero keeps its
// sign.
TEST(LasValue, DisplayString) {
  struct Case {
    LasValue v;
    std::string text;
  } cases[] = {
      {1.0, "1"},
      {-999.25, "-999.25"},
      {2.5, "2.5"},
      {100.0, "100"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {1.2, "1.2"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {LasValue("ACME"), "ACME"},
      {LasValue(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.display_string(), c.text);
}

TEST(LasValue, JsonForm) {
  EXPECT_EQ(json::to_compact(LasValue(2.5)), R"({"Number":2.5})");
  EXPECT_EQ(json::to_compact(LasValue("ACME")), R"({"Text":"ACME"})");
  EXPECT_EQ(json::to_compact(LasValue()), R"("Empty")");
  // JSON has no NaN, so the number is written as null but stays under the Number tag, which keeps
  // it apart from Empty.
  EXPECT_EQ(json::to_compact(LasValue(std::nan(""))), R"({"Number":null})");
  EXPECT_EQ(json::from_str<LasValue>(R"({"Number":2.5})"), LasValue(2.5));
  EXPECT_EQ(json::from_str<LasValue>(R"({"Text":"x"})"), LasValue("x"));
  EXPECT_TRUE(json::from_str<LasValue>(R"("Empty")").is_empty());
  // A non-finite number is stored as null; it reads back as NaN.
  EXPECT_TRUE(json::from_str<LasValue>(R"({"Number":null})").is_nan());
  try {
    json::from_str<LasValue>(R"("Nothing")");
    // Reached only if the bad variant was accepted; FAIL then ends the test.
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(e.message(), "unknown variant `Nothing`, expected one of `Number`, `Text`, `Empty`");
  }
  // A Number holding a string is refused rather than converted.
  EXPECT_THROW(json::from_str<LasValue>(R"({"Number":"2"})"), json::Error);
}

TEST(Mnemonics, UsefulMnemonicAndMatch) {
  // Surrounding blanks and tabs are dropped, and a mnemonic with nothing left becomes UNKNOWN, so
  // it still has a name to be looked up by.
  EXPECT_EQ(useful_mnemonic("  GR \t"), "GR");
  EXPECT_EQ(useful_mnemonic("   "), "UNKNOWN");
  EXPECT_EQ(useful_mnemonic(""), "UNKNOWN");
  EXPECT_TRUE(mnemonic_match(MnemonicCase::Preserve, "GR", "GR"));
  EXPECT_FALSE(mnemonic_match(MnemonicCase::Preserve, "GR", "gr"));
  // Upper and Lower both compare without regard to case and differ from Preserve alone here; the
  // whole name must match, so GR does not find GRX.
  EXPECT_TRUE(mnemonic_match(MnemonicCase::Upper, "GR", "gr"));
  EXPECT_TRUE(mnemonic_match(MnemonicCase::Lower, "Gr:1", "gR:1"));
  EXPECT_FALSE(mnemonic_match(MnemonicCase::Lower, "GR", "GRX"));
}

// A name that occurs once stays bare; repeated ones are numbered from 1 in order, skipping names
// already held. With GR:2, GR, GR the bare ones become GR:1 and GR:3. The case rule decides what
// counts as held: gr:1 blocks GR:1 under Upper but not under Preserve. In the last row both A:1
// items are renamed to A:1:1 and A:1:2, which leaves A:1 free for the first A.
TEST(SectionItems, SuffixRule) {
  struct Case {
    std::vector<std::string> in;
    MnemonicCase rule;
    std::vector<std::string> out;
  } cases[] = {
      {{"GR", "DT", "GR"}, MnemonicCase::Preserve, {"GR:1", "DT", "GR:2"}},
      {{"VERS", "vers"}, MnemonicCase::Upper, {"VERS:1", "vers:2"}},
      {{"VERS", "vers"}, MnemonicCase::Preserve, {"VERS", "vers"}},
      {{"gr", "GR"}, MnemonicCase::Lower, {"gr:1", "GR:2"}},
      {{" ", ""}, MnemonicCase::Preserve, {"UNKNOWN:1", "UNKNOWN:2"}},
      {{" "}, MnemonicCase::Preserve, {"UNKNOWN"}},
      {{" GR ", "DT"}, MnemonicCase::Preserve, {"GR", "DT"}},
      // A suffix another item already holds is passed over.
      {{"GR", "GR", "GR:1"}, MnemonicCase::Preserve, {"GR:2", "GR:3", "GR:1"}},
      {{"GR:2", "GR", "GR"}, MnemonicCase::Preserve, {"GR:2", "GR:1", "GR:3"}},
      {{"GR", "gr:1", "GR"}, MnemonicCase::Upper, {"GR:2", "gr:1", "GR:3"}},
      {{"GR", "gr:1", "GR"}, MnemonicCase::Preserve, {"GR:1", "gr:1", "GR:2"}},
      {{"A:1", "A:1", "A", "A"}, MnemonicCase::Preserve, {"A:1:1", "A:1:2", "A:1", "A:2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(session_names(c.in, c.rule), c.out) << c.in.size();
}

// " GR " and "GR" count as duplicates because the trimmed names are compared, yet the original
// keeps its blanks.
TEST(SectionItems, SuffixRuleIsStableAndKeepsOriginals) {
  std::vector<HeaderItem> items;
  items.emplace_back(" GR ", "GAPI", LasValue(1.0), "a");
  items.emplace_back("GR", "GAPI", LasValue(2.0), "b");
  auto s = SectionItems<HeaderItem>::from_items(items, MnemonicCase::Preserve);
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"GR:1", "GR:2"}));
  EXPECT_EQ(s.items[0].original_mnemonic, " GR ");
  // A second pass must change nothing; GR:1 must not grow into GR:1:1.
  s.assign_duplicate_suffixes();
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"GR:1", "GR:2"}));
}

TEST(SectionItems, SuffixRuleForOneMnemonic) {
  std::vector<CurveItem> items;
  for (const char* m : {"GR", "DT", "DT"}) items.emplace_back(m, "", LasValue(), "", std::vector<LasValue>{});
  SectionItems<CurveItem> s(MnemonicCase::Preserve);
  // Filling the items directly bypasses from_items, so no suffix has been given yet.
  s.items = items;  // as built by hand: session mnemonics GR, DT, DT
  // Only the named mnemonic is treated: GR occurs once and stays bare, and the repeated DT is left
  // alone until its own call.
  s.assign_duplicate_suffixes("GR");
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"GR", "DT", "DT"}));
  s.assign_duplicate_suffixes("DT");
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"GR", "DT:1", "DT:2"}));
}

TEST(SectionItems, LookupUsesSessionMnemonicsUnderTheCaseRule) {
  std::vector<CurveItem> items;
  for (const char* m : {"GR", "DT", "GR"}) items.emplace_back(m, "", LasValue(), "", std::vector<LasValue>{});
  auto s = SectionItems<CurveItem>::from_items(items, MnemonicCase::Preserve);
  // Once duplicates are numbered, the bare name belongs to neither of them, so callers must ask
  // for GR:1 or GR:2.
  EXPECT_EQ(s.get("GR"), nullptr);
  ASSERT_NE(s.get("GR:2"), nullptr);
  // The result points into the section's own items and is not a copy.
  EXPECT_EQ(s.get("GR:2"), &s.items[2]);
  EXPECT_EQ(s.get("gr:2"), nullptr);
  EXPECT_TRUE(s.contains("DT"));
  EXPECT_EQ(s.get_index(1), &s.items[1]);
  // An index equal to the length is already out of range and gives null.
  EXPECT_EQ(s.get_index(3), nullptr);
  EXPECT_EQ(s.len(), 3u);

  std::vector<HeaderItem> h;
  h.emplace_back("VERS", "", LasValue(2.0), "");
  h.emplace_back("vers", "", LasValue(1.2), "");
  auto upper = SectionItems<HeaderItem>::from_items(h, MnemonicCase::Upper);
  // Under Upper the pair became VERS:1 and vers:2; the lookup ignores case as well, so vers:1
  // finds the first item, whose value is 2.0.
  ASSERT_NE(upper.get("vers:1"), nullptr);
  EXPECT_EQ(upper.get("vers:1")->value, LasValue(2.0));
}

// The original mnemonic keeps its blanks, and the line number and raw line start as 0 and empty
// until someone sets them. Plain doubles and string literals convert to cells implicitly.
TEST(HeaderItem, ConstructorTrimsOnlyTheSessionMnemonic) {
  HeaderItem item(" STRT ", "M", 1500.0, "START DEPTH");
  EXPECT_EQ(item.mnemonic, "STRT");
  EXPECT_EQ(item.original_mnemonic, " STRT ");
  EXPECT_EQ(item.line_number, 0u);
  EXPECT_EQ(item.raw_line, "");
  EXPECT_EQ(item.value, LasValue(1500.0));
  HeaderItem text("COMP", "", "ACME", "");
  EXPECT_EQ(text.value, LasValue("ACME"));
}

// A NaN is still a number and does not spoil a numeric column, but a single Empty or Text cell
// means there is no numeric data at all.
TEST(CurveItem, NumericData) {
  CurveItem c("GR", "GAPI", LasValue(), "", {LasValue(1.0), LasValue(std::nan(""))});
  ASSERT_TRUE(c.numeric_data());
  EXPECT_EQ(c.numeric_data()->size(), 2u);
  EXPECT_EQ(c.len(), 2u);
  CurveItem mixed("GR", "", LasValue(), "", {LasValue(1.0), LasValue()});
  EXPECT_FALSE(mixed.numeric_data());
  CurveItem text("GR", "", LasValue(), "", {LasValue("a")});
  EXPECT_FALSE(text.numeric_data());
}

// Two ways to find a curve: curve() throws a Validation error that names the missing mnemonic,
// while get_curve() returns null. A file without curves has zero rows.
TEST(LasFile, CurveLookupAndRowCount) {
  LasFile f;
  EXPECT_EQ(f.row_count(), 0u);
  try {
    (void)f.curve("GR");
    FAIL();
  } catch (const quarvel_core::LasError& e) {
    EXPECT_EQ(e.kind(), quarvel_core::LasErrorKind::Validation);
    EXPECT_EQ(e.display(), "Validation error: curve 'GR' not found");
  }
  std::vector<CurveItem> curves;
  curves.emplace_back("DEPT", "M", LasValue(), "", std::vector<LasValue>{1.0, 2.0, 3.0});
  curves.emplace_back("GR", "GAPI", LasValue(), "", std::vector<LasValue>{4.0, 5.0, 6.0});
  f.curves = SectionItems<CurveItem>::from_items(curves, MnemonicCase::Preserve);
  EXPECT_EQ(f.row_count(), 3u);
  EXPECT_EQ(f.curve("GR").unit, "GAPI");
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"DEPT", "GR"}));
  EXPECT_EQ(f.curve_names(), f.keys());
  EXPECT_EQ(f.get_curve("gr"), nullptr);
}

// The exact strings fix key order and number form: 1670.0 keeps its ".0" here, unlike the display
// string of a cell. Reading back what was written must give an equal record.
TEST(LasFileJson, RecordsWriteEveryKeyInOrder) {
  HeaderItem item("STRT", "M", 1670.0, "START DEPTH");
  item.line_number = 4;
  item.raw_line = " STRT.M 1670.0 : START DEPTH";
  auto section = SectionItems<HeaderItem>::from_items({item}, MnemonicCase::Preserve);
  EXPECT_EQ(
      json::to_compact(section),
      R"({"items":[{"mnemonic":"STRT","original_mnemonic":"STRT","unit":"M","value":{"Number":1670.0},"description":"START DEPTH","line_number":4,"raw_line":" STRT.M 1670.0 : START DEPTH"}],"mnemonic_case":"Preserve"})");
  EXPECT_EQ(json::from_str<SectionItems<HeaderItem>>(json::to_compact(section)), section);

  HeaderItem empty("COMP", "", LasValue(), "");
  EXPECT_NE(json::to_compact(empty).find(R"("value":"Empty")"), std::string::npos);
  HeaderItem text("COMP", "", "ACME", "");
  EXPECT_NE(json::to_compact(text).find(R"("value":{"Text":"ACME"})"), std::string::npos);

  IndexDescriptor index{"DEPT", "DEPT", "M", IndexKind::Depth};
  EXPECT_EQ(json::to_compact(index), R"({"curve_id":"DEPT","raw_mnemonic":"DEPT","unit":"M","kind":"Depth"})");
  // A record can also be read from a plain array, with its fields in declared order.
  EXPECT_EQ(json::from_str<IndexDescriptor>(R"(["DEPT","DEPT","M","Depth"])"), index);

  LasFileSummary s{"a.las", "a.las", "f", "2", "NO", "SPACE", 3, 2, 0};
  EXPECT_EQ(
      json::to_compact(s),
      R"({"source_path":"a.las","original_filename":"a.las","source_fingerprint":"f","las_version":"2","wrap_mode":"NO","delimiter":"SPACE","row_count":3,"curve_count":2,"issue_count":0})");
  EXPECT_EQ(json::from_str<LasFileSummary>(json::to_compact(s)), s);
}

// No field is defaulted: a missing key, an unknown variant or an array that is too short raises an
// error with a set message.
TEST(LasFileJson, ReadingRefusesMissingKeysAndUnknownVariants) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"curve_id":"DEPT","raw_mnemonic":"DEPT","unit":"M"})", "missing field `kind`"},
      {R"({"curve_id":"DEPT","raw_mnemonic":"DEPT","unit":"M","kind":"Length"})",
       "unknown variant `Length`, expected one of `Depth`, `Time`, `Unknown`"},
      {R"(["DEPT","DEPT","M"])", "invalid length 3, expected struct IndexDescriptor with 4 elements"},
  };
  for (const auto& c : cases) {
    try {
      json::from_str<IndexDescriptor>(c.text);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.text;
    } catch (const json::Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  try {
    json::from_str<SectionItems<HeaderItem>>(R"({"items":[],"mnemonic_case":"Title"})");
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(e.message(), "unknown variant `Title`, expected one of `Preserve`, `Upper`, `Lower`");
  }
}

// Reading does not run the suffix rule again. Both items have the original GR, which would
// otherwise yield GR:1 and GR:2, but the stored X and Y stand.
TEST(LasFileJson, ReadingKeepsStoredSessionMnemonics) {
  auto s = json::from_str<SectionItems<HeaderItem>>(
      R"({"items":[{"mnemonic":"X","original_mnemonic":"GR","unit":"","value":"Empty","description":"","line_number":0,"raw_line":""},{"mnemonic":"Y","original_mnemonic":"GR","unit":"","value":"Empty","description":"","line_number":0,"raw_line":""}],"mnemonic_case":"Preserve"})");
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"X", "Y"}));
}
