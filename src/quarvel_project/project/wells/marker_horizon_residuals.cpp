/*
 * Computes how far each marker lies above or below a depth horizon. Rows of a top set or marker
 * set are first brought into one input shape; each input is then interpolated on the trajectory,
 * its map position is inverted into grid ordinals, the horizon is sampled there, and the sampled
 * depth is subtracted from the marker's TVD. A step that cannot go on ends the row with a status
 * and keeps what was found so far. Apart from reading the asset rows, the functions work on their
 * arguments alone, and the last ones convert rows to and from their DTO form.
 */
#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"

#include <fmt/format.h>

#include <cmath>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"
#include "quarvel_project/project/packages/well_markers.hpp"
#include "quarvel_project/project/wells/well_math.hpp"

namespace quarvel_project::project::inline wells {

namespace registry = quarvel_compute::registry;
using quarvel_compute::semantics::AssetSemanticFamily;
using quarvel_compute::semantics::CurveSemanticType;
using quarvel_core::LasError;

// The function id is the same for both families; only the provider, the first tag and the input
// spec change. A family other than TopSet gets the marker-set form.
registry::ComputeCatalogEntry well_marker_horizon_residual_catalog_entry(AssetSemanticFamily family) {
  const bool tops = family == AssetSemanticFamily::TopSet;
  registry::ComputeCatalogEntry entry;
  // Filled by position, and several neighbours are plain strings, so two swapped entries would
  // still compile.
  entry.metadata = {
      "well_markers:depth_horizon_residuals",
      tops ? "tops" : "well_markers",
      "Compute Depth-Horizon Residuals",
      "Interpretation",
      "Sample a depth-domain horizon at each marker XY and compute residual = marker TVD - horizon depth.",
      "marker_horizon_residuals",
      CurveSemanticType::Computed,
      {tops ? "tops" : "well-markers", "horizon", "residual"}};
  if (tops) entry.input_specs.push_back(registry::TopSetInputSpec{});
  else entry.input_specs.push_back(registry::WellMarkerSetInputSpec{});
  entry.parameters = {
      registry::StringParameterDefinition{"survey_asset_id", "Survey Asset Id",
                                          "Seismic survey asset that owns the imported depth horizon.", std::nullopt},
      registry::StringParameterDefinition{
          "horizon_id", "Horizon Id", "Imported horizon identifier inside the selected survey asset.", std::nullopt},
      registry::StringParameterDefinition{"marker_name", "Marker Name",
                                          "Optional canonical marker name to filter before computing residuals.",
                                          std::nullopt},
  };
  entry.availability = registry::AvailableCompute{};
  return entry;
}

// Brings two table layouts into one shape, so the residual code does not need to know which kind
// of asset a marker came from. Duplicate names are kept as separate inputs.
std::vector<ResidualMarkerInput> residual_marker_inputs_for_asset(QuarvelProject& project, const AssetRecord& asset) {
  std::vector<ResidualMarkerInput> inputs;
  if (asset.asset_kind == AssetKind::TopSet) {
    // The reader returns a fresh vector that the loop keeps alive, so the strings can be moved out
    // of its rows instead of copied.
    for (auto& row : read_tops(project, asset.id))
      inputs.push_back({std::move(row.name), std::string("top"), row.top_depth, std::move(row.source_depth_reference),
                        std::move(row.depth_domain), std::move(row.depth_datum), std::move(row.source)});
    return inputs;
  }
  if (asset.asset_kind == AssetKind::WellMarkerSet) {
    for (auto& row : read_well_marker_rows(project, asset.id)) {
      // The source stands in only when the note is absent; a note that is present but empty still
      // wins.
      auto note = row.note ? std::move(row.note) : std::move(row.source);
      inputs.push_back({std::move(row.name), std::move(row.marker_kind), row.top_depth,
                        std::move(row.source_depth_reference), std::move(row.depth_domain), std::move(row.depth_datum),
                        std::move(note)});
    }
    return inputs;
  }
  // Reached for any kind but the two above; the message names the asset and the kind it actually
  // has.
  throw LasError::validation(fmt::format("asset '{}' is {}, not a top-set or well-marker-set source", asset.id.text,
                                         as_str(asset.asset_kind)));
}

// Picks the depth axis to search from the marker's domain. An empty result can mean an elevation
// domain or a depth the interpolation could not place, and the caller reports both with the same
// status.
std::optional<ResolvedTrajectoryStation> resolve_marker_station(const ResolvedTrajectoryGeometry& trajectory,
                                                                const std::optional<std::string>& depth_domain,
                                                                double depth) {
  const std::string domain = normalized_marker_depth_domain(depth_domain).value_or("md");
  DepthReferenceKind reference = DepthReferenceKind::MeasuredDepth;
  if (domain == "tvd") reference = DepthReferenceKind::TrueVerticalDepth;
  else if (domain == "tvdss") reference = DepthReferenceKind::TrueVerticalDepthSubsea;
  else if (domain != "md") return std::nullopt;  // elevation
  return interpolate_trajectory_station_by_depth(trajectory.stations, reference, depth);
}

// 2^-52, absolute: the grid spacing is in map units, so no relative scale.
constexpr double kSingularDeterminant = 2.220446049250313e-16;

// Solves dx = u * ix + v * jx and dy = u * iy + v * jy for (u, v) by Cramer's rule. With origin
// (1000, 2000), inline basis (25, 0) and crossline basis (0, 12.5), the point (1050, 2050) has det
// 312.5 and gives u = 625 / 312.5 = 2 and v = 1250 / 312.5 = 4.
std::optional<std::pair<double, double>> invert_survey_grid_transform(const SurveyMapGridTransformDto& transform,
                                                                      double x, double y) {
  const double ix = transform.inline_basis.x, iy = transform.inline_basis.y;
  const double jx = transform.xline_basis.x, jy = transform.xline_basis.y;
  const double det = ix * jy - iy * jx;
  // A NaN determinant fails this comparison and goes on; the NaN ordinals it leads to are turned
  // away by the finite check in bilinear_sample_horizon_depth.
  if (std::abs(det) <= kSingularDeterminant) return std::nullopt;
  const double dx = x - transform.origin.x;
  const double dy = y - transform.origin.y;
  return std::pair{(dx * jy - dy * jx) / det, (dy * ix - dx * iy) / det};
}

// Cells are stored inline by inline: with 5 crosslines, cell (2, 3) is at 2 * 5 + 3 = 13. The
// caller must keep xline_index below xline_count, because (2, 5) would give 15, the first cell of
// inline 3.
std::optional<float> horizon_cell_value(const ImportedHorizonGrid& grid, std::uint64_t inline_index,
                                        std::uint64_t xline_index) {
  const auto row = quarvel_platform::algo::checked_mul(inline_index, grid.xline_count);
  const auto position = row ? quarvel_platform::algo::checked_add(*row, xline_index) : std::nullopt;
  // Both lists are checked because values and validity are separate and their lengths need not
  // agree.
  if (!position || *position >= grid.values.size() || *position >= grid.validity.size()) return std::nullopt;
  if (grid.validity[*position] == 0) return std::nullopt;
  return grid.values[*position];
}

std::optional<float> bilinear_sample_horizon_depth(const ImportedHorizonGrid& grid, double u, double v) {
  // Must come before the casts below: converting a NaN, an infinity or a negative value to an
  // unsigned integer is undefined or meaningless as an index.
  if (!std::isfinite(u) || !std::isfinite(v) || u < 0.0 || v < 0.0) return std::nullopt;
  // The zero case avoids count - 1 wrapping round to a huge unsigned number, which would let
  // nearly every ordinal through.
  const auto last = [](std::uint64_t count) { return count == 0 ? 0.0 : static_cast<double>(count - 1); };
  if (u > last(grid.inline_count) || v > last(grid.xline_count)) return std::nullopt;
  // In range and finite: the casts are exact.
  const auto i0 = static_cast<std::uint64_t>(std::floor(u));
  // Uses ceil, not floor + 1, so an ordinal exactly on the last line stays in the grid: with 5
  // inlines, u = 4 gives i0 = i1 = 4.
  const auto i1 = static_cast<std::uint64_t>(std::ceil(u));
  const auto j0 = static_cast<std::uint64_t>(std::floor(v));
  const auto j1 = static_cast<std::uint64_t>(std::ceil(v));
  const auto c00 = horizon_cell_value(grid, i0, j0);
  if (!c00) return std::nullopt;
  // Exactly on a node only that cell matters, so unusable neighbours do not spoil the sample.
  if (i0 == i1 && j0 == j1) return c00;
  // When just one ordinal is whole, these corners coincide in pairs, so a point on a cell edge
  // depends only on the two ends of that edge.
  const auto c10 = horizon_cell_value(grid, i1, j0);
  const auto c01 = horizon_cell_value(grid, i0, j1);
  const auto c11 = horizon_cell_value(grid, i1, j1);
  // One unusable corner discards the sample, however small its weight would be; the weights are
  // not spread over the remaining corners.
  if (!c10 || !c01 || !c11) return std::nullopt;
  // The whole part is subtracted in double and only the fraction is narrowed, so a large ordinal
  // does not cost the fraction its precision.
  const auto fu = static_cast<float>(u - static_cast<double>(i0));
  const auto fv = static_cast<float>(v - static_cast<double>(j0));
  // One rounding per operation: the build keeps float contraction off.
  const float a = *c00 + (*c10 - *c00) * fu;
  const float b = *c01 + (*c11 - *c01) * fu;
  // Interpolates along the inline ordinal first, then along the crossline one. With c00 = 100, c10
  // = 110, c01 = 120, c11 = 130, fu = 0.5 and fv = 0.25, a is 105, b is 125 and the result is 110.
  return a + (b - a) * fv;
}

namespace {

// Ends a row early. It changes the caller's row and returns a reference to it, which the caller,
// returning by value, copies before its local goes away.
WellMarkerHorizonResidualRow& stop(WellMarkerHorizonResidualRow& row, std::string_view status,
                                   std::string_view message) {
  row.status = status;
  row.note = merge_optional_notes(std::move(row.note), std::string(message));
  return row;
}

}  // namespace

// The order of the checks decides which status a marker gets when several things are missing: one
// with neither TVD nor XY is reported as marker_missing_tvd.
WellMarkerHorizonResidualRow resolve_single_well_marker_horizon_residual(const ResidualMarkerInput& input,
                                                                         const ResolvedTrajectoryGeometry& trajectory,
                                                                         const ImportedHorizonGrid& horizon,
                                                                         const SurveyMapGridTransformDto& transform) {
  WellMarkerHorizonResidualRow row;
  row.marker_name = input.marker_name;
  row.marker_kind = input.marker_kind;
  row.source_depth = input.source_depth;
  row.source_depth_reference = input.source_depth_reference;
  row.source_depth_domain = input.source_depth_domain;
  row.source_depth_datum = input.source_depth_datum;
  row.note = input.note;

  const auto station = resolve_marker_station(trajectory, input.source_depth_domain, input.source_depth);
  if (!station)
    return stop(row, "marker_not_resolved_on_trajectory",
                "marker depth could not be located on the definitive trajectory");
  // Copied before the remaining checks, so a row stopped later still shows where the marker sits
  // on the trajectory.
  row.measured_depth = station->measured_depth_m;
  row.true_vertical_depth = station->true_vertical_depth_m;
  row.true_vertical_depth_subsea = station->true_vertical_depth_subsea_m;
  // Missing XY is not a stop yet; the depth checks below take precedence.
  if (station->absolute_xy) {
    row.x = station->absolute_xy->x;
    row.y = station->absolute_xy->y;
  }
  // Refused even though the station was found, as a subsea depth and a horizon depth have no known
  // common datum here. An absent domain compares unequal and passes.
  if (normalized_marker_depth_domain(input.source_depth_domain) == "tvdss")
    return stop(row, "unsupported_depth_reference_for_horizon",
                "marker uses TVDSS but imported horizons do not yet carry an explicit vertical datum relation");
  if (!station->true_vertical_depth_m)
    return stop(row, "marker_missing_tvd", "resolved marker station does not contain TVD in meters");
  if (!station->absolute_xy)
    return stop(row, "marker_missing_xy", "resolved marker station has no absolute XY coordinates");
  const auto ordinals = invert_survey_grid_transform(transform, station->absolute_xy->x, station->absolute_xy->y);
  if (!ordinals)
    return stop(row, "survey_grid_transform_unavailable",
                "marker XY could not be inverted into survey grid coordinates");
  // Stored before sampling, so a marker outside the grid still reports the ordinals at which it
  // missed.
  row.horizon_inline_ordinal = ordinals->first;
  row.horizon_xline_ordinal = ordinals->second;
  const auto sample = bilinear_sample_horizon_depth(horizon, ordinals->first, ordinals->second);
  // A usable cell may still hold NaN or an infinity; such a sample is no
  // horizon depth, and "ok" with a NaN residual would hide that.
  if (!sample || !std::isfinite(*sample))
    return stop(row, "horizon_sample_unavailable",
                "marker lies outside the horizon grid or adjacent cells are invalid for bilinear sampling");
  row.horizon_depth = static_cast<double>(*sample);
  // Positive when the marker is deeper than the horizon: TVD 1510 against a horizon at 1500 gives
  // 10. The TVD was checked above, so the dereference has a value.
  row.residual = *station->true_vertical_depth_m - *row.horizon_depth;
  row.status = kResidualStatusOk;
  return row;
}

// Takes the row by value so its strings can be moved on. The initialisers go by position, and
// neighbours such as x and y share a type, so a reordered field would compile and silently swap
// values.
WellMarkerHorizonResidualRowDto well_marker_horizon_residual_row_dto(WellMarkerHorizonResidualRow row) {
  return WellMarkerHorizonResidualRowDto{std::move(row.marker_name),
                                         std::move(row.marker_kind),
                                         row.source_depth,
                                         std::move(row.source_depth_reference),
                                         std::move(row.source_depth_domain),
                                         std::move(row.source_depth_datum),
                                         row.measured_depth,
                                         row.true_vertical_depth,
                                         row.true_vertical_depth_subsea,
                                         row.x,
                                         row.y,
                                         row.horizon_depth,
                                         row.residual,
                                         row.horizon_inline_ordinal,
                                         row.horizon_xline_ordinal,
                                         std::move(row.status),
                                         std::move(row.note)};
}

// Mirrors the conversion above field by field, so both lists must change together. It copies,
// because the DTO stays with the caller.
WellMarkerHorizonResidualRow well_marker_horizon_residual_row_from_dto(const WellMarkerHorizonResidualRowDto& dto) {
  return WellMarkerHorizonResidualRow{dto.marker_name,
                                      dto.marker_kind,
                                      dto.source_depth,
                                      dto.source_depth_reference,
                                      dto.source_depth_domain,
                                      dto.source_depth_datum,
                                      dto.measured_depth,
                                      dto.true_vertical_depth,
                                      dto.true_vertical_depth_subsea,
                                      dto.x,
                                      dto.y,
                                      dto.horizon_depth,
                                      dto.residual,
                                      dto.horizon_inline_ordinal,
                                      dto.horizon_xline_ordinal,
                                      dto.status,
                                      dto.note};
}

// Copies the coordinates as they are; no change of unit or reference system takes place.
ProjectedPoint2Dto projected_point_dto_from_seismic(const quarvel_seismic::contracts::domain::ProjectedPoint2& point) {
  return ProjectedPoint2Dto{point.x, point.y};
}

}  // namespace quarvel_project::project::inline wells
