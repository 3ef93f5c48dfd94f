/*
 * Pins the JSON contract of the pipeline specification: which texts are accepted, what is written
 * back and how refusals are worded. The first test drives a table of inputs through one
 * read-then-write call, the second ties the variant index, family() and the written key together,
 * and the third compares a populated gather pipeline with its full pretty-printed text. Outcomes
 * are compared as whole strings, so a change in key order, a default or an error message fails
 * here.
 */
#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::processing {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

// A default header as the writer emits it, without the opening brace or a trailing comma, so that
// a case can splice it between `{` and the remaining keys. It is also what an omitted header must
// turn into: schema version 2, revision 1 and three nulls.
const std::string kHeader = R"("schema_version":2,"revision":1,"preset_id":null,"name":null,"description":null)";
// Tail of the unknown-variant message, in name table order. The specification and the bare enum
// must both produce it.
const std::string kFamilies = "one of `trace_local`, `post_stack_neighborhood`, `subvolume`, `gather`";
// Already in the writer's key order and number form, so the same text serves as input and as
// expected output.
const std::string kCrop =
    R"({"inline_min":1,"inline_max":2,"xline_min":3,"xline_max":4,"z_min_ms":0.0,"z_max_ms":8.0})";

// Each case holds the input, the text written back and the error, with one of the last two left
// empty. Shorthand forms must come back in full: in
// `{"trace_local":[{"operations":["envelope"]}]}` the array stands for the variant body, and the
// `operations` entry returns under `steps` with its checkpoint flag false. Header values that are
// present are kept, so schema version 9 comes back as 9 and not as the default 2.
TEST(ProcessingPipelineSpecTest, ReadsAndWrites) {
  const std::vector<ReadCase> cases = {
      {R"({"gather":{"pipeline":{"operations":[]}}})",
       R"({"gather":{"pipeline":{)" + kHeader + R"(,"trace_local_pipeline":null,"operations":[]}}})", ""},
      {R"({"trace_local":{"pipeline":{}}})", R"({"trace_local":{"pipeline":{)" + kHeader + R"(,"steps":[]}}})", ""},
      {R"({"trace_local":[{"operations":["envelope"]}]})",
       R"({"trace_local":{"pipeline":{)" + kHeader + R"(,"steps":[{"operation":"envelope","checkpoint":false}]}}})",
       ""},
      // Unknown keys beside "pipeline" and inside the record are dropped;
      // a legacy prefix comes back with steps.
      {R"({"post_stack_neighborhood":{"extra":{"x":1},"pipeline":{"name":"Sim","junk":[1],"preset_id":null,)"
       R"("trace_local_pipeline":{"operations":["envelope"]},"operations":[{"similarity":{"window":[24,1,1]}}]}}})",
       R"({"post_stack_neighborhood":{"pipeline":{"schema_version":2,"revision":1,"preset_id":null,"name":"Sim",)"
       R"("description":null,"trace_local_pipeline":{)" +
           kHeader +
           R"(,"steps":[{"operation":"envelope","checkpoint":false}]},)"
           R"("operations":[{"similarity":{"window":{"gate_ms":24.0,"inline_stepout":1,"xline_stepout":1}}}]}}})",
       ""},
      {R"({"subvolume":{"pipeline":{"schema_version":9,"revision":4,"crop":)" + kCrop + "}}}",
       R"({"subvolume":{"pipeline":{"schema_version":9,"revision":4,"preset_id":null,"name":null,"description":null,)"
       R"("trace_local_pipeline":null,"crop":)" +
           kCrop + "}}}",
       ""},
      // Seven values in key order in place of the object.
      {R"({"subvolume":{"pipeline":[2,1,"p","n","d",null,)" + kCrop + "]}}",
       R"({"subvolume":{"pipeline":{"schema_version":2,"revision":1,"preset_id":"p","name":"n","description":"d",)"
       R"("trace_local_pipeline":null,"crop":)" +
           kCrop + "}}}",
       ""},
      // Refusals.
      {R"({"subvolume":{"pipeline":{}}})", "", "missing field `crop`"},
      {R"({"post_stack_neighborhood":{"pipeline":{}}})", "", "missing field `operations`"},
      {R"({"gather":{"pipeline":{"name":"x"}}})", "", "missing field `operations`"},
      {R"({"gather":{}})", "", "missing field `pipeline`"},
      {R"({"gather":{"pipeline":{"operations":[]},"pipeline":{"operations":[]}}})", "", "duplicate field `pipeline`"},
      {R"({"gather":{"pipeline":{"operations":[],"schema_version":null}}})", "", "invalid type: null, expected u32"},
      {R"({"gather":{"pipeline":{"operations":[],"revision":-1}}})", "", "invalid value: integer `-1`, expected u32"},
      {R"({"gather":{"pipeline":{"operations":[],"operations":[]}}})", "", "duplicate field `operations`"},
      {R"({"Gather":{"pipeline":{"operations":[]}}})", "", "unknown variant `Gather`, expected " + kFamilies},
      {R"({"trace-local":{"pipeline":{}}})", "", "unknown variant `trace-local`, expected " + kFamilies},
      {R"({"crop":{"pipeline":{}}})", "", "unknown variant `crop`, expected " + kFamilies},
      {R"("gather")", "", "invalid type: unit variant, expected struct variant"},
      {R"({"gather":{"pipeline":{"operations":[]}},"trace_local":{"pipeline":{}}})", "",
       "invalid type: map, expected enum ProcessingPipelineSpec"},
      {R"({"gather":"pipeline"})", "",
       "invalid type: string \"pipeline\", expected struct variant ProcessingPipelineSpec::Gather"},
      {R"({"trace_local":[]})", "",
       "invalid length 0, expected struct variant ProcessingPipelineSpec::TraceLocal with 1 element"},
      {R"({"post_stack_neighborhood":[]})", "",
       "invalid length 0, expected struct variant ProcessingPipelineSpec::PostStackNeighborhood with 1 element"},
      {R"({"subvolume":[]})", "",
       "invalid length 0, expected struct variant ProcessingPipelineSpec::Subvolume with 1 element"},
      {R"({"gather":[]})", "",
       "invalid length 0, expected struct variant ProcessingPipelineSpec::Gather with 1 element"},
      {R"({"gather":{"pipeline":[2,1,null,null,null,null]}})", "",
       "invalid length 6, expected struct GatherProcessingPipeline with 7 elements"},
      // Every value before the body has a default, so any short array is
      // refused at the body's position.
      {R"({"gather":{"pipeline":[2,1]}})", "",
       "invalid length 6, expected struct GatherProcessingPipeline with 7 elements"},
      {R"({"subvolume":{"pipeline":[2,1,null,null,null,null]}})", "",
       "invalid length 6, expected struct SubvolumeProcessingPipeline with 7 elements"},
      {R"({"post_stack_neighborhood":{"pipeline":[2,1,null,null,null,null]}})", "",
       "invalid length 6, expected struct PostStackNeighborhoodProcessingPipeline with 7 elements"},
      {R"({"gather":{"pipeline":"x"}})", "", "invalid type: string \"x\", expected struct GatherProcessingPipeline"},
      {R"({"subvolume":{"pipeline":5}})", "", "invalid type: integer `5`, expected struct SubvolumeProcessingPipeline"},
      {R"({"post_stack_neighborhood":{"pipeline":true}})", "",
       "invalid type: boolean `true`, expected struct PostStackNeighborhoodProcessingPipeline"},
  };
  // One comparison covers success and refusal, because both sides are reduced to a single string.
  // The trace names the input, which the shared assertion line alone would not reveal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<ProcessingPipelineSpec>(c.input), testing::expected_outcome(c));
  }
}

// Guards the order shared by the enum, the name table and the variant alternatives; moving an
// entry in just one of them breaks an expectation below.
TEST(ProcessingPipelineSpecTest, FamilyMatchesTheWrittenKey) {
  // Listed in variant order, so the loop index is also the expected family value.
  const std::vector<ProcessingPipelineSpec> specs = {TraceLocalPipelineSpec{}, PostStackNeighborhoodPipelineSpec{},
                                                     SubvolumePipelineSpec{}, GatherPipelineSpec{}};
  // Spelled out again instead of taken from the name table, so a changed table entry fails here
  // rather than altering both sides of the comparison.
  const std::vector<std::string> names = {"trace_local", "post_stack_neighborhood", "subvolume", "gather"};
  for (std::size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(static_cast<std::size_t>(family(specs[i])), i);
    EXPECT_EQ(json::to_compact(family(specs[i])), "\"" + names[i] + "\"");
    auto written = json::to_value(specs[i]);
    // Has to stop the test on failure, because the next line indexes the first member.
    ASSERT_EQ(written.members().size(), 1u);
    EXPECT_EQ(written.members()[0].key, names[i]);
    // Default-built values must survive the trip too, including the subvolume one, whose crop is
    // required on reading and therefore has to be written even when untouched.
    EXPECT_EQ(json::from_str<ProcessingPipelineSpec>(json::to_pretty(specs[i])), specs[i]);
    EXPECT_EQ(json::from_str<ProcessingPipelineFamily>("\"" + names[i] + "\""), family(specs[i]));
    // The enum reader also takes the one-key map form: `{"gather":null}` means the same as
    // `"gather"`.
    EXPECT_EQ(json::from_str<ProcessingPipelineFamily>("{\"" + names[i] + "\":null}"), family(specs[i]));
  }
  // A failed read comes back from the helper as text with an `error: ` prefix, so refusals can be
  // compared like any other outcome.
  EXPECT_EQ(testing::read_then_write<ProcessingPipelineFamily>(R"("Gather")"),
            "error: unknown variant `Gather`, expected " + kFamilies);
}

// Covers a filled prefix and two operations at once, where nesting, list order and indentation all
// have to be right.
TEST(ProcessingPipelineSpecTest, GatherPipelineRoundTripsPretty) {
  GatherProcessingPipeline p;
  p.name = "NMO";
  TraceLocalProcessingPipeline prefix;
  // The second value is the checkpoint flag, written beside the operation and not inside it.
  prefix.steps.push_back({AmplitudeScalar{2.0f}, false});
  p.trace_local_pipeline = prefix;
  p.operations.push_back(NmoCorrection{models::ConstantVelocity{2000.0f}, GatherInterpolationMode::Linear});
  // The absent first value is left out of the written mute, which shows `max_offset` alone. The
  // optional header values behave differently and are written as null.
  p.operations.push_back(OffsetMute{std::nullopt, 2500.0f});
  ProcessingPipelineSpec spec = GatherPipelineSpec{p};
  // The raw string starts its lines at column zero because leading spaces inside it would count as
  // part of the expected text.
  EXPECT_EQ(json::to_pretty(spec), R"({
  "gather": {
    "pipeline": {
      "schema_version": 2,
      "revision": 1,
      "preset_id": null,
      "name": "NMO",
      "description": null,
      "trace_local_pipeline": {
        "schema_version": 2,
        "revision": 1,
        "preset_id": null,
        "name": null,
        "description": null,
        "steps": [
          {
            "operation": {
              "amplitude_scalar": {
                "factor": 2.0
              }
            },
            "checkpoint": false
          }
        ]
      },
      "operations": [
        {
          "nmo_correction": {
            "velocity_model": {
              "constant_velocity": {
                "velocity_m_per_s": 2000.0
              }
            },
            "interpolation": "linear"
          }
        },
        {
          "offset_mute": {
            "max_offset": 2500.0
          }
        }
      ]
    }
  }
})");
  EXPECT_EQ(json::from_str<ProcessingPipelineSpec>(json::to_pretty(spec)), spec);
  // Must reach the outer header: the prefix has a header too, but its name is unset.
  EXPECT_EQ(pipeline_header(spec).name, "NMO");
  // Writing through a value tree and writing directly must give the same bytes, or key order and
  // number format would depend on the route taken.
  EXPECT_EQ(json::to_compact(json::to_value(spec)), json::to_compact(spec));
}

}  // namespace
}  // namespace quarvel_seismic::contracts::processing
