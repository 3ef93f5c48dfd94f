#pragma once
// The three identities of a processing pipeline: its semantics (a normalised
// copy without names and descriptions, store paths replaced by the stores'
// identities), its operator set and its planner profile; plus the stores a
// pipeline references and the identity status they impose on it.

#include <string>
#include <vector>

#include "quarvel_platform/json/value.hpp"
#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"
#include "quarvel_seismic/contracts/processing/semantic_identity.hpp"
#include "quarvel_seismic_runtime/identity/seeds.hpp"
#include "quarvel_seismic_runtime/identity/source_identity.hpp"

namespace quarvel_seismic_runtime::identity {

using processing::GatherProcessingOperation;
using processing::GatherProcessingPipeline;
using processing::PostStackNeighborhoodProcessingOperation;
using processing::PostStackNeighborhoodProcessingPipeline;
using processing::ProcessingPipelineSpec;
using processing::SubvolumeCropOperation;
using processing::SubvolumeProcessingPipeline;
using processing::TraceLocalProcessingOperation;
using processing::TraceLocalProcessingPipeline;
using quarvel_platform::json::Value;

// Every failure below is an IdentityError carrying the JSON writer's text.
PipelineSemanticIdentity pipeline_semantic_identity(const ProcessingPipelineSpec& pipeline);
OperatorSetIdentity operator_set_identity_for_pipeline(const ProcessingPipelineSpec& pipeline);
PlannerProfileIdentity planner_profile_identity_for_pipeline(const ProcessingPipelineSpec& pipeline);

// In operation order: the trace-local prefix first; the crop last.
std::vector<OperatorSemanticSeed> operator_semantic_seeds(const ProcessingPipelineSpec& pipeline);
std::vector<StructuralPlannerSeed> planner_structural_seeds(const ProcessingPipelineSpec& pipeline);
OperatorSemanticSeed operator_seed_for_trace_local(const TraceLocalProcessingOperation& op);
OperatorSemanticSeed operator_seed_for_post_stack_operation(const PostStackNeighborhoodProcessingOperation& op);
OperatorSemanticSeed operator_seed_for_subvolume_operation(const SubvolumeCropOperation& op);
OperatorSemanticSeed operator_seed_for_gather_operation(const GatherProcessingOperation& op);

// The normalised documents (numbers held as 64-bit values, 32-bit
// parameters widened exactly).
Value normalize_trace_local_pipeline(const TraceLocalProcessingPipeline& pipeline);
Value normalize_trace_local_operation(const TraceLocalProcessingOperation& op);
Value normalize_post_stack_pipeline(const PostStackNeighborhoodProcessingPipeline& pipeline);
Value normalize_subvolume_pipeline(const SubvolumeProcessingPipeline& pipeline);
Value normalize_gather_pipeline(const GatherProcessingPipeline& pipeline);
Value normalize_post_stack_operation(const PostStackNeighborhoodProcessingOperation& op);
Value normalize_gather_operation(const GatherProcessingOperation& op);

// The secondary store paths of volume arithmetic steps (blank ones left
// out), untrimmed, in step order, duplicates kept.
std::vector<std::string> referenced_secondary_store_paths(const ProcessingPipelineSpec& pipeline);
void collect_trace_local_secondary_store_paths(const TraceLocalProcessingPipeline& pipeline,
                                               std::vector<std::string>& out);
// The worst status of the referenced stores; "canonical" without any.
CanonicalIdentityStatus pipeline_external_identity_status(const ProcessingPipelineSpec& pipeline);

}  // namespace quarvel_seismic_runtime::identity
