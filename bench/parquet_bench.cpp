// Parquet write and read throughput of our layer against DuckDB (one
// thread, through node) on the same data: 1,000,000 rows of 10 DOUBLE
// columns, and 1,000,000 rows of 2 text columns. Throughput counts the
// values' own bytes (8 per double, the UTF-8 bytes of each text). Our read
// builds the whole table in memory (what its callers get); DuckDB is timed
// both scanning every column into an aggregate and reading into a table.
//
// Run: build-bench/parquet_bench [repeats]   (needs tests/peers/node_modules)

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "quarvel_platform/json/value.hpp"
#include "quarvel_platform/parquet/parquet.hpp"
#include "quarvel_platform/parquet/peer_process_for_tests.hpp"

namespace pq = quarvel_platform::parquet;
namespace json = quarvel_platform::json;

namespace {

// The report heading in run spells this count out as text, so the two have to change together.
constexpr std::size_t kRows = 1'000'000;

// Column c0 climbs steadily by 0.1524 a row. The other nine add a sine, faster with each column,
// to a sawtooth that repeats every 97 rows and peaks at 96 * 0.37 = 35.52.
pq::Table doubles_table() {
  std::vector<pq::Field> fields;
  std::vector<pq::Column> cols;
  for (int k = 0; k < 10; ++k) {
    std::vector<double> v(kRows);
    for (std::size_t i = 0; i < kRows; ++i)
      v[i] = k == 0 ? 1000.0 + static_cast<double>(i) * 0.1524
                    : std::sin(static_cast<double>(i) * 0.001 * (k + 1)) * 100.0 + static_cast<double>(i % 97) * 0.37;
    fields.emplace_back(fmt::format("c{}", k), pq::ColumnType::Float64, true);
    cols.push_back(pq::Column::float64(std::move(v)));
  }
  return pq::Table(std::move(fields), std::move(cols));
}

// The two columns differ in repetition: zone cycles through 1000 distinct texts, while label holds
// the row number and so never repeats. A zone takes 6 to 8 bytes and a label 21 or 22, within the
// 10 and 24 per row reserved.
pq::Table text_table() {
  pq::Column zone(pq::ColumnType::Utf8), label(pq::ColumnType::Utf8);
  zone.reserve(kRows, kRows * 10);
  label.reserve(kRows, kRows * 24);
  for (std::size_t i = 0; i < kRows; ++i) {
    zone.append(fmt::format("zone-{}", i % 1000));
    label.append(fmt::format("well-{:07d}-sample-{}", i, i % 13));
  }
  return pq::Table({{"zone", pq::ColumnType::Utf8, true}, {"label", pq::ColumnType::Utf8, true}},
                   {std::move(zone), std::move(label)});
}

double value_bytes(const pq::Table& t) {
  double n = 0;
  for (const auto& c : t.columns())
    n += c.type() == pq::ColumnType::Float64 ? 8.0 * static_cast<double>(c.size())
                                             : static_cast<double>(c.chars().size());
  return n;
}

using quarvel_bench::best_ms;

// The order of steps matters: our file must exist before the node process reads it, and DuckDB's
// file comes from that process, so our reads of it have to follow.
void run(const std::string& name, const pq::Table& table, const std::string& read_sql, const std::filesystem::path& dir,
         int repeats) {
  const double mb = value_bytes(table) / 1e6;
  const auto ours = (dir / (name + "-ours.parquet")).string();
  const auto theirs = (dir / (name + "-duckdb.parquet")).string();
  pq::WriterOptions options;  // Snappy, page statistics, default row groups
  double write_ms = best_ms(repeats, [&] { pq::write_file(ours, table, options); });
  // Copies the options so that only the layout differs from the first write. With at most 16384
  // rows a group, 1,000,000 rows need at least 62 groups, and a full group spans four pages of
  // 4096 rows.
  pq::WriterOptions curve = options;
  curve.max_row_group_rows = 16384;
  curve.data_page_row_limit = 4096;
  const auto ours_curve = (dir / (name + "-ours-curve.parquet")).string();
  double write_curve_ms = best_ms(repeats, [&] { pq::write_file(ours_curve, table, curve); });

  // The paths are passed twice: first as our file and DuckDB's output, then, after the query, as
  // the list of files to read.
  auto r = pq::testing::run_node("duckdb_bench.mjs", {std::to_string(repeats), ours, theirs, read_sql, ours, theirs});
  if (r.status != 0) {
    fmt::print("{}: DuckDB run failed\n", name);
    // Without DuckDB's figures this table gets no report, not even for our own writes; main still
    // goes on to the next one.
    return;
  }
  json::Value d = json::parse(r.out);
  double duck_write_ms = d.find("write_ms")->as_f64();
  // The read timings are keyed by file path, so the lookup must use the very strings passed to the
  // script.
  double duck_read_ours_ms = d.find("read_ms")->find(ours)->as_f64();
  double duck_read_theirs_ms = d.find("read_ms")->find(theirs)->as_f64();
  double duck_table_ours_ms = d.find("table_ms")->find(ours)->as_f64();
  double duck_table_theirs_ms = d.find("table_ms")->find(theirs)->as_f64();

  // Adding up the row counts gives each read a result that is used, and a total of 0 reveals that
  // nothing came back. Opening the file inside the lambda makes the open part of the timed read.
  std::size_t sink = 0;
  double read_ours_ms = best_ms(repeats, [&] { sink += pq::ParquetReader::open(ours).read_all().num_rows(); });
  double read_theirs_ms = best_ms(repeats, [&] { sink += pq::ParquetReader::open(theirs).read_all().num_rows(); });
  double read_curve_ms = best_ms(repeats, [&] { sink += pq::ParquetReader::open(ours_curve).read_all().num_rows(); });
  if (sink == 0) fmt::print("(nothing read)\n");

  // Divides by the size of the values, not of the file: 80 MB in 400 ms is 200 MB/s however well
  // the file compressed.
  auto rate = [&](double ms) { return mb / (ms / 1000.0); };
  auto size = [](const std::string& p) { return static_cast<double>(std::filesystem::file_size(p)) / 1e6; };
  fmt::print("\n{} ({:.1f} MB of values, 1,000,000 rows)\n", name, mb);
  fmt::print("  {:<44} {:>9} {:>10} {:>9}\n", "", "ms", "MB/s", "file MB");
  fmt::print("  {:<44} {:>9.1f} {:>10.1f} {:>9.2f}\n", "write, ours", write_ms, rate(write_ms), size(ours));
  fmt::print("  {:<44} {:>9.1f} {:>10.1f} {:>9.2f}\n", "write, ours (16384-row groups, 4096-row pages)", write_curve_ms,
             rate(write_curve_ms), size(ours_curve));
  fmt::print("  {:<44} {:>9.1f} {:>10.1f} {:>9.2f}\n", "write, DuckDB (1 thread)", duck_write_ms, rate(duck_write_ms),
             size(theirs));
  fmt::print("  {:<44} {:>9.1f} {:>10.1f}\n", "read our file, ours", read_ours_ms, rate(read_ours_ms));
  fmt::print("  {:<44} {:>9.1f} {:>10.1f}\n", "read our file, DuckDB scan", duck_read_ours_ms, rate(duck_read_ours_ms));
  fmt::print("  {:<44} {:>9.1f} {:>10.1f}\n", "read our file, DuckDB into a table", duck_table_ours_ms,
             rate(duck_table_ours_ms));
  fmt::print("  {:<44} {:>9.1f} {:>10.1f}\n", "read DuckDB's file, ours", read_theirs_ms, rate(read_theirs_ms));
  fmt::print("  {:<44} {:>9.1f} {:>10.1f}\n", "read DuckDB's file, DuckDB scan", duck_read_theirs_ms,
             rate(duck_read_theirs_ms));
  fmt::print("  {:<44} {:>9.1f} {:>10.1f}\n", "read DuckDB's file, DuckDB into a table", duck_table_theirs_ms,
             rate(duck_table_theirs_ms));
  fmt::print("  {:<44} {:>9.1f} {:>10.1f}\n", "read our curve-layout file, ours", read_curve_ms, rate(read_curve_ms));
  // Our reads always build the whole table in memory; DuckDB's scan
  // aggregates batch by batch and builds nothing, its table read does.
  fmt::print("  ratio ours/DuckDB (throughput): write {:.2f}\n", duck_write_ms / write_ms);
  // Both sides handle the same bytes, so the throughput ratio is the inverse of the time ratio,
  // DuckDB's ms over ours. 300 ms against our 200 ms prints 1.50; above 1 means ours is faster.
  fmt::print("    read our file: {:.2f} against the scan, {:.2f} against the table read\n",
             duck_read_ours_ms / read_ours_ms, duck_table_ours_ms / read_ours_ms);
  fmt::print("    read DuckDB's file: {:.2f} against the scan, {:.2f} against the table read\n",
             duck_read_theirs_ms / read_theirs_ms, duck_table_theirs_ms / read_theirs_ms);
}

}  // namespace

int main(int argc, char** argv) {
  // An argument of 0, a negative one or text that is not a number ends up as 1 run.
  int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // Checked before the folder is created, so this early return leaves nothing behind.
  if (!pq::testing::peers_available()) {
    fmt::print("DuckDB test peers are not installed in {} (run scripts/setup)\n", pq::testing::peers_dir().string());
    return 1;
  }
  auto dir = std::filesystem::temp_directory_path() / fmt::format("quarvel-parquet-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  fmt::print("best of {} runs each; DuckDB on one thread; Snappy everywhere\n", repeats);
  {
    // The block's scope frees the doubles table before the text table is built, so the two are
    // never in memory together.
    pq::Table t = doubles_table();
    std::string sql = "SELECT ";
    // Builds "SELECT sum(c0), sum(c1), ..." over all ten columns, so that the scan has to read
    // each of them.
    for (int k = 0; k < 10; ++k) sql += fmt::format("{}sum(c{})", k ? ", " : "", k);
    // The braces are appended after formatting and reach the script as they are, since one query
    // text serves both files.
    run("10 DOUBLE columns", t, sql + " FROM {}", dir, repeats);
  }
  {
    pq::Table t = text_table();
    run("2 text columns", t, "SELECT max(length(zone)), max(length(label)) FROM {}", dir, repeats);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
