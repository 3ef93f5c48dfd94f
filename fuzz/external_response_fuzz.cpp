// libFuzzer target: arbitrary bytes as an external operator's standard
// output, read as its answer and put through the answer checks. The first
// byte chooses the payload kind that was sent and the next two the source
// log's row count. Reading gives a response or a JSON error, the same as the
// document tree's reading gives (value or message); the checks pass or
// refuse with a Validation error; nothing else may happen.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quarvel_compute/external/answer_checks.hpp"
#include "quarvel_compute/external/operator_documents.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace ext = quarvel_compute::external;
using quarvel_core::LasError;
using quarvel_core::LasErrorKind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto sent = static_cast<ext::ExternalOperatorPayloadKind>(data[0] % 5);
  const std::size_t rows = data[1] | (std::size_t(data[2]) << 8);
  const std::string_view output(reinterpret_cast<const char*>(data + 3), size - 3);
  std::optional<ext::ExternalOperatorResponse> tree;
  std::string tree_error;
  try {
    const std::string decoded = quarvel_platform::text::lossy_utf8(output);
    tree = quarvel_platform::json::from_str<ext::ExternalOperatorResponse>(quarvel_platform::text::trim(decoded));
  } catch (const quarvel_platform::json::Error& e) {
    tree_error = e.what();
  }
  ext::ExternalOperatorResponse response;
  try {
    response = ext::read_external_operator_response(output);
  } catch (const quarvel_platform::json::Error& e) {
    if (tree || tree_error != e.what()) std::abort();
    return 0;
  }
  if (!tree || !(*tree == response)) std::abort();
  try {
    ext::ensure_response_payload_kind(response, sent, "fuzz:op");
    if (ext::payload_kind(response.payload) != sent) std::abort();
    if (const auto* log = std::get_if<ext::LogOperatorOutput>(&response.payload)) {
      ext::ensure_computed_curve_length(log->computed_curve, rows, "fuzz:op");
      if (log->computed_curve.values.size() != rows) std::abort();
    }
  } catch (const LasError& e) {
    if (e.kind() != LasErrorKind::Validation) std::abort();
  }
  return 0;
}
