#pragma once
// Line feeds counted over texts of many megabytes, a few bytes a cycle.

#include <cstddef>
#include <string_view>

namespace quarvel_platform::text {

std::size_t count_line_feeds(std::string_view text);

// The line feeds of `text` before the first `stop` byte, in the same pass
// that looks for it; `stop_at` is that byte's position, or npos when the
// text holds none (and every line feed is counted).
std::size_t count_line_feeds_until(std::string_view text, char stop, std::size_t& stop_at);

}  // namespace quarvel_platform::text
