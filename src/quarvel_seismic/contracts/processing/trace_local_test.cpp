/*
 * Checks the JSON form of a single trace-local operation and the facts each operation reports
 * about itself. The first tests read and write operations and compare the text or the refusal. The
 * later ones walk tables with a row per operation and compare its id, dependency profile, planner
 * hints and catalogue entry with expected JSON. The expected texts are put together from shared
 * fragments, so a changed fragment affects many rows at once.
 */
#include "quarvel_seismic/contracts/processing/trace_local.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::processing {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

// The names stand in the order in which the refusal lists them, which is also the order of the
// variant's alternatives as checked by index further down. A new or moved operation changes this
// text too.
const std::string kTwelve =
    "`amplitude_scalar`, `trace_rms_normalize`, `agc_rms`, `phase_rotation`, `envelope`, "
    "`instantaneous_phase`, `instantaneous_frequency`, `sweetness`, `lowpass_filter`, `highpass_filter`, "
    "`bandpass_filter`, `volume_arithmetic`";

TEST(TraceLocalOperationTest, ReadsAndWrites) {
  // Operations without parameters are read from a bare name or from an object holding null, and
  // are written as the bare name. Those with parameters take an object with its keys in any order,
  // or an array filled by position, and are written as an object in a fixed key order. So
  // [5,10,50,60,"zero","cosine_taper"] comes back with f1_hz to f4_hz, phase and window, whereas
  // five elements are refused. Unlike unknown keys, which are skipped, duplicate keys are an
  // error. Names are matched with their case.
  const std::vector<ReadCase> cases = {
      {R"("envelope")", R"("envelope")", ""},
      {R"({"envelope":null})", R"("envelope")", ""},
      {R"("trace_rms_normalize")", R"("trace_rms_normalize")", ""},
      {R"("sweetness")", R"("sweetness")", ""},
      {R"({"instantaneous_phase":null})", R"("instantaneous_phase")", ""},
      {R"("instantaneous_frequency")", R"("instantaneous_frequency")", ""},
      {R"({"amplitude_scalar":{"factor":2}})", R"({"amplitude_scalar":{"factor":2.0}})", ""},
      {R"({"amplitude_scalar":{"factor":0.3}})", R"({"amplitude_scalar":{"factor":0.3}})", ""},
      {R"({"agc_rms":{"window_ms":250,"extra":[1,2]}})", R"({"agc_rms":{"window_ms":250.0}})", ""},
      {R"({"phase_rotation":[-90]})", R"({"phase_rotation":{"angle_degrees":-90.0}})", ""},
      {R"({"lowpass_filter":{"window":"cosine_taper","f4_hz":20,"phase":"zero","f3_hz":10}})",
       R"({"lowpass_filter":{"f3_hz":10.0,"f4_hz":20.0,"phase":"zero","window":"cosine_taper"}})", ""},
      {R"({"highpass_filter":{"f1_hz":5,"f2_hz":10.5,"phase":"zero","window":"cosine_taper"}})",
       R"({"highpass_filter":{"f1_hz":5.0,"f2_hz":10.5,"phase":"zero","window":"cosine_taper"}})", ""},
      {R"({"bandpass_filter":[5,10,50,60,"zero","cosine_taper"]})",
       R"({"bandpass_filter":{"f1_hz":5.0,"f2_hz":10.0,"f3_hz":50.0,"f4_hz":60.0,"phase":"zero","window":"cosine_taper"}})",
       ""},
      {R"({"volume_arithmetic":{"operator":"divide","secondary_store_path":""}})",
       R"({"volume_arithmetic":{"operator":"divide","secondary_store_path":""}})", ""},
      // Refusals.
      {R"("amplitude_scalar")", "", "invalid type: unit variant, expected struct variant"},
      {R"("Envelope")", "", "unknown variant `Envelope`, expected one of " + kTwelve},
      {R"({"agc":{"window_ms":1}})", "", "unknown variant `agc`, expected one of " + kTwelve},
      {R"({"agc_rms":{}})", "", "missing field `window_ms`"},
      {R"({"agc_rms":null})", "", "invalid type: null, expected struct variant TraceLocalProcessingOperation::AgcRms"},
      {R"({"agc_rms":5})", "",
       "invalid type: integer `5`, expected struct variant TraceLocalProcessingOperation::AgcRms"},
      {R"({"agc_rms":[]})", "",
       "invalid length 0, expected struct variant TraceLocalProcessingOperation::AgcRms with 1 element"},
      {R"({"agc_rms":{"window_ms":1,"window_ms":2}})", "", "duplicate field `window_ms`"},
      {R"({"agc_rms":{"window_ms":"long"}})", "", "invalid type: string \"long\", expected f32"},
      {R"({"lowpass_filter":{"f3_hz":10,"f4_hz":20}})", "", "missing field `phase`"},
      {R"({"lowpass_filter":{"f3_hz":10,"f4_hz":20,"phase":"zero"}})", "", "missing field `window`"},
      {R"({"lowpass_filter":{"f3_hz":10,"f4_hz":20,"phase":"Zero","window":"cosine_taper"}})", "",
       "unknown variant `Zero`, expected `zero`"},
      {R"({"lowpass_filter":{"f3_hz":10,"f4_hz":20,"phase":"zero","window":"hann"}})", "",
       "unknown variant `hann`, expected `cosine_taper`"},
      {R"({"bandpass_filter":[5,10,50,60,"zero"]})", "",
       "invalid length 5, expected struct variant TraceLocalProcessingOperation::BandpassFilter with 6 elements"},
      {R"({"volume_arithmetic":{"operator":"modulo","secondary_store_path":"x"}})", "",
       "unknown variant `modulo`, expected one of `add`, `subtract`, `multiply`, `divide`"},
      {R"({"volume_arithmetic":{"operator":"add"}})", "", "missing field `secondary_store_path`"},
      {R"(17)", "", "invalid type: integer `17`, expected enum TraceLocalProcessingOperation"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure, as the loop has a single check for all rows.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<TraceLocalProcessingOperation>(c.input), testing::expected_outcome(c));
  }
}

TEST(TraceLocalOperationTest, TreeFormWidensFloatsExactly) {
  // 0.3 has no exact float value; the nearest float is about 0.3000000119. That gap makes the two
  // ways of writing it tell apart.
  TraceLocalProcessingOperation op = AmplitudeScalar{0.3f};
  // Written directly, the number is formatted at float precision, where 0.3 is enough to identify
  // it.
  EXPECT_EQ(json::to_compact(op), R"({"amplitude_scalar":{"factor":0.3}})");
  // Going through a value tree first turns the float into a double, so the digits needed to
  // identify that double appear: 0.30000001192092896.
  EXPECT_EQ(json::to_compact(json::to_value(op), json::FloatStyle::SignedExponent),
            R"({"amplitude_scalar":{"factor":0.30000001192092896}})");
}

TEST(TraceLocalOperationTest, ProtocolPerOperation) {
  // One operation with its expected id and its expected profile as compact JSON.
  struct Row {
    TraceLocalProcessingOperation op;
    std::string id;
    std::string profile;
  };
  // The tail of a profile that needs the whole of one trace. It closes the object that head opens,
  // so the two must be joined in this order; head already ends with the comma between them.
  const std::string whole_single =
      R"("sample_dependency":"WholeTrace","spatial_dependency":"SingleTrace",)"
      R"("inline_radius":0,"crossline_radius":0,"same_section_ephemeral_reuse_safe":true})";
  const std::string head = R"({"deterministic":true,)";
  // Row order matters: the position of a row is compared with the index of its alternative in the
  // variant.
  const std::vector<Row> rows = {
      {AmplitudeScalar{1.0f}, "amplitude_scalar",
       head + R"("sample_dependency":"Pointwise","spatial_dependency":"SingleTrace","inline_radius":0,)"
              R"("crossline_radius":0,"same_section_ephemeral_reuse_safe":true})"},
      {TraceRmsNormalize{}, "trace_rms_normalize", head + whole_single},
      {AgcRms{250.0f}, "agc_rms",
       head + R"("sample_dependency":{"BoundedWindow":{"window_ms_hint":250.0}},"spatial_dependency":"SingleTrace",)"
              R"("inline_radius":0,"crossline_radius":0,"same_section_ephemeral_reuse_safe":true})"},
      {PhaseRotation{45.0f}, "phase_rotation", head + whole_single},
      {Envelope{}, "envelope", head + whole_single},
      {InstantaneousPhase{}, "instantaneous_phase", head + whole_single},
      {InstantaneousFrequency{}, "instantaneous_frequency", head + whole_single},
      {Sweetness{}, "sweetness", head + whole_single},
      {LowpassFilter{10, 20}, "lowpass_filter", head + whole_single},
      {HighpassFilter{5, 10}, "highpass_filter", head + whole_single},
      {BandpassFilter{5, 10, 50, 60}, "bandpass_filter", head + whole_single},
      {VolumeArithmetic{TraceLocalVolumeArithmeticOperator::Subtract, "/x"}, "volume_arithmetic",
       head + R"("sample_dependency":"Pointwise","spatial_dependency":"ExternalVolumePointwise",)"
              R"("inline_radius":0,"crossline_radius":0,"same_section_ephemeral_reuse_safe":true})"},
  };
  // Fails as soon as the variant gains an alternative without a row here, and stops before the
  // loop compares rows that no longer line up.
  ASSERT_EQ(rows.size(), std::variant_size_v<TraceLocalProcessingOperation>);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.id);
    // Pins the order of the alternatives, so reordering the variant shows up here even if each
    // name is still right.
    EXPECT_EQ(row.op.index(), i);
    EXPECT_EQ(operator_id(row.op), row.id);
    // The id used by the code and the name used in JSON come from separate functions, and both
    // have to give the same text.
    EXPECT_EQ(json::variant_name(row.op), row.id);
    EXPECT_EQ(compatibility(row.op), ProcessingLayoutCompatibility::AnyTraceMatrix);
    EXPECT_EQ(scope(row.op), ProcessingOperatorScope::TraceLocal);
    EXPECT_EQ(json::to_compact(dependency_profile(row.op)), row.profile);
  }
  // The window of the AGC is part of its profile, and so of its seed.
  EXPECT_NE(dependency_profile(AgcRms{250.0f}), dependency_profile(AgcRms{500.0f}));
}

TEST(TraceLocalOperationTest, CatalogMetadataPerOperation) {
  // Builds the expected planner hints from the four classes that differ between operations.
  // Partitioning, the full-volume flag and the checkpoint flag are fixed in the text, so each row
  // asserts the same values for them.
  auto hints = [](const char* memory, const char* cpu, const char* io, const char* parallel) {
    return std::string(
               R"({"preferred_partitioning":"tile_group","requires_full_volume":false,"checkpoint_safe":true,)") +
           R"("memory_cost_class":")" + memory + R"(","cpu_cost_class":")" + cpu + R"(","io_cost_class":")" + io +
           R"(","parallel_efficiency_class":")" + parallel + R"("})";
  };
  // The hint is inserted without quotes, unlike sample and spatial. Passing "null" therefore gives
  // a JSON null and "500.0" gives a number. This flat summary uses snake_case names and a separate
  // hint member, where the profile nests the window inside BoundedWindow.
  auto summary = [](const char* sample, const char* hint, const char* spatial) {
    return std::string(R"({"deterministic":true,"sample_dependency":")") + sample + R"(","sample_window_ms_hint":)" +
           hint + R"(,"spatial_dependency":")" + spatial +
           R"(","inline_radius":0,"crossline_radius":0,"same_section_ephemeral_reuse_safe":true})";
  };
  // The arguments run memory, cpu, io, parallel efficiency. This set costs more cpu and spreads
  // less well than the balancing set below.
  const std::string spectral = hints("medium", "high", "low", "medium");
  const std::string balancing = hints("medium", "medium", "low", "high");
  const std::string whole = summary("whole_trace", "null", "single_trace");
  struct Row {
    TraceLocalProcessingOperation op;
    std::string hints;
    std::string summary;
  };
  // The order of these rows is not compared with the variant, and neither is their number, so a
  // row for a new operation has to be added by hand.
  const std::vector<Row> rows = {
      {AmplitudeScalar{1.0f}, hints("low", "low", "low", "high"), summary("pointwise", "null", "single_trace")},
      {TraceRmsNormalize{}, balancing, whole},
      {AgcRms{500.0f}, balancing, summary("bounded_window", "500.0", "single_trace")},
      {PhaseRotation{0.0f}, balancing, whole},
      {Envelope{}, spectral, whole},
      {InstantaneousPhase{}, spectral, whole},
      {InstantaneousFrequency{}, spectral, whole},
      {Sweetness{}, spectral, whole},
      {LowpassFilter{10, 20}, spectral, whole},
      {HighpassFilter{5, 10}, spectral, whole},
      {BandpassFilter{5, 10, 50, 60}, spectral, whole},
      {VolumeArithmetic{}, hints("medium", "medium", "medium", "high"),
       summary("pointwise", "null", "external_volume_pointwise")},
  };
  for (const auto& row : rows) {
    auto m = catalog_metadata(row.op);
    // Copies the id into a string to label the failures of this row.
    SCOPED_TRACE(std::string(m.operator_id));
    EXPECT_EQ(m.operator_id, operator_id(row.op));
    EXPECT_EQ(m.scope, ProcessingOperatorScope::TraceLocal);
    EXPECT_EQ(m.compatibility, ProcessingLayoutCompatibility::AnyTraceMatrix);
    EXPECT_TRUE(m.capabilities.checkpoint_supported);
    // Only the operation that combines two volumes may claim a second input; for the other rows
    // the right side is false and the flag must be off.
    EXPECT_EQ(m.capabilities.secondary_volume_input_supported, std::holds_alternative<VolumeArithmetic>(row.op));
    EXPECT_EQ(json::to_compact(m.planner_hint_summary), row.hints);
    // The hints can be asked for directly or taken from the catalogue entry, and both routes must
    // agree. The JSON check above then covers the two together.
    EXPECT_EQ(planner_hints(row.op), m.planner_hint_summary);
    EXPECT_EQ(json::to_compact(m.dependency_profile_summary), row.summary);
  }
}

}  // namespace
}  // namespace quarvel_seismic::contracts::processing
