/*
 * Checks the halo block against the dense volume it was cut from, and the index helpers against
 * small buffers filled by hand. The first test writes a store for each table row, loads the block
 * of one tile and compares its extents, tile offset, samples and dead flags with the row and the
 * source. The second needs no store: its sample values equal their own indices, so a wrong offset
 * shows up as a wrong value.
 */
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"
#include "quarvel_seismic_runtime/processing/neighborhood_trace_matrix.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {
namespace {
namespace neighborhood_trace_matrix_test {

using processing::testing::error_text;
using processing::testing::write_source_store;
using quarvel_seismic_runtime::testing::ScratchDir;
using storage::Shape3;
using storage::TileCoord;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(NeighborhoodTraceMatrix, HaloIsClippedAndHoldsTheVolumeTraces) {
  struct Row {
    std::string name;
    Shape3 shape, tiles;
    TileCoord tile;
    std::uint64_t inline_stepout, xline_stepout;
    bool occupancy;
    // Expected block: first inline, first crossline, inline count, crossline count.
    std::array<std::uint64_t, 4> block;
    // Tile origin minus block start: the middle tile begins at (4, 3) and its block at (2, 2),
    // which gives {2, 1}.
    std::array<std::uint64_t, 2> center;
  };
  // For the padded corner, tile (2, 1) starts at (8, 4) and holds 2 by 3 real traces. Stepouts 2
  // and 1 extend it back to (6, 3), and the volume edge stops it at 10 and 7, leaving 4 by 4. With
  // the largest stepouts, plain addition would wrap around.
  const std::vector<Row> rows = {
      {"single tile", {5, 4, 6}, {5, 4, 6}, {0, 0}, 1, 1, false, {0, 0, 5, 4}, {0, 0}},
      {"first corner tile", {10, 7, 6}, {4, 4, 6}, {0, 0}, 2, 1, true, {0, 0, 6, 5}, {0, 0}},
      {"middle tile", {12, 7, 6}, {4, 3, 6}, {1, 1}, 2, 1, true, {2, 2, 8, 5}, {2, 1}},
      {"last corner tile, padded", {10, 7, 6}, {4, 4, 6}, {2, 1}, 2, 1, false, {6, 3, 4, 4}, {2, 1}},
      {"stepout beyond the volume", {10, 7, 6}, {4, 4, 6}, {1, 0}, 100, 100, true, {0, 0, 10, 7}, {4, 0}},
      {"largest stepouts", {10, 7, 6}, {4, 4, 6}, {2, 1}, kMax, kMax, true, {0, 0, 10, 7}, {8, 4}},
      {"inline halo only", {10, 7, 6}, {4, 4, 6}, {1, 1}, 1, 0, false, {3, 4, 6, 3}, {1, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScratchDir dir;
    const auto src = write_source_store(dir / "in.qmvol", r.shape, r.tiles, r.occupancy, 5);
    const auto reader = storage::qmvol::QmvolReader::open(src.root);
    const auto& g = reader.tile_geometry();
    const auto origin = g.tile_origin(r.tile);
    // The loader expects the traces really present, not the nominal tile size, which is larger for
    // a tile cut off by the volume edge.
    const Shape3 eff = g.effective_tile_shape(r.tile);
    const NeighborhoodTraceMatrix m =
        load_neighborhood_trace_matrix(reader, origin, {eff[0], eff[1]}, {24.0f, r.inline_stepout, r.xline_stepout});
    EXPECT_EQ(m.inline_count, r.block[2]);
    EXPECT_EQ(m.xline_count, r.block[3]);
    EXPECT_EQ(m.sample_count, r.shape[2]);
    EXPECT_EQ(m.center_inline_offset, r.center[0]);
    EXPECT_EQ(m.center_xline_offset, r.center[1]);
    // Stops here on a wrong size, because the slices below index into this buffer.
    ASSERT_EQ(m.amplitudes.size(), m.inline_count * m.xline_count * m.sample_count);
    EXPECT_EQ(m.occupancy.has_value(), r.occupancy);
    for (std::uint64_t i = 0; i < m.inline_count; ++i) {
      for (std::uint64_t x = 0; x < m.xline_count; ++x) {
        // Position of the block trace in the whole volume, used to find the same trace in the
        // dense source.
        const std::uint64_t gi = r.block[0] + i, gx = r.block[1] + x;
        const auto trace = m.trace_slice(i, x);
        ASSERT_EQ(trace.size(), r.shape[2]);
        EXPECT_EQ(0, std::memcmp(trace.data(), src.dense.values.data() + (gi * r.shape[1] + gx) * r.shape[2],
                                 trace.size() * sizeof(float)));
        const bool dead = src.occupancy && src.occupancy->values[gi * r.shape[1] + gx] == 0;
        EXPECT_EQ(m.is_unoccupied(i, x), dead) << i << "," << x;
      }
    }
  }
}

TEST(NeighborhoodTraceMatrix, IndexHelpersRefuseOutOfBoundsTraces) {
  NeighborhoodTraceMatrix m;
  m.inline_count = 2;
  m.xline_count = 3;
  m.sample_count = 4;
  m.amplitudes.assign(24, 0.0f);
  for (std::size_t k = 0; k < m.amplitudes.size(); ++k) m.amplitudes[k] = static_cast<float>(k);
  // (1 * 3 + 2) * 4 = 20, the start of the last trace.
  EXPECT_EQ(m.trace_offset(1, 2), 20u);
  EXPECT_EQ(m.trace_slice(1, 2)[0], 20.0f);
  EXPECT_EQ(m.trace_slice_at_offset(m.trace_offset(0, 1))[3], 7.0f);
  EXPECT_EQ(error_text([&] { m.trace_slice(2, 0); }), "neighborhood trace (2, 0) is out of bounds for [2, 3]");
  // Offset 12 would still lie inside the buffer, so only the check on the crossline index itself
  // can refuse this one.
  EXPECT_EQ(error_text([&] { m.trace_slice(0, 3); }), "neighborhood trace (0, 3) is out of bounds for [2, 3]");
  EXPECT_FALSE(m.is_unoccupied(1, 1));  // no occupancy: all live

  // One byte for each of the 2 by 3 traces. Only 0 means dead, so the 7 at trace (1, 2) counts as
  // live.
  m.occupancy = std::vector<std::uint8_t>{1, 0, 1, 1, 1, 7};
  EXPECT_TRUE(m.is_unoccupied(0, 1));
  EXPECT_FALSE(m.is_unoccupied(1, 2));
  EXPECT_FALSE(is_unoccupied(m.occupancy, 6));  // beyond the bytes counts as live
  EXPECT_FALSE(is_unoccupied(std::nullopt, 0));

  SectionPlane plane;
  plane.traces = 2;
  plane.samples = 3;
  plane.amplitudes = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(plane_trace_offset(plane, 1), 3u);
  EXPECT_EQ(plane_trace_slice(plane, 1)[2], 5.0f);
  EXPECT_EQ(plane_trace_slice_at_offset(plane, 0)[1], 1.0f);
  EXPECT_EQ(error_text([&] { plane_trace_slice(plane, 2); }), "section trace 2 is out of bounds for trace count 2");
}

}  // namespace neighborhood_trace_matrix_test
}  // namespace
}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
