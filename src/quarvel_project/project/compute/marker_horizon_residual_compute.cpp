/*
 * Compares well markers with a depth horizon from a seismic survey and stores the resulting
 * residuals as a derived asset of the wellbore. The run function checks the source kind and
 * parameters, turns them into a resolve request, gets one row per marker back, and hands the rows
 * with an execution manifest to the persist function, which publishes them. Resolution can also be
 * called directly with a request and then publishes nothing. Project lookups supply the markers
 * and trajectory, while the survey package supplies the grid transform and horizon. Unsuitable
 * input is reported as a validation error before the publishing step starts.
 */
#include "quarvel_project/project/compute/marker_horizon_residual_compute.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quarvel_compute/registry/binding.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/visible_files.hpp"
#include "quarvel_project/project/compute/compute_catalogs.hpp"
#include "quarvel_project/project/compute/compute_run.hpp"
#include "quarvel_project/project/compute/derived_outputs.hpp"
#include "quarvel_project/project/imports/staged_version.hpp"
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"
#include "quarvel_project/project/packages/structured_import.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"
#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"
#include "quarvel_project/project/wells/well_math.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_project::project::inline compute {

using quarvel_core::LasError;
using quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor;
using quarvel_seismic::contracts::models::TimeDepthDomain;
using quarvel_seismic_runtime::SeismicStoreError;
namespace pa = project_assets;
namespace text = quarvel_platform::text;

namespace {

constexpr std::string_view kFunctionName = "Compute Depth-Horizon Residuals";

// Prefers the effective reference of the binding and falls back to the one in the spatial block. A
// binding that exists but has no effective reference also takes the fallback. An empty result
// means the survey states no reference, which the caller accepts.
std::optional<CoordinateReferenceDescriptor> survey_coordinate_reference(
    const quarvel_seismic::contracts::domain::VolumeDescriptor& descriptor) {
  if (descriptor.coordinate_reference_binding && descriptor.coordinate_reference_binding->effective)
    return descriptor.coordinate_reference_binding->effective;
  if (descriptor.spatial) return descriptor.spatial->coordinate_reference;
  return std::nullopt;
}

}  // namespace

// Works in stages: gather and filter markers, resolve the trajectory, open the survey, then pick
// the horizon. Each stage throws on failure, so a caller gets either the full set of rows or an
// exception, never a partial list.
std::vector<WellMarkerHorizonResidualRowDto> resolve_well_marker_horizon_residual_rows_from_request(
    QuarvelProject& project, const WellMarkerHorizonResidualResolveRequest& request) {
  const AssetRecord source = project.asset_by_id(request.source_asset_id);
  std::vector<ResidualMarkerInput> inputs = residual_marker_inputs_for_asset(project, source);

  if (request.marker_name) {
    // This view points into the request's own string, so it stays valid for the filter and the
    // error message below. A name that is blank after trimming counts as no filter, so "  " keeps
    // all markers.
    const std::string_view wanted = text::trim(*request.marker_name);
    if (!wanted.empty()) {
      // With " top a " as the request, a marker called "Top A" stays and "Top B" is dropped. Only
      // the requested name is trimmed here, and several markers with the same name all remain.
      std::erase_if(inputs, [&](const ResidualMarkerInput& input) {
        return !text::eq_ignore_ascii_case(input.marker_name, wanted);
      });
      // An error is raised only when a filter was given and nothing is left. Without a filter, an
      // empty input list passes through and yields zero rows.
      if (inputs.empty())
        throw LasError::validation(
            fmt::format("marker '{}' was not found on source asset '{}'", wanted, request.source_asset_id.text));
    }
  }

  const AssetRecord survey = project.asset_by_id(request.survey_asset_id);
  // The kind is checked before the package path is used, because the code below reads it as a
  // seismic package with a store inside.
  require_asset_kind(survey, AssetKind::SeismicTraceData);

  (void)project.well_by_id(source.well_id);
  // Well and wellbore come from the source asset, not the request, so the markers are always
  // paired with the trajectory of their own wellbore.
  const WellboreRecord wellbore = project.wellbore_by_id(source.wellbore_id);
  const ResolvedTrajectoryGeometry trajectory = resolve_wellbore_trajectory(project, wellbore.id);

  const fs::path package(survey.package_path);
  const auto metadata = read_seismic_asset_metadata(package);
  const auto survey_reference = survey_coordinate_reference(metadata.descriptor);
  // The references are compared only when both sides have one. If either is absent, the resolution
  // continues without this comparison.
  if (trajectory.coordinate_reference && survey_reference &&
      !coordinate_reference_descriptors_compatible(*trajectory.coordinate_reference, *survey_reference))
    throw LasError::validation(fmt::format("wellbore '{}' trajectory coordinates are incompatible with survey '{}'",
                                           wellbore.id.text, request.survey_asset_id.text));

  // Inspected, not opened for upgrade: this resolution writes nothing into
  // the survey's published files.
  const fs::path store_root = package / "store";
  // Declared outside the try block because the manifest is read after it; the optional allows the
  // handle to be filled in later.
  std::optional<quarvel_seismic_runtime::store::StoreHandle> store;
  try {
    store = quarvel_seismic_runtime::store::inspect_store(store_root);
  } catch (const SeismicStoreError& e) {
    // Runtime store errors are rethrown as the project's storage error with the path added, so
    // callers handle one error type for this failure.
    throw LasError::storage(
        fmt::format("failed to open seismic survey store '{}': {}", path_text(store_root), e.what()));
  }
  // This reference and the grid reference below point into the store handle, which must therefore
  // stay alive and unchanged while they are in use.
  const auto& spatial = store->manifest.volume.spatial;
  if (!spatial || !spatial->grid_transform)
    throw LasError::validation(fmt::format("survey '{}' has no resolved grid transform for horizon residual sampling",
                                           request.survey_asset_id.text));
  const auto& grid = *spatial->grid_transform;
  // The transform is an origin plus one map vector per grid axis, inline first and xline second.
  // Swapping the two would place trajectory points in the wrong cells of the horizon.
  const SurveyMapGridTransformDto transform{projected_point_dto_from_seismic(grid.origin),
                                            {grid.inline_basis.x, grid.inline_basis.y},
                                            {grid.xline_basis.x, grid.xline_basis.y}};

  std::vector<ImportedHorizonGrid> horizons;
  try {
    horizons = quarvel_seismic_runtime::horizons::load_horizon_grids(store_root);
  } catch (const SeismicStoreError& e) {
    throw LasError::storage(
        fmt::format("failed to load horizons from survey '{}': {}", request.survey_asset_id.text, e.what()));
  }
  // Matches on the exact horizon id, not a display name. The iterator points into the vector, so
  // the vector must not be modified before the rows are built.
  const auto horizon = std::find_if(horizons.begin(), horizons.end(), [&](const ImportedHorizonGrid& h) {
    return h.descriptor.id == request.horizon_id;
  });
  if (horizon == horizons.end())
    throw LasError::validation(
        fmt::format("survey '{}' does not contain horizon '{}'", request.survey_asset_id.text, request.horizon_id));
  // Residuals are depth differences in metres, so a horizon whose values are in another domain
  // cannot be subtracted meaningfully.
  if (horizon->descriptor.vertical_domain != TimeDepthDomain::Depth)
    throw LasError::validation(
        fmt::format("horizon '{}' is '{}' domain; depth-horizon residuals require a depth-domain horizon",
                    request.horizon_id, "time"));

  std::vector<WellMarkerHorizonResidualRowDto> rows;
  rows.reserve(inputs.size());
  // Rows follow the order of the filtered markers, and all share the same trajectory, horizon and
  // transform.
  for (const auto& input : inputs)
    rows.push_back(well_marker_horizon_residual_row_dto(
        resolve_single_well_marker_horizon_residual(input, trajectory, *horizon, transform)));
  return rows;
}

// Takes the execution manifest by value, since it is completed here and then moved into the
// result. The collection is resolved first, because the staged version is published into it.
ProjectComputeRunResult persist_well_marker_horizon_residual_compute_result(
    QuarvelProject& project, const AssetRecord& source, const AssetCollectionRecord& source_collection,
    const ProjectComputeRunRequest& request, ComputeExecutionManifest execution,
    const std::vector<WellMarkerHorizonResidualRow>& rows) {
  constexpr AssetKind kind = AssetKind::WellMarkerHorizonResidualSet;
  // Completion happens before the collection name is derived and before the asset manifest is
  // built, so both receive the finished record.
  quarvel_compute::functions::complete_execution_manifest(execution, source.id.text, source.logical_asset_id.text,
                                                          now_unix_seconds());
  const std::string name = derived_collection_name(request.output_collection_name, source_collection, execution);
  AssetCollectionRecord collection = project.resolve_or_create_collection(source.wellbore_id, kind, name);
  // The id is created up front because the package path, the published version and the asset
  // manifest must all carry the same one.
  const AssetId asset_id(unique_id("asset"));
  AssetRecord record = publish_staged_version(
      project, collection, source.well_id, source.wellbore_id, kind, asset_id, asset_package_rel_path(kind, asset_id),
      [&](const fs::path& root) { pa::write_well_marker_horizon_residuals_package(root, rows); },
      [&](const fs::path&, const std::optional<AssetId>& supersedes) {
        auto manifest = derived_structured_asset_manifest(
            source, collection, asset_id, supersedes, execution, kind, pa::well_marker_horizon_residual_metadata(rows),
            structured_asset_extent(kind, pa::well_marker_horizon_residual_extent(rows)));
        // Residuals are TVD differences in metres, tied to no datum.
        manifest.reference_metadata.depth_reference = DepthReference::Unknown;
        manifest.reference_metadata.vertical_datum = std::nullopt;
        manifest.reference_metadata.unit_system.depth_unit = "m";
        return manifest;
      });
  // The callbacks capture the collection and execution by reference, so these moves must come
  // after publishing has returned.
  return ProjectComputeRunResult{std::move(collection), std::move(record), std::move(execution)};
}

// Entry point for a compute run. It accepts top sets and well marker sets, which share the
// resolution and persistence path and differ here in catalog family and input binding.
ProjectComputeRunResult run_well_marker_horizon_residual_compute(QuarvelProject& project, const AssetRecord& source,
                                                                 const AssetCollectionRecord& source_collection,
                                                                 const ProjectComputeRunRequest& request) {
  const bool tops = source.asset_kind == AssetKind::TopSet;
  if (!tops && source.asset_kind != AssetKind::WellMarkerSet)
    throw LasError::validation("depth-horizon residuals are only available for top-set and well-marker-set assets");
  const auto entry = well_marker_horizon_residual_catalog_entry(asset_semantic_family(source.asset_kind));
  // Parameters are checked against the catalog entry before any is read, so a bad request fails
  // before survey files are touched.
  quarvel_compute::registry::validate_compute_parameters(entry.parameters, request.parameters);

  WellMarkerHorizonResidualResolveRequest resolve;
  resolve.source_asset_id = source.id;
  resolve.survey_asset_id = AssetId(required_string_compute_parameter(request.parameters, "survey_asset_id"));
  resolve.horizon_id = required_string_compute_parameter(request.parameters, "horizon_id");
  // The marker name is optional; leaving it out computes residuals for the whole source asset.
  resolve.marker_name = optional_string_compute_parameter(request.parameters, "marker_name");
  std::vector<WellMarkerHorizonResidualRow> rows;
  // The resolver returns transfer rows, which are converted back to the domain type that the
  // package writer and metadata helpers take.
  for (const auto& dto : resolve_well_marker_horizon_residual_rows_from_request(project, resolve))
    rows.push_back(well_marker_horizon_residual_row_from_dto(dto));

  // Records what the result was computed from. The horizon has no asset id of its own here, so
  // survey and horizon ids are joined: survey "s1" with horizon "h2" is recorded as "s1::h2".
  std::vector<ComputeInputBinding> bindings{
      tops ? structured_compute_input_binding("tops_rows", "tops")
           : structured_compute_input_binding("well_marker_rows", "well_markers"),
      structured_compute_input_binding("survey_horizon",
                                       fmt::format("{}::{}", resolve.survey_asset_id.text, resolve.horizon_id))};
  ComputeExecutionManifest execution = builtin_structured_execution_manifest(
      std::string(kDepthHorizonResidualFunctionId), "well_markers", std::string(kFunctionName), std::move(bindings),
      request.parameters, "well_marker_horizon_residuals");
  return persist_well_marker_horizon_residual_compute_result(project, source, source_collection, request,
                                                             std::move(execution), rows);
}

}  // namespace quarvel_project::project::inline compute
