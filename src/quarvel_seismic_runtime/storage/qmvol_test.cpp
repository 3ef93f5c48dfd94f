/*
 * Exercises the qmvol manifest, writer and reader on real files in scratch folders. Most store
 * tests follow one path: create a writer, fill tiles by positioned writes or through writable
 * maps, finalize, then open the result or compare its files byte for byte. The recurring volume is
 * 10 x 7 x 50 in 4 x 4 x 50 tiles, which gives six tiles of 800 values and the sizes 3200, 19200,
 * 16 and 96 seen throughout. Failures are compared by their exact text or their error kind, so
 * rewording a message in the store code breaks tests here.
 */
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>

#include <tbb/parallel_for.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/pool/compute_pool.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::storage::qmvol {
namespace {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
using testing::error_of;
using testing::ScratchDir;
using testing::volume_of_shape;

// Gives Message both for an error of that kind and when nothing is thrown, so it can only prove
// the other kinds. An exception of another type passes through and fails the test.
SeismicStoreErrorKind kind_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const SeismicStoreError& e) {
    return e.kind();
  }
  return SeismicStoreErrorKind::Message;
}

// Directory iteration has no defined order, so the names are sorted before they are compared with
// a literal list.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(QmvolManifest, SizesAndWrittenForm) {
  // The grid rounds up: 10 / 4 gives 3 and 7 / 4 gives 2, so 6 tiles. A tile holds 4 * 4 * 50
  // floats, 3200 bytes, and one occupancy byte per trace, 16. Six of each make 19200 and 96 bytes.
  const auto m = QmvolManifest::make(volume_of_shape(10, 7, 50), {4, 4, 50}, true);
  EXPECT_EQ(m.tile_shape, (Shape3{4, 4, 50}));
  EXPECT_EQ(m.tile_grid_shape, (std::array<std::uint64_t, 2>{3, 2}));
  EXPECT_EQ(m.amplitude_tile_bytes, 3200u);
  EXPECT_EQ(m.occupancy_tile_bytes, std::optional<std::uint64_t>(16));
  EXPECT_EQ(m.tile_geometry().amplitude_file_bytes(), 19200u);
  EXPECT_EQ(m.tile_geometry().occupancy_file_bytes(), 96u);
  validate_manifest(m);

  const auto without = QmvolManifest::make(volume_of_shape(10, 7, 50), {4, 4, 50}, false);
  const std::string text = manifest_text(without);
  // An absent size is written as null instead of being left out, and it is the last field, so the
  // text ends right after it without a newline.
  EXPECT_NE(text.find("  \"occupancy_tile_bytes\": null\n}"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.rfind("{\n  \"format\": \"qmvol\",\n  \"version\": 2,\n  \"volume\": {", 0), 0u);
  EXPECT_EQ(json::from_str<QmvolManifest>(text), without);
  // A blank store id becomes a fresh one.
  auto blank = volume_of_shape(2, 2, 2);
  blank.store_id = "  ";
  EXPECT_EQ(QmvolManifest::make(blank, {1, 1, 2}, false).volume.store_id.size(), 36u);
}

TEST(QmvolManifest, ValidationReportsTheFirstFailure) {
  // `change` damages one valid manifest; an empty message means the result must still be accepted.
  struct Row {
    std::function<void(QmvolManifest&)> change;
    std::string message;
  };
  const std::vector<Row> rows = {
      {[](QmvolManifest&) {}, ""},
      {[](QmvolManifest& m) {
         // Three fields are wrong at once, yet only the format is reported, which pins down that
         // it is checked before version and endianness.
         m.format = "qmvolc";
         m.version = 0;
         m.endianness = "big";
       },
       "unsupported qmvol format marker: qmvolc"},
      {[](QmvolManifest& m) { m.version = 0; }, "qmvol version must be >= 1"},
      {[](QmvolManifest& m) { m.version = 7; }, ""},
      {[](QmvolManifest& m) { m.volume.store_id = "   "; }, "qmvol store_id must not be empty"},
      {[](QmvolManifest& m) { m.endianness = "Little"; }, "unsupported qmvol endianness: Little"},
      {[](QmvolManifest& m) { m.sample_type = "f64"; }, "unsupported qmvol sample type: f64"},
      {[](QmvolManifest& m) { m.tile_shape[2] = 40; }, "qmvol tiles must span the full sample axis"},
      {[](QmvolManifest& m) {
         // The right grid is 3 by 2; swapping the numbers keeps the tile count at 6, so a check of
         // the count alone would miss it.
         m.tile_grid_shape = {2, 3};
       },
       "qmvol tile grid shape mismatch: expected [3, 2], found [2, 3]"},
      {[](QmvolManifest& m) { m.volume.axes.sample_axis_ms.pop_back(); },
       "sample axis length mismatch: expected 50, found 49"},
      {[](QmvolManifest& m) { m.volume.axes.sample_axis_ms[3] = 0; },
       "sample axis must be strictly increasing; sample index 3 has 0 after 8"},
      {[](QmvolManifest& m) { m.amplitude_tile_bytes = 3201; },
       "qmvol amplitude tile bytes mismatch: expected 3200, found 3201"},
      {[](QmvolManifest& m) { m.occupancy_tile_bytes.reset(); },
       "qmvol occupancy tile bytes mismatch: expected Some(16), found None"},
      {[](QmvolManifest& m) { m.has_occupancy = false; },
       "qmvol occupancy tile bytes mismatch: expected None, found Some(16)"},
      {[](QmvolManifest& m) { m.occupancy_tile_bytes = 17; },
       "qmvol occupancy tile bytes mismatch: expected Some(16), found Some(17)"},
  };
  for (const auto& r : rows) {
    // A fresh manifest for each row keeps one row's damage out of the next.
    auto m = QmvolManifest::make(volume_of_shape(10, 7, 50), {4, 4, 50}, true);
    r.change(m);
    EXPECT_EQ(error_of([&] { validate_manifest(m); }), r.message);
  }
  // Requested tile shapes: short sample spans fail, a long one is clamped.
  struct Tiles {
    Shape3 requested;
    std::string message;
  };
  for (const auto& t : std::vector<Tiles>{{{4, 4, 40}, "qmvol tiles must span the full sample axis"},
                                          {{4, 4, 0}, "qmvol tiles must span the full sample axis"},
                                          {{4, 4, 80}, ""}}) {
    // Building accepts all three requests; the short spans 40 and 0 are kept and fail only in
    // validation, while 80 has become 50 by then.
    const auto m = QmvolManifest::make(volume_of_shape(10, 7, 50), t.requested, false);
    EXPECT_EQ(error_of([&] { validate_manifest(m); }), t.message);
  }
}

TEST(QmvolManifest, RefusesGeometriesWhoseSizesOverflow) {
  // Products that overflow 64 bits, and one whose tile count x tile bytes
  // wraps around to a small file size.
  struct Row {
    Shape3 shape, tile;
  };
  // 2^32 * 2^32 traces is 2^64, which wraps to 0. In the other rows a tile is one 4-byte sample,
  // so 2^62 tiles also wrap to 0 bytes, and 2^62 + 1 tiles wrap to 4.
  const std::uint64_t big = 1ull << 32;
  for (const auto& r : std::vector<Row>{
           {{big, big, 1}, {big, big, 1}}, {{1ull << 62, 1, 1}, {1, 1, 1}}, {{(1ull << 62) + 1, 1, 1}, {1, 1, 1}}}) {
    // Only the shape is enlarged afterwards, so no axis with billions of entries has to be built.
    auto v = volume_of_shape(1, 1, 1);
    v.shape = r.shape;
    auto m = QmvolManifest::make(v, r.tile, false);
    EXPECT_NE(error_of([&] { validate_manifest(m); }).find("overflows 64 bits"), std::string::npos)
        << r.shape[0] << " " << r.tile[0];
  }
}

TEST(QmvolManifest, LoadingUpgradesAndRewritesWhileInspectingNeverWrites) {
  ScratchDir dir;
  const fs::path path = dir / "manifest.json";
  auto m = QmvolManifest::make(volume_of_shape(10, 7, 50), {4, 4, 50}, false);
  m.version = 1;
  m.tile_shape[2] = 40;  // a later validation failure does not stop the rewrite
  std::string text = manifest_text(m);
  // Position 2 is just behind the opening brace and its newline, so the unknown key becomes the
  // first field. Parsing has to tolerate it.
  text.insert(2, "\"extra\": 1,\n  ");
  quarvel_platform::fs::write_file(path, text);

  auto [inspected, changed] = inspect_qmvol_manifest(path);
  EXPECT_TRUE(changed);
  EXPECT_EQ(inspected.version, 2u);
  // Inspection reported a change, but the bytes on disk are still the version 1 text.
  EXPECT_EQ(quarvel_platform::fs::read_file(path), text);

  const auto loaded = load_qmvol_manifest(path);
  EXPECT_EQ(loaded.version, 2u);
  const std::string rewritten = quarvel_platform::fs::read_file(path);
  EXPECT_EQ(rewritten, manifest_text(loaded));
  // The rewrite serialises the parsed struct, so keys the struct does not know are lost from the
  // file.
  EXPECT_EQ(rewritten.find("extra"), std::string::npos);
  // The temporary sibling used for the rewrite must be gone again.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"manifest.json"});
  EXPECT_EQ(error_of([&] { validate_manifest(loaded); }), "qmvol tiles must span the full sample axis");
  // Nothing changes on a current manifest.
  EXPECT_FALSE(inspect_qmvol_manifest(path).second);

  // A blank store id gets a new one, written back.
  auto blank = QmvolManifest::make(volume_of_shape(2, 2, 2), {1, 1, 2}, false);
  blank.volume.store_id = " ";
  quarvel_platform::fs::write_file(path, manifest_text(blank));
  const auto renewed = load_qmvol_manifest(path);
  EXPECT_EQ(renewed.volume.store_id.size(), 36u);
  // The id on disk must be the one returned; if it were not written back, the store would get
  // another id on each load.
  EXPECT_EQ(json::from_str<QmvolManifest>(quarvel_platform::fs::read_file(path)).volume.store_id,
            renewed.volume.store_id);

  EXPECT_EQ(kind_of([&] { load_qmvol_manifest(dir / "missing.json"); }), SeismicStoreErrorKind::Io);
  quarvel_platform::fs::write_file(path, R"({"format":"qmvol"})");
  // The text is 18 characters long, so column 18 is the closing brace, where the missing field is
  // noticed.
  EXPECT_EQ(error_of([&] { load_qmvol_manifest(path); }), "missing field `version` at line 1 column 18");
}

// Values that tell both the tile and the position: value 3 of the tile with linear index 5 is
// 50003.5. Tiles here have fewer than 10000 values, so ranges of different tiles do not overlap,
// and the half keeps every value different from the 0 of an unwritten tile. The numbers are small
// enough for a float to hold them exactly.
std::vector<float> tile_values(const TileGeometry& g, const TileCoord& t) {
  std::vector<float> v(g.amplitude_tile_len());
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(g.tile_linear_index(t) * 10000 + k) + 0.5f;
  return v;
}

TEST(QmvolWriter, WritesTilesAndFinalizes) {
  ScratchDir dir;
  const fs::path root = dir / "a.qmvol";
  auto w = QmvolWriter::create(root, volume_of_shape(10, 7, 50), {4, 4, 50}, true);
  // Both data files have their full size from creation on, which lets tiles be written in any
  // order and leaves untouched ones zero. The root itself appears only with finalize.
  EXPECT_EQ(fs::file_size(dir / "a.qmvol.tmp" / "amplitude.bin"), 19200u);
  EXPECT_EQ(fs::file_size(dir / "a.qmvol.tmp" / "occupancy.bin"), 96u);
  EXPECT_FALSE(fs::exists(root));
  const auto& g = w.tile_geometry();
  w.write_tile({2, 1}, tile_values(g, {2, 1}));
  std::vector<std::uint8_t> occ(16, 1);
  w.write_tile_occupancy({2, 1}, occ);
  EXPECT_EQ(error_of([&] {
              w.write_tile({0, 0}, std::vector<float>(799));
            }),
            "qmvol tile length mismatch: expected 800, found 799");
  EXPECT_EQ(error_of([&] {
              w.write_tile_occupancy({0, 0}, std::vector<std::uint8_t>(15));
            }),
            "qmvol occupancy tile length mismatch: expected 16, found 15");
  EXPECT_EQ(error_of([&] {
              // The buffer has the right length, so the grid check alone can cause the error.
              // Valid indices are 0 to 2 and 0 to 1.
              w.write_tile({3, 0}, std::vector<float>(800));
            }),
            "qmvol tile (3, 0) is outside the tile grid [3, 2]");
  EXPECT_EQ(error_of([&] {
              w.write_tile_occupancy({0, 2}, occ);
            }),
            "qmvol tile (0, 2) is outside the tile grid [3, 2]");
  w.finalize();
  EXPECT_EQ(entries(root), (std::vector<std::string>{"amplitude.bin", "manifest.json", "occupancy.bin"}));
  EXPECT_FALSE(fs::exists(dir / "a.qmvol.tmp"));
  EXPECT_EQ(error_of([&] { w.write_tile({0, 0}, std::vector<float>(800)); }), "qmvol writer is already finalized");

  const auto r = QmvolReader::open(root);
  // `g` refers into the writer, which is spent but still alive, so the geometry stays usable.
  for (const auto& t : g.iter_tiles()) {
    const auto tile = r.read_tile(t);
    EXPECT_TRUE(tile.is_borrowed());
    // Only tile (2, 1) was written; the other five must read back as zeros.
    const auto expected = t == TileCoord{2, 1} ? tile_values(g, t) : std::vector<float>(800, 0.0f);
    ASSERT_EQ(tile.size(), 800u);
    EXPECT_EQ(std::memcmp(tile.as_slice().data(), expected.data(), 3200), 0);
    const auto o = r.read_tile_occupancy(t);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->as_slice()[0], (t == TileCoord{2, 1}) ? 1 : 0);
  }
  EXPECT_EQ(error_of([&] { r.read_tile({0, 2}); }), "qmvol tile (0, 2) is outside the tile grid [3, 2]");
  EXPECT_EQ(error_of([&] { r.read_tile_occupancy({5, 0}); }), "qmvol tile (5, 0) is outside the tile grid [3, 2]");
}

TEST(QmvolWriter, FailureTable) {
  ScratchDir dir;
  // An existing root: nothing changes, not even a leftover temporary root.
  fs::create_directories(dir / "taken.qmvol");
  fs::create_directories(dir / "taken.qmvol.tmp");
  quarvel_platform::fs::write_file(dir / "taken.qmvol.tmp" / "keep", "x");
  // Keeps kind and text of one failure together. If create did not throw, the fallback pair fails
  // both checks below.
  auto [kind, text] = [&] {
    try {
      QmvolWriter::create(dir / "taken.qmvol", volume_of_shape(2, 2, 2), {1, 1, 2}, false);
    } catch (const SeismicStoreError& e) {
      return std::pair{e.kind(), e.text()};
    }
    return std::pair{SeismicStoreErrorKind::Message, std::string()};
  }();
  EXPECT_EQ(kind, SeismicStoreErrorKind::StoreAlreadyExists);
  EXPECT_EQ(text, "store root already exists: " + (dir / "taken.qmvol").string());
  EXPECT_TRUE(fs::exists(dir / "taken.qmvol.tmp" / "keep"));
  // A dangling link at the root counts as taken.
  fs::create_symlink(dir / "nowhere", dir / "link.qmvol");
  // A check that follows links would see nothing at this path, so create has to look at the link
  // itself.
  EXPECT_EQ(kind_of([&] {
              QmvolWriter::create(dir / "link.qmvol", volume_of_shape(2, 2, 2), {1, 1, 2}, false);
            }),
            SeismicStoreErrorKind::StoreAlreadyExists);

  // A leftover temporary root is removed; one that is a link is unlinked,
  // its target untouched.
  fs::create_directories(dir / "b.qmvol.tmp" / "old");
  auto w = QmvolWriter::create(dir / "b.qmvol", volume_of_shape(2, 2, 2), {1, 1, 2}, false);
  // No manifest yet: it is written by finalize, and without occupancy there is just one data file.
  EXPECT_EQ(entries(dir / "b.qmvol.tmp"), std::vector<std::string>{"amplitude.bin"});
  fs::create_directories(dir / "target");
  quarvel_platform::fs::write_file(dir / "target" / "precious", "x");
  fs::create_directory_symlink(dir / "target", dir / "c.qmvol.tmp");
  // The root "c" has no extension, so its temporary folder is "c.qmvol.tmp", where the link sits.
  // The returned writer is destroyed at once without finalize, and the checks below show that its
  // folder stays behind.
  QmvolWriter::create(dir / "c", volume_of_shape(2, 2, 2), {1, 1, 2}, false);
  EXPECT_TRUE(fs::exists(dir / "target" / "precious"));
  EXPECT_FALSE(fs::is_symlink(dir / "c.qmvol.tmp"));
  EXPECT_EQ(entries(dir / "c.qmvol.tmp"), std::vector<std::string>{"amplitude.bin"});

  // An invalid manifest leaves an empty temporary root.
  EXPECT_EQ(error_of([&] {
              QmvolWriter::create(dir / "d.qmvol", volume_of_shape(10, 7, 50), {4, 4, 40}, false);
            }),
            "qmvol tiles must span the full sample axis");
  // The folder is made before the manifest is validated, and the data files only after that, so a
  // refusal leaves the folder empty.
  EXPECT_TRUE(entries(dir / "d.qmvol.tmp").empty());
  EXPECT_FALSE(fs::exists(dir / "d.qmvol"));

  // Values the reader could not read back are refused, naming them.
  auto bad_axis = volume_of_shape(2, 2, 2);
  // JSON has no NaN or infinity, so such a value has to be stopped before a manifest is written
  // with it.
  bad_axis.axes.xlines[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(error_of([&] {
              QmvolWriter::create(dir / "e.qmvol", bad_axis, {1, 1, 2}, false);
            }),
            "qmvol volume axis xlines has a non-finite coordinate at index 1");
  auto bad_fill = volume_of_shape(2, 2, 2);
  bad_fill.source.regularization =
      metadata::RegularizationProvenance{"regular_sparse", std::numeric_limits<float>::infinity(), 3, 4, 1};
  EXPECT_EQ(error_of([&] {
              QmvolWriter::create(dir / "f.qmvol", bad_fill, {1, 1, 2}, false);
            }),
            "qmvol source regularization fill_value is not a finite number");

  // A data file that grew from outside: the store is not published, the
  // temporary root keeps the manifest.
  auto grown = QmvolWriter::create(dir / "g.qmvol", volume_of_shape(2, 2, 2), {1, 1, 2}, false);
  // Eight floats take 32 bytes, so 40 is two floats too many. The size is checked after the
  // manifest is written but before the rename, which is why the manifest is found in the temporary
  // folder.
  fs::resize_file(dir / "g.qmvol.tmp" / "amplitude.bin", 40);
  EXPECT_EQ(error_of([&] { grown.finalize(); }), "qmvol amplitude finalize size mismatch: expected 32, found 40");
  EXPECT_FALSE(fs::exists(dir / "g.qmvol"));
  EXPECT_TRUE(fs::exists(dir / "g.qmvol.tmp" / "manifest.json"));

  // A store without occupancy ignores occupancy writes of any length.
  auto plain = QmvolWriter::create(dir / "h.qmvol", volume_of_shape(2, 2, 2), {1, 1, 2}, false);
  // A tile here has a single trace, so 3 bytes would be the wrong length if occupancy were stored.
  plain.write_tile_occupancy({0, 0}, std::vector<std::uint8_t>(3));
  EXPECT_FALSE(plain.map_occupancy_mut());
  plain.finalize();
  EXPECT_EQ(entries(dir / "h.qmvol"), (std::vector<std::string>{"amplitude.bin", "manifest.json"}));
}

TEST(QmvolWriter, WritableMapsMatchPositionedWrites) {
  ScratchDir dir;
  auto a = QmvolWriter::create(dir / "a.qmvol", volume_of_shape(10, 7, 50), {4, 4, 50}, true);
  auto b = QmvolWriter::create(dir / "b.qmvol", volume_of_shape(10, 7, 50), {4, 4, 50}, true);
  const auto& g = a.tile_geometry();
  {
    // The inner scope releases both maps before finalize, as the writer requires; the explicit
    // flushes at its end come first.
    auto amp = b.map_amplitude_mut();
    auto occ = b.map_occupancy_mut();
    ASSERT_TRUE(occ);
    for (const auto& t : g.iter_tiles()) {
      const auto v = tile_values(g, t);
      a.write_tile(t, v);
      // The offset counts bytes from the start of the file, and so does the map's pointer; the
      // length is in floats and needs the factor 4.
      std::memcpy(amp.data() + g.amplitude_offset(t), v.data(), v.size() * 4);
      // Each tile gets its own index as the fill byte, so a tile written to the wrong place shows
      // up in the file comparison.
      std::vector<std::uint8_t> o(16, static_cast<std::uint8_t>(g.tile_linear_index(t)));
      a.write_tile_occupancy(t, o);
      std::memcpy(occ->data() + g.occupancy_offset(t), o.data(), 16);
    }
    amp.flush();
    occ->flush();
  }
  a.finalize();
  b.finalize();
  for (const char* f : {"amplitude.bin", "occupancy.bin"})
    EXPECT_EQ(quarvel_platform::fs::read_file(dir / "a.qmvol" / f),
              quarvel_platform::fs::read_file(dir / "b.qmvol" / f));
}

TEST(QmvolReader, OpeningChecks) {
  ScratchDir dir;
  const fs::path root = dir / "s.qmvol";
  auto w = QmvolWriter::create(root, volume_of_shape(10, 7, 50), {4, 4, 50}, false);
  w.finalize();
  // One byte short is enough to be refused. The size has to match before the file is mapped and
  // read as whole tiles.
  fs::resize_file(root / "amplitude.bin", 19199);
  EXPECT_EQ(error_of([&] { QmvolReader::open(root); }), "qmvol amplitude size mismatch: expected 19200, found 19199");
  fs::resize_file(root / "amplitude.bin", 19200);
  // An occupancy file the manifest does not name is ignored.
  quarvel_platform::fs::write_file(root / "occupancy.bin", std::string(96, '\1'));
  const auto r = QmvolReader::open(root);
  EXPECT_FALSE(r.read_tile_occupancy({0, 0}));
  // has_occupancy without the file: an I/O error.
  auto m = r.manifest();
  // Flag and size are changed together; with only one of them the manifest would fail validation
  // before the missing file is noticed.
  m.has_occupancy = true;
  m.occupancy_tile_bytes = 16;
  fs::remove(root / "occupancy.bin");
  quarvel_platform::fs::write_file(root / "manifest.json", manifest_text(m));
  EXPECT_EQ(error_of([&] { QmvolReader::open(root); }), "No such file or directory (os error 2)");
  quarvel_platform::fs::write_file(root / "occupancy.bin", std::string(95, '\1'));
  EXPECT_EQ(error_of([&] { QmvolReader::open(root); }), "qmvol occupancy size mismatch: expected 96, found 95");
  // A version 1 manifest is rewritten even when a later check fails.
  m.version = 1;
  quarvel_platform::fs::write_file(root / "manifest.json", manifest_text(m));
  EXPECT_EQ(error_of([&] { QmvolReader::open(root); }), "qmvol occupancy size mismatch: expected 96, found 95");
  // The upgrade reached the disk although open failed, because loading rewrites the manifest
  // before the file sizes are checked.
  EXPECT_EQ(json::from_str<QmvolManifest>(quarvel_platform::fs::read_file(root / "manifest.json")).version, 2u);
  fs::remove(root / "manifest.json");
  EXPECT_EQ(kind_of([&] { QmvolReader::open(root); }), SeismicStoreErrorKind::Io);
}

TEST(QmvolReader, PositionalReadsGiveTheViewsValues) {
  ScratchDir dir;
  const fs::path root = dir / "s.qmvol";
  auto w = QmvolWriter::create(root, volume_of_shape(10, 7, 50), {4, 4, 50}, false);
  const auto& g = w.tile_geometry();
  for (const auto& t : g.iter_tiles()) w.write_tile(t, tile_values(g, t));
  w.finalize();
  const auto r = QmvolReader::open(root);
  for (const auto& t : g.iter_tiles()) {
    const auto view = r.tile_view(t);
    // 467 + 333 is 800, so the partial read ends exactly on the last value of the tile.
    std::vector<float> whole(800), part(333);
    r.read_tile_values(t, 0, whole);
    EXPECT_EQ(std::memcmp(whole.data(), view.data(), 3200), 0);
    r.read_tile_values(t, 467, part);
    EXPECT_EQ(std::memcmp(part.data(), view.data() + 467, 333 * 4), 0);
    // An empty read at the very end is allowed; one value at the same index is refused below.
    r.read_tile_values(t, 800, std::span<float>());
  }
  std::vector<float> one(1);
  EXPECT_EQ(error_of([&] {
              r.read_tile_values({0, 0}, 800, one);
            }),
            "qmvol read of 1 values at 800 lies outside the tile of 800 values");
  EXPECT_EQ(error_of([&] {
              // Adding 1 to this index wraps to 0, so a range check written as first + count <=
              // 800 would let it through.
              r.read_tile_values({0, 0}, std::numeric_limits<std::size_t>::max(), one);
            }),
            "qmvol read of 1 values at 18446744073709551615 lies outside the tile of 800 values");
  EXPECT_EQ(error_of([&] { r.read_tile_values({3, 0}, 0, one); }), "qmvol tile (3, 0) is outside the tile grid [3, 2]");
  // The file shrinks under the open reader: an I/O error, never short values.
  fs::resize_file(root / "amplitude.bin", 19000);
  // Value 799 of the last tile lies at bytes 19196 to 19199, behind the new end at 19000, so the
  // positional read meets the end of the file.
  EXPECT_EQ(kind_of([&] { r.read_tile_values({2, 1}, 799, one); }), SeismicStoreErrorKind::Io);
}

TEST(QmvolReader, CraftedManifestsAreRefusedNotRead) {
  ScratchDir dir;
  const fs::path root = dir / "s.qmvol";
  fs::create_directories(root);
  // 2^62 + 1 traces of one sample: 4 bytes each, so tile count x tile bytes
  // wraps to exactly 4, the real file size.
  auto v = volume_of_shape(1, 1, 1);
  v.shape = {(1ull << 62) + 1, 1, 1};
  auto m = QmvolManifest::make(v, {1, 1, 1}, false);
  quarvel_platform::fs::write_file(root / "manifest.json", manifest_text(m));
  quarvel_platform::fs::write_file(root / "amplitude.bin", std::string(4, '\0'));
  // The wrapped size would match the 4-byte file, so only the overflow check in validation can
  // refuse this store.
  EXPECT_NE(error_of([&] { QmvolReader::open(root); }).find("overflows 64 bits"), std::string::npos);
  auto big = volume_of_shape(1, 1, 1);
  // Here a single tile already overflows: 2^33 * 2^33 is 2^66 traces, without any tile count
  // involved.
  big.shape = {1ull << 33, 1ull << 33, 1};
  m = QmvolManifest::make(big, {1ull << 33, 1ull << 33, 1}, true);
  quarvel_platform::fs::write_file(root / "manifest.json", manifest_text(m));
  EXPECT_NE(error_of([&] { QmvolReader::open(root); }).find("overflows 64 bits"), std::string::npos);
}

TEST(QmvolReader, ConcurrentReadsMatchASequentialPass) {
  ScratchDir dir;
  const fs::path root = dir / "s.qmvol";
  // 33 / 5 and 29 / 4 round up to 7 and 8, so there are 56 tiles of 1280 values to spread over the
  // threads.
  auto w = QmvolWriter::create(root, volume_of_shape(33, 29, 64), {5, 4, 64}, false);
  const auto g = w.tile_geometry();
  const auto tiles = g.iter_tiles();
  for (const auto& t : tiles) w.write_tile(t, tile_values(g, t));
  w.finalize();
  const auto r = QmvolReader::open(root);
  // Hashes the bit patterns in order, so a changed or swapped value alters the result. The buffer
  // returned by read_tile is gone after the first line, but the slice points into the reader's
  // mapping and stays valid.
  auto checksum = [&](const TileCoord& t) {
    const auto s = r.read_tile(t).as_slice();
    std::uint64_t h = 1469598103934665603ull;
    for (float f : s) h = (h ^ std::bit_cast<std::uint32_t>(f)) * 1099511628211ull;
    return h;
  };
  // `parallel` has its full size up front, so each task writes its own slot and needs no lock.
  std::vector<std::uint64_t> sequential, parallel(tiles.size());
  for (const auto& t : tiles) sequential.push_back(checksum(t));
  quarvel_platform::pool::run_on_compute_pool([&] {
    tbb::parallel_for(std::size_t{0}, tiles.size(), [&](std::size_t k) { parallel[k] = checksum(tiles[k]); });
  });
  EXPECT_EQ(parallel, sequential);
}

TEST(QmvolBytes, ViewsAndPositionedWrites) {
  // Little-endian 0, 0, 128, 63 is 0x3F800000, which is 1.0f, and 0, 0, 0, 64 is 2.0f. The
  // alignment makes `bytes + 1` certainly misaligned, and the ninth byte keeps an 8-byte view from
  // there inside the array.
  alignas(4) std::uint8_t bytes[9] = {0, 0, 128, 63, 0, 0, 0, 64, 0};
  const auto f = bytes_as_f32_slice(std::span<const std::uint8_t>(bytes, 8));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], 2.0f);
  EXPECT_EQ(error_of([&] { bytes_as_f32_slice(std::span<const std::uint8_t>(bytes, 7)); }),
            "qmvol amplitude byte length is not f32 aligned: 7");
  // The length 8 is fine here, so it is the address that gets refused.
  EXPECT_EQ(error_of([&] { bytes_as_f32_slice(std::span<const std::uint8_t>(bytes + 1, 8)); }),
            "qmvol amplitude mapping is not aligned to f32");
  const float one = 1.0f;
  const auto b = f32_slice_as_bytes(std::span<const float>(&one, 1));
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.end()), (std::vector<std::uint8_t>{0, 0, 128, 63}));
  // /dev/full refuses every write.
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(error_of([&] { write_all_at(fd, b, 0); }), "No space left on device (os error 28)");
  ::close(fd);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::storage::qmvol

namespace quarvel_seismic_runtime::storage::qmvol {
namespace {

// The data files of a [13, 9, 33] volume in [5, 4, 33] tiles equal those a
// numpy script builds from the layout formulas, whichever way the store is
// written.
TEST(QmvolLayout, MatchesAnIndependentNumpyBuild) {
  ScratchDir dir;
  // Neither axis divides evenly: 13 is 5 + 5 + 3 and 9 is 4 + 4 + 1, so the edge tiles contain
  // padding, which the comparison covers too.
  const Shape3 shape{13, 9, 33};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
  DenseVolume dense{shape, std::vector<float>(13 * 9 * 33)};
  for (float& f : dense.values) f = dist(rng);
  DenseOccupancy occ{{13, 9}, std::vector<std::uint8_t>(13 * 9)};
  for (auto& b : occ.values) b = static_cast<std::uint8_t>(rng() % 2);
  // The script gets the very values used below as raw bytes, so the expected files follow the
  // random data and no stored reference has to match the generator.
  quarvel_platform::fs::write_file(
      dir / "dense.f32", std::string(reinterpret_cast<const char*>(dense.values.data()), dense.values.size() * 4));
  quarvel_platform::fs::write_file(dir / "dense.occ",
                                   std::string(reinterpret_cast<const char*>(occ.values.data()), occ.values.size()));
  fs::create_directories(dir / "expected");
  const std::string cmd = "/usr/bin/python3 " + std::string(QUARVEL_TEST_FIXTURES) +
                          "/seismic/qmvol_layout.py 13 9 33 5 4 " + (dir / "dense.f32").string() + " " +
                          (dir / "dense.occ").string() + " " + (dir / "expected").string();
  // Needs python3 at this path with numpy. A non-zero exit ends the test here, since there would
  // be nothing to compare with.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  const Shape3 tiles{5, 4, 33};
  // 1. write_dense_volume.
  auto a = QmvolWriter::create(dir / "dense.qmvol", volume_of_shape(13, 9, 33), tiles, true);
  write_dense_volume(a, dense, occ);
  a.finalize();
  // 2. Tiles in random order, built by hand.
  auto b = QmvolWriter::create(dir / "shuffled.qmvol", volume_of_shape(13, 9, 33), tiles, true);
  const auto g = b.tile_geometry();
  auto order = g.iter_tiles();
  std::shuffle(order.begin(), order.end(), rng);
  // Cuts one tile out of the dense volume. The buffers are zeroed first and only the effective
  // part is copied, so padding stays 0. Trace (12, 8) belongs to tile (2, 2) with local position
  // (2, 0), which is occupancy index 2 * 4 + 0 = 8 and amplitude index 8 * 33 = 264.
  auto tile_of = [&](const TileCoord& t, std::vector<float>& amp, std::vector<std::uint8_t>& o) {
    amp.assign(g.amplitude_tile_len(), 0.0f);
    o.assign(g.occupancy_tile_len(), 0);
    const auto e = g.tile_extent(t);
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx) {
        for (std::uint64_t s = 0; s < 33; ++s)
          amp[(li * 4 + lx) * 33 + s] = dense.at(e.origin[0] + li, e.origin[1] + lx, s);
        o[li * 4 + lx] = occ.values[(e.origin[0] + li) * 9 + e.origin[1] + lx];
      }
  };
  // The shuffled order must not matter, because a tile's place in the file depends on its
  // coordinate alone.
  for (const auto& t : order) {
    std::vector<float> amp;
    std::vector<std::uint8_t> o;
    tile_of(t, amp, o);
    b.write_tile(t, amp);
    b.write_tile_occupancy(t, o);
  }
  b.finalize();
  // 3. Trace by trace through the writable maps.
  auto c = QmvolWriter::create(dir / "mapped.qmvol", volume_of_shape(13, 9, 33), tiles, true);
  {
    auto amp = c.map_amplitude_mut();
    auto o = c.map_occupancy_mut();
    const auto layout = g.trace_major_layout();
    for (std::uint64_t i = 0; i < 13; ++i)
      for (std::uint64_t x = 0; x < 9; ++x) {
        const TileCoord t{i / 5, x / 4};
        const std::uint64_t li = i % 5, lx = x % 4;
        // The tile offset is in bytes but the trace offset is in values, hence the factor 4 on the
        // second only. One copy takes all 33 samples, which relies on a trace being contiguous in
        // the dense volume and in the tile. Padding is not touched and keeps the zeros from
        // creation.
        std::memcpy(amp.data() + g.amplitude_offset(t) + layout.amplitude_trace_offset(li, lx) * 4, &dense.at(i, x, 0),
                    33 * 4);
        o->data()[g.occupancy_offset(t) + layout.occupancy_index(li, lx)] = occ.values[i * 9 + x];
      }
    amp.flush();
    o->flush();
  }
  c.finalize();
  // Whole files are compared, padding included. The plain == inside EXPECT_TRUE reports a mismatch
  // by store and file name instead of printing the binary contents.
  for (const char* store : {"dense.qmvol", "shuffled.qmvol", "mapped.qmvol"})
    for (const char* file : {"amplitude.bin", "occupancy.bin"})
      EXPECT_TRUE(quarvel_platform::fs::read_file(dir / store / file) ==
                  quarvel_platform::fs::read_file(dir / "expected" / file))
          << store << "/" << file;
}

}  // namespace
}  // namespace quarvel_seismic_runtime::storage::qmvol
