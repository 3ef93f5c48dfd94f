/*
 * Builds the crop's planning and catalog answers from constants, without reading a bound. The
 * catalog metadata calls the other methods rather than repeating their values, so the entry cannot
 * drift from what they return.
 */
#include "quarvel_seismic/contracts/processing/subvolume.hpp"

namespace quarvel_seismic::contracts::processing {

ProcessingOperatorDependencyProfile SubvolumeCropOperation::dependency_profile() const {
  ProcessingOperatorDependencyProfile p;
  p.deterministic = true;
  p.sample_dependency = PointwiseDependency{};
  p.spatial_dependency = ProcessingSpatialDependency::SingleTrace;
  p.inline_radius = 0;
  p.crossline_radius = 0;
  p.same_section_ephemeral_reuse_safe = false;
  return p;
}

ProcessingPlannerHintSummary SubvolumeCropOperation::planner_hints() const {
  // The two flags are requires_full_volume and checkpoint_safe; the third cost class is the I/O
  // one.
  return planner_hint_summary(ProcessingPlannerPartitioningHint::FullVolume, true, true,
                              ProcessingPlannerCostClass::Low, ProcessingPlannerCostClass::Low,
                              ProcessingPlannerCostClass::Medium, ProcessingPlannerParallelEfficiencyClass::High);
}

SubvolumeCropCatalogMetadata SubvolumeCropOperation::catalog_metadata() const {
  SubvolumeCropCatalogMetadata m;
  // Set from the catalog constant because operator_id() returns a different string,
  // "subvolume_crop".
  m.operator_id = kCropCatalogOperatorId;
  m.compatibility = compatibility();
  m.capabilities.trace_local_prefix_supported = true;
  m.capabilities.terminal_only = true;
  m.dependency_profile_summary = dependency_profile_summary(dependency_profile());
  m.planner_hint_summary = planner_hints();
  return m;
}

}  // namespace quarvel_seismic::contracts::processing
