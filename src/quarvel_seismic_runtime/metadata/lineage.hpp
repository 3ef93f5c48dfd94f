/*
 * Records how a derived store came about and defines the JSON form of that record.
 * ProcessingLineage is a plain value that its producer fills in, and json_record maps each member
 * to a key of the same name. Defaults for the schema version and the artifact role are needed
 * twice, for a struct built in code and for a key missing from a document; both routes end in the
 * same functions, so the two cannot drift apart.
 */
#pragma once
// How a derived store was made: its immediate parent, the whole pipeline,
// the semantics versions it was computed under and, for gather processing,
// the semantic identities and the artifact key of the output.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/json/path_codec.hpp"
#include "quarvel_seismic/contracts/defaults.hpp"
#include "quarvel_seismic/contracts/fidelity.hpp"
#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"
#include "quarvel_seismic/contracts/processing/semantic_identity.hpp"
#include "quarvel_seismic_runtime/execution/artifact.hpp"

namespace quarvel_seismic_runtime::metadata {

using quarvel_seismic::contracts::domain::ProcessingArtifactRole;
namespace processing = quarvel_seismic::contracts::processing;

constexpr ProcessingArtifactRole default_processing_artifact_role() { return ProcessingArtifactRole::FinalOutput; }

// The texts every writer of this runtime records.
inline constexpr const char* kRuntimeSemanticsVersion = "quarvel-runtime-semantics:v2";
// These strings are stored with the data, so changing one makes new lineage records compare
// unequal to earlier ones even when the pipeline is the same.
inline constexpr const char* kStoreWriterSemanticsVersion = "quarvel-store-writer-semantics:v2";
inline constexpr const char* kRuntimeVersion = "quarvel-seismic-runtime-0.1.0";

// Equality compares every member, including created_at_unix_s, so two runs of one pipeline at
// different times give unequal records. A struct built in code starts with empty version strings
// and time zero; its producer must set them.
struct ProcessingLineage {
  std::uint32_t schema_version = quarvel_seismic::contracts::default_processing_lineage_schema_version();
  std::filesystem::path parent_store;
  std::string parent_store_id;
  ProcessingArtifactRole artifact_role = default_processing_artifact_role();
  processing::ProcessingPipelineSpec pipeline;
  std::optional<processing::PipelineSemanticIdentity> pipeline_identity;
  std::optional<processing::OperatorSetIdentity> operator_set_identity;
  std::optional<processing::PlannerProfileIdentity> planner_profile_identity;
  std::optional<processing::SourceSemanticIdentity> source_identity;
  std::string runtime_semantics_version;
  std::string store_writer_semantics_version;
  std::string runtime_version;
  std::uint64_t created_at_unix_s = 0;
  std::optional<execution::ArtifactKey> artifact_key;
  std::vector<execution::ArtifactKey> input_artifact_keys;
  std::optional<std::string> produced_by_stage_id;
  std::optional<execution::ArtifactBoundaryReason> boundary_reason;
  std::optional<execution::LogicalDomain> logical_domain;
  std::optional<execution::ChunkGridSpec> chunk_grid_spec;
  std::optional<execution::GeometryFingerprints> geometry_fingerprints;
  friend bool operator==(const ProcessingLineage&, const ProcessingLineage&) = default;
};

namespace detail {
// Plain functions with an address, which json_record hands over as callbacks that supply the value
// when a key is absent.
inline std::uint32_t default_lineage_schema() {
  return quarvel_seismic::contracts::default_processing_lineage_schema_version();
}
inline ProcessingArtifactRole default_role() { return default_processing_artifact_role(); }
}  // namespace detail

constexpr auto json_record(ProcessingLineage*) {
  using namespace quarvel_platform::json;
  using L = ProcessingLineage;
  // Members listed with field must be present in a document: parent_store, pipeline,
  // runtime_version and created_at_unix_s. The others may be missing. The order here is also the
  // order of written keys and of values in the positional array form, so inserting or moving an
  // entry changes both.
  return record<L>(
      "ProcessingLineage", defaulted("schema_version", &L::schema_version, &detail::default_lineage_schema),
      field("parent_store", &L::parent_store), defaulted("parent_store_id", &L::parent_store_id),
      defaulted("artifact_role", &L::artifact_role, &detail::default_role), field("pipeline", &L::pipeline),
      defaulted_skip("pipeline_identity", &L::pipeline_identity),
      defaulted_skip("operator_set_identity", &L::operator_set_identity),
      defaulted_skip("planner_profile_identity", &L::planner_profile_identity),
      defaulted_skip("source_identity", &L::source_identity),
      defaulted("runtime_semantics_version", &L::runtime_semantics_version),
      defaulted("store_writer_semantics_version", &L::store_writer_semantics_version),
      field("runtime_version", &L::runtime_version), field("created_at_unix_s", &L::created_at_unix_s),
      defaulted_skip("artifact_key", &L::artifact_key), defaulted_skip("input_artifact_keys", &L::input_artifact_keys),
      defaulted_skip("produced_by_stage_id", &L::produced_by_stage_id),
      defaulted_skip("boundary_reason", &L::boundary_reason), defaulted_skip("logical_domain", &L::logical_domain),
      defaulted_skip("chunk_grid_spec", &L::chunk_grid_spec),
      defaulted_skip("geometry_fingerprints", &L::geometry_fingerprints));
}

}  // namespace quarvel_seismic_runtime::metadata
