#pragma once
// Source semantic identities of store paths with their identity status, and
// the canonical artifact identity made from a source and a pipeline. Store
// manifests are only inspected: nothing here writes a file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_seismic/contracts/processing/semantic_identity.hpp"
#include "quarvel_seismic_runtime/execution/artifact.hpp"
#include "quarvel_seismic_runtime/identity/seeds.hpp"
#include "quarvel_seismic_runtime/storage/volume_store.hpp"

namespace quarvel_seismic_runtime::identity {

using processing::OperatorSetIdentity;
using processing::PipelineSemanticIdentity;
using processing::PlannerProfileIdentity;
using processing::StoreFormatIdentity;

// Best first; combining two gives the worse one.
enum class CanonicalIdentityStatus { Canonical, NormalizedLegacyReadable, LegacyReadableNoCanonicalReuse };

// "canonical", "normalized_legacy_readable", "legacy_readable_no_canonical_reuse".
std::string_view canonical_identity_status_label(CanonicalIdentityStatus status);
CanonicalIdentityStatus combine_canonical_identity_status(CanonicalIdentityStatus a, CanonicalIdentityStatus b);
bool canonical_identity_status_supports_canonical_reuse(CanonicalIdentityStatus status);

struct LoadedSourceSemanticIdentity {
  SourceSemanticIdentity identity;
  CanonicalIdentityStatus status = CanonicalIdentityStatus::Canonical;
  friend bool operator==(const LoadedSourceSemanticIdentity&, const LoadedSourceSemanticIdentity&) = default;
};

// In memory only; the caller copies its members into a processing lineage.
struct CanonicalArtifactIdentity {
  execution::ArtifactKey artifact_key;
  execution::LogicalDomain logical_domain;
  execution::GeometryFingerprints geometry_fingerprints;
  execution::ChunkGridSpec chunk_grid_spec;
  friend bool operator==(const CanonicalArtifactIdentity&, const CanonicalArtifactIdentity&) = default;
};

// The extension of a path's last component (trailing separators ignored)
// in ASCII lower case; none without a dot or with only a leading one, or
// when it is not valid UTF-8.
std::optional<std::string> store_path_extension(std::string_view path);

// A gather store (layout pre_stack3_d_offset or extension "qmgath"), a
// qmvolc store (extension "qmvolc") or a qmvol store (anything else).
// IdentityError with the store error's text when it cannot be read.
LoadedSourceSemanticIdentity load_source_semantic_identity_from_store_path(std::string_view store_path,
                                                                           SeismicLayout layout);
LoadedSourceSemanticIdentity source_semantic_identity_with_status_from_store_path(std::string_view store_path,
                                                                                  SeismicLayout layout);
SourceSemanticIdentity source_semantic_identity_from_poststack_store_envelope(storage::PostStackStoreEnvelope envelope,
                                                                              SeismicLayout layout);
// Digested from [kind, layout, shape or null, chunk shape or null], never
// from the path. Never fails.
SourceSemanticIdentity synthetic_source_semantic_identity(std::string_view store_path, SeismicLayout layout,
                                                          const std::optional<Shape3>& shape,
                                                          const std::optional<Shape3>& chunk_shape);
// The store's identity, or the synthetic one with status
// "legacy_readable_no_canonical_reuse". Never fails.
LoadedSourceSemanticIdentity source_semantic_identity_or_degraded(std::string_view store_path, SeismicLayout layout,
                                                                  const std::optional<Shape3>& shape,
                                                                  const std::optional<Shape3>& chunk_shape);

execution::GeometryFingerprints canonical_geometry_fingerprints(const std::string& source_identity_digest,
                                                                SeismicLayout output_layout, const Shape3& output_shape,
                                                                const Shape3& output_chunk_shape,
                                                                const PipelineSemanticIdentity& pipeline,
                                                                const OperatorSetIdentity& operator_set,
                                                                const PlannerProfileIdentity& planner_profile);

// None unless `status` is canonical (then nothing is computed).
std::optional<CanonicalArtifactIdentity> canonical_artifact_identity(
    const SourceSemanticIdentity& source, CanonicalIdentityStatus status, const PipelineSemanticIdentity& pipeline,
    const OperatorSetIdentity& operator_set, const PlannerProfileIdentity& planner_profile, SeismicLayout output_layout,
    const Shape3& output_shape, const Shape3& output_chunk_shape, ProcessingArtifactRole artifact_role,
    execution::ArtifactBoundaryReason boundary_reason, execution::MaterializationClass materialization_class,
    execution::LogicalDomain logical_domain);

}  // namespace quarvel_seismic_runtime::identity
