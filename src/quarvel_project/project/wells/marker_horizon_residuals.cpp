#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"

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

}  // namespace quarvel_project::project::inline wells
