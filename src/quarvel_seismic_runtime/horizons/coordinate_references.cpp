/*
 * Decides which reference a horizon's points are in and which one they must end in, recording the
 * reasoning as notes and every obstacle as an issue. The preview holds all the decisions; the
 * resolving function runs it again and throws when it yields no usable pair, so both agree for the
 * same arguments. Identifiers are compared trimmed and without regard to ASCII case. The remaining
 * functions carry out the import on that outcome: they build a PROJ transformer, move points
 * through it and snap them to the grid, with PROJ errors rethrown as store errors.
 */
#include "quarvel_seismic_runtime/horizons/coordinate_references.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/horizons/grid_snap.hpp"
#include "quarvel_seismic_runtime/horizons/xyz.hpp"

namespace quarvel_seismic_runtime::horizons {

namespace text = quarvel_platform::text;

namespace {

// The identifier trimmed, or none when absent or blank.
std::optional<std::string> trimmed_id(const std::optional<CoordinateReferenceDescriptor>& d) {
  if (!d || !d->id) return std::nullopt;
  return normalize_optional_text(d->id);
}

}  // namespace

CoordinateReferenceDescriptor local_survey_frame_descriptor() {
  // The identifier stays unset, so a reference made here can never lead to a reprojection.
  CoordinateReferenceDescriptor d;
  d.name = "Survey local engineering coordinates";
  return d;
}

std::optional<HorizonImportCoordinateReferences> HorizonCoordinateReferencePreview::to_resolved_coordinate_references()
    const {
  // Two known references are not enough: a survey in LOCAL:7 with a source in EPSG:4326 has both,
  // yet carries an issue.
  if (!source_coordinate_reference || !aligned_coordinate_reference || !issues.empty()) return std::nullopt;
  return HorizonImportCoordinateReferences{notes, *source_coordinate_reference, *aligned_coordinate_reference,
                                           transformed};
}

HorizonCoordinateReferencePreview preview_horizon_import_coordinate_references(
    const std::optional<CoordinateReferenceBinding>& binding, const std::optional<std::string>& source_id,
    const std::optional<std::string>& source_name, bool assume_same_as_survey) {
  HorizonCoordinateReferencePreview p;
  // Only the effective reference counts; a binding that merely detected one is treated as having
  // no survey reference.
  const std::optional<CoordinateReferenceDescriptor> survey = binding ? binding->effective : std::nullopt;
  const std::optional<std::string> survey_id = trimmed_id(survey);
  const std::optional<std::string> declared_id = normalize_optional_text(source_id);
  const std::optional<std::string> declared_name = normalize_optional_text(source_name);

  // A declared identifier wins over `assume_same_as_survey`. A name without an identifier does not
  // count as a declaration and falls through to the branches below.
  if (declared_id) {
    CoordinateReferenceDescriptor d;
    d.id = declared_id;
    d.name = declared_name;
    p.source_coordinate_reference = d;
    // The source is already recorded at this point, so the preview shows it even when the issue
    // below blocks the import.
    if (survey_id)
      p.notes.push_back(fmt::format("horizon source CRS resolved as {} before alignment into survey CRS {}",
                                    *declared_id, *survey_id));
    else
      p.issues.push_back(
          "the active survey CRS is unresolved, so a custom horizon source CRS cannot be reprojected into the "
          "survey frame yet");
  } else if (assume_same_as_survey && survey) {
    p.source_coordinate_reference = survey;
    // The survey can have a descriptor without a usable identifier; its coordinates are then
    // described as a local frame.
    if (survey_id)
      p.notes.push_back(fmt::format(
          "horizon source CRS was explicitly assumed to match the survey effective native CRS {}", *survey_id));
    else
      p.notes.push_back(
          "horizon coordinates were explicitly assumed to already match the survey local coordinate frame");
  } else if (assume_same_as_survey) {
    p.source_coordinate_reference = local_survey_frame_descriptor();
    p.notes.push_back("horizon coordinates were explicitly assumed to already match the survey local coordinate frame");
  } else {
    p.issues.push_back(
        "choose a source CRS or explicitly assume the horizon coordinates already match the survey before importing");
  }

  // Chosen independently of the source. With neither a survey reference nor the assumption it
  // stays empty, which by itself keeps the preview from resolving.
  if (survey) p.aligned_coordinate_reference = survey;
  else if (assume_same_as_survey) p.aligned_coordinate_reference = local_survey_frame_descriptor();

  const std::optional<std::string> source_trimmed = trimmed_id(p.source_coordinate_reference);
  const std::optional<std::string> aligned_trimmed = trimmed_id(p.aligned_coordinate_reference);
  // A reprojection takes two identifiers that differ: "epsg:32631" against "EPSG:32631" gives
  // false, and so does a missing identifier on either side.
  p.transformed = source_trimmed && aligned_trimmed && !text::eq_ignore_ascii_case(*source_trimmed, *aligned_trimmed);

  // `transformed` implies that both descriptors exist and have an identifier, so the dereferences
  // below are valid.
  if (p.transformed) {
    // The identifiers as the descriptors hold them.
    const std::string& source_held = *p.source_coordinate_reference->id;
    const std::string& aligned_held = *p.aligned_coordinate_reference->id;
    // Both identifiers are checked even if the first is refused, so the caller sees both issues at
    // once, the survey's first.
    if (!is_supported_epsg_identifier(aligned_held))
      p.issues.push_back(fmt::format(
          "survey effective native CRS '{}' is not yet supported for horizon reprojection; this path currently "
          "accepts only EPSG identifiers",
          aligned_held));
    if (!is_supported_epsg_identifier(source_held))
      p.issues.push_back(fmt::format(
          "horizon source CRS '{}' is not yet supported for reprojection; this path currently accepts only EPSG "
          "identifiers",
          source_held));
    if (p.issues.empty())
      p.notes.push_back(
          fmt::format("horizon XYZ coordinates will be reprojected from {} into survey CRS {} before grid alignment",
                      source_held, aligned_held));
  } else if (p.aligned_coordinate_reference) {
    if (aligned_trimmed)
      p.notes.push_back(
          fmt::format("horizon XYZ coordinates are already expressed in survey CRS {}", *aligned_trimmed));
    else
      p.notes.push_back(
          "horizon XYZ coordinates are being treated as survey-local coordinates without a resolved CRS identifier");
  }
  return p;
}

HorizonImportCoordinateReferences resolve_horizon_import_coordinate_references(
    const std::optional<CoordinateReferenceBinding>& binding, const std::optional<std::string>& source_id,
    const std::optional<std::string>& source_name, bool assume_same_as_survey) {
  auto resolved = preview_horizon_import_coordinate_references(binding, source_id, source_name, assume_same_as_survey)
                      .to_resolved_coordinate_references();
  // The exception has one general text; the specific reasons are in the preview's `issues`.
  if (!resolved)
    throw SeismicStoreError::message(
        "horizon import requires either a resolvable source CRS or an explicit same-as-survey coordinate assumption");
  return std::move(*resolved);
}

bool is_supported_epsg_identifier(std::string_view id) {
  // The contract's check takes a descriptor, so the text is wrapped in one and the rule stays in a
  // single place.
  CoordinateReferenceDescriptor d;
  d.id = std::string(id);
  return quarvel_seismic::contracts::domain::is_epsg_reference(d);
}

crs::ProjTransformer build_proj_transformer(std::string_view source_id, std::string_view target_id) {
  try {
    // The resource path is read from the environment on each call, so a changed setting applies to
    // the next transformer built.
    return crs::ProjTransformer::create(source_id, target_id, crs::proj_resource_path_from_env());
  } catch (const crs::ProjError& e) {
    throw SeismicStoreError::message(e.what());
  }
}

std::pair<double, double> transform_projected_coordinate(crs::ProjTransformer& transformer, double x, double y) {
  try {
    auto p = transformer.transform(x, y);
    return {p.x, p.y};
  } catch (const crs::ProjError& e) {
    throw SeismicStoreError::message(e.what());
  }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> snap_projected_point_to_grid(const SurveyGridTransform& grid,
                                                                                    std::uint64_t inline_count,
                                                                                    std::uint64_t xline_count, double x,
                                                                                    double y) {
  // A snapper is set up for each call, which suits single points; a loop over many points of one
  // grid can keep its own GridSnapper.
  return GridSnapper(grid, inline_count, xline_count).snap(x, y);
}

}  // namespace quarvel_seismic_runtime::horizons
