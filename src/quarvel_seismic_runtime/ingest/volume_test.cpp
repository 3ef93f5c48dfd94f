// The one volume import entry: path tidying, format detection in its rule
// order, the OpenVDS refusal, the legacy Zarr import, and SEG-Y and MDIO
// inputs reaching their importers.

#include "quarvel_seismic_runtime/ingest/volume.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_seismic_runtime/ingest/ingest_test_support.hpp"
#include "quarvel_seismic_runtime/ingest/openvds.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"
#include "quarvel_seismic_runtime/storage/zarr.hpp"

namespace quarvel_seismic_runtime::ingest {
namespace {

namespace fsys = std::filesystem;
using F = VolumeImportFormat;
using testing::ScratchDir;

// The legacy store of the Zarr store tests, written once per process.
const fsys::path& legacy_generated() {
  // The function-local static runs the generator at the first call and keeps the directory for
  // later callers, so the returned reference stays valid while tests run. If the lambda throws,
  // the static stays uninitialized and the next call tries again.
  static const quarvel_platform::fs::TempDir dir = [] {
    auto d = quarvel_platform::fs::TempDir::create("quarvel-legacy-zarr-");
    // The script receives the output directory as its only argument; the test below reads the
    // store from the "store" folder beneath it.
    auto r = quarvel_platform::testing::run_program(
        {"/usr/bin/python3", std::string(QUARVEL_TEST_FIXTURES) + "/zarr/make_legacy.py", d.path().string()});
    if (r.status != 0) throw std::runtime_error("make_legacy.py failed (python3-zarr installed?)");
    return d;
  }();
  return dir.path();
}

// Creates missing parents first, so a test can name a nested marker file in one call. The content
// is an empty JSON object, enough for tests that look only at which files exist.
void touch(const fsys::path& p) {
  fsys::create_directories(p.parent_path());
  quarvel_platform::fs::write_file(p, "{}");
}

TEST(VolumeImport, PathsNamingMarkerFilesStandForTheirDirectory) {
  // Matching ignores case, and the marker is dropped even where no parent is written: a bare
  // ".zattrs" becomes "." and "/.zgroup" becomes "/". ".zarray" is not a marker and passes through
  // unchanged. None of these paths needs to exist.
  const std::pair<const char*, const char*> cases[] = {
      {"/data/cube/.zattrs", "/data/cube"},
      {"/data/cube/ZARR.JSON", "/data/cube"},
      {"/data/cube/lodewarp.manifest.json", "/data/cube"},
      {"/data/cube/.ZGroup", "/data/cube"},
      {"/data/cube/.zmetadata", "/data/cube"},
      {".zattrs", "."},  // the current directory
      {"/.zgroup", "/"},
      {"/data/cube/.zarray", "/data/cube/.zarray"},
      {"/data/cube", "/data/cube"},
      {"/", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_volume_import_path(in), fsys::path(out)) << in;
}

TEST(VolumeImport, DetectionInRuleOrder) {
  ScratchDir dir;
  touch(dir / "legacy" / "lodewarp.manifest.json");
  touch(dir / "mdio" / ".zgroup");
  touch(dir / "mdio" / "seismic" / ".zarray");
  // A lone "zarr.json" is a marker for path tidying but not enough for a format: the directory is
  // refused below.
  touch(dir / "v3only" / "zarr.json");
  touch(dir / "survey.dat");
  const std::pair<fsys::path, F> cases[] = {
      {dir / "survey.SGY", F::SegY},  {dir / "survey.segy", F::SegY},
      {dir / "survey.SeGy", F::SegY}, {dir / "missing.sgy", F::SegY},  // existence is not tested
      {dir / "cube.zarr", F::Zarr},   {dir / "x.vds", F::OpenVds},
      {dir / "x.VDS", F::OpenVds},    {dir / "survey.Mdio", F::Mdio},
      {dir / "legacy", F::Zarr},      {dir / "legacy" / "lodewarp.manifest.json", F::Zarr},
      {dir / "mdio", F::Mdio},        {dir / "mdio" / ".zgroup", F::Mdio},
  };
  // The manifest in "legacy" holds only "{}", so detection settles on Zarr without needing a valid
  // manifest; reading it is left to the import.
  for (const auto& [path, format] : cases) EXPECT_EQ(detect_volume_import_format(path), format) << path;
  // The error names the tidied path, not the one passed in: "v3only/zarr.json" is reported as
  // "v3only". The expected text is therefore built from the normalized path.
  for (const fsys::path& refused : {dir / "survey.dat", dir / "v3only", dir / "v3only" / "zarr.json", dir / "none"}) {
    const fsys::path shown = normalize_volume_import_path(refused);
    EXPECT_EQ(testing::error_of([&] { detect_volume_import_format(refused); }),
              "unsupported volume import format: " + shown.string());
  }
  EXPECT_TRUE(looks_like_openvds_path("a/b.Vds"));
  // A file merely called "vds" has no extension, so the name alone does not count.
  EXPECT_FALSE(looks_like_openvds_path("a/vds"));
}

TEST(VolumeImport, OpenVdsIsRefusedWithNothingCreated) {
  ScratchDir dir;
  touch(dir / "exists.VDS");
  // One input is absent and the other exists; both must give the same refusal, so the message does
  // not depend on the file being there.
  for (const fsys::path& input : {dir / "x.vds", dir / "exists.VDS"}) {
    EXPECT_EQ(testing::error_of([&] { ingest_volume(input, dir / "store", {}); }),
              "OpenVDS import is not wired into this build yet: " + input.string() +
                  ". The format boundary is reserved so the next adapter can map OpenVDS metadata and samples into "
                  "qmvol without changing the import surface.");
    // Neither the target nor its temporary sibling may be left behind by a refused import.
    EXPECT_FALSE(fsys::exists(dir / "store"));
    EXPECT_FALSE(fsys::exists(dir / "store.qmvol.tmp"));
  }
}

TEST(VolumeImport, LegacyZarrStoreGetsANewStoreId) {
  ScratchDir dir;
  // Works on a copy, so the tree shared through the static is not the one being imported.
  quarvel_platform::fs::copy_tree(legacy_generated() / "store", dir / "legacy");
  const auto legacy = storage::zarr::ZarrVolumeStoreReader::open(dir / "legacy");
  const auto legacy_data = storage::read_dense_volume(legacy);
  const auto legacy_occupancy = storage::read_dense_occupancy(legacy);
  // Without this check the occupancy comparison at the end would also pass if both sides were
  // empty.
  ASSERT_TRUE(legacy_occupancy);

  // Named by its manifest file; tiles of the options, not of the Zarr chunks.
  IngestOptions o;
  o.chunk_shape = {3, 5, 50};
  // Only a SEG-Y import reads its source whole: a folder's hash is left to the caller.
  SourceContentHashSlot source;
  // The options hold a plain pointer, so the slot has to outlive the import call.
  o.source_hash = &source;
  auto handle = ingest_volume(dir / "legacy" / "lodewarp.manifest.json", dir / "store", o);
  EXPECT_EQ(source.state, SourceContentHashSlot::State::NotFed);
  const metadata::VolumeMetadata& v = handle.manifest.volume;
  // The import produces a separate store, so its id must differ, while the axes, source and kind
  // compared below carry over unchanged.
  EXPECT_NE(v.store_id, legacy.volume().store_id);
  EXPECT_EQ(v.created_by, "quarvel-seismic-runtime-0.1.0");
  EXPECT_EQ(v.axes, legacy.volume().axes);
  EXPECT_EQ(v.source, legacy.volume().source);
  EXPECT_EQ(v.kind, legacy.volume().kind);
  EXPECT_EQ(v.shape, legacy_data.shape);
  EXPECT_EQ(handle.manifest.tile_shape, (Shape3{3, 5, 50}));
  EXPECT_FALSE(v.segy_export);
  EXPECT_TRUE(fsys::exists(dir / "store" / "occupancy.bin"));
  // Reopens the store from disk instead of using the returned handle, so samples and occupancy are
  // compared as they were written.
  const auto reader = storage::qmvol::QmvolReader::open(dir / "store");
  EXPECT_EQ(storage::read_dense_volume(reader), legacy_data);
  EXPECT_EQ(storage::read_dense_occupancy(reader), legacy_occupancy);

  // A "zarr" directory without a manifest fails in the store reader.
  fsys::create_directory(dir / "cube.zarr");
  // The extension alone selects Zarr here, so the empty directory gets past detection and the
  // failure comes from opening the store.
  EXPECT_EQ(testing::store_error([&] { ingest_volume(dir / "cube.zarr", dir / "other", {}); }).kind(),
            SeismicStoreErrorKind::Io);
  EXPECT_FALSE(fsys::exists(dir / "other"));
}

TEST(VolumeImport, SegyAndMdioReachTheirImporters) {
  ScratchDir dir;
  auto segy = ingest_volume(testing::segy_fixture("main_big"), dir / "segy", {});
  EXPECT_EQ(segy.manifest.volume.shape, (Shape3{3, 4, 6}));
  EXPECT_TRUE(segy.manifest.volume.segy_export);
  // Detection accepts a missing ".sgy" by its extension, so the absent file is first noticed by
  // the SEG-Y importer, which reports its own error kind.
  EXPECT_EQ(testing::store_error([&] { ingest_volume(dir / "missing.sgy", dir / "x", {}); }).kind(),
            SeismicStoreErrorKind::SeisIoInspect);

  // An MDIO directory named by its ".zgroup"; only the chunk shape is used.
  const fsys::path mdio = dir / "plain";
  fsys::create_directory(mdio);
  // Writes 2 x 3 x 4 samples numbered 0 to 23 in row order, in chunks that do not line up with the
  // requested tiles, plus one axis array per dimension name. The assert stops the test here if
  // Python or its modules fail.
  ASSERT_EQ(quarvel_platform::testing::run_program({"/usr/bin/python3", "-c",
                                                    "import sys, numpy as np, zarr\n"
                                                    "g = zarr.open_group(zarr.DirectoryStore(sys.argv[1]), mode='w')\n"
                                                    "s = g.create_dataset('seismic', data=np.arange(24, dtype='<f4')"
                                                    ".reshape(2, 3, 4), chunks=(1, 2, 3))\n"
                                                    "s.attrs['_ARRAY_DIMENSIONS'] = ['il', 'xl', 'time']\n"
                                                    "for n, k in (('il', 2), ('xl', 3), ('time', 4)):\n"
                                                    "    g.create_dataset(n, data=np.arange(k, dtype='<i4') * 4)\n",
                                                    mdio.string()})
                .status,
            0);
  IngestOptions o;
  o.chunk_shape = {1, 2, 1};
  o.sparse_survey_policy = SparseSurveyPolicy::reject();
  auto handle = ingest_volume(mdio / ".zgroup", dir / "mdio", o);
  // The inline and crossline tile sizes follow the options, but the requested sample size of 1
  // becomes 4, the full length of the sample axis.
  EXPECT_EQ(handle.manifest.tile_shape, (Shape3{1, 2, 4}));
  // The recorded source is the store directory, although the import was started from its
  // ".zgroup".
  EXPECT_EQ(handle.manifest.volume.source.source_path, mdio);
  const auto reader = storage::qmvol::QmvolReader::open(dir / "mdio");
  const auto data = storage::read_dense_volume(reader).values;
  // Each sample was written with its own row-order index as value, so a misplaced tile or swapped
  // axis shows up as a mismatch.
  for (std::size_t k = 0; k < data.size(); ++k) EXPECT_EQ(data[k], static_cast<float>(k));
}

}  // namespace
}  // namespace quarvel_seismic_runtime::ingest
