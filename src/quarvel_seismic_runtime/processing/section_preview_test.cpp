/*
 * Checks section previews against two references: the stores written by full processing runs, and
 * whole sections cut afterwards. Each test writes small source stores into a scratch directory,
 * previews a section, and compares amplitudes bit for bit along with index, coordinate, axes or
 * occupancy. Further tests cover the source of the sample interval, the number of bytes a cropped
 * preview reads, and the messages of refused requests.
 */
#include "quarvel_seismic_runtime/processing/section_preview.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/testing/resource_use.hpp"

#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"
#include "quarvel_seismic_runtime/processing/secondary_stores.hpp"
#include "quarvel_seismic_runtime/storage/section_assembler.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {

namespace fs = std::filesystem;
namespace tl = quarvel_seismic::contracts::processing;
using quarvel_platform::testing::bytes_read;
using quarvel_seismic_runtime::testing::error_of;
using quarvel_seismic_runtime::testing::ScratchDir;
using testing::dense_of;
using testing::error_text;
using testing::Ops;
using testing::pipeline_of;
using testing::same_bits;
using testing::kFilterAgc;
using testing::kShape;
using testing::kTiles;
using testing::with_tiles;
using testing::write_source_store;

// Samples of an inline lie together in the dense volume, so one slice of shape[1] x shape[2]
// values is enough.
std::vector<float> inline_of(const storage::DenseVolume& d, std::size_t i) {
  return {d.values.begin() + static_cast<std::ptrdiff_t>(i * d.shape[1] * d.shape[2]),
          d.values.begin() + static_cast<std::ptrdiff_t>((i + 1) * d.shape[1] * d.shape[2])};
}

// A crossline is scattered over the volume and is gathered trace by trace, inline outermost, which
// is the order of a section plane's amplitudes.
std::vector<float> xline_of(const storage::DenseVolume& d, std::size_t x) {
  std::vector<float> out;
  for (std::size_t i = 0; i < d.shape[0]; ++i)
    for (std::size_t s = 0; s < d.shape[2]; ++s) out.push_back(d.at(i, x, s));
  return out;
}

TEST(SectionPreview, MatchesTheRunsStore) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, true, 31);
  MaterializeOptions options;
  options.chunk_shape = kTiles;
  const auto run =
      dense_of(materialize_processing_volume(src.root, dir / "out.qmvol", pipeline_of(kFilterAgc), options).root);
  // Index 5 is a position from 0, while the coordinate value 105 is the inline number stored for
  // that position.
  const auto plane = preview_processing_section_plane(src.root, SectionAxis::Inline, 5, pipeline_of(kFilterAgc));
  EXPECT_EQ(plane.index, 5u);
  EXPECT_EQ(plane.coordinate_value, 105.0);
  EXPECT_TRUE(same_bits(plane.amplitudes, inline_of(run, 5)));
  const auto xplane = preview_processing_section_plane(src.root, SectionAxis::Xline, 6, pipeline_of(kFilterAgc));
  EXPECT_TRUE(same_bits(xplane.amplitudes, xline_of(run, 6)));
  const auto view = preview_processing_section_view(src.root, SectionAxis::Inline, 5, pipeline_of(kFilterAgc));
  // An inline section has one trace per crossline, so 7 is the volume's crossline count and 50 its
  // samples per trace.
  EXPECT_EQ(view.traces, 7u);
  EXPECT_EQ(view.samples, 50u);
  // No store is written by a preview.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// The two paths take their interval from different places. The preview uses the axis: 2 ms gives a
// Nyquist of 1000 / (2 x 2) = 250 Hz. The run uses the 4000 us record, which gives 125 Hz.
TEST(SectionPreview, IntervalFromTheSampleAxis) {
  ScratchDir dir;
  // Samples 2 ms apart while the source record says 4000 us.
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, false, 32, [](metadata::VolumeMetadata& v) {
    for (std::size_t s = 0; s < v.axes.sample_axis_ms.size(); ++s) v.axes.sample_axis_ms[s] = 2.0f * s;
  });
  // The upper corner of 200 Hz lies between the two Nyquist values, so the preview accepts this
  // filter and the run refuses it.
  const auto lowpass = pipeline_of({tl::LowpassFilter{150.0f, 200.0f}});
  EXPECT_EQ(error_text([&] { preview_processing_section_plane(src.root, SectionAxis::Inline, 1, lowpass); }),
            "<no error>");
  MaterializeOptions options;
  options.chunk_shape = kTiles;
  EXPECT_EQ(error_text([&] { materialize_processing_volume(src.root, dir / "out.qmvol", lowpass, options); }),
            "lowpass high corner f4_hz must be <= Nyquist (125.000 Hz), found 200");
  // The refused run must not leave an output store behind.
  EXPECT_FALSE(fs::exists(dir / "out.qmvol"));
}

TEST(SectionPreview, SubvolumePreviewCutsTheProcessedSection) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, true, 33);
  SubvolumeProcessingPipeline p;
  // The crop is given in coordinate values with both ends included, and the index ranges are
  // half-open. At 4 ms per sample, 20 to 80 ms covers samples 5 to 20, so [5, 21) and 16 samples.
  p.crop = {102, 108, 202, 208, 20.0f, 80.0f};  // [2, 9) x [1, 5) x [5, 21)
  // Without a prefix: the raw window of source inline 5.
  auto plane = preview_subvolume_section_plane_from_qmvol_reader(
      QmvolReader::open(src.root), SectionAxis::Inline, 5, std::nullopt,
      resolve_crop_bounds(QmvolReader::open(src.root).volume(), p.crop), store::open_store(src.root));
  // The index is counted inside the crop, 5 - 2 = 3, while the coordinate value remains that of
  // the source.
  EXPECT_EQ(plane.index, 3u);
  EXPECT_EQ(plane.coordinate_value, 105.0);
  EXPECT_EQ(plane.traces, 4u);
  EXPECT_EQ(plane.samples, 16u);
  EXPECT_EQ(plane.horizontal_axis, (std::vector<double>{202, 204, 206, 208}));
  EXPECT_EQ(plane.sample_axis.front(), 20.0f);
  // The expected values are built from the source itself: crosslines 1 to 4 and samples 5 to 20 of
  // inline 5, in trace order.
  std::vector<float> raw;
  for (std::size_t x = 1; x < 5; ++x)
    for (std::size_t s = 5; s < 21; ++s) raw.push_back(src.dense.at(5, x, s));
  EXPECT_TRUE(same_bits(plane.amplitudes, raw));
  ASSERT_TRUE(plane.occupancy.has_value());
  // Occupancy is stored inline by inline with 7 crosslines each, so inline 5, crossline 1 is byte
  // 5 x 7 + 1 = 36.
  EXPECT_EQ(*plane.occupancy, (std::vector<std::uint8_t>{src.occupancy->values[36], src.occupancy->values[37],
                                                         src.occupancy->values[38], src.occupancy->values[39]}));

  // With a prefix the whole section is processed first: the crop run's inline.
  p.trace_local_pipeline = pipeline_of(kFilterAgc);
  // The traces of a crossline section run over the inlines, and the crop keeps 9 - 2 = 7 of them.
  const auto view = preview_subvolume_processing_section_view(src.root, SectionAxis::Xline, 3, p);
  EXPECT_EQ(view.traces, 7u);
  const auto run = dense_of(materialize_subvolume_processing_volume(src.root, dir / "crop.qmvol", p, {}).root);
  const auto xplane = preview_subvolume_section_plane_from_qmvol_reader(
      QmvolReader::open(src.root), SectionAxis::Xline, 3, p.trace_local_pipeline,
      resolve_crop_bounds(QmvolReader::open(src.root).volume(), p.crop), store::open_store(src.root));
  // Source crossline 3 is crossline 3 - 1 = 2 of the cropped volume, hence the comparison with
  // crossline 2 of the run.
  EXPECT_EQ(xplane.index, 2u);
  EXPECT_TRUE(same_bits(xplane.amplitudes, xline_of(run, 2)));

  // Inline 1 and crossline 6 both exist in the source but fall outside [2, 9) and [1, 5), so it is
  // the crop that refuses them, not the section read.
  EXPECT_EQ(error_text([&] { preview_subvolume_processing_section_view(src.root, SectionAxis::Inline, 1, p); }),
            "current Inline section lies outside the crop window");
  EXPECT_EQ(error_text([&] { preview_subvolume_processing_section_view(src.root, SectionAxis::Xline, 6, p); }),
            "current Xline section lies outside the crop window");
}

// A preview of a crop reads only the window of its section, and gives what
// processing the whole section and cutting it gives: with and without a
// prefix, with a secondary volume, on both axes.
TEST(SectionPreview, SubvolumePreviewReadsOnlyItsWindow) {
  ScratchDir dir;
  // Large enough that reading a whole section stands out: 300 x 240 = 72000 bytes for an inline
  // and 120 x 240 = 28800 for a crossline.
  const Shape3 shape{120, 300, 60};
  const auto src = write_source_store(dir / "in.qmvol", shape, {8, 16, 60}, true, 36);
  const auto other = write_source_store(dir / "other.qmvol", shape, {8, 16, 60}, false, 37);
  const QmvolReader reader = QmvolReader::open(src.root);
  const store::StoreHandle handle = store::open_store(src.root);
  SubvolumeCropOperation crop{110, 113, 250, 254, 40.0f, 120.0f};  // [10, 14) x [25, 28) x [10, 31)
  const CropIndexBounds bounds = resolve_crop_bounds(reader.volume(), crop);
  const auto arithmetic =
      tl::VolumeArithmetic{tl::TraceLocalVolumeArithmeticOperator::Subtract, other.root.string()};
  // The cases are raw samples, operations on the source alone, and operations that also subtract a
  // second store.
  const std::optional<tl::TraceLocalProcessingPipeline> prefixes[] = {
      std::nullopt, pipeline_of(kFilterAgc), pipeline_of({tl::Envelope{}, arithmetic})};
  // The secondary's manifest is read twice as it is opened.
  const std::uint64_t manifest = fs::file_size(other.root / "manifest.json");
  // Both sections lie inside the crop, so the windowed path is taken; crossline 27 is the last one
  // that [25, 28) holds.
  for (const auto& prefix : prefixes)
    for (const auto& [axis, index] : {std::pair{SectionAxis::Inline, 11u}, std::pair{SectionAxis::Xline, 27u}}) {
      const bool secondary = prefix && prefix->steps.size() == 2;
      SectionPlane whole;
      if (prefix) {
        const auto ops = trace_local_operations(*prefix);
        whole = preview_section_from_qmvol_reader(reader, axis, index, ops,
                                                  open_secondary_store_readers(handle, std::nullopt, ops));
      } else {
        whole = storage::section_assembler::read_section_plane(reader, axis, index);
      }
      // The reference result: the full section, processed if there is a prefix, and cut last.
      crop_section_plane(whole, bounds);
      // Taken after the reference is built, so that its reads are not counted against the preview.
      const std::uint64_t before = bytes_read();
      const SectionPlane plane =
          preview_subvolume_section_plane_from_qmvol_reader(reader, axis, index, prefix, bounds, handle);
      // The limit allows 2 volumes x 4 traces x 60 samples x 4 bytes = 1920 bytes, plus 4096 spare
      // and the manifests where needed. Four is the larger trace count: inline 11 keeps 3 traces,
      // crossline 27 keeps 4.
      const std::uint64_t read = bytes_read() - before;
      EXPECT_TRUE(same_bits(plane.amplitudes, whole.amplitudes));
      EXPECT_EQ(plane.index, whole.index);
      EXPECT_EQ(plane.coordinate_value, whole.coordinate_value);
      EXPECT_EQ(plane.traces, whole.traces);
      EXPECT_EQ(plane.samples, whole.samples);
      EXPECT_EQ(plane.horizontal_axis, whole.horizontal_axis);
      EXPECT_EQ(plane.sample_axis, whole.sample_axis);
      EXPECT_EQ(plane.occupancy, whole.occupancy);
      // Whole traces of the window (of both volumes with the secondary), not
      // the section's 300 or 120 traces of 240 bytes.
      EXPECT_LE(read, (secondary ? 2 * manifest : 0) + 2 * 4 * 60 * 4 + 4096) << "read " << read;
    }
}

TEST(SectionPreview, Refusals) {
  ScratchDir dir;
  // One sample per trace leaves no step to measure. Scaling is refused as well, because the
  // interval is resolved before any operation runs.
  const auto one = write_source_store(dir / "one.qmvol", {3, 3, 1}, {3, 3, 1}, false, 34);
  const auto scale = pipeline_of({tl::AmplitudeScalar{2.0f}});
  EXPECT_EQ(error_text([&] { preview_processing_section_plane(one.root, SectionAxis::Inline, 0, scale); }),
            "sample axis must contain at least two entries to resolve sample interval");
  const auto small = write_source_store(dir / "small.qmvol", {3, 3, 8}, {3, 3, 8}, false, 35);
  // Three inlines have the indices 0 to 2, so 3 is the first invalid one.
  EXPECT_EQ(error_of([&] { preview_processing_section_plane(small.root, SectionAxis::Inline, 3, scale); }),
            "invalid section index 3 for axis length 3");
  // An empty pipeline must be refused; the wording is left open.
  EXPECT_NE(error_text([&] { preview_processing_section_plane(small.root, SectionAxis::Inline, 0, pipeline_of({})); }),
            "<no error>");
  const std::vector<float> flat{4.0f, 4.0f};
  EXPECT_EQ(error_text([&] { sample_interval_ms_from_axis(flat); }),
            "sample axis step must be finite and > 0 ms, found 0");
  // A descending axis yields a positive interval.
  EXPECT_EQ(sample_interval_ms_from_axis(std::vector<float>{8.0f, 6.0f, 4.0f}), 2.0f);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::processing
