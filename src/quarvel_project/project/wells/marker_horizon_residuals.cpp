#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"

#include <cmath>

namespace quarvel_project::project::inline wells {

namespace registry = quarvel_compute::registry;
using quarvel_compute::semantics::AssetSemanticFamily;
using quarvel_compute::semantics::CurveSemanticType;

registry::ComputeCatalogEntry well_marker_horizon_residual_catalog_entry(AssetSemanticFamily family) {
  const bool tops = family == AssetSemanticFamily::TopSet;
  registry::ComputeCatalogEntry entry;
  entry.metadata = {"well_markers:depth_horizon_residuals",
                    tops ? "tops" : "well_markers",
                    "Compute Depth-Horizon Residuals",
                    "Interpretation",
                    "Sample a depth-domain horizon at each marker XY and compute residual = marker TVD - horizon depth.",
                    "marker_horizon_residuals",
                    CurveSemanticType::Computed,
                    {tops ? "tops" : "well-markers", "horizon", "residual"}};
  if (tops)
    entry.input_specs.push_back(registry::TopSetInputSpec{});
  else
    entry.input_specs.push_back(registry::WellMarkerSetInputSpec{});
  entry.parameters = {
      registry::StringParameterDefinition{"survey_asset_id", "Survey Asset Id",
                                          "Seismic survey asset that owns the imported depth horizon.", std::nullopt},
      registry::StringParameterDefinition{"horizon_id", "Horizon Id",
                                          "Imported horizon identifier inside the selected survey asset.",
                                          std::nullopt},
      registry::StringParameterDefinition{"marker_name", "Marker Name",
                                          "Optional canonical marker name to filter before computing residuals.",
                                          std::nullopt},
  };
  entry.availability = registry::AvailableCompute{};
  return entry;
}

// 2^-52, absolute: the grid spacing is in map units, so no relative scale.
constexpr double kSingularDeterminant = 2.220446049250313e-16;

std::optional<std::pair<double, double>> invert_survey_grid_transform(const SurveyMapGridTransformDto& transform,
                                                                      double x, double y) {
  const double ix = transform.inline_basis.x, iy = transform.inline_basis.y;
  const double jx = transform.xline_basis.x, jy = transform.xline_basis.y;
  const double det = ix * jy - iy * jx;
  if (std::abs(det) <= kSingularDeterminant) return std::nullopt;
  const double dx = x - transform.origin.x;
  const double dy = y - transform.origin.y;
  return std::pair{(dx * jy - dy * jx) / det, (dy * ix - dx * iy) / det};
}

ProjectedPoint2Dto projected_point_dto_from_seismic(const quarvel_seismic::contracts::domain::ProjectedPoint2& point) {
  return ProjectedPoint2Dto{point.x, point.y};
}

}  // namespace quarvel_project::project::inline wells
