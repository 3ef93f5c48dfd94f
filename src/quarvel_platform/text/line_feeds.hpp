#pragma once
// Line feeds counted over texts of many megabytes, a few bytes a cycle.

#include <cstddef>
#include <string_view>

#include "quarvel_platform/cpu/level.hpp"

namespace quarvel_platform::text {

std::size_t count_line_feeds(std::string_view text);

// The line feeds of `text` before the first `stop` byte, in the same pass
// that looks for it; `stop_at` is that byte's position, or npos when the
// text holds none (and every line feed is counted).
std::size_t count_line_feeds_until(std::string_view text, char stop, std::size_t& stop_at);

// Two bytes looked for in the same pass: `seen` is set for each one found
// among the bytes counted (and never cleared, so that passes add up).
struct WatchedBytes {
  char bytes[2];
  bool seen[2] = {false, false};
};
std::size_t count_line_feeds_until(std::string_view text, char stop, std::size_t& stop_at, WatchedBytes& watched);

// The form the counts run at the current level: 128-bit vectors at the
// baseline, 512-bit ones from AVX-512 on.
cpu::Level line_feeds_form();

}  // namespace quarvel_platform::text
