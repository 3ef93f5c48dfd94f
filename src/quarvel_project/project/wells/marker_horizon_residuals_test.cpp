#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarvel_project::project {
namespace {

using quarvel_seismic::contracts::resolve_dtos::ProjectedVector2Dto;

SurveyMapGridTransformDto transform(double ox, double oy, double ix, double iy, double jx, double jy) {
  return SurveyMapGridTransformDto{ProjectedPoint2Dto{ox, oy}, ProjectedVector2Dto{ix, iy}, ProjectedVector2Dto{jx, jy}};
}

TEST(InvertSurveyGridTransform, Cases) {
  struct Case {
    const char* name;
    SurveyMapGridTransformDto t;
    double x, y;
    std::optional<std::pair<double, double>> expected;
  };
  const Case cases[] = {
      // det = -625: swapped axes still invert
      {"swapped axes", transform(1000, 2000, 0, 25, 25, 0), 1050, 2100, std::pair{4.0, 2.0}},
      {"origin", transform(1000, 2000, 0, 25, 25, 0), 1000, 2000, std::pair{0.0, 0.0}},
      {"rotated", transform(0, 0, 3, 4, -4, 3), 3 * 2 - 4 * 1, 4 * 2 + 3 * 1, std::pair{2.0, 1.0}},
      // neither rounded nor range-checked
      {"outside, fractional", transform(0, 0, 10, 0, 0, 20), -5, 30, std::pair{-0.5, 1.5}},
      {"parallel bases", transform(0, 0, 1, 2, 2, 4), 1, 1, std::nullopt},
      {"zero basis", transform(0, 0, 0, 0, 0, 1), 1, 1, std::nullopt},
      // 2^-52 is the absolute threshold: tiny but regular grids are refused
      {"det at threshold", transform(0, 0, std::ldexp(1.0, -26), 0, 0, std::ldexp(1.0, -26)), 0, 0, std::nullopt},
      {"det just above threshold", transform(0, 0, std::ldexp(1.0, -26), 0, 0, std::ldexp(1.0, -25)), 0, 0,
       std::pair{0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = invert_survey_grid_transform(c.t, c.x, c.y);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->first, c.expected->first);
    EXPECT_DOUBLE_EQ(got->second, c.expected->second);
  }
}

TEST(InvertSurveyGridTransform, NonFiniteInputPassesThrough) {
  const auto got = invert_survey_grid_transform(transform(0, 0, 1, 0, 0, 1), std::nan(""), 1);
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::isnan(got->first));
}

TEST(ProjectedPointDtoFromSeismic, CopiesBothCoordinates) {
  const quarvel_seismic::contracts::domain::ProjectedPoint2 p{512345.25, -6789012.5};
  EXPECT_EQ(projected_point_dto_from_seismic(p), (ProjectedPoint2Dto{512345.25, -6789012.5}));
}

}  // namespace
}  // namespace quarvel_project::project
