#include "quarvel_seismic/contracts/processing/gather.hpp"

namespace quarvel_seismic::contracts::processing {

std::string_view operator_id(const GatherProcessingOperation& op) { return kGatherOperatorIds[op.index()]; }

ProcessingLayoutCompatibility compatibility(const GatherProcessingOperation&) {
  return ProcessingLayoutCompatibility::PreStackOffsetOnly;
}

ProcessingOperatorScope scope(const GatherProcessingOperation&) { return ProcessingOperatorScope::GatherMatrix; }

ProcessingOperatorDependencyProfile dependency_profile(const GatherProcessingOperation& op) {
  ProcessingOperatorDependencyProfile p;
  p.deterministic = true;
  // The mute zeroes whole traces, yet each sample depends only on itself.
  if (std::holds_alternative<OffsetMute>(op))
    p.sample_dependency = PointwiseDependency{};
  else
    p.sample_dependency = WholeTraceDependency{};
  p.spatial_dependency = ProcessingSpatialDependency::GatherNeighborhood;
  p.inline_radius = 0;
  p.crossline_radius = 0;
  p.same_section_ephemeral_reuse_safe = false;
  return p;
}

}  // namespace quarvel_seismic::contracts::processing
