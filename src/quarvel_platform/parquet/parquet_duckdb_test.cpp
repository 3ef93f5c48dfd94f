// Interoperability with independent readers and writers: DuckDB (through
// node) reads every kind of file our writer produces with the same schema,
// values and nulls, and its files read here with the same values; hyparquet
// decodes our row-group sorting columns and page index; an Arrow-based
// writer (parquet-wasm) stores Arrow types that we honour.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_platform/json/value.hpp"
#include "quarvel_platform/parquet/arrow_schema.hpp"
#include "quarvel_platform/parquet/format_io.hpp"
#include "quarvel_platform/parquet/parquet.hpp"
#include "quarvel_platform/parquet/peer_process_for_tests.hpp"

namespace {
namespace parquet_duckdb_test {

namespace pq = quarvel_platform::parquet;
namespace json = quarvel_platform::json;
using pq::testing::run_node;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Tags a double by its bit pattern in 16 hex digits, so 1.0 becomes "d:3ff0000000000000".
// Comparing tags tells -0.0 from 0.0 and lets a NaN equal the same NaN, which comparing the
// numbers would not.
std::string bits_tag(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  return fmt::format("d:{:016x}", b);
}

// The tag duckdb_run.mjs prints for one of our cells.
json::Value our_tag(const pq::Column& c, std::size_t row) {
  // Nulls are settled before a value is read and become JSON null, while an empty text becomes
  // "s:", so the two stay distinct. Whatever is not Float64 is read as text below, so columns of
  // type Other must not be passed in.
  if (c.is_null(row)) return json::Value(nullptr);
  if (c.type() == pq::ColumnType::Float64) return json::Value(bits_tag(c.f64(row)));
  return json::Value("s:" + std::string(c.str(row)));
}

std::string read_file(const std::string& p) {
  // Binary mode keeps the bytes as stored, which matters because page offsets are applied to the
  // result. A file that cannot be opened yields an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Quotes a text as an SQL literal by doubling each single quote: it's becomes 'it''s'.
std::string sql_text(const std::string& s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

// Hands the statements to one node run and parses what it prints, which the callers use as the
// result of the last statement. Earlier statements can therefore create tables or files that later
// ones read. The list must not be empty, and a failed run is recorded without ending the test
// here.
json::Value duck(const std::vector<std::string>& sql) {
  auto r = run_node("duckdb_run.mjs", sql);
  EXPECT_EQ(r.status, 0) << sql.back();
  return json::parse(r.out);
}

class ParquetInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves SetUp before dir_ is assigned, so TearDown finds it empty and removes
    // nothing.
    if (!pq::testing::peers_available())
      GTEST_SKIP() << "DuckDB test peers not installed in " << pq::testing::peers_dir() << " (run scripts/setup)";
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() /
           fmt::format("quarvel-parquet-interop-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->random_seed());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// The curve file settings: Snappy, page statistics, 16384-row groups,
// 4096-row pages, one ascending sorting column.
pq::WriterOptions curve_options() {
  pq::WriterOptions o;
  o.compression = pq::Compression::Snappy;
  o.statistics = pq::StatisticsLevel::Page;
  // The footer checks below repeat 16384 and 4096 as plain numbers, so these limits must change
  // together with them. For 40000 rows they give groups of 16384, 16384 and 7232 rows, the last
  // one with pages of 4096 and 3136.
  o.max_row_group_rows = 16384;
  o.data_page_row_limit = 4096;
  // Column 0, not descending, nulls not first. This is a statement about the data, and it holds
  // for the tables in our_cases, whose first column rises without nulls.
  o.sorting_columns = {{0, false, false}};
  return o;
}

struct OurCase {
  std::string name;
  pq::Table table;
};

// Each name also becomes a file name in the fixture's directory, so names must be unique and valid
// there.
std::vector<OurCase> our_cases() {
  std::vector<OurCase> cases;
  // GR mixes NaN, both infinities, negative zero, a null and a tiny number. NOTE sets a null
  // beside an empty text and adds multi-byte characters and quotes. The first and last columns are
  // required, so both kinds of repetition occur for each type.
  cases.push_back(
      {"special_values",
       pq::Table({{"DEPT", pq::ColumnType::Float64, false},
                  {"GR", pq::ColumnType::Float64, true},
                  {"NOTE", pq::ColumnType::Utf8, true},
                  {"ZONE", pq::ColumnType::Utf8, false}},
                 {pq::Column::float64({1.0, 2.0, 3.0, 4.0, 5.0, 6.0}),
                  pq::Column::float64({kNaN, kInf, -kInf, -0.0, std::nullopt, 1e-300}),
                  pq::Column::utf8({"ünïcödé", std::nullopt, "", "日本語 テキスト", "emoji 🪨", "'quote'"}),
                  pq::Column::utf8({"a", "b", "c", "d", "e", "f"})})});
  // A table without rows has no row groups, so for this case the schema check is the main one.
  cases.push_back({"no_rows", pq::Table({{"DEPT", pq::ColumnType::Float64, true}, {"NOTE", pq::ColumnType::Utf8, true}},
                                        {pq::Column(pq::ColumnType::Float64), pq::Column(pq::ColumnType::Utf8)})});
  {
    pq::Column d(pq::ColumnType::Float64), n(pq::ColumnType::Float64), s(pq::ColumnType::Utf8);
    // 5000 rows fit one row group but need two pages, of 4096 and 904 rows, so the second and
    // third columns have pages made of nulls alone and chunks without minimum or maximum.
    for (int i = 0; i < 5000; ++i) d.append(i), n.append_null(), s.append_null();
    cases.push_back({"all_null", pq::Table({{"DEPT", pq::ColumnType::Float64, true},
                                            {"EMPTY", pq::ColumnType::Float64, true},
                                            {"TEXT", pq::ColumnType::Utf8, true}},
                                           {std::move(d), std::move(n), std::move(s)})});
  }
  {
    pq::Column d(pq::ColumnType::Float64), v(pq::ColumnType::Float64), s(pq::ColumnType::Utf8);
    // Three row groups, with nulls at different steps in VAL and ZONE so that they fall on
    // different rows. ZONE repeats 300 distinct texts.
    for (int i = 0; i < 40000; ++i) {
      d.append(1000.0 + i * 0.5);
      if (i % 9 == 4) v.append_null();
      else v.append(std::sin(i) * 100.0);
      if (i % 4 == 1) s.append_null();
      else s.append(fmt::format("zone-{}-é", i % 300));
    }
    cases.push_back({"many_row_groups", pq::Table({{"DEPT", pq::ColumnType::Float64, true},
                                                   {"VAL", pq::ColumnType::Float64, true},
                                                   {"ZONE", pq::ColumnType::Utf8, true}},
                                                  {std::move(d), std::move(v), std::move(s)})});
  }
  return cases;
}

// min/max of rows [from, to) as a Parquet writer records them, or nullopt.
std::optional<std::pair<json::Value, json::Value>> expected_min_max(const pq::Column& c, std::size_t from,
                                                                    std::size_t to) {
  // Empty optionals mean that no value has been seen yet, so the first one sets both ends. A range
  // of nulls, or of nulls and NaN, leaves them empty.
  std::optional<double> dmin, dmax;
  std::optional<std::string> smin, smax;
  for (std::size_t r = from; r < to; ++r) {
    if (c.is_null(r)) continue;
    if (c.type() == pq::ColumnType::Float64) {
      double v = c.f64(r);
      // NaN has no place in an ordering and is left out, so a column with NaN and numbers gets the
      // bounds of its numbers.
      if (std::isnan(v)) continue;
      if (!dmin || v < *dmin) dmin = v;
      if (!dmax || v > *dmax) dmax = v;
    } else {
      std::string s(c.str(r));
      // Comparing std::string goes byte by byte as unsigned values, the order Parquet defines for
      // UTF-8 statistics, so no locale is involved.
      if (!smin || s < *smin) smin = s;
      if (!smax || s > *smax) smax = s;
    }
  }
  if (c.type() == pq::ColumnType::Float64) {
    if (!dmin) return std::nullopt;
    // A zero bound is recorded as -0.0 for the minimum and +0.0 for the maximum, because readers
    // may not tell which zero was meant. A range holding just 0.0 thus gives -0.0 and 0.0, and the
    // tags would show a wrong sign.
    return std::make_pair(json::Value(bits_tag(*dmin == 0 ? -0.0 : *dmin)),
                          json::Value(bits_tag(*dmax == 0 ? 0.0 : *dmax)));
  }
  if (!smin) return std::nullopt;
  return std::make_pair(json::Value("s:" + *smin), json::Value("s:" + *smax));
}

// Writes each table once and checks the file from four sides: schema, cell values, footer
// statistics and, through a second decoder, sorting columns and page index. The size assertions
// come before the loops because those index by position.
TEST_F(ParquetInterop, DuckDBReadsOurFiles) {
  for (const auto& c : our_cases()) {
    SCOPED_TRACE(c.name);
    std::string file = path(c.name + ".parquet");
    pq::write_file(file, c.table, curve_options());
    const auto& fields = c.table.schema().fields;

    // Schema: names, DuckDB types, repetition and the String annotation.
    json::Value schema = duck({"SELECT name, type, repetition_type, converted_type, duckdb_type FROM parquet_schema(" +
                               sql_text(file) + ") ORDER BY column_id"});
    const auto& srows = schema.find("rows")->items();
    // The first schema row is the root element, hence one row more than there are fields and the i
    // + 1 below.
    ASSERT_EQ(srows.size(), fields.size() + 1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto& row = srows[i + 1].items();
      bool text = fields[i].type == pq::ColumnType::Utf8;
      EXPECT_EQ(row[0].as_string(), "s:" + fields[i].name);
      EXPECT_EQ(row[1].as_string(), text ? "s:BYTE_ARRAY" : "s:DOUBLE");
      EXPECT_EQ(row[2].as_string(), fields[i].nullable ? "s:OPTIONAL" : "s:REQUIRED");
      // The converted type is checked for text columns only, since a plain double has no such
      // annotation.
      if (text) {
        EXPECT_EQ(row[3].as_string(), "s:UTF8");
      }
      EXPECT_EQ(row[4].as_string(), text ? "s:VARCHAR" : "s:DOUBLE");
    }

    // Values and nulls, row by row.
    json::Value data = duck({"SELECT * FROM read_parquet(" + sql_text(file) + ")"});
    const auto& drows = data.find("rows")->items();
    ASSERT_EQ(drows.size(), c.table.num_rows());
    ASSERT_EQ(data.find("columns")->items().size(), fields.size());
    // Cells are compared by position, so this relies on DuckDB returning rows in file order.
    // ASSERT stops at the first difference rather than reporting each of up to 40000 rows.
    for (std::size_t r = 0; r < drows.size(); ++r)
      for (std::size_t k = 0; k < fields.size(); ++k)
        ASSERT_EQ(drows[r].items()[k], our_tag(c.table.column(k), r)) << "row " << r << " column " << fields[k].name;

    // Footer as DuckDB sees it: Snappy, row groups and statistics.
    json::Value meta = duck({"SELECT row_group_id, column_id, row_group_num_rows, compression, stats_null_count, "
                             "TRY_CAST(stats_min_value AS DOUBLE), TRY_CAST(stats_max_value AS DOUBLE), "
                             "stats_min_value, stats_max_value FROM parquet_metadata(" +
                             sql_text(file) + ") ORDER BY row_group_id, column_id"});
    // The bounds were selected twice: cells 5 and 6 hold them cast to DOUBLE, for exact comparison
    // by bits, and cells 7 and 8 hold them as text. TRY_CAST gives NULL instead of failing on
    // texts such as zone names.
    const auto& mrows = meta.find("rows")->items();
    // Rounds up: 40000 rows give 3 groups, 6 rows give 1 and no rows give 0.
    std::size_t groups = (c.table.num_rows() + 16383) / 16384;
    ASSERT_EQ(mrows.size(), groups * fields.size());
    for (const auto& mr : mrows) {
      const auto& m = mr.items();
      // Numbers arrive as tagged text, so the two-character tag is cut off first: "i:2" is group
      // 2.
      std::size_t g = std::stoul(m[0].as_string().substr(2)), k = std::stoul(m[1].as_string().substr(2));
      // The group's rows as positions in the whole table. For group 2 of 40000 rows that is 32768
      // to 40000, the end not included.
      std::size_t from = g * 16384, to = std::min(c.table.num_rows(), from + 16384);
      const pq::Column& col = c.table.column(k);
      EXPECT_EQ(m[2].as_string(), fmt::format("i:{}", to - from));
      EXPECT_EQ(m[3].as_string(), "s:SNAPPY");
      EXPECT_EQ(m[4].as_string(), fmt::format("i:{}", col.slice(from, to - from).null_count()));
      auto mm = expected_min_max(col, from, to);
      bool text = col.type() == pq::ColumnType::Utf8;
      if (!mm) {
        EXPECT_TRUE(m[7].is_null()) << "group " << g << " column " << k;
        EXPECT_TRUE(m[8].is_null());
      } else {
        // DuckDB renders a non-finite double statistic as NULL.
        auto shown = [&](const json::Value& v) {
          if (text) return v;
          double d = 0;
          std::uint64_t b = std::stoull(v.as_string().substr(2), nullptr, 16);
          std::memcpy(&d, &b, 8);
          return std::isinf(d) ? json::Value(nullptr) : v;
        };
        EXPECT_EQ(text ? m[7] : m[5], shown(mm->first)) << "group " << g << " column " << k;
        EXPECT_EQ(text ? m[8] : m[6], shown(mm->second)) << "group " << g << " column " << k;
      }
    }

    // Sorting column and page index as a second reader decodes them.
    auto hy = run_node("hyparquet_meta.mjs", {file});
    ASSERT_EQ(hy.status, 0);
    json::Value h = json::parse(hy.out);
    const auto& rgs = h.find("metadata")->find("row_groups")->items();
    // The last group takes what is left: 40000 - 2 * 16384 = 7232 rows.
    auto rows_in_group = [&](std::size_t g) { return std::min<std::size_t>(16384, c.table.num_rows() - g * 16384); };
    ASSERT_EQ(rgs.size(), groups);
    for (std::size_t g = 0; g < rgs.size(); ++g) {
      const auto* sc = rgs[g].find("sorting_columns");
      ASSERT_NE(sc, nullptr);
      ASSERT_EQ(sc->items().size(), 1u);
      EXPECT_EQ(sc->items()[0].find("column_idx")->as_f64(), 0);
      EXPECT_FALSE(sc->items()[0].find("descending")->as_bool());
      EXPECT_FALSE(sc->items()[0].find("nulls_first")->as_bool());
      std::size_t rows = static_cast<std::size_t>(rgs[g].find("num_rows")->as_f64());
      // Rounds up as for the groups: 7232 rows make 2 pages.
      std::size_t pages = (rows + 4095) / 4096;
      // Chunk statistics as the second reader decodes them (infinities too).
      const auto& cols = rgs[g].find("columns")->items();
      for (std::size_t k = 0; k < fields.size(); ++k) {
        const pq::Column& col = c.table.column(k);
        auto mm = expected_min_max(col, g * 16384, g * 16384 + rows_in_group(g));
        const auto* st = cols[k].find("meta_data")->find("statistics");
        // The statistics must be there even for a chunk of nulls; in that case only the bounds are
        // absent.
        ASSERT_NE(st, nullptr);
        if (!mm) {
          EXPECT_EQ(st->find("min_value"), nullptr);
          continue;
        }
        // JSON has no number for infinity, so the script's output carries infinite bounds as
        // strings. Bringing both sides to text lets one comparison serve strings, numbers and
        // infinities.
        auto as_text = [&](const json::Value& v) {
          if (v.is_string()) return v.as_string();
          return fmt::format("{}", v.as_f64());
        };
        auto want_text = [&](const json::Value& tag) {
          if (col.type() == pq::ColumnType::Utf8) return tag.as_string().substr(2);
          double d = 0;
          std::uint64_t b = std::stoull(tag.as_string().substr(2), nullptr, 16);
          std::memcpy(&d, &b, 8);
          if (std::isinf(d)) return std::string(d > 0 ? "Infinity" : "-Infinity");
          // JSON written by JavaScript drops the sign of zero, so an expected minimum of -0.0 is
          // printed as plain 0 here. The sign is checked through DuckDB's bit tags above.
          return fmt::format("{}", d == 0 ? 0.0 : d);
        };
        EXPECT_EQ(as_text(*st->find("min_value")), want_text(mm->first)) << "column " << k;
        EXPECT_EQ(as_text(*st->find("max_value")), want_text(mm->second)) << "column " << k;
      }
      const auto& idx = h.find("indexes")->items()[g].items();
      ASSERT_EQ(idx.size(), fields.size());
      for (std::size_t k = 0; k < fields.size(); ++k) {
        const auto* oi = idx[k].find("offset_index");
        ASSERT_NE(oi, nullptr);
        const auto& locs = oi->find("page_locations")->items();
        ASSERT_EQ(locs.size(), pages);
        // Row positions in the page index count from the start of the row group, so they begin at
        // 0 again in each group.
        for (std::size_t p = 0; p < pages; ++p)
          EXPECT_EQ(locs[p].find("first_row_index")->as_f64(), static_cast<double>(p * 4096));
        const auto* ci = idx[k].find("column_index");
        ASSERT_NE(ci, nullptr);
        const auto& null_pages = ci->find("null_pages")->items();
        ASSERT_EQ(null_pages.size(), pages);
        const pq::Column& col = c.table.column(k);
        for (std::size_t p = 0; p < pages; ++p) {
          // Here from counts in the whole table, unlike the index positions above. The last page
          // may be short: page 1 of a 7232-row group has 3136 rows.
          std::size_t from = g * 16384 + p * 4096, n = std::min<std::size_t>(4096, rows - p * 4096);
          // A page is a null page exactly when all of its rows are null; one with a single value,
          // even NaN, is not.
          EXPECT_EQ(null_pages[p].as_bool(), col.slice(from, n).null_count() == n);
        }
      }
    }
  }
}

TEST_F(ParquetInterop, WeReadDuckDBFiles) {
  // Few distinct texts (dictionary pages), many distinct ones, NaN and
  // nulls, a constant column, over several row groups.
  const std::string make =
      "CREATE TABLE t AS SELECT "
      "CASE WHEN i % 7 = 3 THEN NULL WHEN i % 11 = 5 THEN 'nan'::DOUBLE ELSE i * 0.25 - 100 END AS v, "
      "i::DOUBLE AS depth, "
      "CASE WHEN i % 5 = 2 THEN NULL ELSE 'zone-' || (i % 40) END AS zone, "
      "CASE WHEN i % 13 = 0 THEN NULL ELSE 'ü-' || i || repeat('x', (i % 17)::INTEGER) END AS label, "
      "CASE WHEN i % 1000 = 999 THEN '-inf'::DOUBLE ELSE 7.5 END AS flat "
      "FROM range(25000) r(i)";
  struct Case {
    std::string name;
    std::string options;
    pq::Codec codec;
  };
  // Each case names the codec its chunks must show. The last one leaves the row group size to
  // DuckDB, so its number of groups is not checked.
  std::vector<Case> cases = {
      {"snappy", "COMPRESSION snappy, ROW_GROUP_SIZE 10000", pq::Codec::Snappy},
      {"zstd", "COMPRESSION zstd, ROW_GROUP_SIZE 10000", pq::Codec::Zstd},
      {"uncompressed", "COMPRESSION uncompressed, ROW_GROUP_SIZE 10000", pq::Codec::Uncompressed},
      {"gzip", "COMPRESSION gzip, ROW_GROUP_SIZE 10000", pq::Codec::Gzip},
      {"v2_pages", "COMPRESSION zstd, ROW_GROUP_SIZE 10000, PARQUET_VERSION v2", pq::Codec::Zstd},
      {"one_group", "COMPRESSION snappy", pq::Codec::Snappy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = path("duck_" + c.name + ".parquet");
    // The table is built again for each case, and the expected rows come from DuckDB reading the
    // file back, so both readers are compared on the same bytes.
    json::Value want = duck({make, "COPY t TO " + sql_text(file) + " (FORMAT parquet, " + c.options + ")",
                             "SELECT * FROM read_parquet(" + sql_text(file) + ")"});
    auto r = pq::ParquetReader::open(file);
    pq::Table got = r.read_all();
    const auto& names = want.find("columns")->items();
    // The column count is settled first because the loops below index both sides with the same k.
    ASSERT_EQ(got.num_columns(), names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
      EXPECT_EQ("s:" + got.schema().fields[k].name, "s:" + names[k].as_string());
      // A column listed as Other has no values to compare, so each one must have been recognised
      // as Float64 or Utf8.
      EXPECT_NE(got.schema().fields[k].type, pq::ColumnType::Other) << got.schema().fields[k].type_name;
    }
    const auto& rows = want.find("rows")->items();
    ASSERT_EQ(got.num_rows(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::size_t k = 0; k < names.size(); ++k)
        ASSERT_EQ(our_tag(got.column(k), i), rows[i].items()[k]) << "row " << i << " column " << k;
    // Proves that the COPY option took effect; otherwise a case could pass without ever using the
    // codec it is named for.
    for (const auto& rg : r.metadata().row_groups)
      for (const auto& cc : rg.columns) EXPECT_EQ(cc.meta_data->codec, c.codec);
    if (c.name != "one_group") {
      EXPECT_GE(r.num_row_groups(), 3u);
    }
    // Batches of the package reader's size join to the same rows.
    EXPECT_EQ(pq::Table::concat(r.read_batches(8192)), got);
  }
}

// Guards the coverage of the reading test: it checks which encodings DuckDB really chose for data
// of this kind. A DuckDB that chooses differently fails here even if our reader is right.
TEST_F(ParquetInterop, DuckDBFilesUseTheEncodingsWeMeantToCover) {
  std::string v1 = path("enc_v1.parquet"), v2 = path("enc_v2.parquet");
  const std::string make =
      "CREATE TABLE t AS SELECT 'k' || (i % 10) AS few, (i * 1.5)::DOUBLE AS many, (i % 4)::DOUBLE AS dict_num, "
      "'t' || i AS uniq FROM range(5000) r(i)";
  // Only the two files matter, so the result of the closing SELECT 1 is dropped.
  duck({make, "COPY t TO " + sql_text(v1) + " (FORMAT parquet)",
        "COPY t TO " + sql_text(v2) + " (FORMAT parquet, PARQUET_VERSION v2)", "SELECT 1"});
  // Joins the lists of all row groups and keeps duplicates, which is enough for asking whether an
  // encoding occurs at all.
  auto encodings = [](const pq::ParquetReader& r, std::size_t col) {
    std::vector<pq::Encoding> e;
    for (const auto& rg : r.metadata().row_groups)
      for (auto x : rg.columns[col].meta_data->encodings) e.push_back(x);
    return e;
  };
  auto has = [](const std::vector<pq::Encoding>& e, pq::Encoding x) {
    return std::find(e.begin(), e.end(), x) != e.end();
  };
  auto r1 = pq::ParquetReader::open(v1);
  // Columns 0 and 2 have 10 and 4 distinct values in 5000 rows, so a dictionary pays off. The
  // format has two ids for dictionary data, an older and a newer one, and either counts.
  EXPECT_TRUE(has(encodings(r1, 0), pq::Encoding::RleDictionary) ||
              has(encodings(r1, 0), pq::Encoding::PlainDictionary));
  EXPECT_TRUE(has(encodings(r1, 2), pq::Encoding::RleDictionary) ||
              has(encodings(r1, 2), pq::Encoding::PlainDictionary));
  auto r2 = pq::ParquetReader::open(v2);
  // The format v2 writer uses data page v2 and the newer encodings.
  auto all2 = encodings(r2, 1);
  // Columns 1 and 3 have a different value in each row, where a dictionary saves nothing and the
  // other encodings come into play.
  auto all3 = encodings(r2, 3);
  EXPECT_TRUE(has(all2, pq::Encoding::ByteStreamSplit));
  EXPECT_TRUE(has(all3, pq::Encoding::DeltaLengthByteArray));
  pq::Table a = r1.read_all(), b = r2.read_all();
  // Both files hold the same table, so the older and newer encodings must decode to equal values.
  EXPECT_EQ(a, b);
  for (const auto& f : a.schema().fields) ASSERT_NE(f.type, pq::ColumnType::Other) << f.name;
  EXPECT_EQ(a.num_rows(), 5000u);
  // Row 13 by the formulas: 13 % 10 = 3 gives "k3", 13 * 1.5 = 19.5 and 13 % 4 = 1. Row 4999 is
  // the last.
  EXPECT_EQ(a.find("few")->str(13), "k3");
  EXPECT_EQ(a.find("many")->f64(13), 19.5);
  EXPECT_EQ(a.find("dict_num")->f64(13), 1.0);
  EXPECT_EQ(a.find("uniq")->str(4999), "t4999");
}

TEST_F(ParquetInterop, OtherColumnTypesAreListedWithoutValues) {
  std::string file = path("types.parquet");
  duck({"COPY (SELECT 1.5::DOUBLE AS d, 'x' AS s, 42::INTEGER AS i32, 42::BIGINT AS i64, 2.5::FLOAT AS f32, "
        "true AS b, DATE '2024-01-02' AS day, TIMESTAMP '2024-01-02 03:04:05' AS ts, [1, 2] AS list, "
        "{'a': 1} AS st, 'bytes'::BLOB AS blob, 1.25::DECIMAL(9,2) AS dec, "
        "'x'::VARCHAR AS s2 FROM range(3)) TO " +
            sql_text(file) + " (FORMAT parquet)",
        "SELECT 1"});
  auto r = pq::ParquetReader::open(file);
  struct Want {
    const char* name;
    pq::ColumnType type;
    const char* type_name;
  };
  // The order follows the SELECT list. Only DOUBLE and VARCHAR come out with values; the other
  // types must appear under their Arrow-style names, parameters included, as in the precision and
  // scale of the decimal.
  std::vector<Want> want = {
      {"d", pq::ColumnType::Float64, "Float64"}, {"s", pq::ColumnType::Utf8, "Utf8"},
      {"i32", pq::ColumnType::Other, "Int32"},   {"i64", pq::ColumnType::Other, "Int64"},
      {"f32", pq::ColumnType::Other, "Float32"}, {"b", pq::ColumnType::Other, "Boolean"},
      {"day", pq::ColumnType::Other, "Date32"},  {"ts", pq::ColumnType::Other, "Timestamp(Microsecond, None)"},
      {"list", pq::ColumnType::Other, "List"},   {"st", pq::ColumnType::Other, "Struct"},
      {"blob", pq::ColumnType::Other, "Binary"}, {"dec", pq::ColumnType::Other, "Decimal128(9, 2)"},
      {"s2", pq::ColumnType::Utf8, "Utf8"},
  };
  const auto& f = r.schema().fields;
  ASSERT_EQ(f.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(f[i].name, want[i].name);
    EXPECT_EQ(f[i].type, want[i].type) << want[i].name;
    EXPECT_EQ(f[i].type_name, want[i].type_name) << want[i].name;
  }
  pq::Table t = r.read_all();
  EXPECT_EQ(t.num_rows(), 3u);
  EXPECT_EQ(t.find("d")->f64(2), 1.5);
  EXPECT_EQ(t.find("s")->str(1), "x");
  // s2 comes after the list and the struct, so its values are found only if the nested elements
  // before it are passed over correctly.
  EXPECT_EQ(t.find("s2")->str(0), "x");
  EXPECT_EQ(t.find("list")->type(), pq::ColumnType::Other);
  // A column without values still reports the row count as its size.
  EXPECT_EQ(t.find("list")->size(), 3u);
}

TEST_F(ParquetInterop, ArrowWriterTypesFromItsStoredSchema) {
  std::string file = path("arrow.parquet");
  auto w = run_node("arrow_write.mjs", {file});
  ASSERT_EQ(w.status, 0);
  auto r = pq::ParquetReader::open(file);
  const auto& f = r.schema().fields;
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0], pq::Field("d", pq::ColumnType::Float64, true, "Float64"));
  EXPECT_EQ(f[1], pq::Field("s", pq::ColumnType::Utf8, true, "Utf8"));
  // Parquet stores this column and the next as text like s. Only the Arrow schema kept in the
  // file's metadata sets them apart, and it takes precedence.
  EXPECT_EQ(f[2], pq::Field("ls", pq::ColumnType::Other, true, "LargeUtf8"));
  EXPECT_EQ(f[3], pq::Field("ds", pq::ColumnType::Other, true, "Dictionary(Int32, Utf8)"));
  EXPECT_EQ(f[4], pq::Field("f", pq::ColumnType::Other, true, "Float32"));
  pq::Table t = r.read_all();
  ASSERT_EQ(t.num_rows(), 4u);
  // The column holds a NaN, so this passes only because column equality treats NaN cells as equal.
  EXPECT_EQ(t.column(0), pq::Column::float64({1.5, std::nullopt, kNaN, -kInf}));
  EXPECT_EQ(t.column(1), pq::Column::utf8({"a", std::nullopt, "é", ""}));
  EXPECT_EQ(t.column(2).type(), pq::ColumnType::Other);

  // A damaged stored schema is ignored, never a crash.
  std::string stored;
  for (const auto& kv : r.key_value_metadata())
    if (kv.key == "ARROW:schema") stored = kv.value.value_or("");
  // If the key were absent, stored would stay empty and the loops below would test nothing.
  ASSERT_FALSE(stored.empty());
  ASSERT_TRUE(pq::decode_arrow_schema(stored).has_value());
  // Tries each shorter prefix and, at each position, four characters that are legal in base64
  // text, so much of the damage gets past the text decoding into the schema bytes. The results are
  // dropped: the calls just have to return without throwing.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    pq::decode_arrow_schema(stored.substr(0, i));
    for (char c : {'A', '/', '9', '='}) {
      std::string g = stored;
      g[i] = c;
      pq::decode_arrow_schema(g);
    }
  }
}

TEST_F(ParquetInterop, ArrowWriterEncodingsAndPageVersions) {
  // The values arrow_write.mjs computes for its "encoded" table.
  const std::size_t n = 30000;
  pq::Column depth(pq::ColumnType::Float64), val(pq::ColumnType::Float64), code(pq::ColumnType::Utf8),
      label(pq::ColumnType::Utf8), zone(pq::ColumnType::Utf8);
  for (std::size_t i = 0; i < n; ++i) {
    depth.append(1000.0 + static_cast<double>(i) / 2);
    // The null rule comes first: row 13 satisfies both conditions (13 % 9 = 4) and is null, while
    // rows 0 and 26 are NaN.
    if (i % 9 == 4) val.append_null();
    else val.append(i % 13 == 0 ? kNaN : static_cast<double>(i) / 4 - 7);
    // Neighbouring codes share a long start, such as WELL-000003-A and WELL-000004-B, which suits
    // an encoding that stores only what differs from the previous text.
    code.append(fmt::format("WELL-{:06d}-{}", i, i % 3 == 0 ? "A" : "B"));
    label.append(fmt::format("ü{}", i));
    if (i % 5 == 2) zone.append_null();
    else zone.append(fmt::format("zone-{}", i % 40));
  }
  // The order must match the columns of the file, as the comparison at the end goes by position.
  std::vector<pq::Column> want = {depth, val, code, label, zone};
  struct Case {
    const char* version;
    pq::Codec codec;
  };
  // The two cases pair each writer version with a codec of its own, so both page kinds are read,
  // one with Gzip and one with Zstd.
  for (const Case& c : {Case{"v1", pq::Codec::Gzip}, Case{"v2", pq::Codec::Zstd}}) {
    SCOPED_TRACE(c.version);
    std::string file = path(std::string("arrow_encoded_") + c.version + ".parquet");
    ASSERT_EQ(run_node("arrow_write.mjs", {file, "encoded", c.version}).status, 0);
    auto r = pq::ParquetReader::open(file);
    EXPECT_EQ(r.num_row_groups(), 4u);
    // The encoding and codec checks look at the first row group only; the comparison of values
    // covers all four.
    const auto& cc = r.metadata().row_groups[0].columns;
    auto has = [&](std::size_t col, pq::Encoding e) {
      const auto& v = cc[col].meta_data->encodings;
      return std::find(v.begin(), v.end(), e) != v.end();
    };
    // Each column stands for one encoding. Without these checks the values could match although
    // the encoding had never been exercised.
    EXPECT_TRUE(has(0, pq::Encoding::ByteStreamSplit));
    EXPECT_TRUE(has(2, pq::Encoding::DeltaByteArray));
    EXPECT_TRUE(has(3, pq::Encoding::DeltaLengthByteArray));
    EXPECT_TRUE(has(4, pq::Encoding::RleDictionary));
    EXPECT_EQ(cc[0].meta_data->codec, c.codec);
    {
      // The page kind the writer version chose.
      std::string bytes = read_file(file);
      std::size_t at = static_cast<std::size_t>(cc[1].meta_data->data_page_offset), used = 0;
      // The header is decoded straight from the file at the chunk's data page offset, which points
      // past any dictionary page, so its type is that of a data page.
      auto h =
          pq::decode_page_header(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, bytes.size() - at, used);
      EXPECT_EQ(h.type, std::string(c.version) == "v2" ? pq::PageType::DataPageV2 : pq::PageType::DataPage);
    }
    pq::Table t = r.read_all();
    ASSERT_EQ(t.num_columns(), want.size());
    // Compares whole columns, nulls and NaN cells included, across the row group boundaries.
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(t.column(k), want[k]) << t.schema().fields[k].name;
  }
}

}  // namespace parquet_duckdb_test
}  // namespace
