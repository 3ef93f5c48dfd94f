/*
 * Checks the tile arithmetic against numbers worked by hand, including clamped, empty and
 * overflowing shapes, and the recommended tile shapes against a table and a separate Python model.
 * For the model, random shapes go through the C++ function while the same inputs are fed to the
 * script, and the two text outputs must be identical.
 */
#include "quarvel_seismic_runtime/storage/tile_geometry.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <unordered_set>

#include <fmt/format.h>

#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_seismic_runtime/storage/tile_recommendation.hpp"

namespace quarvel_seismic_runtime::storage {
namespace {

using Grid = std::array<std::uint64_t, 2>;

TEST(TileGeometry, WorkedExample) {
  const TileGeometry g({10, 7, 50}, {4, 4, 50});
  EXPECT_EQ(g.tile_shape(), (Shape3{4, 4, 50}));
  EXPECT_EQ(g.tile_grid_shape(), (Grid{3, 2}));
  EXPECT_EQ(g.tile_count(), 6u);
  EXPECT_EQ(g.amplitude_tile_len(), 800u);
  EXPECT_EQ(g.amplitude_tile_bytes(), 3200u);
  EXPECT_EQ(g.occupancy_tile_len(), 16u);
  EXPECT_EQ(g.occupancy_tile_bytes(), 16u);
  EXPECT_EQ(g.amplitude_file_bytes(), 19200u);
  EXPECT_EQ(g.occupancy_file_bytes(), 96u);
  // The last tile covers only 2 x 3 traces but still occupies a full tile in the file: its linear
  // index is 2 x 2 + 1 = 5, so its amplitudes start at 5 x 3200 = 16000 and its occupancy at 5 x
  // 16 = 80.
  const TileCoord t{2, 1};
  EXPECT_EQ(g.tile_origin(t), (Grid{8, 4}));
  EXPECT_EQ(g.effective_tile_shape(t), (Shape3{2, 3, 50}));
  EXPECT_EQ(g.tile_linear_index(t), 5u);
  EXPECT_EQ(g.amplitude_byte_range(t), (Range{16000, 19200}));
  EXPECT_EQ(g.occupancy_byte_range(t), (Range{80, 96}));
  EXPECT_EQ(g.tile_extent(t).inline_range(), (Range{8, 10}));
  EXPECT_EQ(g.tile_extent(t).xline_range(), (Range{4, 7}));
  const auto tiles = g.iter_tiles();
  ASSERT_EQ(tiles.size(), 6u);
  // Iteration order must equal storage order, so that walking the tiles visits the file from front
  // to back.
  for (std::size_t n = 0; n < tiles.size(); ++n) EXPECT_EQ(g.tile_linear_index(tiles[n]), n);
  EXPECT_EQ(tiles[2], (TileCoord{1, 0}));
  const auto layout = g.trace_major_layout();
  // Local trace (1, 2) is 1 x 4 + 2 = 6, and its samples start at 6 x 50 = 300.
  EXPECT_EQ(layout.trace_index(1, 2), 6u);
  EXPECT_EQ(layout.occupancy_index(1, 2), 6u);
  EXPECT_EQ(layout.amplitude_trace_offset(1, 2), 300u);
  EXPECT_EQ(layout.samples(), 50u);
}

TEST(TileGeometry, Clamping) {
  struct Row {
    Shape3 shape, requested, tile;
    Grid grid;
    std::uint64_t count;
  };
  // A request of zero rises to 1 and an oversized one falls to the extent. An empty axis keeps a
  // tile size of 1 but gives no grid rows, so there are no tiles to iterate and the sizes do not
  // count as overflowing.
  const Row rows[] = {
      {{10, 7, 50}, {0, 0, 0}, {1, 1, 1}, {10, 7}, 70},
      {{10, 7, 50}, {100, 100, 100}, {10, 7, 50}, {1, 1}, 1},
      {{0, 7, 50}, {4, 4, 50}, {1, 4, 50}, {0, 2}, 0},
      {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0}, 0},
  };
  for (const auto& r : rows) {
    const TileGeometry g(r.shape, r.requested);
    EXPECT_EQ(g.tile_shape(), r.tile);
    EXPECT_EQ(g.tile_grid_shape(), r.grid);
    EXPECT_EQ(g.tile_count(), r.count);
    EXPECT_EQ(g.iter_tiles().size(), r.count);
    EXPECT_FALSE(g.sizes_overflow());
  }
}

TEST(TileGeometry, Sections) {
  const TileGeometry g({10, 7, 50}, {4, 4, 50});
  // Inline 9 lies in tile row 9 / 4 = 2, so both tiles of that row are crossed; its local index
  // below is 9 - 8 = 1.
  EXPECT_EQ(g.section_tiles(SectionAxis::Inline, 9), (std::vector<TileCoord>{{2, 0}, {2, 1}}));
  auto i = g.section_intersection(SectionAxis::Inline, 9, {2, 1});
  ASSERT_TRUE(i);
  EXPECT_EQ(i->local_index, 1u);
  EXPECT_EQ(i->trace_range, (Range{4, 7}));
  EXPECT_EQ(i->trace_len(), 3u);
  EXPECT_EQ(g.section_tiles(SectionAxis::Xline, 6), (std::vector<TileCoord>{{0, 1}, {1, 1}, {2, 1}}));
  // For a crossline the roles swap: the local index is 6 - 4 = 2 and the trace range holds
  // inlines.
  auto x = g.section_intersection(SectionAxis::Xline, 6, {2, 1});
  ASSERT_TRUE(x);
  EXPECT_EQ(x->local_index, 2u);
  EXPECT_EQ(x->trace_range, (Range{8, 10}));
  // Inline 3 belongs to tile row 0, so a tile of row 2 has no part in it.
  EXPECT_FALSE(g.section_intersection(SectionAxis::Inline, 3, {2, 0}));
  EXPECT_FALSE(g.section_intersection(SectionAxis::Inline, 10, {2, 0}));  // past the edge in the last tile
  EXPECT_FALSE(g.section_intersection(SectionAxis::Xline, 3, {0, 1}));
}

TEST(TileGeometry, OverflowingShapesAreReported) {
  const std::uint64_t big = 1ull << 32;
  struct Row {
    Shape3 shape, tile;
    bool overflows;
  };
  // The first tile has 2^64 cells, one past the 64-bit range. The second holds 2^63 samples, which
  // fit until multiplied by 4 bytes. The third has 2^62 tiles of 4 bytes, again 2^64. The last
  // comes to 2^28 tiles of 2^24 bytes, 2^52 in all, and fits.
  const Row rows[] = {
      {{big, big, 1}, {big, big, 1}, true},                              // ti x tx
      {{1ull << 31, 1ull << 31, 2}, {1ull << 31, 1ull << 31, 2}, true},  // x 4
      {{1ull << 42, 1ull << 20, 1}, {1, 1, 1}, true},                    // tile count x bytes
      {{1ull << 20, 1ull << 20, 1024}, {64, 64, 1024}, false},
  };
  for (const auto& r : rows) {
    const TileGeometry g(r.shape, r.tile);
    EXPECT_EQ(g.sizes_overflow(), r.overflows);
    EXPECT_EQ(TileGeometry::overflow_problem(r.shape, r.tile).has_value(), r.overflows);
  }
  EXPECT_EQ(*TileGeometry::overflow_problem({big, big, 1}, {big, big, 1}),
            "tile shape [4294967296, 4294967296, 1] is too large: its byte size overflows 64 bits");
}

TEST(TileCoord, Hashes) {
  // The repeated coordinate must collapse into one entry, while the swapped pair stays distinct.
  std::unordered_set<TileCoord> s{{0, 1}, {1, 0}, {0, 1}};
  EXPECT_EQ(s.size(), 2u);
}

TEST(TileRecommendation, Cases) {
  using qmvol::recommended_default_qmvol_tile_target_mib;
  using qmvol::recommended_qmvol_tile_shape;
  struct Row {
    Shape3 shape;
    std::uint16_t target;
    Shape3 tile;
  };
  // The sample axis stays whole in these rows, and only the trace axes are divided. The first
  // tile, 16 x 16 x 1024 samples of 4 bytes, is exactly 1 MiB. The target is not a strict ceiling:
  // 25 x 28 x 1500 x 4 is 4200000 bytes, slightly above 4 MiB.
  const Row rows[] = {
      {{64, 64, 1024}, 1, {16, 16, 1024}},
      {{200, 300, 1500}, 4, {25, 28, 1500}},
      {{768, 1024, 256}, 8, {64, 128, 256}},
      {{500, 400, 1000}, 4, {42, 25, 1000}},
      {{10, 7, 50}, 4, {10, 7, 50}},
      {{1, 1000, 1000}, 4, {1, 1000, 1000}},
      {{0, 0, 0}, 4, {1, 1, 1}},
      {{10, 7, 50}, 0, {1, 1, 50}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(recommended_qmvol_tile_shape(r.shape, r.target), r.tile) << r.shape[0] << "x" << r.shape[1];
  EXPECT_EQ(recommended_default_qmvol_tile_target_mib({768, 1024, 256}), 8);
  EXPECT_EQ(recommended_default_qmvol_tile_target_mib({500, 400, 1000}), 4);
  EXPECT_EQ(recommended_default_qmvol_tile_target_mib({0, 0, 0}), 4);
  // The trace count of 2^80 would wrap to 0 in 64 bits, yet the expected answer is 8, not the 4 of
  // the empty volume above.
  EXPECT_EQ(recommended_default_qmvol_tile_target_mib({1ull << 40, 1ull << 40, 1}), 8);
  // 4 x ns wraps to 0 without saturation.
  EXPECT_EQ(recommended_qmvol_tile_shape({3, 2, 1ull << 62}, 8), (Shape3{1, 1, 1ull << 62}));
  EXPECT_EQ(recommended_qmvol_tile_shape({3, 2, UINT64_MAX}, 8), (Shape3{1, 1, UINT64_MAX}));
}

}  // namespace
}  // namespace quarvel_seismic_runtime::storage

namespace quarvel_seismic_runtime::storage {
namespace {

// Returns all the script prints. The pipe is opened for reading only, so the input reaches the
// script through a file redirected to its standard input.
std::string run_python(const std::string& script, const std::string& input) {
  // A folder of its own: test runs of other checkouts may share the machine.
  const auto tmp = quarvel_platform::fs::TempDir::create("quarvel-recommender-");
  const std::string in_path = (tmp / "input.txt").string();
  {
    std::FILE* f = std::fopen(in_path.c_str(), "w");
    std::fputs(input.c_str(), f);
    // Closing flushes the buffered text, so the script started below sees the whole input.
    std::fclose(f);
  }
  // Standard error is merged into the output, so a Python traceback shows up in the failed
  // comparison.
  const std::string cmd = "/usr/bin/python3 " + script + " < " + in_path + " 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// An independent model gives the same shapes: a changed term order, tie rule
// or contracted floating point shows up here.
TEST(TileRecommendation, MatchesThePythonModel) {
  // The fixed seed gives the same 240 cases on every run, so a mismatch can be reproduced.
  std::mt19937_64 rng(20240611);
  std::string input, expected;
  for (int k = 0; k < 240; ++k) {
    // The remainders include 0, so empty axes and a zero target can be drawn; the largest values
    // are 300, 300, 4096 and 8.
    const Shape3 shape{rng() % 301, rng() % 301, rng() % 4097};
    const auto target = static_cast<std::uint16_t>(rng() % 9);
    input += fmt::format("{} {} {} {}\n", shape[0], shape[1], shape[2], target);
    const auto t = qmvol::recommended_qmvol_tile_shape(shape, target);
    expected += fmt::format("{} {} {}\n", t[0], t[1], t[2]);
  }
  // One comparison covers all cases, so the script must print one line per input line, in the same
  // order and with the same spacing.
  EXPECT_EQ(run_python(std::string(QUARVEL_TEST_FIXTURES) + "/seismic/tile_recommendation_model.py", input), expected);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::storage
