#pragma once
// The sizes at which work changes road, in one place, each with what set it.
//
// bench/thresholds_bench.cpp measures them: each parallel road at its
// threshold and at four times it, on one thread (the pool limited to one
// worker) and on the whole default pool, best of 9 rounds, beside the pool's
// fork and join; and the two sides of the huge-page rule. The figures below
// are from one run on the team's machine (a virtual machine of 15 AMD EPYC
// vCPUs) while other builds kept its load at 15 to 19, so the pool's gains
// are those of a busy machine; the pool's fork and join of 15 tasks took
// 142 us there. Figures are "one thread / pool" in microseconds.

#include <cstddef>
#include <cstdint>

namespace quarvel_platform::tuning {

// ---------------------------------------------------------------- parallel loops

// Parquet writer: a window of row groups with fewer cells (rows times
// columns) is encoded on the calling thread, one column chunk a task above.
// 8 columns: 241 / 186 at 65,536 cells, 1,409 / 1,379 at four times that.
inline constexpr std::size_t kParquetEncodeParallelCells = std::size_t{1} << 16;

// Parquet reader: a numeric column of fewer rows is decoded on the calling
// thread, one row group a task above (and only with two groups or more).
// 8 row groups: 88 / 142 at 65,536 rows, 342 / 257 at four times that.
inline constexpr std::size_t kParquetDecodeParallelRows = std::size_t{1} << 16;

// Curve columns to and from Parquet columns: a table of fewer cells is
// converted on the calling thread, one column a task above.
// 8 curves to Parquet columns: 885 / 662 at 65,536 cells, 4,036 / 2,645 at
// four times that.
inline constexpr std::size_t kCurveColumnsParallelCells = std::size_t{1} << 16;

// A computed curve's cells are filled this many a task: 103 / 103 for one
// task's cells, 476 / 284 for four tasks'.
inline constexpr std::size_t kComputedCurveCellsPerTask = std::size_t{1} << 16;

// Log functions compute a log this many samples a task; a log of fewer than
// two pieces is computed on the calling thread. A function of two logs over
// two pieces: 959 / 562, over eight: 4,309 / 2,358.
inline constexpr std::size_t kLogSamplesPerTask = std::size_t{1} << 15;

// A document's cell facts (storage kind, nulls) are scanned one curve a task
// from this many cells on, below on the calling thread. 8 curves: 434 / 282
// at 1,048,576 cells, 2,665 / 1,039 at four times that.
inline constexpr std::size_t kCellFactsParallelCells = std::size_t{1} << 20;

// ---------------------------------------------------------------- huge pages

// A huge page that takes longer than this a MiB to fault in came back from
// a virtual machine's host, and every later one would come as slowly: from
// then on the process keeps to small pages. Set on a virtual machine that
// hands its free memory back to its host: there a huge page that has to come
// back took about 2.5 ms a MiB, five times what small pages took. On the
// team's machine 64 MiB faulted in at once took 0.13 ms a MiB as huge pages
// and 0.62 ms a MiB as small pages, both under the limit.
inline constexpr std::int64_t kSlowHugePageNanosPerMiB = 1'000'000;

}  // namespace quarvel_platform::tuning
