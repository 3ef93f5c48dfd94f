// Geometry classification, the cube plan and cube assembly against segyio.
#include "quarvel_seismic_io/reader/survey_geometry.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "quarvel_seismic_io/reader/test_hooks.hpp"
#include "quarvel_seismic_io/test_support.hpp"

namespace quarvel_seismic_io::reader {
namespace {
namespace survey_geometry_test {

using quarvel_seismic::SeismicGatherAxisKind;
using quarvel_seismic::SeismicLayout;
using quarvel_seismic::SeismicOrganization;
using quarvel_seismic::SeismicStackingState;
using testing::error_text;
using testing::fixture;

// Opens a named fixture file and runs the reader's own analyze_geometry, so the expectations below
// cover the path from header bytes to report. With default options the fields come from the
// reader's mapping and there is no third axis.
GeometryReport analyze(const std::string& name, GeometryOptions options = {}) {
  return SegyReader::open(fixture(name)).analyze_geometry(options);
}

// Each case fixes the counts as well as the class, because the class follows from them: a missing
// bin alone gives RegularSparse, a repeated coordinate alone gives DuplicateCoordinates, and both
// together give AmbiguousMapping.
TEST(Geometry, Classification) {
  // The counts are listed in the order observed, unique, expected, missing, duplicated. Missing is
  // expected minus unique and completeness is unique over expected, so repeated traces do not
  // raise it.
  struct Case {
    std::string name;
    std::optional<HeaderField> third;
    GeometryClassification classification;
    std::uint64_t observed, unique, expected, missing, duplicated;
    double completeness;
    SeismicLayout layout;
  };
  // Differs from OFFSET, so the layout has to become PreStack3DUnknownAxis although the same file
  // without a third axis is PostStack3D.
  const HeaderField other_third{"SOURCE_DEPTH", 49, HeaderValueType::I32};
  // In grid_ambiguous, 6 traces cover 5 distinct cells of a grid of 6: one bin is missing, one
  // coordinate repeats, and completeness is 5/6 even though the trace count equals the expected
  // count. The prestack file holds 12 traces; read without its offset axis they collapse onto 6
  // cells, each of which then repeats.
  const Case cases[] = {
      {"grid_dense", {}, GeometryClassification::RegularDense, 6, 6, 6, 0, 0, 1.0, SeismicLayout::PostStack3D},
      {"grid_sparse", {}, GeometryClassification::RegularSparse, 5, 5, 6, 1, 0, 5.0 / 6.0, SeismicLayout::PostStack3D},
      {"grid_duplicate",
       {},
       GeometryClassification::DuplicateCoordinates,
       7,
       6,
       6,
       0,
       1,
       1.0,
       SeismicLayout::PostStack3D},
      {"grid_ambiguous",
       {},
       GeometryClassification::AmbiguousMapping,
       6,
       5,
       6,
       1,
       1,
       5.0 / 6.0,
       SeismicLayout::PostStack3D},
      {"prestack", OFFSET, GeometryClassification::RegularDense, 12, 12, 12, 0, 0, 1.0,
       SeismicLayout::PreStack3DOffset},
      {"prestack", {}, GeometryClassification::DuplicateCoordinates, 12, 6, 6, 0, 6, 1.0, SeismicLayout::PostStack3D},
      // A third axis holding one value still counts one value.
      {"grid_dense", other_third, GeometryClassification::RegularDense, 6, 6, 6, 0, 0, 1.0,
       SeismicLayout::PreStack3DUnknownAxis},
      {"no_traces",
       {},
       GeometryClassification::NonCartesian,
       0,
       0,
       0,
       0,
       0,
       0.0,
       SeismicLayout::UnstructuredTraceCollection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeometryOptions o;
    o.third_axis_field = c.third;
    // The no_traces case is not a fixture: a table with empty columns is analysed directly. Its
    // completeness must be 0.0, where a plain division would be 0 by 0.
    GeometryReport r = c.name == "no_traces"
                           ? analyze_geometry_headers(HeaderTable{{}, {{INLINE_3D, {}}, {CROSSLINE_3D, {}}}}, INLINE_3D,
                                                      CROSSLINE_3D, std::nullopt)
                           : analyze(c.name, o);
    EXPECT_EQ(name(r.classification), name(c.classification));
    EXPECT_EQ(r.observed_trace_count, c.observed);
    EXPECT_EQ(r.unique_coordinate_count, c.unique);
    EXPECT_EQ(r.expected_trace_count, c.expected);
    EXPECT_EQ(r.missing_bin_count, c.missing);
    EXPECT_EQ(r.duplicate_coordinate_count, c.duplicated);
    EXPECT_DOUBLE_EQ(r.completeness_ratio, c.completeness);
    EXPECT_EQ(r.layout, c.layout);
  }
}

// Covers the report fields the classification table leaves out: axis values, stacking state,
// organization, gather axis and the fields echoed back.
TEST(Geometry, ReportFields) {
  GeometryReport dense = analyze("grid_dense");
  EXPECT_EQ(dense.inline_values, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(dense.crossline_values, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(dense.third_axis_values.empty());
  EXPECT_EQ(dense.stacking_state, SeismicStackingState::PostStack);
  EXPECT_EQ(dense.organization, SeismicOrganization::BinnedGrid);
  EXPECT_FALSE(dense.gather_axis_kind.has_value());
  EXPECT_EQ(dense.inline_field, INLINE_3D);
  EXPECT_EQ(dense.crossline_field, CROSSLINE_3D);

  GeometryOptions offsets;
  offsets.third_axis_field = OFFSET;
  GeometryReport pre = analyze("prestack", offsets);
  EXPECT_EQ(pre.third_axis_values, (std::vector<std::int64_t>{100, 200}));
  EXPECT_EQ(pre.gather_axis_kind, SeismicGatherAxisKind::Offset);
  EXPECT_EQ(pre.stacking_state, SeismicStackingState::PreStack);
  // The offset field is recognised only by name, start byte and type.
  EXPECT_EQ(classify_gather_axis_kind(HeaderField{"OFFSET", 37, HeaderValueType::I16}), SeismicGatherAxisKind::Unknown);
  // The previous check differs from the standard offset field in its type alone, this one in its
  // name alone; either difference is enough to give Unknown.
  EXPECT_EQ(classify_gather_axis_kind(HeaderField{"MY_OFFSET", 37, HeaderValueType::I32}),
            SeismicGatherAxisKind::Unknown);

  // With no traces the report stays Unknown and Unstructured and has no gather axis, even though a
  // third-axis field was asked for. The requested field itself is still echoed back.
  GeometryReport empty = analyze_geometry_headers(HeaderTable{{}, {{INLINE_3D, {}}, {CROSSLINE_3D, {}}, {OFFSET, {}}}},
                                                  INLINE_3D, CROSSLINE_3D, OFFSET);
  EXPECT_EQ(empty.stacking_state, SeismicStackingState::Unknown);
  EXPECT_EQ(empty.organization, SeismicOrganization::Unstructured);
  EXPECT_FALSE(empty.gather_axis_kind.has_value());
  EXPECT_EQ(empty.third_axis_field, OFFSET);

  // The fields can be chosen, and a missing column is named.
  GeometryOptions swapped;
  // With the two fields exchanged, the inline axis takes the three values that were crosslines
  // before.
  swapped.inline_field = CROSSLINE_3D;
  swapped.crossline_field = INLINE_3D;
  EXPECT_EQ(analyze("grid_dense", swapped).inline_values, (std::vector<std::int64_t>{1, 2, 3}));
  // One trace with an inline column only. The analysis must throw and name the absent column, not
  // treat it as empty.
  HeaderTable only_inline{{0}, {{INLINE_3D, {1}}}};
  EXPECT_EQ(
      error_text<ReadError>([&] { analyze_geometry_headers(only_inline, INLINE_3D, CROSSLINE_3D, std::nullopt); }),
      "missing geometry field CROSSLINE_3D required for cube assembly");
}

// Fixes the mapping from gather axis to layout. No axis means post-stack; offset, angle and
// azimuth have layouts of their own.
TEST(Geometry, LayoutTable) {
  using K = SeismicGatherAxisKind;
  EXPECT_EQ(std::get<2>(classify_survey_layout(std::nullopt)), SeismicLayout::PostStack3D);
  EXPECT_EQ(std::get<2>(classify_survey_layout(K::Offset)), SeismicLayout::PreStack3DOffset);
  EXPECT_EQ(std::get<2>(classify_survey_layout(K::Angle)), SeismicLayout::PreStack3DAngle);
  EXPECT_EQ(std::get<2>(classify_survey_layout(K::Azimuth)), SeismicLayout::PreStack3DAzimuth);
  // The remaining kinds share one layout, but they must still be reported as pre-stack and binned.
  for (K k : {K::Shot, K::Receiver, K::Cmp, K::Unknown}) {
    auto [stacking, organization, layout] = classify_survey_layout(k);
    EXPECT_EQ(layout, SeismicLayout::PreStack3DUnknownAxis);
    EXPECT_EQ(stacking, SeismicStackingState::PreStack);
    EXPECT_EQ(organization, SeismicOrganization::BinnedGrid);
  }
}

TEST(Geometry, DuplicateExamples) {
  // 20 coordinates, each stored twice: at most eight examples, in the order
  // their repeats appear in the file.
  GeometryReport r = analyze("grid_many_duplicates");
  // The count covers all repeated coordinates; only the list of examples is capped at eight.
  EXPECT_EQ(r.duplicate_coordinate_count, 20u);
  ASSERT_EQ(r.duplicate_examples.size(), 8u);
  // The repeats run through five crosslines per inline, so example 7 is inline 7 / 5 = 1,
  // crossline 7 % 5 = 2.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(r.duplicate_examples[i].inline_, static_cast<std::int64_t>(i / 5));
    EXPECT_EQ(r.duplicate_examples[i].crossline, static_cast<std::int64_t>(i % 5));
    EXPECT_FALSE(r.duplicate_examples[i].third_axis.has_value());
  }
  // The same with a sparse hash of coordinates (a grid far larger than the
  // traces).
  HeaderTable table{{0, 1, 2, 3}, {{INLINE_3D, {0, 1000000, 0, 1000000}}, {CROSSLINE_3D, {0, 1000000, 0, 1000000}}}};
  // Rows 2 and 3 repeat rows 0 and 1. Two distinct values on each axis span 4 cells, of which 2
  // are filled: 2 are missing and 2 coordinates repeat, hence AmbiguousMapping.
  GeometryReport sparse = analyze_geometry_headers(table, INLINE_3D, CROSSLINE_3D, std::nullopt);
  EXPECT_EQ(sparse.duplicate_coordinate_count, 2u);
  EXPECT_EQ(sparse.missing_bin_count, 2u);
  EXPECT_EQ(name(sparse.classification), "AmbiguousMapping");
  ASSERT_EQ(sparse.duplicate_examples.size(), 2u);
  EXPECT_EQ(sparse.duplicate_examples[1].inline_, 1000000);
}

// The import's 32-bit columns give the report a header table of the same
// values gives, over the ways the occurrences are counted: a grid of cells
// not much larger than the traces, and one far larger (a sorted list of the
// cells that occur), where repeats are still named in the file order of
// their first repeat.
TEST(Geometry, CompactColumnsGiveTheTablesReport) {
  // One value per trace in each column, in file order; both columns must have the same length.
  struct Case {
    std::string name;
    std::vector<std::int32_t> il, xl;
  };
  std::vector<Case> cases;
  {
    // 35 traces with the inline running fastest: trace k has inline 100 + 2 * (k % 5) and
    // crossline -3 + k / 5. The inline step of 2 and the negative crosslines keep axis values from
    // being mistaken for indices.
    Case dense{"dense crossline-major", {}, {}};
    for (int x = 0; x < 7; ++x)
      for (int i = 0; i < 5; ++i) dense.il.push_back(100 + 2 * i), dense.xl.push_back(-3 + x);
    cases.push_back(dense);
    Case holes = dense;
    holes.name = "sparse with repeats";
    // Removes the trace at inline 106, crossline -3. Other traces still hold both values, so the
    // axes and the expected 35 cells stay as they were and exactly one cell becomes empty.
    holes.il.erase(holes.il.begin() + 3), holes.xl.erase(holes.xl.begin() + 3);
    // The indices refer to the columns after the erase. Trace 10 is appended twice, so its
    // coordinate occurs three times yet must be counted and named once: 38 traces, 34 distinct
    // cells, 3 repeated coordinates.
    for (int k : {10, 4, 10, 20}) holes.il.push_back(holes.il[k]), holes.xl.push_back(holes.xl[k]);
    cases.push_back(holes);
    Case wide{"wide", {}, {}};
    // A diagonal: every trace brings a new inline and a new crossline, so 1500 distinct traces
    // span 1500 * 1500 = 2250000 cells.
    for (int k = 0; k < 1500; ++k) wide.il.push_back(1000 * k + 3), wide.xl.push_back(-5000 * k);
    for (int k : {900, 5, 900, 17}) wide.il.push_back(wide.il[k]), wide.xl.push_back(wide.xl[k]);
    cases.push_back(wide);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderTable table;
    // The same numbers go in through both entry points, so any difference between the reports
    // comes from the way they are counted.
    table.columns = {{INLINE_3D, {c.il.begin(), c.il.end()}}, {CROSSLINE_3D, {c.xl.begin(), c.xl.end()}}};
    for (std::size_t r = 0; r < c.il.size(); ++r) table.trace_indices.push_back(r);
    const GeometryReport a = analyze_geometry_headers(table, INLINE_3D, CROSSLINE_3D, std::nullopt);
    const GeometryReport b = analyze_geometry_columns(c.il, c.xl, INLINE_3D, CROSSLINE_3D);
    EXPECT_EQ(a.inline_values, b.inline_values);
    EXPECT_EQ(a.crossline_values, b.crossline_values);
    EXPECT_EQ(a.duplicate_examples, b.duplicate_examples);
    EXPECT_EQ(a.observed_trace_count, b.observed_trace_count);
    EXPECT_EQ(a.unique_coordinate_count, b.unique_coordinate_count);
    EXPECT_EQ(a.expected_trace_count, b.expected_trace_count);
    // Compared exactly, not within a tolerance: both reports must derive the ratio from the same
    // counts in the same way.
    EXPECT_EQ(a.completeness_ratio, b.completeness_ratio);
    EXPECT_EQ(a.missing_bin_count, b.missing_bin_count);
    EXPECT_EQ(a.duplicate_coordinate_count, b.duplicate_coordinate_count);
    EXPECT_EQ(a.classification, b.classification);
    EXPECT_EQ(a.layout, b.layout);
  }
  // Agreement alone would also hold if both paths were wrong in the same way, so the column path
  // is checked against fixed values too.
  const GeometryReport dense = analyze_geometry_columns(cases[0].il, cases[0].xl, INLINE_3D, CROSSLINE_3D);
  EXPECT_EQ(dense.classification, GeometryClassification::RegularDense);
  EXPECT_EQ(dense.inline_values, (std::vector<std::int64_t>{100, 102, 104, 106, 108}));
  const GeometryReport holes = analyze_geometry_columns(cases[1].il, cases[1].xl, INLINE_3D, CROSSLINE_3D);
  EXPECT_EQ(holes.classification, GeometryClassification::AmbiguousMapping);
  EXPECT_EQ(holes.duplicate_coordinate_count, 3u);
  EXPECT_EQ(holes.missing_bin_count, 1u);
  const GeometryReport wide = analyze_geometry_columns(cases[2].il, cases[2].xl, INLINE_3D, CROSSLINE_3D);
  EXPECT_EQ(wide.expected_trace_count, 1500u * 1500u);
  EXPECT_EQ(wide.unique_coordinate_count, 1500u);
  EXPECT_EQ(wide.duplicate_coordinate_count, 3u);
  // Index 900 is repeated first and gives 1000 * 900 + 3 = 900003 and -5000 * 900 = -4500000. Its
  // second repeat adds no entry, and index 5 follows although its inline is smaller, which shows
  // the list is in file order and not in cell order.
  EXPECT_EQ(wide.duplicate_examples, (std::vector<GeometryCoordinate>{{900003, -4500000, std::nullopt},
                                                                      {5003, -25000, std::nullopt},
                                                                      {17003, -85000, std::nullopt}}));
  EXPECT_EQ(analyze_geometry_columns({}, {}, INLINE_3D, CROSSLINE_3D).classification,
            GeometryClassification::NonCartesian);
}

// A cube needs every cell filled exactly once; these cases fix which violation is reported and
// where each trace lands.
TEST(Geometry, CubePlans) {
  auto plan_error = [](const std::string& name) {
    SegyReader r = SegyReader::open(fixture(name));
    return error_text<ReadError>([&] { r.assemble_cube(); });
  };
  EXPECT_EQ(plan_error("grid_sparse"), "geometry is not a complete regular cube: found 5 traces, expected 6");
  // The trace count matches here, yet one cell is empty and another is filled twice. The
  // incomplete grid is reported ahead of the duplicate, which is why the message shows 6 against
  // 6.
  EXPECT_EQ(plan_error("grid_ambiguous"), "geometry is not a complete regular cube: found 6 traces, expected 6");
  // All cells are filled and one trace is surplus, so the duplicate itself is named, with the
  // offset value from the trace headers as its third coordinate.
  EXPECT_EQ(plan_error("grid_duplicate"), "duplicate trace coordinate encountered at inline=1, crossline=3, offset=1");
  HeaderTable empty{{}, {{INLINE_3D, {}}, {CROSSLINE_3D, {}}, {OFFSET, {}}}};
  // Zero found equals zero expected, but an empty survey must still be refused.
  EXPECT_EQ(error_text<ReadError>([&] { build_cube_plan(empty, INLINE_3D, CROSSLINE_3D, OFFSET); }),
            "geometry is not a complete regular cube: found 0 traces, expected 0");
  HeaderTable crossline_major{{0, 1, 2, 3},
                              {{INLINE_3D, {1, 2, 1, 2}}, {CROSSLINE_3D, {5, 5, 6, 6}}, {OFFSET, {0, 0, 0, 0}}}};
  // With 2 crosslines and 1 offset, the trace at inline 2, crossline 5 goes to cell (1 * 2 + 0) *
  // 1 + 0 = 2, and the one at inline 1, crossline 6 to cell 1. File order is therefore not cell
  // order.
  CubePlan plan = build_cube_plan(crossline_major, INLINE_3D, CROSSLINE_3D, OFFSET);
  EXPECT_EQ(plan.trace_positions, (std::vector<std::size_t>{0, 2, 1, 3}));
  EXPECT_EQ(plan.offset_values, (std::vector<std::int64_t>{0}));
}

// Compares bit patterns, so 0.0 and -0.0 differ and a NaN equals an identical NaN. The sizes are
// compared first to keep memcmp inside both spans.
bool same_bits(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Geometry, CubesEqualSegyio) {
  // segyio.tools.cube, inline slowest; crossline-major and shuffled files land
  // in the same cells.
  struct Case {
    std::string file, reference;
  };
  // The shuffled file is held against the cube of segyio_f5_big, so the order of its traces must
  // leave no mark on the result.
  const Case cases[] = {{"segyio_f1_big", "segyio_f1_big"},
                        {"segyio_f5_little", "segyio_f5_little"},
                        {"segyio_f1_big_xline_major", "segyio_f1_big_xline_major"},
                        {"shuffled", "segyio_f5_big"},
                        {"prestack", "prestack"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each file is assembled once with maps allowed and once with every new map failing; both must
    // give the same bits.
    for (bool mapped : {true, false}) {
      internal::refuse_maps = !mapped;
      SegyCube cube = SegyReader::open(fixture(c.file)).assemble_cube();
      // The switch is global to the process, so it is put back before the comparison and before
      // anything else opens a file.
      internal::refuse_maps = false;
      EXPECT_TRUE(same_bits(cube.data, testing::read_dump<float>(c.reference, ".cube.f32")));
    }
  }
  SegyCube cube = SegyReader::open(fixture("segyio_f1_big")).assemble_cube();
  EXPECT_EQ(cube.inline_values, (std::vector<std::int64_t>{10, 11, 12, 13}));
  EXPECT_EQ(cube.crossline_values, (std::vector<std::int64_t>{100, 102, 104, 106, 108}));
  EXPECT_EQ(cube.offset_values, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(cube.samples_per_trace, 40u);
  EXPECT_EQ(cube.sample_interval_us, 4000);
  EXPECT_EQ(cube.sample_axis_ms.size(), 40u);
  // An interval of 4000 microseconds puts sample 1 at 4.0 milliseconds.
  EXPECT_EQ(cube.sample_axis_ms[1], 4.0f);
  SegyCube pre = SegyReader::open(fixture("prestack")).assemble_cube();
  // Cube assembly takes the offset axis from the headers without being asked for it, unlike
  // analyze_geometry, where it is optional.
  EXPECT_EQ(pre.offset_values, (std::vector<std::int64_t>{100, 200}));
}

TEST(Geometry, CubeFillChecksItsBuffer) {
  SegyReader r = SegyReader::open(fixture("grid_dense"));
  std::vector<std::size_t> positions{0, 1, 2, 3, 4, 5};
  // Six traces of 37 samples need 222 floats; one fewer must be refused with both lengths in the
  // message.
  std::vector<float> cube(6 * 37 - 1);
  EXPECT_EQ(error_text<ReadError>([&] { fill_cube_data_from_reader(r, positions, cube); }),
            "destination buffer has length 221, expected 222");
}

}  // namespace survey_geometry_test
}  // namespace
}  // namespace quarvel_seismic_io::reader
