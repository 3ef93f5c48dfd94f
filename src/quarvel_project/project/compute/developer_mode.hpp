#pragma once
// The developer-mode gate in front of everything that starts package code:
// running external Python operators and installing operator packages. The
// build switch QUARVEL_UNSAFE_DEVELOPER_MODE is off by default; then the gate
// is a constant false and no variable is read. With the switch on, the gate
// opens only while QUARVEL_ENABLE_DEVELOPER_MODE is "1".

#include <string_view>

namespace quarvel_project::project::inline compute {

inline constexpr std::string_view kDeveloperModeHint =
    "Rebuild with the 'unsafe-developer-mode' feature and set QUARVEL_ENABLE_DEVELOPER_MODE=1 to re-enable it.";
inline constexpr std::string_view kExecuteExternalOperatorsAction = "execute external python operators";
inline constexpr std::string_view kInstallOperatorPackagesAction = "install operator packages";

bool developer_mode_enabled();

// Returns while developer mode is on; otherwise throws the Validation error
// "Kelpwave/Quarvel developer mode is disabled; refusing to {action}. {hint}".
void ensure_developer_mode_enabled(std::string_view action, std::string_view hint);

}  // namespace quarvel_project::project::inline compute
