#pragma once
// A trace-local pipeline applied in place to a matrix of traces (trace after
// trace, samples_per_trace values each), every live trace on its own, in
// parallel on the process-wide compute pool. The output bits of a trace
// depend only on the trace and the pipeline, never on the worker count or on
// how the traces were batched.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "quarvel_platform/pool/compute_pool.hpp"
#include "quarvel_seismic/contracts/processing/trace_local.hpp"
#include "quarvel_seismic_runtime/processing/secondary_inputs.hpp"

namespace quarvel_seismic_runtime::processing {

// The shared pool ("quarvel-seismic-compute-{}" workers), built on first use.
quarvel_platform::pool::ComputeArena& compute_pool();
// Its worker count, at least 1 (QUARVEL_BENCHMARK_WORKERS, read once).
std::size_t configured_compute_threads();

// The buffer is cut into runs of samples_per_trace values (the last may be
// shorter); a run numbered trace_count or beyond, or whose occupancy byte is
// 0, is left untouched. For callers without secondary stores: a pipeline
// with volume arithmetic is refused.
void apply_pipeline_to_traces(
    std::span<float> trace_data, std::size_t trace_count, std::size_t samples_per_trace,
    std::optional<std::span<const std::uint8_t>> occupancy,
    std::span<const quarvel_seismic::contracts::processing::TraceLocalProcessingOperation> operations,
    float sample_interval_ms);

// The engine's own entry, with the secondary inputs volume arithmetic reads.
void apply_pipeline_to_traces_internal(
    std::span<float> trace_data, std::size_t trace_count, std::size_t samples_per_trace,
    std::optional<std::span<const std::uint8_t>> occupancy,
    std::span<const quarvel_seismic::contracts::processing::TraceLocalProcessingOperation> operations,
    float sample_interval_ms, const SecondaryInputs* secondary_inputs);

// The same run with the input taken from `source` (as long as `trace_data`):
// every trace, dead or beyond trace_count included, is copied into
// `trace_data` by the worker that processes it, so the copy is spread over
// the pool instead of preceding the run. The output bits are those of a copy
// followed by apply_pipeline_to_traces_internal.
void apply_pipeline_to_source_traces_internal(
    std::span<const float> source, std::span<float> trace_data, std::size_t trace_count, std::size_t samples_per_trace,
    std::optional<std::span<const std::uint8_t>> occupancy,
    std::span<const quarvel_seismic::contracts::processing::TraceLocalProcessingOperation> operations,
    float sample_interval_ms, const SecondaryInputs* secondary_inputs);

// Fills `out` with the input values from index `first` of the run's buffer.
using TraceSourceCopy = std::function<void(std::size_t first, std::span<float> out)>;

// Takes the output values from index `first` of the run's buffer.
using TraceSink = std::function<void(std::size_t first, std::span<const float> values)>;

// The same run with each worker's traces filled by `source` (called from
// several workers at once, for disjoint ranges that together cover the
// buffer): a store reader copies them straight out of its file. With a
// `sink`, each worker hands it its range once processed (a store writer
// writes it while the values are still in the worker's cache); a failure
// there is thrown after the run, unless the run itself failed, and of
// several the one at the lowest index.
void apply_pipeline_to_copied_traces_internal(
    const TraceSourceCopy& source, std::span<float> trace_data, std::size_t trace_count, std::size_t samples_per_trace,
    std::optional<std::span<const std::uint8_t>> occupancy,
    std::span<const quarvel_seismic::contracts::processing::TraceLocalProcessingOperation> operations,
    float sample_interval_ms, const SecondaryInputs* secondary_inputs, const TraceSink* sink = nullptr);

}  // namespace quarvel_seismic_runtime::processing
