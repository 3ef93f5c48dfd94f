#pragma once
// Test helper: run a call and give "ok" or the display text of the LasError
// it threw ("Validation error: ..."), so one table row states kind and text.

#include <string>
#include <utility>

#include "quarvel_core/error.hpp"

namespace quarvel_compute::testing {

template <typename F>
std::string outcome(F&& call) {
  try {
    std::forward<F>(call)();
    return "ok";
  } catch (const quarvel_core::LasError& e) {
    return e.display();
  }
}

}  // namespace quarvel_compute::testing
