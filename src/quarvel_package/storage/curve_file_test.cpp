/*
 * Tests the curve storage from cells to file and back. Small hand-made tables check the sort
 * claim, the text form of cells and the decoding by kind. Larger ones are written to a temporary
 * directory and read again, to cover several row groups, merged batches and byte equality between
 * the file and its in-memory encoding. Failures are checked by the error's display text or kind.
 */
#include "quarvel_package/storage/curve_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarvel_core/error.hpp"
#include "quarvel_package/testing/documents.hpp"
#include "quarvel_package/storage/files.hpp"
#include "quarvel_package/testing/temp_dir.hpp"

namespace {
namespace curve_file_test {

namespace t = quarvel_package::testing;
using namespace quarvel_package::storage;
using quarvel_core::CurveStorageKind;
using quarvel_core::LasError;
using quarvel_core::asset::CurveItem;
using quarvel_core::asset::LasValue;
using quarvel_core::table::CurveTable;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a table from name and cell pairs; the other curve fields are left blank, as these tests
// don't look at them. The cells are moved out of the by-value argument.
CurveTable table_of(std::vector<std::pair<std::string, std::vector<LasValue>>> cols) {
  std::vector<CurveItem> curves;
  for (auto& [n, v] : cols) curves.emplace_back(n, "", LasValue(), "", std::move(v));
  return CurveTable::from_curves(curves);
}

struct SortCase {
  const char* name;
  std::vector<LasValue> index;
  std::optional<bool> descending;  // none: no sorting column
};

TEST(CurveFile, SortingColumnOfTheIndex) {
  // The cases cover both directions, cells that rule out a claim, and the edges where no pair of
  // neighbours exists. A constant index meets both directions and must be reported as ascending.
  const std::vector<SortCase> cases = {
      {"ascending", t::numbers({100, 100.5, 101}), false},
      {"descending", t::numbers({101, 100.5, 100}), true},
      {"unordered", t::numbers({100, 101, 100.5}), std::nullopt},
      {"empty cell", {LasValue(100.0), LasValue(), LasValue(101.0)}, std::nullopt},
      {"text cell", {LasValue(100.0), LasValue("x")}, std::nullopt},
      {"single row", t::numbers({5}), false},
      {"no rows", {}, false},
      {"constant is ascending", t::numbers({3, 3, 3}), false},
      {"nan anywhere", t::numbers({1, kNaN, 3}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index comes second, so the expected column_idx of 1 shows that the entry carries the
    // column's position and not a fixed 0.
    auto table = table_of({{"GR", t::numbers({})}, {"DEPT", c.index}});
    auto s = sorting_columns_for_index(table, "DEPT");
    // Leaves before s[0] is read, since there is no entry to look at in these cases.
    if (!c.descending) {
      EXPECT_TRUE(s.empty());
      continue;
    }
    // An ASSERT and not an EXPECT, because the lines below index into the result.
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].column_idx, 1);
    EXPECT_EQ(s[0].descending, *c.descending);
    EXPECT_FALSE(s[0].nulls_first);
  }
  auto table = table_of({{"DEPT", t::numbers({1, 2})}});
  EXPECT_TRUE(sorting_columns_for_index(table, "dept").empty());  // exact name only
  auto props = curve_writer_properties(table, "DEPT");
  EXPECT_EQ(props.compression, parquet::Compression::Snappy);
  // Row limits are written as plain numbers here, so a change to the constants in the header shows
  // up as a failure.
  EXPECT_EQ(props.max_row_group_rows, 16384u);
  EXPECT_EQ(props.data_page_row_limit, 4096u);
  EXPECT_EQ(props.statistics, parquet::StatisticsLevel::Page);
  EXPECT_FALSE(props.statistics_in_page_headers);
  EXPECT_TRUE(props.write_offset_index);
  EXPECT_EQ(props.sorting_columns.size(), 1u);
}

TEST(CurveFile, CellEncoding) {
  // Each column mixes in cells that are easily confused: an empty cell beside an empty text, NaN
  // and infinity beside numbers, and texts that read as numbers.
  auto table = table_of({
      {"NUM",
       {LasValue(1.5), LasValue(kNaN), LasValue(-INFINITY), LasValue(), LasValue("2.5e1"), LasValue("abc"),
        LasValue(" 7")}},
      {"MIX",
       {LasValue("12"), LasValue(3.5), LasValue("abc"), LasValue(), LasValue(1e-7), LasValue(100.0), LasValue(-0.0)}},
      {"TXT",
       {LasValue("a"), LasValue("b"), LasValue(), LasValue::text(""), LasValue("e"), LasValue("f"), LasValue("g")}},
  });
  ASSERT_EQ(table.columns()[0].storage_kind(), CurveStorageKind::Mixed);  // texts make NUM mixed
  auto batch = table_to_record_batch(table);
  ASSERT_EQ(batch.schema().fields.size(), 3u);
  EXPECT_EQ(batch.schema().fields[0].type, parquet::ColumnType::Utf8);
  const auto& mix = batch.column(1);
  // Numbers and texts end up in one string form: the text "12" is kept, 3.5 becomes "3.5", and
  // 1e-7 is written out in plain decimals without an exponent. Negative zero keeps its sign.
  EXPECT_EQ(mix.str(0), "12");
  EXPECT_EQ(mix.str(1), "3.5");
  EXPECT_EQ(mix.str(2), "abc");
  EXPECT_TRUE(mix.is_null(3));
  EXPECT_EQ(mix.str(4), "0.0000001");
  EXPECT_EQ(mix.str(5), "100");
  EXPECT_EQ(mix.str(6), "-0");
  const auto& txt = batch.column(2);
  // Row 2 is an empty cell and row 3 an empty text: the first must be null, the second a valid
  // string of length zero.
  EXPECT_TRUE(txt.is_null(2));
  EXPECT_FALSE(txt.is_null(3));
  EXPECT_EQ(txt.str(3), "");

  // values_from_array decodes by the recorded kind.
  parquet::Column f = parquet::Column::float64({1.5, std::nullopt, kNaN});
  auto back = values_from_array(f, CurveStorageKind::Numeric);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0], LasValue(1.5));
  EXPECT_TRUE(back[1].is_empty());
  EXPECT_TRUE(back[2].is_nan());
  // The same column is decoded twice, as Mixed and as Text, so that only the kind can account for
  // the differences. "12" becomes a number in the first and stays a text in the second.
  parquet::Column s = parquet::Column::utf8({"12", "3.5", "abc", std::nullopt, "", "nan"});
  auto mixed = values_from_array(s, CurveStorageKind::Mixed);
  EXPECT_EQ(mixed[0], LasValue(12.0));
  EXPECT_EQ(mixed[1], LasValue(3.5));
  EXPECT_EQ(mixed[2], LasValue("abc"));
  EXPECT_TRUE(mixed[3].is_empty());
  EXPECT_TRUE(mixed[4].is_text());
  // The string "nan" reads as a number too, so under Mixed it turns into NaN and not a text.
  EXPECT_TRUE(mixed[5].is_nan());
  auto texts = values_from_array(s, CurveStorageKind::Text);
  EXPECT_EQ(texts[0], LasValue("12"));
  EXPECT_TRUE(texts[4].is_text());
}

TEST(CurveFile, WrongArrayTypes) {
  // FAIL is reached only if the call returns; the message then tells which of the two type checks
  // fired.
  try {
    values_from_array(parquet::Column::utf8({"a"}), CurveStorageKind::Numeric);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Storage error: expected Float64Array for numeric parquet column");
  }
  try {
    values_from_array(parquet::Column::float64({1.0}), CurveStorageKind::Mixed);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Storage error: expected StringArray for text or mixed parquet column");
  }
}

TEST(CurveFile, MergeBatches) {
  // The first batch ends in nulls and the second has none, so the merge has to carry the null
  // marks over and add valid rows after them.
  parquet::Table a({{"D", parquet::ColumnType::Float64, true}, {"T", parquet::ColumnType::Utf8, true}},
                   {parquet::Column::float64({1.0, std::nullopt}), parquet::Column::utf8({"x", std::nullopt})});
  parquet::Table b({{"D", parquet::ColumnType::Float64, true}, {"T", parquet::ColumnType::Utf8, true}},
                   {parquet::Column::float64({3.0}), parquet::Column::utf8({"z"})});
  auto m = merge_batches({a, b});
  ASSERT_EQ(m.num_rows(), 3u);
  EXPECT_TRUE(m.column(0).is_null(1));
  // Row 2 of the result is row 0 of the second batch, as the first one has 2 rows.
  EXPECT_EQ(m.column(0).f64(2), 3.0);
  EXPECT_TRUE(m.column(1).is_null(1));
  EXPECT_EQ(m.column(1).str(2), "z");

  try {
    merge_batches({});
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Storage error: no batches to merge");
  }
  // The type name given here is what the error message has to repeat.
  parquet::Table other({{"I", parquet::ColumnType::Other, true, "Int64"}}, {parquet::Column::other(1)});
  try {
    merge_batches({other, other});
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Storage error: unsupported parquet column type during merge: Int64");
  }
}

TEST(CurveFile, WritesAndReadsBack) {
  auto tmp = t::temp_dir();
  // 40000 rows at 16384 per group make two full groups and a third of 7232, the 3 expected below.
  // The index rises by 0.25 per row, so an ascending claim is due.
  std::vector<LasValue> depth = t::ramp(40000, 1000, 0.25);  // more rows than one row group
  std::vector<LasValue> gr = t::ramp(40000, 0, 1);
  // Neighbouring rows hold a NaN and an empty cell, to show that the file keeps the two apart.
  gr[5] = LasValue(kNaN);
  gr[6] = LasValue();
  auto table = table_of({{"DEPT", depth}, {"GR", gr}});
  fs::path p = tmp / "curves.parquet";
  write_parquet_batch(p, table, "DEPT");
  auto reader = parquet::ParquetReader::open(p);
  EXPECT_EQ(reader.num_rows(), 40000);
  EXPECT_EQ(reader.num_row_groups(), 3u);
  // The sort entry must be present in each row group's metadata, not just in the first.
  for (const auto& rg : reader.metadata().row_groups) {
    ASSERT_EQ(rg.sorting_columns.size(), 1u);
    EXPECT_EQ(rg.sorting_columns[0].column_idx, 0);
    EXPECT_FALSE(rg.sorting_columns[0].descending);
  }
  auto one = read_parquet_batch(p, 40000);
  // At 7000 rows a batch, 40000 rows need at least 6 batches, so this read goes through
  // merge_batches and must still equal the other one.
  auto merged = read_parquet_batch(p, 7000);  // fewer rows recorded than stored: merged batches
  EXPECT_EQ(one, merged);
  auto back = values_from_array(*one.find("GR"), CurveStorageKind::Numeric);
  EXPECT_TRUE(back[5].is_nan());
  EXPECT_TRUE(back[6].is_empty());
  // The ramp's value equals its row number, so the last row shows that none were lost or moved.
  EXPECT_EQ(back[39999], LasValue(39999.0));
}

// The file and the in-memory encoding must agree byte for byte, as a caller may hash the one in
// place of the other. The curves include numbers alone, numbers with an empty cell, and texts.
TEST(CurveFile, EncodedBytesAreTheBytesTheWriterWrites) {
  auto tmp = t::temp_dir();
  std::vector<LasValue> gr = t::ramp(40000, 0, 1);
  gr[5] = LasValue(kNaN);
  gr[6] = LasValue();
  std::vector<CurveItem> curves;
  curves.emplace_back("DEPT", "M", LasValue(), "", t::ramp(40000, 1000, 0.25));
  curves.emplace_back("GR", "GAPI", LasValue(), "", std::move(gr));
  curves.emplace_back("ZONE", "", LasValue(), "", std::vector<LasValue>(40000, LasValue("A")));
  // The second round cuts the curves to zero rows, where the text curve has no cell left to show
  // its kind and is stored as numeric.
  for (const auto& rows : {std::size_t{40000}, std::size_t{0}}) {
    std::vector<CurveItem> cut = curves;
    for (auto& c : cut) c.data.resize(rows);
    fs::path p = tmp / "curves.parquet";
    write_parquet_curves(p, cut, "DEPT");
    std::string joined;
    for (const auto piece : encode_parquet_curves(cut, "DEPT").pieces) joined.append(piece);
    EXPECT_EQ(joined, files::read_bytes(p)) << rows;
  }
}

TEST(CurveFile, NoRows) {
  auto tmp = t::temp_dir();
  fs::path q = tmp / "empty.parquet";
  // Columns without cells still have to leave their names in the file, as the schema is all that
  // remains to read back.
  write_parquet_batch(q, table_of({{"DEPT", {}}, {"GR", {}}}), "DEPT");
  auto empty = read_parquet_batch(q, 0);
  EXPECT_EQ(empty.num_rows(), 0u);
  ASSERT_EQ(empty.num_columns(), 2u);
  EXPECT_EQ(empty.schema().fields[1].name, "GR");
  try {
    // The same file is now read with 3 rows expected, which turns the valid empty result into an
    // error.
    read_parquet_batch(q, 3);  // the metadata promised rows
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Storage error: package parquet data did not contain any record batches");
  }
}

TEST(CurveFile, OpenFailures) {
  auto tmp = t::temp_dir();
  try {
    // A missing file must surface as an Io error, built from the OS error.
    read_parquet_batch(tmp / "missing.parquet", 1);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), quarvel_core::LasErrorKind::Io);
  }
  // This file opens but its content is not Parquet, so the error has to be of the Storage kind.
  files::write_bytes(tmp / "bad.parquet", "not parquet at all");
  try {
    read_parquet_batch(tmp / "bad.parquet", 1);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), quarvel_core::LasErrorKind::Storage);
  }
}

}  // namespace curve_file_test
}  // namespace
