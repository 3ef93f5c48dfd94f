// Round trips through our writer and reader, the writer's layout (row
// groups, pages, statistics, page index, sorting columns, metadata) and the
// refusals of both.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "quarvel_platform/hash/siphash.hpp"
#include "quarvel_platform/parquet/encoding.hpp"
#include "quarvel_platform/parquet/parquet.hpp"
#include "quarvel_platform/parquet/stats.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace pq = quarvel_platform::parquet;

namespace {

// Every comparison with NaN is false under plain double equality, so the tests that compare whole
// tables holding this value need Table equality that accepts matching NaNs.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives the raw bytes of a double in host order, the form in which the expected statistics are
// compared. Comparing bytes rather than numbers lets a test tell -0.0 from 0.0, which are equal as
// doubles.
std::string f64_bytes(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

// The reverse of f64_bytes, for bounds that are compared as numbers. The sign of a zero does not
// show in such a comparison.
double bytes_f64(const std::string& s) {
  double v = 0;
  EXPECT_EQ(s.size(), 8u);
  std::memcpy(&v, s.data(), 8);
  return v;
}

// Four rows that pair each type with a required and an optional column. GR puts a null, a NaN and
// an infinity side by side, and NAME puts a null next to an empty string, because each of these
// must come back as itself. Other tests rely on the row positions, on the row count of four and on
// there being four columns.
pq::Table mixed_table() {
  return pq::Table(
      {{"DEPT", pq::ColumnType::Float64, false},
       {"GR", pq::ColumnType::Float64, true},
       {"NAME", pq::ColumnType::Utf8, true},
       {"ZONE", pq::ColumnType::Utf8, false}},
      {pq::Column::float64({100.0, 100.5, 101.0, 101.5}), pq::Column::float64({1.5, std::nullopt, kNaN, -kInf}),
       pq::Column::utf8({"a", std::nullopt, "", "Ünïcödé ✓"}), pq::Column::utf8({"x", "y", "z", "w"})});
}

// Writes and reads in memory, so a difference from the input comes from the encoding or decoding
// and not from the file system.
pq::Table round_trip(const pq::Table& t, const pq::WriterOptions& o = {}) {
  return pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o)).read_all();
}

// A table of n rows: a Float64 column (nulls every 7th row, NaN every 11th)
// and a Utf8 column (nulls every 5th row).
pq::Table generated(std::size_t n) {
  pq::Column d(pq::ColumnType::Float64), s(pq::ColumnType::Utf8);
  for (std::size_t i = 0; i < n; ++i) {
    // The null test comes first, so a row that meets both conditions is null: row 38 has 38 % 7 =
    // 3 and 38 % 11 = 5. Row 5 is NaN, and row 0 holds -100.0.
    if (i % 7 == 3) d.append_null();
    else d.append(i % 11 == 5 ? kNaN : static_cast<double>(i) * 0.25 - 100.0);
    // Nulls fall on rows 2, 7, 12 and so on, out of step with the nulls of the other column, so a
    // mix-up of the two columns' validity would show.
    if (i % 5 == 2) s.append_null();
    else s.append("row-" + std::to_string(i));
  }
  return pq::Table({{"v", pq::ColumnType::Float64, true}, {"s", pq::ColumnType::Utf8, true}},
                   {std::move(d), std::move(s)});
}

// A table over several row groups and pages: a sorted index, doubles with
// nulls and NaN, text with nulls and long values, a column of nulls only.
pq::Table layout_table(std::size_t n) {
  // The pinned digests cover each value made here, so a change to any of these formulas or to the
  // column order changes all three digests.
  pq::Column dept(pq::ColumnType::Float64), gr(pq::ColumnType::Float64), name(pq::ColumnType::Utf8),
      none(pq::ColumnType::Float64);
  for (std::size_t i = 0; i < n; ++i) {
    // A step of 0.125 is exact in binary, so the values rise strictly with no rounding, as the
    // declared sorting column needs.
    dept.append(1000.0 + 0.125 * static_cast<double>(i));
    // As in generated, null wins where both conditions hold: row 43 has 43 % 13 = 4 and 43 % 17 =
    // 9. The digests depend on the exact bits that std::sin returns for the other rows.
    if (i % 13 == 4) gr.append_null();
    else gr.append(i % 17 == 9 ? std::numeric_limits<double>::quiet_NaN() : std::sin(static_cast<double>(i)) * 150.0);
    // The text is 0 to 96 copies of one letter followed by the row number. Row 2 is "cc2", and row
    // 70 is 70 times 's' and then "70", 72 bytes in all, which is longer than the 64 bytes the
    // column index keeps of a bound.
    if (i % 6 == 1) name.append_null();
    else name.append(std::string(i % 97, static_cast<char>('a' + i % 26)) + std::to_string(i));
    none.append_null();
  }
  return pq::Table({{"DEPT", pq::ColumnType::Float64, true},
                    {"GR", pq::ColumnType::Float64, true},
                    {"NAME", pq::ColumnType::Utf8, true},
                    {"NONE", pq::ColumnType::Float64, true}},
                   {std::move(dept), std::move(gr), std::move(name), std::move(none)});
}

pq::WriterOptions layout_options(pq::Compression c) {
  pq::WriterOptions o;
  o.compression = c;
  // For 70001 rows this gives four full groups and a fifth of 4465 rows, whose double pages hold
  // 4096 and 369 rows. The short last group and page are part of what the digests cover.
  o.max_row_group_rows = 16384;
  o.data_page_row_limit = 4096;
  // The two page limits work on different columns. 4096 doubles take 32768 bytes, so the row limit
  // closes their pages first, while 4096 rows of NAME come to roughly 190 KB and reach the byte
  // limit earlier.
  o.data_page_size_limit = 64 * 1024;
  o.sorting_columns = {{0, false, false}};
  return o;
}

// Puts the length in front of the 64-bit hash, so a failure shows at once whether the size changed
// or only the content. The hash is padded to 16 hex digits to keep the text form fixed.
std::string digest(const std::string& bytes) {
  quarvel_platform::hash::SipHasher13 h;
  h.update(bytes);
  return fmt::format("{}:{:016x}", bytes.size(), h.finish());
}

}  // namespace

// Column chunks are encoded in parallel and placed in order: the bytes are
// those the one-by-one writer produced (pinned from it), whatever the
// number of workers, buffered or streamed to a file.
TEST(ParquetWriterLayout, BytesDoNotDependOnTheWorkers) {
  const pq::Table t = layout_table(70001);
  // The Snappy and Zstd digests cover compressed bytes, so they also move when the compressor's
  // output does. The Uncompressed one moves only with the layout, the encoding or the metadata,
  // which helps to tell the causes apart.
  const std::vector<std::pair<pq::Compression, std::string>> pinned = {
      {pq::Compression::Snappy, "1461031:867befffe4c6b39f"},
      {pq::Compression::Zstd, "902898:9acb15fa2fa8d352"},
      {pq::Compression::Uncompressed, "4425901:5ebf23019c55e227"}};
  // The process id in the name keeps test processes that run at the same time from writing to each
  // other's file.
  const auto file = std::filesystem::temp_directory_path() / ("quarvel-layout-" + std::to_string(::getpid()));
  for (const auto& [codec, expected] : pinned) {
    for (int workers : {1, 2, 8}) {
      // The arena caps the concurrency of parallel work started inside execute. Both writes must
      // therefore run inside it, or the worker count would have no effect on them; with 1 worker
      // the chunks are encoded one after another.
      tbb::task_arena arena(workers);
      std::string bytes;
      arena.execute([&] { bytes = pq::write_to_buffer(t, layout_options(codec)); });
      EXPECT_EQ(digest(bytes), expected) << static_cast<int>(codec) << " with " << workers << " workers";
      arena.execute([&] { pq::write_file(file, t, layout_options(codec)); });
      // Binary mode and the unformatted streambuf iterators matter here: formatted reading would
      // skip whitespace bytes and the comparison would fail.
      std::ifstream in(file, std::ios::binary);
      std::string streamed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(streamed, bytes) << static_cast<int>(codec) << " with " << workers << " workers";
    }
  }
  std::filesystem::remove(file);
  // A matching digest only proves that the bytes have not changed. Reading them back shows that
  // they also still decode to the table.
  EXPECT_EQ(pq::ParquetReader::from_buffer(pq::write_to_buffer(t, layout_options(pq::Compression::Snappy))).read_all(),
            t);
}

TEST(ParquetRoundTrip, KeepsSchemaValuesAndNulls) {
  pq::Table t = mixed_table();
  for (auto c :
       {pq::Compression::Snappy, pq::Compression::Zstd, pq::Compression::Gzip, pq::Compression::Uncompressed}) {
    pq::WriterOptions o;
    o.compression = c;
    pq::Table back = round_trip(t, o);
    EXPECT_EQ(back, t) << static_cast<int>(c);
    // These checks look at single cells of mixed_table so that they do not rest on Table equality
    // alone: row 2 of GR must be a NaN and not a null, row 1 must be a null, and the empty string
    // in NAME must not turn into a null.
    EXPECT_TRUE(std::isnan(*back.column(1).get_f64(2)));
    EXPECT_EQ(back.column(1).get_f64(1), std::nullopt);
    EXPECT_EQ(back.column(2).get_str(3), "Ünïcödé ✓");
    EXPECT_EQ(back.column(2).get_str(2), "");
  }
}

TEST(ParquetRoundTrip, SchemaNamesTypesAndNullability) {
  auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(mixed_table()));
  const auto& f = r.schema().fields;
  ASSERT_EQ(f.size(), 4u);
  // The fields of mixed_table were declared without a type name. The fields read back are compared
  // with ones that spell it out as the fourth argument, so the reader has to supply it.
  EXPECT_EQ(f[0], pq::Field("DEPT", pq::ColumnType::Float64, false, "Float64"));
  EXPECT_EQ(f[1], pq::Field("GR", pq::ColumnType::Float64, true, "Float64"));
  EXPECT_EQ(f[2], pq::Field("NAME", pq::ColumnType::Utf8, true, "Utf8"));
  EXPECT_EQ(f[3], pq::Field("ZONE", pq::ColumnType::Utf8, false, "Utf8"));
  EXPECT_EQ(r.num_rows(), 4);
  EXPECT_EQ(r.created_by(), std::optional<std::string>("quarvel parquet writer version 0.1.0"));
  // The text columns carry the String annotation and the legacy UTF8 mark.
  const auto& el = r.metadata().schema[3];
  EXPECT_EQ(el.logical_type, pq::LogicalTypeId::String);
  EXPECT_EQ(el.converted_type, 0);
  EXPECT_EQ(el.repetition_type, pq::Repetition::Optional);
  EXPECT_EQ(r.metadata().schema[1].repetition_type, pq::Repetition::Required);
}

TEST(ParquetRoundTrip, NegativeZeroAndNaNPayloadsBitForBit) {
  double odd_nan;
  // A quiet NaN whose low bits carry the payload 0xabc. It is copied in with memcpy so that no
  // arithmetic or conversion can replace it with another NaN.
  std::uint64_t bits = 0x7ff8000000000abcull;
  std::memcpy(&odd_nan, &bits, 8);
  pq::Table t({{"v", pq::ColumnType::Float64, true}},
              {pq::Column::float64({-0.0, 0.0, odd_nan, std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::max(), -kInf, kInf})});
  pq::Table back = round_trip(t);
  EXPECT_EQ(back, t);
  // -0.0 == 0.0 is true for doubles, so only the sign bit shows that the first value kept its
  // sign.
  EXPECT_TRUE(std::signbit(back.column(0).f64(0)));
  std::uint64_t got;
  double v = back.column(0).f64(2);
  // The payload is compared as an integer, since no NaN compares equal to another as a double.
  std::memcpy(&got, &v, 8);
  EXPECT_EQ(got, bits);
}

TEST(ParquetRoundTrip, EmptyTableWritesNoRowGroup) {
  pq::Table t({{"a", pq::ColumnType::Float64, true}, {"b", pq::ColumnType::Utf8, false}},
              {pq::Column(pq::ColumnType::Float64), pq::Column(pq::ColumnType::Utf8)});
  auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t));
  EXPECT_EQ(r.num_rows(), 0);
  EXPECT_EQ(r.num_row_groups(), 0u);
  EXPECT_EQ(r.schema().fields.size(), 2u);
  // No rows means no batches at all, not a single empty one, so a caller that needs the schema has
  // to take it from the reader. read_all below does return a table, with both columns present and
  // empty.
  EXPECT_TRUE(r.read_batches(8192).empty());
  pq::Table all = r.read_all();
  EXPECT_EQ(all.num_rows(), 0u);
  EXPECT_EQ(all.schema(), t.schema());
}

TEST(ParquetRoundTrip, AllNullColumns) {
  pq::Column d(pq::ColumnType::Float64), s(pq::ColumnType::Utf8);
  for (int i = 0; i < 5000; ++i) d.append_null(), s.append_null();
  pq::Table t({{"d", pq::ColumnType::Float64, true}, {"s", pq::ColumnType::Utf8, true}}, {std::move(d), std::move(s)});
  pq::WriterOptions o;
  // Splits the 5000 rows into pages of 4096 and 904, the two counts expected in the column index.
  o.data_page_row_limit = 4096;
  auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o));
  EXPECT_EQ(r.read_all(), t);
  const auto& st = *r.metadata().row_groups[0].columns[0].meta_data->statistics;
  EXPECT_EQ(st.null_count, 5000);
  // With no values there is no minimum or maximum, and the fields must be absent. An empty string
  // would not do, since it is a legal minimum for text.
  EXPECT_FALSE(st.min_value.has_value());
  EXPECT_FALSE(st.max_value.has_value());
  auto ci = r.column_index(0, 1);
  ASSERT_TRUE(ci.has_value());
  // The lists of a column index run parallel, one entry for each page. A page of nulls is flagged
  // here and still takes a slot in min_values, filled with an empty string, so that positions keep
  // matching page numbers.
  EXPECT_EQ(ci->null_pages, (std::vector<bool>{true, true}));
  EXPECT_EQ(ci->null_counts, (std::vector<std::int64_t>{4096, 904}));
  EXPECT_EQ(ci->min_values, (std::vector<std::string>{"", ""}));
}

TEST(ParquetRoundTrip, RowGroupAndPageLimitsSplitTheRows) {
  pq::Table t = generated(40000);
  pq::WriterOptions o;
  o.max_row_group_rows = 16384;
  o.data_page_row_limit = 4096;
  auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o));
  ASSERT_EQ(r.num_row_groups(), 3u);
  EXPECT_EQ(r.metadata().row_groups[0].num_rows, 16384);
  EXPECT_EQ(r.metadata().row_groups[1].num_rows, 16384);
  EXPECT_EQ(r.metadata().row_groups[2].num_rows, 40000 - 2 * 16384);
  auto oi = r.offset_index(0, 0);
  ASSERT_TRUE(oi.has_value());
  ASSERT_EQ(oi->page_locations.size(), 4u);
  // first_row_index counts from the start of the row group, not of the file, so it begins at 0 and
  // rises by the page limit.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(oi->page_locations[i].first_row_index, 4096 * static_cast<std::int64_t>(i));
  // The chunk metadata and the offset index store the position of the first data page separately,
  // and a reader may use either, so the two have to agree.
  EXPECT_EQ(oi->page_locations[0].offset, r.metadata().row_groups[0].columns[0].meta_data->data_page_offset);
  // The last row group: 7232 rows, pages of 4096 and 3136.
  EXPECT_EQ(r.offset_index(2, 1)->page_locations.size(), 2u);
  EXPECT_EQ(r.read_all(), t);
  // The second argument of slice is a row count and not an end position: the last group is
  // slice(32768, 7232).
  for (std::size_t g = 0; g < 3; ++g)
    EXPECT_EQ(r.read_row_group(g), t.slice(g * 16384, static_cast<std::size_t>(r.metadata().row_groups[g].num_rows)));
  // Groups are numbered 0 to 2, so 3 is the first index past the end and must be refused.
  EXPECT_THROW(r.read_row_group(3), pq::Error);
}

TEST(ParquetRoundTrip, PageByteLimitClosesTextPages) {
  pq::Column s(pq::ColumnType::Utf8);
  for (int i = 0; i < 100; ++i) s.append(std::string(1000, static_cast<char>('a' + i % 26)));
  pq::Table t({{"s", pq::ColumnType::Utf8, false}}, {std::move(s)});
  pq::WriterOptions o;
  // A plain-encoded text value takes a 4-byte length and its bytes, here 1004 in all. Ten values
  // fill the limit exactly and close the page, so 100 values make 10 pages; counting without the
  // length prefix or closing one value late would give another number.
  o.data_page_size_limit = 10 * 1004;
  auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o));
  EXPECT_EQ(r.offset_index(0, 0)->page_locations.size(), 10u);
  EXPECT_EQ(r.read_all(), t);
}

TEST(ParquetRoundTrip, BatchesCrossRowGroupsAndKeepOrder) {
  pq::Table t = generated(20000);
  pq::WriterOptions o;
  // Makes six groups of 3000 rows and one of 2000. A batch of 8192 rows then has to be put
  // together from three groups, and its end falls inside a group, where the next batch must carry
  // on.
  o.max_row_group_rows = 3000;
  auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o));
  struct Case {
    std::size_t batch;
    std::vector<std::size_t> sizes;
  };
  std::vector<Case> cases = {
      {8192, {8192, 8192, 3616}},
      {20000, {20000}},
      {100000, {20000}},
      {0, {}},  // a batch size of 0 reads as 1: checked by count only
  };
  for (const auto& c : cases) {
    auto batches = r.read_batches(c.batch);
    // For a size of 0 the expected list is left empty, so the general checks below would not fit.
    // One batch for each of the 20000 rows is the whole expectation.
    if (c.batch == 0) {
      EXPECT_EQ(batches.size(), 20000u);
      continue;
    }
    ASSERT_EQ(batches.size(), c.sizes.size()) << c.batch;
    for (std::size_t i = 0; i < batches.size(); ++i) EXPECT_EQ(batches[i].num_rows(), c.sizes[i]);
    // Right sizes do not prove right content. Joining the batches again shows that no row was
    // lost, repeated or moved.
    EXPECT_EQ(pq::Table::concat(batches), t) << c.batch;
  }
}

TEST(ParquetWriter, ChunkStatisticsFollowParquetRules) {
  struct Case {
    const char* name;
    pq::Column column;
    bool text;
    // An unset bound means that the statistic must be absent from the file, which differs from a
    // set but empty string.
    std::optional<std::string> min, max;
    std::int64_t nulls;
  };
  std::vector<Case> cases;
  // NaN has no place in the order, so it takes no part in the bounds: -2.5 and 7.25 remain. It is
  // also not a null, which is why the null count is 1 here and again 1 in the next case, despite
  // its two NaNs.
  cases.push_back({"doubles skip NaN", pq::Column::float64({3.0, kNaN, -2.5, std::nullopt, 7.25}), false,
                   f64_bytes(-2.5), f64_bytes(7.25), 1});
  cases.push_back(
      {"only NaN and nulls", pq::Column::float64({kNaN, std::nullopt, kNaN}), false, std::nullopt, std::nullopt, 1});
  // Both zeros are equal when compared, so a reader that filters on bounds could miss one of them.
  // A zero minimum is therefore stored as -0.0 and a zero maximum as 0.0, whatever order the data
  // has.
  cases.push_back(
      {"zero min is -0, zero max is +0", pq::Column::float64({0.0, -0.0}), false, f64_bytes(-0.0), f64_bytes(0.0), 0});
  cases.push_back(
      {"infinities count", pq::Column::float64({kInf, 1.0, -kInf}), false, f64_bytes(-kInf), f64_bytes(kInf), 0});
  // "é" starts with the byte 0xC3, which is above 'b' (0x62) when unsigned but negative as a
  // signed char. A signed comparison would make it the minimum instead of "B" (0x42).
  cases.push_back({"text as unsigned bytes", pq::Column::utf8({"b", "é", std::nullopt, "B", "a"}), true,
                   std::string("B"), std::string("é"), 1});
  cases.push_back(
      {"empty text is the minimum", pq::Column::utf8({"x", ""}), true, std::string(""), std::string("x"), 0});
  for (auto& c : cases) {
    pq::Table t({{"c", c.text ? pq::ColumnType::Utf8 : pq::ColumnType::Float64, true}}, {c.column});
    auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t));
    const auto& s = *r.metadata().row_groups[0].columns[0].meta_data->statistics;
    EXPECT_EQ(s.min_value, c.min) << c.name;
    EXPECT_EQ(s.max_value, c.max) << c.name;
    EXPECT_EQ(s.null_count, c.nulls) << c.name;
    // Doubles also fill the legacy fields; text (unsigned order) does not.
    if (c.text) {
      EXPECT_FALSE(s.min.has_value()) << c.name;
    } else {
      EXPECT_EQ(s.min, c.min) << c.name;
      EXPECT_EQ(s.max, c.max) << c.name;
    }
    // The exactness flag says something about a bound, so it is checked only where a bound is
    // expected.
    if (c.min) {
      EXPECT_EQ(s.is_min_value_exact, true) << c.name;
    }
    EXPECT_EQ(r.metadata().column_orders, std::vector<std::int16_t>{1}) << c.name;
  }
}

TEST(ParquetWriter, ColumnIndexPerPage) {
  // With two rows to a page these are the pages {1, 2}, {null, null}, {5, 6} and {9, 7}. The last
  // one is out of order inside, so its minimum must be 7 and not its first value.
  pq::Table t({{"v", pq::ColumnType::Float64, true}},
              {pq::Column::float64({1.0, 2.0, std::nullopt, std::nullopt, 5.0, 6.0, 9.0, 7.0})});
  pq::WriterOptions o;
  o.data_page_row_limit = 2;
  auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o));
  auto ci = r.column_index(0, 0);
  ASSERT_TRUE(ci.has_value());
  EXPECT_EQ(ci->null_pages, (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(ci->null_counts, (std::vector<std::int64_t>{0, 2, 0, 0}));
  ASSERT_EQ(ci->min_values.size(), 4u);
  EXPECT_EQ(bytes_f64(ci->min_values[0]), 1.0);
  EXPECT_EQ(bytes_f64(ci->max_values[0]), 2.0);
  EXPECT_EQ(ci->min_values[1], "");
  EXPECT_EQ(bytes_f64(ci->min_values[3]), 7.0);
  EXPECT_EQ(bytes_f64(ci->max_values[3]), 9.0);
  // The page of nulls has no bounds and is left out of the ordering. The others have minimums 1,
  // 5, 7 and maximums 2, 6, 9, and both lists rise.
  EXPECT_EQ(ci->boundary_order, pq::BoundaryOrder::Ascending);
  EXPECT_EQ(r.read_all(), t);
}

TEST(ParquetWriter, BoundaryOrder) {
  struct Case {
    std::vector<double> v;
    pq::BoundaryOrder want;
  };
  // With pages of two rows, the second case has minimums 5, 3, 1 and maximums 6, 4, 2, so both
  // fall. Equal pages fit either direction and count as ascending. In the last case the maximums
  // 9, 3, 1 fall but the minimums 1, 2, 0 do not, and one list out of order is enough for
  // unordered.
  std::vector<Case> cases = {
      {{1, 2, 3, 4, 5, 6}, pq::BoundaryOrder::Ascending},
      {{6, 5, 4, 3, 2, 1}, pq::BoundaryOrder::Descending},
      {{1, 1, 1, 1}, pq::BoundaryOrder::Ascending},
      {{1, 9, 2, 3, 0, 1}, pq::BoundaryOrder::Unordered},
  };
  for (const auto& c : cases) {
    pq::WriterOptions o;
    o.data_page_row_limit = 2;
    pq::Table t({{"v", pq::ColumnType::Float64, false}}, {pq::Column::float64(c.v)});
    auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o));
    EXPECT_EQ(r.column_index(0, 0)->boundary_order, c.want);
  }
}

TEST(ParquetWriter, PageOfOnlyNaNDropsTheChunksColumnIndex) {
  // The second page holds values, so it cannot be flagged as a page of nulls, yet NaN gives it no
  // bounds. No correct entry exists for it, and since the lists need one for each page, the chunk
  // goes without a column index.
  pq::Table t({{"v", pq::ColumnType::Float64, true}}, {pq::Column::float64({1.0, 2.0, kNaN, kNaN})});
  pq::WriterOptions o;
  o.data_page_row_limit = 2;
  auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o));
  EXPECT_FALSE(r.column_index(0, 0).has_value());
  // The offset index holds only page positions and row numbers, so it does not depend on the
  // bounds and stays.
  EXPECT_TRUE(r.offset_index(0, 0).has_value());
  EXPECT_EQ(r.read_all(), t);
}

TEST(ParquetWriter, StatisticsLevels) {
  pq::Table t = mixed_table();
  pq::WriterOptions o;
  o.statistics = pq::StatisticsLevel::None;
  auto none = pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o));
  EXPECT_FALSE(none.metadata().row_groups[0].columns[0].meta_data->statistics.has_value());
  EXPECT_FALSE(none.column_index(0, 0).has_value());
  // Column orders tell a reader how to interpret bounds, so a file without statistics carries
  // none.
  EXPECT_TRUE(none.metadata().column_orders.empty());
  // The same options object is changed step by step, so each setting made here also holds for the
  // writes further down.
  o.statistics = pq::StatisticsLevel::Chunk;
  o.write_offset_index = false;
  auto chunk = pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o));
  EXPECT_TRUE(chunk.metadata().row_groups[0].columns[0].meta_data->statistics.has_value());
  EXPECT_FALSE(chunk.column_index(0, 0).has_value());
  EXPECT_FALSE(chunk.offset_index(0, 0).has_value());
  EXPECT_EQ(chunk.read_all(), t);
  // Page header statistics are checked only through the values read back: the reader has to get
  // past the longer headers and still return the same table.
  o.statistics_in_page_headers = true;
  EXPECT_EQ(round_trip(t, o), t);
}

TEST(ParquetWriter, ColumnIndexTruncatesLongText) {
  std::string longest(100, 'z');
  std::string accented = std::string(63, 'a') + "éb";  // 'é' straddles byte 64
  pq::Table t({{"s", pq::ColumnType::Utf8, false}}, {pq::Column::utf8({accented, longest})});
  auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t));
  auto ci = r.column_index(0, 0);
  // A prefix never sorts after the full text, so cutting is enough for a minimum. It has to end on
  // a whole character, hence 63 bytes and not 64.
  EXPECT_EQ(ci->min_values[0], std::string(63, 'a'));
  // A prefix sorts before the full text, so a cut maximum needs its last character raised to
  // remain an upper bound: 64 times 'z' becomes 63 times 'z' and '{', the character after 'z'.
  EXPECT_EQ(ci->max_values[0], std::string(63, 'z') + "{");
  // The chunk statistics stay exact.
  const auto& s = *r.metadata().row_groups[0].columns[0].meta_data->statistics;
  EXPECT_EQ(s.min_value, accented);
  EXPECT_EQ(s.max_value, longest);
}

TEST(ParquetWriter, TruncatedBounds) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string min, max;
  };
  // Text within the limit is returned unchanged, as "abc" shows. Otherwise the minimum is the
  // longest prefix of whole characters, and the maximum is that prefix with its last character
  // raised. If that character cannot grow, it is dropped and the one before it is raised, which
  // turns "a" plus U+10FFFF into "b". If nothing is left to raise, the full text is kept, even
  // above the limit.
  std::vector<Case> cases = {
      {"abcdef", 3, "abc", "abd"},
      {"abc", 3, "abc", "abc"},
      {"ab\xc3\xa9z", 3, "ab", "ac"},                                     // é does not fit: cut before it
      {"a\xf4\x8f\xbf\xbfzz", 5, "a\xf4\x8f\xbf\xbf", "b"},               // U+10FFFF cannot grow
      {"\xf4\x8f\xbf\xbfz", 4, "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbfz"},  // no bound: keep it
      {"a\xed\x9f\xbfzz", 4, "a\xed\x9f\xbf", "a\xee\x80\x80"},           // U+D7FF skips the surrogates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pq::truncate_min(c.in, c.limit), c.min) << c.in;
    EXPECT_EQ(pq::truncate_max(c.in, c.limit), c.max) << c.in;
  }
}

TEST(ParquetWriter, SortingColumnsAndKeyValueMetadata) {
  pq::WriterOptions o;
  o.sorting_columns = {{0, true, false}};
  // The value of an entry is optional. A key without a value must come back as such and not with
  // an empty string.
  o.key_value_metadata = {{"origin", std::string("test")}, {"bare", std::nullopt}};
  // Splits the four rows into two groups, because sorting columns are stored in each row group and
  // have to be repeated in both.
  o.max_row_group_rows = 2;
  o.created_by = "someone else";
  auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(mixed_table(), o));
  ASSERT_EQ(r.num_row_groups(), 2u);
  for (const auto& rg : r.metadata().row_groups)
    EXPECT_EQ(rg.sorting_columns, (std::vector<pq::SortingColumn>{{0, true, false}}));
  EXPECT_EQ(r.key_value_metadata(), o.key_value_metadata);
  EXPECT_EQ(r.created_by(), std::optional<std::string>("someone else"));
}

TEST(ParquetWriter, Refusals) {
  struct Case {
    const char* name;
    std::function<void()> run;
    // The text is compared in full, so rewording a message in the library means changing it here
    // as well.
    std::string message;
  };
  std::vector<Case> cases = {
      {"null in a required column",
       [] {
         pq::Table t({{"d", pq::ColumnType::Float64, false}}, {pq::Column::float64({1.0, std::nullopt})});
         pq::write_to_buffer(t);
       },
       "column 'd' is declared non-nullable but contains null values"},
      {"invalid UTF-8",
       [] {
         // The byte 0xff cannot occur anywhere in valid UTF-8. The first value is valid, so the
         // check has to go beyond row 0.
         pq::Table t({{"s", pq::ColumnType::Utf8, true}}, {pq::Column::utf8({"ok", "\xff"})});
         pq::write_to_buffer(t);
       },
       "column 's' holds text that is not valid UTF-8"},
      {"sorting column out of range",
       [] {
         pq::WriterOptions o;
         // Column numbers start at 0, so for four columns 4 is the first one out of range.
         o.sorting_columns = {{4, false, false}};
         pq::write_to_buffer(mixed_table(), o);
       },
       "sorting column 4 is not a column of the table (4 columns)"},
      {"other column",
       [] {
         pq::Table t({{"i", pq::ColumnType::Other, true, "Int64"}}, {pq::Column::other(2)});
         pq::write_to_buffer(t);
       },
       "column 'i' has type Int64, which cannot be written"},
      {"column of the wrong type",
       [] {
         // This case and the two after it never reach the writer: the Table constructor itself
         // throws, so a table whose columns do not match its schema cannot come into being.
         pq::Table t({{"d", pq::ColumnType::Float64, true}}, {pq::Column::utf8({"x"})});
       },
       "column 'd' is declared Float64 but holds Utf8 values"},
      {"columns of different lengths",
       [] {
         pq::Table t({{"a", pq::ColumnType::Float64, true}, {"b", pq::ColumnType::Float64, true}},
                     {pq::Column::float64({1.0}), pq::Column::float64({1.0, 2.0})});
       },
       "column 'b' has 2 rows but column 'a' has 1"},
      {"missing column",
       [] {
         pq::Table t({{"a", pq::ColumnType::Float64, true}}, {});
       },
       "table has 1 fields but 0 columns"},
  };
  for (const auto& c : cases) {
    try {
      c.run();
      // Reached only when the case did not throw. The failure is recorded and the loop goes on, so
      // one run reports every case that misbehaves.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const pq::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
      // Refused content must be distinguishable from a failed file operation, for which os_error
      // carries the errno.
      EXPECT_FALSE(e.is_io()) << c.name;
    }
  }
}

TEST(ParquetFiles, WriteReplacesAndReadsBack) {
  auto dir = std::filesystem::temp_directory_path() / ("quarvel-parquet-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / "t.parquet";
  { std::ofstream(path) << "an older, longer file that must be replaced entirely................"; }
  pq::write_file(path, mixed_table());
  EXPECT_EQ(pq::ParquetReader::open(path).read_all(), mixed_table());
  // A link at the path is refused, and its target is left as it was.
  { std::ofstream(dir / "target") << "kept"; }
  std::filesystem::create_symlink(dir / "target", dir / "link.parquet");
  try {
    pq::write_file(dir / "link.parquet", mixed_table());
    ADD_FAILURE();
  } catch (const pq::Error& e) {
    // ELOOP is what POSIX open reports for a symbolic link when told not to follow it.
    EXPECT_EQ(e.os_error(), ELOOP);
  }
  // Getting the error is not enough, since the target could have been truncated before the
  // refusal. Its content has to be intact.
  std::ifstream kept(dir / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  std::filesystem::remove_all(dir);
}

TEST(ParquetFiles, OsErrorsCarryErrno) {
  try {
    pq::ParquetReader::open("/nonexistent-dir/none.parquet");
    ADD_FAILURE();
  } catch (const pq::Error& e) {
    EXPECT_EQ(e.os_error(), ENOENT);
  }
  try {
    // The parent directory is missing too, so this also shows that write_file does not create
    // directories.
    pq::write_file("/nonexistent-dir/none.parquet", mixed_table());
    ADD_FAILURE();
  } catch (const pq::Error& e) {
    EXPECT_EQ(e.os_error(), ENOENT);
  }
}

TEST(ParquetLevels, HybridEncodingRoundTrips) {
  // Patterns that exercise runs, literals, run/literal switches and tails.
  std::vector<std::vector<std::uint8_t>> patterns;
  patterns.push_back({});
  patterns.push_back({1});
  patterns.push_back({0, 1, 0});
  patterns.push_back(std::vector<std::uint8_t>(100, 1));
  patterns.push_back(std::vector<std::uint8_t>(9, 0));
  std::vector<std::uint8_t> mixed;
  // Blocks of 37 ones alternate with blocks that have a one at every third index. As 37 is not a
  // multiple of 8, the switches between runs and literals fall inside groups of eight.
  for (int i = 0; i < 1000; ++i) mixed.push_back((i / 37) % 2 == 0 ? 1 : (i % 3 == 0));
  patterns.push_back(mixed);
  // 24 ones fill three groups of eight and leave two values over. Bit-packed groups hold eight
  // values, so such a tail has to be padded.
  std::vector<std::uint8_t> tail(24, 1);
  tail.push_back(0);
  tail.push_back(1);
  patterns.push_back(tail);
  for (const auto& p : patterns) {
    std::string enc;
    pq::encode_levels_bw1(p.data(), p.size(), enc);
    std::vector<std::uint8_t> back(p.size());
    // The decoder is told how many values to return, because padding bits in the last group look
    // the same as real levels.
    pq::decode_levels(reinterpret_cast<const std::uint8_t*>(enc.data()), enc.size(), 1, p.size(), back.data());
    EXPECT_EQ(back, p) << p.size();
  }
  // All ones take a single run: header and value.
  std::string enc;
  std::vector<std::uint8_t> ones(100, 1);
  pq::encode_levels_bw1(ones.data(), ones.size(), enc);
  // The low bit of the header is 0 for a run, so 100 ones give 100 << 1 = 200, written as the
  // varint 0xC8 0x01, followed by the repeated value 0x01.
  EXPECT_EQ(enc, std::string("\xc8\x01\x01", 3));
}

TEST(ParquetLevels, HybridDecodingOfWiderValues) {
  // bit width 3: RLE run of 4 fives, then a bit-packed group 0..7.
  const std::uint8_t data[] = {0x08, 0x05, 0x03, 0x88, 0xC6, 0xFA};
  std::vector<std::uint32_t> out(12);
  pq::decode_hybrid(data, sizeof data, 3, 12, out.data());
  EXPECT_EQ(out, (std::vector<std::uint32_t>{5, 5, 5, 5, 0, 1, 2, 3, 4, 5, 6, 7}));
  // Too few values, a run value wider than the bit width.
  EXPECT_THROW(pq::decode_hybrid(data, sizeof data, 3, 13, out.data()), pq::Error);
  // 0x02 is a run of one value, and 9 needs four bits where the width allows at most 7.
  const std::uint8_t wide[] = {0x02, 0x09};
  EXPECT_THROW(pq::decode_hybrid(wide, sizeof wide, 3, 1, out.data()), pq::Error);
}

TEST(ParquetLevels, DeltaBinaryPacked) {
  // Block 128, 4 miniblocks, 5 values, first 7; deltas 1,1,1,1 -> min delta 1, widths 0.
  const std::uint8_t data[] = {0x80, 0x01, 0x04, 0x05, 0x0E, 0x02, 0x00, 0x00, 0x00, 0x00};
  std::size_t consumed = 0;
  auto v = pq::decode_delta_binary_packed(data, sizeof data, 5, consumed);
  EXPECT_EQ(v, (std::vector<std::int64_t>{7, 8, 9, 10, 11}));
  EXPECT_EQ(consumed, sizeof data);
  // The header announces 5 values, so asking for 4 is a mismatch and not a request for a part. The
  // next check cuts the data after the minimum delta, before the widths.
  EXPECT_THROW(pq::decode_delta_binary_packed(data, sizeof data, 4, consumed), pq::Error);
  EXPECT_THROW(pq::decode_delta_binary_packed(data, 6, 5, consumed), pq::Error);
}

TEST(ParquetRead, SelectedFieldsOnlyInSchemaOrder) {
  pq::Table t = generated(1000);
  // 0 leaves the default group size in place. 300 splits the 1000 rows into four groups, so the
  // selected columns have to be joined across groups.
  for (std::size_t rows_per_group : {std::size_t{0}, std::size_t{300}}) {
    pq::WriterOptions o;
    if (rows_per_group) o.max_row_group_rows = rows_per_group;
    auto r = pq::ParquetReader::from_buffer(pq::write_to_buffer(t, o));
    pq::Table all = r.read_all();
    // Asked in another order, with a name the file lacks: schema order, no gap.
    pq::Table some = r.read_fields({"s", "missing", "v"});
    ASSERT_EQ(some.num_columns(), 2u);
    EXPECT_EQ(some.schema().fields[0], all.schema().fields[0]);
    EXPECT_EQ(some.schema().fields[1], all.schema().fields[1]);
    EXPECT_EQ(some.column(0), *all.find("v"));
    EXPECT_EQ(some.column(1), *all.find("s"));
    EXPECT_EQ(some.num_rows(), 1000u);
    pq::Table one = r.read_fields({"s"});
    ASSERT_EQ(one.num_columns(), 1u);
    EXPECT_EQ(one.column(0), *all.find("s"));
    EXPECT_EQ(r.read_fields({}).num_columns(), 0u);
  }
}

namespace {

// A Float64 source over a Column's values, read by the writer chunk by chunk.
class ColumnSource final : public pq::Float64Source {
 public:
  // Keeps a reference and no copy, so the column must outlive the source.
  explicit ColumnSource(const pq::Column& c) : c_(c) {}
  std::size_t size() const override { return c_.size(); }
  // A column without nulls has an empty validity vector, which makes emptiness the test for nulls.
  bool has_nulls() const override { return !c_.validity().empty(); }
  // Copies the rows from begin up to but not including end; the output arrays start at 0 whatever
  // begin is. A caller passes valid only if has_nulls() is true, since there are no validity
  // entries to index otherwise.
  void read(std::size_t begin, std::size_t end, double* values, std::uint8_t* valid) const override {
    for (std::size_t r = begin; r < end; ++r) {
      values[r - begin] = c_.f64(r);
      if (valid) valid[r - begin] = c_.validity()[r];
    }
  }

 private:
  const pq::Column& c_;
};

// Joins the pieces in file order and checks on the way that size() is the sum of their lengths.
std::string joined(const pq::EncodedFile& f) {
  std::string out;
  for (const auto& p : f.pieces) out += p;
  EXPECT_EQ(out.size(), f.size());
  return out;
}

}  // namespace

// The file encoded whole in pieces, with Float64 columns from sources or
// from Columns, has the bytes of the streamed file, under every layout of
// row groups and pages.
TEST(ParquetEncodedFile, PiecesAreTheBytesOfTheStreamedFile) {
  const std::size_t rows = 40000;
  std::vector<std::optional<double>> dense, sparse;
  std::vector<std::optional<std::string>> names;
  for (std::size_t r = 0; r < rows; ++r) {
    dense.push_back(static_cast<double>(r) * 0.125 + 1000.0);
    sparse.push_back(r % 7 == 3 ? std::nullopt : std::optional<double>(std::sin(static_cast<double>(r))));
    names.push_back(r % 5 == 0 ? std::nullopt : std::optional<std::string>(fmt::format("n{}", r % 97)));
  }
  pq::Table table({{"DEPT", pq::ColumnType::Float64, true},
                   {"GR", pq::ColumnType::Float64, true},
                   {"NAME", pq::ColumnType::Utf8, true}},
                  {pq::Column::float64(dense), pq::Column::float64(sparse), pq::Column::utf8(names)});
  // Makes sure that DEPT, though declared nullable, is stored without validity, so that its source
  // reports no nulls while the source of GR reports some. The test needs both kinds.
  ASSERT_TRUE(table.column(0).validity().empty());
  const ColumnSource dept(table.column(0)), gr(table.column(1));
  for (std::size_t group : {std::size_t{16384}, std::size_t{1000}, std::size_t{0}})
    for (std::size_t page : {std::size_t{4096}, std::size_t{333}})
      for (auto codec : {pq::Compression::Snappy, pq::Compression::Uncompressed, pq::Compression::Zstd}) {
        pq::WriterOptions o;
        o.compression = codec;
        o.max_row_group_rows = group;
        o.data_page_row_limit = page;
        o.sorting_columns = {{0, false, false}};
        // The reference is built once for each layout, outside the arenas, and each worker count
        // has to match it.
        const std::string want = pq::write_to_buffer(table, o);
        const auto what = fmt::format("groups of {}, pages of {}", group, page);
        for (int workers : {1, 4}) {
          tbb::task_arena arena(workers);
          arena.execute([&] {
            // Each entry names either a Column or a source. Here GR, which has nulls, comes from a
            // source; the second call swaps the roles, so both kinds of source are compared with
            // the same reference.
            EXPECT_EQ(joined(pq::encode_file(table.schema(),
                                             {{&table.column(0), nullptr}, {nullptr, &gr}, {&table.column(2), nullptr}},
                                             o)),
                      want)
                << what;
            EXPECT_EQ(joined(pq::encode_file(table.schema(),
                                             {{nullptr, &dept}, {&table.column(1), nullptr}, {&table.column(2), nullptr}},
                                             o)),
                      want)
                << what;
          });
        }
      }
  // Written out, the same bytes as write_file.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("quarvel-encoded-{}", ::getpid());
  std::filesystem::create_directories(dir);
  // Default options on both sides, so this comparison also covers a layout that the loops above do
  // not set.
  pq::write_file(dir / "a.parquet", table);
  pq::write_encoded_file(dir / "b.parquet",
                         pq::encode_file(table.schema(),
                                         {{nullptr, &dept}, {nullptr, &gr}, {&table.column(2), nullptr}}, {}));
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read(dir / "a.parquet"), read(dir / "b.parquet"));
  std::filesystem::remove_all(dir);
}

TEST(ParquetEncodedFile, RefusesColumnsThatDoNotFit) {
  pq::Table table({{"A", pq::ColumnType::Float64, false}, {"T", pq::ColumnType::Utf8, true}},
                  {pq::Column::float64({1.0, 2.0}), pq::Column::utf8({"a", "b"})});
  const ColumnSource a(table.column(0));
  pq::Column short_one = pq::Column::float64({1.0});
  // Two rows long, so it fits the table in length and can be refused only for the null in the
  // required column A.
  pq::Column with_null = pq::Column::float64({1.0, std::nullopt});
  const ColumnSource nulls(with_null);
  // The refusals in order: fewer columns than fields, a Column and a source for the same field, a
  // Float64 source for a text field, one row where the other column has two, and a null in a
  // required field.
  EXPECT_THROW(pq::encode_file(table.schema(), {{&table.column(0), nullptr}}), pq::Error);
  EXPECT_THROW(pq::encode_file(table.schema(), {{&table.column(0), &a}, {&table.column(1), nullptr}}), pq::Error);
  EXPECT_THROW(pq::encode_file(table.schema(), {{&table.column(0), nullptr}, {nullptr, &a}}), pq::Error);
  EXPECT_THROW(pq::encode_file(table.schema(), {{&short_one, nullptr}, {&table.column(1), nullptr}}), pq::Error);
  EXPECT_THROW(pq::encode_file(table.schema(), {{nullptr, &nulls}, {&table.column(1), nullptr}}), pq::Error);
  // The same schema with fitting input is accepted, so the refusals above come from the columns
  // passed in and not from the schema.
  EXPECT_NO_THROW(pq::encode_file(table.schema(), {{nullptr, &a}, {&table.column(1), nullptr}}));
}
