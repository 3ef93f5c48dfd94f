#pragma once
// Child processes: one argv started with posix_spawn (never through a
// shell), its three standard streams on pipes. Standard input is written
// from a thread of its own while the calling thread drains standard output
// and error, so a child that writes before it has read all of its input
// cannot block the exchange on a full pipe. Unbounded, the call returns once
// the child has ended and both of its output streams are closed; a bounded
// child (a time limit or an output cap) leads a process group of its own,
// and when a bound passes the whole group is killed and the outcome says
// which.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace quarvel_platform::process {

struct ChildCommand {
  // A path (one with a "/" is used as it stands, relative to the caller's
  // working folder) or a bare name looked up on the caller's PATH.
  std::string program;
  std::vector<std::string> arguments;  // after the program name
  // The child's working folder; none keeps the caller's.
  std::optional<std::filesystem::path> working_directory;
  // The caller's environment with these variables set (replacing any
  // inherited value of the same name).
  std::vector<std::pair<std::string, std::string>> environment_overrides;
  // Bounds, none by default. A bounded child also starts with every signal
  // at its default (an unbounded one has only SIGPIPE reset).
  std::optional<std::chrono::milliseconds> time_limit{};
  std::optional<std::size_t> output_cap{};  // standard output and error together

  bool bounded() const { return time_limit || output_cap; }
};

// Standard input, produced in pieces: each call appends to `chunk` (cleared
// by the caller) and returns false once there is nothing more to send. It
// runs on the writer thread.
using InputProducer = std::function<bool(std::string& chunk)>;

// Standard input sent as it is made, so the child reads while the rest is
// still being produced. send() writes the bytes to the pipe (blocking while
// it is full). Once the child has closed its end, send() ends the writing by
// throwing an exception of its own: let it pass (the rest is not sent and
// the outcome says input_cut_short).
class ChildInput {
 public:
  virtual void send(std::string_view bytes) = 0;

 protected:
  ~ChildInput() = default;
};

// Writes all of standard input through `input`; runs on the writer thread.
// Anything else it throws is rethrown by run_child once the child has been
// waited for.
using InputStreamer = std::function<void(ChildInput& input)>;

struct ChildOutcome {
  std::optional<int> exit_status;  // set when the child exited
  std::optional<int> signal;       // set when a signal ended it
  std::string standard_output;
  std::string standard_error;
  // The child closed its standard input before all of it was written; the
  // rest was not sent. Not an error: the child's own status tells.
  bool input_cut_short = false;
  // A bound passed and the child's group was killed.
  bool timed_out = false;
  bool output_capped = false;

  bool exited_with(int status) const { return exit_status && *exit_status == status; }
};

// The program could not be started (not found, not executable, no such
// working folder): the spawn's error.
class SpawnError : public std::system_error {
 public:
  using std::system_error::system_error;
};

// Starts the command, sends `input` (then closes standard input), collects
// both output streams and waits for the child. A failure to start throws
// SpawnError; a failure to write the input (other than the child closing
// it) or to read the output throws std::system_error once the child has
// been waited for.
ChildOutcome run_child(const ChildCommand& command, std::string_view input);
ChildOutcome run_child(const ChildCommand& command, const InputProducer& input);
ChildOutcome run_child(const ChildCommand& command, const InputStreamer& input);
// The same with standard input from /dev/null.
ChildOutcome run_child(const ChildCommand& command);

// "terminated by signal 9": how a detail names a signal.
std::string signal_description(int signal);

}  // namespace quarvel_platform::process
