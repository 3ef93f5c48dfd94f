/*
 * Checks the section preview at two levels. A synthetic loader records which sections are
 * requested, which pins down the clamping, the centre position, the merging of reuse records and
 * the order of the error checks. Real scratch stores are then previewed and compared with a fully
 * materialized volume, bit for bit on inlines and within a tolerance on crosslines.
 */
#include "quarvel_seismic_runtime/processing/neighborhood_preview.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {
namespace {

namespace fs = std::filesystem;
namespace pr = quarvel_seismic::contracts::processing;
using processing::testing::dense_of;
using processing::testing::error_text;
using processing::testing::pipeline_with;
using processing::testing::write_source_store;
using quarvel_seismic_runtime::testing::ScratchDir;
using storage::Shape3;
using storage::qmvol::QmvolReader;

// 9 inlines, 7 crosslines and 40 samples; the lengths differ, so mixing up the axes changes the
// section sizes.
const Shape3 kShape{9, 7, 40};

// A loader that records the indices asked for and hands out planes of
// `traces` x 4 samples.
struct CountingLoader {
  std::vector<std::uint64_t> asked;
  std::uint64_t traces = 5;
  // Handed out in call order, not by section index; calls beyond the end of the list get a default
  // record.
  std::vector<PreviewSectionPrefixReuse> records;
  PreviewSectionLoader loader() {
    // The returned function captures `this`, so the CountingLoader has to outlive it.
    return [this](std::uint64_t k, const std::optional<TraceLocalProcessingPipeline>&) {
      asked.push_back(k);
      SectionPlane p;
      p.index = k;
      p.traces = traces;
      p.samples = 4;
      p.sample_axis = {0, 4, 8, 12};
      // The phase moves by 3 per section, so neighbouring planes differ: section 0 starts at
      // sin(0), section 3 at sin(9). The axis plays no part in the values.
      for (std::uint64_t t = 0; t < traces * 4; ++t) p.amplitudes.push_back(std::sin(static_cast<float>(t + 3 * k)));
      // The index was pushed above, so size() - 1 is the position of this call: the first call
      // sees size 1 and takes records[0].
      const PreviewSectionPrefixReuse r = asked.size() <= records.size() ? records[asked.size() - 1]
                                                                         : PreviewSectionPrefixReuse{};
      return std::pair<SectionPlane, PreviewSectionPrefixReuse>{std::move(p), r};
    };
  }
};

TEST(NeighborhoodPreview, LoadsOnlyTheNeighbouringSections) {
  struct Row {
    std::string name;
    SectionAxis axis;
    std::uint64_t index, count;
    PostStackNeighborhoodWindow window;
    std::vector<std::uint64_t> asked;
    std::size_t center;
  };
  // Windows are gate, inline stepout, crossline stepout. An inline section reaches across by the
  // inline stepout, a crossline by the crossline one, so {24, 2, 1} gives crossline 3 the sections
  // 2 to 4. In the last row 1 + max would wrap to 0; saturated, it is clamped to section 2.
  const std::vector<Row> rows = {
      {"first inline, radius 2", SectionAxis::Inline, 0, 9, {24, 2, 1}, {0, 1, 2}, 0},
      {"last inline, radius 2", SectionAxis::Inline, 8, 9, {24, 2, 1}, {6, 7, 8}, 2},
      {"middle crossline, radius 1", SectionAxis::Xline, 3, 7, {24, 2, 1}, {2, 3, 4}, 1},
      {"crossline without crossline stepout", SectionAxis::Xline, 3, 7, {24, 2, 0}, {3}, 0},
      {"largest stepout", SectionAxis::Inline, 1, 3, {24, std::numeric_limits<std::uint64_t>::max(), 1}, {0, 1, 2}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh loader for each row, because `asked` accumulates over calls.
    CountingLoader counting;
    const auto loaded = load_preview_sections(r.axis, r.index, r.count, r.window, std::nullopt, counting.loader());
    EXPECT_EQ(counting.asked, r.asked);
    EXPECT_EQ(loaded.center, r.center);
    EXPECT_EQ(loaded.sections.size(), r.asked.size());
  }
  // A crossline with inline stepout 2 uses traces +-2 along the section: the
  // same as an inline section of the transposed data with crossline stepout 2.
  CountingLoader xl;
  // Both calls have radius 0 across the section and load only section 3, with identical values, so
  // any difference in the results would come from the handling of the stepout along the traces.
  const auto along = preview_post_stack_neighborhood_processing_section_plane_with_loader(
      SectionAxis::Xline, 3, pipeline_with(pr::Similarity{{8.0f, 2, 0}}), 7, xl.loader());
  CountingLoader il;
  const auto same = preview_post_stack_neighborhood_processing_section_plane_with_loader(
      SectionAxis::Inline, 3, pipeline_with(pr::Similarity{{8.0f, 0, 2}}), 7, il.loader());
  EXPECT_EQ(xl.asked, std::vector<std::uint64_t>{3});
  EXPECT_EQ(along.first.amplitudes, same.first.amplitudes);
  EXPECT_EQ(along.first.axis, SectionAxis::Xline);
  // Stepout 1 instead of 2 has to change the values; otherwise the equality above would also hold
  // if the stepout along the section were ignored.
  CountingLoader narrower;
  const auto one = preview_post_stack_neighborhood_processing_section_plane_with_loader(
      SectionAxis::Xline, 3, pipeline_with(pr::Similarity{{8.0f, 1, 0}}), 7, narrower.loader());
  EXPECT_NE(one.first.amplitudes, along.first.amplitudes);
}

TEST(NeighborhoodPreview, CombinesThePrefixReuseRecords) {
  CountingLoader counting;
  // Inline 4 with stepout 1 loads sections 3, 4 and 5, one record each. The count is the maximum,
  // 5, not the sum, 8, and a single true is enough to set the flag.
  counting.records = {{2, false}, {5, true}, {1, false}};
  const auto loaded = load_preview_sections(SectionAxis::Inline, 4, 9, {24, 1, 1}, std::nullopt, counting.loader());
  EXPECT_EQ(loaded.reuse, (PreviewSectionPrefixReuse{5, true}));
  CountingLoader defaults;
  EXPECT_EQ(load_preview_sections(SectionAxis::Inline, 4, 9, {24, 1, 1}, std::nullopt, defaults.loader()).reuse,
            PreviewSectionPrefixReuse{});
}

TEST(NeighborhoodPreview, ErrorTexts) {
  CountingLoader counting;
  // An index equal to the count is the smallest one out of range.
  EXPECT_EQ(error_text([&] {
              preview_post_stack_neighborhood_processing_section_plane_with_loader(
                  SectionAxis::Inline, 9, pipeline_with(pr::Similarity{{24, 1, 1}}), 9, counting.loader());
            }),
            "section index 9 is out of bounds for Inline axis with 9 sections");
  EXPECT_EQ(error_text([&] {
              preview_post_stack_neighborhood_processing_section_plane_with_loader(
                  SectionAxis::Xline, 7, pipeline_with(pr::Similarity{{24, 1, 1}}), 7, counting.loader());
            }),
            "section index 7 is out of bounds for Xline axis with 7 sections");
  // Both failures above came before the loader was called even once.
  EXPECT_TRUE(counting.asked.empty());

  ScratchDir dir;
  const auto single = write_source_store(dir / "one.qmvol", {3, 3, 1}, {3, 3, 1}, false, 1);
  // Index 1 is valid in this store of one-sample traces, so the call passes the bounds check and
  // fails on the sample axis.
  EXPECT_EQ(error_text([&] {
              preview_post_stack_neighborhood_processing_section_view(single.root, SectionAxis::Inline, 1,
                                                                      pipeline_with(pr::Similarity{{24, 1, 1}}));
            }),
            "sample axis must contain at least two samples");
  // The same store with a bad index reports the index instead, which shows that the bounds check
  // comes before the sample axis check.
  EXPECT_EQ(error_text([&] {
              preview_post_stack_neighborhood_processing_section_view(single.root, SectionAxis::Inline, 3,
                                                                      pipeline_with(pr::Similarity{{24, 1, 1}}));
            }),
            "section index 3 is out of bounds for Inline axis with 3 sections");
  // A gate of 0 is caught by the pipeline validation, ahead of the sample axis error this store
  // would otherwise give.
  EXPECT_EQ(error_text([&] {
              preview_post_stack_neighborhood_processing_section_view(single.root, SectionAxis::Inline, 0,
                                                                      pipeline_with(pr::Similarity{{0, 1, 1}}));
            }),
            "post-stack neighborhood gate_ms must be finite and > 0, found 0");
}

// The values of inline `i` (or crossline `x`) of a dense volume, trace-major.
std::vector<float> section_of(const storage::DenseVolume& v, SectionAxis axis, std::uint64_t index) {
  std::vector<float> out;
  // A section has one trace for each position on the other axis: with kShape an inline holds 7 x
  // 40 = 280 values, a crossline 9 x 40 = 360.
  const std::uint64_t traces = axis == SectionAxis::Inline ? v.shape[1] : v.shape[0];
  for (std::uint64_t t = 0; t < traces; ++t)
    for (std::uint64_t s = 0; s < v.shape[2]; ++s)
      out.push_back(axis == SectionAxis::Inline ? v.at(index, t, s) : v.at(t, index, s));
  return out;
}

// Distance in units of the float spacing just above |a|: for a = 1 and b = 1 + 2^-22 the spacing
// is 2^-23 and the result 2. Equal values, including 0 and -0, return early. A NaN on either side
// gives NaN, which fails the EXPECT_LE below.
float ulps_apart(float a, float b) {
  if (a == b) return 0.0f;
  return std::fabs(a - b) /
         std::max(std::numeric_limits<float>::denorm_min(), std::nextafter(std::fabs(a), INFINITY) - std::fabs(a));
}

TEST(NeighborhoodPreview, SectionsAgreeWithTheMaterializedStore) {
  ScratchDir dir;
  const Shape3 automatic = processing::resolve_chunk_shape({0, 0, 0}, kShape);
  // Chunks of 4 inlines and 3 crosslines put the sections tested below at chunk starts: inlines 0,
  // 4 and 8, crosslines 0, 3 and 6. The windows around 4 and 3 therefore reach into the preceding
  // chunk.
  const auto src = write_source_store(dir / "in.qmvol", kShape, {4, 3, 40}, true, 8);
  const auto auto_src = write_source_store(dir / "auto.qmvol", kShape, automatic, true, 8);
  const processing::testing::Ops scale{pr::AmplitudeScalar{2.0f}};
  struct Row {
    std::string name;
    PostStackNeighborhoodProcessingPipeline pipeline;
    fs::path source;
  };
  // The rows cover each kernel, and the last one also sends every loaded section through the
  // trace-local prefix.
  const std::vector<Row> rows = {
      {"similarity", pipeline_with(pr::Similarity{{12.0f, 2, 1}}), src.root},
      {"variance", pipeline_with(pr::LocalVolumeStats{{24.0f, 1, 2}, LocalVolumeStatistic::Variance}), src.root},
      {"dip", pipeline_with(pr::Dip{{24.0f, 1, 1}, NeighborhoodDipOutput::Inline}), src.root},
      {"mean after a prefix", pipeline_with(pr::LocalVolumeStats{{24.0f, 1, 1}}, scale), auto_src.root},
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    SCOPED_TRACE(r.name);
    const fs::path out = dir / ("out." + std::to_string(k) + ".qmvol");
    // The whole-volume run provides the reference values for this row.
    materialize_post_stack_neighborhood_processing_volume(r.source, out, r.pipeline, {});
    const storage::DenseVolume volume = dense_of(out);
    // First, middle and last inline, so the window is clamped at the low end, not at all, and at
    // the high end.
    for (const std::uint64_t i : {0ull, 4ull, 8ull}) {
      // The store-level entry is checked by its size only; the values are compared on the plane
      // below.
      const SectionView view =
          preview_post_stack_neighborhood_processing_section_view(r.source, SectionAxis::Inline, i, r.pipeline);
      const std::vector<float> expected = section_of(volume, SectionAxis::Inline, i);
      ASSERT_EQ(view.traces * view.samples, expected.size());
      const SectionPlane plane =
          preview_post_stack_neighborhood_processing_section_plane_with_loader(
              SectionAxis::Inline, i, r.pipeline, kShape[0],
              [&](std::uint64_t s, const std::optional<TraceLocalProcessingPipeline>& prefix) {
                const auto reader = QmvolReader::open(r.source);
                return std::pair<SectionPlane, PreviewSectionPrefixReuse>{
                    load_preview_section_plane(r.source, reader, SectionAxis::Inline, s, prefix), {}};
              })
              .first;
      // Bit equality holds only while preview and whole-volume run add up the neighbours in the
      // same order.
      EXPECT_TRUE(processing::testing::same_bits(plane.amplitudes, expected)) << "inline " << i;
    }
    // Crosslines visit the same neighbours crossline-major: a few ulp apart at most.
    for (const std::uint64_t x : {0ull, 3ull, 6ull}) {
      const SectionPlane plane =
          preview_post_stack_neighborhood_processing_section_plane_with_loader(
              SectionAxis::Xline, x, r.pipeline, kShape[1],
              [&](std::uint64_t s, const std::optional<TraceLocalProcessingPipeline>& prefix) {
                const auto reader = QmvolReader::open(r.source);
                return std::pair<SectionPlane, PreviewSectionPrefixReuse>{
                    load_preview_section_plane(r.source, reader, SectionAxis::Xline, s, prefix), {}};
              })
              .first;
      const std::vector<float> expected = section_of(volume, SectionAxis::Xline, x);
      // Stops the test on a size mismatch, since the loop indexes both vectors.
      ASSERT_EQ(plane.amplitudes.size(), expected.size());
      for (std::size_t n = 0; n < expected.size(); ++n) {
        // An absolute bound is needed here: 1e-15 against 0 is more than nine million ulp by the
        // measure above.
        if (r.name == "dip") {
          // Sums of another order can leave a cancelled dip at 1e-15 instead of 0.
          EXPECT_NEAR(plane.amplitudes[n], expected[n], 1e-5f) << "crossline " << x << " value " << n;
        } else {
          // Eight ulp is about 1e-6 for values just above 1, and scales with the size of the
          // value.
          EXPECT_LE(ulps_apart(plane.amplitudes[n], expected[n]), 8.0f)
              << "crossline " << x << " value " << n << ": " << plane.amplitudes[n] << " vs " << expected[n];
        }
      }
    }
  }
}

}  // namespace
}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
