/*
 * Turns an operation's dependency profile into the flatter summary used by the catalog. The
 * profile conversion calls the two smaller ones, which map the sample variant and the spatial enum
 * to catalog kinds.
 */
#include "quarvel_seismic/contracts/processing/operator_metadata.hpp"

namespace quarvel_seismic::contracts::processing {

// Only a bounded window yields a hint: a window of 500 gives {BoundedWindow, 500}, while the other
// kinds give an empty optional.
std::pair<ProcessingSampleDependencyKind, std::optional<float>> processing_sample_dependency_summary(
    const ProcessingSampleDependency& dependency) {
  if (const auto* window = std::get_if<BoundedWindowDependency>(&dependency))
    return {ProcessingSampleDependencyKind::BoundedWindow, window->window_ms_hint};
  if (std::holds_alternative<WholeTraceDependency>(dependency)) return {ProcessingSampleDependencyKind::WholeTrace, {}};
  // Reached by elimination, so an alternative added to the variant would be reported as Pointwise
  // until it gets its own test above.
  return {ProcessingSampleDependencyKind::Pointwise, {}};
}

ProcessingSpatialDependencyKind processing_spatial_dependency_summary(ProcessingSpatialDependency dependency) {
  switch (dependency) {
    case ProcessingSpatialDependency::SingleTrace: return ProcessingSpatialDependencyKind::SingleTrace;
    case ProcessingSpatialDependency::SectionNeighborhood: return ProcessingSpatialDependencyKind::SectionNeighborhood;
    case ProcessingSpatialDependency::GatherNeighborhood: return ProcessingSpatialDependencyKind::GatherNeighborhood;
    case ProcessingSpatialDependency::ExternalVolumePointwise:
      return ProcessingSpatialDependencyKind::ExternalVolumePointwise;
    // Leaves the switch for the final return, so every path returns a value.
    case ProcessingSpatialDependency::Global: break;
  }
  return ProcessingSpatialDependencyKind::Global;
}

// Fields are copied one by one; a field added to both structs needs its own line here.
ProcessingDependencyProfileSummary dependency_profile_summary(const ProcessingOperatorDependencyProfile& profile) {
  ProcessingDependencyProfileSummary s;
  s.deterministic = profile.deterministic;
  auto [kind, hint] = processing_sample_dependency_summary(profile.sample_dependency);
  s.sample_dependency = kind;
  s.sample_window_ms_hint = hint;
  s.spatial_dependency = processing_spatial_dependency_summary(profile.spatial_dependency);
  s.inline_radius = profile.inline_radius;
  s.crossline_radius = profile.crossline_radius;
  s.same_section_ephemeral_reuse_safe = profile.same_section_ephemeral_reuse_safe;
  return s;
}

}  // namespace quarvel_seismic::contracts::processing
