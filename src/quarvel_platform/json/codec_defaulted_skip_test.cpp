// The `defaulted_skip` field policy, the length reported for a short array
// after defaulted values, and the refusal of a bare name for a record
// alternative of an externally tagged union.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_platform::json {
namespace {

// One member must be given, and two may be left out: an unset `depth` and an empty `notes` both
// disappear from the written object.
struct Anchor {
  std::string kind;
  std::optional<double> depth;
  std::vector<std::string> notes;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// Declaration order sets the order of the written keys and the slots of the array form: in
// `["surface",1.5]` the second value lands in `depth`. Moving a field therefore changes how such
// arrays read.
constexpr auto json_record(Anchor*) {
  return record<Anchor>("Anchor", field("kind", &Anchor::kind), defaulted_skip("depth", &Anchor::depth),
                        defaulted_skip("notes", &Anchor::notes));
}

// With `json_unit` set the alternative has no body, so it is written as the bare name `"tick"` and
// its object form carries null.
struct Tick {
  static constexpr bool json_unit = true;
  friend bool operator==(const Tick&, const Tick&) = default;
};
struct Scale {
  float factor = 0;
  friend bool operator==(const Scale&, const Scale&) = default;
};
// Error messages put `struct` in front of this name, which is why it starts with `variant`.
constexpr auto json_record(Scale*) { return record<Scale>("variant Step::Scale", field("factor", &Scale::factor)); }

using Step = std::variant<Tick, Scale>;
// Names pair with the alternatives of `Step` by position, so both lists must stay in the same
// order.
constexpr auto json_variant(Step*) { return variant_names<Step>("Step", Tagging::External, {"tick", "scale"}); }

// Folds success and failure into one string, so a table row can expect either. `message()` gives
// the error text without line and column.
std::string outcome_anchor(const std::string& text) {
  try {
    return to_compact(from_str<Anchor>(text));
  } catch (const Error& e) {
    return "error: " + e.message();
  }
}

std::string outcome_step(const std::string& text) {
  try {
    return to_compact(from_str<Step>(text));
  } catch (const Error& e) {
    return "error: " + e.message();
  }
}

TEST(CodecDefaultedSkipTest, ReadsDefaultsAndLeavesEmptyValuesOut) {
  // An empty array fails at length 0 because `kind` has no default, though the message counts all
  // 3 declared fields. Null is accepted for `depth`, an optional, but not for `notes`, whose
  // default replaces a missing key and not a null.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"kind":"surface"})", R"({"kind":"surface"})"},
      {R"({"kind":"surface","depth":null,"notes":[]})", R"({"kind":"surface"})"},
      {R"({"kind":"surface","depth":12,"notes":["a"]})", R"({"kind":"surface","depth":12.0,"notes":["a"]})"},
      {R"(["surface"])", R"({"kind":"surface"})"},
      {R"(["surface",1.5])", R"({"kind":"surface","depth":1.5})"},
      {R"([])", "error: invalid length 0, expected struct Anchor with 3 elements"},
      {R"({"kind":"surface","notes":null})", "error: invalid type: null, expected a sequence"},
      {R"({"kind":"a","depth":1,"depth":2})", "error: duplicate field `depth`"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(outcome_anchor(input), expected);
  }
}

struct Versioned {
  std::uint32_t schema_version = 1;
  std::string id;
  std::string name;
};

constexpr auto json_record(Versioned*) {
  return record<Versioned>("Versioned", defaulted("schema_version", &Versioned::schema_version),
                           field("id", &Versioned::id), field("name", &Versioned::name));
}

// For `[]` the default of `schema_version` fills index 0, so the first value without a substitute
// is `id` at index 1, and the reported length is 1. `[7]` stops at the same place, while `[7,"a"]`
// stops at `name`, index 2.
TEST(CodecRecordArrayTest, ShortArrayReportsThePositionOfTheMissingValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "invalid length 1, expected struct Versioned with 3 elements"},
      {"[7]", "invalid length 1, expected struct Versioned with 3 elements"},
      {R"([7,"a"])", "invalid length 2, expected struct Versioned with 3 elements"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    try {
      from_str<Versioned>(input);
      // Reached when nothing was thrown; without it a wrongly accepted input would pass unnoticed.
      ADD_FAILURE() << "read unexpectedly";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), expected);
    }
  }
  EXPECT_EQ(to_compact(from_str<Versioned>(R"([7,"a","b"])")), R"({"schema_version":7,"id":"a","name":"b"})");
}

TEST(CodecExternalVariantTest, BareNameOfRecordAlternativeIsRefused) {
  // `"scale"` and `{"scale":null}` both lack a body but fail with different messages: the first at
  // the union, the second when the record meets null.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("tick")", R"("tick")"},
      {R"({"tick":null})", R"("tick")"},
      {R"({"scale":{"factor":2}})", R"({"scale":{"factor":2.0}})"},
      {R"({"scale":[2]})", R"({"scale":{"factor":2.0}})"},
      {R"("scale")", "error: invalid type: unit variant, expected struct variant"},
      {R"({"scale":null})", "error: invalid type: null, expected struct variant Step::Scale"},
      {R"({"scale":[]})", "error: invalid length 0, expected struct variant Step::Scale with 1 element"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(outcome_step(input), expected);
  }
}

}  // namespace
}  // namespace quarvel_platform::json
