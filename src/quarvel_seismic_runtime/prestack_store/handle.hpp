#pragma once
// An opened qmgath store seen from outside: its root and manifest as read
// (nothing is written when it opens), the dataset names, the volume and
// geometry descriptors with the "geom:v2" fingerprint, gather selection, one
// gather copied into memory as a GatherPlane and its GatherView, and the
// user's override of the native coordinate reference.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarvel_seismic/contracts/velocity.hpp"
#include "quarvel_seismic/contracts/velocity_scan.hpp"
#include "quarvel_seismic/contracts/views.hpp"
#include "quarvel_seismic/contracts/volume_descriptor.hpp"
#include "quarvel_seismic_runtime/prestack_store/qmgath.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime::prestack_store {

namespace domain = quarvel_seismic::contracts::domain;
namespace views = quarvel_seismic::contracts::views;
using quarvel_seismic::contracts::operations::GatherRequest;
using quarvel_seismic::contracts::operations::GatherSelector;
using views::GatherSampleDomain;

// One gather in memory, trace-major (sample s of trace k at k * samples + s).
struct GatherPlane {
  std::string label;
  std::vector<double> horizontal_axis;
  std::vector<float> sample_axis;
  std::vector<float> amplitudes;
  std::uint64_t traces = 0;
  std::uint64_t samples = 0;
  GatherAxisKind gather_axis_kind = GatherAxisKind::Offset;
  GatherSampleDomain sample_domain = GatherSampleDomain::Time;
  friend bool operator==(const GatherPlane&, const GatherPlane&) = default;
};

// ---- dataset names of a store root: the leaf name (the last non-empty piece
// between slashes and backslashes), and the label without trailing ".qmvol"
// and then ".qmgath" suffixes.
std::string dataset_leaf_name(const std::filesystem::path& root);
std::string dataset_label(const std::filesystem::path& root);

// ---- summaries.
// The step when every consecutive difference lies strictly within 1e-9 of
// the first one; none for fewer than two values.
std::optional<double> axis_step(std::span<const double> values);
domain::AxisSummaryI32 summarize_i32_axis(std::span<const double> values);
domain::AxisSummaryF32 summarize_f32_axis(std::span<const float> values, std::optional<std::string> units);
domain::AxisSummaryF32 summarize_f64_axis_as_f32(std::span<const double> values, std::optional<std::string> units);
// Little-endian bytes of float arrays, as gather views carry them.
using store::f32_vec_to_le_bytes;
using store::f64_vec_to_le_bytes;

std::optional<domain::ProcessingLineageSummary> processing_lineage_summary(
    const std::optional<metadata::ProcessingLineage>& lineage);
domain::GeometryProvenanceSummary geometry_provenance_summary(const QmgathManifest& manifest);

// FNV-1a 64 over "geom:v2", the shape, the axes, the gather axis and the
// layout and kind codes: 16 lowercase hexadecimal digits, no prefix.
std::string geometry_fingerprint(const QmgathManifest& manifest);

struct PrestackStoreHandle {
  std::filesystem::path root;
  QmgathManifest manifest;

  domain::DatasetId dataset_id() const;
  std::string label() const { return dataset_label(root); }
  domain::VolumeDescriptor volume_descriptor() const;
  domain::GeometryDescriptor geometry_descriptor() const;
  // Checks the dataset, opens a reader (which may normalise the manifest on
  // disk), resolves the selector and copies the gather out.
  GatherPlane read_gather_plane(const GatherRequest& request) const;
  views::GatherView gather_view_from_plane(const GatherPlane& plane) const;
};

// MissingManifest without "manifest.json"; reads and validates the manifest.
// Writes nothing and does not look at "amplitude.bin".
PrestackStoreHandle open_prestack_store(const std::filesystem::path& root);

// (inline index, crossline index) of a selector; Messages for unknown
// numbers, an ordinal past the end and any coordinate selector.
std::pair<std::uint64_t, std::uint64_t> resolve_gather_selector(const PrestackStoreHandle& handle,
                                                                const GatherSelector& selector);
// DatasetIdMismatch (expected the requested id, found the store's).
void ensure_dataset_matches(const PrestackStoreHandle& handle, const domain::DatasetId& requested);

// One gather through a reader the caller keeps open (labels and axes from
// the handle's manifest, amplitudes from the reader).
GatherPlane gather_plane_from_reader(const PrestackStoreHandle& handle, const QmgathReader& reader,
                                     std::uint64_t inline_index, std::uint64_t xline_index);
// open_prestack_store, then the handle's read_gather_plane.
GatherPlane read_gather_plane(const std::filesystem::path& root, const GatherRequest& request);

// Applies the override to the manifest as read (neither normalised nor
// validated), replaces "manifest.json" through a temporary sibling and
// returns the store's new descriptor.
domain::VolumeDescriptor set_prestack_store_native_coordinate_reference(
    const std::filesystem::path& root, const std::optional<std::string>& coordinate_reference_id,
    const std::optional<std::string>& coordinate_reference_name);

}  // namespace quarvel_seismic_runtime::prestack_store
