#pragma once
// The twelve trace-local operations: each transforms every trace on its own.
// The reader checks presence and JSON types only; parameter ranges are the
// processing engine's checks.

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/processing/operator_metadata.hpp"

namespace quarvel_seismic::contracts::processing {

enum class FrequencyPhaseMode { Zero };

constexpr auto json_enum(FrequencyPhaseMode*) {
  return quarvel_platform::json::enum_names<FrequencyPhaseMode>("FrequencyPhaseMode", {"zero"});
}

enum class FrequencyWindowShape { CosineTaper };

constexpr auto json_enum(FrequencyWindowShape*) {
  return quarvel_platform::json::enum_names<FrequencyWindowShape>("FrequencyWindowShape", {"cosine_taper"});
}

enum class TraceLocalVolumeArithmeticOperator { Add, Subtract, Multiply, Divide };

constexpr auto json_enum(TraceLocalVolumeArithmeticOperator*) {
  return quarvel_platform::json::enum_names<TraceLocalVolumeArithmeticOperator>(
      "TraceLocalVolumeArithmeticOperator", {"add", "subtract", "multiply", "divide"});
}

struct AmplitudeScalar {
  float factor = 0.0f;
  friend bool operator==(const AmplitudeScalar&, const AmplitudeScalar&) = default;
};
struct TraceRmsNormalize {
  static constexpr bool json_unit = true;
  friend bool operator==(const TraceRmsNormalize&, const TraceRmsNormalize&) = default;
};
struct AgcRms {
  float window_ms = 0.0f;
  friend bool operator==(const AgcRms&, const AgcRms&) = default;
};
struct PhaseRotation {
  float angle_degrees = 0.0f;
  friend bool operator==(const PhaseRotation&, const PhaseRotation&) = default;
};
struct Envelope {
  static constexpr bool json_unit = true;
  friend bool operator==(const Envelope&, const Envelope&) = default;
};
struct InstantaneousPhase {
  static constexpr bool json_unit = true;
  friend bool operator==(const InstantaneousPhase&, const InstantaneousPhase&) = default;
};
struct InstantaneousFrequency {
  static constexpr bool json_unit = true;
  friend bool operator==(const InstantaneousFrequency&, const InstantaneousFrequency&) = default;
};
struct Sweetness {
  static constexpr bool json_unit = true;
  friend bool operator==(const Sweetness&, const Sweetness&) = default;
};
struct LowpassFilter {
  float f3_hz = 0.0f;
  float f4_hz = 0.0f;
  FrequencyPhaseMode phase = FrequencyPhaseMode::Zero;
  FrequencyWindowShape window = FrequencyWindowShape::CosineTaper;
  friend bool operator==(const LowpassFilter&, const LowpassFilter&) = default;
};
struct HighpassFilter {
  float f1_hz = 0.0f;
  float f2_hz = 0.0f;
  FrequencyPhaseMode phase = FrequencyPhaseMode::Zero;
  FrequencyWindowShape window = FrequencyWindowShape::CosineTaper;
  friend bool operator==(const HighpassFilter&, const HighpassFilter&) = default;
};
struct BandpassFilter {
  float f1_hz = 0.0f;
  float f2_hz = 0.0f;
  float f3_hz = 0.0f;
  float f4_hz = 0.0f;
  FrequencyPhaseMode phase = FrequencyPhaseMode::Zero;
  FrequencyWindowShape window = FrequencyWindowShape::CosineTaper;
  friend bool operator==(const BandpassFilter&, const BandpassFilter&) = default;
};
struct VolumeArithmetic {
  TraceLocalVolumeArithmeticOperator operator_ = TraceLocalVolumeArithmeticOperator::Add;
  // File-system path of the second volume store.
  std::string secondary_store_path;
  friend bool operator==(const VolumeArithmetic&, const VolumeArithmetic&) = default;
};

constexpr auto json_record(AmplitudeScalar*) {
  using namespace quarvel_platform::json;
  return record<AmplitudeScalar>("variant TraceLocalProcessingOperation::AmplitudeScalar",
                                 field("factor", &AmplitudeScalar::factor));
}
constexpr auto json_record(AgcRms*) {
  using namespace quarvel_platform::json;
  return record<AgcRms>("variant TraceLocalProcessingOperation::AgcRms", field("window_ms", &AgcRms::window_ms));
}
constexpr auto json_record(PhaseRotation*) {
  using namespace quarvel_platform::json;
  return record<PhaseRotation>("variant TraceLocalProcessingOperation::PhaseRotation",
                               field("angle_degrees", &PhaseRotation::angle_degrees));
}
constexpr auto json_record(LowpassFilter*) {
  using namespace quarvel_platform::json;
  using F = LowpassFilter;
  return record<F>("variant TraceLocalProcessingOperation::LowpassFilter", field("f3_hz", &F::f3_hz),
                   field("f4_hz", &F::f4_hz), field("phase", &F::phase), field("window", &F::window));
}
constexpr auto json_record(HighpassFilter*) {
  using namespace quarvel_platform::json;
  using F = HighpassFilter;
  return record<F>("variant TraceLocalProcessingOperation::HighpassFilter", field("f1_hz", &F::f1_hz),
                   field("f2_hz", &F::f2_hz), field("phase", &F::phase), field("window", &F::window));
}
constexpr auto json_record(BandpassFilter*) {
  using namespace quarvel_platform::json;
  using F = BandpassFilter;
  return record<F>("variant TraceLocalProcessingOperation::BandpassFilter", field("f1_hz", &F::f1_hz),
                   field("f2_hz", &F::f2_hz), field("f3_hz", &F::f3_hz), field("f4_hz", &F::f4_hz),
                   field("phase", &F::phase), field("window", &F::window));
}
constexpr auto json_record(VolumeArithmetic*) {
  using namespace quarvel_platform::json;
  using V = VolumeArithmetic;
  return record<V>("variant TraceLocalProcessingOperation::VolumeArithmetic", field("operator", &V::operator_),
                   field("secondary_store_path", &V::secondary_store_path));
}

using TraceLocalProcessingOperation =
    std::variant<AmplitudeScalar, TraceRmsNormalize, AgcRms, PhaseRotation, Envelope, InstantaneousPhase,
                 InstantaneousFrequency, Sweetness, LowpassFilter, HighpassFilter, BandpassFilter,
                 VolumeArithmetic>;

// The JSON tag of each operation, which is also its operator identifier.
inline constexpr std::string_view kTraceLocalOperatorIds[] = {
    "amplitude_scalar",        "trace_rms_normalize", "agc_rms",        "phase_rotation",
    "envelope",                "instantaneous_phase", "instantaneous_frequency", "sweetness",
    "lowpass_filter",          "highpass_filter",     "bandpass_filter", "volume_arithmetic",
};
static_assert(std::size(kTraceLocalOperatorIds) == std::variant_size_v<TraceLocalProcessingOperation>);

constexpr auto json_variant(TraceLocalProcessingOperation*) {
  using namespace quarvel_platform::json;
  return variant_names<TraceLocalProcessingOperation>("TraceLocalProcessingOperation", Tagging::External,
                                                      kTraceLocalOperatorIds);
}

// The operation protocol.
std::string_view operator_id(const TraceLocalProcessingOperation& op);
ProcessingLayoutCompatibility compatibility(const TraceLocalProcessingOperation& op);
ProcessingOperatorScope scope(const TraceLocalProcessingOperation& op);
ProcessingOperatorDependencyProfile dependency_profile(const TraceLocalProcessingOperation& op);
// Fixed per operation, independent of its parameters.
ProcessingPlannerHintSummary planner_hints(const TraceLocalProcessingOperation& op);
ProcessingOperatorCatalogMetadata<quarvel_operators::TraceLocalProcessingCapabilities> catalog_metadata(
    const TraceLocalProcessingOperation& op);

}  // namespace quarvel_seismic::contracts::processing
