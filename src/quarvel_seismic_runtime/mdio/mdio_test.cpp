// MDIO import against stores written by python3-zarr (v2) and zarrita (v3):
// the description (axes, units, domain, interval, fidelity, map placement,
// source identity), the tile-by-tile copy with its padding and occupancy,
// the tile-shape rule, and the refusals of damaged stores.

#include "quarvel_seismic_runtime/mdio/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/json/value.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::mdio {
namespace {

namespace fsys = std::filesystem;
namespace domain = quarvel_seismic::contracts::domain;
using testing::error_of;
using testing::ScratchDir;

// The static is filled on the first call, so the Python script runs once for the tests of a
// process and they share one directory. If the script fails, the exception leaves the static
// uninitialised, and the next call runs the script again and reports the same reason. Tests must
// treat the directory as read-only and write to their own ScratchDir.
const fsys::path& fixtures() {
  static const quarvel_platform::fs::TempDir dir = [] {
    auto d = quarvel_platform::fs::TempDir::create("quarvel-mdio-fixtures-");
    auto r = quarvel_platform::testing::run_program(
        {"/usr/bin/python3", std::string(QUARVEL_TEST_FIXTURES) + "/mdio/make_mdio_fixtures.py", d.path().string()});
    if (r.status != 0) throw std::runtime_error("make_mdio_fixtures.py failed (python3-zarr installed?)");
    return d;
  }();
  return dir.path();
}

fsys::path store(const std::string& name) { return fixtures() / name; }

// Reads a raw array dump with no header, in the host's byte order. The element count is the file
// size divided by sizeof(T), so leftover bytes at the end are dropped and T must match the type
// the dump was written with. Copying with memcpy avoids reading T through a char buffer that may
// not be aligned for it.
template <typename T>
std::vector<T> file_values(const fsys::path& p) {
  const std::string b = quarvel_platform::fs::read_file(p);
  std::vector<T> v(b.size() / sizeof(T));
  std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
  return v;
}

// The size comes from the manifest beside the fixture stores, which keeps the expected number
// independent of directory_size_bytes. The name must be a key there, as the lookup is dereferenced
// directly.
std::uint64_t expected_directory_size(const std::string& name) {
  const auto doc = quarvel_platform::json::parse(quarvel_platform::fs::read_file(fixtures() / "manifest.json"));
  return doc.find(name)->find("directory_size")->as_u64_raw();
}

// The imported store read back whole.
struct Imported {
  // What ingest_mdio_store returned, while data and occupancy come from a second opening of the
  // store on disk.
  store::StoreHandle handle;
  storage::DenseVolume data;
  // Empty when the source had no trace mask.
  std::optional<storage::DenseOccupancy> occupancy;
};
// Writes to dir / name, and an existing store root is refused, so one ScratchDir can take each
// fixture name once. The default chunk of three zeros asks for the recommended tile shape, and no
// subset means the whole array.
Imported import(const ScratchDir& dir, const std::string& name, const Shape3& chunk = {0, 0, 0},
                const std::optional<VolumeSubset>& subset = std::nullopt) {
  Imported r{ingest_mdio_store(store(name), dir / name, chunk, subset), {}, {}};
  // Opening the finished store again makes the later comparisons cover the bytes on disk, not only
  // the manifest held by the handle.
  const auto reader = storage::qmvol::QmvolReader::open(dir / name);
  r.data = storage::read_dense_volume(reader);
  r.occupancy = storage::read_dense_occupancy(reader);
  return r;
}

// The note expected for samples that reach f32 unchanged. The int16 store must carry it too, word
// for word, although its samples were not float32.
const std::string kFloatNote =
    "MDIO float32 samples were copied into the working store without numeric narrowing (source "
    "createdOn=2024-05-01T10:00:00).";

TEST(MdioImport, V2StoresEqualTheirArrays) {
  ScratchDir dir;
  // Tiles of 2 x 3 traces against chunks of 3 x 2 and 4 x 4.
  for (const std::string name : {"v2_blosc", "v2_zstd"}) {
    SCOPED_TRACE(name);
    // The tile shape divides neither chunk shape evenly, so tiles straddle chunk borders and the
    // copy has to join parts of several chunks.
    const Imported r = import(dir, name, {2, 3, 0});
    const metadata::VolumeMetadata& v = r.handle.manifest.volume;
    const auto cube = file_values<float>(fixtures() / (name + ".cube.f32"));
    EXPECT_EQ(r.data.values, cube);
    // The assertion ends the test here if there is no occupancy, before the next line dereferences
    // it.
    ASSERT_TRUE(r.occupancy);
    EXPECT_EQ(r.occupancy->values, file_values<std::uint8_t>(fixtures() / (name + ".mask.u8")));
    // The 0 passed as sample entry is ignored: tiles span whole traces, so the third entry is the
    // full sample count.
    EXPECT_EQ(r.handle.manifest.tile_shape, (Shape3{2, 3, v.shape[2]}));

    EXPECT_EQ(v.kind, metadata::DatasetKind::Source);
    EXPECT_EQ(v.created_by, "quarvel-seismic-runtime-0.1.0");
    EXPECT_FALSE(v.segy_export);
    EXPECT_EQ(v.axes.ilines.front(), 100.0);
    EXPECT_EQ(v.axes.ilines[1], 102.0);
    EXPECT_EQ(v.axes.xlines.front(), 300.0);
    // The third sample lies at 8 ms, a step of 4 ms, which is where the interval of 4000
    // microseconds checked below comes from.
    EXPECT_EQ(v.axes.sample_axis_ms[2], 8.0f);
    EXPECT_EQ(v.axes.sample_axis_unit, "ms");
    EXPECT_EQ(v.axes.sample_axis_domain, TimeDepthDomain::Time);

    const metadata::SourceIdentity& s = v.source;
    EXPECT_EQ(s.source_path, store(name));
    // For a directory store the file size is the total over its files, not the size of one array.
    EXPECT_EQ(s.file_size, expected_directory_size(name));
    // Each grid position counts as a trace, including those the mask marks as dead.
    EXPECT_EQ(s.trace_count, v.shape[0] * v.shape[1]);
    EXPECT_EQ(s.samples_per_trace, v.shape[2]);
    EXPECT_EQ(s.sample_interval_us, 4000);
    EXPECT_EQ(s.sample_format_code, 5);
    EXPECT_EQ(s.endianness, "little");
    EXPECT_EQ(s.fixed_length_trace_flag_raw, 1);
    EXPECT_EQ(s.geometry.inline_field, (metadata::HeaderFieldSpec{"mdio:inline", 0, "axis_coordinate"}));
    EXPECT_EQ(s.geometry.crossline_field, (metadata::HeaderFieldSpec{"mdio:crossline", 0, "axis_coordinate"}));
    EXPECT_EQ(s.sample_data_fidelity, (SampleDataFidelity{"mdio_float32",
                                                          "f32",
                                                          domain::SampleDataConversionKind::Identity,
                                                          domain::SampleValuePreservation::Exact,
                                                          {kFloatNote}}));

    // Both optionals are asserted before use, since the checks below read through them.
    ASSERT_TRUE(v.spatial);
    const auto& sp = *v.spatial;
    ASSERT_TRUE(sp.grid_transform);
    EXPECT_EQ(sp.grid_transform->origin, (domain::ProjectedPoint2{1000, 2000}));
    EXPECT_EQ(sp.grid_transform->inline_basis, (domain::ProjectedVector2{25, 0}));
    EXPECT_EQ(sp.grid_transform->xline_basis, (domain::ProjectedVector2{0, 12.5}));
    // The footprint runs through the outermost traces, so its sides are (count - 1) steps long.
    // For v2_zstd with 9 x 6 traces, mi is 8 and mj is 5, and the far corner is (1000 + 25 * 8,
    // 2000 + 12.5 * 5) = (1200, 2062.5). The ring is closed, so its first point is repeated as the
    // fifth.
    const double mi = static_cast<double>(v.shape[0] - 1), mj = static_cast<double>(v.shape[1] - 1);
    EXPECT_EQ(sp.footprint->exterior, (std::vector<domain::ProjectedPoint2>{{1000, 2000},
                                                                            {1000 + 25 * mi, 2000},
                                                                            {1000 + 25 * mi, 2000 + 12.5 * mj},
                                                                            {1000, 2000 + 12.5 * mj},
                                                                            {1000, 2000}}));
    // Partial, although the transform and the footprint are both known, because the coordinate
    // reference system is still unresolved, as the second note says.
    EXPECT_EQ(sp.availability, domain::SurveySpatialAvailability::Partial);
    EXPECT_EQ(sp.notes,
              (std::vector<std::string>{"survey map geometry was derived from MDIO cdp-x/cdp-y coordinate arrays",
                                        "coordinate reference system identity remains unresolved because "
                                        "MDIO ingest does not yet capture a canonical CRS identifier"}));
    // Only the unit is known, and the binding below is expected to hold this same descriptor in
    // both of its places.
    const domain::CoordinateReferenceDescriptor metres{std::nullopt, std::nullopt, std::nullopt, "m"};
    EXPECT_EQ(sp.coordinate_reference, metres);
    EXPECT_EQ(
        v.coordinate_reference_binding,
        (domain::CoordinateReferenceBinding{metres, metres, domain::CoordinateReferenceSource::ImportManifest, {}}));
  }
}

// Needs node and an installed zarrita. The store is written fresh into the scratch directory, and
// a missing package skips the test, whereas a failing writer script fails it.
TEST(MdioImport, V3StoreFromZarritaTakesNamesFromItsMetadata) {
  const fsys::path peers = QUARVEL_TEST_PEERS;
  if (!fsys::exists(peers / "node_modules" / "zarrita")) GTEST_SKIP() << "zarrita is not installed in tests/peers";
  ScratchDir dir;
  const fsys::path source = dir / "survey.mdio";
  ASSERT_EQ(
      quarvel_platform::testing::run_program({"node", (peers / "zarrita_mdio_write.mjs").string(), source.string()})
          .status,
      0);
  // A 4 x 3 grid in 2 x 2 tiles gives a second tile column with one real crossline, so this import
  // also goes through the padding of edge tiles.
  auto handle = ingest_mdio_store(source, dir / "store", {2, 2, 0}, std::nullopt);
  const metadata::VolumeMetadata& v = handle.manifest.volume;
  EXPECT_EQ(v.shape, (Shape3{4, 3, 6}));
  EXPECT_EQ(v.axes.ilines, (std::vector<double>{10, 11, 12, 13}));
  EXPECT_EQ(v.axes.xlines, (std::vector<double>{20, 22, 24}));
  EXPECT_EQ(v.axes.sample_axis_ms, (std::vector<float>{0, 2, 4, 6, 8, 10}));
  // No ".zattrs": the unit of a dimension named "time" defaults to "ms",
  // createdOn to "unknown", and the coordinates have no unit.
  EXPECT_EQ(v.axes.sample_axis_unit, "ms");
  // The axis step of 2 ms in microseconds.
  EXPECT_EQ(v.source.sample_interval_us, 2000);
  EXPECT_EQ(v.source.sample_data_fidelity.notes.front(),
            "MDIO float32 samples were copied into the working store without numeric narrowing (source "
            "createdOn=unknown).");
  ASSERT_TRUE(v.spatial);
  // Without a coordinate unit the descriptor stays at its defaults, while the transform checked
  // next is still derived, since it needs only the coordinate values.
  EXPECT_EQ(v.spatial->coordinate_reference, (domain::CoordinateReferenceDescriptor{}));
  EXPECT_EQ(v.spatial->grid_transform->inline_basis, (domain::ProjectedVector2{25, 0}));
  const auto reader = storage::qmvol::QmvolReader::open(dir / "store");
  const auto data = storage::read_dense_volume(reader).values;
  // The writer's samples follow k / 4 - 7 with the sample axis fastest: -7 at k = 0 and 10.75 at k
  // = 71, the last of 4 * 3 * 6. Quarters of this size are exact in float32, so plain equality is
  // right.
  for (std::size_t k = 0; k < data.size(); ++k) ASSERT_EQ(data[k], static_cast<float>(k) / 4 - 7) << k;
  const auto occupancy = storage::read_dense_occupancy(reader);
  ASSERT_TRUE(occupancy);
  // Here k / 3 is the inline and k % 3 the crossline. A trace is dead where their sum leaves 2
  // when divided by 3, which is at k = 2, 4, 6 and 11.
  for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(occupancy->values[k], (k / 3 + k % 3) % 3 != 2 ? 1 : 0) << k;
}

// Compares the values and also what the manifest says about them. An int16 always fits the 24-bit
// significand of a float32, so it counts as exact. A uint32 or float64 may not: 16777217 becomes
// 16777216.
TEST(MdioImport, SampleTypesAndTheirFidelity) {
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* source_type;
    bool exact;
  };
  // The int16 case expects mdio_float32 as its source type, so the original type cannot be read
  // back from the manifest of such an import.
  for (const Case c : {Case{"int16", "mdio_float32", true}, Case{"float64", "mdio_float64", false},
                       Case{"uint32", "mdio_uint32", false}}) {
    SCOPED_TRACE(c.name);
    const Imported r = import(dir, c.name);
    EXPECT_EQ(r.data.values, file_values<float>(fixtures() / (std::string(c.name) + ".cube.f32")));
    const auto& f = r.handle.manifest.volume.source.sample_data_fidelity;
    EXPECT_EQ(f.source_sample_type, c.source_type);
    EXPECT_EQ(f.working_sample_type, "f32");
    if (c.exact) {
      EXPECT_EQ(f.notes, std::vector<std::string>{kFloatNote});
      EXPECT_EQ(f.preservation, domain::SampleValuePreservation::Exact);
    } else {
      EXPECT_EQ(f.conversion, domain::SampleDataConversionKind::Cast);
      EXPECT_EQ(f.preservation, domain::SampleValuePreservation::PotentiallyLossy);
      // The note names the type as the store does, without the mdio_ prefix of the source type.
      EXPECT_EQ(f.notes, std::vector<std::string>{"MDIO " + std::string(c.name) +
                                                  " samples were narrowed to float32 in the working store (source "
                                                  "createdOn=2024-05-01T10:00:00)."});
    }
  }
  // Without a mask there is no occupancy at all.
  const Imported r = import(dir, "no_mask");
  // A missing mask must stay distinguishable from a mask with every trace live, so neither the
  // optional nor the file may exist.
  EXPECT_FALSE(r.occupancy);
  EXPECT_FALSE(fsys::exists(dir / "no_mask" / "occupancy.bin"));
}

TEST(MdioImport, EdgeTilesArePaddedWithDeadTraces) {
  ScratchDir dir;
  // 250 inlines in tiles of 64: four tile rows, the last with 58 inlines.
  auto handle = ingest_mdio_store(store("rows250"), dir / "s", {64, 2, 0}, std::nullopt);
  const auto reader = storage::qmvol::QmvolReader::open(dir / "s");
  // Three full rows cover 192 inlines and the fourth holds the remaining 58. The crosslines fit in
  // one tile column.
  EXPECT_EQ(reader.tile_geometry().tile_grid_shape(), (std::array<std::uint64_t, 2>{4, 1}));
  EXPECT_EQ(storage::read_dense_volume(reader).values, file_values<float>(fixtures() / "rows250.cube.f32"));
  // Tiles are read directly here because the dense read above returns only the volume's own
  // traces, where padding would not show.
  const auto last = reader.read_tile({3, 0});
  const auto occupancy = reader.read_tile_occupancy({3, 0});
  ASSERT_TRUE(occupancy);
  // Tile-local traces (li, lx) with li >= 58 are padding: dead and zero.
  for (std::size_t t = 58 * 2; t < 64 * 2; ++t) {
    EXPECT_EQ(occupancy->as_slice()[t], 0) << t;
    for (std::size_t s = 0; s < 3; ++s) EXPECT_EQ(last.as_slice()[t * 3 + s], 0.0f);
  }
  // The occupancy covers the full 64 x 2 tile, not just its 58 real inlines.
  EXPECT_EQ(occupancy->as_slice().size(), 128u);

  // The band cache off: every tile reads its own window, the store is the same.
  MdioStoreDescriptor d = describe_mdio_store(store("v2_blosc"), std::nullopt);
  // The geometry has to be built from d before d is moved into the windowed reader. The other
  // reader gets a description of its own.
  const storage::TileGeometry g(d.volume.shape, {2, 2, d.volume.shape[2]});
  MdioVolumeReader banded(describe_mdio_store(store("v2_blosc"), std::nullopt), g);
  MdioVolumeReader windowed(std::move(d), g);
  // With a limit of 0 bytes no band of nonzero size qualifies, so read_tile takes its windowed
  // path for each tile.
  windowed.set_band_limit_bytes(0);
  // Going over the whole grid includes the edge tiles, where the two paths pad by different code:
  // one copies into a zeroed buffer, the other calls pad_amplitude_tile.
  for (const auto& t : g.iter_tiles()) {
    EXPECT_EQ(banded.read_tile(t).into_owned(), windowed.read_tile(t).into_owned());
    EXPECT_EQ(std::move(*banded.read_tile_occupancy(t)).into_owned(),
              std::move(*windowed.read_tile_occupancy(t)).into_owned());
  }
}

TEST(MdioImport, SubsetsAreCutFromTheArray) {
  ScratchDir dir;
  // The subset lists start and count per axis: inlines 2 to 4, crosslines 1 to 4 and samples 3 to
  // 7, all zero-based ordinals, not axis values.
  const Imported r = import(dir, "v2_zstd", {0, 0, 0}, VolumeSubset{2, 3, 1, 4, 3, 5});
  const Shape3 full{9, 6, 10};
  const auto cube = file_values<float>(fixtures() / "v2_zstd.cube.f32");
  EXPECT_EQ(r.data.shape, (Shape3{3, 4, 5}));
  for (std::uint64_t i = 0; i < 3; ++i)
    for (std::uint64_t x = 0; x < 4; ++x)
      for (std::uint64_t s = 0; s < 5; ++s)
        ASSERT_EQ(r.data.at(i, x, s), cube[((i + 2) * full[1] + x + 1) * full[2] + s + 3]);
  const metadata::VolumeMetadata& v = r.handle.manifest.volume;
  // The axes are cut with the samples: inline ordinal 2 is 100 + 2 * 2 = 104, crossline ordinal 1
  // is 301, and sample 3 lies at 3 * 4 = 12 ms.
  EXPECT_EQ(v.axes.ilines, (std::vector<double>{104, 106, 108}));
  EXPECT_EQ(v.axes.xlines, (std::vector<double>{301, 302, 303, 304}));
  EXPECT_EQ(v.axes.sample_axis_ms.front(), 12.0f);
  EXPECT_EQ(v.source.trace_count, 12u);
  // The file size still describes the whole source store, whereas the trace count above is that of
  // the subset, 3 * 4.
  EXPECT_EQ(v.source.file_size, expected_directory_size("v2_zstd"));
  // The grid transform maps the subset's own ordinals.
  EXPECT_EQ(v.spatial->grid_transform->origin, (domain::ProjectedPoint2{1050, 2012.5}));

  // Subset resolution: ends saturate, an end at the shape is accepted.
  EXPECT_EQ(resolve_volume_subset(std::nullopt, full), (ResolvedVolumeSubset{{0, 9}, {0, 6}, {0, 10}}));
  // Ranges are half open, so a start of 8 with a count of 1 ends at 9, equal to the extent, and is
  // still inside.
  EXPECT_EQ(resolve_volume_subset(VolumeSubset{8, 1, 0, 6, 9, 1}, full),
            (ResolvedVolumeSubset{{8, 9}, {0, 6}, {9, 10}}));
  EXPECT_EQ(error_of([&] {
              resolve_volume_subset(VolumeSubset{0, 1, 0, 0, 0, 1}, full);
            }),
            "MDIO subset counts must all be positive");
  // Wrapping addition would turn this end into 1, which lies within the 9 inlines. Saturation
  // keeps it at the largest value, so the range is refused.
  EXPECT_EQ(error_of([&] {
              resolve_volume_subset(VolumeSubset{UINT64_MAX, 2, 0, 1, 0, 1}, full);
            }),
            "MDIO subset VolumeSubset { inline_start: 18446744073709551615, inline_count: 2, xline_start: 0, "
            "xline_count: 1, sample_start: 0, sample_count: 1 } exceeds source shape [9, 6, 10]");
  // The end is 5 + 6 = 11, one past the 10 samples, although start and count would each fit alone.
  EXPECT_EQ(error_of([&] {
              resolve_volume_subset(VolumeSubset{0, 1, 0, 1, 5, 6}, full);
            }),
            "MDIO subset VolumeSubset { inline_start: 0, inline_count: 1, xline_start: 0, xline_count: 1, "
            "sample_start: 5, sample_count: 6 } exceeds source shape [9, 6, 10]");
}

// The unit takes precedence over the dimension's name when the domain is chosen, and the interval
// is nonzero only for a millisecond axis with a usable step.
TEST(MdioDescription, UnitsDomainsAndIntervals) {
  using D = TimeDepthDomain;
  struct Case {
    const char* store;
    const char* unit;
    D domain;
    std::uint16_t interval;
  };
  // In depth_in_s the unit s makes the axis Time despite its name. A step of 70 ms would be 70000
  // microseconds, beyond 16 bits, so it is held at 65535. One sample has no step and gives 0, and
  // so does an axis in seconds.
  const Case cases[] = {
      {"v2_blosc", "ms", D::Time, 4000}, {"time_upper", "ms", D::Time, 4000}, {"depth_named", "m", D::Depth, 0},
      {"depth_in_s", "s", D::Time, 0},   {"seconds", "s", D::Time, 0},        {"step_70ms", "ms", D::Time, 65535},
      {"one_sample", "ms", D::Time, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    const MdioStoreDescriptor d = describe_mdio_store(store(c.store), std::nullopt);
    EXPECT_EQ(d.volume.axes.sample_axis_unit, c.unit);
    EXPECT_EQ(d.volume.axes.sample_axis_domain, c.domain);
    EXPECT_EQ(d.volume.source.sample_interval_us, c.interval);
  }
  // The name is matched without regard to case, but only "time" yields "ms"; "twt" falls back to
  // "m".
  EXPECT_EQ(default_sample_axis_unit("Time"), "ms");
  EXPECT_EQ(default_sample_axis_unit("twt"), "m");
  // The domain accepts the unit in upper case, unlike the interval below, where "MS" gives 0.
  EXPECT_EQ(infer_sample_axis_domain("depth", "MS"), D::Time);
  EXPECT_EQ(infer_sample_axis_domain("z", "ft"), D::Depth);
  // Rounded half away from zero; a decreasing axis and "MS" give 0.
  EXPECT_EQ(mdio_sample_interval_us(std::vector<float>{0.0f, 0.0025f}, "ms"), 3);
  EXPECT_EQ(mdio_sample_interval_us(std::vector<float>{8.0f, 4.0f}, "ms"), 0);
  EXPECT_EQ(mdio_sample_interval_us(std::vector<float>{0.0f, 4.0f}, "MS"), 0);
  // The lists hold position 0, count / 2 and count - 1 with repeats dropped: 250 gives 0, 125 and
  // 249, while 2 gives 0, 1 and 1, so just two entries. A count of 0 yields position 0, so count -
  // 1 must not wrap.
  EXPECT_EQ(sample_positions(0), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(sample_positions(1), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(sample_positions(2), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(sample_positions(3), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(sample_positions(250), (std::vector<std::uint64_t>{0, 125, 249}));
}

// Separates four outcomes: no descriptor when a coordinate array is absent, a descriptor marked
// Unavailable when too few samples are finite, one without a transform when the fit is singular,
// and an exception for an unsupported coordinate type.
TEST(MdioDescription, MapPlacementOutcomes) {
  const std::string too_few =
      "not enough finite MDIO coordinate samples were available to derive a survey map transform";
  const std::string unstable = "MDIO coordinate samples do not support a stable affine grid transform";
  // No "/cdp-y": no descriptor and no binding.
  const MdioStoreDescriptor no_y = describe_mdio_store(store("no_cdp_y"), std::nullopt);
  EXPECT_FALSE(no_y.volume.spatial);
  EXPECT_FALSE(no_y.volume.coordinate_reference_binding);
  for (const char* name : {"nan_coords", "one_by_one"}) {
    const MdioStoreDescriptor d = describe_mdio_store(store(name), std::nullopt);
    ASSERT_TRUE(d.volume.spatial) << name;
    // Failing to place the survey does not fail the description. The unit and the binding are
    // kept, and the note records why there is no transform.
    EXPECT_EQ(d.volume.spatial->availability, domain::SurveySpatialAvailability::Unavailable);
    EXPECT_EQ(d.volume.spatial->notes, std::vector<std::string>{too_few});
    EXPECT_EQ(d.volume.spatial->coordinate_reference->unit, "m");
    EXPECT_TRUE(d.volume.coordinate_reference_binding);
  }
  // One inline: every sampled i is 0 and the normal matrix is singular.
  const MdioStoreDescriptor one = describe_mdio_store(store("v2_blosc"), VolumeSubset{3, 1, 0, 5, 0, 12});
  // This note differs from the one above because the five crosslines do supply enough finite
  // samples; they just all lie on one line. The subset's ordinals start at 0, so inline 3 is
  // sampled as i = 0.
  EXPECT_EQ(one.volume.spatial->notes, std::vector<std::string>{unstable});
  EXPECT_FALSE(one.volume.spatial->grid_transform);
  // A wrong coordinate type is an error, unlike unusable coordinate values, which only leave a
  // note.
  EXPECT_EQ(error_of([&] { describe_mdio_store(store("int_cdp_x"), std::nullopt); }),
            "unsupported MDIO coordinate dtype int32");
  // No root ".zattrs": createdOn is "unknown"; no mask: none.
  const MdioStoreDescriptor d = describe_mdio_store(store("no_root_attrs"), std::nullopt);
  EXPECT_NE(d.volume.source.sample_data_fidelity.notes.front().find("createdOn=unknown"), std::string::npos);
  EXPECT_FALSE(describe_mdio_store(store("no_mask"), std::nullopt).trace_mask);
  // More than three names: the first three.
  EXPECT_EQ(describe_mdio_store(store("four_names"), std::nullopt).volume.shape, (Shape3{7, 5, 12}));
}

TEST(MdioDescription, TileShapesIgnoreTheSampleEntry) {
  // Three zeros hand the choice to the recommendation, so the expectation is computed from the
  // same functions and stays valid if their rule changes.
  EXPECT_EQ(resolve_qmvol_tile_shape({0, 0, 0}, {500, 500, 1000}),
            storage::qmvol::recommended_qmvol_tile_shape(
                {500, 500, 1000}, storage::qmvol::recommended_default_qmvol_tile_target_mib({500, 500, 1000})));
  EXPECT_EQ(resolve_qmvol_tile_shape({64, 64, 8}, {500, 500, 1000}), (Shape3{64, 64, 1000}));
  // A single zero is not a request for the recommendation once another entry is set: the crossline
  // entry is raised to 1.
  EXPECT_EQ(resolve_qmvol_tile_shape({32, 0, 0}, {500, 500, 1000}), (Shape3{32, 1, 1000}));
  // Entries above the volume's extent are lowered to it, so one tile covers the whole grid.
  EXPECT_EQ(resolve_qmvol_tile_shape({5000, 5000, 0}, {100, 200, 1000}), (Shape3{100, 200, 1000}));
}

TEST(MdioDescription, RecognisedPaths) {
  ScratchDir dir;
  // The extension is compared without regard to case, and the path need not exist.
  EXPECT_TRUE(looks_like_mdio_path(dir / "survey.MDIO"));  // not looked inside
  // This name has no extension, so the directory's contents decide.
  EXPECT_TRUE(looks_like_mdio_path(store("v2_blosc")));
  fsys::create_directories(dir / "g" / "seismic");
  quarvel_platform::fs::write_file(dir / "g" / ".zgroup", "{}");
  // A group with an empty seismic directory is not enough. The same path is accepted below once
  // seismic holds array metadata.
  EXPECT_FALSE(looks_like_mdio_path(dir / "g"));
  quarvel_platform::fs::write_file(dir / "g" / "seismic" / ".zarray", "{}");
  EXPECT_TRUE(looks_like_mdio_path(dir / "g"));
  // A missing path gives false rather than an exception.
  EXPECT_FALSE(looks_like_mdio_path(dir / "nothing"));
}

TEST(MdioDescription, DamagedStoresAreRefusedAndLeaveNoStore) {
  ScratchDir dir;
  struct Case {
    const char* store;
    std::string message;
  };
  const Case cases[] = {
      {"bad_root_attrs", "expected JSON object at " + (store("bad_root_attrs") / ".zattrs").string()},
      {"bad_2d", "seismic array must be 3D, found shape [7, 5]"},
      {"bad_two_names", "MDIO _ARRAY_DIMENSIONS must name three dimensions, found 2"},
      {"bad_dotdot", "MDIO dimension name \"..\" is not a plain array name"},
      {"bad_slash", "MDIO dimension name \"a/b\" is not a plain array name"},
      {"bad_empty", "MDIO dimension name \"\" is not a plain array name"},
      {"bad_short_axis", "MDIO axis array inline holds 5 values, fewer than the 7 its range needs"},
      {"bad_no_names", "seismic array metadata is missing dimension names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    // The same destination serves all the cases, which works only because each refusal leaves
    // nothing behind; otherwise the next case would report an existing root instead.
    EXPECT_EQ(error_of([&] { ingest_mdio_store(store(c.store), dir / "s", {0, 0, 0}, std::nullopt); }), c.message);
    EXPECT_FALSE(fsys::exists(dir / "s"));
  }
  // A mask smaller than the seismic array fails on its first window outside it.
  SeismicStoreError e = SeismicStoreError::message("");
  try {
    // Unlike the cases above, which fail while the store is described, this one fails in the tile
    // loop, after the writer was created. It therefore checks that an unfinished store does not
    // appear at its root.
    ingest_mdio_store(store("bad_small_mask"), dir / "s", {4, 4, 0}, std::nullopt);
    ADD_FAILURE() << "imported";
  } catch (const SeismicStoreError& caught) {
    e = caught;
  }
  // The Zarr kind comes from array_read in the reader, which translates errors of the array
  // library.
  EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Zarr);
  EXPECT_FALSE(fsys::exists(dir / "s"));
  // An existing root is refused before any amplitude is read.
  fsys::create_directory(dir / "taken");
  EXPECT_EQ(error_of([&] {
              ingest_mdio_store(store("v2_blosc"), dir / "taken", {0, 0, 0}, std::nullopt);
            }),
            "store root already exists: " + (dir / "taken").string());
  // Names that would leave the store, refused in the one check.
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("a\\b"), std::string_view("a\0b", 3)})
    EXPECT_NE(error_of([&] { check_dimension_name(bad); }), "") << bad;
  // An ordinary name must pass: an exception here fails the test.
  check_dimension_name("inline");
}

// Links must not be followed: that would add the 1000 bytes of big and count b a second time
// through dirlink.
TEST(MdioDescription, DirectorySizeCountsLinksAsThemselves) {
  ScratchDir dir;
  fsys::create_directories(dir / "d" / "sub");
  quarvel_platform::fs::write_file(dir / "d" / "a", std::string(10, 'x'));
  quarvel_platform::fs::write_file(dir / "d" / "sub" / "b", std::string(5, 'x'));
  quarvel_platform::fs::write_file(dir / "big", std::string(1000, 'x'));
  fsys::create_symlink(dir / "big", dir / "d" / "link");
  fsys::create_directory_symlink(dir / "d" / "sub", dir / "d" / "dirlink");
  // The size of a symbolic link is the length of the target path it stores, so the expected value
  // depends on where the scratch directory lies.
  const std::uint64_t links = (dir / "big").string().size() + (dir / "d" / "sub").string().size();
  // The 15 bytes are the 10 of a and the 5 of b. The directories add nothing themselves.
  EXPECT_EQ(directory_size_bytes(dir / "d"), 15 + links);
  EXPECT_EQ(error_of([&] { directory_size_bytes(dir / "missing"); }).empty(), false);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::mdio
