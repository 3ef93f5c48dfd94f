// The sizes at which work goes to the default pool, and the huge-page rule
// (quarvel_platform/tuning/thresholds.hpp), measured on this machine.
//
// 1. The pool's fork and join: a loop of one short task per worker.
// 2. Each parallel road at its threshold and at four times it, on one
//    thread (the pool limited to one worker) and on the whole pool, rounds
//    alternating; best of the rounds. A threshold belongs where the pool
//    starts to pay: about as fast as one thread at it, faster at four times.
// 3. Faulting in 64 MiB of fresh memory at once as huge pages and as small
//    pages (ms a MiB), the two sides of the rule that keeps a process to
//    small pages once a huge page comes in slower than 1 ms a MiB.
//
// Run: build-bench/bench/thresholds_bench [rounds]

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>

#include "bench_support.hpp"
#include "quarvel_compute/registry/log_support.hpp"
#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_core/metadata/canonical.hpp"
#include "quarvel_package/storage/curve_file.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/parquet/parquet.hpp"
#include "quarvel_platform/tuning/thresholds.hpp"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace pq = quarvel_platform::parquet;
namespace par = quarvel_platform::parallel;
namespace tuning = quarvel_platform::tuning;
using quarvel_core::asset::CurveItem;
using quarvel_core::asset::LasFile;
using quarvel_core::asset::LasValue;

namespace {

int rounds = 7;

double best_us(const std::function<void()>& f) { return quarvel_bench::best_of(rounds, f) * 1e6; }

// One thread's time and the pool's, alternating.
struct Pair {
  double one_us = 1e300;
  double pool_us = 1e300;
};

Pair one_and_pool(const std::function<void()>& f) {
  Pair p;
  for (int r = 0; r < rounds; ++r) {
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      p.one_us = std::min(p.one_us, quarvel_bench::best_of(1, f) * 1e6);
    }
    p.pool_us = std::min(p.pool_us, quarvel_bench::best_of(1, f) * 1e6);
  }
  return p;
}

double round_trip_us = 0;

void row(const std::string& what, std::size_t size, const Pair& p) {
  fmt::print("{:<46} {:>9} {:>10.1f} {:>10.1f} {:>7.2f} {:>9.0f}\n", what, size, p.one_us, p.pool_us,
             p.one_us / p.pool_us, p.one_us / round_trip_us);
}

std::vector<CurveItem> curves(std::size_t count, std::size_t rows) {
  std::vector<CurveItem> out;
  for (std::size_t c = 0; c < count; ++c) {
    std::vector<LasValue> data;
    data.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i)
      data.emplace_back(c == 0 ? 1000.0 + 0.1524 * static_cast<double>(i)
                               : std::sin(0.001 * static_cast<double>(i * (c + 1))) * 100.0);
    out.emplace_back(fmt::format("C{}", c), "M", LasValue(), "", std::move(data));
  }
  return out;
}

pq::Table doubles(std::size_t count, std::size_t rows) {
  std::vector<pq::Field> fields;
  std::vector<pq::Column> cols;
  for (std::size_t c = 0; c < count; ++c) {
    std::vector<double> v(rows);
    for (std::size_t i = 0; i < rows; ++i) v[i] = std::sin(0.001 * static_cast<double>(i * (c + 1))) * 100.0;
    fields.emplace_back(fmt::format("c{}", c), pq::ColumnType::Float64, true);
    cols.push_back(pq::Column::float64(std::move(v)));
  }
  return pq::Table(std::move(fields), std::move(cols));
}

// Milliseconds a MiB to fault in `mib` MiB of fresh memory in one call.
double populate_ms_per_mib(std::size_t mib, bool huge) {
  const std::size_t bytes = mib << 20, align = std::size_t{2} << 20;
  void* raw = ::mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return -1;
  auto* p = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(raw) + align - 1) & ~(align - 1));
  ::madvise(p, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  const auto t0 = quarvel_bench::Clock::now();
  const int rc = ::madvise(p, bytes, MADV_POPULATE_WRITE);
  const double ms = quarvel_bench::seconds_since(t0) * 1e3;
  ::munmap(raw, bytes + align);
  return rc == 0 ? ms / static_cast<double>(mib) : -1;
}

std::string first_line(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
  fmt::print("load before: {}\n", quarvel_bench::load_average());
  fmt::print("workers: {}; rounds: {}\n\n", par::max_concurrency(), rounds);

  // 1. Fork and join: one task per worker, each busy for 10 us, so that the
  // loop waits for every worker it woke; the overhead is what the loop takes
  // beyond one task's 10 us.
  const std::size_t workers = static_cast<std::size_t>(par::max_concurrency());
  const auto busy = [](const par::Range&) {
    const auto until = quarvel_bench::Clock::now() + std::chrono::microseconds(10);
    while (quarvel_bench::Clock::now() < until) {
    }
  };
  par::parallel_for(par::Range(0, workers), busy, par::Partition::Simple);
  round_trip_us = best_us([&] { par::parallel_for(par::Range(0, workers), busy, par::Partition::Simple); }) - 10.0;
  fmt::print("fork and join of {} tasks: {:.1f} us beyond the tasks' own 10 us\n\n", workers, round_trip_us);

  fmt::print("{:<46} {:>9} {:>10} {:>10} {:>7} {:>9}\n", "road", "size", "1 thread", "pool", "ratio", "1 thr/f+j");
  for (std::size_t times : {1, 4}) {
    // Parquet window: 8 columns in one row group, one task per column chunk.
    {
      const std::size_t cells = tuning::kParquetEncodeParallelCells * times;
      const pq::Table t = doubles(8, cells / 8);
      row("parquet write (window cells)", cells, one_and_pool([&] { (void)pq::write_to_buffer(t); }));
    }
    // Parquet read: one column in 8 row groups, one task per row group.
    {
      const std::size_t n = tuning::kParquetDecodeParallelRows * times;
      const auto path = std::filesystem::temp_directory_path() / fmt::format("thresholds-bench-{}.parquet", n);
      pq::WriterOptions o;
      o.max_row_group_rows = n / 8;
      pq::write_file(path, doubles(1, n), o);
      const auto reader = pq::ParquetReader::open(path);
      row("parquet read (column rows)", n, one_and_pool([&] { (void)reader.read_all(); }));
      std::filesystem::remove(path);
    }
    // Curve columns to Parquet columns: 8 curves, one task per curve.
    {
      const std::size_t cells = tuning::kCurveColumnsParallelCells * times;
      const auto c = curves(8, cells / 8);
      row("curves to parquet columns (cells)", cells,
          one_and_pool([&] { (void)quarvel_package::storage::encode_parquet_curves(c, "C0"); }));
    }
    // Log functions: one sample function over a log, in pieces.
    {
      const std::size_t n = 2 * tuning::kLogSamplesPerTask * times;
      std::vector<double> a(n), b(n);
      for (std::size_t i = 0; i < n; ++i) {
        a[i] = 2.0 + std::sin(0.01 * static_cast<double>(i));
        b[i] = 1.5 + std::cos(0.01 * static_cast<double>(i));
      }
      row("log function (samples)", n, one_and_pool([&] {
            (void)quarvel_compute::registry::detail::map_samples(
                [](double x, double y) { return std::log10(x / y) * std::sqrt(x * y); }, a, b);
          }));
    }
    // Computed curve cells: numbers or missing samples into LasValues, in pieces.
    {
      const std::size_t n = tuning::kComputedCurveCellsPerTask * times;
      std::vector<std::optional<double>> values(n);
      for (std::size_t i = 0; i < n; ++i)
        if (i % 7) values[i] = static_cast<double>(i) * 0.5;
      std::vector<LasValue> data(n);
      row("computed curve cells (per task)", n, one_and_pool([&] {
            par::parallel_for(par::Range(0, n, tuning::kComputedCurveCellsPerTask), [&](const par::Range& r) {
              for (std::size_t i = r.begin(); i < r.end(); ++i)
                data[i] = LasValue(values[i] ? *values[i] : std::numeric_limits<double>::quiet_NaN());
            });
          }));
    }
    // Cell facts: 8 curves, one task per curve.
    {
      const std::size_t cells = tuning::kCellFactsParallelCells * times;
      LasFile f;
      f.curves = quarvel_core::asset::SectionItems<CurveItem>::from_items(curves(8, cells / 8),
                                                                          quarvel_core::asset::MnemonicCase::Preserve);
      row("cell facts (cells)", cells, one_and_pool([&] { (void)f.curve_cell_facts(); }));
    }
  }

  fmt::print("\ntransparent huge pages: {}; defrag: {}\n", first_line("/sys/kernel/mm/transparent_hugepage/enabled"),
             first_line("/sys/kernel/mm/transparent_hugepage/defrag"));
  double huge = 1e300, small = 1e300;
  for (int r = 0; r < rounds; ++r) {
    huge = std::min(huge, populate_ms_per_mib(64, true));
    small = std::min(small, populate_ms_per_mib(64, false));
  }
  fmt::print("fault in 64 MiB at once: huge pages {:.3f} ms a MiB, small pages {:.3f} ms a MiB (slow above {:.3f})\n",
             huge, small, static_cast<double>(tuning::kSlowHugePageNanosPerMiB) / 1e6);
  fmt::print("load after: {}\n", quarvel_bench::load_average());
  return 0;
}
