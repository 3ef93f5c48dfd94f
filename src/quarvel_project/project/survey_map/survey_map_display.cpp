/*
 * Turns a survey's native placement into one in a requested display reference. The effective
 * native id and the display id form a request, and a shared decision function picks the outcome
 * from the two ids and the presence of geometry. When that outcome is a reprojection, a cached
 * artifact is tried first; on a miss PROJ transforms the grid and footprint and the result is
 * written back. PROJ errors leave the helpers as storage errors, which the resolving function
 * turns into a status with notes. A cache file that can't be read or written costs a repeated
 * reprojection, not the result.
 */
#include "quarvel_project/project/survey_map/survey_map_display.hpp"

#include <cmath>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"

namespace quarvel_project::project::inline survey_map {

namespace crs = quarvel_seismic_runtime::crs;
namespace json = quarvel_platform::json;
namespace text = quarvel_platform::text;
using quarvel_core::LasError;
using resolve_dtos::DisplayOutcome;
using resolve_dtos::DisplayUnavailableReason;
using Status = SurveyMapTransformStatusDto;

// ---------------------------------------------------------------- the request

SurveyMapDisplayTransformRequest::SurveyMapDisplayTransformRequest(std::optional<std::string> source_id,
                                                                   std::optional<std::string_view> display_id)
    : source_(std::move(source_id)) {
  // Trimming here lets the later steps treat "   " like an absent display id. The case is kept, so
  // " epsg:32631 " is stored as "epsg:32631".
  if (display_id) {
    std::string_view trimmed = text::trim(*display_id);
    if (!trimmed.empty()) target_ = std::string(trimmed);
  }
}

bool SurveyMapDisplayTransformRequest::source_supported() const {
  // An absent id counts as unsupported; testing it first also keeps the dereference valid.
  return source_ && is_supported_epsg_identifier(*source_);
}

bool SurveyMapDisplayTransformRequest::target_supported() const {
  return target_ && is_supported_epsg_identifier(*target_);
}

bool SurveyMapDisplayTransformRequest::is_identity_transform() const {
  // Two absent ids are not an identity: both must be present before they are compared.
  return source_ && target_ && resolve_dtos::same_reference_id(*source_, *target_);
}

SurveyMapTransformDiagnosticsDto SurveyMapDisplayTransformRequest::diagnostics(
    std::optional<std::string> operation_id, std::optional<std::string> operation_name,
    std::optional<double> accuracy_meters, bool degraded, std::vector<std::string> notes) const {
  // The base supplies the two ids; the assignments below fill in the policy and what is known
  // about the operation.
  SurveyMapTransformDiagnosticsDto d = resolve_dtos::base_transform_diagnostics(source_, target_);
  d.policy = policy();
  d.operation_id = std::move(operation_id);
  d.operation_name = std::move(operation_name);
  d.accuracy_meters = accuracy_meters;
  d.degraded = degraded;
  d.notes = std::move(notes);
  return d;
}

bool is_supported_epsg_identifier(std::string_view id) { return resolve_dtos::is_transformable_reference_id(id); }

// ---------------------------------------------------------------- PROJ

crs::ProjTransformer build_proj_transformer(std::string_view source_id, std::string_view target_id) {
  // The search path is read from the environment on each build, so a changed setting takes effect
  // with the next transformer. The error is translated because resolve_display_spatial_descriptor
  // catches LasError around the reprojection.
  try {
    return crs::ProjTransformer::create(source_id, target_id, crs::proj_resource_path_from_env());
  } catch (const crs::ProjError& e) {
    throw LasError::storage(e.what());
  }
}

ProjectedPoint2Dto transform_point(crs::ProjTransformer& transformer, const ProjectedPoint2Dto& point) {
  try {
    const crs::ProjectedXY out = transformer.transform(point.x, point.y);
    return {out.x, out.y};
  } catch (const crs::ProjError& e) {
    throw LasError::storage(e.what());
  }
}

// Vertices keep their order and number, so a closed ring stays closed. One vertex that PROJ
// rejects throws out of the loop, and no partial polygon is returned.
ProjectedPolygon2Dto transform_polygon(crs::ProjTransformer& transformer, const ProjectedPolygon2Dto& polygon) {
  ProjectedPolygon2Dto out;
  out.exterior.reserve(polygon.exterior.size());
  for (const auto& p : polygon.exterior) out.exterior.push_back(transform_point(transformer, p));
  return out;
}

SurveyMapGridTransformDto transform_grid_transform(crs::ProjTransformer& transformer,
                                                   const SurveyMapGridTransformDto& grid) {
  // A basis vector has no position, so it can't be projected by itself. The ends of one inline and
  // one crossline step are projected instead, and the projected origin is subtracted. With origin
  // (430000, 6700000), inline basis (0, 25) and crossline basis (12.5, 0), the points sent to PROJ
  // are the origin, (430000, 6700025) and (430012.5, 6700000). The new bases are in the target's
  // units, degrees for EPSG:4326, and are exact for that first step; cells further away are
  // approximated.
  const auto& o = grid.origin;
  const ProjectedPoint2Dto origin = transform_point(transformer, o);
  const ProjectedPoint2Dto p = transform_point(transformer, {o.x + grid.inline_basis.x, o.y + grid.inline_basis.y});
  const ProjectedPoint2Dto q = transform_point(transformer, {o.x + grid.xline_basis.x, o.y + grid.xline_basis.y});
  return {origin, {p.x - origin.x, p.y - origin.y}, {q.x - origin.x, q.y - origin.y}};
}

double vector_length_m(const ProjectedVector2Dto& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Either part is enough: a survey with a footprint but no grid transform is still reprojected.
bool native_spatial_has_transformable_geometry(const SurveyMapSpatialDescriptorDto& native) {
  return native.grid_transform.has_value() || native.footprint.has_value();
}

namespace {

// Shared by the descriptor's notes and the diagnostics, so that both carry the same wording.
std::string reprojected_note(std::string_view source_id, std::string_view target_id) {
  return fmt::format("display spatial was reprojected from {} to {}", source_id, target_id);
}

}  // namespace

SurveyMapSpatialDescriptorDto transform_survey_map_spatial_descriptor(const SurveyMapSpatialDescriptorDto& native,
                                                                      std::string_view source_id,
                                                                      std::string_view target_id) {
  crs::ProjTransformer transformer = build_proj_transformer(source_id, target_id);
  // Starting from a copy carries over what reprojection doesn't touch, such as the availability
  // and the native notes. An absent grid or footprint stays absent.
  SurveyMapSpatialDescriptorDto out = native;
  if (native.grid_transform) out.grid_transform = transform_grid_transform(transformer, *native.grid_transform);
  if (native.footprint) out.footprint = transform_polygon(transformer, *native.footprint);
  // The whole reference is replaced, not just its id, because the native reference's other fields
  // describe the source system.
  out.coordinate_reference = CoordinateReferenceDto{std::string(target_id), std::nullopt, std::nullopt, std::nullopt};
  out.notes.push_back(reprojected_note(source_id, target_id));
  return out;
}

// ---------------------------------------------------------------- the cache

fs::path project_map_transform_cache_dir(const fs::path& project_root) {
  return project_root / ".quarvel" / "map-transform-cache";
}

std::string survey_map_transform_cache_key(std::string_view asset_id, std::string_view geometry_fingerprint,
                                           std::string_view source_id, std::string_view target_id,
                                           SurveyMapTransformPolicyDto policy) {
  // The ids enter as spelled, so "epsg:4326" and "EPSG:4326" get separate artifacts for the same
  // target. A changed geometry fingerprint gives another key, so the artifact of the old geometry
  // is no longer looked up.
  const std::string material = fmt::format("{}|{}|{}|{}|{}", asset_id, geometry_fingerprint, source_id, target_id,
                                           resolve_dtos::text_form(policy));
  return stable_project_blob_hash("survey-map-transform", material);
}

fs::path survey_map_transform_cache_path(const fs::path& cache_dir, std::string_view key) {
  return cache_dir / fmt::format("{}.json", key);
}

std::optional<SurveyMapTransformCacheArtifact> read_survey_map_transform_cache(const fs::path& cache_dir,
                                                                               std::string_view key) {
  SurveyMapTransformCacheArtifact artifact;
  try {
    const std::string bytes = quarvel_core::files::read_bytes(survey_map_transform_cache_path(cache_dir, key));
    artifact = json::from_str<SurveyMapTransformCacheArtifact>(bytes);
  } catch (const std::exception&) {
    // Any unusable file only costs a reprojection.
    return std::nullopt;
  }
  // The key stored inside must match the one asked for, which rejects a file copied or renamed to
  // another key's name. The schema version rejects artifacts that still decode but were written
  // under another layout number.
  if (artifact.schema_version != kSurveyMapTransformCacheSchemaVersion || artifact.cache_key != key)
    return std::nullopt;
  return artifact;
}

void write_survey_map_transform_cache(const fs::path& cache_dir, const SurveyMapTransformCacheArtifact& artifact) {
  quarvel_core::files::create_dirs(cache_dir);
  // Encoding comes before the file is touched, so an encoding error leaves an existing artifact as
  // it was.
  const std::string bytes = quarvel_core::pretty_json(artifact);
  quarvel_core::files::write_file_atomic(survey_map_transform_cache_path(cache_dir, artifact.cache_key), bytes);
}

std::string_view survey_map_transform_status_label(SurveyMapTransformStatusDto status) {
  return resolve_dtos::status_name(status);
}

// ---------------------------------------------------------------- one survey

SurveyMapDisplayResolution<SurveyMapSpatialDescriptorDto> resolve_display_spatial_descriptor(
    const fs::path& cache_dir, std::string_view asset_id, std::string_view geometry_fingerprint,
    const std::optional<CoordinateReferenceBindingDto>& binding, const SurveyMapSpatialDescriptorDto& native,
    const std::optional<std::string>& display_id, std::vector<std::string>& survey_notes) {
  // Both stay empty without a binding or without an effective reference. An effective reference
  // that lacks an id fills the first but not the second, and the decision below depends on the id.
  std::optional<CoordinateReferenceDto> effective;
  std::optional<std::string> source_id;
  if (binding && binding->effective) {
    effective = binding->effective;
    source_id = binding->effective->id;
  }
  const SurveyMapDisplayTransformRequest request(source_id, display_id);
  // A reference into the request, which therefore has to live until the function returns.
  const auto& target = request.target_coordinate_reference_id();
  using Resolution = SurveyMapDisplayResolution<SurveyMapSpatialDescriptorDto>;

  // For outcomes settled before PROJ is tried, hence no operation fields. The note is copied to
  // the survey first and moved into the diagnostics after; the other order would push an emptied
  // string.
  const auto unavailable = [&](std::string note) {
    survey_notes.push_back(note);
    return Resolution{std::nullopt, Status::DisplayUnavailable,
                      request.diagnostics(std::nullopt, std::nullopt, std::nullopt, false, {std::move(note)})};
  };

  // The dereferences of the target, the source id and the reason below have no checks of their
  // own; they rely on the outcome chosen here.
  const resolve_dtos::DisplayDecision decision = resolve_dtos::decide_survey_display(
      target, request.source_coordinate_reference_id(), native_spatial_has_transformable_geometry(native));
  switch (decision.outcome) {
    case DisplayOutcome::NativeOnly:
      return Resolution{std::nullopt, Status::NativeOnly,
                        request.diagnostics(std::nullopt, std::nullopt, std::nullopt, false, {})};
    case DisplayOutcome::Equivalent:
      // No coordinate changes, so the accuracy is 0.0 rather than unknown. The operation has a
      // name but no id, since PROJ takes no part.
      return Resolution{resolve_dtos::display_equivalent_spatial(native, effective), Status::DisplayEquivalent,
                        request.diagnostics(std::nullopt, "identity", 0.0, false, {})};
    case DisplayOutcome::Unavailable:
      switch (*decision.reason) {
        case DisplayUnavailableReason::DisplayReferenceNotTransformable:
          return unavailable(
              fmt::format("display coordinate reference '{}' is not yet supported; phase 2 currently accepts only EPSG "
                          "identifiers",
                          *target));
        case DisplayUnavailableReason::NativeReferenceUnknown:
          return unavailable(fmt::format(
              "display coordinate reference '{}' was requested but the survey effective native CRS is unknown",
              *target));
        case DisplayUnavailableReason::NativeReferenceNotTransformable:
          return unavailable(fmt::format(
              "survey effective native CRS '{}' is not yet supported for reprojection; phase 2 currently accepts "
              "only EPSG identifiers",
              *source_id));
        // Both leave the inner switch and share the no-geometry note after it.
        case DisplayUnavailableReason::NoMapGeometry:
        case DisplayUnavailableReason::NoAbsoluteStationPositions: break;
      }
      return unavailable(fmt::format(
          "display coordinate reference '{}' was requested but the survey has no transformable native map geometry",
          *target));
    case DisplayOutcome::Reproject: break;
  }

  const std::string& source = *source_id;
  const std::string key =
      survey_map_transform_cache_key(asset_id, geometry_fingerprint, source, *target, request.policy());
  // The cache is consulted after the decision, so native, identical and unavailable placements
  // don't touch the disk. The extra note is added to the copy in memory; the file keeps its notes,
  // and repeated hits don't pile them up. The stored status is returned as it is.
  if (auto hit = read_survey_map_transform_cache(cache_dir, key)) {
    hit->transform_diagnostics.notes.emplace_back("display spatial loaded from cache");
    return Resolution{std::move(hit->display_spatial), hit->transform_status, std::move(hit->transform_diagnostics)};
  }

  const std::string operation_name = fmt::format("proj_crs_to_crs:{}->{}", source, *target);
  SurveyMapSpatialDescriptorDto display;
  try {
    display = transform_survey_map_spatial_descriptor(native, source, *target);
  } catch (const LasError& e) {
    // Unlike the earlier unavailable outcomes, this one names the operation, because PROJ was
    // tried. Nothing is cached, so the next call tries again, for instance after the PROJ search
    // path has changed.
    std::string note = fmt::format("display coordinate reference '{}' could not be resolved from '{}': {}", *target,
                                   source, e.display());
    survey_notes.push_back(note);
    return Resolution{std::nullopt, Status::DisplayUnavailable,
                      request.diagnostics("proj_crs_to_crs", operation_name, std::nullopt, false, {std::move(note)})};
  }
  SurveyMapTransformDiagnosticsDto diagnostics =
      request.diagnostics("proj_crs_to_crs", operation_name, std::nullopt, false, {reprojected_note(source, *target)});

  // The values are positional and must follow the order of the struct's fields; several neighbours
  // are strings, so a swap would still compile. The descriptor and diagnostics are copied because
  // both are moved into the result below.
  SurveyMapTransformCacheArtifact artifact{kSurveyMapTransformCacheSchemaVersion,
                                           key,
                                           std::string(asset_id),
                                           std::string(geometry_fingerprint),
                                           source,
                                           *target,
                                           request.policy(),
                                           display,
                                           Status::DisplayTransformed,
                                           diagnostics};
  try {
    write_survey_map_transform_cache(cache_dir, artifact);
  } catch (const LasError& e) {
    // The reprojection has succeeded by now, so a failed write becomes a survey note and leaves
    // the status and diagnostics alone.
    survey_notes.push_back(fmt::format("failed to persist survey-map transform cache artifact: {}", e.display()));
  }
  return Resolution{std::move(display), Status::DisplayTransformed, std::move(diagnostics)};
}

}  // namespace quarvel_project::project::inline survey_map
