// The request written to an external operator and the response read back.

#include "quarvel_compute/external/operator_documents.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_compute/testing/json_outcome.hpp"

namespace quarvel_compute::external {
namespace {

using functions::ComputeParameterValue;
using functions::CurveSemanticType;
using testing::read_then_write;
namespace json = quarvel_platform::json;

TEST(ExternalOperatorRequestTest, LogRequestIsCompactWithSortedMapsAndNullMnemonic) {
  ExternalOperatorRequest r;
  r.operator_id = "vsh";
  r.package_name = "petro-pack";
  r.package_version = "1.2.0";
  // Inserted as window then alpha, but the map sorts by key, so alpha is written first. The 5 is
  // held as a double and comes out as 5.0.
  r.parameters.insert_or_assign("window", ComputeParameterValue::Number(5));
  r.parameters.insert_or_assign("alpha", ComputeParameterValue::Boolean(true));
  LogOperatorInputs log;
  log.inputs["gr_curve"] = {"GR", "GR", "gAPI", CurveSemanticType::GammaRay, {1.0}, {50.0}};
  // The missing unit is written as null rather than left out, and aux precedes gr_curve in the
  // text although it was added second.
  log.inputs["aux"] = {"X", "X", std::nullopt, CurveSemanticType::Unknown, {1.0}, {2.0}};
  r.payload = log;
  EXPECT_EQ(
      external_operator_request_text(r),
      R"({"operator_id":"vsh","package_name":"petro-pack","package_version":"1.2.0","parameters":{"alpha":{"Boolean":true},"window":{"Number":5.0}},"payload":{"kind":"log","inputs":{"aux":{"curve_name":"X","original_mnemonic":"X","unit":null,"semantic_type":"Unknown","depths":[1.0],"values":[2.0]},"gr_curve":{"curve_name":"GR","original_mnemonic":"GR","unit":"gAPI","semantic_type":"GammaRay","depths":[1.0],"values":[50.0]}},"output_mnemonic":null}})");
  // The kind is worked out from the payload itself; the request was given no separate kind.
  EXPECT_EQ(payload_kind(r.payload), ExternalOperatorPayloadKind::Log);
}

TEST(ExternalOperatorRequestTest, RowRequestsPutKindFirst) {
  ExternalOperatorRequest r{"op", "pkg", "0.1.0", {}, TrajectoryRows{}};
  EXPECT_EQ(
      external_operator_request_text(r),
      R"({"operator_id":"op","package_name":"pkg","package_version":"0.1.0","parameters":{},"payload":{"kind":"trajectory","rows":[]}})");
  // Only the name and the top depth are set; the five empty members must still appear, each as
  // null.
  r.payload = TopSetRows{{{"Top", 1500.0, {}, {}, {}, {}, {}}}};
  EXPECT_EQ(
      json::to_compact(r.payload),
      R"({"kind":"top_set","rows":[{"name":"Top","top_depth":1500.0,"base_depth":null,"source":null,"source_depth_reference":null,"depth_domain":null,"depth_datum":null}]})");
  r.payload = PressureObservationRows{};
  EXPECT_EQ(json::to_compact(r.payload), R"({"kind":"pressure_observation","rows":[]})");
  r.payload = DrillingObservationRows{};
  EXPECT_EQ(json::to_compact(r.payload), R"({"kind":"drilling_observation","rows":[]})");
  EXPECT_EQ(kind_name(payload_kind(r.payload)), "drilling_observation");
}

TEST(ExternalOperatorRequestTest, StreamedRequestsAreTheSameBytesInBlocks) {
  struct Blocks final : json::Sink {
    std::vector<std::string> blocks;
    // Each call is kept as its own entry, copied because a string_view does not own its bytes, so
    // block counts and sizes can be checked afterwards.
    void write(std::string_view bytes) override { blocks.emplace_back(bytes); }
  };
  LogCurveData curve{"GR", "GR", "gAPI", CurveSemanticType::GammaRay, {}, {}};
  // With 100000 depths and as many values the text passes 1 MiB. Every 97th value from i = 0 is
  // NaN, 1031 in all, so nulls are mixed in among the numbers.
  for (int i = 0; i < 100000; ++i) {
    curve.depths.push_back(1000.0 + 0.1524 * i);
    curve.values.push_back(i % 97 == 0 ? std::numeric_limits<double>::quiet_NaN() : 40.0 + i * 1e-3);
  }
  LogOperatorInputs log;
  log.inputs["curve"] = curve;
  const std::vector<ExternalOperatorRequest> requests = {
      {"op", "pkg", "0.1.0", {}, log},
      {"op", "pkg", "0.1.0", {}, TrajectoryRows{}},
  };
  for (const auto& r : requests) {
    Blocks sink;
    write_external_operator_request(r, sink);
    std::string joined;
    for (const auto& b : sink.blocks) joined += b;
    EXPECT_EQ(joined, external_operator_request_text(r));
    // 1 << 20 is 1048576 bytes. The size picks the branch, so the log request is held to the block
    // rules and the empty trajectory to a single write.
    if (joined.size() > (1 << 20)) {
      EXPECT_GT(sink.blocks.size(), 10u);  // handed over as it was written, never whole
      // The limit is 262144 bytes, exclusive. That alone would force at least five blocks for a
      // text above 1 MiB; the count above asks for more than ten.
      for (const auto& b : sink.blocks) EXPECT_LT(b.size(), std::size_t{256} << 10);
    } else {
      EXPECT_EQ(sink.blocks.size(), 1u);
    }
  }
}

TEST(ExternalOperatorResponseTest, ReadsPayloadsByKind) {
  // clang-format off
  const std::string kinds = "expected one of `log`, `trajectory`, `top_set`, `pressure_observation`, `drilling_observation`";
  // Each pair is an input and what reading it and writing it back must give, either the normalised
  // JSON or the error text. The first shows that an unknown key is skipped and that kind may come
  // after rows; later ones show arrays accepted in place of objects, and kinds matched by exact
  // case, so Log is refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"extra":1,"payload":{"rows":[],"kind":"top_set"}})", R"({"payload":{"kind":"top_set","rows":[]}})"},
      {R"({"payload":{"kind":"log","computed_curve":{"curve_name":"A","original_mnemonic":"A","semantic_type":"VShale","values":[1]},"note":"x"}})",
       R"({"payload":{"kind":"log","computed_curve":{"curve_name":"A","original_mnemonic":"A","unit":null,"description":null,"semantic_type":"VShale","semantic_parameters":{},"values":[1.0]}}})"},
      {R"([{"kind":"trajectory","rows":[{"measured_depth":1}]}])",
       R"({"payload":{"kind":"trajectory","rows":[{"measured_depth":1.0,"true_vertical_depth":null,"azimuth_deg":null,"inclination_deg":null,"northing_offset":null,"easting_offset":null}]}})"},
      // clang-format on
      {R"({"payload":["pressure_observation",[]]})", R"({"payload":{"kind":"pressure_observation","rows":[]}})"},
      {R"({"payload":{"kind":"log"}})", "error: missing field `computed_curve`"},
      {R"({"payload":{"rows":[]}})", "error: missing field `kind`"},
      {R"({"payload":{"kind":"top_set","kind":"top_set","rows":[]}})", "error: duplicate field `kind`"},
      {R"({"payload":{"kind":"top_set","rows":[],"rows":[]}})", "error: duplicate field `rows`"},
      {R"({"payload":{"kind":"Log","computed_curve":{}}})", "error: unknown variant `Log`, " + kinds},
      {R"({"payload":{"kind":"curve"}})", "error: unknown variant `curve`, " + kinds},
      {R"({"payload":{"kind":0,"rows":[]}})", "error: invalid type: integer `0`, expected variant identifier"},
      {R"({"other":{}})", "error: missing field `payload`"},
      {R"({"payload":{"kind":"top_set","rows":[]},"payload":{"kind":"top_set","rows":[]}})",
       "error: duplicate field `payload`"},
      {R"({"payload":{"kind":"drilling_observation","rows":[{"value":1}]}})", "error: missing field `event_kind`"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<ExternalOperatorResponse>(input), expected) << input;
}

// Only whitespace around the document is tolerated: other text before or after it makes the read
// throw.
TEST(ExternalOperatorResponseTest, RunnerOutputIsDecodedAndTrimmed) {
  const auto r = read_external_operator_response("\n\n  {\"payload\":{\"kind\":\"trajectory\",\"rows\":[]}}\n \n");
  EXPECT_EQ(payload_kind(r.payload), ExternalOperatorPayloadKind::Trajectory);
  EXPECT_THROW(read_external_operator_response("log line\n{\"payload\":{\"kind\":\"trajectory\",\"rows\":[]}}"),
               json::Error);
  EXPECT_THROW(read_external_operator_response("{\"payload\":{\"kind\":\"trajectory\",\"rows\":[]}}\ndone"),
               json::Error);
  // An invalid byte inside a string becomes U+FFFD instead of failing.
  const auto lossy = read_external_operator_response(
      "{\"payload\":{\"kind\":\"drilling_observation\",\"rows\":[{\"event_kind\":\"k\xff\"}]}}");
  // std::get throws if the payload holds another kind, so this line also checks the kind.
  const auto& rows = std::get<DrillingObservationRows>(lossy.payload).rows;
  // An ASSERT ends the test here on a wrong count, so rows[0] below is never read from an empty
  // list.
  ASSERT_EQ(rows.size(), 1u);
  // EF BF BD is U+FFFD in UTF-8, so the single byte FF grows to three and the two-byte name
  // becomes four bytes long.
  EXPECT_EQ(rows[0].event_kind, "k\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quarvel_compute::external
