/*
 * Reduces a processing pipeline to three digests: its operators, its planner hints and its full
 * content. One walk over the operations feeds the first two, while the normalize functions build a
 * JSON tree for the third. A volume arithmetic step refers to a second store by path, and
 * normalizing swaps that path for the store's source digest and status, so computing the content
 * digest can read from disk. The same paths are also collected separately, to report the worst
 * status among the stores a pipeline depends on.
 */
#include "quarvel_seismic_runtime/identity/pipeline_identity.hpp"

#include <variant>

#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic/contracts/processing/operator_catalog.hpp"

namespace quarvel_seismic_runtime::identity {

namespace json = quarvel_platform::json;
namespace catalog = quarvel_seismic::contracts::operator_catalog;
using processing::PostStackNeighborhoodPipelineSpec;
using processing::SubvolumePipelineSpec;
using processing::TraceLocalPipelineSpec;
using processing::GatherPipelineSpec;

namespace {

// An operation's own JSON form as a tree (32-bit floats widened exactly).
template <typename T>
Value json_form(const T& v) {
  // Encoding errors are rethrown as IdentityError with their message kept, so callers of the
  // identity code have one exception type to handle.
  try {
    return json::to_value(v);
  } catch (const json::Error& e) {
    throw IdentityError(e.message());
  }
}

// Accepts both the per-family operation types and the single crop type, relying on overloads in
// processing. The id is copied into a string that the seed owns.
template <typename Op>
OperatorSemanticSeed seed_of(const Op& op) {
  return OperatorSemanticSeed{std::string(processing::operator_id(op)), processing::compatibility(op),
                              processing::dependency_profile(op)};
}

// Calls `f(op, hints)` for every operation in operation order.
template <typename F>
void for_each_operation(const ProcessingPipelineSpec& spec, F&& f) {
  // The optional trace-local prefix comes before the family's own operations, and a missing prefix
  // adds nothing.
  auto prefix = [&](const std::optional<TraceLocalProcessingPipeline>& p) {
    if (!p) return;
    for (const auto& step : p->steps) f(step.operation, catalog::trace_local_operator_planner_hints(step.operation));
  };
  // The order of calls becomes the order of the hashed arrays, so changing it changes the digests.
  // A crop pipeline with a two-step prefix gives three calls, the crop last.
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, TraceLocalPipelineSpec>) {
          for (const auto& step : s.pipeline.steps)
            f(step.operation, catalog::trace_local_operator_planner_hints(step.operation));
        } else if constexpr (std::is_same_v<S, PostStackNeighborhoodPipelineSpec>) {
          prefix(s.pipeline.trace_local_pipeline);
          for (const auto& op : s.pipeline.operations)
            f(op, catalog::post_stack_neighborhood_operator_planner_hints(op));
        } else if constexpr (std::is_same_v<S, SubvolumePipelineSpec>) {
          prefix(s.pipeline.trace_local_pipeline);
          f(s.pipeline.crop, catalog::subvolume_operator_planner_hints(s.pipeline.crop));
        } else {
          // This branch takes whatever type the tests above did not match and treats it as a
          // gather pipeline, so a new pipeline family needs its own branch before it.
          prefix(s.pipeline.trace_local_pipeline);
          for (const auto& op : s.pipeline.operations) f(op, catalog::gather_operator_planner_hints(op));
        }
      },
      spec);
}

Value operation_entry(std::string_view operator_id, Value operation) {
  Value v = Value::object();
  v.set("operator_id", Value(operator_id));
  v.set("operation", std::move(operation));
  return v;
}

// A missing prefix gives a default Value, while a prefix with no steps gives an object with an
// empty steps array, so the two cases stay distinct in the content.
Value prefix_value(const std::optional<TraceLocalProcessingPipeline>& prefix) {
  return prefix ? normalize_trace_local_pipeline(*prefix) : Value();
}

// Post-stack and gather pipelines share this layout and differ only in the function that
// normalizes one operation. The prefix key is set even when there is no prefix.
template <typename Op, typename Normalize>
Value prefixed_operations(const std::optional<TraceLocalProcessingPipeline>& prefix, const std::vector<Op>& ops,
                          Normalize&& normalize) {
  Value operations = Value::array();
  for (const auto& op : ops) operations.push(normalize(op));
  Value v = Value::object();
  v.set("trace_local_pipeline", prefix_value(prefix));
  v.set("operations", std::move(operations));
  return v;
}

}  // namespace

OperatorSemanticSeed operator_seed_for_trace_local(const TraceLocalProcessingOperation& op) { return seed_of(op); }
OperatorSemanticSeed operator_seed_for_post_stack_operation(const PostStackNeighborhoodProcessingOperation& op) {
  return seed_of(op);
}
OperatorSemanticSeed operator_seed_for_subvolume_operation(const SubvolumeCropOperation& op) { return seed_of(op); }
OperatorSemanticSeed operator_seed_for_gather_operation(const GatherProcessingOperation& op) { return seed_of(op); }

std::vector<OperatorSemanticSeed> operator_semantic_seeds(const ProcessingPipelineSpec& pipeline) {
  std::vector<OperatorSemanticSeed> out;
  // The lambda is generic because one walk can pass operations of two types, those of the prefix
  // and those of the family. Repeated operators are kept, so using one twice gives a different set
  // from using it once.
  for_each_operation(pipeline, [&](const auto& op, const auto&) { out.push_back(seed_of(op)); });
  return out;
}

std::vector<StructuralPlannerSeed> planner_structural_seeds(const ProcessingPipelineSpec& pipeline) {
  std::vector<StructuralPlannerSeed> out;
  for_each_operation(pipeline, [&](const auto& op, const quarvel_operators::ProcessingPlannerHintSummary& hints) {
    // Only the id and the hints enter this seed. An operation's parameters matter here only as far
    // as they change the hints.
    out.push_back(structural_seed(std::string(processing::operator_id(op)), hints));
  });
  return out;
}

OperatorSetIdentity operator_set_identity_for_pipeline(const ProcessingPipelineSpec& pipeline) {
  const auto family = processing::family(pipeline);
  // A pipeline without operations still gets a digest, taken over an empty operators list. The
  // family is part of the seed, so equal lists in two families do not collide.
  const std::string digest = fingerprint_json(OperatorSetSeed{1, family, operator_semantic_seeds(pipeline)});
  // The digest serves as both version and digest, so the version moves by itself whenever an
  // operator's id, compatibility or dependency profile changes.
  return OperatorSetIdentity{1, family, digest, digest};
}

PlannerProfileIdentity planner_profile_identity_for_pipeline(const ProcessingPipelineSpec& pipeline) {
  const auto family = processing::family(pipeline);
  // Hints are hashed apart from the operator seeds, so a change in planning hints alters this
  // digest and leaves the operator set's alone.
  const std::string digest = fingerprint_json(PlannerProfileSeed{1, family, planner_structural_seeds(pipeline)});
  return PlannerProfileIdentity{1, family, digest, digest};
}

PipelineSemanticIdentity pipeline_semantic_identity(const ProcessingPipelineSpec& pipeline) {
  // This step may look up secondary stores, so the content digest can change when a referenced
  // store changes, even though the pipeline itself did not.
  Value semantics = std::visit(
      [](const auto& s) -> Value {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, TraceLocalPipelineSpec>) return normalize_trace_local_pipeline(s.pipeline);
        else if constexpr (std::is_same_v<S, PostStackNeighborhoodPipelineSpec>)
          return normalize_post_stack_pipeline(s.pipeline);
        else if constexpr (std::is_same_v<S, SubvolumePipelineSpec>) return normalize_subvolume_pipeline(s.pipeline);
        else return normalize_gather_pipeline(s.pipeline);
      },
      pipeline);
  const auto family = processing::family(pipeline);
  const auto& header = processing::pipeline_header(pipeline);
  // The header's schema version and revision are hashed together with the content, so raising the
  // revision from 2 to 3 gives a new digest even when the steps are identical.
  PipelineContentSeed seed{1, family, header.schema_version, header.revision, std::move(semantics)};
  return PipelineSemanticIdentity{1, family, header.schema_version, header.revision, fingerprint_json(seed)};
}

Value normalize_trace_local_pipeline(const TraceLocalProcessingPipeline& pipeline) {
  Value steps = Value::array();
  for (const auto& step : pipeline.steps) {
    Value s = Value::object();
    // The checkpoint flag counts as content, so toggling it changes the content digest. The
    // operator and planner seeds do not see it, because the walk passes on only the operation.
    s.set("checkpoint", Value(step.checkpoint));
    s.set("operation", normalize_trace_local_operation(step.operation));
    steps.push(std::move(s));
  }
  Value v = Value::object();
  v.set("steps", std::move(steps));
  return v;
}

Value normalize_trace_local_operation(const TraceLocalProcessingOperation& op) {
  const auto* arithmetic = std::get_if<processing::VolumeArithmetic>(&op);
  if (arithmetic == nullptr) return operation_entry(processing::operator_id(op), json_form(op));
  // Both stay default Values when the path is blank, which sets a step without a secondary store
  // apart from one whose store cannot be resolved.
  Value digest, status;
  // Trimming only decides whether the path is blank; the lookup below receives the path as it was
  // given.
  if (!quarvel_platform::text::trim(arithmetic->secondary_store_path).empty()) {
    const LoadedSourceSemanticIdentity loaded = source_semantic_identity_or_degraded(
        arithmetic->secondary_store_path, SeismicLayout::PostStack3D, std::nullopt, std::nullopt);
    // A digest is recorded only for a canonical store. For a missing one the status label alone is
    // set, legacy_readable_no_canonical_reuse, since an id that was synthesized or regenerated
    // does not pin down the data.
    if (canonical_identity_status_supports_canonical_reuse(loaded.status))
      digest = Value(source_identity_digest(loaded.identity));
    status = Value(canonical_identity_status_label(loaded.status));
  }
  // The path is left out of the tree, so a canonical store that moves to another folder with its
  // manifest unchanged gives the same content.
  Value inner = Value::object();
  inner.set("operator", json_form(arithmetic->operator_));
  inner.set("secondary_source_identity_digest", std::move(digest));
  inner.set("secondary_source_identity_status", std::move(status));
  Value operation = Value::object();
  operation.set("volume_arithmetic", std::move(inner));
  return operation_entry("volume_arithmetic", std::move(operation));
}

Value normalize_post_stack_operation(const PostStackNeighborhoodProcessingOperation& op) {
  // Post-stack and gather operations go in as their plain JSON form; within those pipelines only
  // the trace-local prefix can lead to a store lookup.
  return operation_entry(processing::operator_id(op), json_form(op));
}

Value normalize_gather_operation(const GatherProcessingOperation& op) {
  return operation_entry(processing::operator_id(op), json_form(op));
}

Value normalize_post_stack_pipeline(const PostStackNeighborhoodProcessingPipeline& pipeline) {
  return prefixed_operations(pipeline.trace_local_pipeline, pipeline.operations,
                             [](const auto& op) { return normalize_post_stack_operation(op); });
}

Value normalize_gather_pipeline(const GatherProcessingPipeline& pipeline) {
  return prefixed_operations(pipeline.trace_local_pipeline, pipeline.operations,
                             [](const auto& op) { return normalize_gather_operation(op); });
}

Value normalize_subvolume_pipeline(const SubvolumeProcessingPipeline& pipeline) {
  Value v = Value::object();
  v.set("trace_local_pipeline", prefix_value(pipeline.trace_local_pipeline));
  // The crop stands under its own key as one entry, not in an operations list, because this family
  // has exactly one operation of its own.
  v.set("crop_operation", operation_entry(processing::kSubvolumeCropOperatorId, json_form(pipeline.crop)));
  return v;
}

void collect_trace_local_secondary_store_paths(const TraceLocalProcessingPipeline& pipeline,
                                               std::vector<std::string>& out) {
  // Appends to out without clearing it, in step order and with duplicates kept. Blank paths are
  // skipped by the same trim test as in normalize_trace_local_operation, so both agree on which
  // steps have a secondary store.
  for (const auto& step : pipeline.steps)
    if (const auto* a = std::get_if<processing::VolumeArithmetic>(&step.operation))
      if (!quarvel_platform::text::trim(a->secondary_store_path).empty()) out.push_back(a->secondary_store_path);
}

std::vector<std::string> referenced_secondary_store_paths(const ProcessingPipelineSpec& pipeline) {
  std::vector<std::string> out;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // Only trace-local steps contribute paths, so the other families are searched through
        // their optional prefix alone.
        if constexpr (std::is_same_v<S, TraceLocalPipelineSpec>)
          collect_trace_local_secondary_store_paths(s.pipeline, out);
        else if (s.pipeline.trace_local_pipeline)
          collect_trace_local_secondary_store_paths(*s.pipeline.trace_local_pipeline, out);
      },
      pipeline);
  return out;
}

CanonicalIdentityStatus pipeline_external_identity_status(const ProcessingPipelineSpec& pipeline) {
  // Canonical is the neutral start: a pipeline with no secondary store returns it unchanged.
  CanonicalIdentityStatus status = CanonicalIdentityStatus::Canonical;
  // The lookup uses the same layout and empty shapes as normalize_trace_local_operation, so both
  // judge a store by the same rules. One worse store decides the result: canonical, normalized,
  // canonical combine to normalized.
  for (const auto& path : referenced_secondary_store_paths(pipeline))
    status = combine_canonical_identity_status(
        status,
        source_semantic_identity_or_degraded(path, SeismicLayout::PostStack3D, std::nullopt, std::nullopt).status);
  return status;
}

}  // namespace quarvel_seismic_runtime::identity
