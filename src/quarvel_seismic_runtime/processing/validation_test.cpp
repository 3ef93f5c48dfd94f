/*
 * Fixes the verdict and the exact wording of the pipeline checks. Tables pair a list of operations
 * with a layout or a sample interval and the full text expected from error_text, so the number
 * format and the order of the checks are tested along with the limits. Each row of the layout
 * table runs through both the span and the pipeline form, which must agree. The last test checks
 * the classification of operation types against lists of operator ids.
 */
#include "quarvel_seismic_runtime/processing/validation.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {
namespace validation_test {

namespace tl = quarvel_seismic::contracts::processing;
using testing::error_text;
using Ops = std::vector<TraceLocalProcessingOperation>;

// NaN is false in every ordered comparison, so the rows using it catch a range check written in a
// form that lets it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Stands for an accepted input in the expected column and must equal what error_text returns when
// nothing is thrown.
const std::string kOk = "<no error>";

// This helper and the ones below fill the fields by position, so the arguments must keep the order
// in which the structs declare them.
tl::LowpassFilter lowpass(float f3, float f4) { return {f3, f4}; }
tl::HighpassFilter highpass(float f1, float f2) { return {f1, f2}; }
tl::BandpassFilter bandpass(float f1, float f2, float f3, float f4) { return {f1, f2, f3, f4}; }
// The operator is fixed to Add because the rows vary only the path.
tl::VolumeArithmetic arithmetic(std::string path) { return {tl::TraceLocalVolumeArithmeticOperator::Add, path}; }

// Covers what can be checked without a sample interval: an empty list, parameter ranges, layouts,
// and which fault is reported when there are several.
TEST(PipelineValidation, OperationsAgainstLayoutTable) {
  struct Case {
    Ops ops;
    SeismicLayout layout;
    // The whole message and not a part of it, so any change of wording in the checks has to be
    // made here as well.
    std::string expected;
  };
  const auto post = SeismicLayout::PostStack3D;
  const auto unstructured = SeismicLayout::UnstructuredTraceCollection;
  // Limits are tested from both sides: 10 passes and 10.000001, the next float above it, fails;
  // the same goes for 10000 and 10000.001. Rows with two faults fix the order of the checks:
  // lowpass(NaN, inf) names f3_hz, and lowpass(-1, -5) reports the sign although the order is
  // wrong too. Negative zero passes where 0 is allowed, while the AGC window rejects it and prints
  // it as -0. The factor 3e38 must be printed in full digits, without an exponent.
  const std::vector<Case> cases = {
      {{}, post, "processing pipeline must contain at least one operator"},
      {{tl::AmplitudeScalar{10.0f}}, post, kOk},
      {{tl::AmplitudeScalar{0.0f}}, post, kOk},
      {{tl::AmplitudeScalar{-0.0f}}, post, kOk},
      {{tl::AmplitudeScalar{10.000001f}}, post, "amplitude scalar factor must be in [0.0, 10], found 10.000001"},
      {{tl::AmplitudeScalar{-1.0f}}, post, "amplitude scalar factor must be in [0.0, 10], found -1"},
      {{tl::AmplitudeScalar{kNaN}}, post, "amplitude scalar factor must be in [0.0, 10], found NaN"},
      {{tl::AmplitudeScalar{kInf}}, post, "amplitude scalar factor must be in [0.0, 10], found inf"},
      {{tl::AmplitudeScalar{1e-7f}}, post, kOk},
      {{tl::AmplitudeScalar{3e38f}},
       post,
       "amplitude scalar factor must be in [0.0, 10], found 300000000000000000000000000000000000000"},
      {{tl::AgcRms{10000.0f}}, post, kOk},
      {{tl::AgcRms{0.0f}}, post, "AGC window_ms must be in (0.0, 10000], found 0"},
      {{tl::AgcRms{-0.0f}}, post, "AGC window_ms must be in (0.0, 10000], found -0"},
      {{tl::AgcRms{10000.001f}}, post, "AGC window_ms must be in (0.0, 10000], found 10000.001"},
      {{tl::AgcRms{kInf}}, post, "AGC window_ms must be finite, found inf"},
      {{tl::AgcRms{-kInf}}, post, "AGC window_ms must be finite, found -inf"},
      {{tl::AgcRms{kNaN}}, post, "AGC window_ms must be finite, found NaN"},
      {{tl::PhaseRotation{180.0f}}, post, kOk},
      {{tl::PhaseRotation{-180.0f}}, post, kOk},
      {{tl::PhaseRotation{180.5f}}, post, "phase rotation angle_degrees must be in [-180, 180], found 180.5"},
      {{tl::PhaseRotation{-180.5f}}, post, "phase rotation angle_degrees must be in [-180, 180], found -180.5"},
      {{tl::PhaseRotation{kNaN}}, post, "phase rotation angle_degrees must be finite, found NaN"},
      {{lowpass(30.0f, 30.0f)}, post, kOk},
      {{lowpass(0.0f, 10.0f)}, post, kOk},
      {{lowpass(-0.0f, 10.0f)}, post, kOk},
      {{lowpass(kNaN, kInf)}, post, "lowpass corner f3_hz must be finite, found NaN"},
      {{lowpass(1.0f, kInf)}, post, "lowpass corner f4_hz must be finite, found inf"},
      {{lowpass(-1.0f, -5.0f)}, post, "lowpass corner f3_hz must be >= 0.0, found -1"},
      {{lowpass(40.0f, 30.5f)}, post, "lowpass corners must satisfy f3 <= f4, found [40, 30.5]"},
      {{highpass(5.0f, 5.0f)}, post, kOk},
      {{highpass(-kInf, 2.0f)}, post, "highpass corner f1_hz must be finite, found -inf"},
      {{highpass(2.0f, kNaN)}, post, "highpass corner f2_hz must be finite, found NaN"},
      {{highpass(-0.5f, 2.0f)}, post, "highpass corner f1_hz must be >= 0.0, found -0.5"},
      {{highpass(3.0f, 2.0f)}, post, "highpass corners must satisfy f1 <= f2, found [3, 2]"},
      {{bandpass(10.0f, 10.0f, 10.0f, 10.0f)}, post, kOk},
      {{bandpass(kNaN, 1.0f, 2.0f, 3.0f)}, post, "bandpass corner f1_hz must be finite, found NaN"},
      {{bandpass(1.0f, kInf, 2.0f, 3.0f)}, post, "bandpass corner f2_hz must be finite, found inf"},
      {{bandpass(1.0f, 2.0f, kNaN, 3.0f)}, post, "bandpass corner f3_hz must be finite, found NaN"},
      {{bandpass(1.0f, 2.0f, 3.0f, -kInf)}, post, "bandpass corner f4_hz must be finite, found -inf"},
      {{bandpass(-1.0f, 2.0f, 3.0f, 4.0f)}, post, "bandpass corner f1_hz must be >= 0.0, found -1"},
      // clang-format off
      {{bandpass(3.0f, 2.0f, 3.0f, 4.0f)}, post, "bandpass corners must satisfy f1 <= f2 <= f3 <= f4, found [3, 2, 3, 4]"},
      {{bandpass(1.0f, 3.0f, 2.0f, 4.0f)}, post, "bandpass corners must satisfy f1 <= f2 <= f3 <= f4, found [1, 3, 2, 4]"},
      {{bandpass(1.0f, 2.0f, 4.0f, 3.0f)}, post, "bandpass corners must satisfy f1 <= f2 <= f3 <= f4, found [1, 2, 4, 3]"},
      // clang-format on
      {{arithmetic("  \t ")}, post, "volume arithmetic secondary_store_path must not be empty"},
      {{arithmetic("")}, post, "volume arithmetic secondary_store_path must not be empty"},
      {{arithmetic(" other.qmvol ")}, post, kOk},
      // Every layout but the unstructured collection.
      {{tl::Envelope{}}, SeismicLayout::PreStack3DOffset, kOk},
      {{tl::Envelope{}}, SeismicLayout::CmpGatherSet, kOk},
      {{tl::Envelope{}},
       unstructured,
       "processing operator 'envelope' requires any trace matrix, found layout UnstructuredTraceCollection"},
      {{tl::TraceRmsNormalize{}},
       unstructured,
       "processing operator 'trace_rms_normalize' requires any trace matrix, found layout "
       "UnstructuredTraceCollection"},
      {{arithmetic("x")},
       unstructured,
       "processing operator 'volume_arithmetic' requires any trace matrix, found layout UnstructuredTraceCollection"},
      // The parameter is reported before the layout.
      {{tl::AgcRms{0.0f}}, unstructured, "AGC window_ms must be in (0.0, 10000], found 0"},
      // Of two faults, the earlier one.
      {{tl::Sweetness{}, tl::AmplitudeScalar{11.0f}, tl::AgcRms{0.0f}},
       post,
       "amplitude scalar factor must be in [0.0, 10], found 11"},
      {{tl::AgcRms{0.0f}, tl::AmplitudeScalar{11.0f}}, post, "AGC window_ms must be in (0.0, 10000], found 0"},
      {{tl::Envelope{}, tl::AmplitudeScalar{11.0f}},
       unstructured,
       "processing operator 'envelope' requires any trace matrix, found layout UnstructuredTraceCollection"},
  };
  for (const auto& c : cases) {
    // Adds the expected text to any failure in this pass of the loop, which helps to find the row,
    // as the loop itself prints no index.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(error_text([&] { validate_pipeline_for_layout(c.ops, c.layout); }), c.expected);
    // The pipeline form gives the same verdict.
    TraceLocalProcessingPipeline p;
    // The flag beside the operation is the same for every step, since the validation reads nothing
    // but the operation.
    for (const auto& op : c.ops) p.steps.push_back({op, false});
    EXPECT_EQ(error_text([&] { validate_processing_pipeline_for_layout(p, c.layout); }), c.expected);
    // Uses the pipeline just built to check the copying as well, including its order and the empty
    // list.
    const auto copied = trace_local_operations(p);
    // Must stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(copied.size(), c.ops.size());
    // Compares which type each operation holds, not its parameter values.
    for (std::size_t i = 0; i < copied.size(); ++i) EXPECT_EQ(copied[i].index(), c.ops[i].index());
    // The two short forms take no layout and use PostStack3D, so only rows with that layout can
    // expect the same text from them.
    if (c.layout == post) {
      EXPECT_EQ(error_text([&] { validate_pipeline(c.ops); }), c.expected);
      EXPECT_EQ(error_text([&] { validate_processing_pipeline(p); }), c.expected);
    }
  }
}

// Covers the second step of validation, which compares filter corners with the Nyquist frequency
// and rejects an unusable interval.
TEST(PipelineValidation, SampleIntervalTable) {
  struct Case {
    Ops ops;
    // In milliseconds; 4 gives a limit of 125 Hz.
    float dt;
    std::string expected;
  };
  // A corner at the limit passes and one above it fails: at 4 ms, 125 against 125.5 Hz. At 3 ms
  // the limit is 500 / 3, and 166.66667f is the very float that this division gives, so it still
  // passes. The message rounds the limit to three decimals but prints the corner in its shortest
  // form. In the last row the second and third operations are both too high, and the earlier one,
  // at 130 Hz, is reported.
  const std::vector<Case> cases = {
      // The interval is read only when an operation needs it.
      {{tl::AmplitudeScalar{1.0f}}, 0.0f, kOk},
      {{tl::AmplitudeScalar{1.0f}, tl::Envelope{}, tl::PhaseRotation{9.0f}}, kNaN, kOk},
      {{tl::AmplitudeScalar{1.0f}, tl::AgcRms{100.0f}}, 0.0f, "sample interval must be finite and > 0 ms, found 0"},
      {{tl::AgcRms{100.0f}}, -0.0f, "sample interval must be finite and > 0 ms, found -0"},
      {{tl::InstantaneousFrequency{}}, kNaN, "sample interval must be finite and > 0 ms, found NaN"},
      {{tl::Sweetness{}}, kInf, "sample interval must be finite and > 0 ms, found inf"},
      {{lowpass(1.0f, 2.0f)}, -4.0f, "sample interval must be finite and > 0 ms, found -4"},
      {{lowpass(100.0f, 125.0f)}, 4.0f, kOk},
      {{lowpass(100.0f, 125.5f)}, 4.0f, "lowpass high corner f4_hz must be <= Nyquist (125.000 Hz), found 125.5"},
      {{highpass(100.0f, 125.0f)}, 4.0f, kOk},
      {{highpass(100.0f, 126.0f)}, 4.0f, "highpass pass corner f2_hz must be <= Nyquist (125.000 Hz), found 126"},
      {{bandpass(1.0f, 2.0f, 3.0f, 166.66667f)}, 3.0f, kOk},
      {{bandpass(1.0f, 2.0f, 3.0f, 167.0f)},
       3.0f,
       "bandpass high corner f4_hz must be <= Nyquist (166.667 Hz), found 167"},
      // Only the highest corner is compared.
      {{bandpass(200.0f, 200.0f, 200.0f, 200.0f)},
       4.0f,
       "bandpass high corner f4_hz must be <= Nyquist (125.000 Hz), found 200"},
      {{lowpass(1.0f, 2.0f), highpass(1.0f, 130.0f), lowpass(1.0f, 140.0f)},
       4.0f,
       "highpass pass corner f2_hz must be <= Nyquist (125.000 Hz), found 130"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Calls the interval step alone, without the range checks that come before it in a full
    // validation.
    EXPECT_EQ(error_text([&] { validate_pipeline_for_sample_interval(c.ops, c.dt); }), c.expected);
  }
}

TEST(PipelineValidation, NyquistAndSingleChecks) {
  EXPECT_EQ(nyquist_hz_for_sample_interval_ms(4.0f), 125.0f);
  EXPECT_EQ(nyquist_hz_for_sample_interval_ms(2.0f), 250.0f);
  // 500 / 3 has no exact float value. Exact equality still holds because the test performs the
  // same float division as the function.
  EXPECT_EQ(nyquist_hz_for_sample_interval_ms(3.0f), 500.0f / 3.0f);
  // Negative infinity fails on finiteness and on sign alike, and one message covers both.
  EXPECT_EQ(error_text([] { nyquist_hz_for_sample_interval_ms(-kInf); }),
            "sample interval must be finite and > 0 ms, found -inf");
  // The literal rounds to the smallest positive float, about 1.4e-45, which is still above the
  // open lower bound of 0.
  EXPECT_EQ(error_text([] { validate_agc_window(1e-45f); }), kOk);
  EXPECT_EQ(error_text([] { validate_phase_rotation_angle(-0.0f); }), kOk);
  // Zero satisfies both the sign check and the order, as equal corners are allowed.
  EXPECT_EQ(error_text([] { validate_lowpass_corners(0.0f, 0.0f); }), kOk);
}

// Checks the three classes for each operation type in the list, one at a time, then for an empty
// and a mixed list.
TEST(PipelineValidation, Predicates) {
  // Default parameters will do, even where validation would refuse them, because the predicates
  // look only at the type held. The list is kept by hand, so a new operation type is not tested
  // until it is added here.
  const Ops every = {tl::AmplitudeScalar{},        tl::TraceRmsNormalize{}, tl::AgcRms{},
                     tl::PhaseRotation{},          tl::Envelope{},          tl::InstantaneousPhase{},
                     tl::InstantaneousFrequency{}, tl::Sweetness{},         tl::LowpassFilter{},
                     tl::HighpassFilter{},         tl::BandpassFilter{},    tl::VolumeArithmetic{}};
  // Written as operator ids and not as types, so the expectation does not share the type lists of
  // the code it checks. An id missing from this list means that the predicate must be false.
  const std::vector<std::string> interval = {"agc_rms",        "instantaneous_frequency", "sweetness",
                                             "lowpass_filter", "highpass_filter",         "bandpass_filter"};
  // Differs from the list above in both directions: AGC is absent, while phase rotation, envelope
  // and instantaneous phase are added.
  const std::vector<std::string> spectral = {"phase_rotation",          "envelope",       "instantaneous_phase",
                                             "instantaneous_frequency", "sweetness",      "lowpass_filter",
                                             "highpass_filter",         "bandpass_filter"};
  auto contains = [](const std::vector<std::string>& v, std::string_view id) {
    return std::find(v.begin(), v.end(), id) != v.end();
  };
  for (const auto& op : every) {
    const std::string id(tl::operator_id(op));
    // A list of one sends the operation through the pipeline form and, inside it, through the
    // predicate for a single operation, so both are tested at once.
    const Ops one = {op};
    EXPECT_EQ(pipeline_requires_sample_interval(one), contains(interval, id)) << id;
    EXPECT_EQ(pipeline_requires_spectral_workspace(one), contains(spectral, id)) << id;
    // Volume arithmetic is the one type in the list for which this may be true.
    EXPECT_EQ(pipeline_requires_external_volume_inputs(one), id == "volume_arithmetic") << id;
  }
  // With no operations nothing can need the interval. The temporary list lives until the end of
  // the statement, so the span made from it stays valid during the call.
  EXPECT_FALSE(pipeline_requires_sample_interval(Ops{}));
  // The first operation does not need the workspace and the second does, so the search has to go
  // on past a negative answer.
  EXPECT_TRUE(pipeline_requires_spectral_workspace(Ops{tl::AmplitudeScalar{}, tl::Envelope{}}));
}

}  // namespace validation_test
}  // namespace
}  // namespace quarvel_seismic_runtime::processing
