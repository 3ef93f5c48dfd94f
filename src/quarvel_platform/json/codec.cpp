#include "quarvel_platform/json/codec.hpp"

namespace quarvel_platform::json {

namespace {
// serde_json refuses an array or an object before consuming it, and any other
// value after.
Position refusal_position(const Value& v) {
  if ((v.is_array() || v.is_object()) && v.begin().known()) return v.begin();
  return v.end();
}
}  // namespace

void throw_invalid_type(const Value& v, std::string_view expected) {
  throw Error(fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected), refusal_position(v));
}

void throw_invalid_value(const Value& v, std::string_view expected) {
  throw Error(fmt::format("invalid value: {}, expected {}", describe_unexpected(v), expected), refusal_position(v));
}

std::string expected_one_of(const std::string_view* names, std::size_t n) {
  if (n == 0) return "there are no variants";
  if (n == 1) return fmt::format("expected `{}`", names[0]);
  if (n == 2) return fmt::format("expected `{}` or `{}`", names[0], names[1]);
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

void throw_unknown_variant(const std::string& got, Position where, const std::string_view* names, std::size_t n) {
  throw Error(fmt::format("unknown variant `{}`, {}", got, expected_one_of(names, n)), where);
}

}  // namespace quarvel_platform::json
