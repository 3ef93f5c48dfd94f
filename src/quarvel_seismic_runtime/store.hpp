#pragma once
// A qmvol store seen from outside: its folder and loaded manifest, the
// dataset names, the volume and geometry descriptors, the quick geometry
// fingerprints, the section document built from an assembled plane, and the
// user's override of the native coordinate reference.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarvel_seismic/contracts/volume_descriptor.hpp"
#include "quarvel_seismic/contracts/views.hpp"
#include "quarvel_seismic_runtime/execution/artifact.hpp"
#include "quarvel_seismic_runtime/storage/qmvol_manifest.hpp"
#include "quarvel_seismic_runtime/storage/section_assembler.hpp"

namespace quarvel_seismic_runtime::store {

namespace domain = quarvel_seismic::contracts::domain;
namespace views = quarvel_seismic::contracts::views;
using storage::qmvol::QmvolManifest;

// ---- FNV-1a 64 over the byte forms fingerprints hash.
std::uint64_t fnv1a64_begin();
std::uint64_t fnv1a64_update(std::uint64_t hash, std::span<const std::uint8_t> bytes);
std::uint64_t fnv1a64_update(std::uint64_t hash, std::string_view text);
std::uint64_t fnv1a64_update_u64(std::uint64_t hash, std::uint64_t value);
// The count (as u64), then each value's little-endian bit pattern.
std::uint64_t fnv1a64_update_f32_slice(std::uint64_t hash, std::span<const float> values);
std::uint64_t fnv1a64_update_f64_slice(std::uint64_t hash, std::span<const double> values);

// ---- quick fingerprints ("geom:v1:", "storage:", "section:", "lineage:" and
// 16 hexadecimal digits).
std::string survey_geometry_fingerprint(const QmvolManifest& manifest);
std::string storage_grid_fingerprint(const QmvolManifest& manifest);
std::string section_projection_fingerprint(const QmvolManifest& manifest);
std::string artifact_lineage_fingerprint(const QmvolManifest& manifest);
// The recorded fingerprints of a lineage written under the current semantics,
// else the four quick ones.
execution::GeometryFingerprints geometry_fingerprints(const QmvolManifest& manifest);

std::optional<domain::ProcessingLineageSummary> processing_lineage_summary(
    const std::optional<metadata::ProcessingLineage>& lineage);
domain::GeometryProvenanceSummary geometry_provenance_summary(const QmvolManifest& manifest);

// ---- dataset names of a store folder path.
std::string dataset_leaf_name(const std::filesystem::path& root);
std::string dataset_id_string(const std::filesystem::path& root);
std::string dataset_label(const std::filesystem::path& root);

// ---- axis summaries.
std::optional<float> regular_f32_step(std::span<const float> values);
std::optional<std::int32_t> regular_i32_step(std::span<const double> values);
domain::AxisSummaryF32 summarize_f32_axis(std::span<const float> values, std::optional<std::string> units);
domain::AxisSummaryI32 summarize_i32_axis(std::span<const double> values);
std::vector<std::uint8_t> f32_vec_to_le_bytes(std::span<const float> values);
std::vector<std::uint8_t> f64_vec_to_le_bytes(std::span<const double> values);

struct StoreHandle {
  std::filesystem::path root;
  QmvolManifest manifest;

  domain::DatasetId dataset_id() const;
  domain::VolumeDescriptor volume_descriptor() const;
  domain::GeometryDescriptor geometry_descriptor() const;
  execution::GeometryFingerprints geometry_fingerprints() const { return store::geometry_fingerprints(manifest); }
  views::SectionView section_view_from_plane(const SectionPlane& plane) const;
  // The same, moving the plane's arrays into the view instead of copying.
  views::SectionView section_view_from_plane(SectionPlane&& plane) const;
};

// Loads (and upgrades when needed) the manifest; MissingManifest when the
// folder has none. Neither validates nor opens the data files.
StoreHandle open_store(const std::filesystem::path& root);
// The same without writing anything: an older manifest is upgraded in
// memory only. For stores that belong to someone else.
StoreHandle inspect_store(const std::filesystem::path& root);

// ---- native coordinate reference override.

// The binding to store after a user's override (an id and/or name) or clear
// (neither); `spatial`'s reference follows it.
std::optional<domain::CoordinateReferenceBinding> apply_native_coordinate_reference_override(
    std::optional<domain::CoordinateReferenceBinding> binding, std::optional<domain::SurveySpatialDescriptor>& spatial,
    const std::optional<std::string>& coordinate_reference_id,
    const std::optional<std::string>& coordinate_reference_name);

// Applies the override to a qmvol store's manifest (read as it is: no
// upgrade, normalisation or validation), replaces the file through a
// temporary sibling and returns the updated store's descriptor.
domain::VolumeDescriptor set_store_native_coordinate_reference(
    const std::filesystem::path& root, const std::optional<std::string>& coordinate_reference_id,
    const std::optional<std::string>& coordinate_reference_name);

}  // namespace quarvel_seismic_runtime::store
