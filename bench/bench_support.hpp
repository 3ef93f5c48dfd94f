#pragma once
// Timing and peer helpers shared by the benchmark programs.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quarvel_bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// CPU time of the whole process (every thread): on a loaded machine the wall
// times wander, this much less.
inline double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Best wall seconds of `repeats` calls of `f`; `before` runs untimed first.
inline double best_of(int repeats, const std::function<void()>& f, const std::function<void()>& before = {}) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    if (before) before();
    const auto t0 = Clock::now();
    f();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

// Best milliseconds of `repeats` calls of `f`.
template <class F>
double best_ms(int repeats, F&& f) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, seconds_since(t0) * 1e3);
  }
  return best;
}

// The standard output of a shell command.
inline std::string run_capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The number after "seconds " in a peer's output; -1 when missing.
inline double peer_seconds(const std::string& text) {
  const auto at = text.find("seconds ");
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + 8);
}

// Reads a file through once so it sits in the page cache.
inline void warm(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  std::vector<char> buf(1 << 20);
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
}

// The load average over 1, 5 and 15 minutes, as /proc/loadavg gives it.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// A fresh temporary folder, removed at the end unless QUARVEL_BENCH_KEEP is
// set (then its path is printed).
struct ScratchFolder {
  std::filesystem::path path;
  bool keep = std::getenv("QUARVEL_BENCH_KEEP") != nullptr;
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    if (keep) {
      std::printf("kept %s\n", path.c_str());
      return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// One whole process and what it cost.
struct ProcessRun {
  double seconds = 0.0;      // wall
  double cpu_seconds = 0.0;  // user + system
  long peak_kb = 0;          // peak resident memory
  long minor_faults = 0;     // page faults served without I/O
  bool ok = false;           // exited with status 0
};

// Starts `args` (never through a shell; a bare name is looked up on PATH)
// with standard output and error sent to the files given (none keeps this
// process's) and waits for it. Throws when it cannot be started.
inline ProcessRun run_process(const std::vector<std::string>& args,
                              const std::optional<std::filesystem::path>& out = std::nullopt,
                              const std::optional<std::filesystem::path>& err = std::nullopt) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot spawn " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  ProcessRun r;
  r.seconds = seconds_since(start);
  r.cpu_seconds = cpu(usage.ru_utime) + cpu(usage.ru_stime);
  r.peak_kb = usage.ru_maxrss;
  r.minor_faults = usage.ru_minflt;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// The same, with both streams to files; a run that fails throws with the
// command and its standard error.
inline ProcessRun run_process_checked(const std::vector<std::string>& args, const std::filesystem::path& out,
                                      const std::filesystem::path& err) {
  ProcessRun r = run_process(args, out, err);
  if (!r.ok) {
    std::ifstream in(err);
    std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string command;
    for (const auto& a : args) command += a + " ";
    throw std::runtime_error("failed: " + command + "\n" + message);
  }
  return r;
}

// The LAS benchmarks' file: LAS 2.0, `rows` rows of 16 curves (depth, then
// values in [-50, 350) with four decimals, about 2 % LAS nulls) and, beside
// it, its data lines alone for the peers. Written a block of rows at a time:
// a process started from this one starts with its memory counted, so this
// one holds no file whole. Returns the LAS file's size.
inline std::size_t write_generated_las(const std::filesystem::path& las, const std::filesystem::path& lines,
                                       std::size_t rows) {
  constexpr int kCurves = 16;
  std::string head = "~Version Information\n VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0\n"
                     " WRAP.   NO  : ONE LINE PER DEPTH STEP\n~Well Information\n STRT.M 1000.0000 : START DEPTH\n";
  char buf[128];
  std::snprintf(buf, sizeof buf, " STOP.M %.4f : STOP DEPTH\n", 1000.0 + 0.125 * static_cast<double>(rows - 1));
  head += buf;
  head += " STEP.M 0.1250 : STEP\n NULL.  -999.2500 : NULL VALUE\n COMP.  BENCH ENERGY : COMPANY\n"
          " WELL.  BENCH 1 : WELL\n~Curve Information\n DEPT.M : DEPTH\n";
  for (int c = 1; c < kCurves; ++c) head += " C" + std::to_string(c) + " .UNIT : CURVE " + std::to_string(c) + "\n";
  head += "~A\n";
  std::ofstream las_out(las, std::ios::binary), lines_out(lines, std::ios::binary);
  las_out << head;
  std::size_t bytes = head.size();
  std::string body;
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> value(-50.0, 350.0);
  auto flush = [&] {
    las_out << body;
    lines_out << body;
    bytes += body.size();
    body.clear();
  };
  for (std::size_t r = 0; r < rows; ++r) {
    int n = std::snprintf(buf, sizeof buf, "%.4f", 1000.0 + 0.125 * static_cast<double>(r));
    body.append(buf, static_cast<std::size_t>(n));
    for (int c = 1; c < kCurves; ++c) {
      double v = rng() % 50 == 0 ? -999.25 : value(rng);
      n = std::snprintf(buf, sizeof buf, " %.4f", v);
      body.append(buf, static_cast<std::size_t>(n));
    }
    body.push_back('\n');
    if (body.size() >= (std::size_t{1} << 20)) flush();
  }
  flush();
  return bytes;
}

}  // namespace quarvel_bench
