#pragma once
// One inline or crossline section of a processing result, computed straight
// from the source store without writing anything: the section is read, the
// trace-local operations run over its traces, and for a subvolume pipeline
// the plane is cut to the crop window. The section index is a source
// position (0-based), not a line number.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "quarvel_seismic/contracts/views.hpp"
#include "quarvel_seismic_runtime/processing/subvolume.hpp"

namespace quarvel_seismic_runtime::processing {

using quarvel_seismic::contracts::views::SectionView;
using storage::SectionAxis;
using store::SectionPlane;

SectionView preview_processing_section_view(const std::filesystem::path& store_path, SectionAxis axis,
                                            std::uint64_t index, const TraceLocalProcessingPipeline& pipeline);
SectionView preview_section_view(const std::filesystem::path& store_path, SectionAxis axis, std::uint64_t index,
                                 OperationList operations);
SectionView preview_subvolume_processing_section_view(const std::filesystem::path& store_path, SectionAxis axis,
                                                      std::uint64_t index, const SubvolumeProcessingPipeline& pipeline);
SectionPlane preview_processing_section_plane(const std::filesystem::path& store_path, SectionAxis axis,
                                              std::uint64_t index, const TraceLocalProcessingPipeline& pipeline);
// Leaves the operations' validation to preview_section_from_qmvol_reader.
SectionPlane preview_section_plane(const std::filesystem::path& store_path, SectionAxis axis, std::uint64_t index,
                                   OperationList operations);
SectionPlane preview_section_from_qmvol_reader(const QmvolReader& reader, SectionAxis axis, std::uint64_t index,
                                               OperationList operations, const SecondaryReaders& secondary);
// With a prefix, the whole source section is processed before it is cut.
SectionPlane preview_subvolume_section_plane_from_qmvol_reader(
    const QmvolReader& reader, SectionAxis axis, std::uint64_t index,
    const std::optional<TraceLocalProcessingPipeline>& prefix, const CropIndexBounds& bounds,
    const store::StoreHandle& source);

// Cuts the plane to the window; its coordinate index becomes the index inside
// the cropped volume, its coordinate value stays.
void crop_section_plane(SectionPlane& plane, const CropIndexBounds& bounds);
// |values[1] - values[0]|: finite and above 0.
float sample_interval_ms_from_axis(std::span<const float> values);

}  // namespace quarvel_seismic_runtime::processing
