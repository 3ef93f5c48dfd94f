/*
 * Answers the operation protocol for the trace-local variant. The identifier and hints are looked
 * up in the operation's record, layout and scope are the same for every alternative, and the
 * dependency profile is worked out from the alternative held. The catalog metadata gathers these
 * answers by calling the other functions.
 */
#include "quarvel_seismic/contracts/processing/trace_local.hpp"

namespace quarvel_seismic::contracts::processing {

std::string_view operator_id(const TraceLocalProcessingOperation& op) { return operation_record(op).id; }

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
    // The window comes from the parameter, so an AGC of 250 ms reports a bounded window of 250.
    p.sample_dependency = BoundedWindowDependency{agc->window_ms};
  } else if (std::holds_alternative<VolumeArithmetic>(op)) {
    p.sample_dependency = PointwiseDependency{};
    // Replaces the single-trace value set above, because a second volume takes part.
    p.spatial_dependency = ProcessingSpatialDependency::ExternalVolumePointwise;
  } else {
    // Catches each alternative not named above, so a new operation in the list gets the
    // whole-trace dependency unless it is given a branch.
    p.sample_dependency = WholeTraceDependency{};
  }
  return p;
}

}  // namespace quarvel_seismic::contracts::processing

namespace quarvel_seismic::contracts::processing {

ProcessingPlannerHintSummary planner_hints(const TraceLocalProcessingOperation& op) {
  return operation_record(op).planner_hints;
}

ProcessingOperatorCatalogMetadata<quarvel_operators::TraceLocalProcessingCapabilities> catalog_metadata(
    const TraceLocalProcessingOperation& op) {
  ProcessingOperatorCatalogMetadata<quarvel_operators::TraceLocalProcessingCapabilities> m;
  m.operator_id = operator_id(op);
  m.scope = scope(op);
  m.compatibility = compatibility(op);
  m.capabilities.checkpoint_supported = true;
  // True for VolumeArithmetic alone, the one operation with a second store.
  m.capabilities.secondary_volume_input_supported = std::holds_alternative<VolumeArithmetic>(op);
  m.planner_hint_summary = planner_hints(op);
  m.dependency_profile_summary = dependency_profile_summary(dependency_profile(op));
  return m;
}

}  // namespace quarvel_seismic::contracts::processing
