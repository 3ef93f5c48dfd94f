#pragma once
// Streaming JSON writer: records write themselves member by member, so large
// sample arrays never become a tree. Pretty form: two-space indentation,
// "key": value, [] and {} when empty. Compact form: no white space at all.
// Tree mode builds a Value instead (a 32-bit float becomes the 64-bit value of
// exactly the same number, as identity seeds need).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/json/value.hpp"

namespace quarvel_platform::json {

enum class Layout { Pretty, Compact, Tree };

// Where a text layout's bytes go as they are written, block by block, so a
// document of many megabytes never sits whole in memory.
class Sink {
 public:
  virtual void write(std::string_view bytes) = 0;

 protected:
  ~Sink() = default;
};

class Writer {
 public:
  explicit Writer(Layout layout = Layout::Pretty, FloatStyle style = FloatStyle::Ordinary);
  // A text layout that hands its text to `sink` whenever a block has gathered
  // (between values), and the rest on flush().
  Writer(Layout layout, FloatStyle style, Sink& sink);

  void null();
  void boolean(bool b);
  void f64(double d);
  void f32(float f);
  void i64(std::int64_t i);
  void u64(std::uint64_t u);
  void string(std::string_view s);
  void value(const Value& v);

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  // An array of byte values 0..255, the `_f32le`/`_f64le` form of samples.
  void byte_array(const std::uint8_t* data, std::size_t n);
  void f32le_array(const float* data, std::size_t n);
  void f64le_array(const double* data, std::size_t n);

  Layout layout() const { return layout_; }
  FloatStyle float_style() const { return style_; }

  // Bytes written after the document, as they are (a final newline).
  void raw_tail(std::string_view s) { out_.append(s); }
  // Hands the text gathered so far to the sink (with a sink).
  void flush();

  // The text written so far (text layouts), or not yet handed to the sink.
  const std::string& text() const { return out_; }
  std::string take_text() { return std::move(out_); }
  // The value built (tree layout).
  Value take_value();

 private:
  struct Frame {
    bool is_object;
    bool empty = true;
  };
  void before_value();
  void newline_indent();
  void raw(std::string_view s) { out_.append(s); }
  void tree_put(Value v);
  void maybe_flush() {
    if (sink_ != nullptr && out_.size() >= kBlockBytes) flush();
  }

  // Small enough to stay in cache, large enough that writes are few.
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  Layout layout_;
  FloatStyle style_;
  Sink* sink_ = nullptr;
  std::string out_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
  // tree layout
  std::vector<Value> tree_stack_;
  std::vector<std::string> tree_keys_;
  Value tree_root_;
};

// Writes `s` as a JSON string: escapes only ", \ and control characters.
void append_escaped(std::string& out, std::string_view s);

}  // namespace quarvel_platform::json
