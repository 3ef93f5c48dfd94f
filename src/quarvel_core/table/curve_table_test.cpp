/*
 * Tests storage kind detection with its JSON names, and the table built from curves. The main test
 * names curves through SectionItems, builds a table from them, looks columns up, and then checks
 * that a table taken from a LasFile is a snapshot.
 */
#include "quarvel_core/table/curve_table.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace json = quarvel_platform::json;
using namespace quarvel_core;
using namespace quarvel_core::asset;
using quarvel_core::table::CurveTable;

// Empty cells never decide the kind, so a column without any text, even one with no values, is
// Numeric. NaN counts as a number.
TEST(StorageKind, Detection) {
  struct Case {
    std::vector<LasValue> values;
    CurveStorageKind kind;
  } cases[] = {
      {{1.0, LasValue(), 2.0}, CurveStorageKind::Numeric},
      {{LasValue(), LasValue()}, CurveStorageKind::Numeric},
      {{}, CurveStorageKind::Numeric},
      {{LasValue("a"), LasValue()}, CurveStorageKind::Text},
      {{LasValue("a"), 1.0, LasValue("b")}, CurveStorageKind::Mixed},
      {{std::nan("")}, CurveStorageKind::Numeric},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_storage_kind(c.values), c.kind);
  EXPECT_EQ(json::to_compact(CurveStorageKind::Mixed), R"("Mixed")");
  EXPECT_EQ(json::from_str<CurveStorageKind>(R"("Text")"), CurveStorageKind::Text);
}

TEST(CurveTable, ColumnsFollowCurvesAndLookupIsCaseSensitive) {
  std::vector<CurveItem> curves;
  curves.emplace_back("DEPT", "M", LasValue(), "", std::vector<LasValue>{1.0, 2.0});
  curves.emplace_back("GR", "", LasValue(), "", std::vector<LasValue>{3.0, LasValue()});
  curves.emplace_back("GR", "", LasValue(), "", std::vector<LasValue>{LasValue("x"), 4.0});
  auto section = SectionItems<CurveItem>::from_items(curves, MnemonicCase::Upper);
  // section.items is an lvalue, so this copies and leaves the section intact for the file below.
  CurveTable t = CurveTable::from_curves(section.items);
  EXPECT_EQ(t.column_names(), (std::vector<std::string>{"DEPT", "GR:1", "GR:2"}));
  EXPECT_EQ(t.row_count(), 2u);
  // Upper applies to the section's mnemonics, not to the table's lookup, which compares exactly.
  EXPECT_EQ(t.column("gr:1"), nullptr);
  ASSERT_NE(t.column("GR:2"), nullptr);
  EXPECT_EQ(t.column("GR:2")->storage_kind(), CurveStorageKind::Mixed);
  // GR:1 is of Numeric kind but has an empty cell, which has no double.
  EXPECT_FALSE(t.column("GR:1")->numeric_values());
  ASSERT_TRUE(t.column("DEPT")->numeric_values());
  EXPECT_EQ(*t.column("DEPT")->numeric_values(), (std::vector<double>{1.0, 2.0}));
  auto d = t.descriptors();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[1], (table::CurveColumnDescriptor{"GR:1", CurveStorageKind::Numeric}));

  // The table keeps copies: later changes of the document do not reach it.
  LasFile f;
  f.curves = section;
  CurveTable snapshot = f.data();
  f.curves.as_mut_slice()[0].data[0] = LasValue(99.0);
  EXPECT_EQ(snapshot.columns()[0].values()[0], LasValue(1.0));
}

TEST(CurveTable, EmptyTable) {
  CurveTable t = CurveTable::from_curves({});
  EXPECT_TRUE(t.columns().empty());
  EXPECT_EQ(t.row_count(), 0u);
}
