// The survey map source: surveys placed in the display reference, their
// horizons as scalar fields, and the wells' plan geometry.

#include "quarvel_project/project/survey_map/survey_map.hpp"

#include <utility>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"
#include "quarvel_project/project/survey_map/survey_map_wells.hpp"
#include "quarvel_project/project_contracts/section_overlay.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_project::project::inline survey_map {

namespace text = quarvel_platform::text;
using quarvel_core::LasError;
using Status = SurveyMapTransformStatusDto;

// ---------------------------------------------------------------- conversions

CoordinateReferenceDto coordinate_reference_dto_from_seismic(
    const quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor& reference) {
  return resolve_dtos::to_dto(reference);
}

CoordinateReferenceBindingDto coordinate_reference_binding_dto_from_seismic(
    const quarvel_seismic::contracts::domain::CoordinateReferenceBinding& binding) {
  return resolve_dtos::to_dto(binding);
}

SurveyMapSpatialDescriptorDto survey_spatial_descriptor_dto_from_seismic(
    const quarvel_seismic::contracts::domain::SurveySpatialDescriptor& spatial) {
  return resolve_dtos::to_dto(spatial);
}

// A missing reference yields nullopt even when a unit is known, so a coordinate unit is dropped
// unless there is a reference to carry it.
std::optional<CoordinateReferenceDto> coordinate_reference_dto(const std::optional<CoordinateReference>& reference,
                                                               const std::optional<std::string>& unit) {
  if (!reference) return std::nullopt;
  return CoordinateReferenceDto{reference->id, reference->name, reference->geodetic_datum, unit};
}

// Stands in when the seismic descriptor has no spatial block. It fills in the reference, the
// Unavailable status and a note, and sets no grid transform, the piece horizon layout needs to
// place a field.
SurveyMapSpatialDescriptorDto fallback_native_spatial_descriptor(const AssetReferenceMetadata& reference_metadata) {
  SurveyMapSpatialDescriptorDto d;
  d.coordinate_reference =
      coordinate_reference_dto(reference_metadata.coordinate_reference, reference_metadata.unit_system.coordinate_unit);
  d.availability = resolve_dtos::SurveyMapSpatialAvailabilityDto::Unavailable;
  d.notes.emplace_back("projected seismic survey geometry is not yet materialized from ingest metadata");
  return d;
}

// Strips surrounding whitespace before the emptiness test, so an id made of blanks is rejected
// like an empty one. The trimmed view is copied into an owning string, and callers should go on
// with that result rather than the raw request text.
std::string require_project_display_coordinate_reference_id(std::string_view id) {
  std::string_view trimmed = text::trim(id);
  if (trimmed.empty())
    throw LasError::validation("project survey-map requests require a non-empty display coordinate reference id");
  return std::string(trimmed);
}

// ---------------------------------------------------------------- horizons

namespace {

// Whether the horizon lays out as a field under `grid_transform`; when not,
// the note naming `label` ("native" or "display") says why.
bool horizon_field_lays_out(const ImportedHorizonGrid& horizon,
                            const std::optional<SurveyMapGridTransformDto>& grid_transform, std::string_view label,
                            std::vector<std::string>& notes) {
  // This test has to come first because the layout check below dereferences the transform.
  if (!grid_transform) {
    notes.push_back(
        fmt::format("{} horizon preview is unavailable because the survey grid transform is missing", label));
    return false;
  }
  if (!resolve_dtos::scalar_field_lays_out(horizon.values.size(), horizon.validity.size(), horizon.inline_count,
                                           horizon.xline_count, *grid_transform)) {
    notes.push_back(fmt::format(
        "{} horizon preview is unavailable because the survey grid is rotated or skewed and the current map "
        "scalar-field renderer only supports axis-aligned rectilinear grids",
        label));
    return false;
  }
  return true;
}

// `owned`, when given, holds the horizon's values, which the field kept may
// take over instead of copying them.
SurveyMapHorizonPreview survey_map_horizon_preview_of(std::string_view survey_asset_id,
                                                      const ResolvedSurveyMapSurveyDto& survey,
                                                      const ImportedHorizonGrid& horizon, std::vector<float>* owned) {
  const auto& d = horizon.descriptor;
  // The entry is built whether or not a field can be drawn, so a horizon without a preview is
  // still listed, with notes giving the reason.
  ResolvedSurveyMapHorizonDto entry;
  entry.id = resolve_dtos::survey_map_horizon_id(survey_asset_id, d.id);
  entry.survey_asset_id = std::string(survey_asset_id);
  entry.name = d.name;
  entry.source_path = d.source_path;
  entry.point_count = d.point_count;
  entry.mapped_point_count = d.mapped_point_count;
  entry.missing_cell_count = d.missing_cell_count;
  if (d.source_coordinate_reference)
    entry.source_coordinate_reference = coordinate_reference_dto_from_seismic(*d.source_coordinate_reference);
  if (d.aligned_coordinate_reference)
    entry.aligned_coordinate_reference = coordinate_reference_dto_from_seismic(*d.aligned_coordinate_reference);
  entry.transformed = d.transformed;
  // The horizon's own notes are copied first. The layout checks below append to this same list, so
  // assigning it any later would wipe their messages.
  entry.notes = d.notes;

  // The native grid is checked even when the display grid turns out to work, so an entry with a
  // display preview can still carry a note about its native grid. This check, like the display
  // one, reads the size of horizon.values and must therefore run before those values can be moved
  // out.
  const bool native_field =
      horizon_field_lays_out(horizon, survey.native_spatial.grid_transform, "native", entry.notes);
  bool display_field = false;
  if (survey.display_spatial) {
    display_field = horizon_field_lays_out(horizon, survey.display_spatial->grid_transform, "display", entry.notes);
  } else {
    entry.notes.push_back(
        fmt::format("display horizon preview is unavailable because the survey map transform status is {}",
                    survey_map_transform_status_label(survey.transform_status)));
  }
  // The survey map always asks for a display reference.
  entry.preview_status = resolve_dtos::horizon_preview_status(true, display_field, survey.transform_status,
                                                              survey.display_spatial.has_value());
  // The fallback note is added only when a display descriptor exists but its grid cannot be laid
  // out. Without a descriptor, the transform status note above already explains the missing
  // display preview, though the native field is still used if it lays out.
  if (!display_field && native_field && survey.display_spatial)
    entry.notes.emplace_back(
        "map preview fell back to native survey coordinates because the display-transformed horizon grid cannot be "
        "represented by the current axis-aligned scalar-field renderer");

  // Only the field kept is laid out.
  SurveyMapHorizonPreview out;
  // Display coordinates win over native ones. For example, with a rotated display grid and an
  // axis-aligned native grid, display_field is false and native_field is true, so the native
  // transform places the field. If both are false, the scalar field stays empty.
  if (display_field || native_field) {
    // Both dereferences rely on the flags: horizon_field_lays_out returns true only when the
    // transform is present, and display_field can be true only if display_spatial is set.
    const SurveyMapGridTransformDto& t = display_field ? *survey.display_spatial->grid_transform
                                                       : *survey.native_spatial.grid_transform;
    // With an owned buffer the values are handed over and must not be read from the horizon
    // afterwards; otherwise the const horizon is left intact. Validity and the grid counts come
    // from the horizon in both cases.
    out.scalar_field = owned != nullptr
                           ? resolve_dtos::layout_scalar_field_owned(entry.id, d.name, std::move(*owned),
                                                                     horizon.validity, horizon.inline_count,
                                                                     horizon.xline_count, t)
                           : resolve_dtos::layout_scalar_field(entry.id, d.name, horizon.values, horizon.validity,
                                                               horizon.inline_count, horizon.xline_count, t);
  }
  // Availability follows the field itself, so it is also true for a native fallback. It has to be
  // set before the entry is moved into the result.
  entry.preview_available = out.scalar_field.has_value();
  out.horizon = std::move(entry);
  return out;
}

}  // namespace

// Returns nullopt, with the reason appended to notes, when the grid cannot be laid out under the
// given transform. The horizon is const here, so its values stay with the caller.
std::optional<SurveyMapScalarFieldDto> survey_map_scalar_field_from_horizon_grid(
    const ImportedHorizonGrid& horizon, std::string field_id, std::string field_name,
    const std::optional<SurveyMapGridTransformDto>& grid_transform, std::string_view label,
    std::vector<std::string>& notes) {
  if (!horizon_field_lays_out(horizon, grid_transform, label, notes)) return std::nullopt;
  return resolve_dtos::layout_scalar_field(std::move(field_id), std::move(field_name), horizon.values, horizon.validity,
                                           horizon.inline_count, horizon.xline_count, *grid_transform);
}

// Passes no owned buffer because the horizon belongs to the caller. The display id goes unused:
// the choice of display reference is already reflected in the survey's display_spatial and
// transform_status.
SurveyMapHorizonPreview resolve_survey_map_horizon_preview(std::string_view survey_asset_id,
                                                           const ResolvedSurveyMapSurveyDto& survey,
                                                           const ImportedHorizonGrid& horizon,
                                                           std::string_view /*display_id*/) {
  return survey_map_horizon_preview_of(survey_asset_id, survey, horizon, nullptr);
}

// Lists every horizon loaded from the store, in load order, but keeps at most one scalar field,
// the first that could be laid out. The survey must already be resolved, since its native and
// display transforms decide the layout.
SurveyMapHorizons resolve_survey_map_horizons_for_store(std::string_view survey_asset_id, const fs::path& store,
                                                        const ResolvedSurveyMapSurveyDto& survey,
                                                        std::string_view /*display_id*/) {
  std::vector<ImportedHorizonGrid> grids;
  try {
    grids = quarvel_seismic_runtime::horizons::load_horizon_grids(store);
  } catch (const quarvel_seismic_runtime::SeismicStoreError& e) {
    // Store errors are rethrown as LasError, the type resolve_survey_map_source catches to turn a
    // failed horizon load into a survey note. Untranslated, they would get past that handler and
    // abort the whole request.
    throw LasError::storage(fmt::format("failed to load imported horizons from '{}': {}", path_text(store), e.what()));
  }
  SurveyMapHorizons out;
  out.horizons.reserve(grids.size());
  // Each grid is read once: its values may become its field's.
  for (auto& grid : grids) {
    SurveyMapHorizonPreview preview = survey_map_horizon_preview_of(survey_asset_id, survey, grid, &grid.values);
    // With three horizons of which only the second and third lay out, the second's field is kept
    // and the third's is discarded. All three entries are still returned, and the third keeps
    // preview_available true, so that flag does not mean its field is in the result.
    if (!out.scalar_field && preview.scalar_field) {
      out.scalar_field = std::move(preview.scalar_field);
      // The id is copied here because preview.horizon is moved into the list just below.
      out.scalar_field_horizon_id = preview.horizon.id;
    }
    out.horizons.push_back(std::move(preview.horizon));
  }
  return out;
}

}  // namespace quarvel_project::project::inline survey_map

namespace quarvel_project::project {

// Builds one survey from the asset record, its collection and the metadata in its package, then
// resolves the display placement. No display descriptor is required for a result: display_spatial
// may stay empty, with the reason in transform_status.
ResolvedSurveyMapSurveyDto survey_map::resolve_survey_map_survey(QuarvelProject& project,
                                                                 std::string_view survey_asset_id,
                                                                 const std::optional<std::string>& display_id) {
  const AssetRecord asset = project.asset_by_id(AssetId(std::string(survey_asset_id)));
  // The kind is checked before the package is read as seismic metadata.
  require_asset_kind(asset, AssetKind::SeismicTraceData);
  const AssetCollectionRecord collection = project.collection_by_id(asset.collection_id);
  const SeismicAssetMetadata metadata = read_seismic_asset_metadata(asset.package_path);
  const auto& descriptor = metadata.descriptor;

  ResolvedSurveyMapSurveyDto survey;
  survey.asset_id = asset.id.as_str();
  survey.logical_asset_id = asset.logical_asset_id.as_str();
  survey.name = resolve_dtos::survey_display_name(collection.name, descriptor.label);
  survey.index_grid = resolve_dtos::survey_index_grid(descriptor.geometry.summary);
  if (descriptor.coordinate_reference_binding)
    survey.coordinate_reference_binding =
        coordinate_reference_binding_dto_from_seismic(*descriptor.coordinate_reference_binding);
  survey.native_spatial = descriptor.spatial ? survey_spatial_descriptor_dto_from_seismic(*descriptor.spatial)
                                             : fallback_native_spatial_descriptor(asset.manifest.reference_metadata);

  // The asset id, binding and native descriptor must be filled in by now, as they are inputs here.
  // The survey's notes are passed along too, so this step can add its own messages.
  auto display = resolve_display_spatial_descriptor(
      project_map_transform_cache_dir(project.root()), survey.asset_id, descriptor.geometry.fingerprint,
      survey.coordinate_reference_binding, survey.native_spatial, display_id, survey.notes);
  survey.display_spatial = std::move(display.payload);
  survey.transform_status = display.status;
  survey.transform_diagnostics = std::move(display.diagnostics);
  return survey;
}

// Surveys are handled in request order, then wells. A horizon load that fails with LasError costs
// only that survey's horizons, while an error in resolving a survey or a well ends the whole
// request.
ResolvedSurveyMapSourceDto survey_map::resolve_survey_map_source(
    QuarvelProject& project, const project_contracts::ProjectSurveyMapRequestDto& request) {
  // Either list may be empty on its own, so a request for wells only or surveys only is accepted.
  if (request.survey_asset_ids.empty() && request.wellbore_ids.empty())
    throw LasError::validation("survey-map request requires at least one survey asset id or wellbore id");
  const std::string display_id =
      require_project_display_coordinate_reference_id(request.display_coordinate_reference_id);

  ResolvedSurveyMapSourceDto out;
  out.id = resolve_dtos::survey_map_source_id(request.survey_asset_ids, request.wellbore_ids);
  out.name = "Resolved Survey Map Source";
  for (const auto& survey_asset_id : request.survey_asset_ids) {
    // Kept outside the try block, so a bad survey id or unreadable metadata is not reduced to a
    // note.
    ResolvedSurveyMapSurveyDto survey = resolve_survey_map_survey(project, survey_asset_id, display_id);
    const AssetRecord asset = project.asset_by_id(AssetId(survey_asset_id));
    const fs::path store = fs::path(asset.package_path) / kSeismicStoreFolder;
    try {
      // The store's horizons are resolved in full before any are appended, so a load that throws
      // leaves none of this survey's horizons in the output.
      SurveyMapHorizons horizons = resolve_survey_map_horizons_for_store(survey_asset_id, store, survey, display_id);
      for (auto& h : horizons.horizons) out.horizons.push_back(std::move(h));
      // One field serves the whole map, and the first survey to supply one wins. If survey A has
      // none and B and C each have one, B's field is used together with B's horizon id, which must
      // travel with it.
      if (!out.scalar_field) {
        out.scalar_field = std::move(horizons.scalar_field);
        out.scalar_field_horizon_id = std::move(horizons.scalar_field_horizon_id);
      }
    } catch (const LasError& e) {
      survey.notes.push_back(
          fmt::format("failed to resolve imported horizons for survey '{}': {}", survey.name, e.display()));
    }
    // The survey is moved out only after the try block, because the handler still reads its name
    // and adds to its notes.
    out.surveys.push_back(std::move(survey));
  }
  for (const auto& wellbore_id : request.wellbore_ids)
    out.wells.push_back(resolve_survey_map_well(project, WellboreId(wellbore_id), display_id));
  return out;
}

}  // namespace quarvel_project::project
