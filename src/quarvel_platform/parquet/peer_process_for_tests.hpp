#pragma once
// Test helper: runs a node script of the test peers folder with an explicit
// argument list (no shell) and returns its standard output.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quarvel_platform::parquet::testing {

inline std::filesystem::path peers_dir() { return QUARVEL_TEST_PEERS; }

// DuckDB, hyparquet, parquet-wasm and apache-arrow, as scripts/setup installs them.
inline bool peers_available() {
  auto m = peers_dir() / "node_modules";
  return std::filesystem::exists(m / "@duckdb" / "node-api") && std::filesystem::exists(m / "hyparquet") &&
         std::filesystem::exists(m / "parquet-wasm") && std::filesystem::exists(m / "apache-arrow");
}

struct PeerResult {
  int status = -1;
  std::string out;
};

inline PeerResult run_node(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv_s = {"node", (peers_dir() / script).string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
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
  int rc = posix_spawnp(&pid, "node", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start node");
  }
  PeerResult r;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace quarvel_platform::parquet::testing
