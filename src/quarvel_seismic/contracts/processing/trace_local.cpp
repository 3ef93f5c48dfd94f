#include "quarvel_seismic/contracts/processing/trace_local.hpp"

namespace quarvel_seismic::contracts::processing {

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
