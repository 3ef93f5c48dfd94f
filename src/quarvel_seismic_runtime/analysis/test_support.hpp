#pragma once
// The analysis tests' view of a refusal: the seismic error's text, or a
// marker when the call succeeds.

#include <functional>
#include <string>

#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::analysis::testing {

inline std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const SeismicStoreError& e) {
    return e.what();
  }
  return "<no failure>";
}

}  // namespace quarvel_seismic_runtime::analysis::testing
