/*
 * Turns a qmvol store's folder path and manifest into what callers see: dataset names, volume and
 * geometry descriptors, section views and hexadecimal fingerprints. A StoreHandle pairs the path
 * with a manifest loaded by open_store or inspect_store, and its methods work from those two, plus
 * an assembled plane for a section view. Fingerprints chain FNV-1a updates, passing the running
 * hash on as the next seed, so the order of the updates is part of the result. The coordinate
 * reference override goes the other way: it reads the manifest file, edits it, writes it back and
 * then describes the edited store.
 */
#include "quarvel_seismic_runtime/store.hpp"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/hash/siphash.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::store {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
namespace hash = quarvel_platform::hash;
using metadata::DatasetKind;
using metadata::ProcessingLineage;

// ---------------------------------------------------------------- FNV-1a

std::uint64_t fnv1a64_begin() { return hash::kFnvOffset; }

std::uint64_t fnv1a64_update(std::uint64_t h, std::span<const std::uint8_t> bytes) {
  return hash::fnv1a64(bytes.data(), bytes.size(), h);
}

std::uint64_t fnv1a64_update(std::uint64_t h, std::string_view text) { return hash::fnv1a64(text, h); }

// Splits the value by shifts, lowest byte first, so the hash does not depend on the host's byte
// order: 258 (0x0102) is hashed as 02 01 followed by six zero bytes.
std::uint64_t fnv1a64_update_u64(std::uint64_t h, std::uint64_t value) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return hash::fnv1a64(b, 8, h);
}

std::uint64_t fnv1a64_update_f32_slice(std::uint64_t h, std::span<const float> values) {
  // The count goes in ahead of the values, so a list's length is part of the hash as well as its
  // contents.
  h = fnv1a64_update_u64(h, values.size());
  for (float v : values) {
    // Hashes the bit pattern, not the numeric value: 0.0f and -0.0f compare equal but give
    // different hashes, and no rounding or text formatting is involved.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                               static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    h = hash::fnv1a64(b, 4, h);
  }
  return h;
}

std::uint64_t fnv1a64_update_f64_slice(std::uint64_t h, std::span<const double> values) {
  h = fnv1a64_update_u64(h, values.size());
  for (double v : values) h = fnv1a64_update_u64(h, std::bit_cast<std::uint64_t>(v));
  return h;
}

// ---------------------------------------------------------------- fingerprints

namespace {

// Pads with leading zeros to 16 digits, so a hash with a small top byte keeps its width, as in
// "04f8d92df352a172".
std::string hex16(std::uint64_t h) { return fmt::format("{:016x}", h); }

}  // namespace

// Hashes the three axes in a fixed order, with a text label ahead of each. Only axis values enter,
// not the sample unit or the time/depth domain, so a time volume and a depth volume with the same
// numbers share a fingerprint. Changing a label, the order or the element width changes the result
// for existing stores.
std::string survey_geometry_fingerprint(const QmvolManifest& m) {
  const auto& axes = m.volume.axes;
  std::uint64_t h = fnv1a64_begin();
  h = fnv1a64_update(h, std::string_view("inline"));
  h = fnv1a64_update_f64_slice(h, axes.ilines);
  h = fnv1a64_update(h, std::string_view("xline"));
  h = fnv1a64_update_f64_slice(h, axes.xlines);
  h = fnv1a64_update(h, std::string_view("sample"));
  h = fnv1a64_update_f32_slice(h, axes.sample_axis_ms);
  return "geom:v1:" + hex16(h);
}

std::string storage_grid_fingerprint(const QmvolManifest& m) {
  std::uint64_t h = fnv1a64_update(fnv1a64_begin(), std::string_view("tile-shape"));
  for (std::uint64_t v : m.tile_shape) h = fnv1a64_update_u64(h, v);
  return "storage:" + hex16(h);
}

// Depends on the volume's shape alone; stores with equal shapes but different axis values or tile
// shapes get the same string.
std::string section_projection_fingerprint(const QmvolManifest& m) {
  std::uint64_t h = fnv1a64_update(fnv1a64_begin(), std::string_view("section-projection"));
  for (std::uint64_t v : m.volume.shape) h = fnv1a64_update_u64(h, v);
  return "section:" + hex16(h);
}

// Starts from the store id and adds the lineage parts that are present, in this order. An absent
// part adds no bytes, so a store without lineage hashes its id alone: "abc" gives
// "lineage:e71fa2190541574b".
std::string artifact_lineage_fingerprint(const QmvolManifest& m) {
  std::uint64_t h = fnv1a64_update(fnv1a64_begin(), std::string_view(m.volume.store_id));
  if (const auto& lineage = m.volume.processing_lineage) {
    if (const auto& source = lineage->source_identity) {
      h = fnv1a64_update(h, std::string_view(source->store_id));
      h = fnv1a64_update(h, std::string_view(source->store_format.store_format_version));
    }
    if (const auto& pipeline = lineage->pipeline_identity)
      h = fnv1a64_update(h, std::string_view(pipeline->content_digest));
    // The reason enters by its display name, such as "FinalOutput", so renaming one changes the
    // fingerprints of stores that carry it.
    if (lineage->boundary_reason) h = fnv1a64_update(h, execution::display_name(*lineage->boundary_reason));
    if (const auto& key = lineage->artifact_key) h = fnv1a64_update(h, std::string_view(key->cache_key));
  }
  return "lineage:" + hex16(h);
}

execution::GeometryFingerprints geometry_fingerprints(const QmvolManifest& m) {
  if (const auto& lineage = m.volume.processing_lineage) {
    // Recorded fingerprints count only when both version strings match the current ones; a
    // mismatch in either one falls through to recomputing all four from the manifest.
    if (lineage->runtime_semantics_version == metadata::kRuntimeSemanticsVersion &&
        lineage->store_writer_semantics_version == metadata::kStoreWriterSemanticsVersion) {
      // The artifact key's fingerprints win over the lineage's own when both are recorded. With
      // neither, control leaves the block and the quick ones are computed.
      if (lineage->artifact_key) return lineage->artifact_key->geometry_fingerprints;
      if (lineage->geometry_fingerprints) return *lineage->geometry_fingerprints;
    }
  }
  return execution::GeometryFingerprints{survey_geometry_fingerprint(m), storage_grid_fingerprint(m),
                                         section_projection_fingerprint(m), artifact_lineage_fingerprint(m)};
}

std::optional<domain::ProcessingLineageSummary> processing_lineage_summary(
    const std::optional<ProcessingLineage>& lineage) {
  if (!lineage) return std::nullopt;
  namespace processing = quarvel_seismic::contracts::processing;
  const auto& header = processing::pipeline_header(lineage->pipeline);
  domain::LineageSummaryInput in;
  // Hands over the path's native bytes without conversion; any decoding is left to the summary
  // function.
  in.parent_store_path_bytes = lineage->parent_store.native();
  in.parent_store_id = lineage->parent_store_id;
  in.artifact_role = lineage->artifact_role;
  in.pipeline_family = processing::family(lineage->pipeline);
  in.pipeline_name = header.name;
  in.pipeline_schema_version = header.schema_version;
  in.pipeline_revision = header.revision;
  // Without a pipeline identity the input field keeps its default, and the resulting summary shows
  // an empty digest.
  if (lineage->pipeline_identity) in.pipeline_content_digest = lineage->pipeline_identity->content_digest;
  return domain::processing_lineage_summary(in);
}

domain::GeometryProvenanceSummary geometry_provenance_summary(const QmvolManifest& m) {
  // Both facts are passed because they can hold together: a derived volume that was also
  // regularized is reported as Regularized.
  return domain::geometry_provenance(m.volume.source.regularization.has_value(), m.volume.kind == DatasetKind::Derived);
}

// ---------------------------------------------------------------- names

std::string dataset_leaf_name(const fs::path& root) {
  // Decodes before splitting, so a folder name with invalid UTF-8 still yields valid text:
  // "x/b\xff.qmvol" becomes "b", U+FFFD, ".qmvol". Backslashes also separate:
  // "C:\surveys\north.qmvol" gives "north.qmvol".
  return quarvel_platform::paths::text_leaf_name(quarvel_platform::text::lossy_utf8(root.native()));
}

std::string dataset_id_string(const fs::path& root) { return dataset_leaf_name(root); }

std::string dataset_label(const fs::path& root) {
  // Drops one extension only: "archive.v2.qmvol" becomes "archive.v2", while ".hidden" keeps its
  // whole name.
  return std::string(quarvel_platform::paths::without_last_extension(dataset_leaf_name(root)));
}

// ---------------------------------------------------------------- summaries

std::optional<float> regular_f32_step(std::span<const float> values) {
  // Takes the step from the same summary the descriptors use, so both agree on what counts as
  // regular. The units play no part in the step, hence nullopt.
  return domain::volume_sample_axis_summary(values, std::nullopt).step;
}

std::optional<std::int32_t> regular_i32_step(std::span<const double> values) {
  // Line numbers arrive as doubles but are summarised as integers: {100.4, 101.6} gives first 100,
  // last 102 and step 1, so the step need not equal the difference of the rounded ends.
  return domain::volume_line_axis_summary(values).step;
}

domain::AxisSummaryF32 summarize_f32_axis(std::span<const float> values, std::optional<std::string> units) {
  return domain::volume_sample_axis_summary(values, std::move(units));
}

domain::AxisSummaryI32 summarize_i32_axis(std::span<const double> values) {
  return domain::volume_line_axis_summary(values);
}

std::vector<std::uint8_t> f32_vec_to_le_bytes(std::span<const float> values) {
  std::vector<std::uint8_t> out;
  out.reserve(values.size() * 4);
  for (float v : values) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    // Emits the lowest byte first on any host: 1.0f is 0x3f800000 and becomes 0, 0, 128, 63.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return out;
}

std::vector<std::uint8_t> f64_vec_to_le_bytes(std::span<const double> values) {
  std::vector<std::uint8_t> out;
  out.reserve(values.size() * 8);
  for (double v : values) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return out;
}

// ---------------------------------------------------------------- handle

domain::DatasetId StoreHandle::dataset_id() const { return domain::DatasetId{dataset_id_string(root)}; }

// Combines freshly computed axis summaries with a fingerprint from geometry_fingerprints(), which
// may be a recorded one instead of a hash of these axes.
domain::GeometryDescriptor StoreHandle::geometry_descriptor() const {
  const auto& axes = manifest.volume.axes;
  domain::GeometrySummary summary;
  summary.inline_axis = summarize_i32_axis(axes.ilines);
  summary.xline_axis = summarize_i32_axis(axes.xlines);
  summary.sample_axis = summarize_f32_axis(axes.sample_axis_ms, axes.sample_axis_unit);
  summary.provenance = geometry_provenance_summary(manifest);
  return domain::GeometryDescriptor{std::string(domain::kSeismicGridCompareFamily),
                                    geometry_fingerprints().survey_geometry_fingerprint, std::move(summary)};
}

domain::VolumeDescriptor StoreHandle::volume_descriptor() const {
  const auto& v = manifest.volume;
  domain::VolumeDescriptor d;
  d.id = dataset_id();
  d.store_id = v.store_id;
  d.label = dataset_label(root);
  d.shape = v.shape;
  d.chunk_shape = manifest.tile_shape;
  d.geometry = geometry_descriptor();
  // Must follow the geometry assignment, because the interval is worked out from the sample axis
  // summary stored there. An axis in "m" gives 0.
  d.sample_interval_ms = domain::volume_sample_interval_ms(d.geometry.summary.sample_axis);
  d.sample_data_fidelity = v.source.sample_data_fidelity;
  d.coordinate_reference_binding = v.coordinate_reference_binding;
  d.spatial = v.spatial;
  d.processing_lineage_summary = processing_lineage_summary(v.processing_lineage);
  return d;
}

views::SectionView StoreHandle::section_view_from_plane(const SectionPlane& plane) const {
  SectionPlane copy = plane;
  // The std::move selects the overload that consumes its argument; passing the copy as an lvalue
  // would call this same function again without end. The caller's plane stays intact.
  return section_view_from_plane(std::move(copy));
}

views::SectionView StoreHandle::section_view_from_plane(SectionPlane&& plane) const {
  const auto& v = manifest.volume;
  views::SectionView s;
  s.dataset_id = dataset_id();
  s.axis = plane.axis;
  s.coordinate = views::SectionCoordinate{plane.index, plane.coordinate_value};
  s.traces = plane.traces;
  s.samples = plane.samples;
  // The three arrays are moved out, so a caller must not rely on the plane's arrays afterwards.
  // The axis, index and counts are only read.
  s.horizontal_axis_f64le.values = std::move(plane.horizontal_axis);
  s.sample_axis_f32le.values = std::move(plane.sample_axis);
  s.amplitudes_f32le.values = std::move(plane.amplitudes);
  s.units = views::section_units(plane.axis, v.axes.sample_axis_unit);
  std::optional<std::string> parent;
  // Only a volume with lineage names a parent; otherwise the metadata receives an empty optional.
  if (v.processing_lineage) parent = v.processing_lineage->parent_store.native();
  s.metadata =
      views::section_metadata(v.store_id, parent, json::enum_name(v.kind),
                              v.axes.sample_axis_domain == metadata::TimeDepthDomain::Depth ? "Depth" : "Time");
  s.display_defaults = views::default_section_display_defaults();
  return s;
}

namespace {

// Uses lstat so that a symbolic link counts as present even when its target is gone.
bool exists_no_follow(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0) return true;
  // Only "no such entry" and "a parent is not a folder" mean absent. Other failures, such as a
  // denied search permission, count as present, so they are not reported as a missing manifest.
  return errno != ENOENT && errno != ENOTDIR;
}

// The store's "manifest.json"; MissingManifest when nothing is there.
fs::path existing_manifest_path(const fs::path& root) {
  fs::path manifest_path = root / storage::qmvol::kManifestFile;
  if (!exists_no_follow(manifest_path)) throw SeismicStoreError::missing_manifest(manifest_path);
  return manifest_path;
}

}  // namespace

StoreHandle open_store(const fs::path& root) {
  // The existence check runs before the loader, which is what turns an absent manifest into
  // MissingManifest.
  return StoreHandle{root, storage::qmvol::load_qmvol_manifest(existing_manifest_path(root))};
}

StoreHandle inspect_store(const fs::path& root) {
  // The inspecting call returns a pair; only its manifest is kept for the handle.
  return StoreHandle{root, storage::qmvol::inspect_qmvol_manifest(existing_manifest_path(root)).first};
}

// ---------------------------------------------------------------- override

std::optional<domain::CoordinateReferenceBinding> apply_native_coordinate_reference_override(
    std::optional<domain::CoordinateReferenceBinding> binding, std::optional<domain::SurveySpatialDescriptor>& spatial,
    const std::optional<std::string>& id, const std::optional<std::string>& name) {
  // Edits the by-value binding in place and, through the pointer, the spatial descriptor's
  // reference. A store without a spatial descriptor passes null, so only the binding is handled.
  domain::apply_native_coordinate_reference_override(binding, spatial ? &spatial->coordinate_reference : nullptr, id,
                                                     name);
  return binding;
}

domain::VolumeDescriptor set_store_native_coordinate_reference(const fs::path& root,
                                                               const std::optional<std::string>& id,
                                                               const std::optional<std::string>& name) {
  // Builds the path without the existence check used by open_store, so a missing manifest surfaces
  // here as an Io error, not as MissingManifest.
  const fs::path manifest_path = root / storage::qmvol::kManifestFile;
  std::string text;
  try {
    text = quarvel_platform::fs::read_file(manifest_path);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
  QmvolManifest manifest;
  // Parsing finishes before anything is written, so malformed JSON or a missing field leaves the
  // file as it was.
  try {
    manifest = json::from_str<QmvolManifest>(text);
  } catch (const json::Error& e) {
    throw SeismicStoreError::json(e);
  }
  auto& volume = manifest.volume;
  // The binding is moved out and replaced by the returned one, while the spatial descriptor is
  // changed through its reference. Both belong to the same manifest, so they are written together.
  volume.coordinate_reference_binding = apply_native_coordinate_reference_override(
      std::move(volume.coordinate_reference_binding), volume.spatial, id, name);
  // The text must be produced before the next line moves the manifest into the handle. If the
  // rewrite throws, no descriptor is returned.
  storage::qmvol::rewrite_manifest_file(manifest_path, storage::qmvol::manifest_text(manifest));
  return StoreHandle{root, std::move(manifest)}.volume_descriptor();
}

}  // namespace quarvel_seismic_runtime::store
