// Sparse surveys streamed into the mapped store: fill values (edge-tile
// padding included), occupancy, the placement inside tiles, trace order, the
// regularization record, and the refusals before anything is written.

#include "quarvel_seismic_runtime/ingest/sparse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_runtime/ingest/ingest_test_support.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::ingest {
namespace {

namespace fsys = std::filesystem;
namespace domain = quarvel_seismic::contracts::domain;
using quarvel_platform::fs::read_file;
using testing::as_values;
using testing::expected_bytes;
using testing::ScratchDir;
using testing::segy_fixture;
using testing::store_error;

// Tests that do not depend on the tiling leave chunk at zeros, and the importer resolves it
// against the grid.
IngestOptions with_fill(float fill, Shape3 chunk = {0, 0, 0}) {
  IngestOptions o;
  o.sparse_survey_policy = SparseSurveyPolicy::regularize_to_dense(fill);
  o.chunk_shape = chunk;
  return o;
}

// The expected dense grid with `fill` in the missing bin.
std::vector<float> expected_grid(float fill) {
  std::vector<float> cube = as_values<float>(expected_bytes("sparse_3x3", ".cube.f32"));
  // The fixture lacks the trace at bin (1, 1), which is cell 1 x 3 + 1 = 4, so values 20 to 24
  // take the fill.
  for (std::size_t s = 0; s < 5; ++s) cube[(1 * 3 + 1) * 5 + s] = fill;
  return cube;
}

// Runs once with zero and once with a nonzero fill, because the importer treats zero as the value
// the new files already hold.
TEST(SparseIngest, MissingBinHoldsTheFillAndIsMarkedEmpty) {
  ScratchDir dir;
  for (float fill : {0.0f, -999.25f}) {
    // The cast drops the fraction, giving the folders fill0 and fill-999, so the two runs do not
    // share a store.
    const fsys::path root = dir / ("fill" + std::to_string(static_cast<int>(fill)));
    store::StoreHandle handle = ingest_segy(segy_fixture("sparse_3x3"), root, with_fill(fill));
    const metadata::VolumeMetadata& v = handle.manifest.volume;
    EXPECT_EQ(v.shape, (Shape3{3, 3, 5}));
    EXPECT_TRUE(handle.manifest.has_occupancy);
    ASSERT_TRUE(v.source.regularization);
    // 8 traces observed, 9 bins expected, 1 missing, next to the fill that was used.
    EXPECT_EQ(*v.source.regularization, (metadata::RegularizationProvenance{"regular_sparse", fill, 8, 9, 1}));
    EXPECT_EQ(v.source.samples_per_trace, 5u);
    EXPECT_EQ(v.source.trace_count, 8u);
    ASSERT_TRUE(v.segy_export);
    // The volume is marked as holding made-up traces, yet the bundle still counts only the 8
    // traces of the file.
    EXPECT_TRUE(v.segy_export->contains_synthetic_traces);
    EXPECT_EQ(v.segy_export->trace_count, 8u);
    ASSERT_TRUE(v.spatial);
    EXPECT_EQ(v.spatial->availability, domain::SurveySpatialAvailability::Partial);

    auto reader = storage::qmvol::QmvolReader::open(root);
    // Read back as one dense grid, so the comparison does not depend on the tile layout.
    EXPECT_EQ(storage::read_dense_volume(reader).values, expected_grid(fill));
    auto occupancy = storage::read_dense_occupancy(reader);
    ASSERT_TRUE(occupancy);
    // Cell 4, bin (1, 1), is the only zero.
    EXPECT_EQ(occupancy->values, (std::vector<std::uint8_t>{1, 1, 1, 1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(read_file(root / "segy-export" / "trace-index.bin"), expected_bytes("sparse_3x3", ".trace-index.bin"));
  }
}

// A 3x3 grid in 2x2 tiles takes four tiles with 16 trace slots for 9 bins. The 7 slots left over
// are padding, which a dense read does not show, so the tiles are read one by one.
TEST(SparseIngest, EdgeTilePaddingHoldsTheFillAndNoOccupancy) {
  ScratchDir dir;
  ingest_segy(segy_fixture("sparse_3x3"), dir / "s", with_fill(-999.25f, {2, 2, 5}));
  auto reader = storage::qmvol::QmvolReader::open(dir / "s");
  const auto& g = reader.tile_geometry();
  ASSERT_EQ(g.tile_grid_shape(), (std::array<std::uint64_t, 2>{2, 2}));
  const std::vector<float> grid = expected_grid(-999.25f);
  for (const auto& t : g.iter_tiles()) {
    auto tile = reader.read_tile(t).as_slice();
    auto occ = reader.read_tile_occupancy(t)->as_slice();
    for (std::uint64_t li = 0; li < 2; ++li)
      for (std::uint64_t lx = 0; lx < 2; ++lx) {
        // Turns a slot of the tile back into grid coordinates. In tile (1, 1), slot li 1, lx 0 is
        // k 2 and lands at inline 3, outside the grid, so it is padding.
        const std::uint64_t ii = t.inline_tile * 2 + li, xi = t.xline_tile * 2 + lx, k = li * 2 + lx;
        const bool inside = ii < 3 && xi < 3;
        // Padding and the missing bin both hold the fill; the expected grid already has it in the
        // missing bin.
        for (std::uint64_t s = 0; s < 5; ++s)
          EXPECT_EQ(tile[k * 5 + s], inside ? grid[(ii * 3 + xi) * 5 + s] : -999.25f) << ii << " " << xi;
        // Zero for two different reasons: the slot lies outside the grid, or it is bin (1, 1),
        // which has no trace.
        EXPECT_EQ(occ[k], inside && !(ii == 1 && xi == 1) ? 1 : 0) << ii << " " << xi;
      }
  }
}

// Checks the arithmetic alone, without a store. The cases cover the first and the last bin, a
// tile's last slot, and the edge tiles in both directions.
TEST(SparseIngest, PlacementInsideTiles) {
  const storage::TileGeometry g({3, 3, 5}, {2, 2, 5});
  struct Case {
    std::uint64_t ii, xi;
    storage::TileCoord tile;
    std::uint64_t t;
  };
  // For bin (1, 2), the tile is (1 / 2, 2 / 2) = (0, 1) and the slot is (1 mod 2) x 2 + (2 mod 2)
  // = 2.
  for (const Case& c : {Case{2, 2, {1, 1}, 0}, Case{1, 2, {0, 1}, 2}, Case{0, 0, {0, 0}, 0}, Case{1, 1, {0, 0}, 3},
                        Case{2, 0, {1, 0}, 0}}) {
    TracePlacement p = trace_placement(g, c.ii, c.xi);
    EXPECT_EQ(p.tile, c.tile) << c.ii << " " << c.xi;
    EXPECT_EQ(p.tile_trace, c.t);
    // The geometry counts bytes and the placement counts floats, so the tile's offset is divided
    // by 4; each slot before this one adds 5 samples.
    EXPECT_EQ(p.amplitude_offset, g.amplitude_offset(c.tile) / 4 + c.t * 5);
    EXPECT_EQ(p.occupancy_offset, g.occupancy_offset(c.tile) + c.t);
  }
}

// Since -0.0 compares equal to 0.0, the importer swaps it for a plain zero and the file stays as
// it was created.
TEST(SparseIngest, NegativeZeroNeedsNoPrefill) {
  ScratchDir dir;
  ingest_segy(segy_fixture("sparse_3x3"), dir / "s", with_fill(-0.0f));
  auto reader = storage::qmvol::QmvolReader::open(dir / "s");
  const auto values = storage::read_dense_volume(reader).values;
  for (std::size_t s = 0; s < 5; ++s) {
    // This comparison passes for either sign of zero, so only the sign bit check below can tell
    // that -0.0 was not written.
    EXPECT_EQ(values[(1 * 3 + 1) * 5 + s], 0.0f);
    EXPECT_FALSE(std::signbit(values[(1 * 3 + 1) * 5 + s]));  // +0.0, as the writer created it
  }
}

// Both fixtures hold the same survey with its traces in a different order. Tiles of 2x2 put traces
// of several inlines and crosslines in one tile, and the raw files are compared so that padding
// counts too.
TEST(SparseIngest, TraceOrderDoesNotChangeTheStoredBytes) {
  ScratchDir dir;
  // Zero leaves the created bytes alone while 7.5 has to be written, so both ways of filling are
  // covered.
  for (float fill : {0.0f, 7.5f}) {
    const auto a = dir / ("ordered" + std::to_string(static_cast<int>(fill)));
    const auto b = dir / ("shuffled" + std::to_string(static_cast<int>(fill)));
    ingest_segy(segy_fixture("sparse_3x3"), a, with_fill(fill, {2, 2, 5}));
    ingest_segy(segy_fixture("sparse_3x3_shuffled"), b, with_fill(fill, {2, 2, 5}));
    EXPECT_EQ(read_file(a / "amplitude.bin"), read_file(b / "amplitude.bin"));
    EXPECT_EQ(read_file(a / "occupancy.bin"), read_file(b / "occupancy.bin"));
    // The bundle keeps each file's own trace order.
    EXPECT_EQ(read_file(b / "segy-export" / "trace-headers.bin"),
              expected_bytes("sparse_3x3_shuffled", ".trace-headers.bin"));
  }
}

// Calls the in-memory variant directly on an opened survey and expects the same grid and occupancy
// as the store test above.
TEST(SparseIngest, InMemoryVariantHoldsTheSameGrid) {
  OpenedSurvey s = open_survey(segy_fixture("sparse_3x3"), {});
  SourceVolume v = regularize_sparse_regular_poststack(segy_fixture("sparse_3x3"), s.summary, s.reader, s.report,
                                                       with_fill(-999.25f));
  EXPECT_EQ(v.data.shape, (Shape3{3, 3, 5}));
  EXPECT_EQ(v.data.values, expected_grid(-999.25f));
  ASSERT_TRUE(v.occupancy);
  EXPECT_EQ(v.occupancy->values, (std::vector<std::uint8_t>{1, 1, 1, 1, 0, 1, 1, 1, 1}));
  EXPECT_EQ(v.source.regularization->fill_value, -999.25f);
  EXPECT_TRUE(v.spatial);
  // Under Reject the in-memory load refuses at once.
  IngestOptions reject;
  // Goes through the general loader, which has to pass the policy on for the refusal to appear.
  reject.sparse_survey_policy = SparseSurveyPolicy::reject();
  EXPECT_EQ(store_error([&] { load_source_volume_with_options(segy_fixture("sparse_3x3"), reject); }).kind(),
            SeismicStoreErrorKind::UnsupportedSurveyGeometry);
}

// Every case goes through the store path and the in-memory path, which must refuse with the same
// words because they share one check.
TEST(SparseIngest, RefusalsBeforeAnythingIsWritten) {
  ScratchDir dir;
  OpenedSurvey s = open_survey(segy_fixture("sparse_3x3"), {});
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    IngestOptions options;
    std::string message;
  };
  // Keeps the default policy, which has to get past the Reject check for the third-axis message to
  // be reached.
  IngestOptions third;
  third.geometry.third_axis_field = quarvel_seismic_io::reader::OFFSET;
  IngestOptions reject;
  reject.sparse_survey_policy = SparseSurveyPolicy::reject();
  const Case cases[] = {
      {with_fill(std::numeric_limits<float>::quiet_NaN()),
       "sparse survey fill_value must be a finite number, found NaN"},
      {with_fill(inf), "sparse survey fill_value must be a finite number, found inf"},
      {with_fill(-inf), "sparse survey fill_value must be a finite number, found -inf"},
      {third, "sparse regularization only supports post-stack surveys without an explicit third axis in v1"},
      {reject, "unsupported survey geometry for dense post-stack ingest: classification=RegularSparse, observed=8, "
               "expected=9, missing_bins=1, duplicate_coordinates=0"},
  };
  // All cases aim at the same store path, so anything one of them left behind would show in the
  // checks at the end of the loop.
  for (const Case& c : cases) {
    EXPECT_EQ(store_error([&] {
                ingest_sparse_regular_poststack_to_qmvol(segy_fixture("sparse_3x3"), dir / "s", s.summary, s.reader,
                                                         s.report, c.options);
              }).text(),
              c.message);
    EXPECT_EQ(store_error([&] {
                regularize_sparse_regular_poststack(segy_fixture("sparse_3x3"), s.summary, s.reader, s.report,
                                                    c.options);
              }).text(),
              c.message);
    // Neither the store nor the temporary folder it is built in may exist.
    EXPECT_FALSE(fsys::exists(dir / "s"));
    EXPECT_FALSE(fsys::exists(dir / "s.qmvol.tmp"));
  }
  // The same refusal through the public entry point, which opens the survey itself.
  EXPECT_EQ(store_error([&] { ingest_segy(segy_fixture("sparse_3x3"), dir / "t", with_fill(inf)); }).text(),
            "sparse survey fill_value must be a finite number, found inf");
  EXPECT_FALSE(fsys::exists(dir / "t.qmvol.tmp"));
}

TEST(SparseIngest, AGridLargerThanTheFreeSpaceIsRefusedBeforeTheWriter) {
  ScratchDir dir;
  // The store does not exist yet; its parent, the scratch folder, does and answers for it.
  const std::uint64_t free = available_bytes_for(dir / "store");
  EXPECT_GT(free, 0u);
  // Nested missing folders are looked up through their nearest existing
  // ancestor: the same file system, whose free space other writers may move
  // a little between the two looks.
  const double nested = static_cast<double>(available_bytes_for(dir / "a" / "b" / "store"));
  // Compared in MiB, so the tolerance of 1024 allows the free space to move by 1 GiB between the
  // two calls.
  EXPECT_NEAR(nested / (1 << 20), static_cast<double>(free) / (1 << 20), 1024.0);

  // 200,000 distinct inlines and crosslines on a diagonal: 4e10 cells.
  OpenedSurvey s = open_survey(segy_fixture("sparse_3x3"), {});
  // Only this copy of the report is enlarged; the file and its reader stay the small fixture. The
  // size check works from the number of line values, so no large file is needed.
  GeometryReport report = s.report;
  report.classification = GeometryClassification::RegularSparse;
  report.inline_values.resize(200000);
  report.crossline_values.resize(200000);
  for (std::int64_t k = 0; k < 200000; ++k) report.inline_values[k] = report.crossline_values[k] = k;
  const std::string text = store_error([&] {
                             // Tiles of one bin leave no padding, so the need is exactly 4e10 x (5
                             // x 4 + 1) = 840,000,000,000 bytes.
                             ingest_sparse_regular_poststack_to_qmvol(segy_fixture("sparse_3x3"), dir / "s", s.summary,
                                                                      s.reader, report, with_fill(0.0f, {1, 1, 5}));
                           }).text();
  // A search that may only match at position 0 tests the prefix; the number after it is the
  // machine's free space and differs from run to run.
  EXPECT_EQ(text.rfind("sparse survey store of shape [200000, 200000, 5] needs 840000000000 bytes, but its file "
                       "system has only ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(" bytes free"), std::string::npos);
  // No temporary folder means the size was checked before the writer was created.
  EXPECT_FALSE(fsys::exists(dir / "s.qmvol.tmp"));
}

}  // namespace
}  // namespace quarvel_seismic_runtime::ingest
