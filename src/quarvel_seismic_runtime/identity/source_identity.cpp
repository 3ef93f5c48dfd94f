/*
 * Turns a store path into a semantic identity with a status, then turns that identity and a
 * pipeline into the fingerprints and cache key of a derived artifact. Loading picks the store kind
 * from layout and extension, inspects the manifest and copies its fields into a
 * SourceSemanticIdentity. When loading raises IdentityError, the degraded variant substitutes an
 * identity digested from the caller's shapes. The status travels beside the identity and gates the
 * last stage, where anything but Canonical yields no artifact identity. Digests build on one
 * another: source digest, geometry fingerprints, lineage digest, cache key, so a changed seed at
 * one stage alters the stages after it.
 */
#include "quarvel_seismic_runtime/identity/source_identity.hpp"

#include <fmt/format.h>

#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"
#include "quarvel_seismic_runtime/storage/qmvol_manifest.hpp"
#include "quarvel_seismic_runtime/storage/qmvolc.hpp"

namespace quarvel_seismic_runtime::identity {

namespace json = quarvel_platform::json;
namespace paths = quarvel_platform::paths;

// The last enumerator breaks out to the final return, so a value outside the enum gets the most
// cautious label too.
std::string_view canonical_identity_status_label(CanonicalIdentityStatus status) {
  switch (status) {
    case CanonicalIdentityStatus::Canonical: return "canonical";
    case CanonicalIdentityStatus::NormalizedLegacyReadable: return "normalized_legacy_readable";
    case CanonicalIdentityStatus::LegacyReadableNoCanonicalReuse: break;
  }
  return "legacy_readable_no_canonical_reuse";
}

// Compares the enumerators' numeric values, so their declaration order is part of the rule:
// Canonical (0) with NormalizedLegacyReadable (1) gives NormalizedLegacyReadable.
CanonicalIdentityStatus combine_canonical_identity_status(CanonicalIdentityStatus a, CanonicalIdentityStatus b) {
  return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

bool canonical_identity_status_supports_canonical_reuse(CanonicalIdentityStatus status) {
  return status == CanonicalIdentityStatus::Canonical;
}

namespace {

// Touches the bytes A to Z alone, whatever the locale, so multi-byte UTF-8 sequences pass through
// intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Converts store errors to IdentityError, the one type source_semantic_identity_or_degraded
// catches; other exceptions pass through unchanged.
template <typename F>
decltype(auto) as_identity_failure(F&& f) {
  try {
    return f();
  } catch (const SeismicStoreError& e) {
    throw IdentityError(e.text());
  }
}

// The layout comes from the manifest here, not from the caller, and chunk_shape keeps its default.
// The third store format member joins format and version with "@".
SourceSemanticIdentity gather_source_identity(const prestack_store::QmgathManifest& m) {
  SourceSemanticIdentity s;
  s.schema_version = 1;
  s.store_id = m.volume.store_id;
  s.store_format = StoreFormatIdentity{1, m.format, fmt::format("{}@{}", m.format, m.version)};
  s.layout = m.layout;
  s.shape = m.volume.shape;
  s.sample_type = m.sample_type;
  s.endianness = m.endianness;
  // A parent key needs both a lineage and an artifact key inside it; otherwise the parent stays
  // unset.
  if (const auto& lineage = m.volume.processing_lineage)
    if (lineage->artifact_key) s.parent_artifact_key = lineage->artifact_key->cache_key;
  return s;
}

// An absent shape becomes a JSON null instead of being left out, so the positions in the seed
// array keep their meaning.
json::Value shape_value(const std::optional<Shape3>& shape) { return shape ? json::to_value(*shape) : json::Value(); }

}  // namespace

// For "/data/Line.QMGATH" this gives "qmgath", which lets the store kind be compared without
// regard to ASCII case.
std::optional<std::string> store_path_extension(std::string_view path) {
  const auto ext = paths::extension(path);
  if (!ext || !quarvel_platform::text::is_valid_utf8(*ext)) return std::nullopt;
  return ascii_lower(*ext);
}

LoadedSourceSemanticIdentity load_source_semantic_identity_from_store_path(std::string_view store_path,
                                                                           SeismicLayout layout) {
  // A path without a usable extension becomes the empty string, which matches neither named kind
  // and so reaches the qmvol branch unless the layout asks for a gather store.
  const std::string ext = store_path_extension(store_path).value_or("");
  // Either condition is enough: the offset layout opens a gather store whatever the extension, and
  // a qmgath path does so whatever the layout passed in.
  if (layout == SeismicLayout::PreStack3DOffset || ext == "qmgath") {
    const auto handle =
        as_identity_failure([&] { return prestack_store::open_prestack_store(std::string(store_path)); });
    return {gather_source_identity(handle.manifest), CanonicalIdentityStatus::Canonical};
  }
  const std::string manifest_path = paths::join(store_path, "manifest.json");
  storage::PostStackStoreEnvelope envelope;
  bool changed = false;
  if (ext == "qmvolc") {
    // The second result decides the status at the end: true lowers it to NormalizedLegacyReadable,
    // which canonical_artifact_identity refuses.
    auto [m, c] = as_identity_failure([&] { return storage::qmvolc::inspect_qmvolc_manifest(manifest_path); });
    envelope = m.envelope();
    changed = c;
  } else {
    auto [m, c] = as_identity_failure([&] { return storage::qmvol::inspect_qmvol_manifest(manifest_path); });
    envelope = m.envelope();
    changed = c;
  }
  return {source_semantic_identity_from_poststack_store_envelope(std::move(envelope), layout),
          changed ? CanonicalIdentityStatus::NormalizedLegacyReadable : CanonicalIdentityStatus::Canonical};
}

LoadedSourceSemanticIdentity source_semantic_identity_with_status_from_store_path(std::string_view store_path,
                                                                                  SeismicLayout layout) {
  return load_source_semantic_identity_from_store_path(store_path, layout);
}

// Takes the envelope by value so that its strings can be moved out. The layout is the caller's, as
// nothing is read from the envelope for it.
SourceSemanticIdentity source_semantic_identity_from_poststack_store_envelope(storage::PostStackStoreEnvelope envelope,
                                                                              SeismicLayout layout) {
  SourceSemanticIdentity s;
  s.schema_version = 1;
  // The two helper calls read the whole envelope, so they must run before the moves below empty
  // some of its members.
  s.store_format = StoreFormatIdentity{1, envelope.format, storage::store_format_version(envelope)};
  s.parent_artifact_key = storage::parent_artifact_key(envelope);
  s.layout = layout;
  s.shape = envelope.volume.shape;
  s.chunk_shape = envelope.tile_shape;
  s.sample_type = std::move(envelope.sample_type);
  s.endianness = std::move(envelope.endianness);
  s.store_id = std::move(envelope.volume.store_id);
  return s;
}

// The extension is the sole part of the path that counts: two stores with the same extension,
// layout and shapes get the same id. Sample type and endianness keep their defaults.
SourceSemanticIdentity synthetic_source_semantic_identity(std::string_view store_path, SeismicLayout layout,
                                                          const std::optional<Shape3>& shape,
                                                          const std::optional<Shape3>& chunk_shape) {
  std::string kind = "synthetic";
  // A missing or blank extension leaves "synthetic"; for "a.qmvol" the kind is "qmvol" and the
  // store format label "qmvol@synthetic".
  if (const auto ext = store_path_extension(store_path); ext && !quarvel_platform::text::trim(*ext).empty())
    kind = *ext;
  SourceSemanticIdentity s;
  s.schema_version = 1;
  // Array order is part of the digest, so reordering these pushes would change the ids.
  json::Value seed = json::Value::array();
  seed.push(json::Value(kind));
  seed.push(json::to_value(layout));
  seed.push(shape_value(shape));
  seed.push(shape_value(chunk_shape));
  try {
    s.store_id = "legacy-unresolved:" + fingerprint_json(seed);
  } catch (const IdentityError&) {
    // Without a digest the bare prefix still marks the id as unresolved, but such ids no longer
    // tell shapes apart.
    s.store_id = "legacy-unresolved";
  }
  s.store_format = StoreFormatIdentity{1, kind, kind + "@synthetic"};
  s.layout = layout;
  s.shape = shape;
  s.chunk_shape = chunk_shape;
  return s;
}

// The shapes matter in the fallback alone; a store that loads supplies its own.
LoadedSourceSemanticIdentity source_semantic_identity_or_degraded(std::string_view store_path, SeismicLayout layout,
                                                                  const std::optional<Shape3>& shape,
                                                                  const std::optional<Shape3>& chunk_shape) {
  try {
    return source_semantic_identity_with_status_from_store_path(store_path, layout);
  } catch (const IdentityError&) {
    return {synthetic_source_semantic_identity(store_path, layout, shape, chunk_shape),
            CanonicalIdentityStatus::LegacyReadableNoCanonicalReuse};
  }
}

namespace {

// Filled by position, so the order must match the seed's members. Both the lineage fingerprint and
// the lineage digest start from these seven values, which keeps them in step.
CanonicalArtifactLineageFingerprintSeed lineage_fingerprint_seed(const std::string& source_digest,
                                                                 const PipelineSemanticIdentity& pipeline,
                                                                 const OperatorSetIdentity& operator_set,
                                                                 const PlannerProfileIdentity& planner_profile) {
  return CanonicalArtifactLineageFingerprintSeed{
      source_digest,           pipeline.family,      pipeline.pipeline_schema_version, pipeline.revision,
      pipeline.content_digest, operator_set.version, planner_profile.version};
}

}  // namespace

// With the same source digest, changing chunk_shape alters the storage grid fingerprint alone,
// while changing shape alters the survey, storage and projection ones. The lineage fingerprint
// depends on neither argument.
execution::GeometryFingerprints canonical_geometry_fingerprints(const std::string& source_digest, SeismicLayout layout,
                                                                const Shape3& shape, const Shape3& chunk_shape,
                                                                const PipelineSemanticIdentity& pipeline,
                                                                const OperatorSetIdentity& operator_set,
                                                                const PlannerProfileIdentity& planner_profile) {
  execution::GeometryFingerprints f;
  f.survey_geometry_fingerprint = fingerprint_json(CanonicalSurveyGeometrySeed{source_digest, layout, shape});
  f.storage_grid_fingerprint = fingerprint_json(CanonicalStorageGridSeed{source_digest, layout, shape, chunk_shape});
  // The source digest is left out on purpose of the seed's content: two sources with equal layout
  // and shape share this fingerprint.
  json::Value projection = json::Value::array();
  projection.push(json::to_value(layout));
  projection.push(json::to_value(shape));
  f.section_projection_fingerprint = fingerprint_json(projection);
  f.artifact_lineage_fingerprint =
      fingerprint_json(lineage_fingerprint_seed(source_digest, pipeline, operator_set, planner_profile));
  return f;
}

std::optional<CanonicalArtifactIdentity> canonical_artifact_identity(
    const SourceSemanticIdentity& source, CanonicalIdentityStatus status, const PipelineSemanticIdentity& pipeline,
    const OperatorSetIdentity& operator_set, const PlannerProfileIdentity& planner_profile, SeismicLayout layout,
    const Shape3& shape, const Shape3& chunk_shape, ProcessingArtifactRole artifact_role,
    execution::ArtifactBoundaryReason boundary_reason, execution::MaterializationClass materialization_class,
    execution::LogicalDomain logical_domain) {
  // A normalized legacy source stops here as well, before a digest is computed.
  if (!canonical_identity_status_supports_canonical_reuse(status)) return std::nullopt;
  const std::string source_digest = source_identity_digest(source);
  execution::GeometryFingerprints fingerprints = canonical_geometry_fingerprints(
      source_digest, layout, shape, chunk_shape, pipeline, operator_set, planner_profile);
  const auto seven = lineage_fingerprint_seed(source_digest, pipeline, operator_set, planner_profile);
  // Role and boundary reason join the seven values here, so two artifacts that differ just in role
  // share the lineage fingerprint but not this digest.
  const std::string lineage_digest = fingerprint_json(
      CanonicalArtifactLineageSeed{seven.source_identity_digest, seven.pipeline_family, seven.pipeline_schema_version,
                                   seven.pipeline_revision, seven.pipeline_content_digest, seven.operator_set_version,
                                   seven.planner_profile_version, artifact_role, boundary_reason});
  execution::ChunkGridSpec grid{execution::ChunkGridSpec::Regular{{0, 0, 0}, chunk_shape}};
  // Holds the five other members of the artifact key in a fixed order; the cache key is their
  // digest, so a member added to the key but not here would not separate cache entries.
  json::Value key = json::Value::array();
  try {
    key.push(json::Value(lineage_digest));
    key.push(json::to_value(fingerprints));
    key.push(json::to_value(logical_domain));
    key.push(json::to_value(grid));
    key.push(json::to_value(materialization_class));
  } catch (const json::Error& e) {
    throw IdentityError(e.message());
  }
  const std::string cache_key = fingerprint_json(key);
  CanonicalArtifactIdentity out;
  // The key takes copies of the three values, so it has to be built before they are moved into the
  // result below.
  out.artifact_key =
      execution::ArtifactKey{lineage_digest, fingerprints, logical_domain, grid, materialization_class, cache_key};
  out.logical_domain = std::move(logical_domain);
  out.geometry_fingerprints = std::move(fingerprints);
  out.chunk_grid_spec = std::move(grid);
  return out;
}

}  // namespace quarvel_seismic_runtime::identity
