/*
 * Defines the operations as plain parameter structs, gathers them in one variant and describes
 * their JSON form. The variant's index links the parts: a table expands the alternatives into
 * arrays of records and tags, the codec receives the tags by position, and the record lookup picks
 * by index. Structs with members have a json_record, the others a json_unit mark. Records and tags
 * are constexpr, so a missing record or a repeated tag stops the build rather than a run.
 */
#pragma once
// The twelve trace-local operations: each transforms every trace on its own.
// The reader checks presence and JSON types only; parameter ranges are the
// processing engine's checks. Each operation declares its record beside it
// (identifier, planner hints, help); the operation list is the one table,
// and the per-operation arrays are generated from it, in its order.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/processing/operator_metadata.hpp"

namespace quarvel_seismic::contracts::processing {

// What the engine declares once per operation, whatever its parameters: its
// identifier (also its JSON tag), its planner hints and its catalog help.
struct TraceLocalOperationRecord {
  // A view that owns nothing. The specialisations below point it at string literals, which live as
  // long as the program, so what operator_id returns stays valid after the operation is gone.
  std::string_view id;
  ProcessingPlannerHintSummary planner_hints;
  std::string_view short_help;
  // Long texts are split into adjacent literals, which join with nothing between them, so each
  // piece but the last carries its own trailing space.
  std::string_view help_markdown;
};

// Specialised beside each operation: an operation of the list without a
// record does not compile.
template <typename Operation>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord = [] {
  // The condition depends on Operation so that it fails only when this primary template is
  // instantiated; a plain false could be rejected as soon as the header is read. The operation
  // table below triggers it for an alternative without a specialisation.
  static_assert(sizeof(Operation) == 0, "a trace-local operation declares its kTraceLocalRecord specialisation");
  return TraceLocalOperationRecord{};
}();

// Every trace-local operation runs by tile groups, needs no full volume and
// is checkpoint safe; they differ in cost.
namespace trace_local_hints {
using P = ProcessingPlannerPartitioningHint;
using C = ProcessingPlannerCostClass;
using E = ProcessingPlannerParallelEfficiencyClass;
// Arguments go by position: requires_full_volume, checkpoint_safe, three cost classes with I/O as
// the third, then parallel efficiency. Only AmplitudeScalar uses this all-low set.
inline constexpr auto kScaling = planner_hint_summary(P::TileGroup, false, true, C::Low, C::Low, C::Low, E::High);
inline constexpr auto kBalancing =
    planner_hint_summary(P::TileGroup, false, true, C::Medium, C::Medium, C::Low, E::High);
// Shared by the four analytic-signal attributes and the three filters, and the only set with
// medium parallel efficiency.
inline constexpr auto kSpectral =
    planner_hint_summary(P::TileGroup, false, true, C::Medium, C::High, C::Low, E::Medium);
// The only set with a medium I/O cost, for the operation that takes a second volume.
inline constexpr auto kTwoVolume =
    planner_hint_summary(P::TileGroup, false, true, C::Medium, C::Medium, C::Medium, E::High);
}  // namespace trace_local_hints

enum class FrequencyPhaseMode { Zero };

// Names go by position in the enumerator list, so a new mode needs its name at the matching place
// here.
constexpr auto json_enum(FrequencyPhaseMode*) {
  return quarvel_platform::json::enum_names<FrequencyPhaseMode>("FrequencyPhaseMode", {"zero"});
}

enum class FrequencyWindowShape { CosineTaper };

constexpr auto json_enum(FrequencyWindowShape*) {
  return quarvel_platform::json::enum_names<FrequencyWindowShape>("FrequencyWindowShape", {"cosine_taper"});
}

enum class TraceLocalVolumeArithmeticOperator { Add, Subtract, Multiply, Divide };

// The order must follow the enumerators: swapping two names would still compile but exchange the
// meaning of, say, "subtract" and "divide" in the JSON.
constexpr auto json_enum(TraceLocalVolumeArithmeticOperator*) {
  return quarvel_platform::json::enum_names<TraceLocalVolumeArithmeticOperator>(
      "TraceLocalVolumeArithmeticOperator", {"add", "subtract", "multiply", "divide"});
}

struct AmplitudeScalar {
  float factor = 0.0f;
  // Compares member by member under float rules: a NaN factor is unequal even to itself, while 0.0
  // and -0.0 are equal.
  friend bool operator==(const AmplitudeScalar&, const AmplitudeScalar&) = default;
};

// A specialisation has to stand before the first use that would instantiate the primary template,
// here the operation table further down. The designated initialisers must keep the member order of
// the record.
template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<AmplitudeScalar> = {
    .id = "amplitude_scalar",
    .planner_hints = trace_local_hints::kScaling,
    .short_help = "Scale each trace by a constant amplitude factor.",
    .help_markdown =
        "Amplitude Scalar is a trace-preserving conditioning step. Use it when you need predictable linear scaling "
        "before later spectral or attribute operations.",
};

struct TraceRmsNormalize {
  // Takes the place of a json_record: the five operations without parameters carry this mark and
  // have no record function below.
  static constexpr bool json_unit = true;
  // With no members to compare, two of these are always equal, so comparing two operations comes
  // down to whether both hold this alternative.
  friend bool operator==(const TraceRmsNormalize&, const TraceRmsNormalize&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<TraceRmsNormalize> = {
    .id = "trace_rms_normalize",
    .planner_hints = trace_local_hints::kBalancing,
    .short_help = "Normalize each trace to unit RMS amplitude.",
    .help_markdown =
        "Trace RMS Normalize balances traces independently by their RMS amplitude. This is useful for visual "
        "balancing, but it is not amplitude preserving.",
};

struct AgcRms {
  // The one trace-local parameter that reaches the dependency profile, as the size of its bounded
  // window.
  float window_ms = 0.0f;
  friend bool operator==(const AgcRms&, const AgcRms&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<AgcRms> = {
    .id = "agc_rms",
    .planner_hints = trace_local_hints::kBalancing,
    .short_help = "Apply centered moving-window RMS automatic gain control.",
    .help_markdown = "RMS AGC boosts weaker events and suppresses stronger events within a local window. Treat it as "
                     "conditioning rather than amplitude-faithful processing.",
};

struct PhaseRotation {
  // The angle is kept as given: 370 is not reduced to 10, so the two compare as different
  // operations.
  float angle_degrees = 0.0f;
  friend bool operator==(const PhaseRotation&, const PhaseRotation&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<PhaseRotation> = {
    .id = "phase_rotation",
    .planner_hints = trace_local_hints::kBalancing,
    .short_help = "Rotate trace phase by a constant angle in degrees.",
    .help_markdown =
        "Phase Rotation changes wavelet character without changing the amplitude spectrum magnitude. Use it for "
        "phase testing or alignment workflows.",
};

struct Envelope {
  static constexpr bool json_unit = true;
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<Envelope> = {
    .id = "envelope",
    .planner_hints = trace_local_hints::kSpectral,
    .short_help = "Compute analytic-trace magnitude.",
    .help_markdown =
        "Envelope returns the magnitude of the analytic signal derived from the trace and its Hilbert transform. It "
        "is commonly used as a reflection-strength style attribute.",
};

struct InstantaneousPhase {
  static constexpr bool json_unit = true;
  friend bool operator==(const InstantaneousPhase&, const InstantaneousPhase&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<InstantaneousPhase> = {
    .id = "instantaneous_phase",
    .planner_hints = trace_local_hints::kSpectral,
    .short_help = "Compute wrapped analytic-trace phase in degrees.",
    .help_markdown =
        "Instantaneous Phase reports the wrapped phase of the analytic signal over [-180, 180]. It is useful for "
        "phase character and continuity work.",
};

struct InstantaneousFrequency {
  static constexpr bool json_unit = true;
  friend bool operator==(const InstantaneousFrequency&, const InstantaneousFrequency&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<InstantaneousFrequency> = {
    .id = "instantaneous_frequency",
    .planner_hints = trace_local_hints::kSpectral,
    .short_help = "Compute stabilized analytic-signal instantaneous frequency.",
    .help_markdown =
        "Instantaneous Frequency estimates local apparent frequency in Hz from the analytic signal. Real seismic "
        "data can still produce noisy or negative values.",
};

struct Sweetness {
  static constexpr bool json_unit = true;
  friend bool operator==(const Sweetness&, const Sweetness&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<Sweetness> = {
    .id = "sweetness",
    .planner_hints = trace_local_hints::kSpectral,
    .short_help = "Compute sweetness from envelope and instantaneous frequency.",
    .help_markdown =
        "Sweetness combines reflection strength with a stabilized frequency measure. It highlights strong "
        "low-frequency responses and is sensitive to the stability floor applied to instantaneous frequency.",
};

struct LowpassFilter {
  // Carries only the upper pair of BandpassFilter's corners, so a corner has the same key in both;
  // HighpassFilter carries the lower pair.
  float f3_hz = 0.0f;
  float f4_hz = 0.0f;
  FrequencyPhaseMode phase = FrequencyPhaseMode::Zero;
  FrequencyWindowShape window = FrequencyWindowShape::CosineTaper;
  friend bool operator==(const LowpassFilter&, const LowpassFilter&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<LowpassFilter> = {
    .id = "lowpass_filter",
    .planner_hints = trace_local_hints::kSpectral,
    .short_help = "Apply a zero-phase FFT lowpass with a cosine taper.",
    .help_markdown =
        "Lowpass Filter attenuates frequencies above the high-cut transition. The current runtime uses zero-phase "
        "spectral filtering with cosine tapering.",
};

struct HighpassFilter {
  float f1_hz = 0.0f;
  float f2_hz = 0.0f;
  FrequencyPhaseMode phase = FrequencyPhaseMode::Zero;
  FrequencyWindowShape window = FrequencyWindowShape::CosineTaper;
  friend bool operator==(const HighpassFilter&, const HighpassFilter&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<HighpassFilter> = {
    .id = "highpass_filter",
    .planner_hints = trace_local_hints::kSpectral,
    .short_help = "Apply a zero-phase FFT highpass with a cosine taper.",
    .help_markdown =
        "Highpass Filter attenuates low frequencies and drift below the low-cut transition. The current runtime "
        "uses zero-phase spectral filtering with cosine tapering.",
};

struct BandpassFilter {
  // Nothing here keeps the four in rising order; corners of 60, 50, 10 and 5 Hz are held and
  // compared like any others.
  float f1_hz = 0.0f;
  float f2_hz = 0.0f;
  float f3_hz = 0.0f;
  float f4_hz = 0.0f;
  FrequencyPhaseMode phase = FrequencyPhaseMode::Zero;
  FrequencyWindowShape window = FrequencyWindowShape::CosineTaper;
  friend bool operator==(const BandpassFilter&, const BandpassFilter&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<BandpassFilter> = {
    .id = "bandpass_filter",
    .planner_hints = trace_local_hints::kSpectral,
    .short_help = "Apply a zero-phase FFT bandpass with cosine tapers.",
    .help_markdown =
        "Bandpass Filter preserves energy inside the pass band and tapers both low-cut and high-cut transitions. "
        "Corner ordering must remain physically valid for the sample rate.",
};

// The only operation with a string member, so copying an operation may allocate; the functions
// below take it by const reference.
struct VolumeArithmetic {
  // The trailing underscore is needed because operator is a C++ keyword; the JSON key is plain
  // "operator".
  TraceLocalVolumeArithmeticOperator operator_ = TraceLocalVolumeArithmeticOperator::Add;
  // File-system path of the second volume store.
  std::string secondary_store_path;
  friend bool operator==(const VolumeArithmetic&, const VolumeArithmetic&) = default;
};

template <>
inline constexpr TraceLocalOperationRecord kTraceLocalRecord<VolumeArithmetic> = {
    .id = "volume_arithmetic",
    .planner_hints = trace_local_hints::kTwoVolume,
    .short_help = "Combine the active volume with a second compatible volume sample by sample.",
    .help_markdown =
        "Volume Arithmetic is still trace-local, but it requires a second geometry-compatible post-stack volume. "
        "Use it for difference, sum, product, or ratio style workflows.",
};

constexpr auto json_record(AmplitudeScalar*) {
  using namespace quarvel_platform::json;
  // The record name turns up in the reader's error messages, so it spells out both the variant and
  // the alternative.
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
  // Fields are written in this order and the array form is read by it, so reordering them changes
  // the format. A plain field must be present on reading; the member defaults above serve C++ code
  // and do not fill in a missing phase or window.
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
                 InstantaneousFrequency, Sweetness, LowpassFilter, HighpassFilter, BandpassFilter, VolumeArithmetic>;

namespace detail {
// Declared without a definition, so using it with a type other than a std::variant does not
// compile.
template <typename Operations>
struct TraceLocalOperationTable;
template <typename... Operation>
struct TraceLocalOperationTable<std::variant<Operation...>> {
  // Pack expansion keeps the order of the alternatives, so records[i] describes the alternative
  // with index i: index 2 is AgcRms, and records[2].id is "agc_rms". Naming each record here also
  // applies the missing-record check to the whole list.
  static constexpr TraceLocalOperationRecord records[] = {kTraceLocalRecord<Operation>...};
  static constexpr std::string_view ids[] = {kTraceLocalRecord<Operation>.id...};
};

// Compares each identifier with those before it, 66 pairs for the twelve operations. It is
// constexpr so that the static_assert below can run it during the build. An empty list passes.
constexpr bool distinct_nonempty(std::span<const std::string_view> ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i].empty()) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (ids[i] == ids[j]) return false;
  }
  return true;
}
}  // namespace detail

// The records, in the order of the operations.
inline constexpr const auto& kTraceLocalRecords =
    detail::TraceLocalOperationTable<TraceLocalProcessingOperation>::records;
// The JSON tag of each operation, which is also its operator identifier.
inline constexpr const auto& kTraceLocalOperatorIds =
    detail::TraceLocalOperationTable<TraceLocalProcessingOperation>::ids;
// The identifiers double as JSON tags, so two alike would leave no way to tell which operation is
// meant.
static_assert(detail::distinct_nonempty(kTraceLocalOperatorIds));

constexpr auto json_variant(TraceLocalProcessingOperation*) {
  using namespace quarvel_platform::json;
  // Tags are matched to alternatives by position, which holds because the tag array is generated
  // from this same variant type.
  return variant_names<TraceLocalProcessingOperation>("TraceLocalProcessingOperation", Tagging::External,
                                                      kTraceLocalOperatorIds);
}

// The reference is to a static table, so it outlives op. The variant must hold an alternative: one
// left valueless by an exception has the index variant_npos, which is no place in the table.
constexpr const TraceLocalOperationRecord& operation_record(const TraceLocalProcessingOperation& op) {
  return kTraceLocalRecords[op.index()];
}

// The operation protocol.
std::string_view operator_id(const TraceLocalProcessingOperation& op);
// The answer is AnyTraceMatrix for each operation, where the subvolume crop answers PostStackOnly.
ProcessingLayoutCompatibility compatibility(const TraceLocalProcessingOperation& op);
ProcessingOperatorScope scope(const TraceLocalProcessingOperation& op);
// Both radii are zero throughout; the sample dependency varies with the operation, and
// VolumeArithmetic alone changes the spatial one.
ProcessingOperatorDependencyProfile dependency_profile(const TraceLocalProcessingOperation& op);
// Fixed per operation, independent of its parameters.
ProcessingPlannerHintSummary planner_hints(const TraceLocalProcessingOperation& op);
// Collects the answers of the functions above in one value, with the dependency profile reduced to
// its summary form.
ProcessingOperatorCatalogMetadata<quarvel_operators::TraceLocalProcessingCapabilities> catalog_metadata(
    const TraceLocalProcessingOperation& op);

}  // namespace quarvel_seismic::contracts::processing
