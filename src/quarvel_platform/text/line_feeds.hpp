#pragma once
// Line feeds counted over texts of many megabytes, a few bytes a cycle.

#include <cstddef>
#include <string_view>

namespace quarvel_platform::text {

std::size_t count_line_feeds(std::string_view text);

}  // namespace quarvel_platform::text
