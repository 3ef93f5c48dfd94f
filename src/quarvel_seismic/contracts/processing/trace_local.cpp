#include "quarvel_seismic/contracts/processing/trace_local.hpp"

namespace quarvel_seismic::contracts::processing {

namespace {

using P = ProcessingPlannerPartitioningHint;
using C = ProcessingPlannerCostClass;
using E = ProcessingPlannerParallelEfficiencyClass;

constexpr ProcessingPlannerHintSummary kSpectralHints =
    planner_hint_summary(P::TileGroup, false, true, C::Medium, C::High, C::Low, E::Medium);
constexpr ProcessingPlannerHintSummary kBalancingHints =
    planner_hint_summary(P::TileGroup, false, true, C::Medium, C::Medium, C::Low, E::High);

// In the order of the operations.
constexpr ProcessingPlannerHintSummary kTraceLocalPlannerHints[] = {
    planner_hint_summary(P::TileGroup, false, true, C::Low, C::Low, C::Low, E::High),  // amplitude_scalar
    kBalancingHints,                                                                     // trace_rms_normalize
    kBalancingHints,                                                                     // agc_rms
    kBalancingHints,                                                                     // phase_rotation
    kSpectralHints,                                                                      // envelope
    kSpectralHints,                                                                      // instantaneous_phase
    kSpectralHints,                                                                      // instantaneous_frequency
    kSpectralHints,                                                                      // sweetness
    kSpectralHints,                                                                      // lowpass_filter
    kSpectralHints,                                                                      // highpass_filter
    kSpectralHints,                                                                      // bandpass_filter
    planner_hint_summary(P::TileGroup, false, true, C::Medium, C::Medium, C::Medium, E::High),  // volume_arithmetic
};
static_assert(std::size(kTraceLocalPlannerHints) == std::variant_size_v<TraceLocalProcessingOperation>);

}  // namespace

std::string_view operator_id(const TraceLocalProcessingOperation& op) { return kTraceLocalOperatorIds[op.index()]; }

ProcessingLayoutCompatibility compatibility(const TraceLocalProcessingOperation&) {
  return ProcessingLayoutCompatibility::AnyTraceMatrix;
}

ProcessingOperatorScope scope(const TraceLocalProcessingOperation&) { return ProcessingOperatorScope::TraceLocal; }

ProcessingOperatorDependencyProfile dependency_profile(const TraceLocalProcessingOperation& op) {
  ProcessingOperatorDependencyProfile p;
  p.deterministic = true;
  p.inline_radius = 0;
  p.crossline_radius = 0;
  p.same_section_ephemeral_reuse_safe = true;
  p.spatial_dependency = ProcessingSpatialDependency::SingleTrace;
  if (std::holds_alternative<AmplitudeScalar>(op)) {
    p.sample_dependency = PointwiseDependency{};
  } else if (const auto* agc = std::get_if<AgcRms>(&op)) {
    p.sample_dependency = BoundedWindowDependency{agc->window_ms};
  } else if (std::holds_alternative<VolumeArithmetic>(op)) {
    p.sample_dependency = PointwiseDependency{};
    p.spatial_dependency = ProcessingSpatialDependency::ExternalVolumePointwise;
  } else {
    p.sample_dependency = WholeTraceDependency{};
  }
  return p;
}

}  // namespace quarvel_seismic::contracts::processing

namespace quarvel_seismic::contracts::processing {

ProcessingPlannerHintSummary planner_hints(const TraceLocalProcessingOperation& op) {
  return kTraceLocalPlannerHints[op.index()];
}

ProcessingOperatorCatalogMetadata<quarvel_operators::TraceLocalProcessingCapabilities> catalog_metadata(
    const TraceLocalProcessingOperation& op) {
  ProcessingOperatorCatalogMetadata<quarvel_operators::TraceLocalProcessingCapabilities> m;
  m.operator_id = operator_id(op);
  m.scope = scope(op);
  m.compatibility = compatibility(op);
  m.capabilities.checkpoint_supported = true;
  m.capabilities.secondary_volume_input_supported = std::holds_alternative<VolumeArithmetic>(op);
  m.planner_hint_summary = planner_hints(op);
  m.dependency_profile_summary = dependency_profile_summary(dependency_profile(op));
  return m;
}

}  // namespace quarvel_seismic::contracts::processing
