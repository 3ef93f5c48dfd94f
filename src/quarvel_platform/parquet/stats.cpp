#include "quarvel_platform/parquet/stats.hpp"

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::parquet {

namespace {

// The longest prefix of s of at most `limit` bytes that ends at a character
// boundary (s is valid UTF-8).
std::size_t boundary_at_most(const std::string& s, std::size_t limit) {
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

std::string truncate_min(const std::string& s, std::size_t limit) {
  if (s.size() <= limit) return s;
  if (!text::is_valid_utf8(s)) return s.substr(0, limit);
  return s.substr(0, boundary_at_most(s, limit));
}

std::string truncate_max(const std::string& s, std::size_t limit) {
  if (s.size() <= limit) return s;
  if (!text::is_valid_utf8(s)) {
    // Bytes: increment the last byte that is not 0xFF.
    std::string p = s.substr(0, limit);
    while (!p.empty()) {
      unsigned char c = static_cast<unsigned char>(p.back());
      if (c < 0xFF) {
        p.back() = static_cast<char>(c + 1);
        return p;
      }
      p.pop_back();
    }
    return s;
  }
  std::string p = s.substr(0, boundary_at_most(s, limit));
  // Walk back over the characters and increment the last one that can be
  // incremented without changing its encoded length.
  while (!p.empty()) {
    std::size_t start = p.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(p[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    char32_t cp = text::next_code_point(p, i);
    std::size_t len = p.size() - start;
    char32_t next = cp + 1;
    if (next >= 0xD800 && next <= 0xDFFF) next = 0xE000;
    std::string enc;
    if (next <= 0x10FFFF) text::append_utf8(enc, next);
    p.resize(start);
    if (!enc.empty() && enc.size() == len) {
      p += enc;
      return p;
    }
  }
  return s;
}

}  // namespace quarvel_platform::parquet
