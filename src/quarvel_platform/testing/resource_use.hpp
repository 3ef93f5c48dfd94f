#pragma once
// What this process has used, for tests that bound what a step holds or
// reads: its peak resident memory (reset through /proc/self/clear_refs
// before the step, read as VmHWM after it, against the resident size it
// started from) and the bytes it has read.

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace quarvel_platform::testing {

// "VmRSS" or "VmHWM" of /proc/self/status, in bytes; none where it cannot be read.
inline std::optional<std::uint64_t> status_bytes(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return std::nullopt;
}

// How far the resident size rose above where it stood when made, at its
// highest, up to `growth()`. Without the kernel's peak reset, nothing.
class PeakGrowth {
 public:
  PeakGrowth() {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.flush();
    start_ = status_bytes("VmRSS");
    ok_ = reset.good() && start_.has_value();
  }
  std::optional<std::uint64_t> growth() const {
    const auto peak = status_bytes("VmHWM");
    if (!ok_ || !peak) return std::nullopt;
    return *peak > *start_ ? *peak - *start_ : 0;
  }

 private:
  std::optional<std::uint64_t> start_;
  bool ok_ = false;
};

// The bytes this process has read so far (every thread's reads, positional
// and in-kernel copies included; not what it reads through a mapping), 0
// where /proc/self/io cannot be read.
inline std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

}  // namespace quarvel_platform::testing
