/*
 * Decides at build time whether the environment is consulted at all, and turns a closed gate into
 * a validation error that names the refused action and carries the caller's hint.
 */
#include "quarvel_project/project/compute/developer_mode.hpp"

#include <fmt/format.h>

#if QUARVEL_UNSAFE_DEVELOPER_MODE
#include <cstdlib>
#include <cstring>
#endif

#include "quarvel_core/error.hpp"

namespace quarvel_project::project::inline compute {

bool developer_mode_enabled() {
#if QUARVEL_UNSAFE_DEVELOPER_MODE
  const char* value = std::getenv("QUARVEL_ENABLE_DEVELOPER_MODE");
  // Only the exact text "1" opens the gate; unset, empty or "true" leaves it closed.
  return value != nullptr && std::strcmp(value, "1") == 0;
#else
  return false;
#endif
}

void ensure_developer_mode_enabled(std::string_view action, std::string_view hint) {
  if (developer_mode_enabled()) return;
  throw quarvel_core::LasError::validation(
      fmt::format("Kelpwave/Quarvel developer mode is disabled; refusing to {}. {}", action, hint));
}

}  // namespace quarvel_project::project::inline compute
