/*
 * Names artifact boundary reasons and gives two tagged wrappers their JSON form. Writing hands the
 * inner `value` to the JSON layer; reading insists on an object, reads the Cases and wraps them
 * again.
 */
#include "quarvel_seismic_runtime/execution/artifact.hpp"

namespace quarvel_seismic_runtime::execution {

namespace json = quarvel_platform::json;

// Indexed by the enumerator's value, so the names must follow the enum's order.
std::string_view display_name(ArtifactBoundaryReason reason) {
  constexpr std::string_view names[] = {"SourceInput",          "AuthoredCheckpoint",  "FinalOutput",
                                        "GeometryDomainChange", "ExternalInputFanIn",  "FullVolumeBarrier",
                                        "TraceLocalPrefix",     "FamilyOperationBlock"};
  return names[static_cast<std::size_t>(reason)];
}

void json_write(json::Writer& w, const LogicalDomain& d) { json::write(w, d.value); }

// The unnamed pointer only selects the overload, as return types cannot; it is never dereferenced.
LogicalDomain json_read(const json::Value& v, LogicalDomain*) {
  // The layer's internally tagged union also reads a positional array; this
  // record is an object only.
  if (!v.is_object()) json::throw_invalid_type(v, json_expected(static_cast<LogicalDomain*>(nullptr)));
  return LogicalDomain{json::read<LogicalDomain::Cases>(v)};
}

std::string json_expected(LogicalDomain*) { return "internally tagged enum LogicalDomain"; }

void json_write(json::Writer& w, const ChunkGridSpec& c) { json::write(w, c.value); }

// Keeps the same object-only rule: an array throws here before the union reader could accept it by
// position.
ChunkGridSpec json_read(const json::Value& v, ChunkGridSpec*) {
  if (!v.is_object()) json::throw_invalid_type(v, json_expected(static_cast<ChunkGridSpec*>(nullptr)));
  return ChunkGridSpec{json::read<ChunkGridSpec::Cases>(v)};
}

std::string json_expected(ChunkGridSpec*) { return "internally tagged enum ChunkGridSpec"; }

}  // namespace quarvel_seismic_runtime::execution
