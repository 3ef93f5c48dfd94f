/*
 * Starts one child, collects its two output streams and reports how it ended. run_bounded makes
 * the pipes, spawns the child as leader of a new process group, closes its own copies of the write
 * ends, then polls and reads until both streams end or a bound or error stops it. Early stops kill
 * the group first, and each path out of the reading loop leads to waitpid, so the child is reaped
 * before a read error is thrown or the outcome returned.
 */
#include "quarvel_platform/process/bounded_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace quarvel_platform::process {

namespace {

// Owns one descriptor and closes it on destruction, also when an exception unwinds run_bounded.
// Copying is barred because two owners would close the same number twice. A negative value means
// empty, which the reading loop takes as "this stream has ended".
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Writing through this pointer does not close a descriptor already held, so use it on an empty
  // Fd only.
  int* out() { return &fd_; }

 private:
  int fd_ = -1;
};

void make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // Close-on-exec keeps these ends out of children started by other threads, which could otherwise
  // hold a write end open and delay end of file. The copies made by dup2 in the child do not carry
  // the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  *read_end.out() = fds[0];
  *write_end.out() = fds[1];
}

// The caller's environment with the overrides replacing inherited entries.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // The name must be followed directly by "=": an override of PATH drops "PATH=/bin" but keeps
    // "PATHEXT=x". The size test comes first so that the index stays inside the entry.
    bool replaced = false;
    for (const auto& [name, value] : overrides)
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
        replaced = true;
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
  return out;
}

void kill_group(pid_t pid) {
  // The child leads its own group: its children go with it.
  ::kill(-pid, SIGKILL);
}

}  // namespace

BoundedOutcome run_bounded(const BoundedCommand& command) {
  Fd out_read, out_write, err_read, err_write;
  make_pipe(out_read, out_write);
  make_pipe(err_read, err_write);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child's pid its group id, which is what kill_group relies on when it negates
  // the pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  // The child starts with default signal handling and an empty mask.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args{command.program};
  args.insert(args.end(), command.arguments.begin(), command.arguments.end());
  // Pointers are taken only once `args` is complete: growing it later could move the strings and
  // leave them dangling. The same holds for `env` and `envp`.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(command.environment_overrides);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawnp searches the caller's PATH, not the child's.
  const bool bare = command.program.find('/') == std::string::npos;
  int rc = bare ? ::posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data())
                : ::posix_spawn(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) throw BoundedSpawnError(rc, std::generic_category());
  // While this process held a write end, the reads below would never see end of file.
  out_write.reset();
  err_write.reset();

  BoundedOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + command.time_limit;
  std::string* sinks[2] = {&outcome.standard_output, &outcome.standard_error};
  Fd* sources[2] = {&out_read, &err_read};
  char buffer[65536];
  int read_error = 0;
  while (out_read.get() >= 0 || err_read.get() >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than one millisecond left counts as passed.
    if (left.count() <= 0) {
      outcome.timed_out = true;
      kill_group(pid);
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    // Maps a poll slot back to its stream: once standard output has ended, standard error sits in
    // slot 0 and which[0] is 1.
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (sources[i]->get() >= 0) {
        fds[n] = {sources[i]->get(), POLLIN, 0};
        which[n++] = i;
      }
    // Waits at most a second per turn, which also keeps a long limit within int; with 2500 ms left
    // it waits up to 1000 and looks again.
    int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      kill_group(pid);
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      // A hang-up is read as well, because the pipe may still hold data; only a read of 0 marks
      // the end.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0) read_error = errno;
        sources[which[k]]->reset();
        continue;
      }
      sinks[which[k]]->append(buffer, static_cast<std::size_t>(got));
    }
    // Checked after the reads, so the captured text can pass the cap by up to two buffers;
    // reaching it exactly is allowed.
    if (outcome.standard_output.size() + outcome.standard_error.size() > command.output_cap) {
      outcome.output_capped = true;
      kill_group(pid);
      break;
    }
    if (read_error) {
      kill_group(pid);
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  // A bound that was hit takes precedence over a read error.
  if (read_error && !outcome.timed_out && !outcome.output_capped)
    throw std::system_error(read_error, std::generic_category(), "reading the child's output");
  // A timed-out run may still carry an exit status: the child can have exited while a process it
  // started kept a pipe open.
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace quarvel_platform::process
