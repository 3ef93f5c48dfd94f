/*
 * Writes requests to an external operator as compact JSON, either as one string or through a sink,
 * and reads the answer back. Both payload variants map to one kind enum, which lets a sent request
 * be compared with its response.
 */
#include "quarvel_compute/external/operator_documents.hpp"

#include "quarvel_platform/json/fast_read.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_compute::external {

namespace json = quarvel_platform::json;
namespace text = quarvel_platform::text;

std::string_view kind_name(ExternalOperatorPayloadKind kind) {
  // Same order as the enum, and the same words as the "kind" names in both json_variant lists;
  // change them together.
  static constexpr std::string_view names[] = {"log", "trajectory", "top_set", "pressure_observation",
                                               "drilling_observation"};
  return names[static_cast<std::size_t>(kind)];
}

std::string external_operator_request_text(const ExternalOperatorRequest& request) { return json::to_compact(request); }

void write_external_operator_request(const ExternalOperatorRequest& request, json::Sink& sink) {
  json::Writer w(json::Layout::Compact, json::FloatStyle::Ordinary, sink);
  json::write(w, request);
  // Hands over what the writer still holds, so the sink gets the end of the document.
  w.flush();
}

ExternalOperatorPayloadKind payload_kind(const ExternalOperatorRequestPayload& payload) {
  // The cast relies on the variant's alternatives following the enum: index 2 is TopSetRows and
  // TopSet.
  return static_cast<ExternalOperatorPayloadKind>(payload.index());
}

ExternalOperatorPayloadKind payload_kind(const ExternalOperatorResponsePayload& payload) {
  return static_cast<ExternalOperatorPayloadKind>(payload.index());
}

ExternalOperatorResponse read_external_operator_response(std::string_view runner_output) {
  // Answers carry whole curves: read straight from the text where it can be,
  // and copied only when invalid bytes must be replaced.
  if (text::is_valid_utf8(runner_output))
    return json::from_str_fast<ExternalOperatorResponse>(text::trim(runner_output));
  // Decoding comes first, so the trim and the parser both work on valid UTF-8.
  const std::string decoded = text::lossy_utf8(runner_output);
  return json::from_str_fast<ExternalOperatorResponse>(text::trim(decoded));
}

}  // namespace quarvel_compute::external
