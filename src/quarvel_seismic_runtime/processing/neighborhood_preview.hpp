#pragma once
// A post-stack neighbourhood attribute on one inline or crossline section,
// written nowhere: only the requested section and its neighbours across it
// (up to the stepout) are loaded, each through the trace-local prefix when
// the pipeline has one, so the section sees the neighbours a whole-volume
// run would see.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "quarvel_seismic/contracts/views.hpp"
#include "quarvel_seismic_runtime/processing/neighborhood_materialize.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {

using quarvel_seismic::contracts::views::SectionView;

// Loads section `index` (through the prefix, if any).
using PreviewSectionLoader = std::function<std::pair<SectionPlane, PreviewSectionPrefixReuse>(
    std::uint64_t index, const std::optional<TraceLocalProcessingPipeline>& prefix)>;

struct LoadedPreviewSections {
  std::vector<SectionPlane> sections;  // consecutive indices, increasing
  std::size_t center = 0;              // position of the requested section
  PreviewSectionPrefixReuse reuse;     // larger count, or of the flags
};

SectionView preview_post_stack_neighborhood_processing_section_view(
    const std::filesystem::path& store_path, SectionAxis axis, std::uint64_t index,
    const PostStackNeighborhoodProcessingPipeline& pipeline);
std::pair<SectionPlane, PreviewSectionPrefixReuse> preview_post_stack_neighborhood_processing_section_plane_with_loader(
    SectionAxis axis, std::uint64_t index, const PostStackNeighborhoodProcessingPipeline& pipeline,
    std::uint64_t section_count, const PreviewSectionLoader& loader);
LoadedPreviewSections load_preview_sections(SectionAxis axis, std::uint64_t index, std::uint64_t section_count,
                                            const PostStackNeighborhoodWindow& window,
                                            const std::optional<TraceLocalProcessingPipeline>& prefix,
                                            const PreviewSectionLoader& loader);
SectionPlane load_preview_section_plane(const std::filesystem::path& store_path,
                                        const storage::qmvol::QmvolReader& reader, SectionAxis axis,
                                        std::uint64_t index, const std::optional<TraceLocalProcessingPipeline>& prefix);

}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
