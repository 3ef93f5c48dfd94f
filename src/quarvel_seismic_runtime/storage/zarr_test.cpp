// The legacy Zarr volume store reader against a store written by
// python3-zarr: tiles, occupancy, the manifest rewrite, array paths from the
// manifest, and the failure kinds.

#include "quarvel_seismic_runtime/storage/zarr.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::storage::zarr {
namespace {
namespace zarr_test {

namespace fsys = std::filesystem;
using Kind = SeismicStoreErrorKind;

// A fresh copy of the python3-zarr store per test (opening may rewrite it).
struct LegacyStore {
  quarvel_platform::fs::TempDir dir = quarvel_platform::fs::TempDir::create("legacy-zarr-");
  fsys::path store() const { return dir.path() / "store"; }
  fsys::path manifest() const { return store() / std::string(kLegacyManifestName); }
  std::string manifest_text() const { return quarvel_platform::fs::read_file(manifest()); }
  void set_manifest(const std::string& text) const { quarvel_platform::fs::write_file(manifest(), text); }
  // The manifest with one JSON member's text replaced.
  void replace(const std::string& from, const std::string& to) const {
    // Edits the first occurrence only. The assertion stops this helper when the text is not found,
    // but the calling test runs on with the manifest unchanged and the failure recorded.
    std::string t = manifest_text();
    auto at = t.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    set_manifest(t.replace(at, from.size(), to));
  }
};

// Written once per test run by Debian's own python3, removed at exit.
const fsys::path& generated() {
  // The static is initialised on first use and shared by all tests, so the script runs once. If
  // the lambda throws, the static stays uninitialised and the next call tries again.
  static const quarvel_platform::fs::TempDir dir = [] {
    auto d = quarvel_platform::fs::TempDir::create("legacy-zarr-gen-");
    auto r = quarvel_platform::testing::run_program(
        {"/usr/bin/python3", std::string(QUARVEL_TEST_FIXTURES) + "/zarr/make_legacy.py", d.path().string()});
    // Throwing instead of asserting is needed here, since the gtest ASSERT macros only work in
    // functions returning void.
    if (r.status != 0) throw std::runtime_error("make_legacy.py failed (python3-zarr installed?)");
    return d;
  }();
  return dir.path();
}

// Tests edit and damage their copy, so the generated original must never be opened directly.
LegacyStore fresh_store() {
  LegacyStore s;
  quarvel_platform::fs::copy_tree(generated() / "store", s.store());
  return s;
}

// Runs `f` and hands back the store error it throws. Other exception types are not caught and fail
// the test on their own.
template <typename F>
SeismicStoreError error_of(F&& f) {
  try {
    f();
  } catch (const SeismicStoreError& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  // Only satisfies the return type. Its kind is Message, so a following kind check may pass, but
  // the failure recorded above already fails the test.
  return SeismicStoreError::message("none");
}

// Reads a headerless dump of elements in the machine's own byte order.
template <typename T>
std::vector<T> file_values(const fsys::path& p) {
  std::string b = quarvel_platform::fs::read_file(p);
  std::vector<T> v(b.size() / sizeof(T));
  std::memcpy(v.data(), b.data(), b.size());
  return v;
}

TEST(ZarrVolumeStore, EveryTileEqualsNumpysPaddedTile) {
  LegacyStore s = fresh_store();
  ZarrVolumeStoreReader r = ZarrVolumeStoreReader::open(s.store());
  const TileGeometry& g = r.tile_geometry();
  // The manifest's chunks are [4, 4, 25], yet tiles span all 50 samples because the third chunk
  // extent is ignored.
  EXPECT_EQ(g.tile_shape(), (Shape3{4, 4, 50}));
  // 10 inlines in fours need 3 tiles and 7 crosslines need 2, so the last row and the last column
  // are edge tiles.
  EXPECT_EQ(g.tile_grid_shape(), (std::array<std::uint64_t, 2>{3, 2}));
  EXPECT_EQ(r.volume().shape, (Shape3{10, 7, 50}));
  EXPECT_EQ(r.volume().store_id, "legacy-store-1");
  EXPECT_EQ(r.root(), s.store());
  for (const TileCoord& t : g.iter_tiles()) {
    SCOPED_TRACE(fmt::format("tile ({}, {})", t.inline_tile, t.xline_tile));
    auto amp = r.read_tile(t);
    EXPECT_FALSE(amp.is_borrowed());
    auto want = file_values<float>(generated() / "tiles" / fmt::format("amp_{}_{}.bin", t.inline_tile, t.xline_tile));
    // 4 * 4 * 50 floats, for edge tiles as well as inner ones.
    ASSERT_EQ(amp.size(), 800u);
    // The comparison is bitwise, so even a zero of the other sign in the padding would fail.
    EXPECT_EQ(std::memcmp(amp.as_slice().data(), want.data(), 800 * 4), 0);
    auto occ = r.read_tile_occupancy(t);
    ASSERT_TRUE(occ.has_value());
    auto want_occ =
        file_values<std::uint8_t>(generated() / "tiles" / fmt::format("occ_{}_{}.bin", t.inline_tile, t.xline_tile));
    EXPECT_EQ(std::vector<std::uint8_t>(occ->as_slice().begin(), occ->as_slice().end()), want_occ);
  }
  // Tiles outside the grid are refused, not read.
  EXPECT_EQ(error_of([&] { r.read_tile({3, 0}); }).kind(), Kind::Message);
}

TEST(ZarrVolumeStore, OpeningRewritesTheManifestOnceThroughATemporarySibling) {
  LegacyStore s = fresh_store();
  // The reader is dropped at once; opening alone has to cause the rewrite.
  ZarrVolumeStoreReader::open(s.store());
  std::string text = s.manifest_text();
  // The exact bytes: the fidelity classified for format code 1, the
  // nullable members written as null, the unknown key gone, defaults
  // written out, no newline at the end.
  EXPECT_EQ(text,
            quarvel_platform::fs::read_file(fsys::path(QUARVEL_TEST_FIXTURES) / "zarr" / "legacy_rewritten.json"));
  EXPECT_EQ(text.find("legacy_note"), std::string::npos);
  EXPECT_NE(text.find("\"derived_from\": null"), std::string::npos);
  EXPECT_NE(text.find("\"occupancy_array_path\": \"occupancy\""), std::string::npos);
  // Pins the layout as well as the values: nested members are indented two spaces per level.
  EXPECT_NE(text.find("\"storage_layout\": {\n    \"compression\": \"blosc_lz4\",\n    \"shard_shape\": null\n  }"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '}');
  // The written record is the normalised one, and nothing else is left.
  auto m = metadata::read_store_manifest(text);
  EXPECT_NE(m.source.sample_data_fidelity.source_sample_type, "unknown");
  // Reading the written text and writing it again gives the same bytes, so the rewrite is a fixed
  // point.
  EXPECT_EQ(text, metadata::store_manifest_text(m));
  // Counts what lies beside the two array folders; a leftover temporary file would make it three.
  std::size_t entries = 0;
  for (const auto& e : fsys::directory_iterator(s.store()))
    entries += e.path().filename() != "seismic" && e.path().filename() != "occupancy";
  EXPECT_EQ(entries, 2u);  // the manifest, .zgroup and nothing temporary
  // A second open changes nothing: same bytes, same file.
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(s.manifest().c_str(), &before), 0);
  ZarrVolumeStoreReader::open(s.store());
  ASSERT_EQ(::stat(s.manifest().c_str(), &after), 0);
  EXPECT_EQ(s.manifest_text(), text);
  // An atomic write puts a new file in place of the old one, so an unchanged inode shows that the
  // second open wrote nothing. Comparing the text alone would miss a rewrite with identical bytes.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// Covers the stages of opening through the error kind: Io for the file, Json for parsing, Message
// for the geometry, the paths and the arrays.
TEST(ZarrVolumeStore, OpeningFailures) {
  struct Case {
    const char* name;
    std::string from, to;  // manifest edit
    Kind kind;
    const char* text;
  };
  // Each case replaces one piece of the manifest and names a fragment the error text must contain.
  // In the NUL case the raw string holds a JSON escape, so the character appears only after
  // parsing. The overflowing shape is 2^32 along each axis, a product of 2^96 that no 64-bit count
  // can hold.
  const std::vector<Case> cases = {
      {"missing amplitude array", R"("array_path": "/seismic")", R"("array_path": "/nothing")", Kind::Message,
       "metadata is missing"},
      {"parent segment", R"("array_path": "/seismic")", R"("array_path": "../store/seismic")", Kind::Message,
       "refused"},
      {"dot segment", R"("array_path": "/seismic")", R"("array_path": "./seismic")", Kind::Message, "refused"},
      {"empty segment", R"("array_path": "/seismic")", R"("array_path": "//seismic")", Kind::Message, "refused"},
      {"NUL", R"("array_path": "/seismic")", R"("array_path": "seis\u0000mic")", Kind::Message, "NUL"},
      {"occupancy outside", R"("occupancy_array_path": "occupancy")", R"("occupancy_array_path": "a/../occupancy")",
       Kind::Message, "refused"},
      {"missing occupancy", R"("occupancy_array_path": "occupancy")", R"("occupancy_array_path": "occ")", Kind::Message,
       "metadata is missing"},
      {"malformed", R"("created_by": "lodewarp 0.3")", R"("created_by": 3)", Kind::Json, "invalid type"},
      {"unknown compression", R"("compression": "blosc_lz4")", R"("compression": "lz4")", Kind::Json,
       "unknown variant `lz4`"},
      {"overflowing shape", R"("shape": [
    10,
    7,
    50
  ])",
       R"("shape": [4294967296, 4294967296, 4294967296])", Kind::Message, "overflows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy per case keeps one edit, or the rewrite it may trigger, from reaching the next.
    LegacyStore s = fresh_store();
    s.replace(c.from, c.to);
    SeismicStoreError e = error_of([&] { ZarrVolumeStoreReader::open(s.store()); });
    EXPECT_EQ(e.kind(), c.kind) << e.text();
    EXPECT_NE(e.text().find(c.text), std::string::npos) << e.text();
  }
  LegacyStore s = fresh_store();
  // A second JSON value after the document must be refused, not ignored.
  s.set_manifest(s.manifest_text() + " []");
  EXPECT_EQ(error_of([&] { ZarrVolumeStoreReader::open(s.store()); }).kind(), Kind::Json);
  fsys::remove(s.manifest());
  EXPECT_EQ(error_of([&] { ZarrVolumeStoreReader::open(s.store()); }).kind(), Kind::Io);
}

// Fixes the order inside open: the manifest is normalised and saved first, and only then are the
// arrays looked up.
TEST(ZarrVolumeStore, TheRewriteHappensEvenWhenAnArrayThenFailsToOpen) {
  LegacyStore s = fresh_store();
  s.replace(R"("array_path": "/seismic")", R"("array_path": "/nothing")");
  EXPECT_EQ(error_of([&] { ZarrVolumeStoreReader::open(s.store()); }).kind(), Kind::Message);
  // The unknown key is dropped by the rewrite, so its absence proves that the file was written.
  EXPECT_EQ(s.manifest_text().find("legacy_note"), std::string::npos);
  // The path is saved as it was given, leading slash included; the normalised form is used only
  // for opening.
  EXPECT_NE(s.manifest_text().find("\"array_path\": \"/nothing\""), std::string::npos);
}

TEST(ZarrVolumeStore, WithoutOccupancyAndWithOtherChunkings) {
  LegacyStore s = fresh_store();
  // The trailing comma is part of the match, so removing the member leaves valid JSON.
  s.replace(R"("occupancy_array_path": "occupancy",)", "");
  // Only the manifest changes; the arrays on disk keep their chunks. The tiles therefore no longer
  // line up with the chunks, and the reads still have to return the right cells.
  s.replace(R"("chunk_shape": [
    4,
    4,
    25
  ])",
            R"("chunk_shape": [0, 0, 7])");
  ZarrVolumeStoreReader r = ZarrVolumeStoreReader::open(s.store());
  EXPECT_EQ(r.tile_geometry().tile_shape(), (Shape3{1, 1, 50}));
  // One tile per trace: 10 * 7 = 70.
  EXPECT_EQ(r.tile_geometry().tile_count(), 70u);
  for (const TileCoord& t : r.tile_geometry().iter_tiles()) EXPECT_FALSE(r.read_tile_occupancy(t).has_value());
  // One trace per tile: tile (9, 6) is the last trace.
  auto last = r.read_tile({9, 6});
  auto want = file_values<float>(generated() / "tiles" / "amp_2_1.bin");
  // Trace (9, 6) lies in the reference tile (2, 1), which starts at [8, 4], so it is local trace
  // (1, 2) at offset (1 * 4 + 2) * 50 = 300.
  EXPECT_EQ(std::memcmp(last.as_slice().data(), want.data() + (1 * 4 + 2) * 50, 50 * 4), 0);

  EXPECT_EQ(logical_tile_shape({10, 7, 50}, {0, 0, 7}), (Shape3{1, 1, 50}));
  // An empty sample axis still gives a tile extent of 1, never 0.
  EXPECT_EQ(logical_tile_shape({10, 7, 0}, {4, 4, 25}), (Shape3{4, 4, 1}));
  // A chunking larger than the volume gives one tile over all of it.
  TileGeometry whole({10, 7, 50}, logical_tile_shape({10, 7, 50}, {64, 64, 64}));
  EXPECT_EQ(whole.tile_count(), 1u);
  // The geometry trims the requested [64, 64, 50] tile to the volume.
  EXPECT_EQ(whole.tile_shape(), (Shape3{10, 7, 50}));
}

// Opening reads no samples, so damaged chunks and wrong element types show up only when a tile is
// read.
TEST(ZarrVolumeStore, ReadFailuresAreTheZarrKindAndLeaveTheReaderUsable) {
  LegacyStore s = fresh_store();
  ZarrVolumeStoreReader r = ZarrVolumeStoreReader::open(s.store());
  // A damaged chunk in tile (2, 1) only.
  quarvel_platform::fs::write_file(s.store() / "seismic" / "2.1.0", "not blosc");
  // The chunk file is named by its inline, crossline and sample chunk index. Damaging the first
  // sample chunk is enough to fail the tile, since a tile spans the whole axis.
  SeismicStoreError e = error_of([&] { r.read_tile({2, 1}); });
  EXPECT_EQ(e.kind(), Kind::Zarr);
  EXPECT_NE(e.text().find("2.1.0"), std::string::npos) << e.text();
  // The failed read leaves no state behind: another tile of the same reader still comes back
  // complete.
  EXPECT_EQ(r.read_tile({0, 0}).size(), 800u);
  // Amplitudes of another element type, an array smaller than the manifest says.
  LegacyStore t = fresh_store();
  t.replace(R"("array_path": "/seismic")", R"("array_path": "occupancy")");
  // Opening succeeds although the path names the occupancy array, because open does not compare
  // the array's type with the manifest.
  ZarrVolumeStoreReader wrong = ZarrVolumeStoreReader::open(t.store());
  SeismicStoreError w = error_of([&] { wrong.read_tile({0, 0}); });
  EXPECT_EQ(w.kind(), Kind::Zarr);
  EXPECT_NE(w.text().find("uint8"), std::string::npos) << w.text();
  LegacyStore u = fresh_store();
  u.replace(R"("occupancy_array_path": "occupancy")", R"("occupancy_array_path": "seismic")");
  // The reverse mix-up: float amplitudes of rank three requested as a two-dimensional byte region.
  EXPECT_EQ(error_of([&] { ZarrVolumeStoreReader::open(u.store()).read_tile_occupancy({0, 0}); }).kind(), Kind::Zarr);
}

// Checks the region and padding helpers on a geometry built by hand, without any store on disk.
TEST(ZarrVolumeStore, Padding) {
  const TileGeometry g({10, 7, 50}, {4, 4, 50});
  // Tile (2, 1): inlines [8, 10), crosslines [4, 7), all samples.
  auto a = amplitude_subset(g, {2, 1});
  EXPECT_EQ(a[0].start, 8u);
  EXPECT_EQ(a[0].end, 10u);
  EXPECT_EQ(a[1].start, 4u);
  EXPECT_EQ(a[1].end, 7u);
  EXPECT_EQ(a[2].start, 0u);
  EXPECT_EQ(a[2].end, 50u);
  std::vector<float> values(2 * 3 * 50);
  // Values start at 1, so no real sample can be mistaken for zero padding.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i + 1);
  std::vector<float> tile = pad_amplitude_tile(g, {2, 3, 50}, values);
  ASSERT_EQ(tile.size(), 800u);
  for (std::size_t li = 0; li < 4; ++li)
    for (std::size_t lx = 0; lx < 4; ++lx)
      for (std::size_t s = 0; s < 50; ++s) {
        // The source is packed three traces to a row while the tile holds four, hence the
        // different strides. Cells past 2 inlines or 3 crosslines must be zero.
        float want = li < 2 && lx < 3 ? values[(li * 3 + lx) * 50 + s] : 0.0f;
        ASSERT_EQ(tile[(li * 4 + lx) * 50 + s], want);
      }
  auto o = occupancy_subset(g, {2, 1});
  EXPECT_EQ(o[1].end - o[1].start, 3u);
  std::vector<std::uint8_t> occ = pad_occupancy_tile(g, {2, 3, 50}, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
  // Each row of three gains one zero to fill four crosslines, and the two missing inlines add
  // eight more.
  EXPECT_EQ(occ, (std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A list of the wrong length is refused, never copied.
  EXPECT_EQ(error_of([&] { pad_amplitude_tile(g, {2, 3, 50}, std::vector<float>(299)); }).kind(), Kind::Message);
  // The 15 bytes do match 5 x 3; the refusal comes from 5 inlines not fitting a tile of 4.
  EXPECT_EQ(error_of([&] { pad_occupancy_tile(g, {5, 3, 50}, std::vector<std::uint8_t>(15)); }).kind(), Kind::Message);
}

TEST(ZarrVolumeStore, OpenArrayAtPath) {
  LegacyStore s = fresh_store();
  // The leading slash is accepted and means the root of the store.
  EXPECT_EQ(open_array_at_path(s.store(), "/seismic").shape(), (std::vector<std::uint64_t>{10, 7, 50}));
  // A folder that does not exist fails while the store is opened, before the array path matters.
  EXPECT_EQ(error_of([&] { open_array_at_path(s.store() / "nowhere", "seismic"); }).kind(), Kind::Message);
  // On disk this path would lead back to a real array; it is refused for its parent segment all
  // the same.
  EXPECT_EQ(error_of([&] { open_array_at_path(s.store(), "../store/seismic"); }).kind(), Kind::Message);
}

}  // namespace zarr_test
}  // namespace
}  // namespace quarvel_seismic_runtime::storage::zarr
