/*
 * Pins the JSON forms of the velocity contracts, including the exact wording of refusals, and
 * checks the in-memory scan request and response. The source and selector tests run tables of
 * cases through a read followed by a write, and compare the outcome with either the expected text
 * or the expected error. Types that are only read or only written are tested in that one
 * direction. The tests share no state and can run in any order.
 */
#include "quarvel_seismic/contracts/velocity.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"
#include "quarvel_seismic/contracts/velocity_scan.hpp"

namespace quarvel_seismic::contracts {
namespace {

namespace json = quarvel_platform::json;
using models::VelocityFunctionSource;
using operations::GatherSelector;
using operations::VelocityAutopickParameters;
using testing::ReadCase;

TEST(VelocityFunctionSourceTest, ReadsAndWrites) {
  // A case holds the input, the text expected after rewriting, and the error, with one of the last
  // two left empty. Output differs from input on purpose: the array form comes back as an object
  // with named keys, and 2000 comes back as 2000.0 because the field is a float. Both forms of a
  // record are covered for success and refusal, and a bare tag string is refused because these
  // alternatives need content.
  const std::vector<ReadCase> cases = {
      {R"({"constant_velocity":{"velocity_m_per_s":2000}})", R"({"constant_velocity":{"velocity_m_per_s":2000.0}})",
       ""},
      {R"({"constant_velocity":[0.5]})", R"({"constant_velocity":{"velocity_m_per_s":0.5}})", ""},
      // Uneven, unordered pairs read unchanged: the checks are the gather processing's.
      {R"({"time_velocity_pairs":{"times_ms":[0,500,250],"velocities_m_per_s":[1500,0.5]}})",
       R"({"time_velocity_pairs":{"times_ms":[0.0,500.0,250.0],"velocities_m_per_s":[1500.0,0.5]}})", ""},
      {R"({"time_velocity_pairs":[[0,100],[1500,1600]]})",
       R"({"time_velocity_pairs":{"times_ms":[0.0,100.0],"velocities_m_per_s":[1500.0,1600.0]}})", ""},
      {R"({"time_velocity_pairs":{"times_ms":[],"velocities_m_per_s":[]}})",
       R"({"time_velocity_pairs":{"times_ms":[],"velocities_m_per_s":[]}})", ""},
      {R"({"velocity_asset_reference":{"asset_id":""}})", R"({"velocity_asset_reference":{"asset_id":""}})", ""},
      // Refusals.
      {R"({"time_velocity_pairs":[[0,100]]})", "",
       "invalid length 1, expected struct variant VelocityFunctionSource::TimeVelocityPairs with 2 elements"},
      {R"({"constant_velocity":[]})", "",
       "invalid length 0, expected struct variant VelocityFunctionSource::ConstantVelocity with 1 element"},
      {R"({"velocity_asset_reference":[]})", "",
       "invalid length 0, expected struct variant VelocityFunctionSource::VelocityAssetReference with 1 element"},
      {R"({"constant_velocity":2000})", "",
       "invalid type: integer `2000`, expected struct variant VelocityFunctionSource::ConstantVelocity"},
      {R"({"time_velocity_pairs":"x"})", "",
       "invalid type: string \"x\", expected struct variant VelocityFunctionSource::TimeVelocityPairs"},
      {R"({"velocity_asset_reference":null})", "",
       "invalid type: null, expected struct variant VelocityFunctionSource::VelocityAssetReference"},
      {R"("constant_velocity")", "", "invalid type: unit variant, expected struct variant"},
      {R"({"constant":{"velocity_m_per_s":1}})", "",
       "unknown variant `constant`, expected one of `constant_velocity`, `time_velocity_pairs`, "
       "`velocity_asset_reference`"},
      {R"({"constant_velocity":{}})", "", "missing field `velocity_m_per_s`"},
      {R"({"time_velocity_pairs":{"times_ms":[0]}})", "", "missing field `velocities_m_per_s`"},
      {R"({"constant_velocity":{"velocity_m_per_s":1,"velocity_m_per_s":2}})", "",
       "duplicate field `velocity_m_per_s`"},
  };
  for (const auto& c : cases) {
    // Adds the input to any failure message, since all cases share the one assertion below and
    // would otherwise look alike.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<VelocityFunctionSource>(c.input), testing::expected_outcome(c));
  }
}

TEST(GatherSelectorTest, ReadsAndWrites) {
  // The first case gives xline before inline, showing that keys are matched by name while output
  // keeps the declared order. The index 18446744073709551615 is the largest 64-bit value; passing
  // through a double would round it to 2^64, so it must be read as an integer. For the same reason
  // 10.5 is refused for an i32 and not cut to 10. The tag `Ordinal` fails because tags are
  // case-sensitive.
  const std::vector<ReadCase> cases = {
      {R"({"inline_xline":{"xline":20,"inline":-10}})", R"({"inline_xline":{"inline":-10,"xline":20}})", ""},
      {R"({"inline_xline":[1,2]})", R"({"inline_xline":{"inline":1,"xline":2}})", ""},
      {R"({"coordinate":{"coordinate":12}})", R"({"coordinate":{"coordinate":12.0}})", ""},
      {R"({"ordinal":{"index":0}})", R"({"ordinal":{"index":0}})", ""},
      {R"({"ordinal":[18446744073709551615]})", R"({"ordinal":{"index":18446744073709551615}})", ""},
      {R"({"inline_xline":{"inline":10.5,"xline":2}})", "", "invalid type: floating point `10.5`, expected i32"},
      {R"({"inline_xline":{"inline":1}})", "", "missing field `xline`"},
      {R"({"inline_xline":[1]})", "",
       "invalid length 1, expected struct variant GatherSelector::InlineXline with 2 elements"},
      {R"({"coordinate":[]})", "",
       "invalid length 0, expected struct variant GatherSelector::Coordinate with 1 element"},
      {R"({"ordinal":[]})", "", "invalid length 0, expected struct variant GatherSelector::Ordinal with 1 element"},
      {R"({"ordinal":{"index":-1}})", "", "invalid value: integer `-1`, expected u64"},
      {R"({"ordinal":"first"})", "", "invalid type: string \"first\", expected struct variant GatherSelector::Ordinal"},
      {R"({"inline_xline":true})", "",
       "invalid type: boolean `true`, expected struct variant GatherSelector::InlineXline"},
      {R"({"coordinate":false})", "",
       "invalid type: boolean `false`, expected struct variant GatherSelector::Coordinate"},
      {R"({"Ordinal":{"index":1}})", "",
       "unknown variant `Ordinal`, expected one of `inline_xline`, `coordinate`, `ordinal`"},
      {R"("ordinal")", "", "invalid type: unit variant, expected struct variant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<GatherSelector>(c.input), testing::expected_outcome(c));
  }
}

TEST(VelocityAutopickParametersTest, Reads) {
  // Leaves out both time limits, which are the only fields that may be missing.
  auto p =
      json::from_str<VelocityAutopickParameters>(R"({"sample_stride":4,"min_semblance":0.2,"smoothing_samples":5})");
  EXPECT_EQ(p.sample_stride, 4u);
  EXPECT_FALSE(p.min_time_ms.has_value());
  EXPECT_FALSE(p.max_time_ms.has_value());
  // Exact comparison works because the parsed 0.2 must become the same nearest float as the
  // literal 0.2f; a comparison with the double 0.2 would fail.
  EXPECT_EQ(p.min_semblance, 0.2f);
  EXPECT_EQ(p.smoothing_samples, 5u);

  // Stride 0 and a semblance of 3 are accepted here, because the reader checks types and not
  // ranges. The null limit must read the same as a missing one.
  auto q = json::from_str<VelocityAutopickParameters>(
      R"({"sample_stride":0,"min_time_ms":900,"max_time_ms":null,"min_semblance":3,"smoothing_samples":0})");
  // Comparing an optional with a plain float also requires that it holds a value, so no separate
  // has_value check is needed.
  EXPECT_EQ(q.min_time_ms, 900.0f);
  EXPECT_FALSE(q.max_time_ms.has_value());

  // The null takes the place of the minimum time, so 800 lands in the maximum time.
  auto a = json::from_str<VelocityAutopickParameters>(R"([2,null,800,0.5,3])");
  EXPECT_EQ(a.max_time_ms, 800.0f);

  // The array lengths reported can exceed the elements given. For [2], the stride is read, the two
  // time limits fall back to unset, and the first required field without a value is at position 3,
  // hence "invalid length 3". For [2,null,null,0.5] the smoothing at position 4 is missing, hence
  // 4.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {R"({"sample_stride":4,"smoothing_samples":5})", "missing field `min_semblance`"},
      {R"({"min_semblance":0.2,"smoothing_samples":5})", "missing field `sample_stride`"},
      {R"([2])", "invalid length 3, expected struct VelocityAutopickParameters with 5 elements"},
      {R"([2,null,null,0.5])", "invalid length 4, expected struct VelocityAutopickParameters with 5 elements"},
      {R"("auto")", "invalid type: string \"auto\", expected struct VelocityAutopickParameters"},
      {R"({"sample_stride":-1,"min_semblance":0.2,"smoothing_samples":5})",
       "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& [input, error] : refusals) {
    SCOPED_TRACE(input);
    try {
      json::from_str<VelocityAutopickParameters>(input);
      // Reached only when the read did not throw. The failure is not fatal, so the remaining
      // inputs are still tried.
      ADD_FAILURE() << "read unexpectedly";
    } catch (const json::Error& e) {
      // Compares the whole message, so a change of wording in the codec or in a record's name
      // shows up here.
      EXPECT_EQ(e.message(), error);
    }
  }
}

TEST(SemblancePanelTest, WritesVelocityMajorBytes) {
  operations::SemblancePanel panel;
  panel.velocities_m_per_s = {1500.0f, 2000.0f, 2500.0f};
  // Gives 100 sample times from 0 to 396 ms in steps of 4.
  for (int i = 0; i < 100; ++i) panel.sample_axis_ms.push_back(4.0f * static_cast<float>(i));
  // Velocity is the outer loop, which puts the values in the panel's velocity-major order. Only
  // the second velocity gets ones, so its bytes stand out between two runs of zeros.
  for (int v = 0; v < 3; ++v)
    for (int s = 0; s < 100; ++s) panel.semblance_f32le.values.push_back(v == 1 ? 1.0f : 0.0f);
  auto value = json::to_value(panel);
  // This reference points into the written value, so that value must stay alive and unchanged
  // while the bytes are checked.
  const auto& bytes = value.find("semblance_f32le")->items();
  // 3 velocities times 100 samples times 4 bytes. A fatal check is used because the lines below
  // index up to byte 803.
  ASSERT_EQ(bytes.size(), 1200u);
  // Bytes 400..799 hold the second velocity's samples: 1.0f is 0,0,128,63.
  EXPECT_EQ(bytes[399].as_u64_raw(), 0u);
  // Bytes 402 and 403 are the two high bytes of the first 1.0f; in big-endian order the 63 and 128
  // would sit at 400 and 401 instead.
  EXPECT_EQ(bytes[402].as_u64_raw(), 128u);
  EXPECT_EQ(bytes[403].as_u64_raw(), 63u);
  // Byte 799 is the last byte of the second velocity's last sample, and byte 803 closes the first
  // sample of the third velocity, so the pair brackets the end of the run.
  EXPECT_EQ(bytes[799].as_u64_raw(), 63u);
  EXPECT_EQ(bytes[803].as_u64_raw(), 0u);

  // The bit pattern of -2.5f is 0xC0200000, written lowest byte first as 0, 0, 32, 192. The inner
  // braces build the sample holder and then its list of values.
  operations::SemblancePanel small{{1500.0f}, {0.0f}, {{-2.5f}}};
  EXPECT_EQ(json::to_compact(small),
            R"({"velocities_m_per_s":[1500.0],"sample_axis_ms":[0.0],"semblance_f32le":[0,0,32,192]})");
}

TEST(VelocityFunctionEstimateTest, WritesPlainLists) {
  // A default estimate stands for a scan without picks: it still names its strategy.
  operations::VelocityFunctionEstimate none;
  EXPECT_EQ(json::to_compact(none),
            R"({"strategy":"maximum_semblance","times_ms":[],"velocities_m_per_s":[],"semblance":[]})");
  // The numbers chosen have exact binary forms, so the expected text does not depend on rounding.
  operations::VelocityFunctionEstimate some{
      operations::VelocityPickStrategy::MaximumSemblance, {100.0f}, {1800.5f}, {0.75f}};
  EXPECT_EQ(json::to_compact(some),
            R"({"strategy":"maximum_semblance","times_ms":[100.0],"velocities_m_per_s":[1800.5],"semblance":[0.75]})");
}

TEST(VelocityScanRequestTest, StorePathTextIsLossy) {
  EXPECT_EQ(operations::store_path_text("/data/survey.qmgath"), "/data/survey.qmgath");
  // The byte 0xFF can never occur in UTF-8, so it becomes U+FFFD, the bytes EF BF BD. The literals
  // are split before the 1 because a hex escape takes in all hex digits that follow, and "\xff1"
  // would be read as one escape.
  EXPECT_EQ(operations::store_path_text(std::filesystem::path(std::string("/data/s\xff"
                                                                          "1"))),
            "/data/s\xEF\xBF\xBD"
            "1");

  operations::VelocityScanRequest request;
  request.gather = {domain::DatasetId{"gathers"}, operations::OrdinalSelector{0}};
  EXPECT_FALSE(request.autopick.has_value());
  EXPECT_FALSE(request.trace_local_pipeline.has_value());
  // Aggregate initialization fills the response by position, so reordering its fields would break
  // this line or change its meaning.
  operations::VelocityScanResponse response{request.schema_version, request.gather, {}, std::nullopt, std::nullopt};
  // Selectors are equal only if they hold the same alternative with equal contents; ordinal 0
  // differs from coordinate 0.
  EXPECT_EQ(response.gather, request.gather);
}

}  // namespace
}  // namespace quarvel_seismic::contracts
