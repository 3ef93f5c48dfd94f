#pragma once
// One cell of a well-log document: a number, a text or nothing.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_core::asset {

enum class LasValueKind { Number, Text, Empty };

struct LasEmpty {
  static constexpr bool json_unit = true;
  friend bool operator==(LasEmpty, LasEmpty) { return true; }
};

class LasValue {
 public:
  using Repr = std::variant<double, std::string, LasEmpty>;

  LasValue() noexcept : repr_(LasEmpty{}) {}
  LasValue(double d) noexcept : repr_(d) {}
  template <typename N>
    requires(std::is_arithmetic_v<N> && !std::is_same_v<N, double> && !std::is_same_v<N, bool>)
  LasValue(N n) noexcept : repr_(static_cast<double>(n)) {}
  // A text gives Empty when it has no bytes, Text otherwise (never trimmed).
  LasValue(std::string s);
  LasValue(std::string_view s);
  LasValue(const char* s) : LasValue(std::string_view(s)) {}

  static LasValue number(double d) { return LasValue(d); }
  // Text even when `s` is empty (restoring stored values as they are).
  static LasValue text(std::string s);
  static LasValue empty() { return LasValue(); }

  LasValueKind kind() const { return static_cast<LasValueKind>(repr_.index()); }
  bool is_number() const { return repr_.index() == 0; }
  bool is_text() const { return repr_.index() == 1; }
  bool is_empty() const { return repr_.index() == 2; }
  // The double of a Number; none for Text and Empty.
  std::optional<double> as_f64() const;
  // The text of a Text; null otherwise.
  const std::string* as_text() const { return std::get_if<std::string>(&repr_); }
  bool is_nan() const;
  // Number: shortest round-trip digits, positional, "NaN"/"inf"/"-inf";
  // Text: the text; Empty: "".
  std::string display_string() const;

  const Repr& repr() const { return repr_; }

  // Numbers compare as doubles (NaN never equal), texts byte for byte.
  friend bool operator==(const LasValue& a, const LasValue& b);

 private:
  Repr repr_;
};

constexpr auto json_variant(LasValue::Repr*) {
  using namespace quarvel_platform::json;
  return variant_names<LasValue::Repr>("LasValue", Tagging::External, {"Number", "Text", "Empty"});
}

// {"Number": x}, {"Text": "s"}, "Empty". A stored non-finite number is
// written {"Number": null}; reading that back gives NaN.
void json_write(quarvel_platform::json::Writer& w, const LasValue& v);
LasValue json_read(const quarvel_platform::json::Value& v, LasValue*);
inline std::string json_expected(LasValue*) { return "enum LasValue"; }

}  // namespace quarvel_core::asset
