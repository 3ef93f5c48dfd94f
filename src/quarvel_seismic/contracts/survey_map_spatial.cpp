/*
 * Copies the domain's spatial records into their document form and decides how a survey, well or
 * horizon preview appears in the requested display reference. A decision function returns an
 * outcome, with a reason when the display is unavailable; for wells, the outcome and a partial
 * flag then give the status. Diagnostics start from the base record, and the identity or
 * reprojection setter fills in the operation. No coordinates are transformed here: Reproject only
 * tells the caller that it is needed.
 */
#include "quarvel_seismic/contracts/survey_map_spatial.hpp"

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_seismic::contracts::resolve_dtos {

namespace text = quarvel_platform::text;
using Status = SurveyMapTransformStatusDto;

std::string_view status_name(SurveyMapTransformStatusDto status) { return quarvel_platform::json::enum_name(status); }

// Differs from the JSON spelling "best_available"; changing these words changes the cache key.
std::string_view text_form(SurveyMapTransformPolicyDto policy) {
  return policy == SurveyMapTransformPolicyDto::BestAvailable ? "BestAvailable" : "BestOrFail";
}

// The members are filled by position and share one type, so a changed order would compile and mix
// up the fields.
CoordinateReferenceDto to_dto(const domain::CoordinateReferenceDescriptor& r) {
  return CoordinateReferenceDto{r.id, r.name, r.geodetic_datum, r.unit};
}

CoordinateReferenceSourceDto to_dto(domain::CoordinateReferenceSource s) {
  // The value is carried over by number, so both enums must keep their entries in the same order.
  return static_cast<CoordinateReferenceSourceDto>(static_cast<int>(s));
}

CoordinateReferenceBindingDto to_dto(const domain::CoordinateReferenceBinding& b) {
  CoordinateReferenceBindingDto d;
  // An absent reference stays absent; the test must come before the dereference.
  if (b.detected) d.detected = to_dto(*b.detected);
  if (b.effective) d.effective = to_dto(*b.effective);
  d.source = to_dto(b.source);
  d.notes = b.notes;
  return d;
}

ProjectedPoint2Dto to_dto(const domain::ProjectedPoint2& p) { return ProjectedPoint2Dto{p.x, p.y}; }

ProjectedVector2Dto to_dto(const domain::ProjectedVector2& v) { return ProjectedVector2Dto{v.x, v.y}; }

// The points keep their order, and no closing point is added.
ProjectedPolygon2Dto to_dto(const domain::ProjectedPolygon2& p) {
  ProjectedPolygon2Dto d;
  d.exterior.reserve(p.exterior.size());
  for (const auto& point : p.exterior) d.exterior.push_back(to_dto(point));
  return d;
}

SurveyMapGridTransformDto to_dto(const domain::SurveyGridTransform& t) {
  return SurveyMapGridTransformDto{to_dto(t.origin), to_dto(t.inline_basis), to_dto(t.xline_basis)};
}

SurveyMapSpatialAvailabilityDto to_dto(domain::SurveySpatialAvailability a) {
  // Goes by number too: the two enums must stay in step.
  return static_cast<SurveyMapSpatialAvailabilityDto>(static_cast<int>(a));
}

SurveyMapSpatialDescriptorDto to_dto(const domain::SurveySpatialDescriptor& s) {
  SurveyMapSpatialDescriptorDto d;
  if (s.coordinate_reference) d.coordinate_reference = to_dto(*s.coordinate_reference);
  if (s.grid_transform) d.grid_transform = to_dto(*s.grid_transform);
  if (s.footprint) d.footprint = to_dto(*s.footprint);
  // Copied as given, not worked out from which of the optional parts are present.
  d.availability = to_dto(s.availability);
  d.notes = s.notes;
  return d;
}

// Only the prefix is tested: " epsg:32631" passes, and so does "EPSG:" with no code after it.
bool is_transformable_reference_id(std::string_view id) {
  return text::ascii_upper(text::trim(id)).starts_with("EPSG:");
}

bool same_reference_id(std::string_view a, std::string_view b) { return text::eq_ignore_ascii_case(a, b); }

namespace {

DisplayDecision unavailable(DisplayUnavailableReason reason) { return {DisplayOutcome::Unavailable, reason}; }

}  // namespace

DisplayDecision decide_survey_display(const std::optional<std::string>& display_reference_id,
                                      const std::optional<domain::CoordinateReferenceBinding>& binding,
                                      bool has_grid_transform_or_footprint) {
  std::optional<std::string> native;
  // The identifier is itself optional, so a missing binding, effective reference or identifier all
  // end up as the same empty value.
  if (binding && binding->effective) native = binding->effective->id;
  return decide_survey_display(display_reference_id, native, has_grid_transform_or_footprint);
}

// The order of the tests fixes which reason is reported when several apply. A bare nullopt as the
// second argument would fit both overloads, so callers need a typed optional.
DisplayDecision decide_survey_display(const std::optional<std::string>& display_reference_id,
                                      const std::optional<std::string>& native_reference_id,
                                      bool has_grid_transform_or_footprint) {
  if (!display_reference_id) return {DisplayOutcome::NativeOnly, std::nullopt};
  // Comes before the comparison of the two references, so a display identifier without the prefix
  // is unavailable even when the native one is identical.
  if (!is_transformable_reference_id(*display_reference_id))
    return unavailable(DisplayUnavailableReason::DisplayReferenceNotTransformable);
  if (!native_reference_id) return unavailable(DisplayUnavailableReason::NativeReferenceUnknown);
  const std::string& native = *native_reference_id;
  // Comes before the geometry test: native "epsg:23031" and display "EPSG:23031" are equivalent
  // even for a survey with neither grid transform nor footprint.
  if (same_reference_id(native, *display_reference_id)) return {DisplayOutcome::Equivalent, std::nullopt};
  if (!is_transformable_reference_id(native))
    return unavailable(DisplayUnavailableReason::NativeReferenceNotTransformable);
  if (!has_grid_transform_or_footprint) return unavailable(DisplayUnavailableReason::NoMapGeometry);
  return {DisplayOutcome::Reproject, std::nullopt};
}

DisplayDecision decide_well_display(const std::optional<std::string>& display_reference_id,
                                    const std::optional<std::string>& native_reference_id, bool has_absolute_station) {
  if (!display_reference_id) return {DisplayOutcome::NativeOnly, std::nullopt};
  if (!is_transformable_reference_id(*display_reference_id))
    return unavailable(DisplayUnavailableReason::DisplayReferenceNotTransformable);
  // Unlike the survey's geometry test, this one precedes the comparison, so a well without
  // absolute stations is unavailable even in the same reference.
  if (!has_absolute_station) return unavailable(DisplayUnavailableReason::NoAbsoluteStationPositions);
  if (!native_reference_id) return unavailable(DisplayUnavailableReason::NativeReferenceUnknown);
  if (same_reference_id(*native_reference_id, *display_reference_id)) return {DisplayOutcome::Equivalent, std::nullopt};
  if (!is_transformable_reference_id(*native_reference_id))
    return unavailable(DisplayUnavailableReason::NativeReferenceNotTransformable);
  return {DisplayOutcome::Reproject, std::nullopt};
}

// Partial matters only for the last two outcomes; a native-only or unavailable well keeps its
// status. Reproject leaves the switch for the final return.
SurveyMapTransformStatusDto well_transform_status(DisplayOutcome outcome, bool partial) {
  switch (outcome) {
    case DisplayOutcome::NativeOnly: return Status::NativeOnly;
    case DisplayOutcome::Unavailable: return Status::DisplayUnavailable;
    case DisplayOutcome::Equivalent: return partial ? Status::DisplayDegraded : Status::DisplayEquivalent;
    case DisplayOutcome::Reproject: break;
  }
  return partial ? Status::DisplayDegraded : Status::DisplayTransformed;
}

// Can be true where the status is not DisplayDegraded: a partial well shown natively stays
// NativeOnly but is flagged here.
bool well_degraded(SurveyMapTransformStatusDto status, bool partial) {
  return status != Status::DisplayUnavailable && partial;
}

// The tests run from most to least available, and the survey's own status counts only once a
// display preview was built. A built preview on a survey that is not DisplayTransformed reports
// DisplayEquivalent. With none built, a survey that has a display descriptor gives
// DisplayDegraded, and one without gives DisplayUnavailable.
SurveyMapTransformStatusDto horizon_preview_status(bool display_reference_requested, bool display_preview_built,
                                                   SurveyMapTransformStatusDto survey_status,
                                                   bool survey_has_display_spatial) {
  if (!display_reference_requested) return Status::NativeOnly;
  if (display_preview_built)
    return survey_status == Status::DisplayTransformed ? Status::DisplayTransformed : Status::DisplayEquivalent;
  if (survey_has_display_spatial) return Status::DisplayDegraded;
  return Status::DisplayUnavailable;
}

// The operation fields stay absent, and so out of the JSON, until one of the two setters below
// runs.
SurveyMapTransformDiagnosticsDto base_transform_diagnostics(const std::optional<std::string>& source_reference_id,
                                                            const std::optional<std::string>& target_reference_id) {
  SurveyMapTransformDiagnosticsDto d;
  d.source_coordinate_reference_id = source_reference_id;
  d.target_coordinate_reference_id = target_reference_id;
  d.policy = SurveyMapTransformPolicyDto::BestAvailable;
  d.degraded = false;
  return d;
}

// All three operation fields are set or cleared, so nothing remains from an earlier reprojection.
// The accuracy of 0.0 is a present value and is written, unlike an absent one.
void set_identity_operation(SurveyMapTransformDiagnosticsDto& d) {
  d.operation_id.reset();
  d.operation_name = "identity";
  d.accuracy_meters = 0.0;
}

// The identifiers go into the name as passed: "EPSG:23031" and "EPSG:32631" give
// "proj_crs_to_crs:EPSG:23031->EPSG:32631". The accuracy is cleared, so its key is left out rather
// than written as 0.
void set_reprojection_operation(SurveyMapTransformDiagnosticsDto& d, std::string_view native_reference_id,
                                std::string_view display_reference_id) {
  d.operation_id = "proj_crs_to_crs";
  d.operation_name = fmt::format("proj_crs_to_crs:{}->{}", native_reference_id, display_reference_id);
  d.accuracy_meters.reset();
}

// The geometry can be copied unchanged because both references are the same. The reference is
// replaced even when `effective` is empty, which clears the native one.
SurveyMapSpatialDescriptorDto display_equivalent_spatial(const SurveyMapSpatialDescriptorDto& native,
                                                         const std::optional<CoordinateReferenceDto>& effective) {
  SurveyMapSpatialDescriptorDto d = native;
  d.coordinate_reference = effective;
  return d;
}

}  // namespace quarvel_seismic::contracts::resolve_dtos
