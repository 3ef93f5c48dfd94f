// Survey spatial descriptor: JSON forms, map positions and the footprint.

#include "quarvel_seismic/contracts/survey_spatial.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::domain {
namespace {

using testing::read_then_write;
namespace json = quarvel_platform::json;

// Each pair holds an input and the whole outcome of read_then_write, so refusals share the table
// with rewrites as text starting with "error: ". The first three parts may be missing and come
// back as null; availability and notes have to be present.
TEST(SurveySpatialDescriptorTest, ReadsAndWritesEveryKey) {
  const std::string empty =
      R"({"coordinate_reference":null,"grid_transform":null,"footprint":null,"availability":"unavailable","notes":[]})";
  // Floats are expected although the input row gives integers: 100 comes back as 100.0. The text
  // is spliced into a longer document below, so it has to stay a bare object.
  const std::string transform =
      R"({"origin":{"x":100.0,"y":200.0},"inline_basis":{"x":0.0,"y":25.0},"xline_basis":{"x":12.5,"y":0.0}})";
  // The second row feeds the written form back in and expects it unchanged. The array form needs a
  // null in place of each absent part, so four elements are refused even though the object form
  // may leave out the first three keys.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"availability":"unavailable","notes":[]})", empty},
      {empty, empty},
      {R"({"coordinate_reference":{"unit":"length"},"grid_transform":{"origin":{"x":100,"y":200},"inline_basis":{"x":0,"y":25},"xline_basis":{"x":12.5,"y":0}},"footprint":{"exterior":[]},"availability":"partial","notes":["a"]})",
       R"({"coordinate_reference":{"id":null,"name":null,"geodetic_datum":null,"unit":"length"},"grid_transform":)" +
           transform + R"(,"footprint":{"exterior":[]},"availability":"partial","notes":["a"]})"},
      {R"([null,null,null,"available",[]])",
       R"({"coordinate_reference":null,"grid_transform":null,"footprint":null,"availability":"available","notes":[]})"},
      {R"([null,null,null,"available"])",
       "error: invalid length 4, expected struct SurveySpatialDescriptor with 5 elements"},
      {R"({"coordinate_reference":null,"grid_transform":null,"footprint":null,"availability":"partial"})",
       "error: missing field `notes`"},
      {R"({"notes":[]})", "error: missing field `availability`"},
      {R"({"availability":"Partial","notes":[]})",
       "error: unknown variant `Partial`, expected one of `available`, `partial`, `unavailable`"},
      {R"({"availability":"partial","notes":[],"grid_transform":{"origin":{"x":1,"y":2},"inline_basis":{"x":1,"y":0}}})",
       "error: missing field `xline_basis`"},
      {R"({"availability":"partial","notes":[],"footprint":{"exterior":[{"x":1}]}})", "error: missing field `y`"},
      {R"({"availability":"partial","notes":[],"footprint":{"exterior":[{"x":1,"y":null}]}})",
       "error: invalid type: null, expected f64"},
      {R"({"availability":"partial","notes":[],"footprint":{}})", "error: missing field `exterior`"},
      {R"({"availability":"partial","availability":"partial","notes":[]})", "error: duplicate field `availability`"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<SurveySpatialDescriptor>(input), expected) << input;
}

TEST(ProjectedPoint2Test, ValuesSurviveAndIntegersReadAsFloats) {
  EXPECT_EQ(json::to_compact(ProjectedPoint2{1.0, -2.5}), R"({"x":1.0,"y":-2.5})");
  EXPECT_EQ(json::from_str<ProjectedPoint2>(R"({"x":1.0,"y":-2.5})"), (ProjectedPoint2{1.0, -2.5}));
  // Integer input is converted on reading, and the array form takes x first.
  EXPECT_EQ(json::from_str<ProjectedPoint2>(R"({"x":3,"y":-4})"), (ProjectedPoint2{3.0, -4.0}));
  EXPECT_EQ(json::from_str<ProjectedPoint2>(R"([3,4])"), (ProjectedPoint2{3.0, 4.0}));
  EXPECT_EQ(read_then_write<ProjectedVector2>(R"({"y":1})"), "error: missing field `x`");
}

// One inline step adds 25 to y and one xline step adds 12.5 to x. Both are exact in binary, so the
// sums below carry no rounding.
const SurveyGridTransform kTransform{{100.0, 200.0}, {0.0, 25.0}, {12.5, 0.0}};

TEST(SurveyGridTransformTest, MapPositionOfAGridIndex) {
  // x = 100 + 4 * 12.5 = 150 and y = 200 + 3 * 25 = 275; the inline index is passed first but
  // moves y here.
  EXPECT_EQ(grid_map_position(kTransform, 3, 4), (ProjectedPoint2{150.0, 275.0}));
  EXPECT_EQ(grid_map_position(kTransform, 0, 0), (ProjectedPoint2{100.0, 200.0}));
}

// The inputs are counts, so the far corner uses count - 1: 10 inlines give y = 200 + 9 * 25 = 425
// and 20 xlines give x = 100 + 19 * 12.5 = 337.5. A count of 0 acts like 1 instead of wrapping
// below zero. The first corner is repeated to close the ring.
TEST(SurveyGridTransformTest, FootprintCorners) {
  struct Row {
    std::uint64_t inlines, xlines;
    std::vector<ProjectedPoint2> points;
  };
  const std::vector<Row> rows = {
      // Indices (0,0), (9,0), (9,19), (0,19), (0,0).
      {10, 20, {{100, 200}, {100, 425}, {337.5, 425}, {337.5, 200}, {100, 200}}},
      {1, 1, {{100, 200}, {100, 200}, {100, 200}, {100, 200}, {100, 200}}},
      {0, 0, {{100, 200}, {100, 200}, {100, 200}, {100, 200}, {100, 200}}},
      {2, 0, {{100, 200}, {100, 225}, {100, 225}, {100, 200}, {100, 200}}},
  };
  for (const auto& r : rows) EXPECT_EQ(survey_footprint(kTransform, r.inlines, r.xlines).exterior, r.points);
}

}  // namespace
}  // namespace quarvel_seismic::contracts::domain
