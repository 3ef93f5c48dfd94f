/*
 * Tests the store-level runs of a trace-local pipeline against the same pipeline applied to the
 * dense source in memory, bit for bit. Small source stores are written to a scratch folder, run in
 * the tile-by-tile and the grouped mode, and read back. Other tests compare callback sequences
 * with models built here, check what a failed run leaves on disk, and compare the streamed hash
 * with a walk of the finished store. The three-stage loop is also run alone, without stores,
 * against a plain loop with a failure at each possible step. One test starts this same binary
 * again to vary the worker count.
 */
#include "quarvel_seismic_runtime/processing/materialize.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/hash/content_hash.hpp"
#include "quarvel_platform/hash/streamed_tree_hash.hpp"
#include "quarvel_platform/json/fast_read.hpp"
#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"
#include "quarvel_seismic_runtime/processing/tile_stream.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {

namespace fs = std::filesystem;
namespace tl = quarvel_seismic::contracts::processing;
using quarvel_seismic_runtime::testing::error_of;
using quarvel_seismic_runtime::testing::ScratchDir;
using testing::dense_of;
using testing::error_text;
using testing::Ops;
using testing::pipeline_of;
using testing::same_bits;
using testing::kFilterAgc;
using testing::kShape;
using testing::kTiles;
using testing::with_tiles;
using testing::write_source_store;

// The pipeline run over the dense source: what every store-level run must
// reproduce bit for bit.
std::vector<float> expected_run(const testing::SourceStore& s, const Ops& ops, const Shape3& shape = kShape) {
  // A copy, because the pipeline works in place and the source's values are needed again by later
  // comparisons.
  auto values = s.dense.values;
  std::optional<std::span<const std::uint8_t>> occ;
  if (s.occupancy) occ = std::span<const std::uint8_t>(s.occupancy->values);
  // The interval must equal the one the driver derives from the source store, since the steps are
  // given it as an input.
  apply_pipeline_to_traces(values, shape[0] * shape[1], shape[2], occ, ops, 4.0f);
  return values;
}

// The base case, once without and once with occupancy: samples, tile shape, occupancy bytes and
// the cleared temporary folder are all checked on the finished store.
TEST(Materialize, OutputMatchesThePipelineOverTheDenseSource) {
  for (bool dead : {false, true}) {
    ScratchDir dir;
    const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, dead, 11);
    const auto handle =
        materialize_processing_volume(src.root, dir / "out.qmvol", pipeline_of(kFilterAgc), with_tiles(kTiles));
    EXPECT_EQ(handle.root, dir / "out.qmvol");
    EXPECT_TRUE(same_bits(dense_of(handle.root).values, expected_run(src, kFilterAgc))) << dead;
    // Occupancy tile for tile as in the source, or none.
    const auto in = QmvolReader::open(src.root);
    const auto out = QmvolReader::open(handle.root);
    EXPECT_EQ(out.tile_geometry().tile_shape(), kTiles);
    // An ASSERT, since the block below dereferences both optionals and must not be reached if the
    // output has none.
    ASSERT_EQ(out.occupancy_bytes().has_value(), dead);
    if (dead) {
      const auto a = *in.occupancy_bytes();
      const auto b = *out.occupancy_bytes();
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    }
    // The writer works in a folder named after the output with .tmp added; a finished run must not
    // leave it behind.
    EXPECT_FALSE(fs::exists(dir / "out.qmvol.tmp"));
  }
}

// Long tiles, each read on the calling thread while the one before is
// processed and written while the one after is: what overlaps what depends
// on timing; the output never does.
TEST(Materialize, TilesReadPartlyAheadGiveThePipelineOutput) {
  // An axis of 18 in steps of 4 gives 5 tiles, the last one with 2 of its 4 rows as padding. Five
  // tiles are also more than the driver's 4 slots, so at least one slot is used twice.
  const Shape3 shape{18, 5, 4000}, tiles{4, 5, 4000};
  for (bool dead : {false, true}) {
    ScratchDir dir;
    const auto src = write_source_store(dir / "in.qmvol", shape, tiles, dead, 5);
    const auto expected = expected_run(src, kFilterAgc, shape);
    // Repeated because timing differs from run to run. Each run needs its own output path, as an
    // existing one is refused.
    for (int run = 0; run < 3; ++run) {
      const fs::path out = dir / ("out" + std::to_string(run) + ".qmvol");
      materialize_processing_volume(src.root, out, pipeline_of(kFilterAgc), with_tiles(tiles));
      EXPECT_TRUE(same_bits(dense_of(out).values, expected)) << dead << " " << run;
    }
  }
}

// Run in a child process with QUARVEL_BENCHMARK_WORKERS set (the pool reads
// it once): the store must not depend on the worker count.
TEST(Materialize, DISABLED_RunForWorkerCount) {
  const char* want = std::getenv("QUARVEL_BENCHMARK_WORKERS");
  // Stops here when the variable is not set, because the next line builds a string from the
  // pointer, which must not be null.
  ASSERT_NE(want, nullptr);
  // Makes sure the pool took the variable; otherwise the runs with different counts could all use
  // the same number of workers and prove nothing.
  ASSERT_EQ(configured_compute_threads(), std::stoul(want));
  const Shape3 shape{18, 5, 4000}, tiles{4, 5, 4000};
  for (bool dead : {false, true}) {
    ScratchDir dir;
    const auto src = write_source_store(dir / "in.qmvol", shape, tiles, dead, 8);
    const auto expected = expected_run(src, kFilterAgc, shape);
    std::vector<std::size_t> reported;
    materialize_processing_volume_with_progress(src.root, dir / "out.qmvol", pipeline_of(kFilterAgc), with_tiles(tiles),
                                                [&](std::size_t done, std::size_t) { reported.push_back(done); });
    EXPECT_TRUE(same_bits(dense_of(dir / "out.qmvol").values, expected)) << dead;
    // The 5 tiles must be reported one by one and in order, however many workers computed them.
    EXPECT_EQ(reported, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    const auto in = QmvolReader::open(src.root);
    const auto out = QmvolReader::open(dir / "out.qmvol");
    ASSERT_EQ(out.occupancy_bytes().has_value(), dead);
    if (dead) {
      const auto a = *in.occupancy_bytes();
      const auto b = *out.occupancy_bytes();
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    }
  }
}

// Starts the disabled test above in a fresh process for each worker count, since the count cannot
// be changed once this process has read it.
TEST(Materialize, SameStoreForOneWorkerAndSeveral) {
  std::string self(4096, '\0');
  const ssize_t len = ::readlink("/proc/self/exe", self.data(), self.size());
  // readlink returns -1 on failure, which the resize below would turn into an enormous size. It
  // also adds no terminator, so the string is cut to the returned length.
  ASSERT_GT(len, 0);
  self.resize(static_cast<std::size_t>(len));
  for (const int workers : {1, 3}) {
    // The assignment in front of the command sets the variable for the child only. The disabled
    // test has to be enabled explicitly, and the filter keeps the child from running this test
    // again.
    const std::string cmd = "QUARVEL_BENCHMARK_WORKERS=" + std::to_string(workers) + " " + self +
                            " --gtest_also_run_disabled_tests"
                            " --gtest_filter=Materialize.DISABLED_RunForWorkerCount > /dev/null";
    // The child's output is discarded, so its exit status carries the result: a failed expectation
    // there makes it non-zero here.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
}

// One record type for both callbacks, so that one list also captures how they interleave. A
// partition call holds the five progress fields in their declared order, a tile call the completed
// and total counts.
struct Call {
  bool partition;
  std::vector<std::size_t> values;
  friend bool operator==(const Call&, const Call&) = default;
};

// Lets a failed comparison print readable calls, such as P(0, 1, 1, 1, 0) for a partition and T(3,
// 6) for a tile.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << (c.partition ? "P(" : "T(");
  for (std::size_t k = 0; k < c.values.size(); ++k) os << (k ? ", " : "") << c.values[k];
  return os << ")";
}

// The tile-by-tile mode counts as one partition: an opening report, one call per tile, and a
// closing report with nothing active.
std::vector<Call> default_sequence(std::size_t tiles) {
  std::vector<Call> calls{{true, {0, 1, 1, 1, 0}}};
  for (std::size_t k = 1; k <= tiles; ++k) calls.push_back({false, {k, tiles}});
  calls.push_back({true, {1, 1, 0, 1, 0}});
  return calls;
}

// Groups of `group` tiles run in batches of `batch` groups.
std::vector<Call> grouped_sequence(std::size_t tiles, std::size_t group, std::size_t batch) {
  std::vector<std::size_t> sizes;
  // Taking off the smaller of the two keeps the unsigned count from wrapping on the last, partial
  // group: 6 tiles in fours give sizes 4 and 2.
  for (std::size_t left = tiles; left > 0; left -= std::min(left, group)) sizes.push_back(std::min(left, group));
  const std::size_t groups = sizes.size();
  std::vector<Call> calls;
  std::size_t done_tiles = 0, done_groups = 0, peak = 0;
  // A model of the driver's batch loop. For 6 tiles, groups of 4 and batches of 2 it gives P(0, 2,
  // 2, 2, 0), T(1, 6) to T(4, 6), P(1, 2, 0, 2, 0), T(5, 6), T(6, 6) and P(2, 2, 0, 2, 0).
  for (std::size_t first = 0; first < groups; first += batch) {
    const std::size_t len = std::min(batch, groups - first);
    peak = std::max(peak, len);
    calls.push_back({true, {done_groups, groups, len, peak, 0}});
    for (std::size_t g = first; g < first + len; ++g) {
      for (std::size_t t = 0; t < sizes[g]; ++t) calls.push_back({false, {++done_tiles, tiles}});
      calls.push_back({true, {++done_groups, groups, 0, peak, 0}});
    }
  }
  return calls;
}

// Each row sets other options and must give exactly its own callback sequence, while the output
// samples are the same for all of them.
TEST(Materialize, CallbackSequencesAndTileGroupOutput) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, true, 3);
  // The first two axes, 10 and 7, in tiles of 4 give 3 by 2 tiles.
  const std::size_t tiles = 6;
  // Without a limit the driver batches by the worker count, so the expected sequences depend on
  // the machine and are computed here instead of written out.
  const std::size_t workers = configured_compute_threads();
  struct Row {
    std::string name;
    std::function<void(MaterializeOptions&)> set;
    std::vector<Call> expected;
  };
  const std::vector<Row> rows = {
      {"default", [](MaterializeOptions&) {}, default_sequence(tiles)},
      {"byte target below one tile", [](MaterializeOptions& o) { o.target_tile_group_bytes = 100; },
       grouped_sequence(tiles, 1, workers)},
      {"byte target below one tile, limit 4",
       [](MaterializeOptions& o) {
         // A tile takes 3216 bytes, so a target of 100 gives groups of one tile. The limit of 4
         // applies only where there are at least 4 workers, hence the minimum in the expected
         // sequence.
         o.target_tile_group_bytes = 100;
         o.max_active_partitions = 4;
       },
       grouped_sequence(tiles, 1, std::min<std::size_t>(4, workers))},
      {"byte target of two tiles, limit 1",
       [](MaterializeOptions& o) {
         // 3200 amplitude bytes and 16 occupancy bytes make one tile, so this target gives exactly
         // 2 tiles per group and 3 groups, run one after another because of the limit.
         o.target_tile_group_bytes = 2 * (3200 + 16);
         o.max_active_partitions = 1;
       },
       grouped_sequence(tiles, 2, 1)},
      {"chunk plan",
       [](MaterializeOptions& o) {
         execution::TraceLocalChunkPlanRecommendation plan;
         // Four tiles per partition cut the 6 tiles into groups of 4 and 2, which also covers a
         // partial last group.
         plan.tiles_per_partition = 4;
         plan.max_active_partitions = 2;
         o.chunk_plan_recommendation = plan;
         o.target_tile_group_bytes = 1;  // ignored beside a plan
       },
       grouped_sequence(tiles, 4, std::min<std::size_t>(2, workers))},
      {"byte target covering all tiles",
       [](MaterializeOptions& o) { o.target_tile_group_bytes = std::numeric_limits<std::size_t>::max(); },
       default_sequence(tiles)},
  };
  // One expected result serves all rows, since grouping and limits may change the reports but not
  // the samples.
  const auto expected = expected_run(src, kFilterAgc);
  int n = 0;
  for (const auto& row : rows) {
    MaterializeOptions options = with_tiles(kTiles);
    row.set(options);
    std::vector<Call> calls;
    const fs::path out = dir / ("out" + std::to_string(n++) + ".qmvol");
    materialize_processing_volume_with_partition_progress(
        src.root, out, pipeline_of(kFilterAgc), options,
        [&](std::size_t c, std::size_t t) {
          calls.push_back({false, {c, t}});
        },
        [&](const PartitionProgress& p) {
          calls.push_back({true,
                           {p.completed_partitions, p.total_partitions, p.active_partitions, p.peak_active_partitions,
                            p.reserved}});
        });
    // Compares the whole sequence, so a call that is missing, extra or out of order fails as well
    // as a wrong number.
    EXPECT_EQ(calls, row.expected) << row.name;
    EXPECT_TRUE(same_bits(dense_of(out).values, expected)) << row.name;
  }
}

TEST(Materialize, RefusalsLeaveNothingAtTheOutput) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, false, 5);
  // A callback failing after tile k, in both modes.
  for (std::size_t k : {1u, 4u, 6u}) {
    // The failing tiles are the first, one in the middle and the last. After tile 6 all samples
    // are written but the store is not yet finalized, so nothing may appear at the output even
    // then.
    for (bool grouped : {false, true}) {
      MaterializeOptions options = with_tiles(kTiles);
      // One byte is below the size of any tile here, so each tile becomes its own group and the
      // grouped mode runs.
      if (grouped) options.target_tile_group_bytes = 1;
      const fs::path out = dir / ("cb" + std::to_string(k) + (grouped ? "g" : "") + ".qmvol");
      std::size_t seen = 0;
      EXPECT_EQ(error_text([&] {
                  materialize_processing_volume_with_progress(src.root, out, pipeline_of(kFilterAgc), options,
                                                              [&](std::size_t c, std::size_t) {
                                                                seen = c;
                                                                if (c == k) fail("stop after tile");
                                                              });
                }),
                "stop after tile");
      // The callback must not be called again after it has thrown, so the last count seen is the
      // failing one.
      EXPECT_EQ(seen, k);
      EXPECT_FALSE(fs::exists(out));
      EXPECT_TRUE(fs::exists(out.string() + ".tmp"));  // the writer's folder stays
    }
  }
  // A partition callback failing at the very end: the store was finalized.
  {
    const fs::path out = dir / "late.qmvol";
    EXPECT_EQ(error_text([&] {
                materialize_processing_volume_with_partition_progress(
                    src.root, out, pipeline_of(kFilterAgc), with_tiles(kTiles), {}, [](const PartitionProgress& p) {
                      // The opening report has 0 completed partitions, so only the closing one
                      // throws, and that one is sent after finalize.
                      if (p.completed_partitions == 1) fail("late");
                    });
              }),
              "late");
  }
  // An existing output is never touched.
  {
    const fs::path out = dir / "exists.qmvol";
    fs::create_directories(out);
    // A marker file inside the existing folder shows afterwards whether the run replaced or
    // emptied it.
    quarvel_platform::fs::write_file(out / "keep.txt", "keep");
    // Caught by hand because the kind of the error is checked here, not its text; a run that does
    // not throw is reported as a failure of its own.
    try {
      materialize_processing_volume(src.root, out, pipeline_of(kFilterAgc), with_tiles(kTiles));
      ADD_FAILURE() << "no error";
    } catch (const SeismicStoreError& e) {
      EXPECT_EQ(e.kind(), SeismicStoreErrorKind::StoreAlreadyExists);
    }
    EXPECT_EQ(quarvel_platform::fs::read_file(out / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
  }
  // An empty pipeline creates nothing at all.
  {
    const fs::path out = dir / "empty.qmvol";
    // Only the fact of a failure is required here, not its wording. The pipeline is checked before
    // the writer is created, so neither the output nor its temporary folder may exist.
    EXPECT_NE(error_text([&] { materialize_processing_volume(src.root, out, pipeline_of({}), with_tiles(kTiles)); }),
              "<no error>");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
  }
  // A missing source.
  EXPECT_NE(error_of([&] {
              materialize_processing_volume(dir / "none.qmvol", dir / "o.qmvol", pipeline_of(kFilterAgc),
                                            with_tiles(kTiles));
            }),
            "");
  // The source is opened before the writer is created, so a missing source fails before there is a
  // temporary folder.
  EXPECT_FALSE(fs::exists(dir / "o.qmvol.tmp"));
}

// The run writes its tiles in file order, so the hash streamed beside the
// writes is the walk hash of the finished store, in both modes.
TEST(Materialize, StreamedHashIsTheWalkHashOfTheStore) {
  ScratchDir dir;
  for (bool dead : {false, true}) {
    const auto src = write_source_store(dir / ("in" + std::to_string(dead) + ".qmvol"), kShape, kTiles, dead, 7);
    for (bool grouped : {false, true}) {
      const fs::path out = dir / ("out" + std::to_string(dead) + std::to_string(grouped) + ".qmvol");
      storage::qmvol::StoreContentHashSlot slot;
      // The prefix is hashed ahead of the store's content, and each prefix yields one hash, so the
      // walk below has to feed the same text first.
      slot.prefixes = {"asset-data"};
      MaterializeOptions options = with_tiles(kTiles);
      // The options keep only a pointer, so the slot must outlive the run; it is read again
      // afterwards.
      options.content_hash = &slot;
      if (grouped) options.target_tile_group_bytes = 1;
      materialize_processing_volume(src.root, out, pipeline_of(kFilterAgc), options);
      // The slot is filled when it is attached to the writer, so a null here means that the run
      // never attached it.
      ASSERT_NE(slot.hash, nullptr);
      // Finished only after the run has returned, when the tiles, manifest and any copied bundle
      // are in place, so both hashes cover the same files.
      const auto result = slot.hash->finish(out);
      ASSERT_TRUE(result.has_value()) << dead << grouped;
      quarvel_platform::hash::ContentHasher walk;
      walk.text("asset-data");
      quarvel_platform::hash::hash_tree_into(out, "", walk);
      EXPECT_EQ(result->hashes, (std::vector<std::string>{walk.finish("asset-data")})) << dead << grouped;
    }
  }
}

// The three-stage loop against the plain loop "read k, compute k, write k",
// each stage failing at an item of its own (or at none): the same writes,
// in the same order, and the same failure.
TEST(Materialize, ThreeStageLoopFailsAsThePlainLoop) {
  // Five items are more than the largest slot count tried, so slots are reused in each run.
  const std::size_t count = 5;
  struct FailAt {
    // Each value is the item at which that stage fails; an index equal to count is never reached,
    // so the stage succeeds throughout.
    std::size_t read, compute, write;  // count: never
  };
  auto check = [](std::size_t at, std::size_t k, const char* stage) {
    if (k == at) fail(std::string(stage) + " " + std::to_string(k));
  };
  // The reference: strictly one item after another. An item is recorded only after its write
  // check, so a failing write is not in the list. With read failing at 3, compute at 2 and write
  // at 4, it writes 0 and 1 and ends with "compute 2".
  auto plain = [&](const FailAt& f, std::vector<std::size_t>& written) -> std::string {
    try {
      for (std::size_t k = 0; k < count; ++k) {
        check(f.read, k, "read");
        check(f.compute, k, "compute");
        check(f.write, k, "write");
        written.push_back(k);
      }
    } catch (const SeismicStoreError& e) {
      return e.text();
    }
    return "";
  };
  // Covers all 216 combinations of failing items, each with three slot counts. The hard cases are
  // those where a read ahead fails before an earlier item's compute or write does: the earlier
  // item's failure must still be the one reported.
  for (std::size_t r = 0; r <= count; ++r) {
    for (std::size_t c = 0; c <= count; ++c) {
      for (std::size_t w = 0; w <= count; ++w) {
        const FailAt f{r, c, w};
        std::vector<std::size_t> expected;
        const std::string expected_error = plain(f, expected);
        // Two slots, and more: reading further ahead changes nothing that comes out.
        auto run = [&](auto& slots) {
          std::vector<std::size_t> written;
          std::string error;
          try {
            read_compute_write_in_order(
                count, slots,
                [&](std::size_t k, std::size_t& slot) {
                  check(f.read, k, "read");
                  // The value identifies the item, and compute adds 1, so item 3 must reach its
                  // write as 31. A mixed-up slot, or a compute that is skipped or run twice, would
                  // give another number.
                  slot = k * 10;
                },
                [&](std::size_t k, std::size_t& slot) {
                  check(f.compute, k, "compute");
                  slot += 1;
                },
                [&](std::size_t k, std::size_t& slot) {
                  check(f.write, k, "write");
                  EXPECT_EQ(slot, k * 10 + 1);
                  written.push_back(k);
                });
          } catch (const SeismicStoreError& e) {
            error = e.text();
          }
          // The slot count is part of the message because it is the one thing that differs between
          // the three runs of a combination.
          EXPECT_EQ(error, expected_error) << r << " " << c << " " << w << " slots " << slots.size();
          EXPECT_EQ(written, expected) << r << " " << c << " " << w << " slots " << slots.size();
        };
        // Arrays of different sizes are different types, which is why the run above is a generic
        // lambda.
        std::array<std::size_t, 2> two{};
        std::array<std::size_t, 3> three{};
        std::array<std::size_t, 4> four{};
        run(two);
        run(three);
        run(four);
      }
    }
  }
}

// The driver needs the new store to have the source's tiles, so a requested shape works only if it
// resolves to them; the other rows pin the error of each refusal.
TEST(Materialize, RequestedChunkShapes) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, false, 9);
  struct Row {
    Shape3 chunk;
    std::string error;  // "" when the run succeeds
  };
  // All zeros pick the recommended shape, which is not the source's here. {5, 5, 50} and {10, 7,
  // 50} are kept as requested but differ from the source's tiles. {64, 64, 0} is clamped to {10,
  // 7, 1}, and 1 sample out of 50 is refused when the writer is created.
  const std::vector<Row> rows = {
      {{4, 4, 50}, ""},
      {{4, 4, 999}, ""},  // clamped to the volume: the source tiles
      {{0, 0, 0}, "reader and writer geometry mismatch"},
      {{5, 5, 50}, "reader and writer geometry mismatch"},
      {{10, 7, 50}, "reader and writer geometry mismatch"},
      {{64, 64, 0}, "qmvol tiles must span the full sample axis"},
  };
  int n = 0;
  for (const auto& row : rows) {
    const fs::path out = dir / ("c" + std::to_string(n++) + ".qmvol");
    EXPECT_EQ(
        error_of([&] { materialize_processing_volume(src.root, out, pipeline_of(kFilterAgc), with_tiles(row.chunk)); }),
        row.error)
        << row.chunk[0] << "," << row.chunk[1] << "," << row.chunk[2];
    // An output exists exactly when the row expects success.
    EXPECT_EQ(fs::exists(out), row.error.empty());
  }
  // A store with the recommended tiles runs with the default options.
  const Shape3 recommended = resolve_chunk_shape({0, 0, 0}, kShape);
  const auto rec = write_source_store(dir / "rec.qmvol", kShape, recommended, true, 9);
  // The default options ask for all zeros, which resolve to the recommended shape, and that is the
  // one this source was written with.
  const auto out = materialize_processing_volume(rec.root, dir / "rec-out.qmvol", pipeline_of(kFilterAgc), {});
  EXPECT_TRUE(same_bits(dense_of(out.root).values, expected_run(rec, kFilterAgc)));
}

TEST(Materialize, ChunkExecutionHelpers) {
  // 100 divided by 3216 is 0, which is raised to one tile.
  EXPECT_EQ(target_tile_group_size(3200, 16, 100), 1u);
  // Three tiles take 9648 bytes; the 5 left over do not make a fourth.
  EXPECT_EQ(target_tile_group_size(3200, 16, 3216 * 3 + 5), 3u);
  // A tile of no bytes counts as 1 byte, so the target itself becomes the group size.
  EXPECT_EQ(target_tile_group_size(0, 0, 7), 7u);
  const std::size_t max = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(target_tile_group_size(max, max, max), 1u);  // the sum saturates
  // This sum reaches the maximum exactly, without overflowing, and still gives one tile.
  EXPECT_EQ(target_tile_group_size(max - 1, 1, max), 1u);

  const TileGeometry g(kShape, kTiles);
  const auto groups = partition_tile_groups_for_tile_count(g, 4);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size(), 4u);
  // The second coordinate moves fastest in store order, so the two tiles left over after four are
  // those of the third row.
  EXPECT_EQ(groups[1], (std::vector<TileCoord>{{2, 0}, {2, 1}}));
  // Size 0 is taken as 1, so each of the 6 tiles forms a group.
  EXPECT_EQ(partition_tile_groups_for_tile_count(g, 0).size(), 6u);

  execution::TraceLocalChunkPlanRecommendation plan;
  // A plan with 0 tiles per partition still gives groups of one tile.
  plan.tiles_per_partition = 0;
  plan.max_active_partitions = 3;
  using R = std::pair<std::optional<std::size_t>, std::optional<std::size_t>>;
  EXPECT_EQ(resolve_trace_local_chunk_execution(g, 1, std::nullopt, plan), (R{1, 3}));
  // The caller's 8 cannot raise the plan's 3, the 2 below lowers it, and the 0 after that becomes
  // 1.
  EXPECT_EQ(resolve_trace_local_chunk_execution(g, 1, 8, plan), (R{1, 3}));
  EXPECT_EQ(resolve_trace_local_chunk_execution(g, 1, 2, plan), (R{1, 2}));
  EXPECT_EQ(resolve_trace_local_chunk_execution(g, 1, 0, plan), (R{1, 1}));
  plan.max_active_partitions = 0;
  // A plan limit of 0 is raised to 1 before the two are compared, so the caller's 5 comes down to
  // 1.
  EXPECT_EQ(resolve_trace_local_chunk_execution(g, 1, 5, plan), (R{1, 1}));
  // Without a plan the byte target decides: 6432 bytes are two tiles of 3216, and the limit of 5
  // passes through.
  EXPECT_EQ(resolve_trace_local_chunk_execution(g, 6432, 5, std::nullopt), (R{2, 5}));
  // With neither plan nor target the group size stays empty, which leaves the driver in its
  // tile-by-tile mode; the limit alone does not switch it.
  EXPECT_EQ(resolve_trace_local_chunk_execution(g, std::nullopt, 5, std::nullopt), (R{std::nullopt, 5}));

  // A single zero among other values is not a request for the recommended shape: it is raised to
  // 1, while 64 comes down to 10 and 7.
  EXPECT_EQ(resolve_chunk_shape({64, 64, 0}, kShape), (Shape3{10, 7, 1}));
  // An axis of length 0 still allows a tile size of 1, so no axis of the result is ever 0.
  EXPECT_EQ(resolve_chunk_shape({3, 0, 9}, {0, 0, 0}), (Shape3{1, 1, 1}));
  EXPECT_GT(unix_timestamp_s(), 1600000000u);
}

TEST(Materialize, DerivedManifestAsPythonReadsIt) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, true, 2);
  // The parent path is recorded exactly as passed.
  const fs::path input = (dir / "." / "in.qmvol");
  materialize_processing_volume(input, dir / "out.qmvol", pipeline_of(kFilterAgc), with_tiles(kTiles));
  // The script gets the derived store, the source's root, the input path as passed and the
  // pipeline family, so it can compare the manifest with each of them.
  const std::string cmd = "/usr/bin/python3 " + std::string(QUARVEL_TEST_FIXTURES) +
                          "/processing/derived_manifest.py " + (dir / "out.qmvol").string() + " " + src.root.string() +
                          " " + input.string() + " trace_local";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const auto volume = QmvolReader::open(dir / "out.qmvol").volume();
  ASSERT_TRUE(volume.processing_lineage.has_value());
  // get_if returns null if the lineage holds another pipeline family, so the pointer is checked
  // before it is used.
  const auto* spec = std::get_if<tl::TraceLocalPipelineSpec>(&volume.processing_lineage->pipeline);
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->pipeline, pipeline_of(kFilterAgc));
}

// A derived store's manifest (its lineage, pipeline and identities) is read
// straight from its text, to the value the tree reads.
TEST(Materialize, DerivedManifestIsReadStraightFromItsText) {
  ScratchDir dir;
  write_source_store(dir / "in.qmvol", kShape, kTiles, true, 2);
  materialize_processing_volume(dir / "in.qmvol", dir / "out.qmvol", pipeline_of(kFilterAgc), with_tiles(kTiles));
  // The manifest is taken as the run left it on disk, so the text parsed here is what any later
  // reader of the store gets.
  const std::string text = quarvel_platform::fs::read_file(dir / "out.qmvol" / "manifest.json");
  const auto direct = quarvel_platform::json::try_from_str_fast<storage::qmvol::QmvolManifest>(text);
  ASSERT_TRUE(direct.has_value());
  // Comparing the two readers is not enough on its own: both could drop the lineage and still
  // agree.
  EXPECT_TRUE(direct->volume.processing_lineage.has_value());
  EXPECT_EQ(*direct, quarvel_platform::json::from_str<storage::qmvol::QmvolManifest>(text));
}

}  // namespace
}  // namespace quarvel_seismic_runtime::processing
