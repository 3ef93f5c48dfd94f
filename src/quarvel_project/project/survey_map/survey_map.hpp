#pragma once
// The survey map: each survey's native and display placement with its
// horizons as gridded scalar fields; each wellbore's plan geometry is in
// survey_map_wells.hpp. The operations on a project come first, then their
// helpers.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project/base/asset_manifest.hpp"
#include "quarvel_project/project/survey_map/survey_map_display.hpp"
#include "quarvel_seismic/contracts/survey_map.hpp"
#include "quarvel_seismic/contracts/wellbore_geometry.hpp"
#include "quarvel_seismic_runtime/horizons/grid_store.hpp"

namespace quarvel_project::project_contracts {
struct ProjectSurveyMapRequestDto;
}
namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline survey_map {

using resolve_dtos::ResolvedSurveyMapHorizonDto;
using resolve_dtos::ResolvedSurveyMapSourceDto;
using resolve_dtos::ResolvedSurveyMapSurveyDto;
using resolve_dtos::ResolvedSurveyMapWellDto;
using resolve_dtos::SurveyMapScalarFieldDto;
using resolve_dtos::finite_f32_range;
using resolve_dtos::FiniteF32Range;
using quarvel_seismic_runtime::horizons::ImportedHorizonGrid;

// ---- operations

// Surveys in the display reference with their horizons, and wells; only
// request, asset and wellbore problems fail.
ResolvedSurveyMapSourceDto resolve_survey_map_source(QuarvelProject& project,
                                                     const project_contracts::ProjectSurveyMapRequestDto& request);
// One survey; without a display id its status is native_only.
ResolvedSurveyMapSurveyDto resolve_survey_map_survey(QuarvelProject& project, std::string_view survey_asset_id,
                                                     const std::optional<std::string>& display_id);

// ---- conversions

CoordinateReferenceDto coordinate_reference_dto_from_seismic(
    const quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor& reference);
CoordinateReferenceBindingDto coordinate_reference_binding_dto_from_seismic(
    const quarvel_seismic::contracts::domain::CoordinateReferenceBinding& binding);
SurveyMapSpatialDescriptorDto survey_spatial_descriptor_dto_from_seismic(
    const quarvel_seismic::contracts::domain::SurveySpatialDescriptor& spatial);
// An asset manifest's reference with the given unit; none without a reference.
std::optional<CoordinateReferenceDto> coordinate_reference_dto(const std::optional<CoordinateReference>& reference,
                                                               const std::optional<std::string>& unit);
// The placement of a volume without a spatial description: the manifest's
// reference, no geometry, unavailable, with the not-materialized note.
SurveyMapSpatialDescriptorDto fallback_native_spatial_descriptor(const AssetReferenceMetadata& reference_metadata);

// The trimmed id; Validation kind when blank.
std::string require_project_display_coordinate_reference_id(std::string_view id);

// ---- horizons

// A horizon laid out under a grid transform as rows of inlines or of
// crosslines; none (with a note naming `label`, "native" or "display") when
// the transform is missing, rotated or skewed.
std::optional<SurveyMapScalarFieldDto> survey_map_scalar_field_from_horizon_grid(
    const ImportedHorizonGrid& horizon, std::string field_id, std::string field_name,
    const std::optional<SurveyMapGridTransformDto>& grid_transform, std::string_view label,
    std::vector<std::string>& notes);

struct SurveyMapHorizonPreview {
  ResolvedSurveyMapHorizonDto horizon;
  std::optional<SurveyMapScalarFieldDto> scalar_field;
};

// One horizon: its entry and its display field, else its native field.
SurveyMapHorizonPreview resolve_survey_map_horizon_preview(std::string_view survey_asset_id,
                                                           const ResolvedSurveyMapSurveyDto& survey,
                                                           const ImportedHorizonGrid& horizon,
                                                           std::string_view display_id);

struct SurveyMapHorizons {
  std::vector<ResolvedSurveyMapHorizonDto> horizons;
  std::optional<SurveyMapScalarFieldDto> scalar_field;  // of the first horizon that has one
  std::optional<std::string> scalar_field_horizon_id;
};

// The horizons stored in the survey's store; a store that cannot be read is
// the Storage kind "failed to load imported horizons from '{}': {}".
SurveyMapHorizons resolve_survey_map_horizons_for_store(std::string_view survey_asset_id, const fs::path& store,
                                                        const ResolvedSurveyMapSurveyDto& survey,
                                                        std::string_view display_id);

}  // namespace quarvel_project::project::inline survey_map
