#pragma once
// What an external operator's answer must be before anything is published:
// a payload of the kind that was sent and, for a log, one value per sample.

#include <cstddef>
#include <string_view>

#include "quarvel_compute/external/operator_documents.hpp"

namespace quarvel_compute::external {

// Throws the Validation error of the family ("external operator '{id}'
// returned a non-log payload for a log asset", ...) when the answer's payload
// is of another kind than `sent`.
void ensure_response_payload_kind(const ExternalOperatorResponse& response, ExternalOperatorPayloadKind sent,
                                  std::string_view operator_id);

// Throws a Validation error naming both counts when the curve does not hold
// one value per row of the source log (a shorter or longer curve would give
// a log whose curves differ in length).
void ensure_computed_curve_length(const ComputedCurve& curve, std::size_t source_rows, std::string_view operator_id);

}  // namespace quarvel_compute::external
