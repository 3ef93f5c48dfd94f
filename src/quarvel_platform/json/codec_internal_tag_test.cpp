// The `defaulted_key` field policy, and the array form and repeated tag of an
// internally tagged union.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_platform::json {
namespace {
namespace codec_internal_tag_test {

struct Curve {
  std::string name;
  std::map<std::string, double> params;
  std::vector<double> values;
  friend bool operator==(const Curve&, const Curve&) = default;
};

// `defaulted_key` covers a missing object key and still writes the member when it is empty, so
// `params` comes out as `{}` where `defaulted_skip` would drop it.
constexpr auto json_record(Curve*) {
  return record<Curve>("Curve", field("name", &Curve::name), defaulted_key("params", &Curve::params),
                       field("values", &Curve::values));
}

struct Rows {
  std::vector<int> rows;
  friend bool operator==(const Rows&, const Rows&) = default;
};
constexpr auto json_record(Rows*) { return record<Rows>("variant Payload::Rows", field("rows", &Rows::rows)); }

// A unit alternative contributes no keys of its own, so its object holds just the tag, and other
// keys in the input are ignored.
struct Empty {
  static constexpr bool json_unit = true;
  friend bool operator==(const Empty&, const Empty&) = default;
};

using Payload = std::variant<Rows, Empty>;
// Internal tagging puts the alternative's name in the same object as its fields, here under the
// key `kind`, which is written first wherever it stood in the input.
constexpr auto json_variant(Payload*) {
  return variant_names<Payload>("Payload", Tagging::Internal, {"rows", "empty"});
}

template <typename T>
std::string outcome(const std::string& text) {
  try {
    return to_compact(from_str<T>(text));
  } catch (const Error& e) {
    return "error: " + e.message();
  }
}

TEST(CodecDefaultedKeyTest, MissingKeyDefaultsButArrayFormNeedsTheElement) {
  // The array form never skips a slot: in `["a",[2]]` the list is taken for `params` and refused
  // as a map. `["a"]` stops at index 1 for the same reason, since the default does not apply
  // there.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name":"a","values":[1]})", R"({"name":"a","params":{},"values":[1.0]})"},
      {R"({"name":"a","params":{"z":1,"b":2},"values":[]})", R"({"name":"a","params":{"b":2.0,"z":1.0},"values":[]})"},
      {R"({"name":"a","params":null,"values":[]})", "error: invalid type: null, expected a map"},
      {R"(["a",{},[2]])", R"({"name":"a","params":{},"values":[2.0]})"},
      {R"(["a",[2]])", "error: invalid type: sequence, expected a map"},
      {R"(["a"])", "error: invalid length 1, expected struct Curve with 3 elements"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(outcome<Curve>(input), expected) << input;
}

TEST(CodecInternalTagTest, ReadsObjectAndArrayFormsAndRefusesARepeatedTag) {
  // In the array form the first element is the tag and the rest is the body. `["rows"]` thus
  // leaves a body of length 0 where 1 element is needed, while `[]` has no tag at all and fails as
  // the union. A second `kind` is refused even if it repeats the same value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"rows":[1],"kind":"rows"})", R"({"kind":"rows","rows":[1]})"},
      {R"({"kind":"empty","extra":1})", R"({"kind":"empty"})"},
      {R"(["rows",[1,2]])", R"({"kind":"rows","rows":[1,2]})"},
      {R"(["empty"])", R"({"kind":"empty"})"},
      {R"(["rows"])", "error: invalid length 0, expected struct variant Payload::Rows with 1 element"},
      {R"([])", "error: invalid length 0, expected internally tagged enum Payload"},
      {R"([0,[1]])", "error: invalid type: integer `0`, expected variant identifier"},
      {R"(["Rows",[1]])", "error: unknown variant `Rows`, expected `rows` or `empty`"},
      {R"({"kind":"rows","kind":"rows","rows":[]})", "error: duplicate field `kind`"},
      {R"({"rows":[]})", "error: missing field `kind`"},
      {R"({"kind":"rows"})", "error: missing field `rows`"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(outcome<Payload>(input), expected) << input;
}

}  // namespace codec_internal_tag_test
}  // namespace
}  // namespace quarvel_platform::json
