/*
 * Reads a pipeline through a wider form that takes either layout, reduces it to steps, and writes
 * straight from the pipeline, so a legacy document comes back out as steps.
 */
#include "quarvel_seismic/contracts/processing/trace_local_pipeline.hpp"

#include <utility>

namespace quarvel_seismic::contracts::processing {

namespace json = quarvel_platform::json;

TraceLocalProcessingPipeline from_read_form(TraceLocalProcessingPipelineReadForm form) {
  TraceLocalProcessingPipeline p;
  // Both casts pick the header base, so this moves the header alone and leaves the two lists in
  // form intact for the choice below.
  static_cast<ProcessingPipelineHeader&>(p) = std::move(static_cast<ProcessingPipelineHeader&>(form));
  if (!form.steps.empty()) {
    p.steps = std::move(form.steps);
  } else {
    p.steps.reserve(form.operations.size());
    for (auto& op : form.operations) p.steps.push_back(TraceLocalProcessingStep{std::move(op), false});
  }
  return p;
}

void json_write(json::Writer& w, const TraceLocalProcessingPipeline& p) {
  w.begin_object();
  write_pipeline_header(w, p);
  w.key("steps");
  json::write(w, p.steps);
  w.end_object();
}

TraceLocalProcessingPipeline json_read(const json::Value& v, TraceLocalProcessingPipeline*) {
  return from_read_form(json::read<TraceLocalProcessingPipelineReadForm>(v));
}

std::string json_expected(TraceLocalProcessingPipeline*) {
  return json::expected_of<TraceLocalProcessingPipelineReadForm>();
}

}  // namespace quarvel_seismic::contracts::processing
