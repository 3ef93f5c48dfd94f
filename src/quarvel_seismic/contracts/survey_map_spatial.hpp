#pragma once
// The spatial and transformation content of the survey map document: mirrors
// of the coordinate reference and survey spatial records, the status, policy
// and diagnostics of a display transformation, and the rules that decide
// them. The transform cache reads these records back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/coordinate_reference.hpp"
#include "quarvel_seismic/contracts/survey_spatial.hpp"

namespace quarvel_seismic::contracts::resolve_dtos {

struct CoordinateReferenceDto {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> geodetic_datum;
  std::optional<std::string> unit;
  friend bool operator==(const CoordinateReferenceDto&, const CoordinateReferenceDto&) = default;
};

constexpr auto json_record(CoordinateReferenceDto*) {
  using namespace quarvel_platform::json;
  using D = CoordinateReferenceDto;
  return record<D>("CoordinateReferenceDto", optional("id", &D::id), optional("name", &D::name),
                   optional("geodetic_datum", &D::geodetic_datum), optional("unit", &D::unit));
}

enum class CoordinateReferenceSourceDto { Header, ImportManifest, UserOverride, Unknown };

constexpr auto json_enum(CoordinateReferenceSourceDto*) {
  return quarvel_platform::json::enum_names<CoordinateReferenceSourceDto>(
      "CoordinateReferenceSourceDto", {"header", "import_manifest", "user_override", "unknown"});
}

// Written only.
struct CoordinateReferenceBindingDto {
  std::optional<CoordinateReferenceDto> detected;
  std::optional<CoordinateReferenceDto> effective;
  CoordinateReferenceSourceDto source = CoordinateReferenceSourceDto::Unknown;
  std::vector<std::string> notes;
  friend bool operator==(const CoordinateReferenceBindingDto&, const CoordinateReferenceBindingDto&) = default;
};

constexpr auto json_record(CoordinateReferenceBindingDto*) {
  using namespace quarvel_platform::json;
  using B = CoordinateReferenceBindingDto;
  return record<B>("CoordinateReferenceBindingDto", optional_skip("detected", &B::detected),
                   optional_skip("effective", &B::effective), field("source", &B::source),
                   defaulted_skip("notes", &B::notes));
}

struct ProjectedPoint2Dto {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const ProjectedPoint2Dto&, const ProjectedPoint2Dto&) = default;
};

constexpr auto json_record(ProjectedPoint2Dto*) {
  using namespace quarvel_platform::json;
  return record<ProjectedPoint2Dto>("ProjectedPoint2Dto", field("x", &ProjectedPoint2Dto::x),
                                    field("y", &ProjectedPoint2Dto::y));
}

struct ProjectedVector2Dto {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const ProjectedVector2Dto&, const ProjectedVector2Dto&) = default;
};

constexpr auto json_record(ProjectedVector2Dto*) {
  using namespace quarvel_platform::json;
  return record<ProjectedVector2Dto>("ProjectedVector2Dto", field("x", &ProjectedVector2Dto::x),
                                     field("y", &ProjectedVector2Dto::y));
}

struct ProjectedPolygon2Dto {
  std::vector<ProjectedPoint2Dto> exterior;
  friend bool operator==(const ProjectedPolygon2Dto&, const ProjectedPolygon2Dto&) = default;
};

constexpr auto json_record(ProjectedPolygon2Dto*) {
  using namespace quarvel_platform::json;
  return record<ProjectedPolygon2Dto>("ProjectedPolygon2Dto", field("exterior", &ProjectedPolygon2Dto::exterior));
}

struct SurveyMapGridTransformDto {
  ProjectedPoint2Dto origin;
  ProjectedVector2Dto inline_basis;
  ProjectedVector2Dto xline_basis;
  friend bool operator==(const SurveyMapGridTransformDto&, const SurveyMapGridTransformDto&) = default;
};

constexpr auto json_record(SurveyMapGridTransformDto*) {
  using namespace quarvel_platform::json;
  using T = SurveyMapGridTransformDto;
  return record<T>("SurveyMapGridTransformDto", field("origin", &T::origin), field("inline_basis", &T::inline_basis),
                   field("xline_basis", &T::xline_basis));
}

enum class SurveyMapSpatialAvailabilityDto { Available, Partial, Unavailable };

constexpr auto json_enum(SurveyMapSpatialAvailabilityDto*) {
  return quarvel_platform::json::enum_names<SurveyMapSpatialAvailabilityDto>("SurveyMapSpatialAvailabilityDto",
                                                                             {"available", "partial", "unavailable"});
}

struct SurveyMapSpatialDescriptorDto {
  std::optional<CoordinateReferenceDto> coordinate_reference;
  std::optional<SurveyMapGridTransformDto> grid_transform;
  std::optional<ProjectedPolygon2Dto> footprint;
  SurveyMapSpatialAvailabilityDto availability = SurveyMapSpatialAvailabilityDto::Unavailable;
  std::vector<std::string> notes;
  friend bool operator==(const SurveyMapSpatialDescriptorDto&, const SurveyMapSpatialDescriptorDto&) = default;
};

constexpr auto json_record(SurveyMapSpatialDescriptorDto*) {
  using namespace quarvel_platform::json;
  using S = SurveyMapSpatialDescriptorDto;
  return record<S>("SurveyMapSpatialDescriptorDto", optional("coordinate_reference", &S::coordinate_reference),
                   optional("grid_transform", &S::grid_transform), optional("footprint", &S::footprint),
                   field("availability", &S::availability), field("notes", &S::notes));
}

enum class SurveyMapTransformStatusDto {
  NativeOnly,
  DisplayEquivalent,
  DisplayTransformed,
  DisplayDegraded,
  DisplayUnavailable,
};

constexpr auto json_enum(SurveyMapTransformStatusDto*) {
  return quarvel_platform::json::enum_names<SurveyMapTransformStatusDto>(
      "SurveyMapTransformStatusDto",
      {"native_only", "display_equivalent", "display_transformed", "display_degraded", "display_unavailable"});
}

// The JSON string, which is also how notes name a status.
std::string_view status_name(SurveyMapTransformStatusDto status);

enum class SurveyMapTransformPolicyDto { BestAvailable, BestOrFail };

constexpr auto json_enum(SurveyMapTransformPolicyDto*) {
  return quarvel_platform::json::enum_names<SurveyMapTransformPolicyDto>("SurveyMapTransformPolicyDto",
                                                                         {"best_available", "best_or_fail"});
}

// "BestAvailable", "BestOrFail": the words of the transform cache key.
std::string_view text_form(SurveyMapTransformPolicyDto policy);

struct SurveyMapTransformDiagnosticsDto {
  std::optional<std::string> source_coordinate_reference_id;
  std::optional<std::string> target_coordinate_reference_id;
  SurveyMapTransformPolicyDto policy = SurveyMapTransformPolicyDto::BestAvailable;
  std::optional<std::string> operation_id;
  std::optional<std::string> operation_name;
  std::optional<double> accuracy_meters;
  bool degraded = false;
  std::vector<std::string> notes;
  friend bool operator==(const SurveyMapTransformDiagnosticsDto&, const SurveyMapTransformDiagnosticsDto&) = default;
};

constexpr auto json_record(SurveyMapTransformDiagnosticsDto*) {
  using namespace quarvel_platform::json;
  using D = SurveyMapTransformDiagnosticsDto;
  return record<D>("SurveyMapTransformDiagnosticsDto",
                   optional_skip("source_coordinate_reference_id", &D::source_coordinate_reference_id),
                   optional_skip("target_coordinate_reference_id", &D::target_coordinate_reference_id),
                   field("policy", &D::policy), optional_skip("operation_id", &D::operation_id),
                   optional_skip("operation_name", &D::operation_name),
                   optional_skip("accuracy_meters", &D::accuracy_meters), field("degraded", &D::degraded),
                   defaulted_skip("notes", &D::notes));
}

// ---- conversions from the domain records (every field copied unchanged)

CoordinateReferenceDto to_dto(const domain::CoordinateReferenceDescriptor& r);
CoordinateReferenceSourceDto to_dto(domain::CoordinateReferenceSource s);
CoordinateReferenceBindingDto to_dto(const domain::CoordinateReferenceBinding& b);
ProjectedPoint2Dto to_dto(const domain::ProjectedPoint2& p);
ProjectedVector2Dto to_dto(const domain::ProjectedVector2& v);
ProjectedPolygon2Dto to_dto(const domain::ProjectedPolygon2& p);
SurveyMapGridTransformDto to_dto(const domain::SurveyGridTransform& t);
SurveyMapSpatialAvailabilityDto to_dto(domain::SurveySpatialAvailability a);
SurveyMapSpatialDescriptorDto to_dto(const domain::SurveySpatialDescriptor& s);

// ---- transformation decisions

// Only an identifier whose trimmed, upper-cased text starts "EPSG:" can be
// transformed.
bool is_transformable_reference_id(std::string_view id);
// Two identifiers name the same reference when equal regardless of ASCII
// letter case.
bool same_reference_id(std::string_view a, std::string_view b);

// Why an item cannot be shown in the display reference.
enum class DisplayUnavailableReason {
  DisplayReferenceNotTransformable,
  NativeReferenceUnknown,
  NativeReferenceNotTransformable,
  NoMapGeometry,               // survey: neither grid transform nor footprint
  NoAbsoluteStationPositions,  // well: no station has a map position
};

// What the resolver does with one survey or well before any reprojection.
enum class DisplayOutcome { NativeOnly, Unavailable, Equivalent, Reproject };

struct DisplayDecision {
  DisplayOutcome outcome = DisplayOutcome::NativeOnly;
  std::optional<DisplayUnavailableReason> reason;  // with Unavailable
  friend bool operator==(const DisplayDecision&, const DisplayDecision&) = default;
};

// A survey, in the order: no display reference requested; display identifier
// not transformable; native reference unknown (no binding, no effective
// reference or no identifier in it); same reference; native identifier not
// transformable; no grid transform and no footprint; else reproject (from
// the cache when it holds an entry).
DisplayDecision decide_survey_display(const std::optional<std::string>& display_reference_id,
                                      const std::optional<domain::CoordinateReferenceBinding>& binding,
                                      bool has_grid_transform_or_footprint);
// The same with the binding's effective identifier already taken out (none
// when there is no binding, no effective reference or no identifier).
DisplayDecision decide_survey_display(const std::optional<std::string>& display_reference_id,
                                      const std::optional<std::string>& native_reference_id,
                                      bool has_grid_transform_or_footprint);

// A well, in the order: no display reference requested; display identifier
// not transformable; no station with an absolute position; native reference
// unknown; same reference; native identifier not transformable; else
// reproject.
DisplayDecision decide_well_display(const std::optional<std::string>& display_reference_id,
                                    const std::optional<std::string>& native_reference_id, bool has_absolute_station);

// A well's status for a decision that did not fail: a partial well (some
// stations without a map position) is "display_degraded" where it would be
// shown equivalent or transformed.
SurveyMapTransformStatusDto well_transform_status(DisplayOutcome outcome, bool partial);
// `degraded` of a well's diagnostics: partial, except when unavailable.
bool well_degraded(SurveyMapTransformStatusDto status, bool partial);

// The status of a horizon preview.
SurveyMapTransformStatusDto horizon_preview_status(bool display_reference_requested, bool display_preview_built,
                                                   SurveyMapTransformStatusDto survey_status,
                                                   bool survey_has_display_spatial);

// Diagnostics every decision starts from: the request's identifiers, policy
// best_available, not degraded.
SurveyMapTransformDiagnosticsDto base_transform_diagnostics(const std::optional<std::string>& source_reference_id,
                                                            const std::optional<std::string>& target_reference_id);
// Marks an equivalent display: operation name "identity", accuracy 0.0.
void set_identity_operation(SurveyMapTransformDiagnosticsDto& d);
// Marks a reprojection: operation id "proj_crs_to_crs", name
// "proj_crs_to_crs:{native}->{display}".
void set_reprojection_operation(SurveyMapTransformDiagnosticsDto& d, std::string_view native_reference_id,
                                std::string_view display_reference_id);

// The display descriptor of an equivalent survey: the native descriptor with
// the binding's effective reference as its coordinate reference.
SurveyMapSpatialDescriptorDto display_equivalent_spatial(const SurveyMapSpatialDescriptorDto& native,
                                                         const std::optional<CoordinateReferenceDto>& effective);

}  // namespace quarvel_seismic::contracts::resolve_dtos
