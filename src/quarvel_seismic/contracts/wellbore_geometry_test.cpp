/*
 * Pins the JSON forms of the wellbore types and the order in which trajectory stations are sorted.
 * The geometry is checked both ways, through a table that reads a text and compares what is
 * written back or the error. The resolved trajectory is built by hand and checked on writing
 * alone. The sorting test tags each station with its original position, sorts, and reads the tags
 * back, so that ties and NaN depths can be followed.
 */
#include "quarvel_seismic/contracts/wellbore_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::models {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

TEST(WellboreGeometryTest, ReadsAndWrites) {
  // Each row gives the input, the expected JSON and the expected error, with one of the last two
  // empty. Output keys follow the record, not the input, as the row that starts with `notes`
  // shows. `notes` may be missing or empty but not null, because it is a plain list and not an
  // optional value. Absent anchor values disappear, while the nested coordinate reference writes
  // its own absent members as null.
  const std::vector<ReadCase> cases = {
      {R"({"azimuth_reference":"unknown"})", R"({"azimuth_reference":"unknown"})", ""},
      {R"({"azimuth_reference":"grid_north","spud_date":"2001"})", R"({"azimuth_reference":"grid_north"})", ""},
      {R"({"anchor":null,"vertical_datum":null,"depth_unit":null,"azimuth_reference":"true_north","notes":[]})",
       R"({"azimuth_reference":"true_north"})", ""},
      {R"({"notes":["from header"],"depth_unit":"m","vertical_datum":"KB","azimuth_reference":"magnetic_north",)"
       R"("anchor":{"location":{"y":6500000,"x":450000.5},"kind":"surface"}})",
       R"({"anchor":{"kind":"surface","location":{"x":450000.5,"y":6500000.0}},"vertical_datum":"KB",)"
       R"("depth_unit":"m","azimuth_reference":"magnetic_north","notes":["from header"]})",
       ""},
      {R"({"azimuth_reference":"true_north","anchor":{"kind":"parent_tie_on","location":[1,2],)"
       R"("coordinate_reference":{"id":"EPSG:23031"},"parent_wellbore_id":"wb-1","parent_measured_depth_m":1200,)"
       R"("notes":["kick-off"]}})",
       R"({"anchor":{"kind":"parent_tie_on","coordinate_reference":{"id":"EPSG:23031","name":null,)"
       R"("geodetic_datum":null,"unit":null},"location":{"x":1.0,"y":2.0},"parent_wellbore_id":"wb-1",)"
       R"("parent_measured_depth_m":1200.0,"notes":["kick-off"]},"azimuth_reference":"true_north"})",
       ""},
      // Array forms: trailing absent values may be missing.
      {R"([null,null,null,"unknown"])", R"({"azimuth_reference":"unknown"})", ""},
      {R"({"azimuth_reference":"unknown","anchor":["surface",null,{"x":0,"y":0}]})",
       R"({"anchor":{"kind":"surface","location":{"x":0.0,"y":0.0}},"azimuth_reference":"unknown"})", ""},
      // Refusals.
      {R"({"anchor":null,"vertical_datum":"KB","depth_unit":"m","notes":[]})", "", "missing field `azimuth_reference`"},
      {R"({"azimuth_reference":"True_North"})", "",
       "unknown variant `True_North`, expected one of `true_north`, `grid_north`, `magnetic_north`, `unknown`"},
      {R"({"azimuth_reference":"unknown","notes":null})", "", "invalid type: null, expected a sequence"},
      {R"({"azimuth_reference":"unknown","anchor":{"kind":"surface"}})", "", "missing field `location`"},
      {R"({"azimuth_reference":"unknown","anchor":{"location":{"x":0,"y":0}}})", "", "missing field `kind`"},
      {R"({"azimuth_reference":"unknown","anchor":{"kind":"surface","location":{"x":0}}})", "", "missing field `y`"},
      {R"({"azimuth_reference":"unknown","anchor":{"kind":"tie_on","location":{"x":0,"y":0}}})", "",
       "unknown variant `tie_on`, expected `surface` or `parent_tie_on`"},
      {R"({"azimuth_reference":"unknown","anchor":"surface"})", "",
       "invalid type: string \"surface\", expected struct WellboreAnchorReference"},
      // The missing location is the third value; the absent reference
      // before it takes its default.
      {R"({"azimuth_reference":"unknown","anchor":["surface"]})", "",
       "invalid length 2, expected struct WellboreAnchorReference with 6 elements"},
      {R"([null,null,null])", "", "invalid length 3, expected struct WellboreGeometry with 5 elements"},
      {R"(7)", "", "invalid type: integer `7`, expected struct WellboreGeometry"},
      {R"({"azimuth_reference":"unknown","azimuth_reference":"unknown"})", "", "duplicate field `azimuth_reference`"},
  };
  for (const auto& c : cases) {
    // Adds the input to any failure message, since all rows share one assertion.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<WellboreGeometry>(c.input), testing::expected_outcome(c));
  }
}

TEST(WellboreGeometryTest, CompactSurfaceAnchorHasTwoKeys) {
  WellboreAnchorReference anchor;
  anchor.kind = WellboreAnchorKind::Surface;
  anchor.location = {450000.0, 6500000.0};
  // The anchor fingerprint hashes this exact text, so a new key, an explicit null or a changed
  // number format here would change the fingerprints of existing anchors.
  EXPECT_EQ(json::to_compact(anchor), R"({"kind":"surface","location":{"x":450000.0,"y":6500000.0}})");
  // An emptied list must give the same text as one that was never set, or equal anchors would hash
  // differently.
  anchor.notes = {};
  EXPECT_EQ(json::to_compact(anchor), R"({"kind":"surface","location":{"x":450000.0,"y":6500000.0}})");
}

TEST(ResolvedTrajectoryTest, WritesOnlyWhatIsPresent) {
  // The two ids are written in any case, while the three empty lists and both absent values leave
  // no key behind.
  ResolvedTrajectoryGeometry empty;
  empty.id = "resolved-trajectory-0011223344556677";
  empty.wellbore_id = "wb";
  EXPECT_EQ(json::to_compact(empty), R"({"id":"resolved-trajectory-0011223344556677","wellbore_id":"wb"})");

  // Measured depth is the one plain field of a station, so it is the one key that cannot be left
  // out.
  ResolvedTrajectoryStation only_md;
  only_md.measured_depth_m = 1200.0;
  EXPECT_EQ(json::to_compact(only_md), R"({"measured_depth_m":1200.0})");

  ResolvedTrajectoryStation full;
  full.measured_depth_m = 1500.5;
  full.true_vertical_depth_m = 1400.0;
  full.true_vertical_depth_subsea_m = 1375.25;
  full.northing_offset_m = -10.0;
  full.easting_offset_m = 20.0;
  // The numbers follow the rule for this field: an anchor at 450000, 6500000 with easting offset
  // 20 and northing offset -10 gives 450020, 6499990. Easting goes with x and northing with y.
  full.absolute_xy = ProjectedPoint2{450020.0, 6499990.0};
  full.inclination_deg = 12.5;
  full.azimuth_deg = 270.0;
  // The origins are written after all the values, not beside them. Measured depth and the absolute
  // position have none.
  full.true_vertical_depth_origin = TrajectoryValueOrigin::Derived;
  full.true_vertical_depth_subsea_origin = TrajectoryValueOrigin::Derived;
  full.northing_offset_origin = TrajectoryValueOrigin::Imported;
  full.easting_offset_origin = TrajectoryValueOrigin::Imported;
  full.inclination_origin = TrajectoryValueOrigin::Imported;
  full.azimuth_origin = TrajectoryValueOrigin::Imported;
  EXPECT_EQ(json::to_compact(full),
            R"({"measured_depth_m":1500.5,"true_vertical_depth_m":1400.0,"true_vertical_depth_subsea_m":1375.25,)"
            R"("northing_offset_m":-10.0,"easting_offset_m":20.0,"absolute_xy":{"x":450020.0,"y":6499990.0},)"
            R"("inclination_deg":12.5,"azimuth_deg":270.0,"true_vertical_depth_origin":"derived",)"
            R"("true_vertical_depth_subsea_origin":"derived","northing_offset_origin":"imported",)"
            R"("easting_offset_origin":"imported","inclination_origin":"imported","azimuth_origin":"imported"})");

  ResolvedTrajectoryGeometry t;
  t.id = "r";
  t.wellbore_id = "wb";
  // Deliberately out of alphabetical order: the list records the order of use, and writing must
  // not sort it.
  t.source_asset_ids = {"a2", "a1"};
  // The absent name and datum show up as null inside this object, although the trajectory around
  // it leaves out its own absent values.
  t.coordinate_reference = CoordinateReferenceDescriptor{"EPSG:23031", std::nullopt, std::nullopt, "m"};
  t.anchor_fingerprint = "wellbore-anchor-00";
  t.stations = {only_md};
  t.notes = {"multiple current trajectory assets were merged in measured-depth order"};
  EXPECT_EQ(json::to_compact(t),
            R"({"id":"r","wellbore_id":"wb","source_asset_ids":["a2","a1"],"coordinate_reference":{"id":"EPSG:23031",)"
            R"("name":null,"geodetic_datum":null,"unit":"m"},"anchor_fingerprint":"wellbore-anchor-00",)"
            R"("stations":[{"measured_depth_m":1200.0}],)"
            R"("notes":["multiple current trajectory assets were merged in measured-depth order"]})");
}

TEST(ResolvedTrajectoryTest, StationOrderIsStableAndSurvivesNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The azimuth can carry the tag because the sort compares measured depth and nothing else.
  auto station = [](double md, double tag) {
    ResolvedTrajectoryStation s;
    s.measured_depth_m = md;
    s.azimuth_deg = tag;  // marks the original position
    return s;
  };
  // Reads the azimuth without checking it, so it suits stations made by the helper above, which
  // sets one every time.
  auto order = [](const std::vector<ResolvedTrajectoryStation>& v) {
    std::vector<double> tags;
    for (const auto& s : v) tags.push_back(*s.azimuth_deg);
    return tags;
  };
  struct Row {
    std::vector<double> depths;
    std::vector<double> expected_tags;
  };
  // The expected tags are original positions in sorted order: depths 300, 100, 200 give 1, 2, 0.
  const std::vector<Row> rows = {
      {{300, 100, 200}, {1, 2, 0}},
      // Equal depths keep the order in which they came.
      {{100, 50, 100, 50, 100}, {1, 3, 0, 2, 4}},
      {{}, {}},
      {{5}, {0}},
  };
  for (const auto& row : rows) {
    std::vector<ResolvedTrajectoryStation> v;
    for (std::size_t i = 0; i < row.depths.size(); ++i) v.push_back(station(row.depths[i], static_cast<double>(i)));
    sort_stations_by_measured_depth(v);
    EXPECT_EQ(order(v), row.expected_tags);
  }
  // NaN depths: a well-defined permutation, every station kept.
  std::vector<ResolvedTrajectoryStation> v;
  // NaN ties with every depth, yet 100 is still less than 300, so such input has no single sorted
  // order. The checks below therefore look at which stations remain, not at where they end up.
  const std::vector<double> depths = {nan, 300, 100, nan, 200, 50};
  for (std::size_t i = 0; i < depths.size(); ++i) v.push_back(station(depths[i], static_cast<double>(i)));
  // Every seventh depth is NaN and the others repeat within 0 to 100, which mixes many ties with
  // NaN over a long input. The tags start at 100 to stay clear of the first six, 0 to 5.
  for (int i = 0; i < 2000; ++i)
    v.push_back(station(i % 7 == 0 ? nan : static_cast<double>((i * 37) % 101), 100.0 + i));
  sort_stations_by_measured_depth(v);
  // Stops the test on a wrong size, so the indexing below stays within the list.
  ASSERT_EQ(v.size(), 2006u);
  std::vector<double> tags = order(v);
  // The tags hold no NaN, so std::sort is well defined here. Afterwards the six hand-written
  // stations must come first, as 0 to 5.
  std::sort(tags.begin(), tags.end());
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(tags[i], static_cast<double>(i));
}

}  // namespace
}  // namespace quarvel_seismic::contracts::models
