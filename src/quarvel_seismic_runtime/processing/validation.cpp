/*
 * Rejects a bad pipeline by throwing one message and accepts a good one by returning. The pipeline
 * and span entry points refuse an empty list, then pass the operations in order to
 * validate_operation, which checks parameters before the layout. Limits that depend on the
 * sampling are a separate step, validate_pipeline_for_sample_interval, which does not repeat the
 * range checks, so a filter is fully checked only after both. The predicates at the end look only
 * at the type of an operation, never at its parameters. No state is kept between calls.
 */
#include "quarvel_seismic_runtime/processing/validation.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic/contracts/processing/operator_metadata.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/secondary_inputs.hpp"

namespace quarvel_seismic_runtime::processing {

namespace {

namespace tl = quarvel_seismic::contracts::processing;
using quarvel_platform::json::plain_decimal_f32;

// The largest factor still accepted. Like the two limits below, it is also printed in the message,
// so the check and its text change together.
constexpr float kAmplitudeScalarMax = 10.0f;
constexpr float kAgcWindowMaxMs = 10000.0f;
constexpr float kPhaseRotationBound = 180.0f;

// Comes before the range checks, so that NaN or infinity is reported as such and not as a wrong
// order of corners.
void require_finite(std::string_view filter, std::string_view corner, float value) {
  if (!std::isfinite(value))
    fail(fmt::format("{} corner {} must be finite, found {}", filter, corner, plain_decimal_f32(value)));
}

// The low and high corner of a one-sided filter, named like "f3" and "f4".
void validate_corner_pair(std::string_view filter, std::string_view lo_name, std::string_view hi_name, float lo,
                          float hi) {
  // Both corners are tested for finiteness before any comparison: (1, inf) would otherwise pass as
  // an ordered pair.
  require_finite(filter, fmt::format("{}_hz", lo_name), lo);
  require_finite(filter, fmt::format("{}_hz", hi_name), hi);
  // Only the low corner needs a sign check, because lo <= hi then keeps the high one from being
  // negative. A low corner of -0.0 passes.
  if (!(lo >= 0.0f))
    fail(fmt::format("{} corner {}_hz must be >= 0.0, found {}", filter, lo_name, plain_decimal_f32(lo)));
  // Equal corners are allowed.
  if (!(lo <= hi))
    fail(fmt::format("{} corners must satisfy {} <= {}, found [{}, {}]", filter, lo_name, hi_name,
                     plain_decimal_f32(lo), plain_decimal_f32(hi)));
}

// Types without parameters, such as the envelope, match no branch and go straight to the layout
// check. A new type with parameters needs a branch here, or its values are accepted unread.
void validate_operation(const TraceLocalProcessingOperation& op, SeismicLayout layout) {
  if (const auto* s = std::get_if<tl::AmplitudeScalar>(&op)) {
    // Written as a negated range so that NaN fails too: each comparison with NaN is false, and the
    // negation turns that into an error. No separate finiteness check is needed, as infinity
    // exceeds the upper bound.
    if (!(s->factor >= 0.0f && s->factor <= kAmplitudeScalarMax))
      fail(fmt::format("amplitude scalar factor must be in [0.0, {}], found {}", plain_decimal_f32(kAmplitudeScalarMax),
                       plain_decimal_f32(s->factor)));
  } else if (const auto* b = std::get_if<tl::BandpassFilter>(&op)) {
    validate_bandpass_corners(b->f1_hz, b->f2_hz, b->f3_hz, b->f4_hz);
  } else if (const auto* l = std::get_if<tl::LowpassFilter>(&op)) {
    validate_lowpass_corners(l->f3_hz, l->f4_hz);
  } else if (const auto* h = std::get_if<tl::HighpassFilter>(&op)) {
    validate_highpass_corners(h->f1_hz, h->f2_hz);
  } else if (const auto* agc = std::get_if<tl::AgcRms>(&op)) {
    validate_agc_window(agc->window_ms);
  } else if (const auto* p = std::get_if<tl::PhaseRotation>(&op)) {
    validate_phase_rotation_angle(p->angle_degrees);
  } else if (const auto* v = std::get_if<tl::VolumeArithmetic>(&op)) {
    validate_secondary_store_path(v->secondary_store_path);
  }
  // Reached only with valid parameters, so an operation with both faults reports the parameter.
  const auto compat = tl::compatibility(op);
  if (!tl::supports_layout(compat, layout))
    fail(fmt::format("processing operator '{}' requires {}, found layout {}", tl::operator_id(op), tl::label(compat),
                     quarvel_seismic::printed_name(layout)));
}

[[noreturn]] void fail_empty() { fail("processing pipeline must contain at least one operator"); }

[[noreturn]] void fail_sample_interval(float ms) {
  fail(fmt::format("sample interval must be finite and > 0 ms, found {}", plain_decimal_f32(ms)));
}

// Stops at the first match and gives false for an empty list.
template <typename Pred>
bool any_of(OperationList ops, Pred pred) {
  for (const auto& op : ops)
    if (pred(op)) return true;
  return false;
}

}  // namespace

std::vector<TraceLocalProcessingOperation> trace_local_operations(const TraceLocalProcessingPipeline& pipeline) {
  std::vector<TraceLocalProcessingOperation> ops;
  ops.reserve(pipeline.steps.size());
  // Takes the operation alone; the rest of a step is not carried over.
  for (const auto& step : pipeline.steps) ops.push_back(step.operation);
  return ops;
}

void validate_processing_pipeline_for_layout(const TraceLocalProcessingPipeline& pipeline, SeismicLayout layout) {
  if (pipeline.steps.empty()) fail_empty();
  // Works on the steps in place instead of going through trace_local_operations, which would copy
  // every operation.
  for (const auto& step : pipeline.steps) validate_operation(step.operation, layout);
}

void validate_processing_pipeline(const TraceLocalProcessingPipeline& pipeline) {
  validate_processing_pipeline_for_layout(pipeline, SeismicLayout::PostStack3D);
}

void validate_pipeline_for_layout(OperationList operations, SeismicLayout layout) {
  if (operations.empty()) fail_empty();
  for (const auto& op : operations) validate_operation(op, layout);
}

void validate_pipeline(OperationList operations) {
  validate_pipeline_for_layout(operations, SeismicLayout::PostStack3D);
}

float nyquist_hz_for_sample_interval_ms(float ms) {
  // Without this check an interval of 0 would give an infinite limit that no corner exceeds, and a
  // NaN limit would make every comparison in the caller false.
  if (!(std::isfinite(ms) && ms > 0.0f)) fail_sample_interval(ms);
  // Half the sampling rate, 1 / (2 * dt), with dt in ms: 4 ms gives 125 Hz.
  return 500.0f / ms;
}

void validate_pipeline_for_sample_interval(OperationList operations, float sample_interval_ms) {
  // Leaves before the interval is read, so a pipeline of amplitude scalars passes even with an
  // interval of 0 or NaN.
  if (!pipeline_requires_sample_interval(operations)) return;
  // Also matters for pipelines without a filter: for AGC, instantaneous frequency and sweetness
  // the limit itself goes unused, but the call rejects a bad interval.
  const float nyquist = nyquist_hz_for_sample_interval_ms(sample_interval_ms);
  auto above = [&](std::string_view what, float corner) {
    // A corner exactly at the limit passes. NaN compares false here, so the corners must already
    // have been found finite.
    if (corner > nyquist)
      fail(fmt::format("{} must be <= Nyquist ({:.3f} Hz), found {}", what, nyquist, plain_decimal_f32(corner)));
  };
  for (const auto& op : operations) {
    // One corner per filter is enough, since the order established by the corner checks puts the
    // others at or below it.
    if (const auto* l = std::get_if<tl::LowpassFilter>(&op)) above("lowpass high corner f4_hz", l->f4_hz);
    else if (const auto* h = std::get_if<tl::HighpassFilter>(&op)) above("highpass pass corner f2_hz", h->f2_hz);
    else if (const auto* b = std::get_if<tl::BandpassFilter>(&op)) above("bandpass high corner f4_hz", b->f4_hz);
  }
}

void validate_lowpass_corners(float f3, float f4) { validate_corner_pair("lowpass", "f3", "f4", f3, f4); }

void validate_highpass_corners(float f1, float f2) { validate_corner_pair("highpass", "f1", "f2", f1, f2); }

// All four corners must be finite before sign and order are looked at. As the order is ascending,
// the sign check on f1 covers the rest.
void validate_bandpass_corners(float f1, float f2, float f3, float f4) {
  require_finite("bandpass", "f1_hz", f1);
  require_finite("bandpass", "f2_hz", f2);
  require_finite("bandpass", "f3_hz", f3);
  require_finite("bandpass", "f4_hz", f4);
  if (!(f1 >= 0.0f)) fail(fmt::format("bandpass corner f1_hz must be >= 0.0, found {}", plain_decimal_f32(f1)));
  if (!(f1 <= f2 && f2 <= f3 && f3 <= f4))
    fail(fmt::format("bandpass corners must satisfy f1 <= f2 <= f3 <= f4, found [{}, {}, {}, {}]",
                     plain_decimal_f32(f1), plain_decimal_f32(f2), plain_decimal_f32(f3), plain_decimal_f32(f4)));
}

void validate_agc_window(float window_ms) {
  // Kept apart from the range check so that an infinite window is reported as not finite.
  if (!std::isfinite(window_ms))
    fail(fmt::format("AGC window_ms must be finite, found {}", plain_decimal_f32(window_ms)));
  // Open at 0 and closed at the maximum: 0 and -0 fail, the smallest positive float and 10000
  // pass.
  if (!(window_ms > 0.0f && window_ms <= kAgcWindowMaxMs))
    fail(fmt::format("AGC window_ms must be in (0.0, {}], found {}", plain_decimal_f32(kAgcWindowMaxMs),
                     plain_decimal_f32(window_ms)));
}

void validate_phase_rotation_angle(float angle) {
  if (!std::isfinite(angle))
    fail(fmt::format("phase rotation angle_degrees must be finite, found {}", plain_decimal_f32(angle)));
  // Both ends are accepted, although -180 and 180 degrees are the same rotation.
  if (!(angle >= -kPhaseRotationBound && angle <= kPhaseRotationBound)) {
    const std::string bound = plain_decimal_f32(kPhaseRotationBound);
    fail(fmt::format("phase rotation angle_degrees must be in [-{}, {}], found {}", bound, bound,
                     plain_decimal_f32(angle)));
  }
}

// Lists the types that do need the interval, so a new type counts as not needing it until it is
// added here.
bool operation_requires_sample_interval(const TraceLocalProcessingOperation& op) {
  return std::holds_alternative<tl::AgcRms>(op) || std::holds_alternative<tl::InstantaneousFrequency>(op) ||
         std::holds_alternative<tl::Sweetness>(op) || std::holds_alternative<tl::LowpassFilter>(op) ||
         std::holds_alternative<tl::HighpassFilter>(op) || std::holds_alternative<tl::BandpassFilter>(op);
}

// Lists the exceptions, the other way round from the interval check: a new type counts as spectral
// until it is named here. The two classes are independent, as AGC needs the interval but no
// workspace and phase rotation the reverse.
bool operation_requires_spectral_workspace(const TraceLocalProcessingOperation& op) {
  return !(std::holds_alternative<tl::AmplitudeScalar>(op) || std::holds_alternative<tl::TraceRmsNormalize>(op) ||
           std::holds_alternative<tl::AgcRms>(op) || std::holds_alternative<tl::VolumeArithmetic>(op));
}

bool operation_requires_external_volume_inputs(const TraceLocalProcessingOperation& op) {
  return std::holds_alternative<tl::VolumeArithmetic>(op);
}

bool pipeline_requires_sample_interval(OperationList ops) { return any_of(ops, operation_requires_sample_interval); }
bool pipeline_requires_spectral_workspace(OperationList ops) {
  return any_of(ops, operation_requires_spectral_workspace);
}
bool pipeline_requires_external_volume_inputs(OperationList ops) {
  return any_of(ops, operation_requires_external_volume_inputs);
}

}  // namespace quarvel_seismic_runtime::processing
