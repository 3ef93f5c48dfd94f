/*
 * Runs the materializer on small stores in scratch folders and reads the results back. The
 * validation table checks the error texts without touching the disk. The remaining tests cover
 * tiling, occupancy, lineage and progress, the life of the temporary prefix store, a sample
 * interval of 0, and extreme shapes and stepouts. Where possible, the expected values come from a
 * second route: a store in one big tile, a doubled result, or a direct loop over the source
 * samples. Tests that run a prefix must use the tile shape the prefix run picks by itself, or that
 * run fails.
 */
#include "quarvel_seismic_runtime/processing/neighborhood_materialize.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {
namespace {
namespace neighborhood_materialize_test {

namespace fs = std::filesystem;
namespace pr = quarvel_seismic::contracts::processing;
using processing::testing::dense_of;
using processing::testing::error_text;
using processing::testing::pipeline_with;
using processing::testing::same_bits;
using processing::testing::write_source_store;
using quarvel_seismic_runtime::testing::ScratchDir;
using storage::Shape3;
using storage::qmvol::QmvolReader;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
// What error_text gives when nothing is thrown, so success can be compared like any other expected
// text.
const std::string kOk = "<no error>";
const Shape3 kShape{9, 7, 40};
// Splits 9 inlines into 4, 4, 1 and 7 crosslines into 3, 3, 1. That makes nine tiles, with partly
// filled ones on both far edges.
const Shape3 kTiles{4, 3, 40};

// Looks at direct children only. The match on ".prefix." also finds the writer's staging folder,
// whose name is the temporary store's with ".tmp" added, so an empty result covers both kinds of
// leftovers.
std::vector<fs::path> prefix_stores(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".prefix.") != std::string::npos) found.push_back(e.path());
  return found;
}

TEST(NeighborhoodValidation, Table) {
  using L = SeismicLayout;
  const PostStackNeighborhoodWindow ok{24.0f, 1, 1};
  struct Row {
    std::string name;
    PostStackNeighborhoodProcessingPipeline pipeline;
    L layout;
    std::string error;
  };
  // pipeline_with builds pipelines with one operation, so the tables for two and for none are made
  // by editing its result.
  auto two = pipeline_with(pr::Similarity{ok});
  two.operations.push_back(pr::Dip{ok, NeighborhoodDipOutput::Azimuth});
  auto none = pipeline_with(pr::Similarity{ok});
  none.operations.clear();
  // The bad part is the AGC setting of 0 in the prefix. The neighbourhood operation itself is
  // valid, so the error has to come from the trace-local validator; the row takes its expected
  // text from that validator instead of repeating it.
  const auto bad_prefix = pipeline_with(pr::Similarity{ok}, processing::testing::Ops{pr::AgcRms{0.0f}});
  // The table covers both sides of each limit: gates of 10000 and 10001, and stepouts with one
  // zero and with two. NaN has its own row because it fails every comparison and needs the finite
  // check.
  const std::vector<Row> rows = {
      {"post-stack 2D", pipeline_with(pr::Similarity{ok}), L::PostStack2D, kOk},
      {"post-stack 3D, statistics", pipeline_with(pr::LocalVolumeStats{ok, LocalVolumeStatistic::Rms}), L::PostStack3D,
       kOk},
      {"prestack", pipeline_with(pr::Similarity{ok}), L::PreStack3DOffset,
       "post-stack neighborhood processing requires post-stack layout, found PreStack3DOffset"},
      {"no operator", none, L::PostStack3D,
       "post-stack neighborhood processing currently requires exactly one operator, found 0"},
      {"two operators", two, L::PostStack3D,
       "post-stack neighborhood processing currently requires exactly one operator, found 2"},
      {"gate 0", pipeline_with(pr::Similarity{{0.0f, 1, 1}}), L::PostStack3D,
       "post-stack neighborhood gate_ms must be finite and > 0, found 0"},
      {"negative gate", pipeline_with(pr::Similarity{{-4.0f, 1, 1}}), L::PostStack3D,
       "post-stack neighborhood gate_ms must be finite and > 0, found -4"},
      {"NaN gate", pipeline_with(pr::Dip{{kNaN, 1, 1}, NeighborhoodDipOutput::Inline}), L::PostStack3D,
       "post-stack neighborhood gate_ms must be finite and > 0, found NaN"},
      {"gate 10000", pipeline_with(pr::Similarity{{10000.0f, 1, 1}}), L::PostStack3D, kOk},
      {"gate 10001", pipeline_with(pr::Similarity{{10001.0f, 1, 1}}), L::PostStack3D,
       "post-stack neighborhood gate_ms must be <= 10000, found 10001"},
      {"stepouts 0 and 1", pipeline_with(pr::Similarity{{24.0f, 0, 1}}), L::PostStack3D, kOk},
      {"stepouts 0 and 0", pipeline_with(pr::Similarity{{24.0f, 0, 0}}), L::PostStack3D,
       "post-stack neighborhood stepout must be non-zero on at least one lateral axis"},
      {"bad prefix", bad_prefix, L::PostStack3D,
       error_text([&] { processing::validate_processing_pipeline(*bad_prefix.trace_local_pipeline); })},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(
        error_text([&] { validate_post_stack_neighborhood_processing_pipeline_for_layout(r.pipeline, r.layout); }),
        r.error);
  }
  EXPECT_FALSE(rows.back().error.empty());
}

TEST(NeighborhoodMaterialize, TilesSeeAcrossTheirBordersAndKeepTheSourceGrid) {
  ScratchDir dir;
  const auto tiled = write_source_store(dir / "tiled.qmvol", kShape, kTiles, true, 11);
  // Same shape and seed as the tiled store, so the samples agree and only the tiling differs.
  const auto whole = write_source_store(dir / "whole.qmvol", kShape, kShape, true, 11);
  // The dip stepouts of 5 and 4 are larger than a 4 x 3 tile. From inline 8, in the third row of
  // tiles, the window reaches back to inline 3 in the first row, so loading just the adjacent
  // tiles would not be enough.
  const std::vector<pr::PostStackNeighborhoodProcessingOperation> ops = {
      pr::Similarity{{12.0f, 2, 1}},
      pr::LocalVolumeStats{{24.0f, 1, 2}, LocalVolumeStatistic::Variance},
      pr::Dip{{24.0f, 5, 4}, NeighborhoodDipOutput::Inline},
  };
  for (std::size_t k = 0; k < ops.size(); ++k) {
    SCOPED_TRACE(k);
    const auto pipeline = pipeline_with(ops[k]);
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    processing::MaterializeOptions asks_other_tiles;
    // A chunk shape the neighbourhood step must ignore: the output is checked further down to have
    // the source's 4 x 3 tiles.
    asks_other_tiles.chunk_shape = {2, 2, 40};
    const fs::path out = dir / ("tiled." + std::to_string(k) + ".qmvol");
    materialize_post_stack_neighborhood_processing_volume_with_progress(
        tiled.root, out, pipeline, asks_other_tiles,
        [&](std::size_t c, std::size_t t) { progress.emplace_back(c, t); });
    const fs::path reference = dir / ("whole." + std::to_string(k) + ".qmvol");
    materialize_post_stack_neighborhood_processing_volume(whole.root, reference, pipeline, {});
    // A tile sees its neighbours in the adjacent tiles: the same values as one big tile.
    EXPECT_TRUE(same_bits(dense_of(out).values, dense_of(reference).values));
    const QmvolReader reader = QmvolReader::open(out);
    EXPECT_EQ(reader.tile_geometry().tile_shape(), kTiles);
    EXPECT_EQ(progress.size(), 9u);  // 3 x 3 tiles
    EXPECT_EQ(progress.back(), (std::pair<std::size_t, std::size_t>{9, 9}));
    // Both stores share one tile grid, so the occupancy files can be compared byte by byte.
    EXPECT_EQ(quarvel_platform::fs::read_file(out / "occupancy.bin"),
              quarvel_platform::fs::read_file(tiled.root / "occupancy.bin"));
    const auto& volume = reader.volume();
    EXPECT_EQ(volume.kind, metadata::DatasetKind::Derived);
    ASSERT_TRUE(volume.processing_lineage);
    // Without a prefix the direct parent is the source store itself. With one it is the temporary
    // store, as the prefix test checks.
    EXPECT_EQ(volume.processing_lineage->parent_store, tiled.root);
    EXPECT_EQ(volume.processing_lineage->parent_store_id, "store-1");
    const auto* spec = std::get_if<pr::PostStackNeighborhoodPipelineSpec>(&volume.processing_lineage->pipeline);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->pipeline, pipeline);
  }
  // Dead traces stay zero.
  const auto values = dense_of(dir / "tiled.0.qmvol");
  // The first 40 values are trace (0, 0), which the source marks as dead. Store 0 holds the
  // similarity result.
  for (std::size_t s = 0; s < 40; ++s) EXPECT_EQ(values.values[s], 0.0f);
}

// Occupancy is copied and not made up: a source that has none must give an output with neither the
// flag nor the file.
TEST(NeighborhoodMaterialize, SourceWithoutOccupancyGivesStoreWithout) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, false, 3);
  materialize_post_stack_neighborhood_processing_volume(src.root, dir / "out.qmvol",
                                                        pipeline_with(pr::Similarity{{24.0f, 1, 1}}), {});
  EXPECT_FALSE(processing::reader_has_occupancy(QmvolReader::open(dir / "out.qmvol")));
  EXPECT_FALSE(fs::exists(dir / "out.qmvol" / "occupancy.bin"));
}

TEST(NeighborhoodMaterialize, PrefixRunsThroughATemporaryStoreThatIsRemoved) {
  ScratchDir dir;
  // Default options leave the chunk shape at zeros, so the prefix run resolves its own. The source
  // has to be tiled in just that shape, because the prefix run refuses a source with another one.
  const Shape3 automatic = processing::resolve_chunk_shape({0, 0, 0}, kShape);
  const auto src = write_source_store(dir / "in.qmvol", kShape, automatic, true, 4);
  const processing::testing::Ops scale{pr::AmplitudeScalar{2.0f}};
  const auto pipeline = pipeline_with(pr::LocalVolumeStats{{24.0f, 1, 1}, LocalVolumeStatistic::Mean}, scale);
  materialize_post_stack_neighborhood_processing_volume(src.root, dir / "out.qmvol", pipeline, {});
  EXPECT_TRUE(prefix_stores(dir.path()).empty());
  // The mean of doubled amplitudes is twice the mean, exactly.
  materialize_post_stack_neighborhood_processing_volume(src.root, dir / "plain.qmvol",
                                                        pipeline_with(pr::LocalVolumeStats{{24.0f, 1, 1}}), {});
  const auto doubled = dense_of(dir / "out.qmvol").values;
  const auto plain = dense_of(dir / "plain.qmvol").values;
  ASSERT_EQ(doubled.size(), plain.size());
  // Exact equality is fair because multiplying by 2 changes only the exponent of a float. Each sum
  // and the final division scale along with it and round the same way.
  for (std::size_t k = 0; k < plain.size(); ++k) ASSERT_EQ(doubled[k], 2.0f * plain[k]) << k;
  // The lineage names the temporary store, which is gone, and holds the whole pipeline.
  const auto volume = QmvolReader::open(dir / "out.qmvol").volume();
  ASSERT_TRUE(volume.processing_lineage);
  // The lineage is written while the temporary store exists and is not altered afterwards. Its
  // name, folder and id can still be checked here although the store itself has been removed.
  const fs::path parent = volume.processing_lineage->parent_store;
  EXPECT_EQ(parent.parent_path(), dir.path());
  EXPECT_EQ(parent.filename().string().rfind("out.prefix.", 0), 0u);
  EXPECT_EQ(parent.extension(), ".qmvol");
  EXPECT_FALSE(fs::exists(parent));
  EXPECT_NE(volume.processing_lineage->parent_store_id, "store-1");
  const auto* spec = std::get_if<pr::PostStackNeighborhoodPipelineSpec>(&volume.processing_lineage->pipeline);
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->pipeline, pipeline);

  // A failing neighbourhood step (the output exists) also removes it.
  EXPECT_EQ(error_text([&] {
              materialize_post_stack_neighborhood_processing_volume(src.root, dir / "out.qmvol", pipeline, {});
            }),
            "<not a message>: store root already exists: " + (dir / "out.qmvol").string());
  EXPECT_TRUE(prefix_stores(dir.path()).empty());
  // So does a failing prefix: the source's tiles are not the shape asked for.
  const auto odd = write_source_store(dir / "odd.qmvol", kShape, kTiles, false, 4);
  EXPECT_EQ(error_text([&] {
              materialize_post_stack_neighborhood_processing_volume(odd.root, dir / "o.qmvol", pipeline, {});
            }),
            "reader and writer geometry mismatch");
  EXPECT_EQ(prefix_stores(dir.path()), std::vector<fs::path>{});
  // The prefix failed first, so the writer for the real output was never created.
  EXPECT_FALSE(fs::exists(dir / "o.qmvol"));
}

TEST(NeighborhoodMaterialize, ATakenPrefixNameIsLeftAlone) {
  ScratchDir dir;
  const Shape3 automatic = processing::resolve_chunk_shape({0, 0, 0}, kShape);
  const auto src = write_source_store(dir / "in.qmvol", kShape, automatic, false, 4);
  const std::uint64_t now = processing::unix_timestamp_s();
  std::vector<fs::path> taken;
  // The temporary name contains the clock's second, which the test cannot know in advance. It
  // occupies the names for now and the next three seconds, so that the call meets one of them.
  for (std::uint64_t t = now; t < now + 4; ++t) {
    taken.push_back(dir / ("out.prefix." + std::to_string(t) + ".qmvol"));
    fs::create_directories(taken.back());
    quarvel_platform::fs::write_file(taken.back() / "keep", "mine");
  }
  const auto pipeline =
      pipeline_with(pr::Similarity{{24.0f, 1, 1}}, processing::testing::Ops{pr::AmplitudeScalar{2.0f}});
  const std::string text = error_text(
      [&] { materialize_post_stack_neighborhood_processing_volume(src.root, dir / "out.qmvol", pipeline, {}); });
  // Compares the beginning of the text only, since the second that was hit is not known.
  EXPECT_EQ(text.rfind("<not a message>: store root already exists: " + (dir / "out.prefix.").string(), 0), 0u) << text;
  // The marker file shows that the folders were not emptied or recreated. Removing the temporary
  // path without first asking whether it was taken would delete one of them.
  for (const auto& t : taken) EXPECT_EQ(quarvel_platform::fs::read_file(t / "keep"), "mine");
  EXPECT_FALSE(fs::exists(dir / "out.qmvol"));
}

// A recorded interval of 0: every gate spans the whole trace, so an extreme
// is that of every sample of the live traces within the stepouts, the same
// at each sample of a trace.
TEST(NeighborhoodMaterialize, ZeroSampleIntervalRunsWithWholeTraceGates) {
  ScratchDir dir;
  // The tiles a prefix run chooses, so that its store matches the source's.
  const Shape3 automatic = processing::resolve_chunk_shape({0, 0, 0}, kShape);
  const auto src = write_source_store(dir / "in.qmvol", kShape, automatic, true, 4,
                                      [](metadata::VolumeMetadata& v) { v.source.sample_interval_us = 0; });
  const auto& in = src.dense;
  // The dense occupancy has one flag per trace in inline-major order, hence the factor of
  // kShape[1].
  const auto live = [&](std::uint64_t i, std::uint64_t x) { return src.occupancy->values[i * kShape[1] + x] != 0; };
  // One run: which extreme, how far the window reaches on each axis, and whether amplitudes are
  // doubled first. The stepouts differ between cases, so swapped axes would show up as wrong
  // values.
  struct Case {
    const char* name;
    LocalVolumeStatistic statistic;
    std::uint64_t inline_stepout, xline_stepout;
    bool prefix;  // an amplitude scalar of 2 first
  };
  const Case cases[] = {
      {"maximum", LocalVolumeStatistic::Maximum, 1, 1, false},
      {"minimum", LocalVolumeStatistic::Minimum, 2, 0, false},
      {"maximum after a prefix", LocalVolumeStatistic::Maximum, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PostStackNeighborhoodWindow window{24.0f, c.inline_stepout, c.xline_stepout};
    const pr::PostStackNeighborhoodProcessingOperation op = pr::LocalVolumeStats{window, c.statistic};
    const auto pipeline = c.prefix ? pipeline_with(op, processing::testing::Ops{pr::AmplitudeScalar{2.0f}})
                                   : pipeline_with(op);
    const fs::path out = dir / (std::string(c.name) + ".qmvol");
    ASSERT_EQ(error_text([&] { materialize_post_stack_neighborhood_processing_volume(src.root, out, pipeline, {}); }),
              kOk);
    const auto got = dense_of(out);
    const bool minimum = c.statistic == LocalVolumeStatistic::Minimum;
    const float scale = c.prefix ? 2.0f : 1.0f;
    for (std::uint64_t i = 0; i < kShape[0]; ++i)
      for (std::uint64_t x = 0; x < kShape[1]; ++x) {
        // A dead centre trace stays 0 whatever its neighbours hold.
        float expected = 0.0f;
        if (live(i, x)) {
          bool first = true;
          const std::uint64_t i_end = std::min(i + c.inline_stepout, kShape[0] - 1);
          const std::uint64_t x_end = std::min(x + c.xline_stepout, kShape[1] - 1);
          // Subtracting no more than i keeps the unsigned index from wrapping: with i = 1 and a
          // stepout of 2 the loop starts at 0. The upper ends are cut to the last inline and
          // crossline in the same way.
          for (std::uint64_t ni = i - std::min(i, c.inline_stepout); ni <= i_end; ++ni)
            for (std::uint64_t nx = x - std::min(x, c.xline_stepout); nx <= x_end; ++nx) {
              if (!live(ni, nx)) continue;
              for (std::uint64_t t = 0; t < kShape[2]; ++t) {
                // The prefix scales samples before the extreme is taken, so the reference does the
                // same.
                const float v = in.at(ni, nx, t) * scale;
                // The first live sample seeds the value. Starting from 0 instead would give a
                // wrong maximum where all samples are negative and a wrong minimum where all are
                // positive.
                expected = first ? v : (minimum ? std::min(expected, v) : std::max(expected, v));
                first = false;
              }
            }
        }
        // No expected value depends on t, because a gate over the whole trace sees the same
        // samples from each centre.
        for (std::uint64_t t = 0; t < kShape[2]; ++t) ASSERT_EQ(got.at(i, x, t), expected) << i << " " << x << " " << t;
      }
  }
  // Similarity and dip run too, to finite values; no temporary store stays.
  using Op = pr::PostStackNeighborhoodProcessingOperation;
  // No reference values here. The point is that an interval of 0 must not lead to NaN or infinity
  // through a division or a product with the gate.
  for (const Op& op : {Op{pr::Similarity{{24.0f, 1, 1}}}, Op{pr::Dip{{24.0f, 1, 1}, NeighborhoodDipOutput::AbsDip}}}) {
    const fs::path out = dir / ("attr-" + std::string(pr::operator_id(op)) + ".qmvol");
    ASSERT_EQ(error_text(
                  [&] { materialize_post_stack_neighborhood_processing_volume(src.root, out, pipeline_with(op), {}); }),
              kOk);
    for (const float v : dense_of(out).values) ASSERT_TRUE(std::isfinite(v));
  }
  EXPECT_TRUE(prefix_stores(dir.path()).empty());
}

TEST(NeighborhoodMaterialize, TempStorePathNaming) {
  // The clock may tick between this reading and the call below, so the name may carry this second
  // or the next one.
  const std::string now = std::to_string(processing::unix_timestamp_s());
  const fs::path a = unique_temp_store_path("/data/out.qmvol", "prefix");
  EXPECT_EQ(a.parent_path(), fs::path("/data"));
  EXPECT_TRUE(a.filename().string() == "out.prefix." + now + ".qmvol" ||
              a.filename().string() == "out.prefix." + std::to_string(std::stoull(now) + 1) + ".qmvol")
      << a;
  EXPECT_EQ(unique_temp_store_path("store", "prefix").parent_path(), fs::path("."));
  EXPECT_EQ(unique_temp_store_path("store", "prefix").filename().string().rfind("store.prefix.", 0), 0u);
  // The root path has no file name and so no stem. The next path has a stem whose bytes are not
  // valid UTF-8. Both fall back to "derived", which keeps the built name printable.
  EXPECT_EQ(unique_temp_store_path("/", "prefix").filename().string().rfind("derived.prefix.", 0), 0u);
  EXPECT_EQ(unique_temp_store_path("a/\xff\xfe.qmvol", "prefix").filename().string().rfind("derived.prefix.", 0), 0u);
}

}  // namespace neighborhood_materialize_test
}  // namespace
}  // namespace quarvel_seismic_runtime::post_stack_neighborhood

namespace quarvel_seismic_runtime::post_stack_neighborhood {
namespace {
namespace neighborhood_materialize_test {

// Covers the smallest shapes, where windows are cut on every side, together with the largest
// stepouts, where adding a stepout to a trace index would overflow unless it is clamped first.
// With one sample per trace, lag 0 is the only one that fits, and the 10000 ms gate shrinks to
// that sample.
TEST(NeighborhoodMaterialize, TinyStoresAndHugeWindows) {
  ScratchDir dir;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Row {
    std::string name;
    Shape3 shape;
    pr::PostStackNeighborhoodProcessingOperation op;
  };
  const std::vector<Row> rows = {
      {"one trace, similarity", {1, 1, 5}, pr::Similarity{{24.0f, 1, 1}}},
      {"one trace, dip", {1, 1, 5}, pr::Dip{{24.0f, kMax, kMax}, NeighborhoodDipOutput::AbsDip}},
      {"one sample, dip", {3, 3, 1}, pr::Dip{{10000.0f, 1, 1}, NeighborhoodDipOutput::Azimuth}},
      {"one sample, maximum", {3, 3, 1}, pr::LocalVolumeStats{{4.0f, kMax, 0}, LocalVolumeStatistic::Maximum}},
      {"largest stepouts, variance",
       {5, 4, 6},
       pr::LocalVolumeStats{{10000.0f, kMax, kMax}, LocalVolumeStatistic::Variance}},
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(rows[k].name);
    const auto src =
        write_source_store(dir / ("in." + std::to_string(k) + ".qmvol"), rows[k].shape, rows[k].shape, false, 9);
    const fs::path out = dir / ("out." + std::to_string(k) + ".qmvol");
    materialize_post_stack_neighborhood_processing_volume(src.root, out, pipeline_with(rows[k].op), {});
    const auto values = dense_of(out).values;
    ASSERT_EQ(values.size(), src.dense.values.size());
    // The window limits and the random samples leave no simple expected value, so the check is
    // that nothing turned into NaN or infinity.
    for (const float v : values) EXPECT_TRUE(std::isfinite(v));
  }
  // A lone trace has no neighbour: similarity 0.
  for (const float v : dense_of(dir / "out.0.qmvol").values) EXPECT_EQ(v, 0.0f);
}

}  // namespace neighborhood_materialize_test
}  // namespace
}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
