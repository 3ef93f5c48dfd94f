/*
 * Checks the package diff from single cells up to the summary sentence and the JSON text. Small
 * documents are built with the testing helpers, one aspect is altered, and the record from
 * diff_package_files is compared with exact values. The helper adds a DEPT curve of its own, which
 * is why DEPT can turn up among the results. Cell equality and the wording are also tested
 * directly, without going through a document.
 */
#include "quarvel_package/storage/diff.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarvel_package/testing/documents.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace {
namespace diff_test {

namespace t = quarvel_package::testing;
namespace json = quarvel_platform::json;
using namespace quarvel_package::storage;
using quarvel_core::asset::LasValue;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PackageDiff, NoPreviousOrIdenticalGivesTheDefault) {
  auto doc = t::document({t::curve("GR", t::ramp(10, 1, 1))}, 10);
  EXPECT_EQ(diff_package_files(nullptr, doc), PackageDiffSummary{});
  EXPECT_EQ(diff_package_files(&doc, doc), PackageDiffSummary{});
  // Identical documents yield no phrases, so they get the same sentence as a first revision.
  EXPECT_EQ(summarize_package_diff(diff_package_files(&doc, doc)), "initial package revision");
  // False flags and empty lists are still written out, in the order the record declares its
  // fields.
  EXPECT_EQ(json::to_compact(PackageDiffSummary{}),
            R"({"metadata_changed":false,"row_count_changed":false,"curve_count_changed":false,)"
            R"("curves_added":[],"curves_removed":[],"modified_curves":[]})");
}

TEST(PackageDiff, AddedCurveAndChangedCells) {
  auto before = t::document({t::curve("GR", t::ramp(10, 1, 1))}, 10);
  auto gr = t::ramp(10, 1, 1);
  gr[3] = LasValue(-4.0);
  gr[7] = LasValue(-8.0);
  auto after = t::document({t::curve("GR", gr), t::curve("RHOB", t::ramp(10, 2, 0.01), "G/C3")}, 10);
  auto d = diff_package_files(&before, after);
  EXPECT_EQ(d.curves_added, std::vector<std::string>{"RHOB"});
  EXPECT_TRUE(d.curves_removed.empty());
  ASSERT_EQ(d.modified_curves.size(), 1u);
  // The two rows only bound the changes: rows 4 to 6 are equal here, so the count is 2 although
  // the span from 3 to 7 covers five rows.
  EXPECT_EQ(d.modified_curves[0], (CurveValueDiffSummary{"GR", 2, 3, 7}));
  EXPECT_TRUE(d.curve_count_changed);
  EXPECT_FALSE(d.row_count_changed);
  EXPECT_TRUE(d.metadata_changed);
  // The 1 counts modified curves, not the two changed cells. The row count phrase drops out and
  // the others keep their order.
  EXPECT_EQ(summarize_package_diff(d),
            "metadata updated; added curves RHOB; updated 1 curve value ranges; curve count changed");
  EXPECT_EQ(json::to_compact(d.modified_curves[0]),
            R"({"curve_name":"GR","changed_value_count":2,"first_changed_row":3,"last_changed_row":7})");
}

TEST(PackageDiff, GrownRows) {
  auto before = t::document({t::curve("GR", t::ramp(10, 1, 1))}, 10);
  auto after = t::document({t::curve("GR", t::ramp(12, 1, 1))}, 12);
  auto d = diff_package_files(&before, after);
  ASSERT_EQ(d.modified_curves.size(), 2u);
  // The index column grows along with GR, so both are reported. Rows 0 to 9 match, and rows 10 and
  // 11 exist only in the new document.
  EXPECT_EQ(d.modified_curves[0], (CurveValueDiffSummary{"DEPT", 2, 10, 11}));
  EXPECT_EQ(d.modified_curves[1], (CurveValueDiffSummary{"GR", 2, 10, 11}));
  EXPECT_TRUE(d.row_count_changed);
  EXPECT_FALSE(d.curve_count_changed);
  EXPECT_EQ(summarize_package_diff(d), "metadata updated; updated 2 curve value ranges; row count changed");
}

// Curves are paired by mnemonic alone. Equal data does not link GR to GR_1, so a rename shows as
// one removal and one addition, and the curve count stays the same.
TEST(PackageDiff, RenamedCurveIsRemovedAndAdded) {
  auto before = t::document({t::curve("GR", t::ramp(5, 1, 1)), t::curve("ZED", t::ramp(5, 1, 1))});
  auto after = t::document({t::curve("GR_1", t::ramp(5, 1, 1)), t::curve("ZED", t::ramp(5, 1, 1))});
  auto d = diff_package_files(&before, after);
  EXPECT_EQ(d.curves_removed, std::vector<std::string>{"GR"});
  EXPECT_EQ(d.curves_added, std::vector<std::string>{"GR_1"});
  EXPECT_TRUE(d.modified_curves.empty());
  EXPECT_FALSE(d.curve_count_changed);
  EXPECT_EQ(summarize_package_diff(d), "metadata updated; added curves GR_1; removed curves GR");
}

// Lists come out in ascending byte order, not curve order; "Z" sorts before "a".
TEST(PackageDiff, NamesInByteOrder) {
  auto before = t::document({});
  auto after = t::document(
      {t::curve("b", t::ramp(5, 1, 1)), t::curve("Z", t::ramp(5, 1, 1)), t::curve("\xc3\xa9", t::ramp(5, 1, 1))});
  auto d = diff_package_files(&before, after);
  // Bytes compare as unsigned values: 0x5a for Z, 0x62 for b, then 0xc3 for the first byte of the
  // last name. A signed comparison would put that name first.
  EXPECT_EQ(d.curves_added, (std::vector<std::string>{"Z", "b", "\xc3\xa9"}));
}

TEST(PackageDiff, ProvenanceAloneIsNoMetadataChange) {
  auto before = t::document();
  auto after = before;
  after.provenance.source_path = "elsewhere.las";
  after.summary.las_version = "1.2";
  after.curves.items[0].description = "changed";  // also in canonical: flags the change
  auto d = diff_package_files(&before, after);
  EXPECT_TRUE(d.metadata_changed);
  after.curves.items[0].description = before.curves.items[0].description;
  // The changed source path and LAS version are still in place here, so this shows that neither of
  // them sets the flag.
  EXPECT_FALSE(diff_package_files(&before, after).metadata_changed);
  after.other = "new text";  // canonical other
  EXPECT_TRUE(diff_package_files(&before, after).metadata_changed);
  after.other = before.other;
  // This pins the second half of the metadata test: the canonical text stays equal and only the
  // raw text differs.
  after.extra_sections["MORE"] = "x";  // only in raw
  EXPECT_TRUE(diff_package_files(&before, after).metadata_changed);
}

// An unset optional stands for an absent cell and is passed as a null pointer, unlike a default
// LasValue, which is a cell that exists but is empty.
struct CellCase {
  const char* name;
  std::optional<LasValue> a, b;
  bool equal;
};

TEST(PackageDiff, CellEquality) {
  // Numbers are compared without tolerance, the sign of a NaN is ignored, a number never equals
  // its text form, and a zero-length text differs from an empty cell.
  const std::vector<CellCase> cases = {
      {"absent absent", std::nullopt, std::nullopt, true},
      {"absent empty", std::nullopt, LasValue(), false},
      {"nan nan", LasValue(kNaN), LasValue(-kNaN), true},
      {"nan number", LasValue(kNaN), LasValue(1.0), false},
      {"tiny change", LasValue(1.0), LasValue(1.0000001), false},
      {"zero and minus zero", LasValue(0.0), LasValue(-0.0), true},
      {"number and text", LasValue(5.0), LasValue("5"), false},
      {"empty empty", LasValue(), LasValue(), true},
      {"text text", LasValue("a"), LasValue("a"), true},
      {"text differs", LasValue("a"), LasValue("A"), false},
      {"text and empty", LasValue::text(""), LasValue(), false},
      {"infinities", LasValue(INFINITY), LasValue(INFINITY), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(las_values_equal(c.a ? &*c.a : nullptr, c.b ? &*c.b : nullptr), c.equal);
    // Each pair is also tried in reverse, since equality must not depend on which document a cell
    // came from.
    EXPECT_EQ(las_values_equal(c.b ? &*c.b : nullptr, c.a ? &*c.a : nullptr), c.equal);
  }
}

TEST(PackageDiff, SummaryTextParts) {
  // The record is filled by hand with fields that need not agree, such as removed curves while
  // curve_count_changed is false. The summary reports them as they stand.
  PackageDiffSummary d;
  d.curves_removed = {"A", "B"};
  d.row_count_changed = true;
  EXPECT_EQ(summarize_package_diff(d), "removed curves A, B; row count changed");
  d = {};
  d.metadata_changed = true;
  EXPECT_EQ(summarize_package_diff(d), "metadata updated");
}

}  // namespace diff_test
}  // namespace
