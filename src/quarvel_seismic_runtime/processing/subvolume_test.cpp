/*
 * Tests that cut an inline, crossline and time window out of a small generated volume and compare
 * the result with expectations worked out independently. The CropBounds tests call the resolution
 * and validation functions directly, in memory, with tables whose rows hold either a result or the
 * exact error text. The SubvolumeMaterialize tests write a source store into a scratch directory,
 * run the whole materialization, then reopen the output and compare samples, axes and occupancy.
 * Error text passes through error_text, which yields "<no error>" when nothing is thrown, so one
 * string comparison covers both outcomes.
 */
#include "quarvel_seismic_runtime/processing/subvolume.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {
namespace subvolume_test {

namespace fs = std::filesystem;
namespace tl = quarvel_seismic::contracts::processing;
using quarvel_seismic_runtime::testing::ScratchDir;
using quarvel_seismic_runtime::testing::volume_of_shape;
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

// These serve both as crop limits and as the values that out-of-range axis entries saturate to, so
// an inline of 3e9 is found by asking for kI32Max.
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The volume of kShape: inlines 100..109, crosslines 200..212 by 2, samples
// 0..196 ms by 4.
SubvolumeCropOperation whole() { return {100, 109, 200, 212, 0.0f, 196.0f}; }

// Without a prefix the optional pipeline stays unset. That differs from passing an empty Ops,
// which would set a pipeline with no operations, and validation refuses that.
SubvolumeProcessingPipeline crop_pipeline(const SubvolumeCropOperation& crop, std::optional<Ops> prefix = {}) {
  SubvolumeProcessingPipeline p;
  if (prefix) p.trace_local_pipeline = pipeline_of(*prefix);
  p.crop = crop;
  return p;
}

TEST(CropBounds, ResolutionTable) {
  // A row edits the whole-volume crop in place, so it names only the limits it changes. An empty
  // error means the bounds must match; otherwise only the message is compared and the bounds stay
  // {}.
  struct Row {
    std::string name;
    std::function<void(SubvolumeCropOperation&)> crop;
    CropIndexBounds bounds;
    std::string error;
    // Defaults to an empty function so that rows can leave it out; the loop tests it before
    // calling, because calling an empty std::function throws.
    std::function<void(metadata::VolumeMetadata&)> volume = {};
  };
  auto descending = [](metadata::VolumeMetadata& v) { std::reverse(v.axes.ilines.begin(), v.axes.ilines.end()); };
  // Inlines become 100, 102, ... 118. The default maximum of 109 is then missing as well, so the
  // row that uses this also pins that the minimum is the one reported.
  auto every_other = [](metadata::VolumeMetadata& v) {
    for (auto& x : v.axes.ilines) x = 100 + 2 * (x - 100);
  };
  const std::vector<Row> rows = {
      {"one inline", [](auto& c) { c.inline_min = c.inline_max = 103; }, {3, 4, 0, 7, 0, 50}, ""},
      {"one crossline", [](auto& c) { c.xline_min = c.xline_max = 204; }, {0, 10, 2, 3, 0, 50}, ""},
      {"one sample", [](auto& c) { c.z_min_ms = c.z_max_ms = 8.0f; }, {0, 10, 0, 7, 2, 3}, ""},
      {"descending inlines",
       [](auto& c) {
         // On the reversed axis 105 sits at index 4 and 102 at index 7, so the minimum value has
         // the higher index. The result must still run from the lower index to the higher one plus
         // one, {4, 8}.
         c.inline_min = 102;
         c.inline_max = 105;
       },
       {4, 8, 0, 7, 0, 50},
       "",
       descending},
      // clang-format off
      {"inline between two stored ones", [](auto& c) { c.inline_min = 101; }, {}, "crop inline_min 101 does not match a source axis value", every_other},
      {"inline max not stored", [](auto& c) { c.inline_max = 110; }, {}, "crop inline_max 110 does not match a source axis value"},
      {"xline not stored", [](auto& c) { c.xline_min = 201; }, {}, "crop xline_min 201 does not match a source axis value"},
      // clang-format on
      {"time bounds between samples",
       [](auto& c) {
         // Time limits need not hit a sample, unlike line numbers: 8 and 12 ms lie inside [5,
         // 15.5], at indices 2 and 3, which gives {2, 4}.
         c.z_min_ms = 5.0f;
         c.z_max_ms = 15.5f;
       },
       {0, 10, 0, 7, 2, 4},
       ""},
      {"exceeds the extent",
       [](auto& c) {
         // One limit outside the extent is enough to refuse the crop; it is not clamped to the
         // first sample.
         c.z_min_ms = -1.0f;
         c.z_max_ms = 10.0f;
       },
       {},
       "crop sample bounds [-1, 10] exceed source extent [0, 196]"},
      {"beyond the last sample",
       [](auto& c) { c.z_max_ms = 196.5f; },
       {},
       "crop sample bounds [0, 196.5] exceed source extent [0, 196]"},
      {"no samples inside",
       [](auto& c) {
         // Both limits are inside the extent but fall between the samples at 4 and 8 ms, so the
         // window would be empty, and that is an error of its own.
         c.z_min_ms = 5.0f;
         c.z_max_ms = 7.0f;
       },
       {},
       "crop sample bounds [5, 7] do not contain any source samples"},
      {"the whole volume", [](auto&) {}, {}, "crop window must be a strict subset of the source volume"},
      {"one sample fewer", [](auto& c) { c.z_max_ms = 192.0f; }, {0, 10, 0, 7, 0, 49}, ""},
      {"inline order",
       [](auto& c) {
         // Both values exist on the axis, so only the order check can produce this error.
         c.inline_min = 105;
         c.inline_max = 104;
       },
       {},
       "crop inline_min must be <= inline_max, found [105, 104]"},
      {"xline order",
       [](auto& c) {
         c.xline_min = 206;
         c.xline_max = 204;
       },
       {},
       "crop xline_min must be <= xline_max, found [206, 204]"},
      {"time order",
       [](auto& c) {
         c.z_min_ms = 12.5f;
         c.z_max_ms = 8.0f;
       },
       {},
       "crop z_min_ms must be <= z_max_ms, found [12.5, 8]"},
      // Bounds as requests may send them.
      {"i32 extremes",
       [](auto& c) {
         // No inline rounds to either extreme, so both lookups would miss; the message names the
         // minimum.
         c.inline_min = kI32Min;
         c.inline_max = kI32Max;
       },
       {},
       "crop inline_min -2147483648 does not match a source axis value"},
      {"NaN time", [](auto& c) { c.z_min_ms = kNaN; }, {}, "crop z_min_ms and z_max_ms must be finite"},
      {"infinite time", [](auto& c) { c.z_max_ms = kInf; }, {}, "crop z_min_ms and z_max_ms must be finite"},
      {"minus infinity", [](auto& c) { c.z_min_ms = -kInf; }, {}, "crop z_min_ms and z_max_ms must be finite"},
      {"huge time",
       [](auto& c) { c.z_max_ms = 3e38f; },
       {},
       "crop sample bounds [0, 300000000000000000000000000000000000000] exceed source extent [0, 196]"},
      {"huge negative time",
       [](auto& c) {
         // 3e38 is still a finite float, so it passes the finite check and has to be caught by the
         // extent check. The message writes the number out in full, without an exponent.
         c.z_min_ms = -3e38f;
         c.z_max_ms = 0.0f;
       },
       {},
       "crop sample bounds [-300000000000000000000000000000000000000, 0] exceed source extent [0, 196]"},
  };
  for (const auto& row : rows) {
    // Built anew for each row, since the row's volume function changes the axes in place.
    auto volume = volume_of_shape(10, 7, 50);
    if (row.volume) row.volume(volume);
    SubvolumeCropOperation crop = whole();
    row.crop(crop);
    // Declared outside the lambda so that the bounds outlive the call that error_text wraps.
    CropIndexBounds got{};
    const std::string err = error_text([&] { got = resolve_crop_bounds(volume, crop); });
    if (row.error.empty()) {
      EXPECT_EQ(err, "<no error>") << row.name;
      EXPECT_EQ(got, row.bounds) << row.name;
    } else {
      EXPECT_EQ(err, row.error) << row.name;
    }
  }
}

TEST(CropBounds, AxisValuesRoundHalfAwayFromZeroAndSaturate) {
  struct Row {
    std::vector<double> axis;
    std::int32_t minimum, maximum;
    std::pair<std::size_t, std::size_t> bounds;
    std::string error;
  };
  // A NaN axis entry converts to 0, so in the row that uses this a minimum of 0 matches index 0
  // and a maximum of 7 matches index 1, giving {0, 2}.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the first row 100.5 becomes 101 and 102.5 becomes 103, so the range is {0, 3}; rounding
  // half to even would give 100 and 102 and find neither limit. Negative halves move away from
  // zero too: -101.5 becomes -102. In the fourth row 3e9 and -3e9 saturate to the two extremes at
  // indices 0 and 1. Where several entries end up equal, as 1e300 and infinity do, the first one
  // decides both limits, so the range is {0, 1}.
  const std::vector<Row> rows = {
      {{100.5, 101.5, 102.5}, 101, 103, {0, 3}, ""},
      {{-100.5, -101.5}, -102, -101, {0, 2}, ""},
      {{100.4, 100.6}, 100, 101, {0, 2}, ""},
      {{3e9, -3e9, 5.0}, kI32Min, kI32Max, {0, 2}, ""},
      {{1e300, std::numeric_limits<double>::infinity()}, kI32Max, kI32Max, {0, 1}, ""},
      {{nan, 7.0}, 0, 7, {0, 2}, ""},
      {{2147483647.4}, kI32Max, kI32Max, {0, 1}, ""},
      {{2147483646.6, 2147483647.6}, 2147483647, 2147483647, {0, 1}, ""},
      {{}, 0, 0, {}, "inline axis is empty"},
      {{5.0}, 4, 5, {}, "crop inline_min 4 does not match a source axis value"},
  };
  for (const auto& row : rows) {
    std::pair<std::size_t, std::size_t> got{};
    const std::string err =
        error_text([&] { got = resolve_i32_axis_bounds("inline", row.axis, row.minimum, row.maximum); });
    if (row.error.empty()) {
      EXPECT_EQ(err, "<no error>") << row.minimum;
      EXPECT_EQ(got, row.bounds) << row.minimum;
    } else {
      EXPECT_EQ(err, row.error);
    }
  }
  // The label passed in opens the message, and an empty axis is reported before any limit is
  // looked at.
  EXPECT_EQ(error_text([] { resolve_f32_axis_bounds("sample", {}, 0.0f, 1.0f); }), "sample axis is empty");
  // A store with a NaN sample time: the extent ignores it, the window skips it.
  const std::vector<float> times{0.0f, kNaN, 8.0f, 12.0f};
  // Times 0 and 8 match at indices 0 and 2, so the half-open result is {0, 3}; index 1, with the
  // NaN time, still lies within that range.
  EXPECT_EQ(resolve_f32_axis_bounds("sample", times, 0.0f, 8.0f), (std::pair<std::size_t, std::size_t>{0, 3}));
}

TEST(CropBounds, TraceMatrixSamples) {
  // Two traces of four samples, stored one after the other; the tens digit tells the traces apart.
  const std::vector<float> m{0, 1, 2, 3, 10, 11, 12, 13};
  EXPECT_EQ(crop_trace_matrix_samples(m, 2, 4, 1, 3), (std::vector<float>{1, 2, 11, 12}));
  // A start past the end yields no samples rather than an error.
  EXPECT_EQ(crop_trace_matrix_samples(m, 2, 4, 3, 1), std::vector<float>{});
  // The trace count may be smaller than the matrix holds; the remaining traces are ignored.
  EXPECT_EQ(crop_trace_matrix_samples(m, 1, 4, 0, 4), (std::vector<float>{0, 1, 2, 3}));
  // Three traces of four samples need 12 values and the matrix has 8. The next case has enough
  // values, but its end of 5 runs past the four samples of a trace.
  EXPECT_NE(error_text([&] { crop_trace_matrix_samples(m, 3, 4, 0, 4); }), "<no error>");
  EXPECT_NE(error_text([&] { crop_trace_matrix_samples(m, 2, 4, 2, 5); }), "<no error>");
  // The needed value count, the largest size_t times 4, does not fit in size_t, and the call must
  // still end in an error.
  EXPECT_NE(error_text([&] { crop_trace_matrix_samples(m, std::numeric_limits<std::size_t>::max(), 4, 0, 1); }),
            "<no error>");
}

TEST(CropBounds, PipelineValidation) {
  // Validation takes only the pipeline, so it cannot tell whether these values exist on an axis;
  // that is left to resolve_crop_bounds.
  auto p = crop_pipeline({101, 104, 202, 206, 4.0f, 40.0f});
  EXPECT_EQ(error_text([&] { validate_subvolume_processing_pipeline(p); }), "<no error>");
  EXPECT_EQ(error_text([&] { validate_subvolume_processing_pipeline_for_layout(p, SeismicLayout::PreStack3DOffset); }),
            "subvolume processing requires post-stack layout, found PreStack3DOffset");
  EXPECT_EQ(error_text([&] { validate_subvolume_processing_pipeline_for_layout(p, SeismicLayout::PostStack2D); }),
            "<no error>");
  // A prefix that is present but has no operations is refused, while an absent one was accepted
  // above.
  p.trace_local_pipeline = pipeline_of({});
  EXPECT_NE(error_text([&] { validate_subvolume_processing_pipeline(p); }), "<no error>");
}

// The expected crop of a dense volume, [i0, i1) x [x0, x1) x [s0, s1).
std::vector<float> window(const storage::DenseVolume& d, const CropIndexBounds& b) {
  // Appends with the sample index running fastest, then crossline, then inline, so the result
  // lines up with the dense values read back from an output store.
  std::vector<float> out;
  for (std::size_t i = b.inline_start; i < b.inline_end; ++i)
    for (std::size_t x = b.xline_start; x < b.xline_end; ++x)
      for (std::size_t s = b.sample_start; s < b.sample_end; ++s) out.push_back(d.at(i, x, s));
  return out;
}

TEST(SubvolumeMaterialize, WithoutPrefixIsANumpySlice) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, false, 21);
  const SubvolumeCropOperation crop{101, 108, 202, 210, 8.0f, 100.0f};
  // The same window as indices: inlines 101 to 108 are 1 to 8, crosslines 202 to 210 are 1 to 5,
  // and 8 to 100 ms at 4 ms are samples 2 to 25, each end being one past the last.
  const CropIndexBounds b{1, 9, 1, 6, 2, 26};
  quarvel_platform::fs::write_file(
      dir / "dense.f32",
      std::string(reinterpret_cast<const char*>(src.dense.values.data()), src.dense.values.size() * sizeof(float)));
  // The command repeats the source shape and the six bounds as literal text, so they must change
  // together with kShape and b.
  const std::string cmd = "/usr/bin/python3 " + std::string(QUARVEL_TEST_FIXTURES) + "/processing/crop_slice.py " +
                          (dir / "dense.f32").string() + " 10 7 50 1 9 1 6 2 26 " + (dir / "slice.f32").string();
  // An assertion, because the slice file read next exists only if the script succeeded.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string bytes = quarvel_platform::fs::read_file(dir / "slice.f32");
  std::vector<float> numpy(bytes.size() / sizeof(float));
  std::memcpy(numpy.data(), bytes.data(), bytes.size());
  // Also checks the window helper against the script's slice, which lets the prefix test below use
  // the helper alone as its reference.
  ASSERT_EQ(numpy, window(src.dense, b));

  // The default tile shape and one whose tiles straddle the source tiles.
  for (const Shape3 chunk : {Shape3{0, 0, 0}, Shape3{3, 2, 24}}) {
    MaterializeOptions options;
    options.chunk_shape = chunk;
    // The first chunk value keeps the two outputs apart; the manifest check after the loop relies
    // on the name out0.
    const fs::path out = dir / ("out" + std::to_string(chunk[0]) + ".qmvol");
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    const auto handle = materialize_subvolume_processing_volume_with_progress(
        src.root, out, crop_pipeline(crop), options, [&](std::size_t c, std::size_t t) { calls.emplace_back(c, t); });
    const auto reader = QmvolReader::open(handle.root);
    EXPECT_EQ(reader.volume().shape, (Shape3{8, 5, 24}));
    const std::size_t tiles = reader.tile_geometry().tile_count();
    // The callback must run once per output tile. Stopping here on a mismatch also keeps
    // calls.back() from being read on an empty vector.
    ASSERT_EQ(calls.size(), tiles);
    EXPECT_EQ(calls.back(), (std::pair<std::size_t, std::size_t>{tiles, tiles}));
    EXPECT_TRUE(same_bits(storage::read_dense_volume(reader).values, numpy)) << chunk[0];
    const auto& axes = reader.volume().axes;
    EXPECT_EQ(axes.ilines, (std::vector<double>{101, 102, 103, 104, 105, 106, 107, 108}));
    EXPECT_EQ(axes.xlines, (std::vector<double>{202, 204, 206, 208, 210}));
    EXPECT_EQ(axes.sample_axis_ms.front(), 8.0f);
    EXPECT_EQ(axes.sample_axis_ms.back(), 100.0f);
    // The derived store carries over the source's own source record unchanged.
    EXPECT_EQ(reader.volume().source, QmvolReader::open(src.root).volume().source);
  }
  const std::string check = "/usr/bin/python3 " + std::string(QUARVEL_TEST_FIXTURES) +
                            "/processing/derived_manifest.py " + (dir / "out0.qmvol").string() + " " +
                            src.root.string() + " " + src.root.string() + " subvolume";
  EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

TEST(SubvolumeMaterialize, PrefixSeesFullTracesAndOccupancyIsCut) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, true, 22);
  const Ops prefix = {tl::BandpassFilter{5.0f, 10.0f, 40.0f, 60.0f}};
  const SubvolumeCropOperation crop{102, 109, 200, 206, 40.0f, 120.0f};
  // Inlines 102 to 109 are indices 2 to 9, crosslines 200 to 206 are 0 to 3, and 40 to 120 ms are
  // samples 10 to 30, so the output is 8 by 4 by 21.
  const CropIndexBounds b{2, 10, 0, 4, 10, 31};
  // The trace-local run over the whole source, cut afterwards.
  auto full = src.dense;
  // Filters all 70 traces, 10 inlines by 7 crosslines, in place at their full 50 samples and 4 ms
  // spacing, so the samples kept later are shaped by those outside the window.
  apply_pipeline_to_traces(full.values, 70, 50, std::span<const std::uint8_t>(src.occupancy->values), prefix, 4.0f);
  MaterializeOptions options;
  // Tiles of 3 by 3 traces do not divide 8 by 4 evenly, so the last tiles reach past the edge and
  // exercise the occupancy padding checked below.
  options.chunk_shape = {3, 3, 21};
  const auto handle =
      materialize_subvolume_processing_volume(src.root, dir / "out.qmvol", crop_pipeline(crop, prefix), options);
  const auto reader = QmvolReader::open(handle.root);
  EXPECT_TRUE(same_bits(storage::read_dense_volume(reader).values, window(full, b)));
  // Filtering the cut traces would differ.
  auto cut_first = window(src.dense, b);
  // 32 traces of 21 samples, the size of the output. This guards the test itself: if both orders
  // gave equal values, the comparison above would prove nothing.
  apply_pipeline_to_traces(cut_first, 32, 21, std::nullopt, prefix, 4.0f);
  EXPECT_FALSE(same_bits(storage::read_dense_volume(reader).values, cut_first));

  // Occupancy: the source bytes inside, 0 beyond the new volume edge.
  const auto& g = reader.tile_geometry();
  for (const auto& t : g.iter_tiles()) {
    const auto occ = reader.read_tile_occupancy(t);
    ASSERT_TRUE(occ.has_value());
    const auto bytes = occ->as_slice();
    const auto e = g.tile_extent(t);
    // Walks the full tile rather than its effective part, so the padding bytes are checked too.
    for (std::size_t li = 0; li < 3; ++li)
      for (std::size_t lx = 0; lx < 3; ++lx) {
        const bool inside = li < e.effective_shape[0] && lx < e.effective_shape[1];
        // Source occupancy holds one byte per trace, 7 crosslines to an inline. For the tile with
        // origin (6, 3), li = 1 and lx = 0 read byte (2 + 6 + 1) * 7 + 0 + 3 + 0 = 66, while lx =
        // 1 lies past the fourth crossline and must be 0.
        const std::uint8_t want =
            inside ? src.occupancy->values[(b.inline_start + e.origin[0] + li) * 7 + b.xline_start + e.origin[1] + lx]
                   : 0;
        EXPECT_EQ(bytes[li * 3 + lx], want) << t.inline_tile << "," << t.xline_tile << " " << li << "," << lx;
      }
  }
}

TEST(SubvolumeMaterialize, LineNumbersBeyondI32OrFractional) {
  ScratchDir dir;
  // Inlines -3e9, 100.5 ... 107.5, 3e9; crosslines 0.4 ... 6.4.
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, false, 24, [](metadata::VolumeMetadata& v) {
    // For i = 0 the unsigned i - 1 wraps to a huge number, so the assignment to front() has to
    // come after this loop; the last entry is likewise replaced.
    for (std::size_t i = 0; i < 10; ++i) v.axes.ilines[i] = 100.5 + static_cast<double>(i - 1);
    v.axes.ilines.front() = -3e9;
    v.axes.ilines.back() = 3e9;
    for (std::size_t x = 0; x < 7; ++x) v.axes.xlines[x] = 0.4 + static_cast<double>(x);
  });
  struct Row {
    SubvolumeCropOperation crop;
    Shape3 shape;
    std::string error;
  };
  // 100.5 to 102.5 round to 101 to 103, hence three inlines in the first row, and 100 matches
  // nothing. The second row keeps all ten inlines through saturation, so its crosslines are cut to
  // two to remain a strict subset. Crossline 6.4 rounds to 6, so 7 is missing.
  const std::vector<Row> rows = {
      {{101, 103, 0, 6, 0.0f, 196.0f}, {3, 7, 50}, ""},
      {{kI32Min, kI32Max, 1, 2, 0.0f, 196.0f}, {10, 2, 50}, ""},
      {{kI32Max, kI32Max, 0, 6, 0.0f, 196.0f}, {1, 7, 50}, ""},
      {{100, 101, 0, 6, 0.0f, 196.0f}, {}, "crop inline_min 100 does not match a source axis value"},
      {{101, 101, 0, 7, 0.0f, 196.0f}, {}, "crop xline_max 7 does not match a source axis value"},
  };
  int n = 0;
  for (const auto& row : rows) {
    // Each row gets its own output path. The messages below print n after the increment, so the
    // first row shows up as 1.
    const fs::path out = dir / ("out" + std::to_string(n++) + ".qmvol");
    const std::string err =
        error_text([&] { materialize_subvolume_processing_volume(src.root, out, crop_pipeline(row.crop), {}); });
    EXPECT_EQ(err, row.error.empty() ? "<no error>" : row.error) << n;
    if (row.error.empty()) {
      EXPECT_EQ(QmvolReader::open(out).volume().shape, row.shape) << n;
    } else {
      EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
    }
  }
}

TEST(SubvolumeMaterialize, RefusalsCreateNothing) {
  ScratchDir dir;
  const auto src = write_source_store(dir / "in.qmvol", kShape, kTiles, false, 23);
  // Crop resolution and validation come before the writer.
  for (const auto& crop : {whole(), SubvolumeCropOperation{101, 100, 200, 202, 0.0f, 4.0f}}) {
    EXPECT_NE(error_text(
                  [&] { materialize_subvolume_processing_volume(src.root, dir / "a.qmvol", crop_pipeline(crop), {}); }),
              "<no error>");
    EXPECT_FALSE(fs::exists(dir / "a.qmvol"));
    EXPECT_FALSE(fs::exists(dir / "a.qmvol.tmp"));
  }
  // A failing callback abandons the writer.
  EXPECT_EQ(error_text([&] {
              MaterializeOptions options;
              // The crop is 5 by 4 traces of 10 samples, so 2 by 2 tiles make six of them and the
              // callback fails with most still to be written.
              options.chunk_shape = {2, 2, 10};
              materialize_subvolume_processing_volume_with_progress(src.root, dir / "b.qmvol",
                                                                    crop_pipeline({101, 105, 200, 206, 0.0f, 36.0f}),
                                                                    options, [](std::size_t c, std::size_t) {
                                                                      if (c == 2) fail("enough");
                                                                    });
            }),
            "enough");
  // The final path appears only when the writer is finalized; an abandoned run leaves its partial
  // store under the .tmp name.
  EXPECT_FALSE(fs::exists(dir / "b.qmvol"));
  EXPECT_TRUE(fs::exists(dir / "b.qmvol.tmp"));
}

}  // namespace subvolume_test
}  // namespace
}  // namespace quarvel_seismic_runtime::processing
