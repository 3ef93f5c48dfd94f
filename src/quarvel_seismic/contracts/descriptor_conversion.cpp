/*
 * Turns a volume descriptor into a trace-data descriptor by copying and widening values, without
 * opening the store. The layout is settled first, since stacking state and organization are
 * derived from it. The inline and crossline axes share one helper, and the resulting dimensions
 * serve both the dimension list and the bin grid.
 */
#include "quarvel_seismic/contracts/descriptor_conversion.hpp"

namespace quarvel_seismic {

using contracts::domain::AxisSummaryF32;
using contracts::domain::AxisSummaryI32;
using contracts::domain::GatherAxisKind;

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// a kind is added; until then such a value returns Unknown.
SeismicGatherAxisKind trace_data_gather_axis_kind(GatherAxisKind kind) {
  switch (kind) {
    case GatherAxisKind::Offset: return SeismicGatherAxisKind::Offset;
    case GatherAxisKind::Angle: return SeismicGatherAxisKind::Angle;
    case GatherAxisKind::Azimuth: return SeismicGatherAxisKind::Azimuth;
    case GatherAxisKind::Shot: return SeismicGatherAxisKind::Shot;
    case GatherAxisKind::Receiver: return SeismicGatherAxisKind::Receiver;
    case GatherAxisKind::Cmp: return SeismicGatherAxisKind::Cmp;
    case GatherAxisKind::TraceOrdinal:
    case GatherAxisKind::Unknown: break;
  }
  return SeismicGatherAxisKind::Unknown;
}

namespace {

SeismicDimensionDescriptor line_dimension(SeismicAxisRole role, const char* label, const AxisSummaryI32& axis) {
  SeismicDimensionDescriptor d;
  d.role = role;
  d.label = label;
  d.start = static_cast<double>(axis.first);
  // A missing step stays empty and is not worked out from first, last and count.
  if (axis.step) d.step = static_cast<double>(*axis.step);
  d.count = axis.count;
  return d;
}

}  // namespace

SeismicTraceDataDescriptor trace_data_descriptor_from(const contracts::domain::VolumeDescriptor& volume) {
  const auto& summary = volume.geometry.summary;
  SeismicTraceDataDescriptor t;
  t.id = SeismicAssetId{volume.id.text};
  t.label = volume.label;
  t.layout = summary.layout.value_or(SeismicLayout::PostStack3D);
  t.stacking_state = stacking_state_for_layout(t.layout);
  t.organization = organization_for_layout(t.layout);
  // An absent kind stays empty, which is distinct from Unknown.
  if (summary.gather_axis_kind) t.gather_axis_kind = trace_data_gather_axis_kind(*summary.gather_axis_kind);

  SeismicDimensionDescriptor inline_dim = line_dimension(SeismicAxisRole::Inline, "inline", summary.inline_axis);
  SeismicDimensionDescriptor xline_dim = line_dimension(SeismicAxisRole::Crossline, "crossline", summary.xline_axis);
  const AxisSummaryF32& s = summary.sample_axis;
  SeismicDimensionDescriptor sample_dim;
  sample_dim.role = SeismicAxisRole::Sample;
  sample_dim.label = "sample";
  sample_dim.start = static_cast<double>(s.first);
  if (s.step) sample_dim.step = static_cast<double>(*s.step);
  sample_dim.count = s.count;
  // The dimension keeps a missing unit as missing; only `units.sample` below falls back to "ms".
  sample_dim.unit = s.units;

  t.dimensions = {inline_dim, xline_dim, sample_dim};
  t.chunk_shape = std::vector<std::uint64_t>(volume.chunk_shape.begin(), volume.chunk_shape.end());
  // Fixed, whatever the units say: an axis in "m" is still reported as time.
  t.sample_domain = SeismicSampleDomain::Time;
  t.units.sample = s.units.value_or("ms");
  t.bin_grid = SeismicBinGridDescriptor{inline_dim, xline_dim, std::nullopt};
  return t;
}

}  // namespace quarvel_seismic
