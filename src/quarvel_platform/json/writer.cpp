/*
 * Turns a sequence of value, key and begin/end calls into JSON text or, in the tree layout, into a
 * Value. Text values pass through before_value(), which hands a full block to the sink and sets
 * commas and line breaks from the innermost Frame, and are then appended to out_. Tree values
 * leave out_ alone and meet in tree_put(), which hangs them on the innermost open container. Begin
 * and end calls must pair up, since an end call takes the top of a stack, and inside an object a
 * key comes before its value.
 */
#include "quarvel_platform/json/writer.hpp"

#include <cmath>
#include <cstring>

#include "quarvel_platform/json/number_format.hpp"

namespace quarvel_platform::json {

void append_escaped(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Unsigned, so that bytes of 0x80 and up, as in UTF-8, do not compare below 0x20 where char is
    // signed; they pass through unchanged.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          // Two hex digits are enough below 0x20: 0x1f takes hex[1] and hex[15] and ends in 001f.
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

Writer::Writer(Layout layout, FloatStyle style) : layout_(layout), style_(style) {}

Writer::Writer(Layout layout, FloatStyle style, Sink& sink) : layout_(layout), style_(style), sink_(&sink) {
  // A full block waits for the next value or key, so it overshoots kBlockBytes; the extra quarter,
  // 16 KiB, takes that overshoot before the string must grow.
  out_.reserve(kBlockBytes + kBlockBytes / 4);
}

// Without a sink the text stays in out_ for text() and take_text(). Comma state lives in the
// frames, so emptying out_ between values does not disturb the separators.
void Writer::flush() {
  if (sink_ == nullptr || out_.empty()) return;
  sink_->write(out_);
  out_.clear();
}

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
}

void Writer::before_value() {
  maybe_flush();
  if (after_key_) {
    // key() has already written the comma, line break and colon, so this one value follows
    // directly.
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (!f.empty) out_.push_back(',');
  f.empty = false;
  if (layout_ == Layout::Pretty) newline_indent();
}

// An object takes the newest pending key. For {"e":{"f":null}} the null takes f, and the closed
// inner object then takes e.
void Writer::tree_put(Value v) {
  if (tree_stack_.empty()) {
    tree_root_ = std::move(v);
    return;
  }
  Value& top = tree_stack_.back();
  if (top.is_object()) {
    top.set(std::move(tree_keys_.back()), std::move(v));
    tree_keys_.pop_back();
  } else {
    top.push(std::move(v));
  }
}

void Writer::null() {
  if (layout_ == Layout::Tree) return tree_put(Value());
  before_value();
  raw("null");
}

void Writer::boolean(bool b) {
  if (layout_ == Layout::Tree) return tree_put(Value(b));
  before_value();
  raw(b ? "true" : "false");
}

void Writer::f64(double d) {
  // JSON has no NaN or infinity, so the tree holds a null for them.
  if (layout_ == Layout::Tree) return tree_put(std::isfinite(d) ? Value(d) : Value());
  before_value();
  append_f64(out_, d, style_);
}

void Writer::f32(float f) {
  if (layout_ == Layout::Tree) return tree_put(std::isfinite(f) ? Value(static_cast<double>(f)) : Value());
  before_value();
  append_f32(out_, f, style_);
}

void Writer::i64(std::int64_t i) {
  if (layout_ == Layout::Tree) return tree_put(Value(i));
  before_value();
  raw(std::to_string(i));
}

void Writer::u64(std::uint64_t u) {
  if (layout_ == Layout::Tree) return tree_put(Value(u));
  before_value();
  raw(std::to_string(u));
}

void Writer::string(std::string_view s) {
  if (layout_ == Layout::Tree) return tree_put(Value(s));
  before_value();
  append_escaped(out_, s);
}

void Writer::begin_object() {
  if (layout_ == Layout::Tree) {
    tree_stack_.push_back(Value::object());
    return;
  }
  before_value();
  out_.push_back('{');
  stack_.push_back(Frame{true});
}

// Needs an open object: the text path reads the top frame, and the tree path leaves the key
// waiting for tree_put().
void Writer::key(std::string_view k) {
  if (layout_ == Layout::Tree) {
    tree_keys_.emplace_back(k);
    return;
  }
  maybe_flush();
  Frame& f = stack_.back();
  if (!f.empty) out_.push_back(',');
  f.empty = false;
  if (layout_ == Layout::Pretty) newline_indent();
  append_escaped(out_, k);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  if (layout_ == Layout::Tree) {
    // Popped before it is put, so that tree_put() sees the parent, or sets the root when no
    // container is left open.
    Value v = std::move(tree_stack_.back());
    tree_stack_.pop_back();
    return tree_put(std::move(v));
  }
  bool empty = stack_.back().empty;
  // The frame goes before the line break, so the closing brace lines up at the parent's depth.
  stack_.pop_back();
  if (!empty && layout_ == Layout::Pretty) newline_indent();
  out_.push_back('}');
}

void Writer::begin_array() {
  if (layout_ == Layout::Tree) {
    tree_stack_.push_back(Value::array());
    return;
  }
  before_value();
  out_.push_back('[');
  stack_.push_back(Frame{false});
}

void Writer::end_array() {
  if (layout_ == Layout::Tree) {
    Value v = std::move(tree_stack_.back());
    tree_stack_.pop_back();
    return tree_put(std::move(v));
  }
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty && layout_ == Layout::Pretty) newline_indent();
  out_.push_back(']');
}

// Replays a stored tree through the public calls, recursing once per nesting level, so layout and
// escapes match direct writing.
void Writer::value(const Value& v) {
  switch (v.type()) {
    case Type::Null: return null();
    case Type::Bool: return boolean(v.as_bool());
    case Type::Number:
      switch (v.number_kind()) {
        case NumberKind::PosInt: return u64(v.as_u64_raw());
        case NumberKind::NegInt: return i64(v.as_i64_raw());
        case NumberKind::Float: return f64(v.as_f64());
      }
      return;
    case Type::String: return string(v.as_string());
    case Type::Array:
      begin_array();
      for (const auto& item : v.items()) value(item);
      return end_array();
    case Type::Object:
      begin_object();
      for (const auto& m : v.members()) {
        key(m.key);
        value(m.value);
      }
      return end_object();
  }
}

void Writer::byte_array(const std::uint8_t* data, std::size_t n) {
  if (layout_ == Layout::Tree) {
    begin_array();
    for (std::size_t i = 0; i < n; ++i) u64(data[i]);
    return end_array();
  }
  before_value();
  if (n == 0) {
    raw("[]");
    return;
  }
  // Arrays of millions of bytes: each element is written through a raw
  // pointer into room made once, not appended piece by piece.
  const bool pretty = layout_ == Layout::Pretty;
  // No frame is pushed for this array, so its elements sit one level deeper than the stack says.
  const std::size_t indent = (stack_.size() + 1) * 2;
  const std::size_t at = out_.size();
  // An upper bound: one for the bracket, then per element a comma and three digits, plus a line
  // break and the indent in pretty form. Two compact bytes get room for 9, while [0,255 uses 6.
  out_.resize(at + 1 + n * (pretty ? indent + 5 : 4));
  char* p = out_.data() + at;
  *p++ = '[';
  for (std::size_t i = 0; i < n; ++i) {
    if (i) *p++ = ',';
    if (pretty) {
      *p++ = '\n';
      for (std::size_t k = 0; k < indent; ++k) *p++ = ' ';
    }
    const unsigned b = data[i];
    // No leading zeros: 7 gives one digit, and 105 gives 1, then (105 / 10) % 10 = 0, then 5.
    if (b >= 100) *p++ = static_cast<char>('0' + b / 100);
    if (b >= 10) *p++ = static_cast<char>('0' + (b / 10) % 10);
    *p++ = static_cast<char>('0' + b % 10);
  }
  // Cuts off the room that shorter numbers left unused.
  out_.resize(static_cast<std::size_t>(p - out_.data()));
  if (layout_ == Layout::Pretty) newline_indent();
  out_.push_back(']');
}

void Writer::f32le_array(const float* data, std::size_t n) {
  std::vector<std::uint8_t> bytes(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &data[i], 4);
    // Shifting puts the low byte first whatever the host's byte order: 1.0f is 0x3f800000 and
    // gives 0, 0, 128, 63.
    for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
  byte_array(bytes.data(), bytes.size());
}

void Writer::f64le_array(const double* data, std::size_t n) {
  std::vector<std::uint8_t> bytes(n * 8);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &data[i], 8);
    for (int k = 0; k < 8; ++k) bytes[i * 8 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
  byte_array(bytes.data(), bytes.size());
}

// Moves the root out, so take it once, after the outermost container has closed and tree_put() has
// set it.
Value Writer::take_value() { return std::move(tree_root_); }

}  // namespace quarvel_platform::json
