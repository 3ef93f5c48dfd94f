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

}  // namespace quarvel_seismic::contracts::processing
