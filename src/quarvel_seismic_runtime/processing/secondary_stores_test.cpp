/*
 * Checks volume arithmetic from end to end: small stores are written to a scratch directory, run
 * through materialization and section preview, and compared with values computed here from the
 * dense source arrays. The source grid has 10 inlines, 7 crosslines and 50 samples, so a flat
 * trace index is inline * 7 + crossline. Most comparisons are bit for bit, so the expected values
 * must use the same float operations in the same order as the code under test.
 */
#include "quarvel_seismic_runtime/processing/secondary_stores.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"
#include "quarvel_seismic_runtime/processing/section_preview.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {

namespace fs = std::filesystem;
namespace tl = quarvel_seismic::contracts::processing;
using quarvel_seismic_runtime::testing::ScratchDir;
using testing::dense_of;
using testing::error_text;
using testing::pipeline_of;
using testing::same_bits;
using testing::kFilterAgc;
using testing::kShape;
using testing::kTiles;
using testing::with_tiles;
using testing::write_source_store;
using Op = tl::TraceLocalVolumeArithmeticOperator;

// pad goes on both sides of the path, to show that surrounding blanks do not change which store is
// meant.
tl::VolumeArithmetic arithmetic(Op op, const fs::path& path, std::string pad = "") {
  return tl::VolumeArithmetic{op, pad + path.string() + pad};
}

TEST(SecondaryStores, ThePrimaryAsItsOwnSecondary) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, false, 41);
  // A few values at or below the divide threshold.
  struct Row {
    Op op;
    std::function<float(float)> expected;
  };
  // With the store as its own secondary both operands are the same x, so each result depends on x
  // alone. Divide gives 0 where |x| is at most 1e-8, and otherwise x / x, which is 1 for finite x.
  const std::vector<Row> rows = {
      {Op::Add, [](float x) { return x + x; }},
      {Op::Subtract, [](float x) { return x - x; }},
      {Op::Multiply, [](float x) { return x * x; }},
      {Op::Divide, [](float x) { return std::fabs(x) <= 1e-8f ? 0.0f : x / x; }},
  };
  int n = 0;
  for (const auto& row : rows) {
    // Two operations naming the store, once with blanks around: one store.
    const auto p = pipeline_of({arithmetic(row.op, src.root, "  ")});
    // n rises here, so the failure messages below print one more than the number in the file name:
    // out0.qmvol reports 1.
    const fs::path out = dir / ("out" + std::to_string(n++) + ".qmvol");
    const auto got = dense_of(materialize_processing_volume(src.root, out, p, with_tiles(kTiles)).root);
    std::vector<float> want = src.dense.values;
    for (float& x : want) x = row.expected(x);
    EXPECT_TRUE(same_bits(got.values, want)) << n;
    const auto plane = preview_processing_section_plane(src.root, SectionAxis::Inline, 4, p);
    // An inline holds 7 * 50 = 350 values, so inline 4 is the range [1400, 1750) of the dense
    // array.
    EXPECT_TRUE(same_bits(plane.amplitudes, std::vector<float>(want.begin() + 4 * 350, want.begin() + 5 * 350))) << n;
  }
  // The same secondary twice: opened once, both operations read it.
  const auto twice = pipeline_of({arithmetic(Op::Add, src.root), arithmetic(Op::Add, src.root, " ")});
  const auto handle = store::open_store(src.root);
  // The two paths differ only in blanks, and trimming makes them one key.
  EXPECT_EQ(open_secondary_store_readers(handle, kTiles, trace_local_operations(twice)).size(), 1u);
  const auto got =
      dense_of(materialize_processing_volume(src.root, dir / "twice.qmvol", twice, with_tiles(kTiles)).root);
  std::vector<float> want = src.dense.values;
  // The second operation adds the stored x again, not the running result, so 1 becomes 3 and not
  // 4. The brackets follow the order of the operations, since float rounding depends on it.
  for (float& x : want) x = (x + x) + x;
  EXPECT_TRUE(same_bits(got.values, want));
  // No volume arithmetic: no store opened.
  EXPECT_TRUE(
      open_secondary_store_readers(handle, kTiles, std::vector<TraceLocalProcessingOperation>{tl::Envelope{}}).empty());
}

// Materialization requires the secondary to have the primary's tile shape, while a preview reads
// whole sections and does not. Geometry must match in both.
TEST(SecondaryStores, TileShapeAndGeometryChecks) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, false, 42);
  const auto other_tiles = write_source_store(dir / "tiles.qmvol", kShape, {5, 3, 50}, false, 43);
  const auto p = pipeline_of({arithmetic(Op::Subtract, other_tiles.root)});
  EXPECT_EQ(error_text([&] { materialize_processing_volume(src.root, dir / "out.qmvol", p, with_tiles(kTiles)); }),
            "volume arithmetic secondary store '" + other_tiles.root.string() +
                "' tile shape [5, 3, 50] does not match primary [4, 4, 50]");
  EXPECT_FALSE(fs::exists(dir / "out.qmvol"));
  EXPECT_TRUE(fs::exists(dir / "out.qmvol.tmp"));  // the writer was created, then abandoned
  // The preview accepts another tile shape.
  const auto plane = preview_processing_section_plane(src.root, SectionAxis::Xline, 2, p);
  std::vector<float> want;
  // Crossline 2 is fixed, so the plane runs over the 10 inlines with 50 samples each, 500 values
  // in trace order.
  for (std::size_t i = 0; i < 10; ++i)
    for (std::size_t s = 0; s < 50; ++s) want.push_back(src.dense.at(i, 2, s) - other_tiles.dense.at(i, 2, s));
  EXPECT_TRUE(same_bits(plane.amplitudes, want));

  // Another grid: the crossline numbers differ.
  const auto moved =
      write_source_store(dir / "moved.qmvol", kShape, kTiles, false, 44, [](metadata::VolumeMetadata& v) {
        // Shape and tiles stay equal and only the crossline numbers move, so a check of shape
        // alone would let this store through.
        for (auto& x : v.axes.xlines) x += 1000;
      });
  const std::string moved_err = error_text([&] {
    preview_processing_section_plane(src.root, SectionAxis::Inline, 0, pipeline_of({arithmetic(Op::Add, moved.root)}));
  });
  // rfind with position 0 can match only at the start, so this is a prefix test. The middle of the
  // message is left open, since either the compare family or the fingerprint may be what differs.
  EXPECT_EQ(moved_err.rfind("volume arithmetic secondary store '" + moved.root.string() + "' ", 0), 0u) << moved_err;
  EXPECT_NE(moved_err.find("' does not match primary '"), std::string::npos);
  // Another shape.
  const auto smaller = write_source_store(dir / "smaller.qmvol", {10, 6, 50}, kTiles, false, 45);
  EXPECT_NE(error_text([&] {
              preview_processing_section_plane(src.root, SectionAxis::Inline, 0,
                                               pipeline_of({arithmetic(Op::Add, smaller.root)}));
            }).find("does not match primary"),
            std::string::npos);
  // A path naming no store.
  EXPECT_NE(quarvel_seismic_runtime::testing::error_of([&] {
              // Only the presence of an error is checked here, not its wording.
              preview_processing_section_plane(src.root, SectionAxis::Inline, 0,
                                               pipeline_of({arithmetic(Op::Add, dir / "none.qmvol")}));
            }),
            "");
}

TEST(SecondaryStores, DeadSecondaryTracesAndCrops) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, false, 46);
  const auto sec = write_source_store(dir / "sec.qmvol", kShape, kTiles, true, 47);
  // Add and Multiply tell a skipped trace from a zeroed one: with x = 3 and a dead secondary, Add
  // must leave 3 and Multiply must give 0.
  for (Op op : {Op::Add, Op::Multiply}) {
    const auto p = pipeline_of({arithmetic(op, sec.root)});
    const fs::path out = dir / (op == Op::Add ? "add.qmvol" : "mul.qmvol");
    const auto got = dense_of(materialize_processing_volume(src.root, out, p, with_tiles(kTiles)).root);
    // 70 traces are the 10 inlines times 7 crosslines.
    for (std::size_t t = 0; t < 70; ++t)
      for (std::size_t s = 0; s < 50; ++s) {
        const float x = src.dense.values[t * 50 + s], y = sec.dense.values[t * 50 + s];
        const bool dead = sec.occupancy->values[t] == 0;
        // The primary trace is still processed: a dead secondary adds
        // nothing and multiplies to zero.
        const float want = op == Op::Add ? (dead ? x : x + y) : (dead ? 0.0f : x * y);
        // Compared by value and not by bits, so a zero of either sign passes where a dead trace is
        // multiplied.
        ASSERT_EQ(got.values[t * 50 + s], want) << t << "," << s;
      }
  }
  // A crop cuts both stores alike: subtracting the store from itself
  // through a crop gives zeros, adding the other store gives the sum.
  SubvolumeProcessingPipeline crop;
  // Both ends of each range are inclusive. Inline 101 is index 1 and 107 is index 7; crosslines go
  // in steps of 2, so 202 is index 1 and 210 index 5; samples go in steps of 4, so 8 is index 2
  // and 60 index 15.
  crop.crop = {101, 107, 202, 210, 8.0f, 60.0f};  // [1, 8) x [1, 6) x [2, 16)
  crop.trace_local_pipeline = pipeline_of({arithmetic(Op::Add, sec.root)});
  MaterializeOptions options;
  // The crop is 7 x 5 x 14, so these chunks split the inlines 3, 3, 1 and the crosslines 2, 2, 1,
  // leaving partial chunks at both edges.
  options.chunk_shape = {3, 2, 14};
  const auto got = dense_of(materialize_subvolume_processing_volume(src.root, dir / "crop.qmvol", crop, options).root);
  std::vector<float> want;
  for (std::size_t i = 1; i < 8; ++i)
    for (std::size_t x = 1; x < 6; ++x)
      for (std::size_t s = 2; s < 16; ++s) {
        // The occupancy is indexed on the full grid, not the crop: the first cropped trace, inline
        // 1 and crossline 1, is entry 8.
        const bool dead = sec.occupancy->values[i * 7 + x] == 0;
        want.push_back(dead ? src.dense.at(i, x, s) : src.dense.at(i, x, s) + sec.dense.at(i, x, s));
      }
  EXPECT_TRUE(same_bits(got.values, want));
}

}  // namespace
}  // namespace quarvel_seismic_runtime::processing
