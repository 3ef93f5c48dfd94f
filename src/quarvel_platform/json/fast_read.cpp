/*
 * Scans JSON text in place with a single cursor over the input and handles just the plain forms.
 * Whatever falls outside them, valid JSON or not, ends in a thrown `Declined` with no message or
 * position. Strings and numbers come back as views into the text, so they last no longer than it
 * does. `number` checks the grammar first and the converters then work on the token it returns.
 */
#include "quarvel_platform/json/fast_read.hpp"

#include <charconv>
#include <cmath>

namespace quarvel_platform::json::fast {

namespace {
bool digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// `from_chars` stops at the first byte it cannot use, so the end pointer is compared too: `12.5`
// would otherwise pass as 12.
bool parse_u64(std::string_view token, std::uint64_t& out) {
  const auto r = std::from_chars(token.data(), token.data() + token.size(), out);
  return r.ec == std::errc() && r.ptr == token.data() + token.size();
}

bool parse_i64(std::string_view token, std::int64_t& out) {
  const auto r = std::from_chars(token.data(), token.data() + token.size(), out);
  return r.ec == std::errc() && r.ptr == token.data() + token.size();
}

void Scanner::literal(std::string_view word) {
  if (s_.substr(i_, word.size()) != word) throw Declined{};
  i_ += word.size();
}

std::string_view Scanner::plain_string() {
  expect('"');
  const std::size_t start = i_;
  while (i_ < s_.size()) {
    const auto c = static_cast<unsigned char>(s_[i_]);
    // The post-increment steps past the closing quote while the length still excludes it: for
    // `"ab"` start is 1, the quote is at 3, the length is 2 and the cursor ends at 4.
    if (c == '"') return s_.substr(start, i_++ - start);
    if (c == '\\' || c < 0x20 || c >= 0x80) throw Declined{};
    ++i_;
  }
  throw Declined{};
}

std::string_view Scanner::number(bool& integer) {
  const std::size_t start = i_;
  take('-');
  if (peek() == '0') {
    ++i_;
    // JSON forbids leading zeros, so `01` is declined here.
    if (digit(peek())) throw Declined{};
  } else if (digit(peek())) {
    while (digit(peek())) ++i_;
  } else {
    throw Declined{};
  }
  integer = true;
  if (take('.')) {
    integer = false;
    if (!digit(peek())) throw Declined{};
    while (digit(peek())) ++i_;
  }
  if (peek() == 'e' || peek() == 'E') {
    integer = false;
    ++i_;
    if (peek() == '+' || peek() == '-') ++i_;
    if (!digit(peek())) throw Declined{};
    while (digit(peek())) ++i_;
  }
  return s_.substr(start, i_ - start);
}

// The number as the tree reader widens it: an integer token through its
// 64-bit integer, anything else (or an integer beyond 64 bits) as a double.
double Scanner::f64() {
  bool is_integer = false;
  const std::string_view tok = number(is_integer);
  if (is_integer) {
    if (tok[0] == '-') {
      std::int64_t v = 0;
      // The integer 0 has lost its sign, so `-0` is turned into -0.0 by hand.
      if (parse_i64(tok, v)) return v == 0 ? -0.0 : static_cast<double>(v);
    } else {
      std::uint64_t u = 0;
      if (parse_u64(tok, u)) return static_cast<double>(u);
    }
  }
  double d = 0;
  const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
  if (r.ec != std::errc() || r.ptr != tok.data() + tok.size() || std::isinf(d)) throw Declined{};
  return d;
}

// Gives a size hint without moving the cursor: `1,2,3]` gives 3. An empty array gives 1, and
// nested values or strings give 0, as their commas would mislead the count.
std::size_t Scanner::count_flat_items() const {
  std::size_t commas = 0;
  for (std::size_t k = i_; k < s_.size(); ++k) {
    switch (s_[k]) {
      case ',': ++commas; break;
      case ']': return commas + 1;
      case '[':
      case '{':
      case '"': return 0;
      default: break;
    }
  }
  return 0;
}

void Scanner::skip_value(int depth) {
  switch (peek()) {
    case 'n': return literal("null");
    case 't': return literal("true");
    case 'f': return literal("false");
    case '"': plain_string(); return;
    case '[':
    case '{': {
      if (depth + 1 >= kMaxDepth) throw Declined{};
      const bool object = peek() == '{';
      const char close = object ? '}' : ']';
      ++i_;
      skip_ws();
      if (take(close)) return;
      for (;;) {
        skip_ws();
        if (object) {
          plain_string();
          skip_ws();
          expect(':');
          skip_ws();
        }
        skip_value(depth + 1);
        skip_ws();
        if (take(close)) return;
        expect(',');
      }
    }
    // A skipped number is still converted, so one too large for a double, such as 1e400, declines
    // here as well.
    default: f64(); return;
  }
}

}  // namespace quarvel_platform::json::fast
