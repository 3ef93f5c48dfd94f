#pragma once
// The marker-to-horizon residual computation: placing a marker's map position
// in a survey grid, sampling a depth horizon there, and the catalog entry the
// compute catalogs list for it.

#include <optional>
#include <utility>

#include "quarvel_compute/registry/catalog.hpp"
#include "quarvel_seismic/contracts/survey_map_spatial.hpp"
#include "quarvel_seismic/contracts/survey_spatial.hpp"

namespace quarvel_project::project::inline wells {

using quarvel_seismic::contracts::resolve_dtos::ProjectedPoint2Dto;
using quarvel_seismic::contracts::resolve_dtos::SurveyMapGridTransformDto;

// The entry for a top set or a well-marker set (its provider, tags and input
// follow the family): three string parameters without default, no binding
// candidates, always available.
quarvel_compute::registry::ComputeCatalogEntry well_marker_horizon_residual_catalog_entry(
    quarvel_compute::semantics::AssetSemanticFamily family);

// Fractional (inline, crossline) ordinals of map point (x, y), unrounded and
// unchecked against the grid; none when the basis vectors are (nearly)
// parallel, |det| <= 2^-52.
std::optional<std::pair<double, double>> invert_survey_grid_transform(const SurveyMapGridTransformDto& transform,
                                                                      double x, double y);

ProjectedPoint2Dto projected_point_dto_from_seismic(const quarvel_seismic::contracts::domain::ProjectedPoint2& point);

}  // namespace quarvel_project::project::inline wells
