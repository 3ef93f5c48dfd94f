#pragma once
// The two documents exchanged with an external operator process: the request
// the program writes to its standard input and the response it reads back.
// Payloads carry their variant name in a "kind" key beside their fields.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "quarvel_compute/functions/records.hpp"
#include "quarvel_compute/functions/rows.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_compute::external {

using functions::ComputedCurve;
using functions::ComputeParameters;
using functions::DrillingObservationDataRow;
using functions::LogCurveData;
using functions::PressureObservationDataRow;
using functions::TopDataRow;
using functions::TrajectoryDataRow;

// The payload kinds, in variant order (both payload types share it).
enum class ExternalOperatorPayloadKind { Log, Trajectory, TopSet, PressureObservation, DrillingObservation };

// "log", "trajectory", "top_set", "pressure_observation", "drilling_observation".
std::string_view kind_name(ExternalOperatorPayloadKind kind);

// ---- request (written only)

struct LogOperatorInputs {
  std::map<std::string, LogCurveData> inputs;  // keyed by input name, written in byte order
  std::optional<std::string> output_mnemonic;  // null when the run request named none
  friend bool operator==(const LogOperatorInputs&, const LogOperatorInputs&) = default;
};

constexpr auto json_record(LogOperatorInputs*) {
  using namespace quarvel_platform::json;
  return record<LogOperatorInputs>("variant ExternalOperatorRequestPayload::Log",
                                   field("inputs", &LogOperatorInputs::inputs),
                                   optional("output_mnemonic", &LogOperatorInputs::output_mnemonic));
}

template <typename Row>
struct RowsPayload {
  std::vector<Row> rows;
  friend bool operator==(const RowsPayload&, const RowsPayload&) = default;
};

// Names the reader's messages give the row variants (only responses are read).
template <typename Row>
constexpr std::string_view rows_payload_name() {
  if constexpr (std::is_same_v<Row, TrajectoryDataRow>) return "variant ExternalOperatorResponsePayload::Trajectory";
  else if constexpr (std::is_same_v<Row, TopDataRow>) return "variant ExternalOperatorResponsePayload::TopSet";
  else if constexpr (std::is_same_v<Row, PressureObservationDataRow>)
    return "variant ExternalOperatorResponsePayload::PressureObservation";
  else return "variant ExternalOperatorResponsePayload::DrillingObservation";
}

template <typename Row>
constexpr auto json_record(RowsPayload<Row>*) {
  using namespace quarvel_platform::json;
  return record<RowsPayload<Row>>(rows_payload_name<Row>(), field("rows", &RowsPayload<Row>::rows));
}

using TrajectoryRows = RowsPayload<TrajectoryDataRow>;
using TopSetRows = RowsPayload<TopDataRow>;
using PressureObservationRows = RowsPayload<PressureObservationDataRow>;
using DrillingObservationRows = RowsPayload<DrillingObservationDataRow>;

using ExternalOperatorRequestPayload =
    std::variant<LogOperatorInputs, TrajectoryRows, TopSetRows, PressureObservationRows, DrillingObservationRows>;

constexpr auto json_variant(ExternalOperatorRequestPayload*) {
  using namespace quarvel_platform::json;
  return variant_names<ExternalOperatorRequestPayload>(
      "ExternalOperatorRequestPayload", Tagging::Internal,
      {"log", "trajectory", "top_set", "pressure_observation", "drilling_observation"}, "kind");
}

struct ExternalOperatorRequest {
  std::string operator_id;
  std::string package_name;
  std::string package_version;
  ComputeParameters parameters;
  ExternalOperatorRequestPayload payload;
  friend bool operator==(const ExternalOperatorRequest&, const ExternalOperatorRequest&) = default;
};

constexpr auto json_record(ExternalOperatorRequest*) {
  using namespace quarvel_platform::json;
  using R = ExternalOperatorRequest;
  return record<R>("ExternalOperatorRequest", field("operator_id", &R::operator_id),
                   field("package_name", &R::package_name), field("package_version", &R::package_version),
                   field("parameters", &R::parameters), field("payload", &R::payload));
}

// The compact text sent to the runner: no white space, no final newline.
std::string external_operator_request_text(const ExternalOperatorRequest& request);

// The same bytes handed to `sink` block by block as they are written, so a
// request of millions of samples is never held whole.
void write_external_operator_request(const ExternalOperatorRequest& request, quarvel_platform::json::Sink& sink);

// ---- response (read only)

struct LogOperatorOutput {
  ComputedCurve computed_curve;
  friend bool operator==(const LogOperatorOutput&, const LogOperatorOutput&) = default;
};

constexpr auto json_record(LogOperatorOutput*) {
  using namespace quarvel_platform::json;
  return record<LogOperatorOutput>("variant ExternalOperatorResponsePayload::Log",
                                   field("computed_curve", &LogOperatorOutput::computed_curve));
}

using ExternalOperatorResponsePayload =
    std::variant<LogOperatorOutput, TrajectoryRows, TopSetRows, PressureObservationRows, DrillingObservationRows>;

constexpr auto json_variant(ExternalOperatorResponsePayload*) {
  using namespace quarvel_platform::json;
  return variant_names<ExternalOperatorResponsePayload>(
      "ExternalOperatorResponsePayload", Tagging::Internal,
      {"log", "trajectory", "top_set", "pressure_observation", "drilling_observation"}, "kind");
}

struct ExternalOperatorResponse {
  ExternalOperatorResponsePayload payload;
  friend bool operator==(const ExternalOperatorResponse&, const ExternalOperatorResponse&) = default;
};

constexpr auto json_record(ExternalOperatorResponse*) {
  using namespace quarvel_platform::json;
  return record<ExternalOperatorResponse>("ExternalOperatorResponse",
                                          field("payload", &ExternalOperatorResponse::payload));
}

ExternalOperatorPayloadKind payload_kind(const ExternalOperatorRequestPayload& payload);
ExternalOperatorPayloadKind payload_kind(const ExternalOperatorResponsePayload& payload);

// Reads the runner's whole standard output: decoded as UTF-8 (U+FFFD for
// invalid bytes), trimmed of white space, parsed as one response. Throws the
// reader's json::Error; the caller words the failure.
ExternalOperatorResponse read_external_operator_response(std::string_view runner_output);

}  // namespace quarvel_compute::external
