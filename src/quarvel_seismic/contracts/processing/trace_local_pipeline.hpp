#pragma once
// A trace-local pipeline: checkpointed steps under the pipeline header. Also
// the optional prefix of the other three pipeline kinds. Documents in the
// legacy form (a bare `operations` list) read as steps without checkpoints.

#include <cstddef>
#include <ranges>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/processing/pipeline_header.hpp"
#include "quarvel_seismic/contracts/processing/trace_local.hpp"

namespace quarvel_seismic::contracts::processing {

struct TraceLocalProcessingStep {
  TraceLocalProcessingOperation operation;
  // Carried, written and hashed; nothing behaves differently because of it.
  bool checkpoint = false;

  friend bool operator==(const TraceLocalProcessingStep&, const TraceLocalProcessingStep&) = default;
};

constexpr auto json_record(TraceLocalProcessingStep*) {
  using namespace quarvel_platform::json;
  return record<TraceLocalProcessingStep>("TraceLocalProcessingStep",
                                          field("operation", &TraceLocalProcessingStep::operation),
                                          defaulted("checkpoint", &TraceLocalProcessingStep::checkpoint));
}

struct TraceLocalProcessingPipeline : ProcessingPipelineHeader {
  std::vector<TraceLocalProcessingStep> steps;

  // The operations of the steps, in step order, borrowed.
  auto operations() const {
    return steps | std::views::transform([](const TraceLocalProcessingStep& s) -> const TraceLocalProcessingOperation& {
             return s.operation;
           });
  }
  std::size_t operation_count() const { return steps.size(); }

  friend bool operator==(const TraceLocalProcessingPipeline&, const TraceLocalProcessingPipeline&) = default;
};

// What a pipeline document is read into; never written.
struct TraceLocalProcessingPipelineReadForm : ProcessingPipelineHeader {
  std::vector<TraceLocalProcessingStep> steps;
  std::vector<TraceLocalProcessingOperation> operations;
};

constexpr auto json_record(TraceLocalProcessingPipelineReadForm*) {
  using namespace quarvel_platform::json;
  using F = TraceLocalProcessingPipelineReadForm;
  return record_of<F>("TraceLocalProcessingPipelineReadForm",
                      concat_fields(pipeline_header_fields<F>(), field_list(defaulted("steps", &F::steps),
                                                                            defaulted("operations", &F::operations))));
}

// Non-empty `steps` win; otherwise each operation becomes an unchecked step.
TraceLocalProcessingPipeline from_read_form(TraceLocalProcessingPipelineReadForm form);

// Written with the header and `steps` only.
void json_write(quarvel_platform::json::Writer& w, const TraceLocalProcessingPipeline& p);
TraceLocalProcessingPipeline json_read(const quarvel_platform::json::Value& v, TraceLocalProcessingPipeline*);
std::string json_expected(TraceLocalProcessingPipeline*);

}  // namespace quarvel_seismic::contracts::processing
