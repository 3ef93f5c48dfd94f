#pragma once
// A survey's placement in the display coordinate reference of the map: the
// transform request with its support and identity tests, the PROJ
// transformer and the point, grid and polygon transforms, the on-disk cache
// of reprojected placements under ".quarvel/map-transform-cache", and the
// ordered rules that turn one survey into a display descriptor, a status
// and diagnostics. Nothing here fails a survey-map command: the outcome is
// a status with notes. The well plan geometry reuses the request and the
// transformer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_seismic/contracts/survey_map_spatial.hpp"
#include "quarvel_seismic_runtime/crs/proj_transformer.hpp"

namespace quarvel_project::project::inline survey_map {

namespace fs = std::filesystem;
namespace resolve_dtos = quarvel_seismic::contracts::resolve_dtos;
using resolve_dtos::CoordinateReferenceBindingDto;
using resolve_dtos::CoordinateReferenceDto;
using resolve_dtos::ProjectedPoint2Dto;
using resolve_dtos::ProjectedPolygon2Dto;
using resolve_dtos::ProjectedVector2Dto;
using resolve_dtos::SurveyMapGridTransformDto;
using resolve_dtos::SurveyMapSpatialDescriptorDto;
using resolve_dtos::SurveyMapTransformDiagnosticsDto;
using resolve_dtos::SurveyMapTransformPolicyDto;
using resolve_dtos::SurveyMapTransformStatusDto;

// The source (native) and target (display) reference of one placement.
class SurveyMapDisplayTransformRequest {
 public:
  // The source id is kept as given; the display id is trimmed and counts as
  // absent when blank. The policy is always best_available.
  SurveyMapDisplayTransformRequest(std::optional<std::string> source_id, std::optional<std::string_view> display_id);

  const std::optional<std::string>& source_coordinate_reference_id() const { return source_; }
  const std::optional<std::string>& target_coordinate_reference_id() const { return target_; }
  SurveyMapTransformPolicyDto policy() const { return SurveyMapTransformPolicyDto::BestAvailable; }
  bool source_supported() const;
  bool target_supported() const;
  // Both present and equal ignoring ASCII case (the source untrimmed).
  bool is_identity_transform() const;

  // The request's ids and policy with the given operation fields.
  SurveyMapTransformDiagnosticsDto diagnostics(std::optional<std::string> operation_id,
                                               std::optional<std::string> operation_name,
                                               std::optional<double> accuracy_meters, bool degraded,
                                               std::vector<std::string> notes) const;

 private:
  std::optional<std::string> source_;
  std::optional<std::string> target_;
};

// What a placement resolves to: the display payload (a descriptor for a
// survey), its status and diagnostics.
template <typename Payload>
struct SurveyMapDisplayResolution {
  std::optional<Payload> payload;
  SurveyMapTransformStatusDto status = SurveyMapTransformStatusDto::NativeOnly;
  SurveyMapTransformDiagnosticsDto diagnostics;
};

// Trimmed and upper-cased (ASCII), the id starts with "EPSG:".
bool is_supported_epsg_identifier(std::string_view id);

// ---- PROJ

// A fresh context and transformation for one reprojection, x easting (or
// longitude) and y northing (or latitude) on both sides; the search path
// from QUARVEL_PROJ_RESOURCE_PATH when it is not blank. Storage kind
// "failed to set PROJ search path: {}" or "failed to build PROJ
// transformer: {}".
quarvel_seismic_runtime::crs::ProjTransformer build_proj_transformer(std::string_view source_id,
                                                                     std::string_view target_id);
// Storage kind "PROJ coordinate transform failed: {}".
ProjectedPoint2Dto transform_point(quarvel_seismic_runtime::crs::ProjTransformer& transformer,
                                   const ProjectedPoint2Dto& point);
ProjectedPolygon2Dto transform_polygon(quarvel_seismic_runtime::crs::ProjTransformer& transformer,
                                       const ProjectedPolygon2Dto& polygon);
// The grid linearised at its origin: T(o), T(o + ib) - T(o), T(o + xb) - T(o).
SurveyMapGridTransformDto transform_grid_transform(quarvel_seismic_runtime::crs::ProjTransformer& transformer,
                                                   const SurveyMapGridTransformDto& grid);

double vector_length_m(const ProjectedVector2Dto& v);

bool native_spatial_has_transformable_geometry(const SurveyMapSpatialDescriptorDto& native);
// The native descriptor reprojected: reference {id: target}, grid and
// footprint transformed, the reprojection note appended.
SurveyMapSpatialDescriptorDto transform_survey_map_spatial_descriptor(const SurveyMapSpatialDescriptorDto& native,
                                                                      std::string_view source_id,
                                                                      std::string_view target_id);

// ---- the cache

struct SurveyMapTransformCacheArtifact {
  std::uint32_t schema_version = 1;
  std::string cache_key;
  std::string asset_id;
  std::string geometry_fingerprint;
  std::string source_coordinate_reference_id;
  std::string target_coordinate_reference_id;
  SurveyMapTransformPolicyDto policy = SurveyMapTransformPolicyDto::BestAvailable;
  SurveyMapSpatialDescriptorDto display_spatial;
  SurveyMapTransformStatusDto transform_status = SurveyMapTransformStatusDto::DisplayTransformed;
  SurveyMapTransformDiagnosticsDto transform_diagnostics;
  friend bool operator==(const SurveyMapTransformCacheArtifact&, const SurveyMapTransformCacheArtifact&) = default;
};

constexpr auto json_record(SurveyMapTransformCacheArtifact*) {
  using namespace quarvel_platform::json;
  using A = SurveyMapTransformCacheArtifact;
  return record<A>(
      "SurveyMapTransformCacheArtifact", field("schema_version", &A::schema_version), field("cache_key", &A::cache_key),
      field("asset_id", &A::asset_id), field("geometry_fingerprint", &A::geometry_fingerprint),
      field("source_coordinate_reference_id", &A::source_coordinate_reference_id),
      field("target_coordinate_reference_id", &A::target_coordinate_reference_id), field("policy", &A::policy),
      field("display_spatial", &A::display_spatial), field("transform_status", &A::transform_status),
      field("transform_diagnostics", &A::transform_diagnostics));
}

inline constexpr std::uint32_t kSurveyMapTransformCacheSchemaVersion = 1;

// "{root}/.quarvel/map-transform-cache".
fs::path project_map_transform_cache_dir(const fs::path& project_root);
// "survey-map-transform-{16 hex}" of "{asset}|{fingerprint}|{source}|{target}|{Policy}".
std::string survey_map_transform_cache_key(std::string_view asset_id, std::string_view geometry_fingerprint,
                                           std::string_view source_id, std::string_view target_id,
                                           SurveyMapTransformPolicyDto policy);
fs::path survey_map_transform_cache_path(const fs::path& cache_dir, std::string_view key);
// The artifact of the key, or none: a missing or unusable file, another
// schema version or another key is a miss, silently.
std::optional<SurveyMapTransformCacheArtifact> read_survey_map_transform_cache(const fs::path& cache_dir,
                                                                               std::string_view key);
// Creates the folder (Io kind), encodes pretty JSON (Serialization kind) and
// replaces the key's file through a temporary sibling (Io kind), so a crash
// never leaves a truncated artifact.
void write_survey_map_transform_cache(const fs::path& cache_dir, const SurveyMapTransformCacheArtifact& artifact);

std::string_view survey_map_transform_status_label(SurveyMapTransformStatusDto status);

// ---- one survey

// The first rule that applies: no display id; display id not EPSG; native
// reference unknown; identity; native id not EPSG; nothing to transform;
// the cache; a failed reprojection; a reprojection (written to the cache).
// Notes of the survey are appended to `survey_notes`.
SurveyMapDisplayResolution<SurveyMapSpatialDescriptorDto> resolve_display_spatial_descriptor(
    const fs::path& cache_dir, std::string_view asset_id, std::string_view geometry_fingerprint,
    const std::optional<CoordinateReferenceBindingDto>& binding, const SurveyMapSpatialDescriptorDto& native,
    const std::optional<std::string>& display_id, std::vector<std::string>& survey_notes);

}  // namespace quarvel_project::project::inline survey_map
