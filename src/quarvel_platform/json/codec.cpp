/*
 * Builds the error texts shared by the codec templates and throws them as Error with a position.
 * Type and value refusals derive the position from the refused Value; the others take it from the
 * caller, which knows the key or the container's end.
 */
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_platform::json {

namespace {
// serde_json refuses an array or an object before consuming it, and any other
// value after.
Position refusal_position(const Value& v) {
  // An array or object whose beginning is not known is reported at its end, like a scalar.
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

void detail::throw_duplicate_field(std::string_view key, Position where) {
  throw Error(fmt::format("duplicate field `{}`", key), where);
}

void detail::throw_missing_field(std::string_view name, Position where) {
  throw Error(fmt::format("missing field `{}`", name), where);
}

void detail::throw_unknown_field(std::string_view key, Position where, const std::string_view* names, std::size_t n) {
  // No names needs its own wording here, since expected_one_of would speak of variants.
  std::string expected = n == 0 ? std::string("there are no fields") : expected_one_of(names, n);
  throw Error(fmt::format("unknown field `{}`, {}", key, expected), where);
}

void detail::throw_short_record(std::size_t got, std::string_view name, std::size_t n, Position where) {
  // A count of 1 drops the plural: got 0, name Curve and n 1 give "invalid length 0, expected
  // struct Curve with 1 element".
  throw Error(fmt::format("invalid length {}, expected struct {} with {} element{}", got, name, n, n == 1 ? "" : "s"),
              where);
}

}  // namespace quarvel_platform::json
