#pragma once
// The runtime tests' view of a refusal.

#include <functional>
#include <string>

#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::testing {

// The message of the message-kind store error `f` throws, or "<no error>".
inline std::string error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const SeismicStoreError& e) {
    if (e.kind() != SeismicStoreErrorKind::Message) return "<not a message>: " + e.text();
    return e.text();
  }
  return "<no error>";
}

}  // namespace quarvel_seismic_runtime::testing
