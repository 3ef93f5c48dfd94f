/*
 * Pins the JSON text of the time-depth records and enums, both as written and, for the types that
 * are read, as accepted or refused. Model documents run through a table of ReadCase rows, where
 * read_then_write turns a refusal into text that expected_outcome can match. The remaining tests
 * build values directly to check 32-bit narrowing, pretty printing, enum names against their
 * numeric order, and which absent values are written as null or left out. Exact error wording is
 * part of what is compared, so a change to a field list or name list shows up here.
 */
#include "quarvel_seismic/contracts/time_depth.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::models {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

// Opening of the written form, up to and including the comma before samples. It fits rows whose
// result has id m1, name Model, no wellbore and the velocity_function1_d source; each such row
// appends its own samples and notes.
const std::string kModelHead = R"({"id":"m1","name":"Model","wellbore_id":null,"source_kind":"velocity_function1_d",)"
                               R"("depth_reference":"measured_depth","travel_time_reference":"two_way",)";

// A row fills either the second string or the third. expected_outcome treats an empty third string
// as success, so a refusal row has to carry its message there.
TEST(TimeDepthModelTest, ReadsAndWritesModels) {
  // The two-element array is reported as length 3 because wellbore_id, the third element, may be
  // absent; source_kind at index 3 is the first one that has to exist. A ninth element is refused
  // as trailing text once the eight fields are read. For samples and notes a missing key gives an
  // empty list, but an explicit null is an error, whereas wellbore_id accepts null.
  const std::vector<ReadCase> cases = {
      // Absent wellbore, samples and notes: all eight keys written back.
      // clang-format off
      {R"({"id":"m1","name":"Model","source_kind":"velocity_function1_d","depth_reference":"measured_depth","travel_time_reference":"two_way"})",
       kModelHead + R"("samples":[],"notes":[]})", ""},
      // Keys in any order, unknown keys dropped, sample keys re-ordered.
      {R"({"notes":["x"],"travel_time_reference":"two_way","extra":{"a":1},"samples":[{"depth":100,"time_ms":0.1}],"depth_reference":"measured_depth","source_kind":"velocity_function1_d","name":"Model","id":"m1","wellbore_id":null})",
       kModelHead + R"("samples":[{"time_ms":0.1,"depth":100.0}],"notes":["x"]})", ""},
      {R"({"id":"m","name":"n","wellbore_id":"wb-1","source_kind":"well_tie_observation_set1_d","depth_reference":"true_vertical_depth_subsea","travel_time_reference":"one_way"})",
       R"({"id":"m","name":"n","wellbore_id":"wb-1","source_kind":"well_tie_observation_set1_d","depth_reference":"true_vertical_depth_subsea","travel_time_reference":"one_way","samples":[],"notes":[]})",
       // clang-format on
       ""},
      // Array form: trailing wellbore, samples and notes may be missing.
      {R"(["m1","Model",null,"velocity_function1_d","measured_depth","two_way"])",
       kModelHead + R"("samples":[],"notes":[]})", ""},
      {R"(["m1","Model"])", "", "invalid length 3, expected struct WellTimeDepthModel1D with 8 elements"},
      {R"(["m1","Model",null,"velocity_function1_d","measured_depth","two_way",[],[],1])", "", "trailing characters"},
      {R"({"id":"m1","name":"Model","depth_reference":"measured_depth","travel_time_reference":"two_way"})", "",
       "missing field `source_kind`"},
      {R"({"id":"m1","id":"m2","name":"Model"})", "", "duplicate field `id`"},
      {R"({"id":"m1","name":"Model","source_kind":"velocity_function_1d","depth_reference":"measured_depth","travel_time_reference":"two_way"})",
       "",
       "unknown variant `velocity_function_1d`, expected one of `constant_velocity`, "
       "`velocity_function1_d`, `velocity_grid3_d`, `checkshot_model1_d`, `sonic_log1_d`, "
       "`vp_log1_d`, `horizon_layer_model`, `well_tie_observation_set1_d`"},
      {R"({"id":"m1","name":"Model","source_kind":"VelocityFunction1D","depth_reference":"measured_depth","travel_time_reference":"two_way"})",
       "",
       "unknown variant `VelocityFunction1D`, expected one of `constant_velocity`, "
       "`velocity_function1_d`, `velocity_grid3_d`, `checkshot_model1_d`, `sonic_log1_d`, "
       "`vp_log1_d`, `horizon_layer_model`, `well_tie_observation_set1_d`"},
      {R"({"id":"m1","name":"Model","source_kind":"constant_velocity","depth_reference":"Measured_Depth","travel_time_reference":"two_way"})",
       "",
       "unknown variant `Measured_Depth`, expected one of `measured_depth`, `true_vertical_depth`, "
       "`true_vertical_depth_subsea`"},
      // clang-format off
      {R"({"id":"m1","name":"Model","source_kind":"constant_velocity","depth_reference":"measured_depth","travel_time_reference":"TwoWay"})",
       "", "unknown variant `TwoWay`, expected `one_way` or `two_way`"},
      {R"({"id":"m1","name":"Model","source_kind":"constant_velocity","depth_reference":"measured_depth","travel_time_reference":"two_way","samples":null})",
       "", "invalid type: null, expected a sequence"},
      {R"({"id":"m1","name":"Model","source_kind":"constant_velocity","depth_reference":"measured_depth","travel_time_reference":"two_way","notes":null})",
       "", "invalid type: null, expected a sequence"},
      {R"({"id":"m1","name":"Model","source_kind":"constant_velocity","depth_reference":"measured_depth","travel_time_reference":"two_way","samples":[{"time_ms":1,"depth":null}]})",
       "", "invalid type: null, expected f32"},
      {R"({"id":"m1","name":"Model","source_kind":"constant_velocity","depth_reference":"measured_depth","travel_time_reference":"two_way","samples":[{"time_ms":1}]})",
       "", "missing field `depth`"},
      {R"({"id":"m1","name":"Model","source_kind":"constant_velocity","depth_reference":"measured_depth","travel_time_reference":"two_way","samples":[[1]]})",
       // clang-format on
       "", "invalid length 1, expected struct TimeDepthSample1D with 2 elements"},
      {R"("m1")", "", "invalid type: string \"m1\", expected struct WellTimeDepthModel1D"},
  };
  for (const auto& c : cases) {
    // The comparison shows only the outcome, so the trace adds the input that tells which row
    // failed.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<WellTimeDepthModel1D>(c.input), testing::expected_outcome(c));
  }
}

// Object keys may come in either order, but the array form follows the record's field order, time
// before depth. Swapping the two fields in json_record would change what the array means without
// any type error.
TEST(TimeDepthModelTest, SampleOrderAndNarrowing) {
  auto a = json::from_str<TimeDepthSample1D>(R"({"depth":1500.25,"time_ms":0.1})");
  auto b = json::from_str<TimeDepthSample1D>(R"([0.1,1500.25])");
  EXPECT_EQ(a, b);
  // Compared with 0.1f, not 0.1: the stored value is the 32-bit neighbour of 0.1, which differs
  // from the 64-bit one.
  EXPECT_EQ(a.time_ms, 0.1f);
  // Direct writing uses the short 32-bit text, so 0.1 survives a read and a write. Going through
  // to_value below gives the longer 64-bit digits, so the two routes are not interchangeable where
  // the text is compared.
  EXPECT_EQ(json::to_compact(a), R"({"time_ms":0.1,"depth":1500.25})");
  // The identity form widens the 32-bit value exactly.
  EXPECT_EQ(json::to_compact(json::to_value(a)), R"({"time_ms":0.10000000149011612,"depth":1500.25})");
}

// The depth and travel time references are left unset on purpose of the expected text:
// measured_depth and two_way come from the struct's defaults.
TEST(TimeDepthModelTest, PrettyModel) {
  WellTimeDepthModel1D m;
  m.id = "tdm";
  m.name = "Check";
  m.wellbore_id = "wb";
  m.source_kind = TimeDepthTransformSourceKind::CheckshotModel1D;
  // Each pair is time, then depth: 1000 ms at depth 1250.5.
  m.samples = {{0.0f, 0.0f}, {1000.0f, 1250.5f}};
  // Line breaks and the two-space indent inside the raw string are part of the comparison, so it
  // must not be re-indented. An empty list stays on one line as [].
  EXPECT_EQ(json::to_pretty(m), R"({
  "id": "tdm",
  "name": "Check",
  "wellbore_id": "wb",
  "source_kind": "checkshot_model1_d",
  "depth_reference": "measured_depth",
  "travel_time_reference": "two_way",
  "samples": [
    {
      "time_ms": 0.0,
      "depth": 0.0
    },
    {
      "time_ms": 1000.0,
      "depth": 1250.5
    }
  ],
  "notes": []
})");
}

// Rows follow the declaration order of the enum, because names are matched to enumerators by
// position in json_enum.
TEST(TimeDepthEnumsTest, NamesInCodeOrder) {
  const std::vector<std::pair<TimeDepthTransformSourceKind, std::string>> kinds = {
      {TimeDepthTransformSourceKind::ConstantVelocity, "constant_velocity"},
      {TimeDepthTransformSourceKind::VelocityFunction1D, "velocity_function1_d"},
      {TimeDepthTransformSourceKind::VelocityGrid3D, "velocity_grid3_d"},
      {TimeDepthTransformSourceKind::CheckshotModel1D, "checkshot_model1_d"},
      {TimeDepthTransformSourceKind::SonicLog1D, "sonic_log1_d"},
      {TimeDepthTransformSourceKind::VpLog1D, "vp_log1_d"},
      {TimeDepthTransformSourceKind::HorizonLayerModel, "horizon_layer_model"},
      {TimeDepthTransformSourceKind::WellTieObservationSet1D, "well_tie_observation_set1_d"},
  };
  // The index check fixes the numeric value, then the name is checked in both directions. Moving
  // an enumerator without moving its name would shift the strings, and this loop would catch it.
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kinds[i].first), i);
    EXPECT_EQ(json::to_compact(kinds[i].first), "\"" + kinds[i].second + "\"");
    EXPECT_EQ(json::from_str<TimeDepthTransformSourceKind>("\"" + kinds[i].second + "\""), kinds[i].first);
  }
  EXPECT_EQ(json::from_str<TimeDepthDomain>(R"("time")"), TimeDepthDomain::Time);
  EXPECT_EQ(json::from_str<TimeDepthDomain>(R"("depth")"), TimeDepthDomain::Depth);
  // With two names the message reads "expected `time` or `depth`"; longer enums use the "expected
  // one of" list. Matching is case-sensitive.
  EXPECT_EQ(testing::read_then_write<TimeDepthDomain>(R"("Depth")"),
            "error: unknown variant `Depth`, expected `time` or `depth`");
  EXPECT_EQ(json::to_compact(DepthReferenceKind::TrueVerticalDepth), R"("true_vertical_depth")");
  EXPECT_EQ(json::to_compact(TravelTimeReference::OneWay), R"("one_way")");
}

// Two kinds of absence meet here: the set writes an absent wellbore_id as null, while a sample
// leaves out the keys of absent values altogether.
TEST(CheckshotObservationSetTest, WritesEveryKeyAndSkipsAbsentSampleValues) {
  CheckshotVspObservationSet1D set;
  set.id = "cs";
  set.name = "Checkshots";
  set.depth_reference = DepthReferenceKind::TrueVerticalDepthSubsea;
  EXPECT_EQ(
      json::to_compact(set),
      R"({"id":"cs","name":"Checkshots","wellbore_id":null,"depth_reference":"true_vertical_depth_subsea","travel_time_reference":"two_way","samples":[],"notes":[]})");

  // Observation samples start with depth, the reverse of the model's pairs, so {1200.0, 850.5} is
  // depth 1200 at 850.5 ms. Quality is 32-bit and is written as 0.3, without the digits of its
  // widened value.
  const std::vector<std::pair<WellTimeDepthObservationSample, std::string>> samples = {
      {{1200.0, 850.5, std::nullopt, std::nullopt, std::nullopt}, R"({"depth_m":1200.0,"time_ms":850.5})"},
      {{1.0, 2.0, 0.3f, std::nullopt, std::nullopt}, R"({"depth_m":1.0,"time_ms":2.0,"quality":0.3})"},
      {{1.0, 2.0, std::nullopt, "st-4", "picked"},
       R"({"depth_m":1.0,"time_ms":2.0,"station_id":"st-4","note":"picked"})"},
  };
  for (const auto& [sample, text] : samples) EXPECT_EQ(json::to_compact(sample), text);
}

}  // namespace
}  // namespace quarvel_seismic::contracts::models
