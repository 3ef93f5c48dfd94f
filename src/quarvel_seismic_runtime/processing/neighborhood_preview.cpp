/*
 * Computes one section of a neighbourhood attribute from just the planes its window reaches. The
 * store-level entry validates the pipeline, opens the store and wraps its reader in a loader
 * callback; the loader-level function checks the index, gathers the planes and passes them, with
 * the centre position, to the kernel chosen by operator type. Taking the loader as a parameter
 * lets callers supply planes without a store.
 */
#include "quarvel_seismic_runtime/processing/neighborhood_preview.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/neighborhood_attributes.hpp"
#include "quarvel_seismic_runtime/processing/section_preview.hpp"
#include "quarvel_seismic_runtime/storage/section_assembler.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {

namespace pr = quarvel_seismic::contracts::processing;

LoadedPreviewSections load_preview_sections(SectionAxis axis, std::uint64_t index, std::uint64_t count,
                                            const PostStackNeighborhoodWindow& window,
                                            const std::optional<TraceLocalProcessingPipeline>& prefix,
                                            const PreviewSectionLoader& loader) {
  // Only the radius across the section matters here; the kernels receive the whole window and
  // handle the reach along the traces themselves.
  const std::uint64_t r = section_and_trace_radii(axis, window).first;
  const std::uint64_t first = index > r ? index - r : 0;
  // Both ends are clamped without wrapping: index 8 of 9 with radius 2 gives first 6 and last
  // min(10, 8) = 8. The saturating sum keeps a huge stepout from wrapping round to a small last
  // index.
  const std::uint64_t last = std::min(saturating_add(index, r), count > 0 ? count - 1 : 0);
  LoadedPreviewSections out;
  for (std::uint64_t k = first; k <= last; ++k) {
    auto [plane, reuse] = loader(k, prefix);
    out.sections.push_back(std::move(plane));
    out.reuse.reused_section_count = std::max(out.reuse.reused_section_count, reuse.reused_section_count);
    out.reuse.prefix_reused = out.reuse.prefix_reused || reuse.prefix_reused;
  }
  // Less than the radius near the low edge: index 0 has centre 0. It lies inside the list only
  // when index < count, which the caller checks first.
  out.center = static_cast<std::size_t>(index - first);
  return out;
}

std::pair<SectionPlane, PreviewSectionPrefixReuse> preview_post_stack_neighborhood_processing_section_plane_with_loader(
    SectionAxis axis, std::uint64_t index, const PostStackNeighborhoodProcessingPipeline& pipeline, std::uint64_t count,
    const PreviewSectionLoader& loader) {
  // Runs before any load, and also rejects every index when count is 0.
  if (index >= count)
    fail(fmt::format("section index {} is out of bounds for {} axis with {} sections", index,
                     axis == SectionAxis::Inline ? "Inline" : "Xline", count));
  if (pipeline.operations.empty()) fail("missing neighborhood operator");
  const auto& op = pipeline.operations.front();
  const PostStackNeighborhoodWindow& window = pr::window_of(op);
  LoadedPreviewSections loaded =
      load_preview_sections(axis, index, count, window, pipeline.trace_local_pipeline, loader);
  // The last branch takes every remaining operator type, so a new one without an `output` member
  // fails to compile here. The planes are moved into the kernel, but centre and reuse stay
  // readable.
  SectionPlane plane = std::visit(
      [&](const auto& o) -> SectionPlane {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, pr::Similarity>)
          return similarity_section_plane(axis, std::move(loaded.sections), loaded.center, window);
        else if constexpr (std::is_same_v<T, pr::LocalVolumeStats>)
          return local_volume_stats_section_plane(axis, std::move(loaded.sections), loaded.center, window, o.statistic);
        else return dip_section_plane(axis, std::move(loaded.sections), loaded.center, window, o.output);
      },
      op);
  return {std::move(plane), loaded.reuse};
}

SectionPlane load_preview_section_plane(const std::filesystem::path& store_path,
                                        const storage::qmvol::QmvolReader& reader, SectionAxis axis,
                                        std::uint64_t index,
                                        const std::optional<TraceLocalProcessingPipeline>& prefix) {
  // With a prefix the plane is computed from the store path and the reader is not used.
  if (prefix) return processing::preview_processing_section_plane(store_path, axis, index, *prefix);
  return storage::section_assembler::read_section_plane(reader, axis, index);
}

SectionView preview_post_stack_neighborhood_processing_section_view(
    const std::filesystem::path& store_path, SectionAxis axis, std::uint64_t index,
    const PostStackNeighborhoodProcessingPipeline& pipeline) {
  // Comes first so that a bad pipeline is reported before the store is opened.
  validate_post_stack_neighborhood_processing_pipeline(pipeline);
  const store::StoreHandle handle = store::open_store(store_path);
  const auto reader = storage::qmvol::QmvolReader::open(handle.root, handle.manifest);
  const storage::Shape3& shape = reader.tile_geometry().shape();
  const std::uint64_t count = axis == SectionAxis::Inline ? shape[0] : shape[1];
  const auto loaded = preview_post_stack_neighborhood_processing_section_plane_with_loader(
      axis, index, pipeline, count, [&](std::uint64_t k, const std::optional<TraceLocalProcessingPipeline>& prefix) {
        return std::pair<SectionPlane, PreviewSectionPrefixReuse>{
            load_preview_section_plane(store_path, reader, axis, k, prefix), PreviewSectionPrefixReuse{}};
      });
  return handle.section_view_from_plane(loaded.first);
}

}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
