/*
 * Checks how horizon XYZ points become a grid beside a seismic store and how that grid is read
 * back. The first tests call the mapping and id functions directly. The fixture tests write a
 * store and text files into a scratch folder, import them, then compare the returned descriptors,
 * the files on disk and the grids loaded from them. The last test writes manifests by hand to pin
 * the loader's defaults and refusals. Error texts and JSON key order are compared exactly, so
 * rewording a message or reordering fields fails here.
 */
#include "quarvel_seismic_runtime/horizons/grid_store.hpp"

#include <fstream>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/value.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/horizons/horizon_test_support.hpp"

namespace quarvel_seismic_runtime::horizons {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::ScratchDir;
using testing::write_horizon_test_store;
using testing::write_text;

// The true flag assumes the points are already in the survey's system, which resolves without a
// survey binding or a source id. The optional is dereferenced unchecked, so the flag has to stay
// set.
HorizonImportCoordinateReferences local_refs() {
  return *preview_horizon_import_coordinate_references(std::nullopt, std::nullopt, std::nullopt, true)
              .to_resolved_coordinate_references();
}

// Cell (i, j) lies at x = 10 i, y = 20 j, so the point (10, 40) is inline 1, crossline 2.
const SurveyGridTransform kGrid{{0, 0}, {10, 0}, {0, 20}};

// Every file below a folder, by relative name, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  // A missing folder and an empty one both give an empty map, so a test that cares about the
  // difference must also ask whether the folder exists.
  if (!fs::exists(folder)) return out;
  // Folders are recorded too, with a marker in place of bytes, so a leftover empty folder also
  // makes two snapshots differ.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    out[fs::relative(e.path(), folder).native()] = e.is_regular_file() ? quarvel_platform::fs::read_file(e.path())
                                                                       : std::string("<dir>");
  return out;
}

// Returns a vector rather than a set, so that comparing it checks the order of the keys and would
// show a repeated one.
std::vector<std::string> keys_of(const quarvel_platform::json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  return keys;
}

// Coverage counts distinct cells, not rows. Three rows with two on the same cell give 2 of 3 and
// are refused, while ten cells from eleven rows give about 90.9 percent and pass.
TEST(HorizonGridMapping, NinetyPercentOfRowsOnDistinctCells) {
  struct Case {
    std::string label;
    std::vector<ParsedHorizonXyzRow> rows;
    std::string error;  // empty: succeeds
    std::uint64_t mapped = 0;
  } cases[] = {
      {"repeated cell",
       {{0, 0, 1}, {10, 40, 2}, {10, 40, 3}},
       "only 2 of 3 horizon xyz rows in h.xyz matched the survey grid"},
      {"ten of eleven", {}, "", 10},
      {"none", {{-100, 0, 1}}, "none of the horizon xyz rows in h.xyz matched the survey grid"},
      {"empty", {}, "no valid horizon xyz rows were parsed from h.xyz"},
  };
  // Fills the whole 2 x 5 grid: i % 2 picks the inline and i / 2 the crossline, so i = 7 lands on
  // cell (1, 3). The row added afterwards lies off the grid and is the eleventh.
  for (int i = 0; i < 10; ++i) cases[1].rows.push_back({10.0 * (i % 2), 20.0 * (i / 2), static_cast<float>(i)});
  cases[1].rows.push_back({1000, 1000, 99});
  for (const auto& c : cases) {
    // Only the passing case needs five crosslines, to give its ten points a cell each. The others
    // use a 2 x 3 grid.
    const std::uint64_t inlines = 2, xlines = c.label == "ten of eleven" ? 5 : 3;
    std::string err = error_of([&] {
      // In the failing cases this call throws, so the expectations below it run only for the case
      // that succeeds. That is why the mapped count can stay 0 in the others.
      auto g = import_parsed_xyz_grid(c.rows, "h.xyz", kGrid, inlines, xlines, local_refs(), 1.0f);
      EXPECT_EQ(g.mapped_point_count, c.mapped) << c.label;
      // The point count includes rows that missed the grid: 11 here, against 10 mapped and 10 - 10
      // = 0 missing cells.
      EXPECT_EQ(g.point_count, c.rows.size());
      EXPECT_EQ(g.missing_cell_count, inlines * xlines - c.mapped);
    });
    EXPECT_EQ(err, c.error) << c.label;
  }
}

TEST(HorizonGridMapping, ValuesScaleInF32AndLaterRowsOverwrite) {
  std::vector<ParsedHorizonXyzRow> rows = {{0, 0, 1000}, {10, 20, 5}, {10, 20, 2000}};
  // 3 rows, 2 cells: 20 < 27 fails, so use a grid where the repeat is tolerated.
  rows.push_back({0, 20, 7});
  // Twenty more rows on inlines 2 to 6 and crosslines 3 to 6, clear of the four rows above. That
  // makes 24 rows on 23 cells, and 230 >= 216 passes the same test that 20 < 27 failed.
  for (int i = 0; i < 20; ++i) rows.push_back({10.0 * (i % 5) + 20, 20.0 * (i / 5) + 60, 1});
  auto g = import_parsed_xyz_grid(rows, "h.xyz", kGrid, 8, 8, local_refs(), 0.3048f);
  EXPECT_EQ(g.values.size(), 64u);
  // Widening to double exposes the rounding to 32 bits. Scaling in double and storing that would
  // not give these digits, so the multiplication must stay in single precision.
  EXPECT_EQ(static_cast<double>(g.values[0]), 304.8000183105469);  // the 32-bit product
  EXPECT_EQ(g.values[1 * 8 + 1], 2000.0f * 0.3048f);               // the later row wins
  EXPECT_EQ(g.validity[0], 1);
  // No row falls on cell (0, 7). Its value is a plain 0, so only the validity byte tells it from a
  // real zero.
  EXPECT_EQ(g.values[7], 0.0f);
  EXPECT_EQ(g.validity[7], 0);
  EXPECT_EQ(g.mapped_point_count, 23u);

  // 2^40 x 2^40 is 2^80, which wraps to 0 in 64 bits. The size has to be checked before the
  // product is used, or the grid would look empty instead of too large.
  EXPECT_EQ(error_of([&] { import_parsed_xyz_grid(rows, "h.xyz", kGrid, 1ull << 40, 1ull << 40, local_refs(), 1.0f); }),
            "a horizon grid of 1099511627776 x 1099511627776 cells is too large");
}

// The expected ids show the rule: letters are lowercased, digits, underscores and hyphens stay,
// and a run of other characters gives a single hyphen. Hyphens at the ends are dropped, and an
// empty result becomes "horizon". In "a - b" the first space gives a hyphen, the real hyphen is
// kept and the second space adds nothing, hence "a--b".
TEST(HorizonIds, SanitizeAndUnique) {
  struct Case {
    std::string text, id;
  } cases[] = {{"Base_Chalk (North)", "base_chalk-north"},
               {"a - b", "a--b"},
               {"\xC3\xA9\xC3\xA8", "horizon"},
               {"Top Sand", "top-sand"},
               {"--x--", "x"},
               {"", "horizon"},
               {"Ünter Kreide", "nter-kreide"},
               {"A1__B2", "a1__b2"},
               {"x\xE2\x80\x94\xE2\x80\x94y", "x-y"}};
  for (const auto& c : cases) EXPECT_EQ(sanitize_horizon_id(c.text), c.id) << c.text;

  // The two sets play different parts: a stored id may be taken over by a reimport, but an id used
  // earlier in the same batch may not. With "top" used, the suffix search skips top-2 (stored) and
  // top-3 (used) and settles on top-4.
  std::set<std::string> existing = {"top", "top-2"}, used = {"top", "top-3"};
  EXPECT_EQ(unique_horizon_id("top", existing, {}), "top");  // replaces the stored one
  EXPECT_EQ(unique_horizon_id("top", existing, used), "top-4");
  EXPECT_EQ(unique_horizon_id("new", existing, used), "new");
}

// The members are initialised in the order they are declared, each path from the one above it, so
// the order must stay as it is. SetUp writes a 5 x 3 store but no horizons folder, which the
// failure test relies on.
class HorizonImportTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  fs::path store = dir / "survey.qmvol";
  fs::path horizons = store / "horizons";
  void SetUp() override { write_horizon_test_store(store); }

  // Rows on every cell of the 5 x 3 grid, z = base + cell index.
  std::string full_grid(float base) const {
    // The comment line is not counted as an invalid row: the first import test adds one bad row to
    // this text and expects exactly one skipped.
    std::string text = "# x y z\n";
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 3; ++j)
        text += fmt::format("{} {} {}\n", i * 10, j * 20, base + static_cast<float>(i * 3 + j));
    return text;
  }
  // Passes the same-as-survey flag and no source reference, so tests that need another coordinate
  // system call the import function themselves.
  std::vector<ImportedHorizonDescriptor> import(const std::vector<std::string>& paths,
                                                TimeDepthDomain domain = TimeDepthDomain::Time,
                                                std::optional<std::string> unit = std::nullopt) {
    return import_horizon_xyzs_with_vertical_domain(store, paths, domain, unit, std::nullopt, std::nullopt, true);
  }
};

// The id comes from the file name without its folder, so two files called "Top Sand.xyz" in one
// batch clash. The second gets a suffix while both keep the same display name.
TEST_F(HorizonImportTest, TwoFilesOfOneNameGetTwoIdsAndStyles) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  // The bad row is skipped and reported in a note. It is not part of the point count, which stays
  // 15.
  auto a = write_text(dir / "a" / "Top Sand.xyz", full_grid(100) + "bad row\n");
  auto b = write_text(dir / "b" / "Top Sand.xyz", full_grid(200));
  auto result = import({a.native(), b.native()});
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].id, "top-sand");
  EXPECT_EQ(result[1].id, "top-sand-2");
  EXPECT_EQ(result[0].name, "Top Sand");
  EXPECT_EQ(result[1].name, "Top Sand");
  EXPECT_EQ(result[0].style, quarvel_seismic::contracts::views::default_horizon_style(0));
  // The second file of a first batch takes default style 2, not 1. The reimport test expects the
  // same for its second file.
  EXPECT_EQ(result[1].style, quarvel_seismic::contracts::views::default_horizon_style(2));
  EXPECT_EQ(result[0].point_count, 15u);
  EXPECT_EQ(result[0].mapped_point_count, 15u);
  EXPECT_EQ(result[0].missing_cell_count, 0u);
  EXPECT_EQ(result[0].vertical_unit, "ms");
  EXPECT_EQ(result[0].source_path, a.native());
  EXPECT_EQ(result[0].notes,
            (std::vector<std::string>{
                "horizon source CRS was explicitly assumed to match the survey effective native CRS EPSG:32631",
                "horizon XYZ coordinates are already expressed in survey CRS EPSG:32631",
                "Skipped 1 invalid horizon XYZ row(s) while importing " + a.native() + "."}));

  auto files = snapshot(horizons);
  // The count also guards the clean-up: a temporary file left behind by the writer would make it
  // six or more.
  EXPECT_EQ(files.size(), 5u);  // manifest and two files each, no temporaries
  // 15 cells at 4 bytes each make 60 bytes. The validity file has one byte per cell, hence 15
  // bytes of 1 for a full grid.
  EXPECT_EQ(files["top-sand.values.f32le.bin"].size(), 60u);
  EXPECT_EQ(files["top-sand-2.validity.u8.bin"], std::string(15, '\1'));

  auto manifest = load_horizon_manifest(horizons);
  EXPECT_EQ(manifest.version, 3u);
  ASSERT_EQ(manifest.horizons.size(), 2u);
  EXPECT_EQ(manifest.horizons[0].id, "top-sand");
  EXPECT_EQ(manifest.horizons[0].values_file, "top-sand.values.f32le.bin");
  EXPECT_EQ(manifest.horizons[0].validity_file, "top-sand.validity.u8.bin");

  auto doc = quarvel_platform::json::parse(files["manifest.json"]);
  // Reads the raw JSON rather than the loaded struct, because only the text shows which keys are
  // written and in what order.
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"version", "horizons"}));
  EXPECT_EQ(keys_of(doc.find("horizons")->items()[0]),
            (std::vector<std::string>{"id", "name", "source_path", "point_count", "mapped_point_count",
                                      "missing_cell_count", "vertical_domain", "vertical_unit", "imported_at_unix_s",
                                      "source_coordinate_reference", "aligned_coordinate_reference", "transformed",
                                      "notes", "style", "values_file", "validity_file"}));

  auto grids = load_horizon_grids(store);
  ASSERT_EQ(grids.size(), 2u);
  // The grid loaded from disk must carry the very descriptor the import returned, so every field
  // has to survive the trip through the manifest.
  EXPECT_EQ(grids[1].descriptor, result[1]);
  EXPECT_EQ(grids[1].inline_count, 5u);
  EXPECT_EQ(grids[1].xline_count, 3u);
  EXPECT_EQ(grids[1].values[1 * 3 + 2], 205.0f);  // cell (1, 2), inline-major
}

// A reimport under a known id replaces that entry in place. Its style survives, so a user's
// styling is not reset, and the other entries stay as they were.
TEST_F(HorizonImportTest, ReimportReplacesTheEntryAndKeepsItsStyle) {
  auto top = write_text(dir / "Top Sand.xyz", full_grid(100));
  auto base = write_text(dir / "Base.xyz", full_grid(300));
  import({top.native(), base.native()});
  auto first = load_horizon_manifest(horizons).horizons;
  ASSERT_EQ(first.size(), 2u);
  // Top Sand was given first but Base comes first in the manifest. Base still has style 2, so
  // styles follow the order of import, not the sorted order.
  EXPECT_EQ(first[0].id, "base");  // sorted by name
  EXPECT_EQ(first[0].style, quarvel_seismic::contracts::views::default_horizon_style(2));

  // The file keeps its path and gets new values, so the id matches the stored entry and no suffix
  // is added.
  write_text(top, full_grid(500));
  auto again = import({top.native()}, TimeDepthDomain::Time, "s");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].id, "top-sand");
  EXPECT_EQ(again[0].style, quarvel_seismic::contracts::views::default_horizon_style(0));
  auto now = load_horizon_manifest(horizons).horizons;
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[1].id, "top-sand");
  EXPECT_EQ(now[1].style, first[1].style);
  EXPECT_EQ(now[0], first[0]);
  // Grids come back in manifest order, so index 1 is Top Sand here as well. Its first cell was 500
  // in seconds, and 500 x 1000 gives 500000.
  auto grids = load_horizon_grids(store);
  EXPECT_EQ(grids[1].values[0], 500000.0f);  // seconds became milliseconds
  EXPECT_EQ(grids[1].descriptor.notes.back(), "horizon vertical values were normalized from s to canonical ms");
}

TEST_F(HorizonImportTest, DepthInFeetStoresTheF32Product) {
  auto f = write_text(dir / "depth.xyz", "0 0 1000\n10 0 2000\n");
  auto wide_store = dir / "wide.qmvol";
  // Two inlines and one crossline, so the two points at x = 0 and x = 10 cover the whole grid and
  // pass the coverage check.
  write_horizon_test_store(wide_store, {.inlines = 2, .xlines = 1});
  auto r = import_horizon_xyzs_with_vertical_domain(wide_store, {f.native()}, TimeDepthDomain::Depth, "ft",
                                                    std::nullopt, std::nullopt, true);
  EXPECT_EQ(r[0].vertical_unit, "m");
  EXPECT_EQ(r[0].vertical_domain, TimeDepthDomain::Depth);
  auto grids = load_horizon_grids(wide_store);
  // Same digits as in the mapping test, but after a write and a read, which shows that no step on
  // the way recomputes the value in double.
  EXPECT_EQ(static_cast<double>(grids[0].values[0]), 304.8000183105469);
}

// An import is all or nothing: one bad file in a batch must leave the manifest and the grids of
// the good files unwritten.
TEST_F(HorizonImportTest, AFailedImportLeavesTheFolderByteIdentical) {
  auto good = write_text(dir / "good.xyz", full_grid(1));
  auto other = write_text(dir / "other.xyz", full_grid(2));
  auto bad = write_text(dir / "bad.xyz", "0 0 1\n1000 1000 2\n");  // 1 of 2 on the grid

  // With no folder yet, a failure leaves none behind.
  EXPECT_EQ(error_of([&] {
              import({good.native(), bad.native()});
            }),
            "only 1 of 2 horizon xyz rows in " + bad.native() + " matched the survey grid");
  EXPECT_FALSE(fs::exists(horizons));

  import({good.native()});
  // Three entries: the manifest, the values and the validity of one horizon. Each case below must
  // give back exactly this map.
  const auto before = snapshot(horizons);
  ASSERT_EQ(before.size(), 3u);

  // The first case mixes a new horizon, a replacement of the stored one and a file that fails to
  // map. The second fails on opening its last file, the third on the unit.
  struct Case {
    std::string label;
    std::vector<std::string> paths;
    std::string error;
  } cases[] = {
      {"bad mapping after a replacement",
       {other.native(), good.native(), bad.native()},
       "only 1 of 2 horizon xyz rows in " + bad.native() + " matched the survey grid"},
      {"missing file", {other.native(), (dir / "gone.xyz").native()}, "No such file or directory (os error 2)"},
      {"unsupported unit", {other.native()}, "unsupported time horizon unit 'ft'; expected ms or s"},
  };
  for (const auto& c : cases) {
    auto unit = c.label == "unsupported unit" ? std::optional<std::string>("ft") : std::nullopt;
    EXPECT_EQ(error_of([&] { import(c.paths, TimeDepthDomain::Time, unit); }), c.error) << c.label;
    // Comparing names as well as bytes catches both a changed file and a new one, such as values
    // written early for the other horizon.
    EXPECT_EQ(snapshot(horizons), before) << c.label;
  }
}

TEST_F(HorizonImportTest, RefusalsBeforeAnythingIsRead) {
  // An empty path list returns at once. The store does not exist and no reference is resolvable,
  // yet neither raises an error.
  EXPECT_TRUE(import_horizon_xyzs_with_vertical_domain(dir / "no-store", {}, TimeDepthDomain::Time, std::nullopt,
                                                       std::nullopt, std::nullopt, false)
                  .empty());
  auto f = write_text(dir / "h.xyz", full_grid(1));
  // This store has a coordinate reference but no grid transform, so the refusal can only come from
  // the missing grid.
  auto flat = dir / "flat.qmvol";
  write_horizon_test_store(flat, {.grid = std::nullopt});
  EXPECT_EQ(error_of([&] {
              import_horizon_xyzs_with_vertical_domain(flat, {f.native()}, TimeDepthDomain::Time, std::nullopt,
                                                       std::nullopt, std::nullopt, true);
            }),
            "horizon import requires a store with a resolved survey grid transform");
  EXPECT_EQ(error_of([&] {
              import_horizon_xyzs_with_vertical_domain(store, {f.native()}, TimeDepthDomain::Time, std::nullopt,
                                                       std::nullopt, std::nullopt, false);
            }),
            "horizon import requires either a resolvable source CRS or an explicit same-as-survey coordinate "
            "assumption");
  // The control case: the same store and file import without error once the flag is set, so the
  // refusal above was due to the reference alone.
  EXPECT_EQ(error_of([&] { import({f.native()}); }), "");
  HorizonSourceImportCanonicalDraft draft;
  // One path is needed here. With an empty list the import could return early, as in the first
  // check, without looking for the store.
  draft.selected_source_paths = {f.native()};
  EXPECT_EQ(error_of([&] { import_horizon_xyzs_from_draft(dir / "none.qmvol", draft); }),
            "store manifest missing at " + (dir / "none.qmvol" / "manifest.json").native());
}

TEST_F(HorizonImportTest, ReprojectedPointsLandOnTheirCells) {
  // A 25 m UTM grid; the file gives each node in longitude and latitude.
  auto utm_store = dir / "utm.qmvol";
  const SurveyGridTransform grid{{500000, 5000000}, {25, 0}, {0, 25}};
  write_horizon_test_store(utm_store, {.inlines = 4, .xlines = 4, .grid = grid});
  auto to_geographic = build_proj_transformer("EPSG:32631", "EPSG:4326");
  std::string text;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Goes from UTM to degrees, the reverse of what the import must do. Twelve decimals of a
      // degree are far below a millimetre on the ground, so rounding in the text cannot move a
      // point off its 25 m cell.
      auto [lon, lat] = transform_projected_coordinate(to_geographic, 500000 + 25.0 * i, 5000000 + 25.0 * j);
      text += fmt::format("{:.12f},{:.12f},{}\n", lon, lat, i * 4 + j);
    }
  auto f = write_text(dir / "geo.xyz", text);
  auto r = import_horizon_xyzs_with_vertical_domain(utm_store, {f.native()}, TimeDepthDomain::Time, std::nullopt,
                                                    "EPSG:4326", std::nullopt, false);
  EXPECT_TRUE(r[0].transformed);
  EXPECT_EQ(r[0].mapped_point_count, 16u);
  auto grids = load_horizon_grids(utm_store);
  // Each z equals its cell index i x 4 + j, so swapped axes or a swapped longitude and latitude
  // would show up as wrong values.
  for (int c = 0; c < 16; ++c) EXPECT_EQ(grids[0].values[c], static_cast<float>(c));
}

TEST(HorizonManifest, LoadingRulesAndDefaults) {
  ScratchDir dir;
  auto store = write_horizon_test_store(dir / "s.qmvol");
  auto folder = store / "horizons";
  EXPECT_TRUE(load_horizon_grids(store).empty());  // no folder
  fs::create_directories(folder);
  // A grid file alone does not make a horizon: without a manifest the folder counts as empty, and
  // stray files are ignored.
  write_text(folder / "stray.values.f32le.bin", std::string(60, '\0'));
  EXPECT_TRUE(load_horizon_grids(store).empty());  // files but no manifest
  EXPECT_EQ(load_horizon_manifest(folder), HorizonStoreManifest{});

  // Leaves out the domain, unit, transformed flag, notes and both references on purpose, so that
  // loading has to fill in the defaults checked below.
  const std::string entry_head =
      R"({"id":"h","name":"H","source_path":"h.xyz","point_count":15,"mapped_point_count":15,"missing_cell_count":0,)"
      R"("imported_at_unix_s":5,"style":{"color":"#fff","line_width":null,"line_style":"solid"},)";
  // Version 9 and the unknown key "extra" must both be accepted on reading. The doubled braces are
  // literal braces for fmt.
  auto manifest_with = [&](const std::string& files, std::uint32_t version = 9) {
    write_text(folder / "manifest.json",
               fmt::format(R"({{"version":{},"horizons":[{}{}}}],"extra":true}})", version, entry_head, files));
  };
  manifest_with(R"("values_file":"h.v","validity_file":"h.m")");
  write_text(folder / "h.v", std::string(60, '\0'));
  write_text(folder / "h.m", std::string(15, '\1'));
  auto grids = load_horizon_grids(store);
  ASSERT_EQ(grids.size(), 1u);
  const auto& d = grids[0].descriptor;
  EXPECT_EQ(d.vertical_domain, TimeDepthDomain::Time);
  EXPECT_EQ(d.vertical_unit, "ms");
  EXPECT_FALSE(d.transformed);
  EXPECT_TRUE(d.notes.empty());
  EXPECT_FALSE(d.source_coordinate_reference);
  EXPECT_EQ(d.style.opacity, std::nullopt);

  // Written back with the version it was read with, absent keys left out.
  auto manifest = load_horizon_manifest(folder);
  EXPECT_EQ(manifest.version, 9u);
  // Saving must keep version 9 rather than put in the 3 of a new manifest. Empty notes and absent
  // references are left out, but the transformed flag is written even when false.
  save_horizon_manifest(folder, manifest);
  auto saved = quarvel_platform::json::parse(quarvel_platform::fs::read_file(folder / "manifest.json"));
  EXPECT_EQ(saved.find("version")->as_u64_raw(), 9u);
  auto keys = keys_of(saved.find("horizons")->items()[0]);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "notes"), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "source_coordinate_reference"), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "transformed"), 1);

  // The byte counts select the check. 62 is no multiple of 4, so it is not an f32 file at all; 56
  // is 14 whole floats, one short of the 15 cells; 16 validity bytes are one too many.
  struct Case {
    std::string label;
    std::string files;
    std::size_t values_bytes, validity_bytes;
    std::string error;
  } cases[] = {
      {"values not f32", R"("values_file":"h.v","validity_file":"h.m")", 62, 15,
       "expected a little-endian f32 file at " + (folder / "h.v").native()},
      {"values short", R"("values_file":"h.v","validity_file":"h.m")", 56, 15,
       "horizon values for H do not match the store grid shape"},
      {"validity long", R"("values_file":"h.v","validity_file":"h.m")", 60, 16,
       "horizon validity mask for H does not match the store grid shape"},
      {"absolute", R"("values_file":"/etc/passwd","validity_file":"h.m")", 60, 15,
       "horizon manifest entry h names an unusable file: path `/etc/passwd` is absolute"},
      {"parent", R"("values_file":"h.v","validity_file":"../s/h.m")", 60, 15,
       "horizon manifest entry h names an unusable file: path `../s/h.m` leaves its folder through `..`"},
      {"empty segment", R"("values_file":"a//h.v","validity_file":"h.m")", 60, 15,
       "horizon manifest entry h names an unusable file: path `a//h.v` has an empty segment"},
      {"nul", R"("values_file":"h.v\u0000x","validity_file":"h.m")", 60, 15,
       "horizon manifest entry h names an unusable file: path `h.v` contains a NUL byte"},
      {"missing validity", R"("values_file":"h.v","validity_file":"gone.m")", 60, 15,
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    manifest_with(c.files);
    // Both files are rewritten for each case, so a wrong size from the case before cannot cause
    // the next error.
    write_text(folder / "h.v", std::string(c.values_bytes, '\0'));
    write_text(folder / "h.m", std::string(c.validity_bytes, '\1'));
    EXPECT_EQ(error_of([&] { load_horizon_grids(store); }), c.error) << c.label;
  }

  // Malformed manifests are the JSON kind.
  struct Bad {
    std::string text, error;
  } bad[] = {
      {R"({"version":3})", "missing field `horizons` at line 1 column 13"},
      {R"({"version":3,"horizons":[],"version":3})", "duplicate field `version` at line 1 column 36"},
      {R"({"version":3,"horizons":[{"id":"a","id":"b"}]})", "duplicate field `id` at line 1 column 39"},
  };
  for (const auto& b : bad) {
    write_text(folder / "manifest.json", b.text);
    // Catches the exception itself because the kind is checked as well as the text. Without a
    // throw the explicit failure is recorded, and an exception of another type escapes and fails
    // the test.
    try {
      load_horizon_manifest(folder);
      ADD_FAILURE() << b.text;
    } catch (const SeismicStoreError& e) {
      EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Json);
      EXPECT_EQ(e.text(), b.error);
    }
  }
}

}  // namespace
}  // namespace quarvel_seismic_runtime::horizons
