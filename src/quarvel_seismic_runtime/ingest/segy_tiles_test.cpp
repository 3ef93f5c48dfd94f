// The tile-by-tile import: its stores byte for byte against the in-memory
// load written through write_dense_volume, whatever the trace order, the
// tiling and the number of workers; sparse stores against their ordered
// twin and the fill; the bundle from the headers read once; the content
// hash streamed while the tiles are written.

#include "quarvel_seismic_runtime/ingest/segy_tiles.hpp"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <filesystem>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/hash/content_hash.hpp"
#include "quarvel_platform/hash/streamed_tree_hash.hpp"
#include "quarvel_seismic_runtime/ingest/ingest_test_support.hpp"
#include "quarvel_seismic_runtime/ingest/segy.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::ingest {
namespace {

namespace fsys = std::filesystem;
using quarvel_platform::fs::read_file;
using testing::as_values;
using testing::expected_bytes;
using testing::ScratchDir;
using testing::segy_fixture;

// "amplitude.bin" of the store the in-memory path writes: the whole volume
// decoded into one array, then written tile by tile by write_dense_volume.
std::string in_memory_amplitudes(const std::string& name, const Shape3& tile_shape, const fsys::path& root) {
  SourceVolume v = load_source_volume_with_options(segy_fixture(name), {});
  const Shape3 shape = v.data.shape;
  auto writer = storage::qmvol::QmvolWriter::create(
      root, source_volume_metadata(std::move(v.source), shape, std::move(v.axes), std::nullopt, std::nullopt),
      tile_shape, false);
  storage::write_dense_volume(writer, v.data, std::nullopt);
  writer.finalize();
  return read_file(root / "amplitude.bin");
}

IngestOptions tiled(Shape3 chunk, float fill = 0.0f) {
  IngestOptions o;
  o.chunk_shape = chunk;
  o.sparse_survey_policy = SparseSurveyPolicy::regularize_to_dense(fill);
  return o;
}

TEST(SegyTiles, DenseStoresAreTheInMemoryPathsWhateverTheOrderTilingAndWorkers) {
  ScratchDir dir;
  struct Case {
    std::string name, ordered;
    Shape3 shape;
  };
  const Case cases[] = {{"main_big", "main_big", {3, 4, 6}},
                        {"main_little", "main_big", {3, 4, 6}},
                        {"long_5x7", "long_5x7", {5, 7, 600}},
                        {"long_5x7_shuffled", "long_5x7", {5, 7, 600}}};
  int n = 0;
  for (const Case& c : cases) {
    const std::uint64_t ns = c.shape[2];
    for (const Shape3& tile : {Shape3{1, 1, ns}, Shape3{2, 3, ns}, Shape3{4, 4, ns}, c.shape}) {
      const std::string reference = in_memory_amplitudes(c.ordered, tile, dir / ("ref" + std::to_string(n++)));
      for (int workers : {1, 4}) {
        SCOPED_TRACE(c.name + " tile " + std::to_string(tile[0]) + "x" + std::to_string(tile[1]) + " workers " +
                     std::to_string(workers));
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(workers));
        const fsys::path root = dir / ("s" + std::to_string(n++));
        store::StoreHandle h = ingest_segy(segy_fixture(c.name), root, tiled(tile));
        EXPECT_EQ(h.manifest.tile_shape, resolve_chunk_shape(tile, c.shape));
        EXPECT_EQ(read_file(root / "amplitude.bin"), reference);
        EXPECT_FALSE(fsys::exists(root / "occupancy.bin"));
        auto reader = storage::qmvol::QmvolReader::open(root);
        EXPECT_EQ(storage::read_dense_volume(reader).values, as_values<float>(expected_bytes(c.name, ".cube.f32")));
        // The bundle keeps each file's own headers, in its own order.
        EXPECT_EQ(read_file(root / "segy-export" / "trace-headers.bin"), expected_bytes(c.name, ".trace-headers.bin"));
        EXPECT_EQ(read_file(root / "segy-export" / "trace-index.bin"), expected_bytes(c.name, ".trace-index.bin"));
      }
    }
  }
}

TEST(SegyTiles, SparseStoresHoldTheFillWhateverTheOrderTilingAndWorkers) {
  ScratchDir dir;
  const std::vector<float> cube = as_values<float>(expected_bytes("long_sparse_5x7", ".cube.f32"));
  const std::string occupied = expected_bytes("long_sparse_5x7", ".occupancy.u8");
  int n = 0;
  for (float fill : {0.0f, -999.25f}) {
    for (const Shape3& tile : {Shape3{1, 1, 600}, Shape3{2, 3, 600}, Shape3{5, 7, 600}}) {
      std::string amplitudes, occupancy;
      for (const char* name : {"long_sparse_5x7", "long_sparse_5x7_shuffled"})
        for (int workers : {1, 4}) {
          SCOPED_TRACE(std::string(name) + " fill " + std::to_string(fill) + " tile " + std::to_string(tile[0]) + "x" +
                       std::to_string(tile[1]) + " workers " + std::to_string(workers));
          tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(workers));
          const fsys::path root = dir / ("s" + std::to_string(n++));
          ingest_segy(segy_fixture(name), root, tiled(tile, fill));
          if (amplitudes.empty()) {
            amplitudes = read_file(root / "amplitude.bin");
            occupancy = read_file(root / "occupancy.bin");
          }
          EXPECT_EQ(read_file(root / "amplitude.bin"), amplitudes);
          EXPECT_EQ(read_file(root / "occupancy.bin"), occupancy);
          auto reader = storage::qmvol::QmvolReader::open(root);
          const std::vector<float> values = storage::read_dense_volume(reader).values;
          ASSERT_EQ(values.size(), cube.size());
          for (std::size_t cell = 0; cell < 35; ++cell)
            for (std::size_t s = 0; s < 600; ++s)
              ASSERT_EQ(values[cell * 600 + s], occupied[cell] ? cube[cell * 600 + s] : fill) << cell;
          EXPECT_EQ(storage::read_dense_occupancy(reader)->values,
                    std::vector<std::uint8_t>(occupied.begin(), occupied.end()));
        }
      // The padding of edge tiles holds the fill as well: every stored value
      // is either a sample of the file or the fill.
      const storage::TileGeometry g({5, 7, 600}, tile);
      const std::vector<float> stored = as_values<float>(amplitudes);
      std::uint64_t fills = 0;
      for (float v : stored) fills += v == fill;
      EXPECT_EQ(fills, (g.tile_count() * tile[0] * tile[1] - 32) * 600) << tile[0] << "x" << tile[1];
    }
  }
}

// The tiles reach the writer in file order, empty ones reported as skipped,
// so the hash streams and is the walk's hash of the finished store.
TEST(SegyTiles, TheStreamedHashIsTheWalkOfTheStore) {
  ScratchDir dir;
  struct Case {
    std::string name;
    Shape3 tile;
    float fill;
  };
  const Case cases[] = {{"main_big", {2, 3, 6}, 0.0f},
                        {"long_5x7_shuffled", {2, 3, 600}, 0.0f},
                        // Tiles of one bin: the missing bins are tiles left as created...
                        {"long_sparse_5x7", {1, 1, 600}, 0.0f},
                        {"long_sparse_5x7_shuffled", {1, 1, 600}, 0.0f},
                        // ...or written whole with the fill.
                        {"long_sparse_5x7", {1, 1, 600}, -999.25f},
                        {"long_sparse_5x7", {2, 3, 600}, 0.0f}};
  int n = 0;
  for (const Case& c : cases)
    for (int workers : {1, 4}) {
      SCOPED_TRACE(c.name + " tile " + std::to_string(c.tile[0]) + "x" + std::to_string(c.tile[1]) + " fill " +
                   std::to_string(c.fill) + " workers " + std::to_string(workers));
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(workers));
      const fsys::path root = dir / ("h" + std::to_string(n++));
      storage::qmvol::StoreContentHashSlot slot{{"asset-data"}, nullptr, std::nullopt};
      IngestOptions o = tiled(c.tile, c.fill);
      o.content_hash = &slot;
      ingest_segy(segy_fixture(c.name), root, o);
      ASSERT_TRUE(slot.hash);
      EXPECT_TRUE(slot.hash->streaming());
      const auto streamed = slot.hash->finish(root);
      ASSERT_TRUE(streamed);
      quarvel_platform::hash::ContentHasher walk;
      walk.text("asset-data");
      quarvel_platform::hash::hash_tree_into(root, "", walk);
      EXPECT_EQ(streamed->hashes, std::vector<std::string>{walk.finish("asset-data")});
    }
}

}  // namespace
}  // namespace quarvel_seismic_runtime::ingest
