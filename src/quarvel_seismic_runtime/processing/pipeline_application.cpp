/*
 * Runs a list of trace operations over a buffer of traces on the shared pool. The public entry
 * refuses volume arithmetic; it and the internal entries end in run_pipeline, which differs
 * between them only in where the input comes from and whether a sink takes the output. There the
 * buffer is cut into runs, the pipeline is validated, and each worker fills its range, processes
 * the live traces in blocks and hands the range on. Sink failures are collected during the run and
 * thrown after it.
 */
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/pool/compute_pool.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/lane_kernels.hpp"
#include "quarvel_seismic_runtime/processing/trace_operations.hpp"
#include "quarvel_seismic_runtime/processing/validation.hpp"

namespace quarvel_seismic_runtime::processing {

namespace parallel = quarvel_platform::parallel;

namespace {

// Each batch of work items builds one state, which locks the plan cache and
// builds the masks; batches of at least this many traces keep that small.
constexpr std::size_t kMinTracesPerBatch = 16;
// Limits the grain of large runs: a million traces on 4 workers would give 31250, which is cut to
// 256.
constexpr std::size_t kMaxTracesPerBatch = 256;

bool no_work(std::span<float> data, std::size_t trace_count, std::size_t spt, OperationList ops) {
  return trace_count == 0 || spt == 0 || data.empty() || ops.empty();
}

}  // namespace

quarvel_platform::pool::ComputeArena& compute_pool() { return quarvel_platform::pool::compute_arena(); }

std::size_t configured_compute_threads() { return quarvel_platform::pool::compute_worker_count(); }

void apply_pipeline_to_traces(std::span<float> data, std::size_t trace_count, std::size_t spt,
                              std::optional<std::span<const std::uint8_t>> occupancy, OperationList ops, float dt) {
  // Comes before the validation, so an empty pipeline returns quietly here.
  if (no_work(data, trace_count, spt, ops)) return;
  validate_pipeline(ops);
  if (pipeline_requires_external_volume_inputs(ops)) fail("volume arithmetic requires store-backed secondary inputs");
  apply_pipeline_to_traces_internal(data, trace_count, spt, occupancy, ops, dt, nullptr);
}

namespace {

// The run itself; with a source, each trace is copied in just before it is
// processed (the caller checked that both buffers have the same length).
// Hands processed ranges to a sink; keeps the failure at the lowest index.
class SinkFailures {
 public:
  explicit SinkFailures(const TraceSink* sink) : sink_(sink) {}
  // Called from several workers at once; the sink runs outside the lock. Catching the exception
  // here keeps it from cancelling the parallel loop, so the other ranges are still handed over and
  // the lowest failure does not depend on which worker finished first.
  void put(std::size_t first, std::span<const float> values) {
    if (!sink_ || values.empty()) return;
    try {
      (*sink_)(first, values);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (first < failed_at_) {
        failed_at_ = first;
        error_ = std::current_exception();
      }
    }
  }
  // Reads the stored error without the lock, so call it only when no worker can still be in put.
  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  const TraceSink* sink_;
  std::mutex mutex_;
  std::size_t failed_at_ = SIZE_MAX;
  std::exception_ptr error_;
};

void run_pipeline(const TraceSourceCopy* source, std::span<float> data, std::size_t trace_count, std::size_t spt,
                  std::optional<std::span<const std::uint8_t>> occupancy, OperationList ops, float dt,
                  const SecondaryInputs* secondary, const TraceSink* sink = nullptr) {
  SinkFailures sunk(sink);
  if (no_work(data, trace_count, spt, ops)) {
    // With nothing to process the output is the input, but the buffer must still be filled and
    // passed to the sink.
    if (source && !data.empty()) (*source)(0, data);
    sunk.put(0, data);
    sunk.rethrow();
    return;
  }
  // Validation precedes the first copy, so a refused pipeline leaves the buffer untouched and the
  // sink uncalled.
  validate_pipeline(ops);
  validate_pipeline_for_sample_interval(ops, dt);
  if (pipeline_requires_external_volume_inputs(ops) && !secondary)
    fail("volume arithmetic requires secondary trace matrices");
  const bool spectral = pipeline_requires_spectral_workspace(ops);

  // For 330 values and 64 per trace there are 5 full runs and 6 in all, the last with 10 values. A
  // trace_count of 4 makes 4 of them active. The early return above has excluded a zero divisor.
  const std::size_t full_runs = data.size() / spt;
  const std::size_t runs = full_runs + (data.size() % spt != 0 ? 1 : 0);
  const std::size_t active = std::min(runs, trace_count);
  const std::size_t workers = configured_compute_threads();
  // About eight batches per worker: 2000 traces on 4 workers give 62, while 37 traces are raised
  // to the minimum of 16.
  const std::size_t grain = std::clamp(active / (8 * workers), kMinTracesPerBatch, kMaxTracesPerBatch);
  // Runs past trace_count are never processed: only copied.
  if (source && active < runs) (*source)(active * spt, data.subspan(active * spt));
  if (active < runs) sunk.put(active * spt, data.subspan(active * spt));

  auto body = [&](const parallel::Range& range) {
    if (source) {
      const std::size_t begin = range.begin() * spt;
      // The last run may be partial, so the end is cut to the buffer.
      const std::size_t end = std::min(range.end() * spt, data.size());
      (*source)(begin, data.subspan(begin, end - begin));
    }
    TraceComputeState state(spt, spectral);
    std::array<TraceRef, kTraceLanes> block{};
    std::size_t filled = 0;
    auto run_block = [&](std::span<const TraceRef> traces, std::size_t len) {
      for (const auto& op : ops) apply_operation_to_traces(traces, len, spt, state, op, secondary, dt);
    };
    for (std::size_t t = range.begin(); t != range.end(); ++t) {
      // A dead trace has already been copied in above and reaches the sink unprocessed. Traces
      // beyond the occupancy bytes are live.
      if (occupancy && t < occupancy->size() && (*occupancy)[t] == 0) continue;
      float* samples = data.data() + t * spt;
      if (t >= full_runs) {
        // The last, partial run: a shorter trace of its own.
        run_block(std::span<const TraceRef>(block.data(), filled), spt);
        // Without this reset, the flush after the loop would process the same traces a second
        // time.
        filled = 0;
        const TraceRef partial{samples, t};
        run_block(std::span<const TraceRef>(&partial, 1), data.size() - t * spt);
        continue;
      }
      block[filled++] = {samples, t};
      if (filled == block.size()) {
        run_block(block, spt);
        filled = 0;
      }
    }
    // Processes the traces of an incomplete block. This has to precede the sink, which must see
    // finished values.
    run_block(std::span<const TraceRef>(block.data(), filled), spt);
    if (sink) {
      const std::size_t begin = range.begin() * spt;
      const std::size_t end = std::min(range.end() * spt, data.size());
      sunk.put(begin, data.subspan(begin, end - begin));
    }
  };

  // A failure cancels the rest of the run and is rethrown here.
  compute_pool().execute(
      [&] { parallel::parallel_for(parallel::Range(0, active, grain), body, parallel::Partition::Auto); });
  // Reached only when the run itself did not throw, so a processing failure takes precedence over
  // a sink failure.
  sunk.rethrow();
}

}  // namespace

void apply_pipeline_to_traces_internal(std::span<float> data, std::size_t trace_count, std::size_t spt,
                                       std::optional<std::span<const std::uint8_t>> occupancy, OperationList ops,
                                       float dt, const SecondaryInputs* secondary) {
  run_pipeline(nullptr, data, trace_count, spt, occupancy, ops, dt, secondary);
}

void apply_pipeline_to_source_traces_internal(std::span<const float> source, std::span<float> data,
                                              std::size_t trace_count, std::size_t spt,
                                              std::optional<std::span<const std::uint8_t>> occupancy, OperationList ops,
                                              float dt, const SecondaryInputs* secondary) {
  // The memcpy below relies on equal lengths and has no bound of its own.
  if (source.size() != data.size())
    fail(fmt::format("source trace buffer holds {} values, output {}", source.size(), data.size()));
  const TraceSourceCopy copy = [&source](std::size_t first, std::span<float> out) {
    std::memcpy(out.data(), source.data() + first, out.size_bytes());
  };
  run_pipeline(&copy, data, trace_count, spt, occupancy, ops, dt, secondary);
}

void apply_pipeline_to_copied_traces_internal(const TraceSourceCopy& source, std::span<float> data,
                                              std::size_t trace_count, std::size_t spt,
                                              std::optional<std::span<const std::uint8_t>> occupancy, OperationList ops,
                                              float dt, const SecondaryInputs* secondary, const TraceSink* sink) {
  run_pipeline(&source, data, trace_count, spt, occupancy, ops, dt, secondary, sink);
}

}  // namespace quarvel_seismic_runtime::processing
