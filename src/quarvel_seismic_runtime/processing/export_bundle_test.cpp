// The SEG-Y export bundle of an imported store through the drivers: copied
// whole by a trace-local run, cut by a crop, and a failed copy returned
// although the new store is complete.

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_runtime/ingest/ingest_test_support.hpp"
#include "quarvel_seismic_runtime/ingest/segy.hpp"
#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"
#include "quarvel_seismic_runtime/processing/subvolume.hpp"
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {

namespace fs = std::filesystem;
namespace tl = quarvel_seismic::contracts::processing;
using quarvel_seismic_runtime::testing::ScratchDir;
using testing::error_text;
using testing::pipeline_of;

// Returns the whole file as one string, so bundles can be compared byte for byte with == and a
// file's length taken with size().
std::string bundle_file(const fs::path& root, std::string_view file) {
  return quarvel_platform::fs::read_file(root / std::string(segy_export::kExportFolder) / std::string(file));
}

TEST(DriverExportBundle, CopiedByARunAndCutByACrop) {
  ScratchDir dir;
  const fs::path source = dir / "source.qmvol";
  ingest::ingest_segy(quarvel_seismic_runtime::testing::segy_fixture("main_big"), source, {});
  const auto source_volume = QmvolReader::open(source).volume();
  ASSERT_TRUE(source_volume.segy_export.has_value());
  ASSERT_EQ(source_volume.shape, (Shape3{3, 4, 6}));

  // The gain changes sample values only, so the headers and trace index of the source still
  // describe the result and must come through unaltered.
  const auto run =
      materialize_processing_volume(source, dir / "run.qmvol", pipeline_of({tl::AmplitudeScalar{2.0f}}), {});
  // The metadata record and the four files are checked apart, because a manifest could match while
  // a file on disk is missing or differs.
  EXPECT_EQ(run.manifest.volume.segy_export, source_volume.segy_export);
  for (auto file : {segy_export::kTextHeadersFile, segy_export::kBinaryHeaderFile, segy_export::kTraceHeadersFile,
                    segy_export::kTraceIndexFile})
    EXPECT_EQ(bundle_file(run.root, file), bundle_file(source, file));

  // Inlines [1, 3) and crosslines [1, 3) of the 3 x 4 grid: four traces.
  SubvolumeProcessingPipeline crop;
  // Crop bounds are axis values, not indices, and the upper one is included: taking positions 1
  // and 2 as minimum and maximum selects two lines.
  crop.crop.inline_min = static_cast<std::int32_t>(source_volume.axes.ilines[1]);
  crop.crop.inline_max = static_cast<std::int32_t>(source_volume.axes.ilines[2]);
  crop.crop.xline_min = static_cast<std::int32_t>(source_volume.axes.xlines[1]);
  crop.crop.xline_max = static_cast<std::int32_t>(source_volume.axes.xlines[2]);
  // The full sample range is kept, so only the set of traces shrinks.
  crop.crop.z_min_ms = source_volume.axes.sample_axis_ms.front();
  crop.crop.z_max_ms = source_volume.axes.sample_axis_ms.back();
  const auto cut = materialize_subvolume_processing_volume(source, dir / "crop.qmvol", crop, {});
  ASSERT_TRUE(cut.manifest.volume.segy_export.has_value());
  // Two inlines by two crosslines leave 4 of the 12 grid positions.
  EXPECT_EQ(cut.manifest.volume.segy_export->trace_count, 4u);
  // A SEG-Y trace header takes 240 bytes, so the cut file must be 960 bytes long.
  EXPECT_EQ(bundle_file(cut.root, segy_export::kTraceHeadersFile).size(), 4u * 240);

  // A store without a bundle gives a store without one.
  const auto plain = testing::write_source_store(dir / "plain.qmvol", testing::kShape, testing::kTiles, false, 1);
  const auto out = materialize_processing_volume(plain.root, dir / "plain-out.qmvol", pipeline_of({tl::Envelope{}}),
                                                 testing::with_tiles(testing::kTiles));
  EXPECT_FALSE(out.manifest.volume.segy_export.has_value());
  // The folder is looked for as well as the metadata, so a stray empty export folder would also
  // fail the test.
  EXPECT_FALSE(fs::exists(out.root / std::string(segy_export::kExportFolder)));
}

TEST(DriverExportBundle, AFailedCopyIsReturnedAfterTheStoreIsComplete) {
  ScratchDir dir;
  const fs::path source = dir / "source.qmvol";
  ingest::ingest_segy(quarvel_seismic_runtime::testing::segy_fixture("main_big"), source, {});
  // The index goes missing only after the import, so the source manifest still announces a bundle
  // whose copy cannot succeed.
  fs::remove(source / std::string(segy_export::kExportFolder) / std::string(segy_export::kTraceIndexFile));
  const fs::path out = dir / "run.qmvol";
  // Only the presence of an error is required; its wording is left open.
  EXPECT_NE(quarvel_seismic_runtime::testing::error_of(
                [&] { materialize_processing_volume(source, out, pipeline_of({tl::AmplitudeScalar{2.0f}}), {}); }),
            "");
  // The error must come late enough that both the manifest and the amplitudes are already in place
  // under the final name.
  EXPECT_TRUE(fs::exists(out / "manifest.json"));
  EXPECT_TRUE(fs::exists(out / "amplitude.bin"));
}

}  // namespace
}  // namespace quarvel_seismic_runtime::processing
