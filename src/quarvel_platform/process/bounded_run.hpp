#pragma once
// A child process run to completion with bounds: one argument list started
// with posix_spawn (never through a shell) in a process group of its own,
// standard input from /dev/null, standard output and error drained together
// with poll, so neither pipe can fill and stall the child. When the time
// limit passes or the captured output grows past the cap, the whole group is
// killed and the outcome says which.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quarvel_platform::process {

struct BoundedCommand {
  // A path (with a "/") used as it stands, or a bare name looked up on PATH.
  std::string program;
  std::vector<std::string> arguments;  // after the program name
  // The caller's environment with these set, replacing inherited values.
  std::vector<std::pair<std::string, std::string>> environment_overrides;
  std::chrono::milliseconds time_limit{std::chrono::seconds(120)};
  // Standard output and error together.
  std::size_t output_cap = std::size_t{64} << 20;
};

struct BoundedOutcome {
  std::optional<int> exit_status;
  std::optional<int> signal;
  std::string standard_output;
  std::string standard_error;
  bool timed_out = false;
  bool output_capped = false;
};

// The program could not be started: the spawn's error.
class BoundedSpawnError : public std::system_error {
 public:
  using std::system_error::system_error;
};

// Runs the command to its end (or to a bound). Start failures throw
// BoundedSpawnError; failures to read or wait throw std::system_error.
BoundedOutcome run_bounded(const BoundedCommand& command);

}  // namespace quarvel_platform::process
