/*
 * Gives one processing pipeline a typed form and a JSON mapping in three layers: a pipeline struct
 * per family, a wrapper that puts it under a `pipeline` key, and a variant whose tag names the
 * family. The json_record, json_enum and json_variant overloads describe these layers to the
 * codec; their pointer parameter is unnamed and only picks the overload by type. One name table
 * serves both the family enum and the variant tags. Enum, table and variant must keep the same
 * order, because family() turns the variant index straight into an enum value.
 */
#pragma once
// The pipelines of the post-stack neighbourhood, subvolume and gather
// families, and the tagged specification that holds one pipeline of any of
// the four families (recorded under `pipeline` in the processing lineage of
// derived stores). Nothing here checks operation counts or header values.

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/processing/gather.hpp"
#include "quarvel_seismic/contracts/processing/pipeline_header.hpp"
#include "quarvel_seismic/contracts/processing/post_stack_neighborhood.hpp"
#include "quarvel_seismic/contracts/processing/subvolume.hpp"
#include "quarvel_seismic/contracts/processing/trace_local_pipeline.hpp"

namespace quarvel_seismic::contracts::processing {

// The values 0 to 3 double as positions in the name table and in ProcessingPipelineSpec. A new
// family has to go in at the same position in all three, or the written tag and family() would
// disagree.
enum class ProcessingPipelineFamily { TraceLocal, PostStackNeighborhood, Subvolume, Gather };

// Wire spelling, used both for the plain enum value and as the outer key of a specification.
// Matching is exact: `Gather` and `trace-local` are refused.
inline constexpr std::string_view kProcessingPipelineFamilyNames[] = {"trace_local", "post_stack_neighborhood",
                                                                      "subvolume", "gather"};

constexpr auto json_enum(ProcessingPipelineFamily*) {
  return quarvel_platform::json::enum_names<ProcessingPipelineFamily>("ProcessingPipelineFamily",
                                                                      kProcessingPipelineFamilyNames);
}

struct PostStackNeighborhoodProcessingPipeline : ProcessingPipelineHeader {
  // A whole trace-local pipeline with a header of its own. A missing key and null both read as no
  // prefix, and no prefix is written as null.
  std::optional<TraceLocalProcessingPipeline> trace_local_pipeline;
  // May be empty, but the key must be present on reading, since the binding uses field() and not
  // defaulted().
  std::vector<PostStackNeighborhoodProcessingOperation> operations;

  friend bool operator==(const PostStackNeighborhoodProcessingPipeline&,
                         const PostStackNeighborhoodProcessingPipeline&) = default;
};

struct SubvolumeProcessingPipeline : ProcessingPipelineHeader {
  std::optional<TraceLocalProcessingPipeline> trace_local_pipeline;
  // One crop rather than a list, and a required key: `{"subvolume":{"pipeline":{}}}` fails with a
  // missing `crop`.
  SubvolumeCropOperation crop;

  friend bool operator==(const SubvolumeProcessingPipeline&, const SubvolumeProcessingPipeline&) = default;
};

struct GatherProcessingPipeline : ProcessingPipelineHeader {
  std::optional<TraceLocalProcessingPipeline> trace_local_pipeline;
  std::vector<GatherProcessingOperation> operations;

  friend bool operator==(const GatherProcessingPipeline&, const GatherProcessingPipeline&) = default;
};

constexpr auto json_record(PostStackNeighborhoodProcessingPipeline*) {
  using namespace quarvel_platform::json;
  using P = PostStackNeighborhoodProcessingPipeline;
  // The order here also fixes the array form: five header values, then the prefix, then the body,
  // seven in all. Reordering or inserting a field changes what an existing positional array means.
  return record_of<P>(
      "PostStackNeighborhoodProcessingPipeline",
      concat_fields(pipeline_header_fields<P>(), field_list(defaulted("trace_local_pipeline", &P::trace_local_pipeline),
                                                            field("operations", &P::operations))));
}
constexpr auto json_record(SubvolumeProcessingPipeline*) {
  using namespace quarvel_platform::json;
  using P = SubvolumeProcessingPipeline;
  return record_of<P>(
      "SubvolumeProcessingPipeline",
      concat_fields(pipeline_header_fields<P>(),
                    field_list(defaulted("trace_local_pipeline", &P::trace_local_pipeline), field("crop", &P::crop))));
}
constexpr auto json_record(GatherProcessingPipeline*) {
  using namespace quarvel_platform::json;
  using P = GatherProcessingPipeline;
  return record_of<P>(
      "GatherProcessingPipeline",
      concat_fields(pipeline_header_fields<P>(), field_list(defaulted("trace_local_pipeline", &P::trace_local_pipeline),
                                                            field("operations", &P::operations))));
}

// The four variants of the specification, each owning its pipeline.
struct TraceLocalPipelineSpec {
  // The four wrappers share the member name `pipeline`, which pipeline_header() relies on to visit
  // them with one lambda.
  TraceLocalProcessingPipeline pipeline;
  friend bool operator==(const TraceLocalPipelineSpec&, const TraceLocalPipelineSpec&) = default;
};
struct PostStackNeighborhoodPipelineSpec {
  PostStackNeighborhoodProcessingPipeline pipeline;
  friend bool operator==(const PostStackNeighborhoodPipelineSpec&, const PostStackNeighborhoodPipelineSpec&) = default;
};
struct SubvolumePipelineSpec {
  SubvolumeProcessingPipeline pipeline;
  friend bool operator==(const SubvolumePipelineSpec&, const SubvolumePipelineSpec&) = default;
};
struct GatherPipelineSpec {
  GatherProcessingPipeline pipeline;
  friend bool operator==(const GatherPipelineSpec&, const GatherPipelineSpec&) = default;
};

constexpr auto json_record(TraceLocalPipelineSpec*) {
  using namespace quarvel_platform::json;
  // The record name surfaces in reader errors such as "expected struct variant
  // ProcessingPipelineSpec::TraceLocal with 1 element"; the JSON tag comes from the table passed
  // to json_variant.
  return record<TraceLocalPipelineSpec>("variant ProcessingPipelineSpec::TraceLocal",
                                        field("pipeline", &TraceLocalPipelineSpec::pipeline));
}
constexpr auto json_record(PostStackNeighborhoodPipelineSpec*) {
  using namespace quarvel_platform::json;
  return record<PostStackNeighborhoodPipelineSpec>("variant ProcessingPipelineSpec::PostStackNeighborhood",
                                                   field("pipeline", &PostStackNeighborhoodPipelineSpec::pipeline));
}
constexpr auto json_record(SubvolumePipelineSpec*) {
  using namespace quarvel_platform::json;
  return record<SubvolumePipelineSpec>("variant ProcessingPipelineSpec::Subvolume",
                                       field("pipeline", &SubvolumePipelineSpec::pipeline));
}
constexpr auto json_record(GatherPipelineSpec*) {
  using namespace quarvel_platform::json;
  return record<GatherPipelineSpec>("variant ProcessingPipelineSpec::Gather",
                                    field("pipeline", &GatherPipelineSpec::pipeline));
}

// Alternatives in the order of ProcessingPipelineFamily.
using ProcessingPipelineSpec =
    std::variant<TraceLocalPipelineSpec, PostStackNeighborhoodPipelineSpec, SubvolumePipelineSpec, GatherPipelineSpec>;

constexpr auto json_variant(ProcessingPipelineSpec*) {
  using namespace quarvel_platform::json;
  // External tagging makes the family name the single key around the body, as in
  // `{"gather":{"pipeline":{...}}}`. A second family key beside it is refused.
  return variant_names<ProcessingPipelineSpec>("ProcessingPipelineSpec", Tagging::External,
                                               kProcessingPipelineFamilyNames);
}

inline ProcessingPipelineFamily family(const ProcessingPipelineSpec& spec) {
  // Index 3, for example, is GatherPipelineSpec and becomes Gather. The variant must hold a value,
  // as the index of a valueless one matches no family.
  return static_cast<ProcessingPipelineFamily>(spec.index());
}

// The header of the held pipeline (its name, versions and preset).
inline const ProcessingPipelineHeader& pipeline_header(const ProcessingPipelineSpec& spec) {
  // The explicit return type is needed: without it the lambda would return a different pipeline
  // type by value for each alternative, which std::visit does not accept. The reference points
  // into `spec` and must not outlive it.
  return std::visit([](const auto& s) -> const ProcessingPipelineHeader& { return s.pipeline; }, spec);
}

}  // namespace quarvel_seismic::contracts::processing
