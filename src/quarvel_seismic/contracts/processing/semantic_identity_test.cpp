#include "quarvel_seismic/contracts/processing/semantic_identity.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::processing {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

TEST(PipelineSemanticIdentityTest, ReadsAndWrites) {
  const std::vector<ReadCase> cases = {
      {R"({"family":"gather","pipeline_schema_version":2,"revision":1,"content_digest":"ab"})",
       R"({"schema_version":1,"family":"gather","pipeline_schema_version":2,"revision":1,"content_digest":"ab"})", ""},
      {R"({"schema_version":7,"family":"subvolume","pipeline_schema_version":0,"revision":9,"content_digest":""})",
       R"({"schema_version":7,"family":"subvolume","pipeline_schema_version":0,"revision":9,"content_digest":""})", ""},
      {R"([1,"trace_local",2,3,"d"])",
       R"({"schema_version":1,"family":"trace_local","pipeline_schema_version":2,"revision":3,"content_digest":"d"})", ""},
      {R"({"family":"gather","pipeline_schema_version":2,"content_digest":"ab"})", "", "missing field `revision`"},
      {R"({"family":"gather","pipeline_schema_version":2,"revision":-1,"content_digest":"ab"})", "",
       "invalid value: integer `-1`, expected u32"},
      {R"({"schema_version":1,"schema_version":1})", "", "duplicate field `schema_version`"},
      {R"({"family":"GATHER","pipeline_schema_version":2,"revision":1,"content_digest":"ab"})", "",
       "unknown variant `GATHER`, expected one of `trace_local`, `post_stack_neighborhood`, `subvolume`, `gather`"},
      {R"([])", "", "invalid length 1, expected struct PipelineSemanticIdentity with 5 elements"},
      {R"([1,"gather",2,3])", "", "invalid length 4, expected struct PipelineSemanticIdentity with 5 elements"},
      {R"([1,"gather",2,3,"d",0])", "", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<PipelineSemanticIdentity>(c.input), testing::expected_outcome(c));
  }
}

TEST(OperatorAndPlannerIdentityTest, ReadsAndWrites) {
  const std::vector<ReadCase> operator_cases = {
      {R"({"family":"trace_local","version":"v","effective_operator_digest":"d","extra":[1]})",
       R"({"schema_version":1,"family":"trace_local","version":"v","effective_operator_digest":"d"})", ""},
      {R"({"family":"trace_local","version":"v"})", "", "missing field `effective_operator_digest`"},
      {R"([])", "", "invalid length 1, expected struct OperatorSetIdentity with 4 elements"},
  };
  for (const auto& c : operator_cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<OperatorSetIdentity>(c.input), testing::expected_outcome(c));
  }
  const std::vector<ReadCase> planner_cases = {
      {R"([2,"post_stack_neighborhood","v","d"])",
       R"({"schema_version":2,"family":"post_stack_neighborhood","version":"v","effective_structural_digest":"d"})", ""},
      {R"({"family":"gather","effective_structural_digest":"d"})", "", "missing field `version`"},
      {R"([1,"gather"])", "", "invalid length 2, expected struct PlannerProfileIdentity with 4 elements"},
  };
  for (const auto& c : planner_cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<PlannerProfileIdentity>(c.input), testing::expected_outcome(c));
  }
}

TEST(StoreFormatIdentityTest, ReadsAndWrites) {
  const std::vector<ReadCase> cases = {
      {R"({"store_kind":"qmvol","store_format_version":"qmvol@1"})",
       R"({"schema_version":1,"store_kind":"qmvol","store_format_version":"qmvol@1"})", ""},
      {R"([1,"qmgath","qmgath@1"])", R"({"schema_version":1,"store_kind":"qmgath","store_format_version":"qmgath@1"})",
       ""},
      {R"({})", "", "missing field `store_kind`"},
      {R"({"STORE_KIND":"qmvol","store_format_version":"x"})", "", "missing field `store_kind`"},
      {R"([])", "", "invalid length 1, expected struct StoreFormatIdentity with 3 elements"},
      {R"([1,"qmvol"])", "", "invalid length 2, expected struct StoreFormatIdentity with 3 elements"},
      {R"("qmvol")", "", "invalid type: string \"qmvol\", expected struct StoreFormatIdentity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<StoreFormatIdentity>(c.input), testing::expected_outcome(c));
  }
}

}  // namespace
}  // namespace quarvel_seismic::contracts::processing
