/*
 * Spawns one program with its standard output on a pipe, reads that pipe to its end and only then
 * reaps the child; standard input and error stay the caller's.
 */
#pragma once
// Test helper: runs a program with an explicit argument list (no shell),
// found on PATH, and returns its exit status and standard output.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quarvel_platform::testing {

struct ProcessResult {
  int status = -1;
  std::string out;
};

inline ProcessResult run_program(std::vector<std::string> argv_s) {
  std::vector<char*> argv;
  // The pointers lead into the strings of `argv_s`, which must stay unchanged until the spawn.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv_s.front().c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // With this write end still open, the read loop would never meet end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv_s.front());
  }
  ProcessResult r;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  // Exit code 3 gives 3; death by a signal gives -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace quarvel_platform::testing
