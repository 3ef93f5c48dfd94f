#pragma once
// Timing and peer helpers shared by the benchmark programs.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quarvel_bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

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

}  // namespace quarvel_bench
