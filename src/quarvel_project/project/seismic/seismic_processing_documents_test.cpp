// The reading and writing rules of the project processing documents: one
// table per record, each row an input and either its written form or a
// piece of the refusal. Every accepted row must also come back unchanged
// when its written form is read again.

#include "quarvel_project/project/seismic/seismic_processing_documents.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quarvel_project::project {
namespace {

namespace json = quarvel_platform::json;
using ::testing::HasSubstr;

// Table rows are brace-initialised by position, so the member order matters: input first, expected
// second. Swapping the two strings would still compile and would only show up as failing rows.
struct Row {
  std::string input;
  // The compact written form when `ok`, else a piece of the refusal.
  std::string expected;
  // Defaulting to true lets a two-string row such as `{"{}", kEmptyTraceLocal}` mean "accepted".
  // Rows that must fail are built through `refused`, which is what sets this to false.
  bool ok = true;
};

// Marks a row as one the reader must reject. The piece only has to occur somewhere in the error
// text, so choose one specific enough to tell the intended refusal from another, such as the field
// name or the expected type.
Row refused(std::string input, std::string piece) { return Row{std::move(input), std::move(piece), false}; }

// Runs one table against the reader and writer of `T`, which must be default-constructible and
// comparable with `==`. The checks are non-fatal, so a bad row is reported and the remaining rows
// still run. Only `json::Error` is caught; another exception type would leave the loop and end the
// test with the later rows unchecked.
template <typename T>
void check_rows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    // All rows share the same assertion lines, so a failure's line number alone cannot tell which
    // row broke. The trace adds the input text to each failure reported within this iteration.
    SCOPED_TRACE(row.input);
    if (row.ok) {
      // Declared outside the `try` block because the comparisons below need it, which is why `T`
      // needs a default constructor.
      T value;
      try {
        value = json::from_str<T>(row.input);
      } catch (const json::Error& e) {
        ADD_FAILURE() << "refused: " << e.what();
        // Without this skip, the checks below would compare a default-built value with the row's
        // expected text and bury the real cause, the refusal, under misleading failures.
        continue;
      }
      const std::string written = json::to_compact(value);
      // An exact text comparison, so it pins the key order, which absent values are left out or
      // written as null, and the number format, for instance `250` read into a float field and
      // written as `250.0`.
      EXPECT_EQ(written, row.expected);
      // Rereads what the writer actually produced rather than `row.expected`, so the round trip is
      // still tested when the text comparison above has failed. This call sits outside the `try`
      // block: if the writer emits something the reader refuses, the exception ends the whole
      // table instead of failing one row.
      EXPECT_EQ(json::from_str<T>(written), value) << "written form reads back";
      EXPECT_EQ(json::from_str<T>(json::to_pretty(value)), value) << "pretty form reads back";
    } else {
      // The parse result is discarded because only the exception matters. Reaching the line after
      // the call means that the input was accepted, and the failure then names the refusal that
      // was expected.
      try {
        (void)json::from_str<T>(row.input);
        ADD_FAILURE() << "accepted, expected a refusal holding: " << row.expected;
      } catch (const json::Error& e) {
        // A substring match leaves the rest of the message free, so rows need not spell out text
        // around the piece. Wrapping `what()` in a string makes the matcher work on text rather
        // than on a raw pointer.
        EXPECT_THAT(std::string(e.what()), HasSubstr(row.expected));
      }
    }
  }
}

// A pipeline holding one step of `op`, and its written form.
std::string one_step(const std::string& op) { return R"({"steps":[{"operation":)" + op + "}]}"; }
// `op` is raw JSON, so a bare operation name must bring its own quotes: `R"("envelope")"` gives
// `"operation":"envelope"`. `one_step` leaves `checkpoint` out while this form spells it out, so
// each pair of the two also checks that a missing checkpoint reads as false and is written
// explicitly.
std::string written_one_step(const std::string& op, bool checkpoint = false) {
  return R"({"schema_version":2,"revision":1,"steps":[{"operation":)" + op + R"(,"checkpoint":)" +
         (checkpoint ? "true" : "false") + "}]}";
}

// The written form of a pipeline with nothing set: version 2 and revision 1 are filled in, `steps`
// appears even when empty, and the three optional texts are omitted. Other tables splice this
// constant in wherever an input holds `{}` as its trace-local pipeline, so a changed default shows
// up in them too.
constexpr const char* kEmptyTraceLocal = R"({"schema_version":2,"revision":1,"steps":[]})";

// Null is treated as absent only for the optional texts; for `schema_version`, `revision` and
// `steps` it is a type error, although leaving those keys out is fine. An empty name is a value of
// its own and is written back. Version 7 passes through unchanged, so reading does not limit the
// version to the default 2.
TEST(ProjectTraceLocalPipelineDocumentTest, ReadingAndWritingRules) {
  // The integer rows sit on the edge of the 32-bit range: 4294967295 is the largest value accepted
  // and 4294967296 is refused. In the array form, values fill the fields in written key order, so
  // `[7]` sets only `schema_version` and the rest take their defaults. That makes reordering the
  // fields a format change for array input. A seventh value is refused as trailing characters.
  check_rows<ProjectTraceLocalProcessingPipeline>({
      {"{}", kEmptyTraceLocal},
      {R"({"name":null,"preset_id":null,"description":null})", kEmptyTraceLocal},
      {R"({"name":""})", R"({"schema_version":2,"revision":1,"name":"","steps":[]})"},
      {R"({"description":"d","name":"n","preset_id":"p","revision":4,"schema_version":7})",
       R"({"schema_version":7,"revision":4,"preset_id":"p","name":"n","description":"d","steps":[]})"},
      {R"({"schema_version":4294967295})", R"({"schema_version":4294967295,"revision":1,"steps":[]})"},
      refused(R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32"),
      refused(R"({"schema_version":2.5})", "invalid type: floating point `2.5`, expected u32"),
      refused(R"({"schema_version":4294967296})", "expected u32"),
      refused(R"({"schema_version":null})", "invalid type: null, expected u32"),
      refused(R"({"revision":null})", "invalid type: null, expected u32"),
      refused(R"({"steps":null})", "invalid type: null, expected a sequence"),
      refused(R"({"name":"a","name":"b"})", "duplicate field `name`"),
      refused(R"({"name":3})", "invalid type: integer `3`, expected a string"),
      // The legacy engine key is not this document's: no steps.
      {R"({"operations":["envelope"]})", kEmptyTraceLocal},
      {R"({"unknown":{"deep":[1,2]}})", kEmptyTraceLocal},
      // The array form: from none to all six values.
      {"[]", kEmptyTraceLocal},
      {R"([7])", R"({"schema_version":7,"revision":1,"steps":[]})"},
      {R"([7,3,"p","n","d",[["envelope"]]])",
       R"({"schema_version":7,"revision":3,"preset_id":"p","name":"n","description":"d","steps":[{"operation":"envelope","checkpoint":false}]})"},
      {R"([2,1,null,null,null,[]])", kEmptyTraceLocal},
      refused(R"([2,1,null,null,null,[],1])", "trailing characters"),
      refused(R"("steps")", "expected struct ProjectTraceLocalProcessingPipeline"),
  });
}

// An operation without parameters may be a bare string or a key holding null, and both are written
// as the string. An operation with parameters must be an object with one key; its bare name is
// refused, as is an object naming two operations. `similarity` is refused here in both shapes,
// since it belongs to the post-stack pipeline's operations.
TEST(ProjectTraceLocalPipelineDocumentTest, StepsAndOperations) {
  // Unknown keys inside an operation are dropped, so `units` vanishes on writing. That is also why
  // a `volume_arithmetic` holding `secondary_store_path` fails with a missing `secondary_input`:
  // the stray key is ignored, not taken as a substitute. Input keys may come in any order, as the
  // reversed bandpass row shows, but they are written in one fixed order.
  check_rows<ProjectTraceLocalProcessingPipeline>({
      {one_step(R"("envelope")"), written_one_step(R"("envelope")")},
      {one_step(R"({"envelope":null})"), written_one_step(R"("envelope")")},
      {R"({"steps":[{"operation":"sweetness","checkpoint":true}]})", written_one_step(R"("sweetness")", true)},
      refused(R"({"steps":[{"operation":"envelope","checkpoint":null}]})", "invalid type: null, expected a boolean"),
      refused(R"({"steps":[{"checkpoint":true}]})", "missing field `operation`"),
      refused(one_step(R"({"envelope":{}})"), "expected unit"),
      refused(one_step(R"("agc_rms")"), "invalid type: unit variant, expected struct variant"),
      refused(one_step(R"({"agc_rms":{}})"), "missing field `window_ms`"),
      {one_step(R"({"agc_rms":{"window_ms":250,"units":"ms"}})"),
       written_one_step(R"({"agc_rms":{"window_ms":250.0}})")},
      {one_step(R"({"amplitude_scalar":{"factor":0.1}})"), written_one_step(R"({"amplitude_scalar":{"factor":0.1}})")},
      // Rounded to the nearest 32-bit value, written in its shortest form.
      {one_step(R"({"amplitude_scalar":{"factor":0.10000000149011612}})"),
       written_one_step(R"({"amplitude_scalar":{"factor":0.1}})")},
      {one_step(R"({"phase_rotation":{"angle_degrees":-90}})"),
       written_one_step(R"({"phase_rotation":{"angle_degrees":-90.0}})")},
      {one_step(R"({"lowpass_filter":{"f3_hz":40,"f4_hz":50,"phase":"zero","window":"cosine_taper"}})"),
       written_one_step(R"({"lowpass_filter":{"f3_hz":40.0,"f4_hz":50.0,"phase":"zero","window":"cosine_taper"}})")},
      refused(one_step(R"({"lowpass_filter":{"f3_hz":40,"f4_hz":50,"window":"cosine_taper"}})"),
              "missing field `phase`"),
      refused(one_step(R"({"lowpass_filter":{"f3_hz":40,"f4_hz":50,"phase":"zero"}})"), "missing field `window`"),
      refused(one_step(R"({"lowpass_filter":{"f3_hz":40,"f4_hz":50,"phase":"minimum","window":"cosine_taper"}})"),
              "unknown variant `minimum`, expected `zero`"),
      refused(one_step(R"({"highpass_filter":{"f1_hz":4,"f2_hz":8,"phase":"zero","window":"hann"}})"),
              "unknown variant `hann`, expected `cosine_taper`"),
      {one_step(
           R"({"bandpass_filter":{"window":"cosine_taper","phase":"zero","f4_hz":60,"f3_hz":50,"f2_hz":10,"f1_hz":5}})"),
       written_one_step(
           R"({"bandpass_filter":{"f1_hz":5.0,"f2_hz":10.0,"f3_hz":50.0,"f4_hz":60.0,"phase":"zero","window":"cosine_taper"}})")},
      {one_step(R"({"volume_arithmetic":{"operator":"subtract","secondary_input":{"asset_id":"asset_1","x":1}}})"),
       written_one_step(R"({"volume_arithmetic":{"operator":"subtract","secondary_input":{"asset_id":"asset_1"}}})")},
      refused(one_step(R"({"volume_arithmetic":{"operator":"subtract","secondary_store_path":"/s"}})"),
              "missing field `secondary_input`"),
      refused(one_step(R"({"volume_arithmetic":{"operator":"modulo","secondary_input":{"asset_id":"a"}}})"),
              "unknown variant `modulo`"),
      refused(one_step(R"({"volume_arithmetic":{"operator":"add","secondary_input":{}}})"), "missing field `asset_id`"),
      refused(one_step(R"("similarity")"), "unknown variant `similarity`"),
      refused(one_step(R"({"similarity":{"window":{"gate_ms":8,"inline_stepout":1,"xline_stepout":1}}})"),
              "unknown variant `similarity`"),
      refused(one_step(R"({"envelope":null,"sweetness":null})"), "expected enum ProjectTraceLocalProcessingOperation"),
      refused(one_step(R"({"amplitude_scalar":{"factor":"2"}})"), "expected f32"),
  });
}

// A short array is accepted only when the values left out have defaults. `["envelope"]` is a
// complete step because `checkpoint` falls back to false, while `[]` lacks the operation. The
// refusal states the full field count, 2, and not the smallest accepted length, 1.
TEST(ProjectTraceLocalPipelineDocumentTest, ArrayFormsAndTheirShortArrayTexts) {
  // The count texts are matched exactly, including the singular "1 element" against the plural "4
  // elements". An array that is too long fails differently: `[250,1]` for `agc_rms` fills its
  // single field and then stops at trailing characters. An array in place of the operation itself
  // is a type error, because an operation must be a string or a keyed object.
  check_rows<ProjectTraceLocalProcessingPipeline>({
      {R"({"steps":[["envelope"]]})", written_one_step(R"("envelope")")},
      {R"({"steps":[["envelope",true]]})", written_one_step(R"("envelope")", true)},
      refused(R"({"steps":[[]]})", "expected struct ProjectTraceLocalProcessingStep with 2 elements"),
      {one_step(R"({"agc_rms":[250]})"), written_one_step(R"({"agc_rms":{"window_ms":250.0}})")},
      {one_step(R"({"volume_arithmetic":["divide",["asset_9"]]})"),
       written_one_step(R"({"volume_arithmetic":{"operator":"divide","secondary_input":{"asset_id":"asset_9"}}})")},
      refused(one_step(R"({"amplitude_scalar":[]})"),
              "expected struct variant ProjectTraceLocalProcessingOperation::AmplitudeScalar with 1 element"),
      refused(one_step(R"({"agc_rms":[]})"),
              "expected struct variant ProjectTraceLocalProcessingOperation::AgcRms with 1 element"),
      refused(one_step(R"({"phase_rotation":[]})"),
              "expected struct variant ProjectTraceLocalProcessingOperation::PhaseRotation with 1 element"),
      refused(one_step(R"({"lowpass_filter":[40]})"),
              "expected struct variant ProjectTraceLocalProcessingOperation::LowpassFilter with 4 elements"),
      refused(one_step(R"({"highpass_filter":[1,2,"zero"]})"),
              "expected struct variant ProjectTraceLocalProcessingOperation::HighpassFilter with 4 elements"),
      refused(one_step(R"({"bandpass_filter":[1,2,3,4,"zero"]})"),
              "expected struct variant ProjectTraceLocalProcessingOperation::BandpassFilter with 6 elements"),
      refused(one_step(R"({"volume_arithmetic":["add"]})"),
              "expected struct variant ProjectTraceLocalProcessingOperation::VolumeArithmetic with 2 elements"),
      refused(one_step(R"({"volume_arithmetic":["add",[]]})"),
              "expected struct ProjectSeismicSecondaryInputRef with 1 element"),
      refused(one_step(R"({"agc_rms":[250,1]})"), "trailing characters"),
      refused(one_step(R"([])"), "invalid type: sequence, expected enum ProjectTraceLocalProcessingOperation"),
  });
}

// `z_min_ms` is deliberately a whole number and `z_max_ms` a fraction, so the pair covers both
// ways a float can be given. The inline and xline bounds are 32-bit signed integers and reject
// fractions.
constexpr const char* kCrop =
    R"({"inline_min":100,"inline_max":102,"xline_min":200,"xline_max":204,"z_min_ms":4,"z_max_ms":40.5})";
// Differs from `kCrop` only in `4` becoming `4.0`. Keep the two in step: a value changed in one
// must change in the other, or the rows that use the crop fail.
constexpr const char* kWrittenCrop =
    R"({"inline_min":100,"inline_max":102,"xline_min":200,"xline_max":204,"z_min_ms":4.0,"z_max_ms":40.5})";

// `before` must be empty or end with a comma, because the crop key follows it directly. For
// example, `"name":null,` yields `{"name":null,"crop":...}`.
std::string with_crop(const std::string& before) { return "{" + before + R"("crop":)" + kCrop + "}"; }
// The crop is the last key written, so `between` holds what the writer puts after `revision`. It
// follows the same rule of being empty or ending with a comma.
std::string written_with_crop(const std::string& between) {
  return R"({"schema_version":2,"revision":1,)" + between + R"("crop":)" + kWrittenCrop + "}";
}

// An absent or null `trace_local_pipeline` is omitted on writing, but `{}` is a present pipeline
// and is written with all its defaults, so the two stay distinct. `crop` has no default and comes
// last, which means the array form needs all seven values: even `[]`, fine for the trace-local
// pipeline, is refused here.
TEST(ProjectSubvolumePipelineDocumentTest, ReadingAndWritingRules) {
  check_rows<ProjectSubvolumeProcessingPipeline>({
      {with_crop(""), written_with_crop("")},
      {with_crop(R"("trace_local_pipeline":null,"name":null,)"), written_with_crop("")},
      {with_crop(R"("trace_local_pipeline":{},)"),
       written_with_crop(std::string(R"("trace_local_pipeline":)") + kEmptyTraceLocal + ",")},
      {with_crop(R"("name":"Crop A","trace_local_pipeline":{"name":"prefix","operations":[]},)"),
       written_with_crop(
           R"("name":"Crop A","trace_local_pipeline":{"schema_version":2,"revision":1,"name":"prefix","steps":[]},)")},
      refused("{}", "missing field `crop`"),
      refused(R"({"crop":{"inline_min":1,"inline_max":2,"xline_min":1,"xline_max":2,"z_min_ms":0}})",
              "missing field `z_max_ms`"),
      refused(R"({"crop":{"inline_min":2.5,"inline_max":2,"xline_min":1,"xline_max":2,"z_min_ms":0,"z_max_ms":1}})",
              "invalid type: floating point `2.5`, expected i32"),
      refused(with_crop(R"("trace_local_pipeline":"x",)"), "expected struct ProjectTraceLocalProcessingPipeline"),
      {std::string("[2,1,null,null,null,null,") + kCrop + "]", written_with_crop("")},
      refused("[2,1,null,null,null,null]", "expected struct ProjectSubvolumeProcessingPipeline with 7 elements"),
      refused("[]", "expected struct ProjectSubvolumeProcessingPipeline with 7 elements"),
  });
}

constexpr const char* kWindow = R"({"gate_ms":8,"inline_stepout":1,"xline_stepout":2})";
// Only the gate gains a decimal point. The stepouts are unsigned integers, so they are written as
// they were read, and a table below checks that -1 is refused.
constexpr const char* kWrittenWindow = R"({"gate_ms":8.0,"inline_stepout":1,"xline_stepout":2})";

// `op` is placed between the brackets as it stands, so an empty string gives an empty list, and
// several operations would need their own commas.
std::string post_stack(const std::string& op) { return std::string(R"({"operations":[)") + op + "]}"; }
std::string written_post_stack(const std::string& op) {
  return std::string(R"({"schema_version":2,"revision":1,"operations":[)") + op + "]}";
}

// `operations` must be present, though it may be empty; this differs from `steps`, which may be
// missing altogether. The statistics row gives `statistic` before `window` and expects the
// reverse, which pins the written order. In array form the operations are the seventh value, so
// stopping after six is refused.
TEST(ProjectPostStackPipelineDocumentTest, ReadingAndWritingRules) {
  // Copied into strings because two C string pointers cannot be joined with `+`; one operand has
  // to be a `std::string` for the rows below to build their text.
  const std::string w = kWindow;
  const std::string ww = kWrittenWindow;
  check_rows<ProjectPostStackNeighborhoodProcessingPipeline>({
      {R"({"operations":[]})", written_post_stack("")},
      {post_stack(R"({"similarity":{"window":)" + w + "}}"),
       written_post_stack(R"({"similarity":{"window":)" + ww + "}}")},
      {post_stack(R"({"local_volume_stats":{"statistic":"rms","window":)" + w + "}}"),
       written_post_stack(R"({"local_volume_stats":{"window":)" + ww + R"(,"statistic":"rms"}})")},
      {post_stack(R"({"dip":{"window":)" + w + R"(,"output":"abs_dip"}})"),
       written_post_stack(R"({"dip":{"window":)" + ww + R"(,"output":"abs_dip"}})")},
      {R"({"name":"Dip cube","trace_local_pipeline":{"name":"gain"},"operations":[]})",
       R"({"schema_version":2,"revision":1,"name":"Dip cube","trace_local_pipeline":{"schema_version":2,"revision":1,"name":"gain","steps":[]},"operations":[]})"},
      refused("{}", "missing field `operations`"),
      refused(R"({"operations":null})", "invalid type: null, expected a sequence"),
      refused(post_stack(R"({"local_volume_stats":{"statistic":"median","window":)" + w + "}}"),
              "unknown variant `median`"),
      refused(post_stack(R"({"dip":{"window":)" + w + "}}"), "missing field `output`"),
      refused(post_stack(R"({"similarity":{"window":{"gate_ms":8,"inline_stepout":-1,"xline_stepout":1}}})"),
              "invalid value: integer `-1`, expected u64"),
      refused(post_stack(R"("envelope")"), "unknown variant `envelope`"),
      refused(post_stack(R"({"similarity":{}})"), "missing field `window`"),
      refused("[2,1,null,null,null,null]",
              "expected struct ProjectPostStackNeighborhoodProcessingPipeline with 7 elements"),
      {"[2,1,null,null,null,null,[]]", written_post_stack("")},
  });
}

std::string gather(const std::string& op) { return std::string(R"({"operations":[)") + op + "]}"; }
std::string written_gather(const std::string& op) {
  return std::string(R"({"schema_version":2,"revision":1,"operations":[)") + op + "]}";
}

// Both offset bounds are optional and a null bound is dropped, so `{"offset_mute":{}}` is valid
// and is written back as it is. The bare string `"offset_mute"` is still refused, because having
// only optional fields does not turn it into an operation without parameters. The velocity model
// is itself a one-key choice, and its own missing fields are reported by name.
TEST(ProjectGatherPipelineDocumentTest, ReadingAndWritingRules) {
  check_rows<ProjectGatherProcessingPipeline>({
      {gather(R"({"offset_mute":{"min_offset":100}})"), written_gather(R"({"offset_mute":{"min_offset":100.0}})")},
      {gather(R"({"offset_mute":{"min_offset":null,"max_offset":2500}})"),
       written_gather(R"({"offset_mute":{"max_offset":2500.0}})")},
      {gather(R"({"offset_mute":{}})"), written_gather(R"({"offset_mute":{}})")},
      // clang-format off
      {gather(R"({"nmo_correction":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000}},"interpolation":"linear"}})"),
       written_gather(R"({"nmo_correction":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000.0}},"interpolation":"linear"}})")},
      {gather(R"({"stretch_mute":{"velocity_model":{"time_velocity_pairs":{"times_ms":[0,400],"velocities_m_per_s":[1500,2500]}},"max_stretch_ratio":0.3}})"),
       written_gather(R"({"stretch_mute":{"velocity_model":{"time_velocity_pairs":{"times_ms":[0.0,400.0],"velocities_m_per_s":[1500.0,2500.0]}},"max_stretch_ratio":0.3}})")},
      {gather(R"({"nmo_correction":{"velocity_model":{"velocity_asset_reference":{"asset_id":"v1"}},"interpolation":"linear"}})"),
       written_gather(R"({"nmo_correction":{"velocity_model":{"velocity_asset_reference":{"asset_id":"v1"}},"interpolation":"linear"}})")},
      // clang-format on
      {R"({"operations":[]})", written_gather("")},
      {R"({"trace_local_pipeline":{},"operations":[]})",
       std::string(R"({"schema_version":2,"revision":1,"trace_local_pipeline":)") + kEmptyTraceLocal +
           R"(,"operations":[]})"},
      {R"({"trace_local_pipeline":null,"operations":[]})", written_gather("")},
      refused("{}", "missing field `operations`"),
      refused(gather(R"({"nmo_correction":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000}}}})"),
              "missing field `interpolation`"),
      refused(
          gather(
              R"({"nmo_correction":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000}},"interpolation":"cubic"}})"),
          "unknown variant `cubic`, expected `linear`"),
      refused(gather(R"({"stretch_mute":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000}}}})"),
              "missing field `max_stretch_ratio`"),
      refused(gather(R"({"stretch_mute":{"velocity_model":{"constant_velocity":{}},"max_stretch_ratio":1}})"),
              "missing field `velocity_m_per_s`"),
      refused(gather(R"("offset_mute")"), "expected struct variant"),
      refused("[2,1,null,null,null,null]", "expected struct ProjectGatherProcessingPipeline with 7 elements"),
  });
}

constexpr const char* kSection = R"({"axis":"inline","index":3})";

// An unset `output_collection_name` is written as null, whereas the pipelines omit their unset
// texts. The empty string stays distinct from null. Since this last field is optional, `["a1",{}]`
// is accepted with two values, while `["a1"]` is refused with a message that still names 3
// elements.
TEST(ProjectProcessingRequestDocumentTest, RunRequests) {
  check_rows<ProjectTraceLocalProcessingRunRequest>({
      {R"({"source_asset_id":"a1","pipeline":{}})",
       std::string(R"({"source_asset_id":"a1","pipeline":)") + kEmptyTraceLocal + R"(,"output_collection_name":null})"},
      {R"({"source_asset_id":"a1","pipeline":{},"output_collection_name":null,"extra":true})",
       std::string(R"({"source_asset_id":"a1","pipeline":)") + kEmptyTraceLocal + R"(,"output_collection_name":null})"},
      {R"({"source_asset_id":"a1","pipeline":{},"output_collection_name":""})",
       std::string(R"({"source_asset_id":"a1","pipeline":)") + kEmptyTraceLocal + R"(,"output_collection_name":""})"},
      {R"(["a1",{}])",
       std::string(R"({"source_asset_id":"a1","pipeline":)") + kEmptyTraceLocal + R"(,"output_collection_name":null})"},
      {R"(["a1",{},"Out"])", std::string(R"({"source_asset_id":"a1","pipeline":)") + kEmptyTraceLocal +
                                 R"(,"output_collection_name":"Out"})"},
      refused(R"({"pipeline":{}})", "missing field `source_asset_id`"),
      refused(R"({"source_asset_id":"a1"})", "missing field `pipeline`"),
      refused(R"({"source_asset_id":"a1","source_asset_id":"a2","pipeline":{}})", "duplicate field `source_asset_id`"),
      refused(R"(["a1"])", "expected struct ProjectTraceLocalProcessingRunRequest with 3 elements"),
  });
  // These shorter tables check mainly that each request type names itself in its refusal. The crop
  // row also shows that an error in the nested pipeline surfaces through the request: `{}` does
  // for a trace-local pipeline but not for a subvolume one.
  check_rows<ProjectSubvolumeProcessingRunRequest>({
      refused(R"(["a1"])", "expected struct ProjectSubvolumeProcessingRunRequest with 3 elements"),
      refused(R"({"source_asset_id":"a1","pipeline":{}})", "missing field `crop`"),
  });
  check_rows<ProjectPostStackNeighborhoodProcessingRunRequest>({
      refused(R"(["a1"])", "expected struct ProjectPostStackNeighborhoodProcessingRunRequest with 3 elements"),
  });
  check_rows<ProjectGatherProcessingRunRequest>({
      {R"({"source_asset_id":"g1","pipeline":{"operations":[]}})",
       R"({"source_asset_id":"g1","pipeline":{"schema_version":2,"revision":1,"operations":[]},"output_collection_name":null})"},
      refused(R"(["g1"])", "expected struct ProjectGatherProcessingRunRequest with 3 elements"),
  });
}

// Axis names are matched exactly and by case, so `Inline` and `crossline` are both refused. The
// index is an unsigned 64-bit value: 18446744073709551616 is 2 to the power 64, one more than the
// largest that fits.
TEST(ProjectProcessingRequestDocumentTest, PreviewRequestsAndTheSectionSelection) {
  // Fixes the written order as asset, section, pipeline. The first row supplies the keys in the
  // opposite order, so it passes only if the writer ignores the input's order.
  const std::string written_prefix = R"({"source_asset_id":"a1","section":{"axis":"inline","index":3},"pipeline":)";
  check_rows<ProjectTraceLocalProcessingPreviewRequest>({
      {std::string(R"({"pipeline":{},"section":)") + kSection + R"(,"source_asset_id":"a1"})",
       written_prefix + kEmptyTraceLocal + "}"},
      {std::string(R"(["a1",)") + kSection + ",{}]", written_prefix + kEmptyTraceLocal + "}"},
      {R"({"source_asset_id":"a1","section":["xline",0],"pipeline":{}})",
       std::string(R"({"source_asset_id":"a1","section":{"axis":"xline","index":0},"pipeline":)") + kEmptyTraceLocal +
           "}"},
      refused(R"({"source_asset_id":"a1","pipeline":{}})", "missing field `section`"),
      refused(R"({"source_asset_id":"a1","section":{"axis":"inline"},"pipeline":{}})", "missing field `index`"),
      refused(R"({"source_asset_id":"a1","section":{"axis":"crossline","index":0},"pipeline":{}})",
              "unknown variant `crossline`, expected `inline` or `xline`"),
      refused(R"({"source_asset_id":"a1","section":{"axis":"Inline","index":0},"pipeline":{}})",
              "unknown variant `Inline`"),
      refused(R"({"source_asset_id":"a1","section":{"axis":"inline","index":-1},"pipeline":{}})",
              "invalid value: integer `-1`, expected u64"),
      refused(R"({"source_asset_id":"a1","section":{"axis":"inline","index":2.5},"pipeline":{}})",
              "invalid type: floating point `2.5`, expected u64"),
      refused(R"({"source_asset_id":"a1","section":{"axis":"inline","index":18446744073709551616},"pipeline":{}})",
              "expected u64"),
      refused(R"({"source_asset_id":"a1","section":[],"pipeline":{}})",
              "expected struct ProjectSectionSelection with 2 elements"),
      refused(std::string(R"(["a1",)") + kSection + "]",
              "expected struct ProjectTraceLocalProcessingPreviewRequest with 3 elements"),
  });
  check_rows<ProjectSubvolumeProcessingPreviewRequest>({
      refused(R"(["a1"])", "expected struct ProjectSubvolumeProcessingPreviewRequest with 3 elements"),
  });
  check_rows<ProjectPostStackNeighborhoodProcessingPreviewRequest>({
      refused(R"(["a1"])", "expected struct ProjectPostStackNeighborhoodProcessingPreviewRequest with 3 elements"),
  });
}

TEST(ProjectProcessingRequestDocumentTest, GatherPreviewRequestsAndSelections) {
  // `selector` is the single field of the selection, so the array form wraps the selector object
  // in one pair of brackets. Inline and xline numbers may be negative, as -2 shows, but an ordinal
  // index may not. In the coordinate row the outer key picks the kind of selector and the inner
  // one is its field.
  check_rows<ProjectGatherSelection>({
      {R"({"selector":{"inline_xline":{"inline":10,"xline":-2}}})",
       R"({"selector":{"inline_xline":{"inline":10,"xline":-2}}})"},
      {R"([{"ordinal":{"index":3}}])", R"({"selector":{"ordinal":{"index":3}}})"},
      {R"({"selector":{"coordinate":{"coordinate":1.5}}})", R"({"selector":{"coordinate":{"coordinate":1.5}}})"},
      refused("[]", "expected struct ProjectGatherSelection with 1 element"),
      refused("{}", "missing field `selector`"),
      refused(R"({"selector":{"ordinal":{"index":-1}}})", "expected u64"),
  });
  check_rows<ProjectGatherProcessingPreviewRequest>({
      {R"({"source_asset_id":"g1","gather":{"selector":{"ordinal":{"index":0}}},"pipeline":{"operations":[]}})",
       R"({"source_asset_id":"g1","gather":{"selector":{"ordinal":{"index":0}}},"pipeline":{"schema_version":2,"revision":1,"operations":[]}})"},
      refused(R"({"source_asset_id":"g1","pipeline":{"operations":[]}})", "missing field `gather`"),
      refused(R"(["g1",{"selector":{"ordinal":{"index":0}}}])",
              "expected struct ProjectGatherProcessingPreviewRequest with 3 elements"),
  });
}

// The optional `trace_local_pipeline` and `autopick` are written as null when unset, unlike in the
// pipeline documents, where an unset nested pipeline is left out. The same holds for the time
// limits inside `autopick`: the full row omits `min_time_ms` and expects it back as null.
TEST(ProjectProcessingRequestDocumentTest, VelocityScanRequests) {
  const std::string gather_sel = R"({"selector":{"ordinal":{"index":1}}})";
  const std::string written_head = R"({"source_asset_id":"g1","gather":{"selector":{"ordinal":{"index":1}}},)";
  // `autopick` is the seventh and last field and may be missing, so an array of six values is
  // accepted. With five, the required velocity step is absent and the refusal names all 7
  // elements. An empty `autopick` object is not the same as none: it is refused for lacking
  // `sample_stride`.
  check_rows<ProjectVelocityScanRequest>({
      {R"({"source_asset_id":"g1","gather":)" + gather_sel +
           R"(,"min_velocity_m_per_s":1500,"max_velocity_m_per_s":3000,"velocity_step_m_per_s":100})",
       written_head +
           R"("trace_local_pipeline":null,"min_velocity_m_per_s":1500.0,"max_velocity_m_per_s":3000.0,"velocity_step_m_per_s":100.0,"autopick":null})"},
      {R"({"source_asset_id":"g1","gather":)" + gather_sel +
           R"(,"trace_local_pipeline":{},"min_velocity_m_per_s":1500,"max_velocity_m_per_s":3000,"velocity_step_m_per_s":100,)"
           R"("autopick":{"sample_stride":2,"min_semblance":0.1,"smoothing_samples":3,"max_time_ms":null}})",
       written_head + R"("trace_local_pipeline":)" + kEmptyTraceLocal +
           R"(,"min_velocity_m_per_s":1500.0,"max_velocity_m_per_s":3000.0,"velocity_step_m_per_s":100.0,)"
           // clang-format off
           R"("autopick":{"sample_stride":2,"min_time_ms":null,"max_time_ms":null,"min_semblance":0.1,"smoothing_samples":3}})"},
      {R"(["g1",)" + gather_sel + ",null,1500,3000,100]",
       written_head +
           R"("trace_local_pipeline":null,"min_velocity_m_per_s":1500.0,"max_velocity_m_per_s":3000.0,"velocity_step_m_per_s":100.0,"autopick":null})"},
      refused(R"(["g1",)" + gather_sel + ",null,1500,3000]", "expected struct ProjectVelocityScanRequest with 7 elements"),
      // clang-format on
      refused(R"({"source_asset_id":"g1","gather":)" + gather_sel +
                  R"(,"min_velocity_m_per_s":1500,"max_velocity_m_per_s":3000})",
              "missing field `velocity_step_m_per_s`"),
      refused(
          R"({"source_asset_id":"g1","gather":)" + gather_sel +
              R"(,"min_velocity_m_per_s":1500,"max_velocity_m_per_s":3000,"velocity_step_m_per_s":100,"autopick":{}})",
          "missing field `sample_stride`"),
  });
}

// The response is filled in directly and only its written form is checked. Unlike the scan
// request, it omits an unset label and an unset picked function instead of writing null.
TEST(ProjectProcessingResponseDocumentTest, ScanResponseLeavesOutWhatItLacks) {
  ProjectVelocityScanResponse response;
  response.gather.selector = seismic_ops::OrdinalSelector{2};
  response.panel.velocities_m_per_s = {1500.0f};
  response.panel.sample_axis_ms = {0.0f};
  // The semblance values are written as the bytes of their 32-bit floats, lowest byte first. 0.5
  // has the bit pattern 0x3F000000, which gives 0, 0, 0, 63 in the text below, so one value
  // becomes four array entries.
  response.panel.semblance_f32le.values = {0.5f};
  EXPECT_EQ(
      json::to_compact(response),
      R"({"gather":{"selector":{"ordinal":{"index":2}}},"panel":{"velocities_m_per_s":[1500.0],"sample_axis_ms":[0.0],"semblance_f32le":[0,0,0,63]}})");
  response.processing_label = "agc";
  // A default-built estimate is enough to make the key appear. The check below matches only the
  // start of the estimate, its `strategy`, and requires the label to come directly before it, so
  // the estimate's other fields are not pinned here.
  response.autopicked_velocity_function = seismic_ops::VelocityFunctionEstimate{};
  EXPECT_THAT(json::to_compact(response),
              HasSubstr(R"("processing_label":"agc","autopicked_velocity_function":{"strategy":"maximum_semblance")"));
}

TEST(ProjectProcessingResponseDocumentTest, PreviewResponseKeysInOrder) {
  ProjectTraceLocalProcessingPreviewResponse response;
  response.preview.processing_label = "gain";
  // Going through the reader fills in version 2 and revision 1, the same defaults the expected
  // text shows.
  response.pipeline = json::from_str<ProjectTraceLocalProcessingPipeline>(R"({"name":"gain"})");
  const std::string text = json::to_compact(response);
  // `preview_ready` is not set in this test, so the `true` is the default. The brace after it
  // closes the preview, which pins `pipeline` as a sibling key that follows the preview and not as
  // a part of it.
  EXPECT_THAT(
      text,
      HasSubstr(
          R"("processing_label":"gain","preview_ready":true},"pipeline":{"schema_version":2,"revision":1,"name":"gain","steps":[]}})"));
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" test; a mismatch gives `npos`. Together with the substring above it fixes both ends of
  // the preview while leaving the default section contents between them unchecked.
  EXPECT_EQ(text.rfind(R"({"preview":{"section":)", 0), 0u);
}

}  // namespace
}  // namespace quarvel_project::project
