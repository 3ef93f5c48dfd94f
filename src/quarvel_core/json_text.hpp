#pragma once
// The JSON text of a value for a document or a catalog column; a value the
// writer refuses is the serialization kind of LasError.

#include <string>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_core {

template <typename T>
std::string pretty_json(const T& value) {
  try {
    return quarvel_platform::json::to_pretty(value);
  } catch (const quarvel_platform::json::Error& e) {
    throw LasError::json(e);
  }
}

template <typename T>
std::string compact_json(const T& value) {
  try {
    return quarvel_platform::json::to_compact(value);
  } catch (const quarvel_platform::json::Error& e) {
    throw LasError::json(e);
  }
}

}  // namespace quarvel_core
