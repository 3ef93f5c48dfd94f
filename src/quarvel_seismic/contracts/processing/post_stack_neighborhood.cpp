/*
 * Answers the catalogue's and planner's questions about a neighbourhood operation. The identifier
 * follows the variant index and the dependency profile follows the window, while layout, scope and
 * planner hints are constants that ignore their argument. catalog_metadata() calls the other
 * functions and gathers their answers in one record.
 */
#include "quarvel_seismic/contracts/processing/post_stack_neighborhood.hpp"

namespace quarvel_seismic::contracts::processing {

const PostStackNeighborhoodWindow& window_of(const PostStackNeighborhoodProcessingOperation& op) {
  // One lambda serves every operation because each has a `window` member. The explicit return type
  // avoids a copy, and the reference lives only as long as `op`.
  return std::visit([](const auto& v) -> const PostStackNeighborhoodWindow& { return v.window; }, op);
}

std::string_view operator_id(const PostStackNeighborhoodProcessingOperation& op) {
  return kPostStackNeighborhoodOperatorIds[op.index()];
}

ProcessingLayoutCompatibility compatibility(const PostStackNeighborhoodProcessingOperation&) {
  return ProcessingLayoutCompatibility::PostStackOnly;
}

ProcessingOperatorScope scope(const PostStackNeighborhoodProcessingOperation&) {
  return ProcessingOperatorScope::PostStackNeighborhood;
}

ProcessingOperatorDependencyProfile dependency_profile(const PostStackNeighborhoodProcessingOperation& op) {
  const auto& w = window_of(op);
  ProcessingOperatorDependencyProfile p;
  p.deterministic = true;
  // The gate goes in at full length, not halved. A window of {24, 2, 0} gives a 24 ms dependency,
  // inline radius 2 and crossline radius 0.
  p.sample_dependency = BoundedWindowDependency{w.gate_ms};
  p.spatial_dependency = ProcessingSpatialDependency::SectionNeighborhood;
  p.inline_radius = w.inline_stepout;
  p.crossline_radius = w.xline_stepout;
  p.same_section_ephemeral_reuse_safe = true;
  return p;
}

ProcessingPlannerHintSummary planner_hints(const PostStackNeighborhoodProcessingOperation&) {
  // The two flags come out as `requires_full_volume` false and `checkpoint_safe` true.
  return planner_hint_summary(ProcessingPlannerPartitioningHint::TileGroup, false, true,
                              ProcessingPlannerCostClass::High, ProcessingPlannerCostClass::High,
                              ProcessingPlannerCostClass::High, ProcessingPlannerParallelEfficiencyClass::Low);
}

ProcessingOperatorCatalogMetadata<quarvel_operators::PostStackNeighborhoodProcessingCapabilities> catalog_metadata(
    const PostStackNeighborhoodProcessingOperation& op) {
  ProcessingOperatorCatalogMetadata<quarvel_operators::PostStackNeighborhoodProcessingCapabilities> m;
  m.operator_id = operator_id(op);
  m.scope = scope(op);
  m.compatibility = compatibility(op);
  m.capabilities.trace_local_prefix_supported = true;
  m.dependency_profile_summary = dependency_profile_summary(dependency_profile(op));
  m.planner_hint_summary = planner_hints(op);
  return m;
}

}  // namespace quarvel_seismic::contracts::processing
