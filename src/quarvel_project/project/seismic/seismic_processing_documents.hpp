#pragma once
// The documents of the project's seismic processing commands: pipelines of
// the four families in the project's own terms (a volume arithmetic step
// names its second volume by asset, not by store path), the run and preview
// requests, the velocity scan request and the responses.
//
// Everything that a project operation shares with the engine is the engine's
// record: the pipeline header, the crop, the neighbourhood and gather
// operations, the velocity models and selectors. The trace-local operation
// list is the engine's, alternative for alternative: an operation with
// parameters reads the engine's record under the project's own name (the
// names appear in refusals), and only volume arithmetic has a record of its
// own. Unlike the engine's, a project header leaves an absent text out when
// written, and a project trace-local pipeline knows no legacy `operations`.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_seismic/contracts/defaults.hpp"
#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"
#include "quarvel_seismic/contracts/velocity.hpp"
#include "quarvel_seismic/contracts/views.hpp"

namespace quarvel_project::project::inline seismic {

namespace processing = quarvel_seismic::contracts::processing;
namespace seismic_ops = quarvel_seismic::contracts::operations;
namespace seismic_views = quarvel_seismic::contracts::views;

constexpr std::uint32_t project_default_pipeline_schema_version() {
  return quarvel_seismic::contracts::default_pipeline_schema_version();
}
constexpr std::uint32_t project_default_pipeline_revision() {
  return quarvel_seismic::contracts::default_pipeline_revision();
}

// ---------------------------------------------------------------- declaration helpers

// The header fields of a project pipeline P: the numbers default and are
// always written, the three texts read null as absent and are written only
// when present.
template <typename P>
constexpr auto project_pipeline_header_fields() {
  using namespace quarvel_platform::json;
  using H = processing::ProcessingPipelineHeader;
  using Text = std::optional<std::string>;
  return field_list(
      defaulted("schema_version", static_cast<std::uint32_t P::*>(&H::schema_version),
                &project_default_pipeline_schema_version),
      defaulted("revision", static_cast<std::uint32_t P::*>(&H::revision), &project_default_pipeline_revision),
      defaulted_skip("preset_id", static_cast<Text P::*>(&H::preset_id)),
      defaulted_skip("name", static_cast<Text P::*>(&H::name)),
      defaulted_skip("description", static_cast<Text P::*>(&H::description)));
}

namespace detail {
template <typename D, typename B, typename M>
constexpr quarvel_platform::json::Field<D, M> rebase_field(const quarvel_platform::json::Field<B, M>& f) {
  return {f.name, static_cast<M D::*>(f.member), f.policy, f.make_default};
}
}  // namespace detail

// The fields of the engine record B, declared once there, for a record D
// derived from it under another name.
template <typename D, typename B>
constexpr auto rebased_record(std::string_view name) {
  constexpr auto base = json_record(static_cast<B*>(nullptr));
  return quarvel_platform::json::apply_fields(
      [name](const auto&... f) {
        return quarvel_platform::json::record_of<D>(name,
                                                    quarvel_platform::json::field_list(detail::rebase_field<D>(f)...));
      },
      base.fields);
}

// ---------------------------------------------------------------- trace-local

struct ProjectSeismicSecondaryInputRef {
  AssetId asset_id;
  friend bool operator==(const ProjectSeismicSecondaryInputRef&, const ProjectSeismicSecondaryInputRef&) = default;
};

constexpr auto json_record(ProjectSeismicSecondaryInputRef*) {
  using namespace quarvel_platform::json;
  return record<ProjectSeismicSecondaryInputRef>("ProjectSeismicSecondaryInputRef",
                                                 field("asset_id", &ProjectSeismicSecondaryInputRef::asset_id));
}

// The one operation of its own: the second volume named by asset.
struct ProjectVolumeArithmetic {
  processing::TraceLocalVolumeArithmeticOperator operator_ = processing::TraceLocalVolumeArithmeticOperator::Add;
  ProjectSeismicSecondaryInputRef secondary_input;
  friend bool operator==(const ProjectVolumeArithmetic&, const ProjectVolumeArithmetic&) = default;
};

constexpr auto json_record(ProjectVolumeArithmetic*) {
  using namespace quarvel_platform::json;
  using V = ProjectVolumeArithmetic;
  return record<V>("variant ProjectTraceLocalProcessingOperation::VolumeArithmetic", field("operator", &V::operator_),
                   field("secondary_input", &V::secondary_input));
}

// An engine operation with parameters as the project reads it: the engine's
// record under the project's name, which refusals quote.
template <typename Engine>
struct ProjectTraceLocalParameters : Engine {
  using engine_type = Engine;
};

namespace detail {

inline constexpr std::string_view kEngineTraceLocalRecordPrefix = "variant TraceLocalProcessingOperation::";
inline constexpr std::string_view kProjectTraceLocalRecordPrefix = "variant ProjectTraceLocalProcessingOperation::";

// "variant TraceLocalProcessingOperation::X" becomes
// "variant ProjectTraceLocalProcessingOperation::X".
template <typename Engine>
struct ProjectTraceLocalRecordName {
  static constexpr std::string_view engine = json_record(static_cast<Engine*>(nullptr)).name;
  static_assert(engine.starts_with(kEngineTraceLocalRecordPrefix));
  static constexpr std::string_view leaf = engine.substr(kEngineTraceLocalRecordPrefix.size());
  static constexpr auto chars = [] {
    std::array<char, kProjectTraceLocalRecordPrefix.size() + leaf.size()> out{};
    std::copy(leaf.begin(), leaf.end(),
              std::copy(kProjectTraceLocalRecordPrefix.begin(), kProjectTraceLocalRecordPrefix.end(), out.begin()));
    return out;
  }();
  static constexpr std::string_view value{chars.data(), chars.size()};
};

}  // namespace detail

template <typename Engine>
constexpr auto json_record(ProjectTraceLocalParameters<Engine>*) {
  return rebased_record<ProjectTraceLocalParameters<Engine>, Engine>(
      detail::ProjectTraceLocalRecordName<Engine>::value);
}

// The project's alternative for one engine operation: volume arithmetic
// names its second volume by asset, an operation with parameters takes the
// project's record name, one without is the engine's own record.
template <typename Engine>
struct ProjectTraceLocalAlternative {
  using type = std::conditional_t<quarvel_platform::json::IsUnit<Engine>, Engine, ProjectTraceLocalParameters<Engine>>;
};
template <>
struct ProjectTraceLocalAlternative<processing::VolumeArithmetic> {
  using type = ProjectVolumeArithmetic;
};

namespace detail {
template <typename EngineOperations>
struct ProjectTraceLocalOperations;
template <typename... Engine>
struct ProjectTraceLocalOperations<std::variant<Engine...>> {
  using type = std::variant<typename ProjectTraceLocalAlternative<Engine>::type...>;
};
}  // namespace detail

// The engine's operation list, one project alternative per engine
// alternative: an operation added there is read here under the same tag.
using ProjectTraceLocalProcessingOperation =
    detail::ProjectTraceLocalOperations<processing::TraceLocalProcessingOperation>::type;

constexpr auto json_variant(ProjectTraceLocalProcessingOperation*) {
  using namespace quarvel_platform::json;
  return variant_names<ProjectTraceLocalProcessingOperation>("ProjectTraceLocalProcessingOperation", Tagging::External,
                                                             processing::kTraceLocalOperatorIds);
}

struct ProjectTraceLocalProcessingStep {
  ProjectTraceLocalProcessingOperation operation;
  bool checkpoint = false;
  friend bool operator==(const ProjectTraceLocalProcessingStep&, const ProjectTraceLocalProcessingStep&) = default;
};

constexpr auto json_record(ProjectTraceLocalProcessingStep*) {
  using namespace quarvel_platform::json;
  using S = ProjectTraceLocalProcessingStep;
  return record<S>("ProjectTraceLocalProcessingStep", field("operation", &S::operation),
                   defaulted("checkpoint", &S::checkpoint));
}

struct ProjectTraceLocalProcessingPipeline : processing::ProcessingPipelineHeader {
  std::vector<ProjectTraceLocalProcessingStep> steps;
  friend bool operator==(const ProjectTraceLocalProcessingPipeline&,
                         const ProjectTraceLocalProcessingPipeline&) = default;
};

constexpr auto json_record(ProjectTraceLocalProcessingPipeline*) {
  using namespace quarvel_platform::json;
  using P = ProjectTraceLocalProcessingPipeline;
  return record_of<P>("ProjectTraceLocalProcessingPipeline",
                      concat_fields(project_pipeline_header_fields<P>(), field_list(defaulted("steps", &P::steps))));
}

// ---------------------------------------------------------------- subvolume, post-stack, gather

struct ProjectSubvolumeProcessingPipeline : processing::ProcessingPipelineHeader {
  std::optional<ProjectTraceLocalProcessingPipeline> trace_local_pipeline;
  processing::SubvolumeCropOperation crop;
  friend bool operator==(const ProjectSubvolumeProcessingPipeline&,
                         const ProjectSubvolumeProcessingPipeline&) = default;
};

struct ProjectPostStackNeighborhoodProcessingPipeline : processing::ProcessingPipelineHeader {
  std::optional<ProjectTraceLocalProcessingPipeline> trace_local_pipeline;
  std::vector<processing::PostStackNeighborhoodProcessingOperation> operations;
  friend bool operator==(const ProjectPostStackNeighborhoodProcessingPipeline&,
                         const ProjectPostStackNeighborhoodProcessingPipeline&) = default;
};

struct ProjectGatherProcessingPipeline : processing::ProcessingPipelineHeader {
  std::optional<ProjectTraceLocalProcessingPipeline> trace_local_pipeline;
  std::vector<processing::GatherProcessingOperation> operations;
  friend bool operator==(const ProjectGatherProcessingPipeline&, const ProjectGatherProcessingPipeline&) = default;
};

// Header, optional prefix, then the family's own last key (required).
template <typename P, typename Body>
constexpr auto project_prefixed_pipeline_record(std::string_view name, std::string_view body_key, Body P::*body) {
  using namespace quarvel_platform::json;
  return record_of<P>(name, concat_fields(project_pipeline_header_fields<P>(),
                                          field_list(defaulted_skip("trace_local_pipeline", &P::trace_local_pipeline),
                                                     field(body_key, body))));
}

constexpr auto json_record(ProjectSubvolumeProcessingPipeline*) {
  using P = ProjectSubvolumeProcessingPipeline;
  return project_prefixed_pipeline_record<P>("ProjectSubvolumeProcessingPipeline", "crop", &P::crop);
}
constexpr auto json_record(ProjectPostStackNeighborhoodProcessingPipeline*) {
  using P = ProjectPostStackNeighborhoodProcessingPipeline;
  return project_prefixed_pipeline_record<P>("ProjectPostStackNeighborhoodProcessingPipeline", "operations",
                                             &P::operations);
}
constexpr auto json_record(ProjectGatherProcessingPipeline*) {
  using P = ProjectGatherProcessingPipeline;
  return project_prefixed_pipeline_record<P>("ProjectGatherProcessingPipeline", "operations", &P::operations);
}

// ---------------------------------------------------------------- selections

struct ProjectSectionSelection {
  seismic_views::SectionAxis axis = seismic_views::SectionAxis::Inline;
  // 0-based position along the axis of the source volume, not a line number.
  std::uint64_t index = 0;
  friend bool operator==(const ProjectSectionSelection&, const ProjectSectionSelection&) = default;
};

constexpr auto json_record(ProjectSectionSelection*) {
  using namespace quarvel_platform::json;
  return record<ProjectSectionSelection>("ProjectSectionSelection", field("axis", &ProjectSectionSelection::axis),
                                         field("index", &ProjectSectionSelection::index));
}

struct ProjectGatherSelection {
  seismic_ops::GatherSelector selector;
  friend bool operator==(const ProjectGatherSelection&, const ProjectGatherSelection&) = default;
};

constexpr auto json_record(ProjectGatherSelection*) {
  using namespace quarvel_platform::json;
  return record<ProjectGatherSelection>("ProjectGatherSelection", field("selector", &ProjectGatherSelection::selector));
}

// ---------------------------------------------------------------- requests and responses

// The record names of each pipeline family's documents.
template <typename Pipeline>
struct ProjectProcessingDocumentNames;
template <>
struct ProjectProcessingDocumentNames<ProjectTraceLocalProcessingPipeline> {
  static constexpr std::string_view run = "ProjectTraceLocalProcessingRunRequest";
  static constexpr std::string_view preview = "ProjectTraceLocalProcessingPreviewRequest";
  static constexpr std::string_view response = "ProjectTraceLocalProcessingPreviewResponse";
};
template <>
struct ProjectProcessingDocumentNames<ProjectSubvolumeProcessingPipeline> {
  static constexpr std::string_view run = "ProjectSubvolumeProcessingRunRequest";
  static constexpr std::string_view preview = "ProjectSubvolumeProcessingPreviewRequest";
  static constexpr std::string_view response = "ProjectSubvolumeProcessingPreviewResponse";
};
template <>
struct ProjectProcessingDocumentNames<ProjectPostStackNeighborhoodProcessingPipeline> {
  static constexpr std::string_view run = "ProjectPostStackNeighborhoodProcessingRunRequest";
  static constexpr std::string_view preview = "ProjectPostStackNeighborhoodProcessingPreviewRequest";
  static constexpr std::string_view response = "ProjectPostStackNeighborhoodProcessingPreviewResponse";
};
template <>
struct ProjectProcessingDocumentNames<ProjectGatherProcessingPipeline> {
  static constexpr std::string_view run = "ProjectGatherProcessingRunRequest";
  static constexpr std::string_view preview = "ProjectGatherProcessingPreviewRequest";
  static constexpr std::string_view response = "ProjectGatherProcessingPreviewResponse";
};

// One shape for the four families; read only (its writer serves the
// round-trip checks).
template <typename Pipeline>
struct ProjectProcessingRunRequest {
  AssetId source_asset_id;
  Pipeline pipeline;
  // Absent or null: "{source collection} / Derived / {label}". Any text,
  // the empty one included, is used as it stands.
  std::optional<std::string> output_collection_name;
  friend bool operator==(const ProjectProcessingRunRequest&, const ProjectProcessingRunRequest&) = default;
};

template <typename Pipeline>
constexpr auto json_record(ProjectProcessingRunRequest<Pipeline>*) {
  using namespace quarvel_platform::json;
  using R = ProjectProcessingRunRequest<Pipeline>;
  return record<R>(ProjectProcessingDocumentNames<Pipeline>::run, field("source_asset_id", &R::source_asset_id),
                   field("pipeline", &R::pipeline), defaulted("output_collection_name", &R::output_collection_name));
}

// The section preview request of the three post-stack families.
template <typename Pipeline>
struct ProjectProcessingPreviewRequest {
  AssetId source_asset_id;
  ProjectSectionSelection section;
  Pipeline pipeline;
  friend bool operator==(const ProjectProcessingPreviewRequest&, const ProjectProcessingPreviewRequest&) = default;
};

template <typename Pipeline>
constexpr auto json_record(ProjectProcessingPreviewRequest<Pipeline>*) {
  using namespace quarvel_platform::json;
  using R = ProjectProcessingPreviewRequest<Pipeline>;
  return record<R>(ProjectProcessingDocumentNames<Pipeline>::preview, field("source_asset_id", &R::source_asset_id),
                   field("section", &R::section), field("pipeline", &R::pipeline));
}

// `pipeline` is the request's project document as read, not the engine's.
template <typename Pipeline>
struct ProjectProcessingPreviewResponse {
  seismic_views::PreviewView preview;
  Pipeline pipeline;
  friend bool operator==(const ProjectProcessingPreviewResponse&, const ProjectProcessingPreviewResponse&) = default;
};

template <typename Pipeline>
constexpr auto json_record(ProjectProcessingPreviewResponse<Pipeline>*) {
  using namespace quarvel_platform::json;
  using R = ProjectProcessingPreviewResponse<Pipeline>;
  return record<R>(ProjectProcessingDocumentNames<Pipeline>::response, field("preview", &R::preview),
                   field("pipeline", &R::pipeline));
}

using ProjectTraceLocalProcessingRunRequest = ProjectProcessingRunRequest<ProjectTraceLocalProcessingPipeline>;
using ProjectSubvolumeProcessingRunRequest = ProjectProcessingRunRequest<ProjectSubvolumeProcessingPipeline>;
using ProjectPostStackNeighborhoodProcessingRunRequest =
    ProjectProcessingRunRequest<ProjectPostStackNeighborhoodProcessingPipeline>;
using ProjectGatherProcessingRunRequest = ProjectProcessingRunRequest<ProjectGatherProcessingPipeline>;

using ProjectTraceLocalProcessingPreviewRequest = ProjectProcessingPreviewRequest<ProjectTraceLocalProcessingPipeline>;
using ProjectSubvolumeProcessingPreviewRequest = ProjectProcessingPreviewRequest<ProjectSubvolumeProcessingPipeline>;
using ProjectPostStackNeighborhoodProcessingPreviewRequest =
    ProjectProcessingPreviewRequest<ProjectPostStackNeighborhoodProcessingPipeline>;

using ProjectTraceLocalProcessingPreviewResponse =
    ProjectProcessingPreviewResponse<ProjectTraceLocalProcessingPipeline>;
using ProjectSubvolumeProcessingPreviewResponse = ProjectProcessingPreviewResponse<ProjectSubvolumeProcessingPipeline>;
using ProjectPostStackNeighborhoodProcessingPreviewResponse =
    ProjectProcessingPreviewResponse<ProjectPostStackNeighborhoodProcessingPipeline>;

struct ProjectGatherProcessingPreviewRequest {
  AssetId source_asset_id;
  ProjectGatherSelection gather;
  ProjectGatherProcessingPipeline pipeline;
  friend bool operator==(const ProjectGatherProcessingPreviewRequest&,
                         const ProjectGatherProcessingPreviewRequest&) = default;
};

constexpr auto json_record(ProjectGatherProcessingPreviewRequest*) {
  using namespace quarvel_platform::json;
  using R = ProjectGatherProcessingPreviewRequest;
  return record<R>(ProjectProcessingDocumentNames<ProjectGatherProcessingPipeline>::preview,
                   field("source_asset_id", &R::source_asset_id), field("gather", &R::gather),
                   field("pipeline", &R::pipeline));
}

struct ProjectGatherProcessingPreviewResponse {
  seismic_views::GatherPreviewView preview;
  ProjectGatherProcessingPipeline pipeline;
  friend bool operator==(const ProjectGatherProcessingPreviewResponse&,
                         const ProjectGatherProcessingPreviewResponse&) = default;
};

constexpr auto json_record(ProjectGatherProcessingPreviewResponse*) {
  using namespace quarvel_platform::json;
  using R = ProjectGatherProcessingPreviewResponse;
  return record<R>(ProjectProcessingDocumentNames<ProjectGatherProcessingPipeline>::response,
                   field("preview", &R::preview), field("pipeline", &R::pipeline));
}

struct ProjectVelocityScanRequest {
  AssetId source_asset_id;
  ProjectGatherSelection gather;
  std::optional<ProjectTraceLocalProcessingPipeline> trace_local_pipeline;
  float min_velocity_m_per_s = 0.0f;
  float max_velocity_m_per_s = 0.0f;
  float velocity_step_m_per_s = 0.0f;
  std::optional<seismic_ops::VelocityAutopickParameters> autopick;
  friend bool operator==(const ProjectVelocityScanRequest&, const ProjectVelocityScanRequest&) = default;
};

// The prefix may be missing as a key but holds its place in the array form;
// only `autopick` may be left off the end of an array.
constexpr auto json_record(ProjectVelocityScanRequest*) {
  using namespace quarvel_platform::json;
  using R = ProjectVelocityScanRequest;
  return record<R>("ProjectVelocityScanRequest", field("source_asset_id", &R::source_asset_id),
                   field("gather", &R::gather), defaulted_key("trace_local_pipeline", &R::trace_local_pipeline),
                   field("min_velocity_m_per_s", &R::min_velocity_m_per_s),
                   field("max_velocity_m_per_s", &R::max_velocity_m_per_s),
                   field("velocity_step_m_per_s", &R::velocity_step_m_per_s), defaulted("autopick", &R::autopick));
}

struct ProjectVelocityScanResponse {
  ProjectGatherSelection gather;
  seismic_ops::SemblancePanel panel;
  std::optional<std::string> processing_label;
  std::optional<seismic_ops::VelocityFunctionEstimate> autopicked_velocity_function;
  friend bool operator==(const ProjectVelocityScanResponse&, const ProjectVelocityScanResponse&) = default;
};

constexpr auto json_record(ProjectVelocityScanResponse*) {
  using namespace quarvel_platform::json;
  using R = ProjectVelocityScanResponse;
  return record<R>("ProjectVelocityScanResponse", field("gather", &R::gather), field("panel", &R::panel),
                   optional_skip("processing_label", &R::processing_label),
                   optional_skip("autopicked_velocity_function", &R::autopicked_velocity_function));
}

}  // namespace quarvel_project::project::inline seismic
