// The survey map placement from CDP headers: the outcome table over the
// fixtures' header variants, the coordinate scalar, the dominant units code
// and the fit's arithmetic.

#include "quarvel_seismic_runtime/ingest/spatial.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarvel_seismic_runtime/ingest/header_pass.hpp"
#include "quarvel_seismic_runtime/ingest/ingest_test_support.hpp"
#include "quarvel_seismic_runtime/ingest/segy.hpp"

namespace quarvel_seismic_runtime::ingest {
namespace {

using Availability = domain::SurveySpatialAvailability;
using testing::segy_fixture;

// Goes through the header-table route with default options. The column route is later compared
// with this result.
domain::SurveySpatialDescriptor spatial_of(const std::string& name) {
  OpenedSurvey s = open_survey(segy_fixture(name), {});
  return derive_survey_spatial_descriptor(s.reader, s.report);
}

// The texts are written out again because the originals sit in an unnamed namespace, so a change
// of wording shows up as a failure here.
const char* const kDerived = "survey map geometry was derived from CDP_X/CDP_Y trace headers with SCALCO applied";
const char* const kUnresolved =
    "coordinate reference system identity remains unresolved because SEG-Y ingest does not yet capture a canonical "
    "CRS identifier";
const char* const kTooFew =
    "not enough non-zero trace-coordinate samples were available to derive a survey map transform";
const char* const kUnstable = "trace-coordinate samples do not support a stable affine grid transform";

// Passing nullopt gives a descriptor with no unit, which is not equal to having no descriptor; the
// units_0 and zero_coordinates cases depend on that difference.
domain::CoordinateReferenceDescriptor unit(std::optional<std::string> u) {
  return {std::nullopt, std::nullopt, std::nullopt, std::move(u)};
}

TEST(SurveySpatial, OutcomesOverTheHeaderVariants) {
  struct Case {
    const char* fixture;
    std::optional<domain::CoordinateReferenceDescriptor> reference;
    Availability availability;
    std::vector<std::string> notes;
    // Expected to be true wherever a reference is present, whatever the availability.
    bool binding;
  };
  // The zero_coordinates case has no reference because the derivation returns before it looks at
  // the units. The later cases all get past that point and so carry a reference, even if its unit
  // is empty.
  const Case cases[] = {
      {"zero_coordinates",
       std::nullopt,
       Availability::Unavailable,
       {"CDP_X and CDP_Y trace headers are zero for the resolved survey"},
       false},
      {"units_2",
       unit("seconds_of_arc"),
       Availability::Unavailable,
       {"coordinate units code 2 is not a planar projected coordinate system"},
       true},
      {"units_0",
       unit(std::nullopt),
       Availability::Unavailable,
       {"coordinate units are not declared in SEG-Y trace headers"},
       true},
      {"units_mostly_1", unit("length"), Availability::Partial, {kDerived, kUnresolved}, true},
      {"two_usable", unit("length"), Availability::Unavailable, {kTooFew}, true},
      {"one_inline_usable", unit("length"), Availability::Unavailable, {kUnstable}, true},
      // One inline: every i is 0, so the normal matrix is singular.
      {"single_inline", unit("length"), Availability::Unavailable, {kUnstable}, true},
      {"cdp_y_zero", unit("length"), Availability::Partial, {kDerived, kUnresolved}, true},
  };
  for (const Case& c : cases) {
    auto d = spatial_of(c.fixture);
    EXPECT_EQ(d.coordinate_reference, c.reference) << c.fixture;
    EXPECT_EQ(d.availability, c.availability) << c.fixture;
    EXPECT_EQ(d.notes, c.notes) << c.fixture;
    // Transform and footprint must appear together, and only for a Partial result.
    EXPECT_EQ(d.grid_transform.has_value(), c.availability == Availability::Partial) << c.fixture;
    EXPECT_EQ(d.footprint.has_value(), c.availability == Availability::Partial) << c.fixture;
    auto binding = coordinate_reference_binding_from_spatial(d);
    EXPECT_EQ(binding.has_value(), c.binding) << c.fixture;
    if (binding) {
      // An imported reference is both what was detected and what is in effect, so the two must
      // agree until something overrides them.
      EXPECT_EQ(binding->detected, c.reference);
      EXPECT_EQ(binding->effective, c.reference);
      EXPECT_EQ(binding->source, domain::CoordinateReferenceSource::Header);
      EXPECT_TRUE(binding->notes.empty());
    }
  }
  // The import derives the same descriptor from the compact columns of its
  // one pass over the file.
  for (const Case& c : cases) {
    OpenedSurvey s = open_survey(segy_fixture(c.fixture), {});
    // Declared before the headers, so it is destroyed after them.
    testing::ScratchDir dir;
    SurveyHeaders h = read_survey_headers(s.reader, s.report.inline_field, s.report.crossline_field, dir.path(), nullptr);
    EXPECT_EQ(survey_placement(h, s.reader.header_mapping(), s.report), spatial_of(c.fixture)) << c.fixture;
  }
  // CDP_Y all 0: the traces with a non-zero X are samples.
  auto y0 = spatial_of("cdp_y_zero");
  // The comparison can be exact for y: a right-hand side of zeros makes each replaced determinant
  // 0, and so each y component 0.
  EXPECT_EQ(y0.grid_transform->origin, (domain::ProjectedPoint2{1000, 0}));
  EXPECT_EQ(y0.grid_transform->xline_basis, (domain::ProjectedVector2{3, 0}));
  EXPECT_FALSE(coordinate_reference_binding_from_spatial(std::nullopt));
}

TEST(SurveySpatial, ScalcoScalesEachTracesCoordinates) {
  // Raw CDP_X = 1000 + 40 i, CDP_Y = 5000 + 16 j.
  struct Case {
    const char* fixture;
    double factor;
  };
  // Negative scalars divide, so -100 has factor 0.01 and the origin's x of 1000 becomes 10. The
  // value 0 stands for no scaling.
  for (const Case& c : {Case{"scalco_10", 10.0}, Case{"scalco_0", 1.0}, Case{"scalco_minus_32768", 1.0 / 32768},
                        Case{"scalco_minus_100", 0.01}}) {
    auto d = spatial_of(c.fixture);
    ASSERT_TRUE(d.grid_transform) << c.fixture;
    const auto& t = *d.grid_transform;
    // The tolerance grows with the expected value, because factors such as 0.01 have no exact
    // binary form and the magnitudes differ widely between cases.
    EXPECT_NEAR(t.origin.x, 1000 * c.factor, 1e-9 * 1000 * c.factor) << c.fixture;
    EXPECT_NEAR(t.origin.y, 5000 * c.factor, 1e-9 * 5000 * c.factor) << c.fixture;
    EXPECT_NEAR(t.inline_basis.x, 40 * c.factor, 1e-9 * 40 * c.factor) << c.fixture;
    EXPECT_NEAR(t.xline_basis.y, 16 * c.factor, 1e-9 * 16 * c.factor) << c.fixture;
    // An expected 0 offers no magnitude to scale by, so the tolerance here is absolute.
    EXPECT_NEAR(t.inline_basis.y, 0.0, 1e-9) << c.fixture;
    ASSERT_TRUE(d.footprint);
    // Four corners plus the repeated origin that closes the ring.
    ASSERT_EQ(d.footprint->exterior.size(), 5u);
    EXPECT_EQ(d.footprint->exterior.front(), t.origin);
    EXPECT_EQ(d.footprint->exterior.back(), t.origin);
    // Entry 2 is the corner opposite the origin, at the last positions 2 and 3 of a grid of 3 by
    // 4. Equality is exact since the footprint computes it with the same function.
    EXPECT_EQ(d.footprint->exterior[2], affine_grid_point(t.origin, t.inline_basis, t.xline_basis, 2, 3));
  }
  // Exact where the factor is a power of two or whole.
  EXPECT_EQ(spatial_of("scalco_minus_32768").grid_transform->origin,
            (domain::ProjectedPoint2{1000.0 / 32768, 5000.0 / 32768}));
  // The raw step of 40 per inline times 10 gives 400, with no rounding along the way.
  EXPECT_EQ(spatial_of("scalco_10").grid_transform->inline_basis, (domain::ProjectedVector2{400, 0}));

  EXPECT_EQ(250.0 * segy_coordinate_scalar(-100), 2.5);
  EXPECT_EQ(segy_coordinate_scalar(10), 10.0);
  EXPECT_EQ(segy_coordinate_scalar(0), 1.0);
  // The lowest 16-bit value cannot be negated in 16 bits, so this covers the widening before the
  // absolute value.
  EXPECT_EQ(segy_coordinate_scalar(-32768), 1.0 / 32768);
  EXPECT_EQ(segy_coordinate_scalar(1), 1.0);
}

TEST(SurveySpatial, DominantUnitsAndLabels) {
  // Despite its name the array holds one value, 0. It separates a code of 0 that was read from
  // there being no values at all.
  const std::int64_t none[] = {0};
  EXPECT_FALSE(dominant_i16_value(std::span<const std::int64_t>()));
  EXPECT_EQ(dominant_i16_value(none), 0);
  const std::int64_t mostly_one[] = {1, 1, 2, 1, 2};
  EXPECT_EQ(dominant_i16_value(mostly_one), 1);
  const std::int64_t tie[] = {3, 2, 3, 2, -1, -1};
  EXPECT_EQ(dominant_i16_value(tie), -1);         // ties go to the smallest
  const std::int64_t wide[] = {65537, 1, 65537};  // taken as 16-bit: 1, 1, 1
  EXPECT_EQ(dominant_i16_value(wide), 1);
  // The same from counts per code, as the import keeps them.
  auto of_counts = [](std::initializer_list<std::int16_t> codes) {
    std::vector<std::uint64_t> counts(65536, 0);
    // The code is promoted to int before the shift, so -32768 lands on index 0 and 32767 on 65535.
    for (std::int16_t c : codes) ++counts[static_cast<std::size_t>(c + 32768)];
    return dominant_i16_value_of_counts(counts);
  };
  // The span has 65536 entries here, all 0, so this covers absent codes rather than an empty span.
  EXPECT_FALSE(of_counts({}));
  EXPECT_EQ(of_counts({0}), 0);
  EXPECT_EQ(of_counts({1, 1, 2, 1, 2}), 1);
  EXPECT_EQ(of_counts({3, 2, 3, 2, -1, -1}), -1);
  // Uses the first and last index in a tie of two each, which checks both ends of the range and
  // that the smaller code wins.
  EXPECT_EQ(of_counts({-32768, 32767, 32767, -32768}), -32768);
  EXPECT_EQ(coordinate_unit_label(1), "length");
  EXPECT_EQ(coordinate_unit_label(2), "seconds_of_arc");
  EXPECT_FALSE(coordinate_unit_label(3));
  EXPECT_FALSE(coordinate_unit_label(std::nullopt));
}

TEST(SurveySpatial, FitArithmetic) {
  // x = 1000 + 25 i, y = 2000 + 12.5 j on a 3 x 4 grid, in crossline-major order.
  std::vector<CoordinateSample> samples;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 3; ++i) samples.push_back({double(i), double(j), 1000 + 25.0 * i, 2000 + 12.5 * j});
  auto t = fit_grid_transform(samples);
  ASSERT_TRUE(t);
  // Exact comparison works because the sums and determinants involved are exactly representable.
  // The normal matrix has rows (12, 12, 18), (12, 20, 18) and (18, 18, 42), with determinant 1440.
  EXPECT_EQ(t->origin, (domain::ProjectedPoint2{1000, 2000}));
  EXPECT_EQ(t->inline_basis, (domain::ProjectedVector2{25, 0}));
  EXPECT_EQ(t->xline_basis, (domain::ProjectedVector2{0, 12.5}));
  // The far corner is position (2, 3): 1000 + 2 * 25 = 1050 and 2000 + 3 * 12.5 = 2037.5.
  EXPECT_EQ(
      grid_footprint(*t, 3, 4).exterior,
      (std::vector<domain::ProjectedPoint2>{{1000, 2000}, {1050, 2000}, {1050, 2037.5}, {1000, 2037.5}, {1000, 2000}}));
  // Empty axes must collapse to the origin five times over; without the guard for 0 the unsigned
  // count would wrap.
  EXPECT_EQ(grid_footprint(*t, 0, 0).exterior, std::vector<domain::ProjectedPoint2>(5, {1000, 2000}));

  // By the first row: 1 * (50 - 48) - 2 * (40 - 42) + 3 * (32 - 35) = 2 + 4 - 9 = -3.
  EXPECT_EQ(determinant_3x3({{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}}), -3.0);
  // Singular below 1e-9, a NaN determinant is not small.
  EXPECT_FALSE(solve_3x3({{{1, 0, 0}, {0, 1e-5, 0}, {0, 0, 1e-5}}}, {1, 1, 1}));
  // The determinant is about 1e-8, just above the limit, while the matrix before it gives about
  // 1e-10 and is refused.
  EXPECT_TRUE(solve_3x3({{{1, 0, 0}, {0, 1e-4, 0}, {0, 0, 1e-4}}}, {1, 1, 1}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto with_nan = solve_3x3({{{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {1, 1, 1});
  ASSERT_TRUE(with_nan);
  // Each component is divided by the NaN determinant, so looking at one of them is enough.
  EXPECT_TRUE(std::isnan((*with_nan)[0]));
  auto cramer = solve_3x3({{{2, 0, 0}, {0, 4, 0}, {0, 0, 8}}}, {2, 2, 2});
  // The determinant is 64 and the three replaced ones are 64, 32 and 16, which gives 1, 0.5 and
  // 0.25.
  EXPECT_EQ(*cramer, (Vector3{1, 0.5, 0.25}));
  // Fewer than three distinct positions cannot be fitted.
  EXPECT_FALSE(fit_grid_transform(std::vector<CoordinateSample>{{0, 0, 1, 1}, {1, 0, 2, 1}}));
}

}  // namespace
}  // namespace quarvel_seismic_runtime::ingest
