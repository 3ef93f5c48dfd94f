/*
 * Plain value records with their JSON bindings and no logic of their own. Three of them pair a
 * pipeline family with version data and a digest string, and the source record describes a store,
 * with its format record nested inside. Each record carries its own schema version, which may be
 * missing on reading and then takes the shared default. Digests are kept as given: nothing here
 * computes one or compares it with what it describes.
 */
#pragma once
// Identity records kept in the processing lineage of derived stores: what
// the source store, the pipeline, its operator set and its planner profile
// were, by value. The identity code fills them; their compact form enters
// digests byte for byte, so key order and omissions are fixed here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/defaults.hpp"
#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"

namespace quarvel_seismic::contracts::processing {

struct PipelineSemanticIdentity {
  // Version of this record's own layout, separate from `pipeline_schema_version` below, which
  // belongs to the pipeline described.
  std::uint32_t schema_version = default_semantic_identity_schema_version();
  // A starting value for records built in code. JSON must name the family, so a missing key is
  // refused and not taken as trace-local.
  ProcessingPipelineFamily family = ProcessingPipelineFamily::TraceLocal;
  std::uint32_t pipeline_schema_version = 0;
  std::uint32_t revision = 0;
  std::string content_digest;

  friend bool operator==(const PipelineSemanticIdentity&, const PipelineSemanticIdentity&) = default;
};

constexpr auto json_record(PipelineSemanticIdentity*) {
  using namespace quarvel_platform::json;
  using P = PipelineSemanticIdentity;
  // The default function appears both here and in the member initialiser. The two must agree, or a
  // record read without the key would differ from a freshly built one. The key is written even
  // when it holds the default.
  return record<P>("PipelineSemanticIdentity",
                   defaulted("schema_version", &P::schema_version, &default_semantic_identity_schema_version),
                   field("family", &P::family), field("pipeline_schema_version", &P::pipeline_schema_version),
                   field("revision", &P::revision), field("content_digest", &P::content_digest));
}

struct OperatorSetIdentity {
  std::uint32_t schema_version = default_semantic_identity_schema_version();
  ProcessingPipelineFamily family = ProcessingPipelineFamily::TraceLocal;
  // Free text as far as reading goes, unlike the integer versions in the record above.
  std::string version;
  std::string effective_operator_digest;

  friend bool operator==(const OperatorSetIdentity&, const OperatorSetIdentity&) = default;
};

constexpr auto json_record(OperatorSetIdentity*) {
  using namespace quarvel_platform::json;
  using O = OperatorSetIdentity;
  // Only `schema_version` may be missing; the family, version and digest are required even though
  // the struct gives each an initial value.
  return record<O>("OperatorSetIdentity",
                   defaulted("schema_version", &O::schema_version, &default_semantic_identity_schema_version),
                   field("family", &O::family), field("version", &O::version),
                   field("effective_operator_digest", &O::effective_operator_digest));
}

struct PlannerProfileIdentity {
  std::uint32_t schema_version = default_semantic_identity_schema_version();
  ProcessingPipelineFamily family = ProcessingPipelineFamily::TraceLocal;
  std::string version;
  // Named differently from the digest of the operator set, so the two records cannot be read as
  // each other: each lacks a key that the other requires.
  std::string effective_structural_digest;

  friend bool operator==(const PlannerProfileIdentity&, const PlannerProfileIdentity&) = default;
};

constexpr auto json_record(PlannerProfileIdentity*) {
  using namespace quarvel_platform::json;
  using P = PlannerProfileIdentity;
  // Moving a field here changes the written bytes, and with them any digest taken over this
  // record, even when every value stays the same.
  return record<P>("PlannerProfileIdentity",
                   defaulted("schema_version", &P::schema_version, &default_semantic_identity_schema_version),
                   field("family", &P::family), field("version", &P::version),
                   field("effective_structural_digest", &P::effective_structural_digest));
}

struct StoreFormatIdentity {
  std::uint32_t schema_version = default_semantic_identity_schema_version();
  std::string store_kind;
  // The kind and its format version joined by "@".
  std::string store_format_version;

  friend bool operator==(const StoreFormatIdentity&, const StoreFormatIdentity&) = default;
};

constexpr auto json_record(StoreFormatIdentity*) {
  using namespace quarvel_platform::json;
  using S = StoreFormatIdentity;
  // Both strings are stored separately and the reader does not check that the kind matches the
  // part before the "@".
  return record<S>("StoreFormatIdentity",
                   defaulted("schema_version", &S::schema_version, &default_semantic_identity_schema_version),
                   field("store_kind", &S::store_kind), field("store_format_version", &S::store_format_version));
}

// The source store of a derived one. The five optional values are left out
// when absent, never written as null: the compact form is digested.
struct SourceSemanticIdentity {
  std::uint32_t schema_version = default_semantic_identity_schema_version();
  std::string store_id;
  // Written as a nested object with its own `schema_version`, so that key appears at two levels of
  // the text and the two values can differ.
  StoreFormatIdentity store_format;
  SeismicLayout layout = SeismicLayout::PostStack3D;
  // Exactly three extents when present. An absent shape is distinct from one of three zeros, which
  // would be written out.
  std::optional<std::array<std::uint64_t, 3>> shape;
  std::optional<std::array<std::uint64_t, 3>> chunk_shape;
  std::optional<std::string> sample_type;
  std::optional<std::string> endianness;
  std::optional<std::string> parent_artifact_key;

  friend bool operator==(const SourceSemanticIdentity&, const SourceSemanticIdentity&) = default;
};

constexpr auto json_record(SourceSemanticIdentity*) {
  using namespace quarvel_platform::json;
  using S = SourceSemanticIdentity;
  // The choice between defaulted() and defaulted_skip() decides the bytes: the first writes null
  // for an empty optional, the second drops the key. A source with only `sample_type` set is
  // written with `schema_version`, `store_id`, `store_format`, `layout` and `sample_type`, in that
  // order. Switching one of these fields to defaulted() would add a null and change the digest of
  // each source that lacks the value.
  return record<S>("SourceSemanticIdentity",
                   defaulted("schema_version", &S::schema_version, &default_semantic_identity_schema_version),
                   field("store_id", &S::store_id), field("store_format", &S::store_format),
                   field("layout", &S::layout), defaulted_skip("shape", &S::shape),
                   defaulted_skip("chunk_shape", &S::chunk_shape), defaulted_skip("sample_type", &S::sample_type),
                   defaulted_skip("endianness", &S::endianness),
                   defaulted_skip("parent_artifact_key", &S::parent_artifact_key));
}

}  // namespace quarvel_seismic::contracts::processing
