#pragma once
// The trace-data descriptor of a seismic asset, derived from the volume
// descriptor its store reports. The only producer of trace-data descriptors.

#include <optional>

#include "quarvel_seismic/contracts/trace_data.hpp"
#include "quarvel_seismic/contracts/volume_descriptor.hpp"

namespace quarvel_seismic {

// trace_ordinal and unknown both become Unknown.
SeismicGatherAxisKind trace_data_gather_axis_kind(contracts::domain::GatherAxisKind kind);

// Reads id, label, chunk shape and, from the geometry summary, the layout
// (post_stack3_d when absent), the gather axis kind and the first, step,
// count of the inline, crossline and sample axes with the sample units;
// everything else is fixed. Never fails.
SeismicTraceDataDescriptor trace_data_descriptor_from(const contracts::domain::VolumeDescriptor& volume);

}  // namespace quarvel_seismic
