#pragma once
// The runtime of an operator package: inside the program, or a Python
// package started through its entrypoint.

#include <string_view>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_compute::operators {

enum class OperatorRuntimeKind { Host, Python };

constexpr auto json_enum(OperatorRuntimeKind*) {
  return quarvel_platform::json::enum_names<OperatorRuntimeKind>("OperatorRuntimeKind", {"host", "python"});
}

// How messages show the kind ("Host", "Python").
constexpr std::string_view display_name(OperatorRuntimeKind k) {
  return k == OperatorRuntimeKind::Host ? "Host" : "Python";
}

}  // namespace quarvel_compute::operators
