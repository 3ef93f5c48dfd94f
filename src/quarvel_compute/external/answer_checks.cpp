/*
 * Both checks return silently when the answer fits and otherwise throw a validation error naming
 * the operator, so a caller runs them before using the payload.
 */
#include "quarvel_compute/external/answer_checks.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"

namespace quarvel_compute::external {

void ensure_response_payload_kind(const ExternalOperatorResponse& response, ExternalOperatorPayloadKind sent,
                                  std::string_view operator_id) {
  if (payload_kind(response.payload) == sent) return;
  // Indexed by `sent`, so the rows must keep the enum's order: TopSet is 2 and picks the tops
  // text. A new kind needs its row here, or the index runs past the end.
  static constexpr std::string_view refusals[] = {
      "external operator '{}' returned a non-log payload for a log asset",
      "external operator '{}' returned a non-trajectory payload for a trajectory asset",
      "external operator '{}' returned a non-top-set payload for a tops asset",
      "external operator '{}' returned a non-pressure payload for a pressure asset",
      "external operator '{}' returned a non-drilling payload for a drilling asset",
  };
  // The format is chosen at run time, so fmt cannot check it while compiling; each row must take
  // just the operator id.
  throw quarvel_core::LasError::validation(
      fmt::format(fmt::runtime(refusals[static_cast<std::size_t>(sent)]), operator_id));
}

void ensure_computed_curve_length(const ComputedCurve& curve, std::size_t source_rows, std::string_view operator_id) {
  // Equality is exact, so an empty curve passes only for a log of zero rows.
  if (curve.values.size() == source_rows) return;
  throw quarvel_core::LasError::validation(
      fmt::format("external operator '{}' returned curve '{}' with {} values for a log of {} rows", operator_id,
                  curve.curve_name, curve.values.size(), source_rows));
}

}  // namespace quarvel_compute::external
