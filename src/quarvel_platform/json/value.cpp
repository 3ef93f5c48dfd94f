/*
 * Reads JSON text into a tree by recursive descent and holds the tree's larger operations: integer
 * construction, lookup, equality and the wording of type mismatches. parse() hands the text to a
 * Parser, whose document() reads one value and then requires the end of the text. value() notes
 * where a value begins and value_at() picks a reader by the first byte; array() and object() call
 * back into value() with the depth raised by one. The readers share one cursor with its line and
 * column, so a byte must be consumed before an error can point at it. Syntax failures are thrown
 * as Error and end the whole parse.
 */
#include "quarvel_platform/json/value.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::json {

namespace {
std::string with_position(const std::string& message, Position where) {
  if (!where.known()) return message;
  return fmt::format("{} at line {} column {}", message, where.line, where.column);
}
}  // namespace

Value::~Value() = default;
Value::Value(const Value&) = default;
Value& Value::operator=(const Value&) = default;

// The base is initialised before message_, so it copies the text before the move empties the
// parameter.
Error::Error(std::string message) : std::runtime_error(message), message_(std::move(message)) {}

// message_ keeps the bare text while the base gets the one with the position; the base comes
// first, so the move happens last.
Error::Error(std::string message, Position where)
    : std::runtime_error(with_position(message, where)), message_(std::move(message)), where_(where) {}

// Zero counts as PosInt. f64_ is only a rounded copy, since a double cannot hold each 64-bit
// integer.
Value::Value(std::int64_t i) : type_(Type::Number), f64_(static_cast<double>(i)), i64_(i) {
  if (i >= 0) {
    kind_ = NumberKind::PosInt;
    u64_ = static_cast<std::uint64_t>(i);
  } else {
    // u64_ stays 0 here, so as_u64_raw() says nothing about a negative number.
    kind_ = NumberKind::NegInt;
  }
}

Value::Value(std::uint64_t u) : type_(Type::Number), kind_(NumberKind::PosInt), f64_(static_cast<double>(u)), u64_(u) {
  // Above INT64_MAX the signed copy is 0 and not a wrapped negative: 18446744073709551615 gives
  // i64_ 0.
  i64_ = u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : 0;
}

// Widens from the field that is exact for the kind. Integers above 2^53 may round to a
// neighbouring double.
double Value::as_f64() const {
  switch (kind_) {
    case NumberKind::PosInt: return static_cast<double>(u64_);
    case NumberKind::NegInt: return static_cast<double>(i64_);
    case NumberKind::Float: return f64_;
  }
  return f64_;
}

// Does not look at type_ or change it. The reference holds only until items_ grows again.
Value& Value::push(Value v) {
  items_.push_back(std::move(v));
  return items_.back();
}

// The empty Position marks the key as not read from a text. As with push(), a later append may
// invalidate the reference.
Value& Value::set(std::string key, Value v) {
  members_.push_back(Member{std::move(key), Position{}, std::move(v)});
  return members_.back().value;
}

// Scans in order, so the first of repeated keys wins: in {"b":1,"a":2,"b":3} the key "b" finds 1.
const Value* Value::find(std::string_view key) const {
  for (const auto& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  for (auto& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

// Compares content only; the begin and end positions play no part, so a parsed value can equal one
// built in memory.
bool operator==(const Value& a, const Value& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Type::Null: return true;
    case Type::Bool: return a.bool_ == b.bool_;
    case Type::Number:
      // Two integers of one kind compare exactly, because 9007199254740992 and 9007199254740993
      // would become the same double. Mixed kinds go through as_f64(), which makes 1 equal to 1.0.
      if (a.kind_ == NumberKind::PosInt && b.kind_ == NumberKind::PosInt) return a.u64_ == b.u64_;
      if (a.kind_ == NumberKind::NegInt && b.kind_ == NumberKind::NegInt) return a.i64_ == b.i64_;
      return a.as_f64() == b.as_f64();
    case Type::String: return a.str_ == b.str_;
    case Type::Array: return a.items_ == b.items_;
    case Type::Object:
      // Member order and repeats count: {"a":1,"b":2} differs from {"b":2,"a":1}.
      if (a.members_.size() != b.members_.size()) return false;
      for (std::size_t i = 0; i < a.members_.size(); ++i)
        if (a.members_[i].key != b.members_[i].key || !(a.members_[i].value == b.members_[i].value)) return false;
      return true;
  }
  return false;
}

namespace {
// A text quoted the way serde's messages show it: quote, backslash and the
// control characters escaped (\n, \r, \t, \0, else \u{hex}).
std::string debug_quoted(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Each `continue` moves on to the next byte of the loop, past the generic handling below the
    // switch.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));  // C1 controls
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out += "\"";
  return out;
}
}  // namespace

std::string describe_unexpected(const Value& v) {
  switch (v.type()) {
    case Type::Null: return "null";
    case Type::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Type::Number:
      switch (v.number_kind()) {
        case NumberKind::PosInt: return fmt::format("integer `{}`", v.as_u64_raw());
        case NumberKind::NegInt: return fmt::format("integer `{}`", v.as_i64_raw());
        case NumberKind::Float: {
          // plain_decimal() writes 4.0 as "4", which would look like an integer in the message, so
          // ".0" is added. NaN and the infinities stay bare.
          std::string t = plain_decimal(v.as_f64());
          if (std::isfinite(v.as_f64()) && t.find('.') == std::string::npos) t += ".0";
          return fmt::format("floating point `{}`", t);
        }
      }
      return "number";
    case Type::String: return "string " + debug_quoted(v.as_string());
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "value";
}

namespace {

// Like serde_json: at most 127 containers nested in each other.
constexpr int kMaxDepth = 128;

// Serves one parse. It holds only a view, so the text must outlive it. peek() and advance() do not
// check for the end; callers test at_end() first.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Value document() {
    skip_ws();
    if (at_end()) fail_here("EOF while parsing a value");
    Value v = value(0);
    skip_ws();
    if (!at_end()) {
      // Consuming the stray byte makes the error point at it: "1 2" fails at column 3.
      advance();
      fail_here("trailing characters");
    }
    return v;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t col_ = 0;  // column of the last consumed byte

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  char advance() {
    char c = s_[i_++];
    // After a line feed the column is 0, meaning that nothing of the new line has been consumed
    // yet.
    if (c == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    return c;
  }
  Position here() const { return Position{line_, col_}; }
  [[noreturn]] void fail_here(const std::string& msg) const { throw Error(msg, here()); }
  // serde reports errors on a peeked byte at that byte's column.
  [[noreturn]] void fail_peek(const std::string& msg) {
    // At the end of the text there is no byte to consume, and the position stays on the last one.
    if (!at_end()) advance();
    fail_here(msg);
  }

  void skip_ws() {
    while (!at_end()) {
      char c = peek();
      // These four bytes are the white space of JSON; others, such as a form feed, end the skip
      // and reach the caller as an unexpected byte.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') advance();
      else break;
    }
  }

  // `depth` counts the containers around the value.
  Value value(int depth) {
    // Taken before any byte of the value is consumed, hence the column of the character before it.
    // The end is set by the reader of each kind.
    Position start = here();
    Value v = value_at(depth);
    v.set_begin(start);
    return v;
  }

  // The caller must have skipped white space and ruled out the end of the text, since the first
  // byte is read unchecked.
  Value value_at(int depth) {
    char c = peek();
    // The 128th nested container arrives with depth 127, and 127 + 1 reaches the limit. This
    // bounds the recursion, and with it the stack, whatever the input.
    if ((c == '[' || c == '{') && depth + 1 >= kMaxDepth) fail_peek("recursion limit exceeded");
    switch (c) {
      case 'n':
        literal("null");
        {
          Value v;
          v.set_end(here());
          return v;
        }
      case 't':
        literal("true");
        {
          Value v(true);
          v.set_end(here());
          return v;
        }
      case 'f':
        literal("false");
        {
          Value v(false);
          v.set_end(here());
          return v;
        }
      case '"': {
        Value v(string());
        v.set_end(here());
        return v;
      }
      case '[': return array(depth);
      case '{': return object(depth);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        fail_peek("expected value");
    }
  }

  // Tells a cut word from a wrong one: "nul" ends early, "nux" fails at its third byte. What
  // follows the word is left to the caller, so "nullx" fails as trailing characters.
  void literal(const char* word) {
    std::size_t n = std::strlen(word);
    for (std::size_t k = 0; k < n; ++k) {
      if (at_end()) fail_here("EOF while parsing a value");
      if (peek() != word[k]) fail_peek("expected ident");
      advance();
    }
  }

  // Checks the JSON grammar by hand before converting, because std::from_chars alone would also
  // take forms such as "01" or "1.".
  Value number() {
    std::size_t start = i_;
    bool neg = false;
    if (peek() == '-') {
      neg = true;
      advance();
    }
    if (at_end()) fail_here("EOF while parsing a value");
    bool is_float = false;
    // A leading zero must stand alone before the fraction or exponent; "01" fails at column 2.
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') fail_peek("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    } else {
      fail_peek("invalid number");
    }
    if (!at_end() && peek() == '.') {
      is_float = true;
      advance();
      if (at_end()) fail_here("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) fail_peek("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end()) fail_here("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) fail_peek("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    std::string_view tok = s_.substr(start, i_ - start);
    Value v;
    // An integer that does not fit 64 bits leaves this block without returning and is converted
    // again as a double: 18446744073709551616 becomes 1.8446744073709552e19.
    if (!is_float) {
      if (neg) {
        std::int64_t x = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), x);
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) {
          // "-0" has no integer form: it is the float -0.0.
          v = x == 0 ? Value(-0.0) : Value(x);
          v.set_end(here());
          return v;
        }
      } else {
        std::uint64_t x = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), x);
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) {
          v = Value(x);
          v.set_end(here());
          return v;
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
    // from_chars reports overflow and underflow with the same code and leaves d alone, so strtod
    // tells them apart: 1e400 gives infinity, 1e-400 gives zero. The token is copied because
    // strtod needs a terminating null.
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is refused like serde does.
      if (!std::isinf(std::strtod(std::string(tok).c_str(), nullptr)))
        d = std::strtod(std::string(tok).c_str(), nullptr);
      else fail_here("number out of range");
    } else if (r.ec != std::errc()) {
      fail_here("invalid number");
    }
    if (std::isinf(d)) fail_here("number out of range");
    v = Value(d);
    v.set_end(here());
    return v;
  }

  std::uint32_t hex4() {
    // With fewer than four bytes left the rest is consumed, so the error points at the end of the
    // text. i_ never exceeds the size, so the subtraction cannot wrap.
    if (s_.size() - i_ < 4) {
      while (!at_end()) advance();
      fail_here("EOF while parsing a string");
    }
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = advance();
      // Each digit pushes the earlier ones up by four bits: "00e9" builds 0, 0, 0xE, 0xE9.
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else fail_here("invalid escape");
    }
    return v;
  }

  // Number of bytes of a valid UTF-8 sequence starting at i_, or 0.
  std::size_t utf8_len() const {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
    unsigned char c = b(0);
    std::size_t left = s_.size() - i_;
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // gives 0.
    auto cont = [&](std::size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 are left out, as they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return 0;
      // The second byte is narrowed after some lead bytes: E0 and F0 would otherwise allow
      // overlong forms, ED the surrogates, and F4 code points above U+10FFFF.
      if (c == 0xE0 && b(1) < 0xA0) return 0;
      if (c == 0xED && b(1) > 0x9F) return 0;
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return 0;
      if (c == 0xF0 && b(1) < 0x90) return 0;
      if (c == 0xF4 && b(1) > 0x8F) return 0;
      return 4;
    }
    return 0;
  }

  // Decodes a string value or an object key, starting on its opening quote. Each round copies a
  // plain run, then handles one quote, escape or multi-byte character.
  std::string string() {
    advance();  // opening quote
    std::string out;
    for (;;) {
      // A run of plain ASCII (no quote, backslash, control byte or lead
      // byte) is copied at once; it holds no line feed, so only the column moves.
      std::size_t j = i_;
      while (j < s_.size()) {
        unsigned char d = static_cast<unsigned char>(s_[j]);
        if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
        ++j;
      }
      if (j > i_) {
        out.append(s_.substr(i_, j - i_));
        col_ += static_cast<std::uint32_t>(j - i_);
        i_ = j;
      }
      if (at_end()) fail_here("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return out;
      }
      if (c == '\\') {
        advance();
        if (at_end()) fail_here("EOF while parsing a string");
        char e = advance();
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            std::uint32_t cp = hex4();
            if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (at_end()) fail_here("EOF while parsing a string");
              if (peek() != '\\') fail_peek("unexpected end of hex escape");
              advance();
              if (at_end()) fail_here("EOF while parsing a string");
              if (peek() != 'u') fail_peek("unexpected end of hex escape");
              advance();
              std::uint32_t lo = hex4();
              if (lo < 0xDC00 || lo > 0xDFFF) fail_here("lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            text::append_utf8(out, static_cast<char32_t>(cp));
            break;
          }
          default: fail_here("invalid escape");
        }
        continue;
      }
      if (c < 0x20) {
        advance();
        fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      }
      std::size_t n = utf8_len();
      if (n == 0) {
        advance();
        fail_here("invalid unicode code point");
      }
      out.append(s_.substr(i_, n));
      // advance() runs once per byte because columns count bytes, not characters.
      for (std::size_t k = 0; k < n; ++k) advance();
    }
  }

  Value array(int depth) {
    advance();  // [
    Value v = Value::array();
    skip_ws();
    if (at_end()) fail_here("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      v.set_end(here());
      return v;
    }
    for (;;) {
      skip_ws();
      if (at_end()) fail_here("EOF while parsing a list");
      // The element is complete before it is pushed, so growth of the vector cannot disturb a
      // value still being read.
      v.push(value(depth + 1));
      skip_ws();
      if (at_end()) fail_here("EOF while parsing a list");
      char c = peek();
      if (c == ',') {
        advance();
        // Looking past the comma here separates a trailing comma from a missing element; otherwise
        // "[1,]" would fail as "expected value".
        skip_ws();
        if (at_end()) fail_here("EOF while parsing a value");
        if (peek() == ']') fail_peek("trailing comma");
        continue;
      }
      if (c == ']') {
        advance();
        v.set_end(here());
        return v;
      }
      fail_peek("expected `,` or `]`");
    }
  }

  Value object(int depth) {
    advance();  // {
    Value v = Value::object();
    skip_ws();
    if (at_end()) fail_here("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      v.set_end(here());
      return v;
    }
    for (;;) {
      skip_ws();
      if (at_end()) fail_here("EOF while parsing an object");
      if (peek() != '"') fail_peek("key must be a string");
      std::string key = string();
      // Taken before white space is skipped, so it is the closing quote of the key.
      Position key_end = here();
      skip_ws();
      if (at_end()) fail_here("EOF while parsing an object");
      if (peek() != ':') fail_peek("expected `:`");
      advance();
      skip_ws();
      if (at_end()) fail_here("EOF while parsing a value");
      Value item = value(depth + 1);
      // Appends directly because set() would store an empty key position. Repeated keys are kept.
      v.members().push_back(Member{std::move(key), key_end, std::move(item)});
      skip_ws();
      if (at_end()) fail_here("EOF while parsing an object");
      char c = peek();
      if (c == ',') {
        advance();
        skip_ws();
        if (at_end()) fail_here("EOF while parsing a value");
        if (peek() == '}') fail_peek("trailing comma");
        continue;
      }
      if (c == '}') {
        advance();
        v.set_end(here());
        return v;
      }
      fail_peek("expected `,` or `}`");
    }
  }
};

}  // namespace

// The tree owns its strings, so the text need only live during the call.
Value parse(std::string_view text) { return Parser(text).document(); }

}  // namespace quarvel_platform::json
