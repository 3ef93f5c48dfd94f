#pragma once
// A gather processing pipeline run over a whole qmgath store into a derived
// store of the same grid, axes and offsets, whose manifest records how it was
// made; or over one gather as a preview that writes nothing. Gathers are
// processed one at a time on the calling thread, in linear-index order, from
// one reader opened once; only a trace-local prefix spreads a gather's traces
// over the compute pool. A run that stops leaves the writer's staging folder
// with the gathers written so far and nothing at the output root; the next
// run for that root clears it. Every failure is a SeismicStoreError.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"
#include "quarvel_seismic/contracts/velocity_scan.hpp"
#include "quarvel_seismic/contracts/views.hpp"
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"

namespace quarvel_seismic_runtime::prestack_store {

using quarvel_seismic::contracts::processing::GatherProcessingPipeline;
using quarvel_seismic::contracts::processing::ProcessingPipelineSpec;

// Called after each gather is written with (gathers done, total gathers); it
// stops the run by throwing, and the run ends with that failure.
using GatherProgressCallback = std::function<void(std::uint64_t completed, std::uint64_t total)>;

PrestackStoreHandle materialize_gather_processing_store(const std::filesystem::path& input_root,
                                                        const std::filesystem::path& output_root,
                                                        const GatherProcessingPipeline& pipeline);
// Opens the input, validates the pipeline for its layout and runs it as the
// gather-family specification.
PrestackStoreHandle materialize_gather_processing_store_with_progress(const std::filesystem::path& input_root,
                                                                      const std::filesystem::path& output_root,
                                                                      const GatherProcessingPipeline& pipeline,
                                                                      const GatherProgressCallback& progress);
PrestackStoreHandle materialize_gather_processing_store_from_open_handle_with_progress(
    const PrestackStoreHandle& input, const std::filesystem::path& output_root, const ProcessingPipelineSpec& spec,
    const GatherProcessingPipeline& pipeline, const GatherProgressCallback& progress);

// The output's manifest: a new Derived store of the input's shape and axes
// with the processing lineage and, when the input and the pipeline's
// external stores allow canonical reuse, the canonical artifact identity of
// the whole store as one chunk.
QmgathManifest derived_manifest(const PrestackStoreHandle& input, const ProcessingPipelineSpec& spec);

// One gather, processed, as a view; reads only (the reader may normalise the
// store's manifest once).
views::GatherPreviewView preview_gather_processing_view(
    const std::filesystem::path& root, const quarvel_seismic::contracts::operations::GatherRequest& request,
    const GatherProcessingPipeline& pipeline);

// The trimmed name; else the prefix's then the gather operations' ids joined
// by "__"; else "gather-processing".
std::string gather_pipeline_label(const GatherProcessingPipeline& pipeline);

}  // namespace quarvel_seismic_runtime::prestack_store
