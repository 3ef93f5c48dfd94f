#include "quarvel_platform/process/test_stage.hpp"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace quarvel_platform::process {

namespace {

struct StopAt {
  std::string name;
  long count = 1;
};

// Read once. A malformed count stops at the first arrival: a test that
// names a stage must see the process stop.
const StopAt& stop_at() {
  static const StopAt at = [] {
    StopAt a;
    if (const char* text = std::getenv("QUARVEL_TEST_STOP_AT")) {
      std::string_view spec(text);
      const auto colon = spec.rfind(':');
      a.name = std::string(spec.substr(0, colon));
      if (colon != std::string_view::npos) {
        const long n = std::strtol(std::string(spec.substr(colon + 1)).c_str(), nullptr, 10);
        a.count = n > 0 ? n : 1;
      }
    }
    return a;
  }();
  return at;
}

}  // namespace

void test_stage(std::string_view name) {
  const StopAt& at = stop_at();
  if (at.name.empty() || name != at.name) return;
  static std::atomic<long> reached{0};
  // SIGSTOP stops every thread of the process, wherever each one is.
  if (reached.fetch_add(1) + 1 == at.count) ::raise(SIGSTOP);
}

}  // namespace quarvel_platform::process
