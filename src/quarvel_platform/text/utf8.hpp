#pragma once
// UTF-8 validation, lossy conversion, Unicode white-space trimming and ASCII
// case folding: the text rules every document and message uses.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quarvel_platform::text {

bool is_valid_utf8(std::string_view bytes);

// No byte at or above 0x80; eight bytes at a time (inline: it runs per line
// on the LAS data path).
inline bool is_ascii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}
// Replaces each maximal invalid subsequence with U+FFFD (the WHATWG and
// Unicode "substitution of maximal subparts" practice).
std::string lossy_utf8(std::string_view bytes);

// True for the code points of the Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);
// Trims Unicode white space from both ends (input must be valid UTF-8).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// Decodes one code point at s[i] (valid UTF-8 assumed); advances i.
char32_t next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

}  // namespace quarvel_platform::text
