/*
 * Defines the JSON documents for requesting a survey map and for requesting and returning wells
 * laid over a seismic section. An overlay request picks a survey, a section by axis and index, and
 * wellbores; the response nests overlays, their segments and the samples of each segment. Each
 * struct has a `json_record` beside it that must list any new member, or the member will not reach
 * the document.
 */
#pragma once
// The survey map request and the section well overlay request and response.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"
#include "quarvel_seismic/contracts/views.hpp"

namespace quarvel_project::project_contracts {

struct ProjectSurveyMapRequestDto {
  // The 0 marks a request built in code without a version; on reading the key is required, so the
  // sender's number replaces it.
  std::uint32_t schema_version = 0;
  std::vector<std::string> survey_asset_ids;
  std::vector<std::string> wellbore_ids;
  std::string display_coordinate_reference_id;
};

// All four keys are required, but either id list may be an empty array.
constexpr auto json_record(ProjectSurveyMapRequestDto*) {
  using namespace quarvel_platform::json;
  using R = ProjectSurveyMapRequestDto;
  return record<R>("ProjectSurveyMapRequestDto", field("schema_version", &R::schema_version),
                   field("survey_asset_ids", &R::survey_asset_ids), field("wellbore_ids", &R::wellbore_ids),
                   field("display_coordinate_reference_id", &R::display_coordinate_reference_id));
}

enum class SectionWellOverlayDomainDto { Depth, Time };

// Names are matched to enumerators by position: Depth is "depth" and Time is "time". Reordering
// one list without the other would swap the meaning of documents without any error.
constexpr auto json_enum(SectionWellOverlayDomainDto*) {
  return quarvel_platform::json::enum_names<SectionWellOverlayDomainDto>("SectionWellOverlayDomainDto",
                                                                         {"depth", "time"});
}

struct SectionWellOverlayRequestDto {
  std::uint32_t schema_version = 0;
  std::string project_root;
  std::string survey_asset_id;
  std::vector<std::string> wellbore_ids;
  // The axis and `index` together select the section. The index is signed and its range is not
  // checked here.
  quarvel_seismic::contracts::views::SectionAxis axis = quarvel_seismic::contracts::views::SectionAxis::Inline;
  std::int32_t index = 0;
  // Absent differs from 0.0: the first leaves the tolerance open, the second states one of zero
  // metres.
  std::optional<double> tolerance_m;
  SectionWellOverlayDomainDto display_domain = SectionWellOverlayDomainDto::Depth;
  std::vector<std::string> active_well_model_ids;
};

// `active_well_model_ids` is the only key read through `defaulted`: a request without it is
// accepted and has an empty list, while one without `wellbore_ids` is an error.
constexpr auto json_record(SectionWellOverlayRequestDto*) {
  using namespace quarvel_platform::json;
  using R = SectionWellOverlayRequestDto;
  return record<R>("SectionWellOverlayRequestDto", field("schema_version", &R::schema_version),
                   field("project_root", &R::project_root), field("survey_asset_id", &R::survey_asset_id),
                   field("wellbore_ids", &R::wellbore_ids), field("axis", &R::axis), field("index", &R::index),
                   optional("tolerance_m", &R::tolerance_m), field("display_domain", &R::display_domain),
                   defaulted("active_well_model_ids", &R::active_well_model_ids));
}

// Units are part of the names, metres for depths and milliseconds for `twt_ms`. Position and
// measured depth are required, whereas vertical depths and time may be absent, so a reader must
// not count on them even when the display domain is time.
struct SectionWellOverlaySampleDto {
  std::uint64_t trace_index = 0;
  double trace_coordinate = 0.0;
  // Optional because 0 is a valid index and could not stand for "no sample".
  std::optional<std::uint64_t> sample_index;
  std::optional<double> sample_value;
  double x = 0.0;
  double y = 0.0;
  double measured_depth_m = 0.0;
  std::optional<double> true_vertical_depth_m;
  std::optional<double> true_vertical_depth_subsea_m;
  std::optional<double> twt_ms;
};

constexpr auto json_record(SectionWellOverlaySampleDto*) {
  using namespace quarvel_platform::json;
  using R = SectionWellOverlaySampleDto;
  return record<R>(
      "SectionWellOverlaySampleDto", field("trace_index", &R::trace_index),
      field("trace_coordinate", &R::trace_coordinate), optional("sample_index", &R::sample_index),
      optional("sample_value", &R::sample_value), field("x", &R::x), field("y", &R::y),
      field("measured_depth_m", &R::measured_depth_m), optional("true_vertical_depth_m", &R::true_vertical_depth_m),
      optional("true_vertical_depth_subsea_m", &R::true_vertical_depth_subsea_m), optional("twt_ms", &R::twt_ms));
}

// Samples keep their vector order in the document. Notes concern this one segment; remarks on the
// whole overlay go into `diagnostics` of the overlay.
struct SectionWellOverlaySegmentDto {
  std::vector<SectionWellOverlaySampleDto> samples;
  std::vector<std::string> notes;
};

constexpr auto json_record(SectionWellOverlaySegmentDto*) {
  using namespace quarvel_platform::json;
  using R = SectionWellOverlaySegmentDto;
  return record<R>("SectionWellOverlaySegmentDto", field("samples", &R::samples), field("notes", &R::notes));
}

struct ResolvedSectionWellOverlayDto {
  std::string well_id;
  std::string wellbore_id;
  std::string name;
  SectionWellOverlayDomainDto display_domain = SectionWellOverlayDomainDto::Depth;
  std::vector<SectionWellOverlaySegmentDto> segments;
  // Lets an overlay with few or no segments still carry an explanation; the list is written even
  // when empty.
  std::vector<std::string> diagnostics;
  std::optional<std::string> active_model_id;
  // This enumeration and the next come from the seismic contracts, which also define their JSON
  // names, so a change there changes this document.
  std::optional<quarvel_seismic::contracts::models::DepthReferenceKind> depth_reference;
  std::optional<quarvel_seismic::contracts::models::TravelTimeReference> travel_time_reference;
};

constexpr auto json_record(ResolvedSectionWellOverlayDto*) {
  using namespace quarvel_platform::json;
  using R = ResolvedSectionWellOverlayDto;
  return record<R>(
      "ResolvedSectionWellOverlayDto", field("well_id", &R::well_id), field("wellbore_id", &R::wellbore_id),
      field("name", &R::name), field("display_domain", &R::display_domain), field("segments", &R::segments),
      field("diagnostics", &R::diagnostics), optional("active_model_id", &R::active_model_id),
      optional("depth_reference", &R::depth_reference), optional("travel_time_reference", &R::travel_time_reference));
}

struct ResolveSectionWellOverlaysResponse {
  // Unlike the requests, the response starts at version 1, so code that fills in only the overlays
  // still writes a valid version.
  std::uint32_t schema_version = 1;
  std::vector<ResolvedSectionWellOverlayDto> overlays;
};

constexpr auto json_record(ResolveSectionWellOverlaysResponse*) {
  using namespace quarvel_platform::json;
  using R = ResolveSectionWellOverlaysResponse;
  return record<R>("ResolveSectionWellOverlaysResponse", field("schema_version", &R::schema_version),
                   field("overlays", &R::overlays));
}

}  // namespace quarvel_project::project_contracts
