#pragma once
// Reading defaults shared by the seismic contracts. They feed stored
// documents and identity seeds, so each value lives here once.

#include <cstdint>

namespace quarvel_seismic::contracts {

// `schema_version` of a pipeline document (all four pipeline kinds) and of the
// analysis requests when the key is absent.
constexpr std::uint32_t default_pipeline_schema_version() { return 2; }

// `revision` of a pipeline document when the key is absent.
constexpr std::uint32_t default_pipeline_revision() { return 1; }

// `schema_version` of a processing lineage document when the key is absent.
constexpr std::uint32_t default_processing_lineage_schema_version() { return 2; }

// `schema_version` of the semantic identity records when the key is absent.
constexpr std::uint32_t default_semantic_identity_schema_version() { return 1; }

}  // namespace quarvel_seismic::contracts
