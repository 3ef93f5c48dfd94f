#pragma once
// A JSON document tree that keeps what the strict readers need: object members
// in order (duplicates are kept, so a record reader can refuse them), the
// lexical kind of each number, and where each value ends in the source text.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel_platform::json {

// Line and column of the last character of a token, both counted from 1;
// line 0 means "no position" (a value built in memory).
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool known() const { return line != 0; }
};

// Every failure of reading, decoding or writing JSON. `message()` is the text
// without the position; `what()` carries " at line L column C" when known.
class Error : public std::runtime_error {
 public:
  explicit Error(std::string message);
  Error(std::string message, Position where);
  const std::string& message() const { return message_; }
  Position position() const { return where_; }

 private:
  std::string message_;
  Position where_;
};

enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

// How a number was written: an integer without sign, a negative integer, or
// anything with a fraction, an exponent or out of the 64-bit integer range.
enum class NumberKind : std::uint8_t { PosInt, NegInt, Float };

struct Member;

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t);
  Value(bool b);
  Value(double d);
  Value(std::int64_t i);
  Value(std::uint64_t u);
  Value(int i);
  Value(unsigned u);
  Value(long long i);
  Value(unsigned long long u);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  // The destructor and the copies out of line: they walk the tree's vectors
  // of values and members, code that every source holding a Value would
  // otherwise compile again.
  ~Value();
  Value(const Value&);
  Value& operator=(const Value&);
  Value(Value&&) noexcept = default;
  Value& operator=(Value&&) noexcept = default;

  static Value array();
  static Value object();

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::Null; }
  bool is_bool() const { return type_ == Type::Bool; }
  bool is_number() const { return type_ == Type::Number; }
  bool is_string() const { return type_ == Type::String; }
  bool is_array() const { return type_ == Type::Array; }
  bool is_object() const { return type_ == Type::Object; }

  bool as_bool() const { return bool_; }
  NumberKind number_kind() const { return kind_; }
  double as_f64() const;                             // any number, widened
  std::int64_t as_i64_raw() const { return i64_; }   // NegInt (and PosInt <= i64 max)
  std::uint64_t as_u64_raw() const { return u64_; }  // PosInt
  const std::string& as_string() const { return str_; }
  std::string& as_string() { return str_; }

  // Arrays.
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  Value& push(Value v);

  // Objects, members in insertion order.
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }
  // Appends a member (no duplicate check: the tree keeps what it was given).
  Value& set(std::string key, Value v);
  // First member with the key, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  Position end() const { return end_; }
  void set_end(Position p) { end_ = p; }
  // Where the value begins: the line, and the column of the last character
  // before it (0 at the start of a line). A reader refusing an array or an
  // object reports this position, as it has not consumed the value.
  Position begin() const { return begin_; }
  void set_begin(Position p) { begin_ = p; }

  // Structural equality (numbers compare by value and kind-insensitively).
  friend bool operator==(const Value& a, const Value& b);

 private:
  Type type_ = Type::Null;
  NumberKind kind_ = NumberKind::PosInt;
  bool bool_ = false;
  double f64_ = 0.0;
  std::int64_t i64_ = 0;
  std::uint64_t u64_ = 0;
  std::string str_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  Position end_;
  Position begin_;
};

struct Member {
  std::string key;
  Position key_end;
  Value value;
};

// The constructor bodies stand here, after `Member` is complete: clang
// instantiates the member vectors' destructors inside an inline body.
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : type_(Type::Bool), bool_(b) {}
inline Value::Value(double d) : type_(Type::Number), kind_(NumberKind::Float), f64_(d) {}
inline Value::Value(int i) : Value(static_cast<std::int64_t>(i)) {}
inline Value::Value(unsigned u) : Value(static_cast<std::uint64_t>(u)) {}
inline Value::Value(long long i) : Value(static_cast<std::int64_t>(i)) {}
inline Value::Value(unsigned long long u) : Value(static_cast<std::uint64_t>(u)) {}
inline Value::Value(std::string s) : type_(Type::String), str_(std::move(s)) {}
inline Value::Value(std::string_view s) : type_(Type::String), str_(s) {}
inline Value::Value(const char* s) : type_(Type::String), str_(s) {}
inline Value Value::array() {
  Value v;
  v.type_ = Type::Array;
  return v;
}
inline Value Value::object() {
  Value v;
  v.type_ = Type::Object;
  return v;
}

// Parses one JSON document (RFC 8259, nothing more: no comments, no trailing
// commas, no NaN); white space may surround it. Errors carry the position.
Value parse(std::string_view text);

// The serde-style description of a value's kind, used in "invalid type"
// messages: null, boolean `true`, integer `5`, floating point `1.5`,
// string "x", sequence, map.
std::string describe_unexpected(const Value& v);

}  // namespace quarvel_platform::json
