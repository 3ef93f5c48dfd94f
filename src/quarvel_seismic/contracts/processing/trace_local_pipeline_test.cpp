/*
 * Checks how a pipeline document is read, normalised and written. A table of inputs goes through
 * read and write in one pass and is compared with either the resulting JSON or the error text. The
 * other tests build or parse a pipeline and look at its operations view, its defaults and its
 * indented output. The cases share one header fragment, which holds the header members as they are
 * written when the input names none.
 */
#include "quarvel_seismic/contracts/processing/trace_local_pipeline.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::processing {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

// Holds no braces, so a case can put it between its own "{" and the steps. It also fixes the
// member order of the output and the defaults 2 and 1 for the two numbers.
const std::string kEmptyHeader = R"("schema_version":2,"revision":1,"preset_id":null,"name":null,"description":null)";

TEST(TraceLocalPipelineTest, ReadsBothFormsAndWritesSteps) {
  // Each row gives the input, the JSON written back and the error text, with one of the last two
  // left empty. An input array fills the fields by position: the five header fields, then steps,
  // then operations. So [4,2,null,"n"] sets schema_version 4, revision 2 and the name, and leaves
  // the rest at their defaults, while an eighth element is refused. The value 4294967296 is 2^32,
  // one more than a u32 can hold.
  const std::vector<ReadCase> cases = {
      {"{}", "{" + kEmptyHeader + R"(,"steps":[]})", ""},
      {"[]", "{" + kEmptyHeader + R"(,"steps":[]})", ""},
      // Legacy form: operations become unchecked steps, written back as steps.
      {R"({"operations":["envelope",{"agc_rms":{"window_ms":100}}]})",
       "{" + kEmptyHeader +
           R"(,"steps":[{"operation":"envelope","checkpoint":false},{"operation":{"agc_rms":{"window_ms":100.0}},"checkpoint":false}]})",
       ""},
      // Non-empty steps win over operations, which are dropped silently.
      {R"({"steps":[{"operation":"sweetness","checkpoint":true}],"operations":["envelope"]})",
       "{" + kEmptyHeader + R"(,"steps":[{"operation":"sweetness","checkpoint":true}]})", ""},
      // Empty steps fall back to the operations.
      {R"({"steps":[],"operations":["envelope"]})",
       "{" + kEmptyHeader + R"(,"steps":[{"operation":"envelope","checkpoint":false}]})", ""},
      {R"({"steps":[{"operation":"envelope"}]})",
       "{" + kEmptyHeader + R"(,"steps":[{"operation":"envelope","checkpoint":false}]})", ""},
      {R"({"steps":[["envelope"]]})", "{" + kEmptyHeader + R"(,"steps":[{"operation":"envelope","checkpoint":false}]})",
       ""},
      // clang-format off
      {R"({"name":"","schema_version":7,"revision":3,"preset_id":"p","description":"d","unknown":1,"steps":[{"operation":"envelope","checkpoint":false,"x":2}]})",
       R"({"schema_version":7,"revision":3,"preset_id":"p","name":"","description":"d","steps":[{"operation":"envelope","checkpoint":false}]})",
       ""},
      {R"({"preset_id":null,"name":null})", "{" + kEmptyHeader + R"(,"steps":[]})", ""},
      {R"([4,2,null,"n"])", R"({"schema_version":4,"revision":2,"preset_id":null,"name":"n","description":null,"steps":[]})",
       // clang-format on
       ""},
      {R"([2,1,null,null,null,[],["envelope"]])",
       "{" + kEmptyHeader + R"(,"steps":[{"operation":"envelope","checkpoint":false}]})", ""},
      // Refusals.
      {R"({"steps":[{"checkpoint":true}]})", "", "missing field `operation`"},
      {R"({"steps":[[]]})", "", "invalid length 0, expected struct TraceLocalProcessingStep with 2 elements"},
      {R"({"steps":[{"operation":"envelope","checkpoint":null}]})", "", "invalid type: null, expected a boolean"},
      {R"({"schema_version":null})", "", "invalid type: null, expected u32"},
      {R"({"revision":null})", "", "invalid type: null, expected u32"},
      {R"({"schema_version":-1})", "", "invalid value: integer `-1`, expected u32"},
      {R"({"schema_version":2.5})", "", "invalid type: floating point `2.5`, expected u32"},
      {R"({"revision":4294967296})", "", "invalid value: integer `4294967296`, expected u32"},
      {R"({"steps":null})", "", "invalid type: null, expected a sequence"},
      {R"({"operations":null})", "", "invalid type: null, expected a sequence"},
      {R"({"steps":"envelope"})", "", "invalid type: string \"envelope\", expected a sequence"},
      {R"({"name":"a","name":"b"})", "", "duplicate field `name`"},
      {R"({"operations":["amplitude_scalar"]})", "", "invalid type: unit variant, expected struct variant"},
      {R"([2,1,null,null,null,[],[],8])", "", "trailing characters"},
      {R"("envelope")", "", "invalid type: string \"envelope\", expected struct TraceLocalProcessingPipelineReadForm"},
  };
  for (const auto& c : cases) {
    // Adds the input text to a failure, since all rows fail at the same line.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<TraceLocalProcessingPipeline>(c.input), testing::expected_outcome(c));
  }
}

TEST(TraceLocalPipelineTest, OperationsInStepOrder) {
  // Uses the legacy list, so the steps seen below were made by from_read_form and not read
  // directly.
  auto p =
      json::from_str<TraceLocalProcessingPipeline>(R"({"operations":[{"amplitude_scalar":{"factor":2}},"envelope"]})");
  // Stops the test on a wrong count, because p.steps[0] is indexed further down.
  ASSERT_EQ(p.operation_count(), 2u);
  std::vector<std::string_view> ids;
  // The view is lazy and yields references into p.steps, so p has to stay alive and unchanged
  // during the loop.
  for (const auto& op : p.operations()) ids.push_back(operator_id(op));
  EXPECT_EQ(ids, (std::vector<std::string_view>{"amplitude_scalar", "envelope"}));
  EXPECT_FALSE(p.steps[0].checkpoint);

  // A pipeline built in code starts with the same header numbers as one read from "{}".
  TraceLocalProcessingPipeline empty;
  EXPECT_EQ(empty.operation_count(), 0u);
  EXPECT_TRUE(std::ranges::empty(empty.operations()));
  EXPECT_EQ(empty.schema_version, 2u);
  EXPECT_EQ(empty.revision, 1u);
}

TEST(TraceLocalPipelineTest, PrettyForm) {
  TraceLocalProcessingPipeline p;
  p.name = "Gain";
  // Sets checkpoint to true, the opposite of its default, so that losing it on the way out or back
  // would show.
  p.steps.push_back({AgcRms{250.0f}, true});
  EXPECT_EQ(json::to_pretty(p), R"({
  "schema_version": 2,
  "revision": 1,
  "preset_id": null,
  "name": "Gain",
  "description": null,
  "steps": [
    {
      "operation": {
        "agc_rms": {
          "window_ms": 250.0
        }
      },
      "checkpoint": true
    }
  ]
})");
  // Equality covers the header base as well as the steps, so the round trip must preserve both.
  EXPECT_EQ(json::from_str<TraceLocalProcessingPipeline>(json::to_pretty(p)), p);
}

}  // namespace
}  // namespace quarvel_seismic::contracts::processing
