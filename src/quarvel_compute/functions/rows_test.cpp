// The four row records of structured compute functions.

#include "quarvel_compute/functions/rows.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "quarvel_compute/testing/json_outcome.hpp"

namespace quarvel_compute::functions {
namespace {

using testing::read_then_write;
namespace json = quarvel_platform::json;

// Feeds JSON rows to the record readers and compares the rewritten text, or the error message,
// with an exact string. `RowCase` pairs one input with one expected outcome, and each record type
// has a table of them run through `read_then_write`. The last two tests cover a number that cannot
// survive a write and a list with one faulty row.
struct RowCase {
  std::string input;
  std::string expected;
};

TEST(TrajectoryDataRowTest, ReadsAndWritesEveryKey) {
  // The first case shows that an explicit null and an absent key end the same way and that an
  // unknown key is ignored. Arrays are stricter: five elements are too few even though the last
  // column is optional. With seven, the reader has its six values and finds more text where the
  // array should close.
  const std::vector<RowCase> cases = {
      {R"({"measured_depth":100,"azimuth_deg":null,"true_vertical_depth_subsea":-20})",
       R"({"measured_depth":100.0,"true_vertical_depth":null,"azimuth_deg":null,"inclination_deg":null,"northing_offset":null,"easting_offset":null})"},
      {R"([1.5,1.5,10,2,0.5,-0.5])",
       R"({"measured_depth":1.5,"true_vertical_depth":1.5,"azimuth_deg":10.0,"inclination_deg":2.0,"northing_offset":0.5,"easting_offset":-0.5})"},
      {R"([1.5,1.5,10,2,0.5])", "error: invalid length 5, expected struct TrajectoryDataRow with 6 elements"},
      {R"([1.5,1.5,10,2,0.5,1,1])", "error: trailing characters"},
      {R"({"azimuth_deg":1})", "error: missing field `measured_depth`"},
      {R"({"measured_depth":null})", "error: invalid type: null, expected f64"},
      {R"({"measured_depth":1,"inclination_deg":"2"})", "error: invalid type: string \"2\", expected f64"},
      {R"({"measured_depth":1,"measured_depth":2})", "error: duplicate field `measured_depth`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_then_write<TrajectoryDataRow>(c.input), c.expected) << c.input;
}

TEST(TopDataRowTest, ReadsAndWritesEveryKey) {
  // Name " a " keeps its spaces, and the depth texts "KB", "md" and "kb" keep their case. The
  // six-element array fails although the missing last column may be null, because an array has to
  // spell out each place.
  const std::vector<RowCase> cases = {
      {R"({"name":"Top A","top_depth":1500})",
       // clang-format off
       R"({"name":"Top A","top_depth":1500.0,"base_depth":null,"source":null,"source_depth_reference":null,"depth_domain":null,"depth_datum":null})"},
      {R"({"name":" a ","top_depth":1.25,"base_depth":2,"source":"x","source_depth_reference":"KB","depth_domain":"md","depth_datum":"kb"})",
       R"({"name":" a ","top_depth":1.25,"base_depth":2.0,"source":"x","source_depth_reference":"KB","depth_domain":"md","depth_datum":"kb"})"},
      // clang-format on
      {R"({"top_depth":1})", "error: missing field `name`"},
      {R"({"name":"a"})", "error: missing field `top_depth`"},
      {R"(["a",1,null,null,null,null])", "error: invalid length 6, expected struct TopDataRow with 7 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_then_write<TopDataRow>(c.input), c.expected) << c.input;
}

TEST(PressureObservationDataRowTest, ReadsAndWritesEveryKey) {
  // Required and optional numbers part ways on null: it is refused for `pressure` but accepted for
  // `measured_depth`. The timestamp is plain text that comes back unchanged.
  const std::vector<RowCase> cases = {
      {R"({"pressure":3000})",
       R"({"measured_depth":null,"pressure":3000.0,"phase":null,"test_kind":null,"timestamp":null})"},
      {R"([1000,2.5,"gas","mdt","2021-01-01T00:00:00"])",
       R"({"measured_depth":1000.0,"pressure":2.5,"phase":"gas","test_kind":"mdt","timestamp":"2021-01-01T00:00:00"})"},
      {R"({"pressure":null})", "error: invalid type: null, expected f64"},
      {R"({"measured_depth":1})", "error: missing field `pressure`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_then_write<PressureObservationDataRow>(c.input), c.expected) << c.input;
}

TEST(DrillingObservationDataRowTest, ReadsAndWritesEveryKey) {
  // The array case starts with null to hold the place of the absent depth; without it, "rop" would
  // be read as the depth. Null in fifth place does the same for the timestamp.
  const std::vector<RowCase> cases = {
      {R"({"event_kind":"kick"})",
       R"({"measured_depth":null,"event_kind":"kick","value":null,"unit":null,"timestamp":null,"comment":null})"},
      {R"({"measured_depth":1})", "error: missing field `event_kind`"},
      {R"([null,"rop",12,"m/h",null,"ok"])",
       R"({"measured_depth":null,"event_kind":"rop","value":12.0,"unit":"m/h","timestamp":null,"comment":"ok"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_then_write<DrillingObservationDataRow>(c.input), c.expected) << c.input;
}

TEST(RowRecordsTest, NonFiniteRequiredNumberIsWrittenNullAndThenRefused) {
  // Infinity is a legal double but has no JSON form. The empty braces leave the five optional
  // members absent.
  TopDataRow top{"a", std::numeric_limits<double>::infinity(), {}, {}, {}, {}, {}};
  const std::string text = json::to_compact(top);
  EXPECT_EQ(
      text,
      R"({"name":"a","top_depth":null,"base_depth":null,"source":null,"source_depth_reference":null,"depth_domain":null,"depth_datum":null})");
  // The written null cannot be read back, because `top_depth` is required. A row with a non-finite
  // required number is thus lost on a round trip, while the write itself reports nothing.
  EXPECT_EQ(read_then_write<TopDataRow>(text), "error: invalid type: null, expected f64");
}

// The first row is valid and the second lacks `top_depth`. The error ends the whole read, so no
// shortened list comes back.
TEST(RowRecordsTest, ABadRowFailsTheWholeList) {
  EXPECT_EQ(read_then_write<std::vector<TopDataRow>>(R"([{"name":"a","top_depth":1},{"name":"b"}])"),
            "error: missing field `top_depth`");
}

}  // namespace
}  // namespace quarvel_compute::functions
