// The gate as a build with the developer-mode switch on compiles it: open
// only while QUARVEL_ENABLE_DEVELOPER_MODE is exactly "1".

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/compute/developer_mode.hpp"

namespace quarvel_project::project {
namespace {

// Runs both gate functions against one table of values; the rounds share the process environment,
// so each sets or clears the variable first.
TEST(DeveloperModeSwitchOn, OpenOnlyWhileTheVariableIsOne) {
  struct Case {
    // nullopt means the variable is absent, while "" means set but empty; both must leave the gate
    // closed.
    std::optional<const char*> value;
    bool enabled;
  } cases[] = {{std::nullopt, false}, {"1", true},   {"0", false}, {"", false},
               {"true", false},       {" 1", false}, {"11", false}};
  for (const auto& c : cases) {
    // The final 1 lets setenv overwrite: without it the "0" round would still see the "1" left by
    // the round before.
    if (c.value) ::setenv("QUARVEL_ENABLE_DEVELOPER_MODE", *c.value, 1);
    else ::unsetenv("QUARVEL_ENABLE_DEVELOPER_MODE");
    // A result cached from the first, unset round would fail here in the second, where "1" must
    // open the gate.
    EXPECT_EQ(developer_mode_enabled(), c.enabled) << c.value.value_or("(unset)");
    if (c.enabled) {
      EXPECT_NO_THROW(ensure_developer_mode_enabled(kInstallOperatorPackagesAction, kDeveloperModeHint));
    } else {
      try {
        ensure_developer_mode_enabled(kExecuteExternalOperatorsAction, kDeveloperModeHint);
        // Reached only when nothing was thrown; without it an open gate would pass unnoticed.
        ADD_FAILURE() << "gate open";
      } catch (const quarvel_core::LasError& e) {
        EXPECT_EQ(e.display(),
                  "Validation error: Kelpwave/Quarvel developer mode is disabled; refusing to execute external python "
                  "operators. Rebuild with the 'unsafe-developer-mode' feature and set "
                  "QUARVEL_ENABLE_DEVELOPER_MODE=1 to re-enable it.");
      }
    }
  }
  ::unsetenv("QUARVEL_ENABLE_DEVELOPER_MODE");
}

}  // namespace
}  // namespace quarvel_project::project
