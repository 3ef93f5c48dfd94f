#pragma once
// The marker-to-horizon residual computation: every marker of a top or
// marker set placed on its wellbore's trajectory, its map position turned
// into survey grid ordinals, a depth horizon sampled there, and one residual
// row per marker with a status saying how far it got. Also the catalog entry
// the compute catalogs list for it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarvel_compute/registry/catalog.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project_assets/asset_tables.hpp"
#include "quarvel_project/project_contracts/marker_horizon_residuals.hpp"
#include "quarvel_seismic/contracts/survey_map_spatial.hpp"
#include "quarvel_seismic/contracts/survey_spatial.hpp"
#include "quarvel_seismic/contracts/wellbore_geometry.hpp"
#include "quarvel_seismic_runtime/horizons/grid_store.hpp"

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline wells {

using project_assets::WellMarkerHorizonResidualRow;
using project_contracts::WellMarkerHorizonResidualRowDto;
using quarvel_seismic::contracts::models::ResolvedTrajectoryGeometry;
using quarvel_seismic::contracts::models::ResolvedTrajectoryStation;
using quarvel_seismic::contracts::resolve_dtos::ProjectedPoint2Dto;
using quarvel_seismic::contracts::resolve_dtos::SurveyMapGridTransformDto;
using quarvel_seismic_runtime::horizons::ImportedHorizonGrid;

inline constexpr std::string_view kResidualStatusOk = "ok";

// One marker as the computation sees it, from one top or marker row.
struct ResidualMarkerInput {
  std::string marker_name;
  std::optional<std::string> marker_kind;
  double source_depth = 0.0;
  std::optional<std::string> source_depth_reference;
  std::optional<std::string> source_depth_domain;
  std::optional<std::string> source_depth_datum;
  std::optional<std::string> note;
  friend bool operator==(const ResidualMarkerInput&, const ResidualMarkerInput&) = default;
};

// The entry for a top set or a well-marker set (its provider, tags and input
// follow the family): three string parameters without default, no binding
// candidates, always available.
quarvel_compute::registry::ComputeCatalogEntry well_marker_horizon_residual_catalog_entry(
    quarvel_compute::semantics::AssetSemanticFamily family);

// One input per row in table order: kind "top" and the source as note for a
// top; the row's kind, and its note or else its source, for a marker. Any
// other asset kind is a Validation error.
std::vector<ResidualMarkerInput> residual_marker_inputs_for_asset(QuarvelProject& project, const AssetRecord& asset);

// The station at `depth` searched along measured depth (no or an unknown
// domain), TVD or TVDSS; an elevation gives none.
std::optional<ResolvedTrajectoryStation> resolve_marker_station(const ResolvedTrajectoryGeometry& trajectory,
                                                                const std::optional<std::string>& depth_domain,
                                                                double depth);

// Fractional (inline, crossline) ordinals of map point (x, y), unrounded and
// unchecked against the grid; none when the basis vectors are (nearly)
// parallel, |det| <= 2^-52.
std::optional<std::pair<double, double>> invert_survey_grid_transform(const SurveyMapGridTransformDto& transform,
                                                                      double x, double y);

// The value of cell (inline, crossline) when its validity byte is set; none
// outside either list (never read past one) or when the position overflows.
// The value is not checked for being finite.
std::optional<float> horizon_cell_value(const ImportedHorizonGrid& grid, std::uint64_t inline_index,
                                        std::uint64_t xline_index);

// The bilinear sample at fractional ordinals (u, v), both ends of the grid
// included, in 32-bit arithmetic with every product and sum rounded; none
// outside the grid or where a cell that takes part is unusable.
std::optional<float> bilinear_sample_horizon_depth(const ImportedHorizonGrid& grid, double u, double v);

// The row of one marker; never fails: what stops it is its status, with the
// reason merged into its note.
WellMarkerHorizonResidualRow resolve_single_well_marker_horizon_residual(const ResidualMarkerInput& input,
                                                                         const ResolvedTrajectoryGeometry& trajectory,
                                                                         const ImportedHorizonGrid& horizon,
                                                                         const SurveyMapGridTransformDto& transform);

WellMarkerHorizonResidualRowDto well_marker_horizon_residual_row_dto(WellMarkerHorizonResidualRow row);
WellMarkerHorizonResidualRow well_marker_horizon_residual_row_from_dto(const WellMarkerHorizonResidualRowDto& dto);

ProjectedPoint2Dto projected_point_dto_from_seismic(const quarvel_seismic::contracts::domain::ProjectedPoint2& point);

// What the residual compute run asks of the project, in memory only.
struct WellMarkerHorizonResidualResolveRequest {
  AssetId source_asset_id;
  AssetId survey_asset_id;
  std::string horizon_id;
  std::optional<std::string> marker_name;
};

}  // namespace quarvel_project::project::inline wells
