/*
 * Answers what the planner and the catalog ask about a gather operation, looking only at which
 * alternative the variant holds and not at its parameters. catalog_metadata calls the
 * single-question functions here and packs their answers into one record. The velocity scan is no
 * alternative of that variant, so its record is written out field by field and has to be kept in
 * step by hand.
 */
#include "quarvel_seismic/contracts/processing/gather.hpp"

namespace quarvel_seismic::contracts::processing {

// The variant index picks the name, so kGatherOperatorIds must follow the order of the
// alternatives: OffsetMute has index 2 and gives "offset_mute". The static_assert in the header
// compares only the counts and would not notice a swap.
std::string_view operator_id(const GatherProcessingOperation& op) { return kGatherOperatorIds[op.index()]; }

ProcessingLayoutCompatibility compatibility(const GatherProcessingOperation&) {
  return ProcessingLayoutCompatibility::PreStackOffsetOnly;
}

ProcessingOperatorScope scope(const GatherProcessingOperation&) { return ProcessingOperatorScope::GatherMatrix; }

ProcessingOperatorDependencyProfile dependency_profile(const GatherProcessingOperation& op) {
  ProcessingOperatorDependencyProfile p;
  p.deterministic = true;
  // The mute zeroes whole traces, yet each sample depends only on itself.
  if (std::holds_alternative<OffsetMute>(op)) p.sample_dependency = PointwiseDependency{};
  else p.sample_dependency = WholeTraceDependency{};
  p.spatial_dependency = ProcessingSpatialDependency::GatherNeighborhood;
  p.inline_radius = 0;
  p.crossline_radius = 0;
  p.same_section_ephemeral_reuse_safe = false;
  return p;
}

ProcessingPlannerHintSummary planner_hints(const GatherProcessingOperation& op) {
  using C = ProcessingPlannerCostClass;
  // After the partitioning come the full-volume need and checkpoint safety. The middle one of the
  // three cost classes is CPU, High for the two moveout operations and Low for this mute.
  if (std::holds_alternative<OffsetMute>(op))
    return planner_hint_summary(ProcessingPlannerPartitioningHint::GatherGroup, false, true, C::Low, C::Low, C::Low,
                                ProcessingPlannerParallelEfficiencyClass::Medium);
  return planner_hint_summary(ProcessingPlannerPartitioningHint::GatherGroup, false, true, C::Medium, C::High,
                              C::Medium, ProcessingPlannerParallelEfficiencyClass::Medium);
}

ProcessingOperatorCatalogMetadata<quarvel_operators::GatherProcessingCapabilities> catalog_metadata(
    const GatherProcessingOperation& op) {
  ProcessingOperatorCatalogMetadata<quarvel_operators::GatherProcessingCapabilities> m;
  m.planner_hint_summary = planner_hints(op);
  m.operator_id = operator_id(op);
  m.scope = scope(op);
  m.compatibility = compatibility(op);
  m.capabilities.trace_local_prefix_supported = true;
  m.dependency_profile_summary = dependency_profile_summary(dependency_profile(op));
  return m;
}

SeismicAnalysisCatalogMetadata velocity_scan_catalog_metadata() {
  using C = ProcessingPlannerCostClass;
  SeismicAnalysisCatalogMetadata m;
  m.analysis_kind = "velocity_scan";
  m.output_kind = "semblance_panel";
  m.compatibility = ProcessingLayoutCompatibility::PreStackOffsetOnly;
  m.capabilities.preview_supported = false;
  m.capabilities.autopick_output_supported = true;
  // Differs from the moveout operations only in not being checkpoint-safe.
  m.planner_hint_summary = planner_hint_summary(ProcessingPlannerPartitioningHint::GatherGroup, false, false, C::Medium,
                                                C::High, C::Medium, ProcessingPlannerParallelEfficiencyClass::Medium);
  // A reference into m, so these writes land in the returned record. The values equal the summary
  // of a whole-trace gather operation.
  ProcessingDependencyProfileSummary& d = m.dependency_profile_summary;
  d.deterministic = true;
  d.sample_dependency = ProcessingSampleDependencyKind::WholeTrace;
  d.sample_window_ms_hint = std::nullopt;
  d.spatial_dependency = ProcessingSpatialDependencyKind::GatherNeighborhood;
  d.inline_radius = 0;
  d.crossline_radius = 0;
  d.same_section_ephemeral_reuse_safe = false;
  return m;
}

}  // namespace quarvel_seismic::contracts::processing
