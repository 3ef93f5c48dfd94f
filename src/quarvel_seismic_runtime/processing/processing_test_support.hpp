#pragma once
// Helpers shared by the processing tests.

#include <functional>
#include <string>

#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::compute::testing {

// The message of the store error `f` throws, or "<no error>".
inline std::string error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const SeismicStoreError& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace quarvel_seismic_runtime::compute::testing
