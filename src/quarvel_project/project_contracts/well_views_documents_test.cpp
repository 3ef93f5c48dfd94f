/*
 * Pins the JSON form of the well panel and section overlay documents as seen through from_str and
 * to_compact. The reading tests parse a few accepted documents, then run a table of refused ones
 * and compare the whole error text through read_error. The writing tests serialise default or
 * partly filled records to show how unset values, whole numbers and empty lists come out. The
 * tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quarvel_project/project_contracts/section_overlay.hpp"
#include "quarvel_project/project_contracts/well_panel.hpp"

namespace quarvel_project::project_contracts {
namespace {

namespace json = quarvel_platform::json;

// An accepted document gives an empty string, so a case that expects a message fails when its
// document parses. Only json::Error is caught; another exception type escapes and fails the test.
template <typename T>
std::string read_error(const std::string& doc) {
  try {
    json::from_str<T>(doc);
  } catch (const json::Error& e) {
    return e.message();
  }
  return "";
}

TEST(WellPanelRequest, Reading) {
  auto r = json::from_str<WellPanelRequestDto>(R"({"schema_version":1,"wellbore_ids":["a","b"]})");
  EXPECT_EQ(r.wellbore_ids.size(), 2u);
  EXPECT_FALSE(r.depth_min);
  // A null leaves depth_min empty just as the missing key did above, and the unknown key x is
  // passed over.
  r = json::from_str<WellPanelRequestDto>(
      R"({"schema_version":1,"wellbore_ids":[],"depth_min":null,"depth_max":5,"x":{}})");
  EXPECT_FALSE(r.depth_min);
  EXPECT_EQ(r.depth_max, 5.0);
  // An array is read by position: schema version 1, one wellbore, lower bound 100, upper bound 50.
  r = json::from_str<WellPanelRequestDto>(R"([1,["w"],100,50])");
  EXPECT_EQ(r.depth_min, 100.0);  // the reader does not compare the bounds
  struct Case {
    std::string doc, message;
  };
  // The array form is stricter about absent values: the object at the top of this test omits both
  // depths and is read, while the two-element array in the last row is refused.
  std::vector<Case> cases = {
      {R"({"wellbore_ids":[]})", "missing field `schema_version`"},
      {R"({"schema_version":1})", "missing field `wellbore_ids`"},
      {R"({"schema_version":1,"schema_version":1,"wellbore_ids":[]})", "duplicate field `schema_version`"},
      {R"({"schema_version":-1,"wellbore_ids":[]})", "invalid value: integer `-1`, expected u32"},
      {R"({"schema_version":1,"wellbore_ids":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"("x")", "invalid type: string \"x\", expected struct WellPanelRequestDto"},
      {R"([1,[]])", "invalid length 2, expected struct WellPanelRequestDto with 4 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<WellPanelRequestDto>(c.doc), c.message) << c.doc;
}

TEST(WellPanelDocuments, WritingRules) {
  WellPanelTrajectoryRowDto row;
  row.measured_depth = 10;
  EXPECT_EQ(json::to_compact(row),
            R"({"measured_depth":10.0,"true_vertical_depth":null,"azimuth_deg":null,"inclination_deg":null,)"
            R"("northing_offset":null,"easting_offset":null})");
  WellPanelTopRowDto top;
  top.name = "Top A";
  top.top_depth = 1500;
  EXPECT_EQ(json::to_compact(top), R"({"name":"Top A","top_depth":1500.0,"base_depth":null,"source":null})");
  WellPanelLogCurveDto curve;
  curve.depths = {1, 2};
  curve.values = {0.5, std::nan("")};
  // JSON has no NaN, so the second value becomes null and keeps its place, which leaves values
  // aligned by index with depths.
  std::string text = json::to_compact(curve);
  EXPECT_NE(text.find(R"("values":[0.5,null])"), std::string::npos);
  ResolvedWellPanelWellDto well;
  EXPECT_NE(json::to_compact(well).find(R"("logs":[],"trajectories":[],"top_sets":[])"), std::string::npos);
}

TEST(SectionOverlayRequest, Reading) {
  // The outer braces are left off so that each case can append its own display_domain before
  // closing the object.
  const std::string base =
      R"("schema_version":1,"project_root":"/p","survey_asset_id":"s","wellbore_ids":["w"],"axis":"inline","index":-3)";
  auto r = json::from_str<SectionWellOverlayRequestDto>("{" + base + R"(,"display_domain":"time"})");
  EXPECT_FALSE(r.tolerance_m);
  EXPECT_TRUE(r.active_well_model_ids.empty());
  EXPECT_EQ(r.index, -3);
  EXPECT_EQ(r.display_domain, SectionWellOverlayDomainDto::Time);
  // Eight elements are enough for this nine-element type, while the seven in the table below are
  // refused. The axis may also be an object with the variant as its key and null as its value.
  r = json::from_str<SectionWellOverlayRequestDto>(R"([1,"/p","s",["w"],{"xline":null},7,null,"depth"])");
  EXPECT_EQ(r.axis, quarvel_seismic::contracts::views::SectionAxis::Xline);
  struct Case {
    std::string doc, message;
  };
  // Variant names are case-sensitive, and a fractional index is refused rather than rounded.
  std::vector<Case> cases = {
      {"{" + base + R"(,"display_domain":"Depth"})", "unknown variant `Depth`, expected `depth` or `time`"},
      {R"({"schema_version":1,"project_root":"/p","survey_asset_id":"s","wellbore_ids":[],"axis":"inline","index":12.5,"display_domain":"depth"})",
       "invalid type: floating point `12.5`, expected i32"},
      {R"([1,"/p","s",["w"],"inline",7,null])",
       "invalid length 7, expected struct SectionWellOverlayRequestDto with 9 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<SectionWellOverlayRequestDto>(c.doc), c.message) << c.doc;
  EXPECT_EQ(read_error<ProjectSurveyMapRequestDto>(R"({"schema_version":1,"survey_asset_ids":[],"wellbore_ids":[]})"),
            "missing field `display_coordinate_reference_id`");
}

TEST(SectionOverlayResponse, NullsAreWritten) {
  ResolvedSectionWellOverlayDto overlay;
  std::string text = json::to_compact(overlay);
  EXPECT_NE(text.find(R"("active_model_id":null,"depth_reference":null,"travel_time_reference":null)"),
            std::string::npos);
  SectionWellOverlaySampleDto sample;
  EXPECT_NE(json::to_compact(sample).find(R"("trace_index":0,"trace_coordinate":0.0,"sample_index":null)"),
            std::string::npos);
}

}  // namespace
}  // namespace quarvel_project::project_contracts
