#pragma once
// Lines and fields of a text: lines split at line feeds (one carriage return
// before a line feed dropped), fields split at runs of Unicode white space.

#include <string_view>
#include <vector>

namespace quarvel_platform::text {

// Calls `line` with each line of `text`. A final line feed ends the last line.
template <typename F>
void for_each_line(std::string_view text, F&& line) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view piece = text.substr(start, stop - start);
    if (end != std::string_view::npos && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    line(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// The parts of `line` between runs of Unicode white space, leading and
// trailing white space ignored (valid UTF-8 assumed).
std::vector<std::string_view> split_whitespace(std::string_view line);
// The same into `out` (cleared first), for loops that reuse one vector.
void split_whitespace_into(std::string_view line, std::vector<std::string_view>& out);

}  // namespace quarvel_platform::text
