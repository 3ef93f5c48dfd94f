#pragma once
// Which coordinate reference a horizon file is written in, which one its
// points must be expressed in to meet the survey grid, and whether they are
// reprojected in between; then the two geometric steps of an import:
// reprojecting a point with PROJ and snapping it to the nearest grid cell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarvel_seismic/contracts/coordinate_reference.hpp"
#include "quarvel_seismic/contracts/survey_spatial.hpp"
#include "quarvel_seismic_runtime/crs/proj_transformer.hpp"

namespace quarvel_seismic_runtime::horizons {

using quarvel_seismic::contracts::domain::CoordinateReferenceBinding;
using quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor;
using quarvel_seismic::contracts::domain::SurveyGridTransform;

// "Survey local engineering coordinates", nothing else known.
CoordinateReferenceDescriptor local_survey_frame_descriptor();

struct HorizonImportCoordinateReferences {
  std::vector<std::string> notes;
  CoordinateReferenceDescriptor source;
  CoordinateReferenceDescriptor aligned;
  bool transformed = false;
};

struct HorizonCoordinateReferencePreview {
  std::vector<std::string> notes;
  std::vector<std::string> issues;  // empty when the import can proceed
  std::optional<CoordinateReferenceDescriptor> source_coordinate_reference;
  std::optional<CoordinateReferenceDescriptor> aligned_coordinate_reference;
  bool transformed = false;

  // Only when both references are known and nothing blocks the import.
  std::optional<HorizonImportCoordinateReferences> to_resolved_coordinate_references() const;
};

// Never fails: whatever blocks an import is an entry of `issues`.
HorizonCoordinateReferencePreview preview_horizon_import_coordinate_references(
    const std::optional<CoordinateReferenceBinding>& binding, const std::optional<std::string>& source_id,
    const std::optional<std::string>& source_name, bool assume_same_as_survey);

// The preview's resolved references, or a Message when it does not resolve.
HorizonImportCoordinateReferences resolve_horizon_import_coordinate_references(
    const std::optional<CoordinateReferenceBinding>& binding, const std::optional<std::string>& source_id,
    const std::optional<std::string>& source_name, bool assume_same_as_survey);

// Trimmed and upper-cased (ASCII), the text starts with "EPSG:".
bool is_supported_epsg_identifier(std::string_view id);

// The transformation between two identified references, with the resource
// path QUARVEL_PROJ_RESOURCE_PATH names; PROJ failures are Messages.
crs::ProjTransformer build_proj_transformer(std::string_view source_id, std::string_view target_id);
std::pair<double, double> transform_projected_coordinate(crs::ProjTransformer& transformer, double x, double y);

// The cell nearest to the point, as (inline index, crossline index), or none
// when the point lies off the grid or the grid is degenerate.
std::optional<std::pair<std::uint64_t, std::uint64_t>> snap_projected_point_to_grid(const SurveyGridTransform& grid,
                                                                                    std::uint64_t inline_count,
                                                                                    std::uint64_t xline_count, double x,
                                                                                    double y);

}  // namespace quarvel_seismic_runtime::horizons
