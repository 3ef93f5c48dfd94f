/*
 * Splits a line into fields in one pass over its code points; the fields are views into the
 * caller's text and must not outlive it.
 */
#include "quarvel_platform/text/lines.hpp"

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::text {

void split_whitespace_into(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  // Stays npos while no field is open, so a run of white space adds no empty fields.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < line.size();) {
    // Kept because i moves past the character before it is classified.
    std::size_t at = i;
    unsigned char c = static_cast<unsigned char>(line[i]);
    char32_t cp;
    if (c < 0x80) {
      cp = c;
      ++i;
    } else {
      cp = next_code_point(line, i);
    }
    if (is_unicode_whitespace(cp)) {
      if (start != std::string_view::npos) out.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(line.substr(start));
}

std::vector<std::string_view> split_whitespace(std::string_view line) {
  std::vector<std::string_view> out;
  split_whitespace_into(line, out);
  return out;
}

}  // namespace quarvel_platform::text
