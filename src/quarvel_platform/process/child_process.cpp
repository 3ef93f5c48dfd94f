#include "quarvel_platform/process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "quarvel_platform/fs/owned_fd.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"

extern char** environ;

namespace quarvel_platform::process {

namespace {

[[noreturn]] void throw_errno(int err, const char* what) {
  throw std::system_error(err, std::generic_category(), what);
}

using Fd = quarvel_platform::fs::OwnedFd;

struct Pipe {
  Fd read;
  Fd write;
};

Pipe make_pipe() {
  int fds[2];
  // Close-on-exec, so a child started by another thread at the same time
  // does not keep our ends open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "pipe");
  return {Fd(fds[0]), Fd(fds[1])};
}

// The caller's environment with the overrides in place of inherited values.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || name == key;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

class SpawnActions {
 public:
  SpawnActions() {
    if (int rc = posix_spawn_file_actions_init(&actions_)) throw_errno(rc, "posix_spawn_file_actions_init");
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (int rc = posix_spawnattr_init(&attr_)) throw_errno(rc, "posix_spawnattr_init");
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

void check(int rc, const char* what) {
  if (rc != 0) throw_errno(rc, what);
}

// The pipe size asked for standard input and output: large requests and
// answers then cross in a few big steps rather than many 64 KiB ones. The
// system may refuse (a lower limit, a user over quota); the default stays.
constexpr int kPipeBytes = 1 << 20;

void widen(const Fd& fd) { (void)::fcntl(fd.get(), F_SETPIPE_SZ, kPipeBytes); }

// Ends a streamer's writing once the child has closed its end or a write
// failed; caught on the writer thread only.
struct InputStopped {};

// Writes everything the streamer sends; stops quietly when the child has
// closed its end. Runs on its own thread with SIGPIPE blocked there, so the
// closed pipe shows as EPIPE instead of ending the process (the pending
// signal dies with the thread).
struct InputWriter final : ChildInput {
  Fd fd;
  const InputStreamer* stream = nullptr;
  bool cut_short = false;
  int error = 0;
  std::exception_ptr failure;

  void operator()() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    try {
      (*stream)(*this);
    } catch (const InputStopped&) {
    } catch (...) {
      failure = std::current_exception();
    }
    fd.close();
  }

  void send(std::string_view bytes) override {
    // A streamer that caught the stop and went on is stopped again.
    if (cut_short || error != 0) throw InputStopped{};
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE) cut_short = true;
        else error = errno;
        throw InputStopped{};
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
};

// Outputs run to tens of megabytes (a whole curve as text): each growth
// asks for huge pages, so the doubling chain costs a few traps instead of
// one per 4 KiB page.
void append_output(std::string& sink, std::string_view bytes) {
  if (sink.capacity() - sink.size() < bytes.size())
    quarvel_platform::memory::reserve_large(sink, std::max(2 * sink.capacity(), sink.size() + bytes.size()),
                                            quarvel_platform::memory::Prefault::No);
  sink.append(bytes);
}

// The whole group of a bounded child: what it started goes with it.
void kill_group(pid_t pid) { ::kill(-pid, SIGKILL); }

// Reads both streams until each reaches its end, or until a bound of the
// command passes (then the child's group is killed). Returns the read error.
int drain(Fd& out, Fd& err, ChildOutcome& outcome, const ChildCommand& command, pid_t pid) {
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      command.time_limit ? std::optional(Clock::now() + *command.time_limit) : std::nullopt;
  char buffer[65536];
  while (out.get() >= 0 || err.get() >= 0) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        outcome.timed_out = true;
        kill_group(pid);
        return 0;
      }
      timeout = static_cast<int>(std::min<long long>(left.count(), 1000));
    }
    pollfd fds[2];
    nfds_t n = 0;
    Fd* owners[2];
    std::string* sinks[2];
    if (out.get() >= 0) {
      fds[n] = {out.get(), POLLIN, 0};
      owners[n] = &out;
      sinks[n++] = &outcome.standard_output;
    }
    if (err.get() >= 0) {
      fds[n] = {err.get(), POLLIN, 0};
      owners[n] = &err;
      sinks[n++] = &outcome.standard_error;
    }
    if (::poll(fds, n, timeout) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) append_output(*sinks[i], std::string_view(buffer, static_cast<std::size_t>(got)));
      else if (got == 0) owners[i]->close();
      else if (errno != EINTR && errno != EAGAIN) return errno;
    }
    if (command.output_cap && outcome.standard_output.size() + outcome.standard_error.size() > *command.output_cap) {
      outcome.output_capped = true;
      kill_group(pid);
      return 0;
    }
  }
  return 0;
}

ChildOutcome run(const ChildCommand& command, const InputStreamer* input);

}  // namespace

ChildOutcome run_child(const ChildCommand& command, std::string_view input) {
  const InputStreamer once = [&](ChildInput& to) { to.send(input); };
  return run(command, &once);
}

ChildOutcome run_child(const ChildCommand& command, const InputProducer& input) {
  const InputStreamer pieces = [&](ChildInput& to) {
    std::string chunk;
    bool more = true;
    while (more) {
      chunk.clear();
      more = input(chunk);
      to.send(chunk);
    }
  };
  return run(command, &pieces);
}

ChildOutcome run_child(const ChildCommand& command, const InputStreamer& input) { return run(command, &input); }

ChildOutcome run_child(const ChildCommand& command) { return run(command, nullptr); }

namespace {

// Without an input producer standard input is /dev/null and no writer
// thread is started.
ChildOutcome run(const ChildCommand& command, const InputStreamer* input) {
  Pipe in = input ? make_pipe() : Pipe{};
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  if (input) widen(in.write);
  widen(out.read);

  SpawnActions actions;
  if (input)
    check(posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), STDIN_FILENO), "posix_spawn_file_actions");
  else
    check(posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0),
          "posix_spawn_file_actions");
  check(posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO), "posix_spawn_file_actions");
  check(posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO), "posix_spawn_file_actions");
  std::string workdir;
  if (command.working_directory) {
    workdir = command.working_directory->string();
    check(posix_spawn_file_actions_addchdir_np(actions.get(), workdir.c_str()), "posix_spawn_file_actions");
  }

  // The child starts with no signal blocked and SIGPIPE at its default,
  // whatever this thread has set; a bounded child leads its own group (so a
  // bound can end all it started) with every signal at its default.
  const bool bounded = command.bounded();
  SpawnAttributes attributes;
  sigset_t none, defaults;
  sigemptyset(&none);
  if (bounded) sigfillset(&defaults);
  else {
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
  }
  check(posix_spawnattr_setsigmask(attributes.get(), &none), "posix_spawnattr_setsigmask");
  check(posix_spawnattr_setsigdefault(attributes.get(), &defaults), "posix_spawnattr_setsigdefault");
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (bounded) {
    check(posix_spawnattr_setpgroup(attributes.get(), 0), "posix_spawnattr_setpgroup");
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  check(posix_spawnattr_setflags(attributes.get(), flags), "posix_spawnattr_setflags");

  std::vector<std::string> argv_texts;
  argv_texts.reserve(command.arguments.size() + 1);
  argv_texts.push_back(command.program);
  argv_texts.insert(argv_texts.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<std::string> env_texts = child_environment(command.environment_overrides);
  std::vector<char*> envp = pointers(env_texts);

  pid_t pid = -1;
  // posix_spawnp searches the caller's PATH, not the child's.
  const bool search = command.program.find('/') == std::string::npos;
  const int rc =
      search ? posix_spawnp(&pid, command.program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data())
             : posix_spawn(&pid, command.program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (rc != 0) throw SpawnError(rc, std::generic_category(), "posix_spawn");
  in.read.close();
  out.write.close();
  err.write.close();

  ChildOutcome outcome;
  InputWriter writer;
  std::thread writing;
  if (input) {
    writer.fd = std::move(in.write);
    writer.stream = input;
    writing = std::thread(std::ref(writer));
  }
  const int read_error = drain(out.read, err.read, outcome, command, pid);
  // A bounded child still writing is ended with its group; any other sees
  // our ends closed, so the wait below can end.
  if (read_error != 0 && bounded) kill_group(pid);
  out.read.close();
  err.read.close();
  if (writing.joinable()) writing.join();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw_errno(errno, "waitpid");
  }
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);

  if (writer.failure) std::rethrow_exception(writer.failure);
  if (writer.error != 0) throw_errno(writer.error, "write to child standard input");
  if (read_error != 0) throw_errno(read_error, "read child output");
  outcome.input_cut_short = writer.cut_short;
  return outcome;
}

}  // namespace

std::string signal_description(int signal) { return fmt::format("terminated by signal {}", signal); }

}  // namespace quarvel_platform::process
