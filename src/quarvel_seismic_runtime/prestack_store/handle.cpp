/*
 * Opens a prestack store as a handle, a root path with its validated manifest, and uses it to
 * describe the store and read its gathers. Descriptors are computed from the manifest alone. A
 * gather read goes from the dataset id check through the selector to an index pair, then through a
 * reader into a plane, which can be turned into a view. The handle keeps its own manifest copy and
 * does not see later rewrites, so reads compare it with the reader's manifest. The coordinate
 * reference override is the path that changes the manifest on disk.
 */
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/qmvol_manifest.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime::prestack_store {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
namespace ops = quarvel_seismic::contracts::operations;

// ---------------------------------------------------------------- names

std::string dataset_leaf_name(const fs::path& root) { return store::dataset_leaf_name(root); }

std::string dataset_label(const fs::path& root) { return domain::gather_store_label(dataset_leaf_name(root)); }

// ---------------------------------------------------------------- summaries

std::optional<double> axis_step(std::span<const double> v) {
  // A single value has no spacing, so no step is reported for it or for an empty axis.
  if (v.size() < 2) return std::nullopt;
  const double step = v[1] - v[0];
  // Each gap is compared with the first one, not with its neighbour, so slow drift cannot pass.
  // Offsets 0, 350, 700 give 350, while 0, 350, 800 give nothing because the second gap is 450.
  // The negated comparison also rejects NaN, for which "less than" is false.
  for (std::size_t k = 0; k + 1 < v.size(); ++k)
    if (!(std::fabs((v[k + 1] - v[k]) - step) < 1e-9)) return std::nullopt;
  return step;
}

domain::AxisSummaryI32 summarize_i32_axis(std::span<const double> values) {
  return domain::gather_line_axis_summary(values);
}

domain::AxisSummaryF32 summarize_f32_axis(std::span<const float> values, std::optional<std::string> units) {
  return domain::gather_sample_axis_summary(values, std::move(units));
}

// The Offset kind is passed just to get the summary; its units are then replaced by the caller's,
// and an empty optional clears them. This lets the function serve other gather axis kinds.
domain::AxisSummaryF32 summarize_f64_axis_as_f32(std::span<const double> values, std::optional<std::string> units) {
  domain::AxisSummaryF32 a = domain::gather_axis_summary(values, GatherAxisKind::Offset);
  a.units = std::move(units);
  return a;
}

std::optional<domain::ProcessingLineageSummary> processing_lineage_summary(
    const std::optional<metadata::ProcessingLineage>& lineage) {
  return store::processing_lineage_summary(lineage);
}

domain::GeometryProvenanceSummary geometry_provenance_summary(const QmgathManifest& m) {
  return domain::geometry_provenance(m.volume.source.regularization.has_value(),
                                     m.volume.kind == metadata::DatasetKind::Derived);
}

// Hashes the grid and the gather axis in a fixed order. Changing the order, the leading tag or a
// field's encoding changes the fingerprint of existing stores. The store id, path and amplitudes
// are left out, so a derived store with the same shape, axes, layout and axis kind gets its
// parent's fingerprint.
std::string geometry_fingerprint(const QmgathManifest& m) {
  const auto& axes = m.volume.axes;
  std::uint64_t h = store::fnv1a64_update(store::fnv1a64_begin(), std::string_view("geom:v2"));
  for (std::uint64_t n : m.volume.shape) h = store::fnv1a64_update_u64(h, n);
  h = store::fnv1a64_update_f64_slice(h, axes.ilines);
  h = store::fnv1a64_update_f64_slice(h, axes.xlines);
  h = store::fnv1a64_update_f32_slice(h, axes.sample_axis_ms);
  h = store::fnv1a64_update_f64_slice(h, m.gather_axis_values);
  h = store::fnv1a64_update_u64(h, quarvel_seismic::layout_code(m.layout));
  // Uses the enum's numeric value, so reordering GatherAxisKind would alter fingerprints.
  h = store::fnv1a64_update_u64(h, static_cast<std::uint64_t>(m.gather_axis_kind));
  // Padded to 16 lowercase hex digits, so a hash of 255 prints as 00000000000000ff and the text
  // length stays constant.
  return fmt::format("{:016x}", h);
}

// ---------------------------------------------------------------- handle

domain::DatasetId PrestackStoreHandle::dataset_id() const { return domain::DatasetId{dataset_leaf_name(root)}; }

domain::GeometryDescriptor PrestackStoreHandle::geometry_descriptor() const {
  const auto& axes = manifest.volume.axes;
  domain::GeometrySummary s;
  s.inline_axis = summarize_i32_axis(axes.ilines);
  s.xline_axis = summarize_i32_axis(axes.xlines);
  s.sample_axis = summarize_f32_axis(axes.sample_axis_ms, axes.sample_axis_unit);
  s.layout = manifest.layout;
  s.gather_axis_kind = manifest.gather_axis_kind;
  // The axis kind's label is passed where the units go, since the manifest holds bare axis values.
  s.gather_axis = summarize_f64_axis_as_f32(manifest.gather_axis_values,
                                            std::string(domain::gather_axis_label(manifest.gather_axis_kind)));
  s.provenance = geometry_provenance_summary(manifest);
  return domain::GeometryDescriptor{std::string(domain::kSeismicGridCompareFamily), geometry_fingerprint(manifest),
                                    std::move(s)};
}

domain::VolumeDescriptor PrestackStoreHandle::volume_descriptor() const {
  const auto& v = manifest.volume;
  domain::VolumeDescriptor d;
  d.id = dataset_id();
  d.store_id = v.store_id;
  d.label = label();
  d.shape = v.shape;
  // Describes one trace per chunk: a [2, 3, 120] store reports [1, 1, 120]. The gather axis is not
  // part of this three-value shape and appears in the geometry instead.
  d.chunk_shape = {1, 1, v.shape[2]};
  d.sample_interval_ms = domain::gather_sample_interval_ms(v.source.sample_interval_us);
  d.sample_data_fidelity = v.source.sample_data_fidelity;
  d.geometry = geometry_descriptor();
  d.coordinate_reference_binding = v.coordinate_reference_binding;
  d.spatial = v.spatial;
  d.processing_lineage_summary = processing_lineage_summary(v.processing_lineage);
  return d;
}

namespace {

// Uses lstat, so a dangling symbolic link counts as present. Only ENOENT and ENOTDIR mean absent;
// after another error, such as a denied permission, the path is treated as existing and the later
// read reports the real problem instead of a missing manifest.
bool exists_no_follow(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

// Returns the position on the axis, not the line number. Stored numbers are truncated before the
// comparison, and if several then match, the first one wins.
std::uint64_t find_line(std::span<const double> numbers, std::int32_t wanted, const char* axis) {
  for (std::size_t k = 0; k < numbers.size(); ++k)
    if (domain::truncate_line_number(numbers[k]) == wanted) return k;
  throw SeismicStoreError::message(fmt::format("unknown {} selector: {}", axis, wanted));
}

}  // namespace

PrestackStoreHandle open_prestack_store(const fs::path& root) {
  const fs::path manifest_path = root / kManifestFile;
  // Checked before reading so that a folder without a manifest gets its own error kind.
  if (!exists_no_follow(manifest_path)) throw SeismicStoreError::missing_manifest(manifest_path);
  PrestackStoreHandle h{root, read_manifest_file(manifest_path)};
  // Runs before the handle is returned, so code given an opened handle can rely on a validated
  // manifest.
  validate_manifest(h.manifest);
  return h;
}

// Turns a selector into zero-based inline and crossline positions, throwing when it names no
// gather. Coordinate selectors are refused for all layouts.
std::pair<std::uint64_t, std::uint64_t> resolve_gather_selector(const PrestackStoreHandle& handle,
                                                                const GatherSelector& selector) {
  const auto& m = handle.manifest;
  if (const auto* s = std::get_if<ops::InlineXlineSelector>(&selector)) {
    const std::uint64_t i = find_line(m.volume.axes.ilines, s->inline_, "inline");
    const std::uint64_t j = find_line(m.volume.axes.xlines, s->xline, "xline");
    return {i, j};
  }
  if (const auto* s = std::get_if<ops::CoordinateSelector>(&selector))
    throw SeismicStoreError::message(
        fmt::format("coordinate gather selection is not supported for {} prestack stores; use inline/xline or ordinal, "
                    "received {}",
                    quarvel_seismic::printed_name(m.layout), json::plain_decimal(s->coordinate)));
  // The other two alternatives have returned or thrown by now. A new selector type would need its
  // own branch above, or std::get would throw std::bad_variant_access.
  const auto& ordinal = std::get<ops::OrdinalSelector>(selector);
  const std::uint64_t total = m.total_gathers();
  if (ordinal.index >= total)
    throw SeismicStoreError::message(
        fmt::format("gather ordinal {} is out of bounds for {} gathers", ordinal.index, total));
  const std::uint64_t nx = m.volume.shape[1];
  // Undoes the linear index i * nx + j: with three crosslines, ordinal 4 gives (1, 1).
  return {ordinal.index / nx, ordinal.index % nx};
}

// The id is the last part of the store's path, so renaming the folder makes requests with the old
// name fail.
void ensure_dataset_matches(const PrestackStoreHandle& handle, const domain::DatasetId& requested) {
  const domain::DatasetId found = handle.dataset_id();
  if (found != requested) throw SeismicStoreError(seismic_store_error::DatasetIdMismatch{requested.text, found.text});
}

// Builds a plane from the handle's axes and the reader's amplitudes. The caller supplies the
// reader, so a run over many gathers can keep one open.
GatherPlane gather_plane_from_reader(const PrestackStoreHandle& handle, const QmgathReader& reader, std::uint64_t i,
                                     std::uint64_t j) {
  validate_gather_indices(reader.manifest(), i, j);
  const auto& m = handle.manifest;
  // A handle made by hand holds an unvalidated manifest.
  validate_gather_indices(m, i, j);
  // Guards the label lookup below, which indexes both line axes directly, in case they are shorter
  // than the shape claims.
  if (i >= m.volume.axes.ilines.size() || j >= m.volume.axes.xlines.size())
    throw SeismicStoreError::message(fmt::format("qmgath gather ({}, {}) lies outside the store's line axes", i, j));
  GatherPlane p;
  p.label = views::gather_view_label(m.volume.axes.ilines[i], m.volume.axes.xlines[j]);
  p.horizontal_axis = m.gather_axis_values;
  p.sample_axis = m.volume.axes.sample_axis_ms;
  p.traces = m.gather_count();
  p.samples = m.volume.shape[2];
  // The reader's manifest may have been rewritten since the handle opened:
  // the amplitudes follow the reader, and must fill the handle's shape.
  const std::uint64_t expected = m.gather_stride_values();
  const std::uint64_t found = reader.manifest().gather_stride_values();
  if (found != expected)
    throw SeismicStoreError::message(
        fmt::format("qmgath gather length mismatch: expected {}, found {}", expected, found));
  // Read out of the file: a run over every gather keeps none of them resident.
  p.amplitudes.resize(static_cast<std::size_t>(expected));
  reader.read_gather_into(i, j, p.amplitudes);
  p.gather_axis_kind = m.gather_axis_kind;
  p.sample_domain = GatherSampleDomain::Time;
  return p;
}

// The id is checked before the reader is opened, so a mismatched request stops without touching
// the amplitudes. A new reader is opened for each call.
GatherPlane PrestackStoreHandle::read_gather_plane(const GatherRequest& request) const {
  ensure_dataset_matches(*this, request.dataset_id);
  const QmgathReader reader = QmgathReader::open(root);
  const auto [i, j] = resolve_gather_selector(*this, request.selector);
  return gather_plane_from_reader(*this, reader, i, j);
}

GatherPlane read_gather_plane(const fs::path& root, const GatherRequest& request) {
  return open_prestack_store(root).read_gather_plane(request);
}

// Copies the axes and amplitudes, leaving the plane usable. Amplitudes come from the plane as
// given, so a processed plane yields a processed view, while units, ids and lineage come from the
// handle's manifest.
views::GatherView PrestackStoreHandle::gather_view_from_plane(const GatherPlane& plane) const {
  const auto& v = manifest.volume;
  views::GatherView g;
  g.dataset_id = dataset_id();
  g.label = plane.label;
  g.gather_axis_kind = plane.gather_axis_kind;
  g.sample_domain = plane.sample_domain;
  g.traces = plane.traces;
  g.samples = plane.samples;
  g.horizontal_axis_f64le.values = plane.horizontal_axis;
  g.sample_axis_f32le.values = plane.sample_axis;
  g.amplitudes_f32le.values = plane.amplitudes;
  g.units = views::gather_units(manifest.gather_axis_kind);
  std::optional<std::string> parent;
  if (v.processing_lineage) parent = v.processing_lineage->parent_store.native();
  g.metadata = views::gather_metadata(v.store_id, parent, json::enum_name(v.kind), manifest.layout);
  g.display_defaults = views::default_section_display_defaults();
  return g;
}

// Changes the stored binding and returns the updated description. Handles opened earlier keep the
// old binding until the store is opened again.
domain::VolumeDescriptor set_prestack_store_native_coordinate_reference(const fs::path& root,
                                                                        const std::optional<std::string>& id,
                                                                        const std::optional<std::string>& name) {
  const fs::path manifest_path = root / kManifestFile;
  QmgathManifest manifest = read_manifest_file(manifest_path);
  auto& volume = manifest.volume;
  volume.coordinate_reference_binding = store::apply_native_coordinate_reference_override(
      std::move(volume.coordinate_reference_binding), volume.spatial, id, name);
  // Must come before the return, which moves the manifest into a temporary handle; serialising it
  // afterwards would write a moved-from value.
  storage::qmvol::rewrite_manifest_file(manifest_path, manifest_text(manifest));
  return PrestackStoreHandle{root, std::move(manifest)}.volume_descriptor();
}

}  // namespace quarvel_seismic_runtime::prestack_store
