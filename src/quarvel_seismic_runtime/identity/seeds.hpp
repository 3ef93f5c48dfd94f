/*
 * Plain structs, each paired with a json_record that maps its members to JSON keys, from which
 * fingerprint_json computes a digest. Seeds for single operators are collected, in order, into the
 * operator set and planner profile seeds, while the content seed wraps a normalised pipeline
 * document. The geometry, grid and lineage seeds sit a level higher and take digests as strings,
 * so a change below reaches them only through those strings. Any change to a key, to the field
 * order or to a fixed version number gives new digests for unchanged data.
 */
#pragma once
// The seed records of the canonical identities. They exist only to be
// hashed: their compact JSON text (keys in the order declared here, nothing
// omitted) is the input of every digest, so none of them is ever stored or
// read back.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quarvel_operators/details.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/fidelity.hpp"
#include "quarvel_seismic/contracts/processing/operator_metadata.hpp"
#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"
#include "quarvel_seismic/contracts/processing/semantic_identity.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"
#include "quarvel_seismic_runtime/execution/artifact.hpp"
#include "quarvel_seismic_runtime/processing_runtime/fingerprint.hpp"

namespace quarvel_seismic_runtime::identity {

namespace processing = quarvel_seismic::contracts::processing;
using processing::ProcessingLayoutCompatibility;
using processing::ProcessingOperatorDependencyProfile;
using processing::ProcessingPipelineFamily;
using processing::SourceSemanticIdentity;
using quarvel_seismic::SeismicLayout;
using quarvel_seismic::contracts::domain::ProcessingArtifactRole;
using Shape3 = std::array<std::uint64_t, 3>;
using processing_runtime::IdentityError;

// The operator's parameters have no member of their own here; they are hashed in full with the
// normalised document of PipelineContentSeed.
struct OperatorSemanticSeed {
  std::string operator_id;
  ProcessingLayoutCompatibility compatibility = ProcessingLayoutCompatibility::AnyTraceMatrix;
  ProcessingOperatorDependencyProfile dependency_profile;
  friend bool operator==(const OperatorSemanticSeed&, const OperatorSemanticSeed&) = default;
};

// The unnamed pointer only selects the overload by type, and its value is never read. The other
// json_record functions work the same way.
constexpr auto json_record(OperatorSemanticSeed*) {
  using namespace quarvel_platform::json;
  using S = OperatorSemanticSeed;
  // The order of these field calls is the key order of the hashed text. Reordering them changes
  // the digest of each operator set that holds such a seed.
  return record<S>("OperatorSemanticSeed", field("operator_id", &S::operator_id),
                   field("compatibility", &S::compatibility), field("dependency_profile", &S::dependency_profile));
}

// What the planner hints say about one operator, in a form that can be hashed; structural_seed()
// fills it.
struct StructuralPlannerSeed {
  std::string operator_id;
  // The hint's upper camel case name ("TileGroup" ... "FullVolume").
  std::string preferred_partitioning;
  bool requires_full_volume = false;
  // Comes from the operator's hints and not from the checkpoint flag of a step, so switching that
  // flag leaves the planner profile alone.
  bool checkpoint_safe = false;
  friend bool operator==(const StructuralPlannerSeed&, const StructuralPlannerSeed&) = default;
};

constexpr auto json_record(StructuralPlannerSeed*) {
  using namespace quarvel_platform::json;
  using S = StructuralPlannerSeed;
  return record<S>("StructuralPlannerSeed", field("operator_id", &S::operator_id),
                   field("preferred_partitioning", &S::preferred_partitioning),
                   field("requires_full_volume", &S::requires_full_volume),
                   field("checkpoint_safe", &S::checkpoint_safe));
}

struct OperatorSetSeed {
  // Part of the hashed text: raising it gives every operator set a new digest, even where the
  // operators are the same.
  std::uint32_t schema_version = 1;
  // Keeps equal lists of different families apart. A gather pipeline with a prefix and no
  // operations of its own lists the same operators as a trace-local pipeline with those steps.
  ProcessingPipelineFamily family = ProcessingPipelineFamily::TraceLocal;
  // In operation order. The same operators in another sequence give another digest.
  std::vector<OperatorSemanticSeed> operators;
};

constexpr auto json_record(OperatorSetSeed*) {
  using namespace quarvel_platform::json;
  using S = OperatorSetSeed;
  return record<S>("OperatorSetSeed", field("schema_version", &S::schema_version), field("family", &S::family),
                   field("operators", &S::operators));
}

// Built like OperatorSetSeed, but its list has another key, so the two texts differ even when both
// lists are empty.
struct PlannerProfileSeed {
  std::uint32_t schema_version = 1;
  ProcessingPipelineFamily family = ProcessingPipelineFamily::TraceLocal;
  std::vector<StructuralPlannerSeed> structural_hints;
};

constexpr auto json_record(PlannerProfileSeed*) {
  using namespace quarvel_platform::json;
  using S = PlannerProfileSeed;
  return record<S>("PlannerProfileSeed", field("schema_version", &S::schema_version), field("family", &S::family),
                   field("structural_hints", &S::structural_hints));
}

struct PipelineContentSeed {
  // The version of this seed's own layout, not of the pipeline. A pipeline of schema version 2 is
  // hashed with 1 here and 2 in pipeline_schema_version.
  std::uint32_t schema_version = 1;
  ProcessingPipelineFamily family = ProcessingPipelineFamily::TraceLocal;
  std::uint32_t pipeline_schema_version = 0;
  // Hashed beside the semantics, so raising the revision changes the content digest even if no
  // step changes.
  std::uint32_t revision = 0;
  // The normalised pipeline document.
  quarvel_platform::json::Value semantics;
};

constexpr auto json_record(PipelineContentSeed*) {
  using namespace quarvel_platform::json;
  using S = PipelineContentSeed;
  // The semantics are written in place as a JSON object, so the key order and number format of the
  // normalised document count towards the digest too.
  return record<S>("PipelineContentSeed", field("schema_version", &S::schema_version), field("family", &S::family),
                   field("pipeline_schema_version", &S::pipeline_schema_version), field("revision", &S::revision),
                   field("semantics", &S::semantics));
}

// Has no chunk shape: outputs that differ only in chunking share this seed's digest and differ in
// that of CanonicalStorageGridSeed.
struct CanonicalSurveyGeometrySeed {
  std::string source_identity_digest;
  SeismicLayout output_layout = SeismicLayout::PostStack3D;
  // The braces set all three extents to 0; without them a default-initialised seed would hold
  // indeterminate values.
  Shape3 output_shape{};
};

constexpr auto json_record(CanonicalSurveyGeometrySeed*) {
  using namespace quarvel_platform::json;
  using S = CanonicalSurveyGeometrySeed;
  return record<S>("CanonicalSurveyGeometrySeed", field("source_identity_digest", &S::source_identity_digest),
                   field("output_layout", &S::output_layout), field("output_shape", &S::output_shape));
}

struct CanonicalStorageGridSeed {
  std::string source_identity_digest;
  SeismicLayout output_layout = SeismicLayout::PostStack3D;
  Shape3 output_shape{};
  // The one member this seed has beyond the geometry seed.
  Shape3 output_chunk_shape{};
};

constexpr auto json_record(CanonicalStorageGridSeed*) {
  using namespace quarvel_platform::json;
  using S = CanonicalStorageGridSeed;
  return record<S>("CanonicalStorageGridSeed", field("source_identity_digest", &S::source_identity_digest),
                   field("output_layout", &S::output_layout), field("output_shape", &S::output_shape),
                   field("output_chunk_shape", &S::output_chunk_shape));
}

// Identifies a source and a pipeline without saying which artifact is meant. Artifacts that differ
// only in role or boundary reason give the same text here, but not in
// CanonicalArtifactLineageSeed.
struct CanonicalArtifactLineageFingerprintSeed {
  std::string source_identity_digest;
  ProcessingPipelineFamily pipeline_family = ProcessingPipelineFamily::TraceLocal;
  // The schema version and the revision are also hashed in PipelineContentSeed, so changing either
  // alters this text directly and through the content digest.
  std::uint32_t pipeline_schema_version = 0;
  std::uint32_t pipeline_revision = 0;
  std::string pipeline_content_digest;
  std::string operator_set_version;
  std::string planner_profile_version;
};

constexpr auto json_record(CanonicalArtifactLineageFingerprintSeed*) {
  using namespace quarvel_platform::json;
  using S = CanonicalArtifactLineageFingerprintSeed;
  return record<S>(
      "CanonicalArtifactLineageFingerprintSeed", field("source_identity_digest", &S::source_identity_digest),
      field("pipeline_family", &S::pipeline_family), field("pipeline_schema_version", &S::pipeline_schema_version),
      field("pipeline_revision", &S::pipeline_revision), field("pipeline_content_digest", &S::pipeline_content_digest),
      field("operator_set_version", &S::operator_set_version),
      field("planner_profile_version", &S::planner_profile_version));
}

// The seven members above, then the role and the boundary reason.
struct CanonicalArtifactLineageSeed {
  std::string source_identity_digest;
  ProcessingPipelineFamily pipeline_family = ProcessingPipelineFamily::TraceLocal;
  std::uint32_t pipeline_schema_version = 0;
  std::uint32_t pipeline_revision = 0;
  std::string pipeline_content_digest;
  std::string operator_set_version;
  std::string planner_profile_version;
  // This and the boundary reason both default to FinalOutput. A seed for another kind of artifact
  // has to set both, since a member left alone is hashed as FinalOutput.
  ProcessingArtifactRole artifact_role = ProcessingArtifactRole::FinalOutput;
  execution::ArtifactBoundaryReason boundary_reason = execution::ArtifactBoundaryReason::FinalOutput;
};

constexpr auto json_record(CanonicalArtifactLineageSeed*) {
  using namespace quarvel_platform::json;
  using S = CanonicalArtifactLineageSeed;
  return record<S>(
      "CanonicalArtifactLineageSeed", field("source_identity_digest", &S::source_identity_digest),
      field("pipeline_family", &S::pipeline_family), field("pipeline_schema_version", &S::pipeline_schema_version),
      field("pipeline_revision", &S::pipeline_revision), field("pipeline_content_digest", &S::pipeline_content_digest),
      field("operator_set_version", &S::operator_set_version),
      field("planner_profile_version", &S::planner_profile_version), field("artifact_role", &S::artifact_role),
      field("boundary_reason", &S::boundary_reason));
}

// The entry every seed goes through.
template <typename T>
std::string fingerprint_json(const T& record) {
  // T needs a JSON description, such as the json_record overloads above provide. The qualified
  // name calls the class's function and not this template again.
  return processing_runtime::ProcessingCacheFingerprint::fingerprint_json(record);
}

StructuralPlannerSeed structural_seed(std::string operator_id,
                                      const quarvel_operators::ProcessingPlannerHintSummary& hints);

// In a normalised volume arithmetic step this digest takes the place of the store's path, so
// moving a store does not change the pipeline's identity.
std::string source_identity_digest(const SourceSemanticIdentity& identity);

}  // namespace quarvel_seismic_runtime::identity
