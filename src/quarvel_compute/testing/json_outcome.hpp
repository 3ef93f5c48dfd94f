#pragma once
// Test helper: read a document and give either its compact re-write or
// "error: " and the reader's message without its position.

#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_compute::testing {

template <typename T>
std::string read_then_write(std::string_view text) {
  try {
    return quarvel_platform::json::to_compact(quarvel_platform::json::from_str<T>(text));
  } catch (const quarvel_platform::json::Error& e) {
    return "error: " + e.message();
  }
}

}  // namespace quarvel_compute::testing
