/*
 * Computes one section of a trace-local or subvolume processing result from the source store. The
 * path-based functions open the store and any secondary readers, then hand over to functions that
 * work on an open reader. There the section is read into a plane, the operations change its
 * amplitudes in place, and for a subvolume the plane is cut to index bounds. The same plane object
 * carries amplitudes, axes and occupancy through these steps, so its counts must stay in step with
 * its buffers. Problems are reported through fail.
 */
#include "quarvel_seismic_runtime/processing/section_preview.hpp"

#include <array>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"

namespace quarvel_seismic_runtime::processing {

namespace fs = std::filesystem;

// Only the first two entries decide the interval, so the axis is taken as evenly spaced. The
// absolute difference lets a descending axis work: 8, 6, 4 gives 2.
float sample_interval_ms_from_axis(std::span<const float> values) {
  if (values.size() < 2) fail("sample axis must contain at least two entries to resolve sample interval");
  const float step = std::fabs(values[1] - values[0]);
  // NaN compares false with everything, so the sign test alone would let it through; the finite
  // test stops it. Two equal entries give a step of 0 and are refused here.
  if (!std::isfinite(step) || step <= 0.0f)
    fail(fmt::format("sample axis step must be finite and > 0 ms, found {}",
                     quarvel_platform::json::plain_decimal_f32(step)));
  return step;
}

namespace {

// The preview of a whole section, or of its traces [first, end) only (whole
// traces: a trace-local pipeline sees every sample of each).
SectionPlane preview_section_traces(const QmvolReader& reader, SectionAxis axis, std::uint64_t index,
                                    std::optional<std::array<std::uint64_t, 2>> traces, OperationList ops,
                                    const SecondaryReaders& secondary) {
  // Checked before the section is read, so a pipeline that fails validation costs no section read.
  validate_pipeline(ops);
  // The window form takes a trace range and a sample range. Passing 0 to shape[2] keeps each trace
  // at full length, and only the number of traces shrinks.
  SectionPlane plane = traces ? storage::section_assembler::read_section_window(reader, axis, index, (*traces)[0],
                                                                                (*traces)[1], 0,
                                                                                reader.volume().shape[2])
                              : storage::section_assembler::read_section_plane(reader, axis, index);
  // The interval comes from the plane just read and is resolved for every pipeline, so a section
  // with a single sample fails even when no operation depends on the interval.
  const float dt = sample_interval_ms_from_axis(plane.sample_axis);
  std::optional<SecondaryInputs> inputs;
  // The secondary sections are loaded with the same axis, index and trace range as the plane, so
  // that trace k of each lines up with trace k of the source.
  if (pipeline_requires_external_volume_inputs(ops))
    inputs = load_secondary_section_inputs(axis, index, secondary, traces);
  // A view into the plane's own occupancy, not a copy; the plane must keep that buffer while the
  // operations run.
  std::optional<std::span<const std::uint8_t>> occupancy;
  if (plane.occupancy) occupancy = std::span<const std::uint8_t>(*plane.occupancy);
  apply_pipeline_to_traces_internal(plane.amplitudes, plane.traces, plane.samples, occupancy, ops, dt,
                                    inputs ? &*inputs : nullptr);
  return plane;
}

}  // namespace

// No trace range means the whole section. The caller opens the secondary readers, which lets it
// keep one reader and use it for several sections.
SectionPlane preview_section_from_qmvol_reader(const QmvolReader& reader, SectionAxis axis, std::uint64_t index,
                                               OperationList ops, const SecondaryReaders& secondary) {
  return preview_section_traces(reader, axis, index, std::nullopt, ops, secondary);
}

SectionPlane preview_section_plane(const fs::path& path, SectionAxis axis, std::uint64_t index, OperationList ops) {
  const store::StoreHandle handle = store::open_store(path);
  const QmvolReader reader = QmvolReader::open(handle.root, handle.manifest);
  const SecondaryReaders secondary = open_secondary_store_readers(handle, std::nullopt, ops);
  return preview_section_from_qmvol_reader(reader, axis, index, ops, secondary);
}

// Validates before the store is opened, so bad operations are reported ahead of a bad path. The
// shared section code validates them again, as it also has callers that skip this step.
SectionView preview_section_view(const fs::path& path, SectionAxis axis, std::uint64_t index, OperationList ops) {
  validate_pipeline(ops);
  const store::StoreHandle handle = store::open_store(path);
  const QmvolReader reader = QmvolReader::open(handle.root, handle.manifest);
  const SecondaryReaders secondary = open_secondary_store_readers(handle, std::nullopt, ops);
  return handle.section_view_from_plane(preview_section_from_qmvol_reader(reader, axis, index, ops, secondary));
}

// The pipeline is checked as a whole first; after that only its flat list of operations travels
// on.
SectionView preview_processing_section_view(const fs::path& path, SectionAxis axis, std::uint64_t index,
                                            const TraceLocalProcessingPipeline& pipeline) {
  validate_processing_pipeline(pipeline);
  return preview_section_view(path, axis, index, trace_local_operations(pipeline));
}

SectionPlane preview_processing_section_plane(const fs::path& path, SectionAxis axis, std::uint64_t index,
                                              const TraceLocalProcessingPipeline& pipeline) {
  validate_processing_pipeline(pipeline);
  return preview_section_plane(path, axis, index, trace_local_operations(pipeline));
}

// The s range runs along the section axis and the t range along the plane's traces; which crop
// axis feeds which depends on the section. For inline 5 with bounds [2, 9) x [1, 5) x [5, 21), s
// is [2, 9) and t is [1, 5), leaving 4 traces of 16 samples at index 3.
void crop_section_plane(SectionPlane& plane, const CropIndexBounds& b) {
  const bool inline_section = plane.axis == SectionAxis::Inline;
  const std::size_t s0 = inline_section ? b.inline_start : b.xline_start;
  const std::size_t s1 = inline_section ? b.inline_end : b.xline_end;
  const std::size_t t0 = inline_section ? b.xline_start : b.inline_start;
  const std::size_t t1 = inline_section ? b.xline_end : b.inline_end;
  // The ranges are half-open, so index s1 is already outside. This must come before s0 is
  // subtracted from the index below, which would otherwise drop under zero.
  if (plane.index < s0 || plane.index >= s1)
    fail(fmt::format("current {} section lies outside the crop window",
                     quarvel_seismic::contracts::views::printed_name(plane.axis)));
  // An empty or reversed range counts as 0; a plain unsigned subtraction would wrap to a huge
  // size.
  const std::size_t kept = b.sample_end > b.sample_start ? b.sample_end - b.sample_start : 0;
  const std::size_t traces = t1 > t0 ? t1 - t0 : 0;
  // The window came from the same volume, but the plane is checked anyway so
  // nothing is read past its buffers.
  const auto needed = quarvel_platform::algo::checked_mul(plane.traces, plane.samples);
  // Everything is tested before the plane is first changed, so a refusal here leaves it as it was.
  // An overflowing traces x samples product comes back empty and is refused too. Sample bounds
  // matter only when samples are kept.
  if (t1 > plane.traces || (kept > 0 && b.sample_end > plane.samples) || !needed || *needed > plane.amplitudes.size() ||
      plane.horizontal_axis.size() < t1 || (kept > 0 && plane.sample_axis.size() < b.sample_end) ||
      (plane.occupancy && plane.occupancy->size() < t1))
    fail(fmt::format("crop window lies outside the section of {} traces by {} samples", plane.traces, plane.samples));
  // The kept samples are packed into a new buffer with `kept` as the row length. With 50 samples
  // per trace, t0 = 1 and a sample start of 5, row 2 is copied from offset (1 + 2) x 50 + 5 = 155.
  std::vector<float> amplitudes(traces * kept);
  for (std::size_t k = 0; k < traces && kept > 0; ++k)
    std::memcpy(amplitudes.data() + k * kept, plane.amplitudes.data() + (t0 + k) * plane.samples + b.sample_start,
                kept * sizeof(float));
  plane.amplitudes = std::move(amplitudes);
  plane.index -= s0;
  plane.traces = traces;
  // Set only after the copy loop, which still needs the old sample count as its source stride.
  plane.samples = kept;
  plane.horizontal_axis.assign(plane.horizontal_axis.begin() + static_cast<std::ptrdiff_t>(t0),
                               plane.horizontal_axis.begin() + static_cast<std::ptrdiff_t>(t1));
  // With nothing kept, the sample bounds were not compared with the axis above, so they must not
  // be used as offsets.
  if (kept > 0)
    plane.sample_axis.assign(plane.sample_axis.begin() + static_cast<std::ptrdiff_t>(b.sample_start),
                             plane.sample_axis.begin() + static_cast<std::ptrdiff_t>(b.sample_end));
  else plane.sample_axis.clear();
  // Occupancy holds one byte per trace, so it follows the trace range and ignores the sample
  // range.
  if (plane.occupancy)
    plane.occupancy->assign(plane.occupancy->begin() + static_cast<std::ptrdiff_t>(t0),
                            plane.occupancy->begin() + static_cast<std::ptrdiff_t>(t1));
}

SectionPlane preview_subvolume_section_plane_from_qmvol_reader(
    const QmvolReader& reader, SectionAxis axis, std::uint64_t index,
    const std::optional<TraceLocalProcessingPipeline>& prefix, const CropIndexBounds& bounds,
    const store::StoreHandle& source) {
  // A section inside the crop window is read only where the window crosses
  // it: its traces (whole, for a prefix, which works on full-length traces
  // as the run does) and, without a prefix, only the window's samples. Any
  // other section is read whole and refused as before.
  const bool inline_section = axis == SectionAxis::Inline;
  const Shape3& shape = reader.volume().shape;
  const std::uint64_t s0 = inline_section ? bounds.inline_start : bounds.xline_start;
  const std::uint64_t s1 = inline_section ? bounds.inline_end : bounds.xline_end;
  const std::uint64_t t0 = inline_section ? bounds.xline_start : bounds.inline_start;
  const std::uint64_t t1 = inline_section ? bounds.xline_end : bounds.inline_end;
  // True only if the index is inside the crop and the trace and sample ranges are ordered and fit
  // the volume. An inline section has shape[1] traces, a crossline section shape[0]. Empty ranges
  // are accepted.
  const bool windowed = index >= s0 && index < s1 && t0 <= t1 && t1 <= (inline_section ? shape[1] : shape[0]) &&
                        bounds.sample_start <= bounds.sample_end && bounds.sample_end <= shape[2];
  SectionPlane plane;
  if (prefix) {
    const auto ops = trace_local_operations(*prefix);
    const SecondaryReaders secondary = open_secondary_store_readers(source, std::nullopt, ops);
    // An index outside the crop but inside the volume passes through the whole pipeline and is
    // then refused by crop_section_plane, which words the message.
    if (!windowed) {
      plane = preview_section_from_qmvol_reader(reader, axis, index, ops, secondary);
      crop_section_plane(plane, bounds);
      return plane;
    }
    plane = preview_section_traces(reader, axis, index, std::array<std::uint64_t, 2>{t0, t1}, ops, secondary);
    // The window's samples of the processed traces.
    CropIndexBounds samples = bounds;
    (inline_section ? samples.xline_start : samples.inline_start) = 0;
    (inline_section ? samples.xline_end : samples.inline_end) = plane.traces;
    // The plane now starts at trace t0, so its trace range is rebased to [0, plane.traces) while
    // the section range stays, letting the crop still shift the index. For crossline 3 with
    // inlines [2, 9) and crosslines from 1, the range is [0, 7) and the index becomes 2.
    crop_section_plane(plane, samples);
    return plane;
  }
  if (!windowed) {
    plane = storage::section_assembler::read_section_plane(reader, axis, index);
    crop_section_plane(plane, bounds);
    return plane;
  }
  plane = storage::section_assembler::read_section_window(reader, axis, index, t0, t1, bounds.sample_start,
                                                          bounds.sample_end);
  // The window was read already cut, so only the index is left to shift, just as
  // crop_section_plane does it. `windowed` guarantees index >= s0.
  plane.index -= s0;
  return plane;
}

SectionView preview_subvolume_processing_section_view(const fs::path& path, SectionAxis axis, std::uint64_t index,
                                                      const SubvolumeProcessingPipeline& pipeline) {
  validate_subvolume_processing_pipeline(pipeline);
  const store::StoreHandle handle = store::open_store(path);
  const QmvolReader reader = QmvolReader::open(handle.root, handle.manifest);
  // Turns the crop's coordinate values into index ranges of this volume, which is why the store
  // has to be open first.
  const CropIndexBounds bounds = resolve_crop_bounds(reader.volume(), pipeline.crop);
  return handle.section_view_from_plane(preview_subvolume_section_plane_from_qmvol_reader(
      reader, axis, index, pipeline.trace_local_pipeline, bounds, handle));
}

}  // namespace quarvel_seismic_runtime::processing
