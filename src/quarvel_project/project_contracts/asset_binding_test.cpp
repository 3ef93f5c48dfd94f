/*
 * Checks the binding document in both directions: the exact text written, a round trip, and
 * reading of good and bad input. Error texts are compared in full, so a change in the codec's
 * wording or positions shows up here too.
 */
#include "quarvel_project/project_contracts/asset_binding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_core/error.hpp"

namespace quarvel_project::project_contracts {
namespace {

TEST(AssetBindingDocument, MinimalBindingReadsAndWritesNullIdentifiers) {
  // Both identifiers are left out of the input and read as absent; writing then gives null, so the
  // output has keys the input lacked.
  auto b = parse_asset_binding(R"({"well_name":"W-1","wellbore_name":"WB","operator_aliases":[]})");
  EXPECT_EQ(b, (AssetBindingInput{"W-1", "WB", std::nullopt, std::nullopt, {}}));
  EXPECT_EQ(quarvel_platform::json::to_pretty(b),
            "{\n  \"well_name\": \"W-1\",\n  \"wellbore_name\": \"WB\",\n  \"uwi\": null,\n  \"api\": null,\n"
            "  \"operator_aliases\": []\n}");
  // Blanks, an empty wellbore name and an empty alias must all come through untouched, as nothing
  // is trimmed or rejected.
  AssetBindingInput full{" A ", "", "UWI-1", "42-001", {"", "Op"}};
  EXPECT_EQ(quarvel_platform::json::to_compact(full),
            R"({"well_name":" A ","wellbore_name":"","uwi":"UWI-1","api":"42-001","operator_aliases":["","Op"]})");
  EXPECT_EQ(parse_asset_binding(quarvel_platform::json::to_compact(full)), full);
}

TEST(AssetBindingDocument, ReadingCases) {
  struct Case {
    const char* what;
    const char* text;
    // Absent when the text must fail; only then is `error` compared.
    std::optional<AssetBindingInput> want;
    std::string error;
  };
  // Columns start at 1 and mark the last character read. The object without aliases is 37
  // characters long and fails at its closing brace, where the missing key becomes certain; the
  // repeated key fails at its own closing quote, column 28. In the array form values go by field
  // order, so null in third place is the uwi.
  std::vector<Case> cases = {
      {"keys in any order, uwi null, unknown nested key skipped",
       R"({"operator_aliases":["x"],"extra":{"a":[1,{"b":null}]},"uwi":null,"wellbore_name":"B","api":"7","well_name":"A"})",
       AssetBindingInput{"A", "B", std::nullopt, "7", {"x"}}, ""},
      {"array form", R"(["A","B",null,"9",[]])", AssetBindingInput{"A", "B", std::nullopt, "9", {}}, ""},
      {"names kept unchanged", R"({"well_name":"  ","wellbore_name":" b ","operator_aliases":[]})",
       AssetBindingInput{"  ", " b ", std::nullopt, std::nullopt, {}}, ""},
      {"no operator aliases", R"({"well_name":"A","wellbore_name":"B"})", std::nullopt,
       "Serialization error: missing field `operator_aliases` at line 1 column 37"},
      {"capitalised key is not the well name", R"({"Well_Name":"A","wellbore_name":"B","operator_aliases":[]})",
       std::nullopt, "Serialization error: missing field `well_name` at line 1 column 59"},
      {"uwi as a number", R"({"well_name":"A","wellbore_name":"B","uwi":5,"operator_aliases":[]})", std::nullopt,
       "Serialization error: invalid type: integer `5`, expected a string at line 1 column 44"},
      {"repeated key", R"({"well_name":"A","well_name":"B"})", std::nullopt,
       "Serialization error: duplicate field `well_name` at line 1 column 28"},
      {"neither object nor array", R"("A")", std::nullopt,
       "Serialization error: invalid type: string \"A\", expected struct AssetBindingInput at line 1 column 3"},
      {"short array", R"(["A","B"])", std::nullopt,
       "Serialization error: invalid length 2, expected struct AssetBindingInput with 5 elements at line 1 column 9"},
      {"aliases null", R"({"well_name":"A","wellbore_name":"B","operator_aliases":null})", std::nullopt,
       "Serialization error: invalid type: null, expected a sequence at line 1 column 60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.want) {
      EXPECT_EQ(parse_asset_binding(c.text), *c.want);
      continue;
    }
    try {
      parse_asset_binding(c.text);
      // Reached only if parsing did not throw; it records the failure without throwing, so the
      // handler below is not entered.
      ADD_FAILURE() << "no error";
    } catch (const quarvel_core::LasError& e) {
      EXPECT_EQ(e.kind(), quarvel_core::LasErrorKind::Serialization);
      EXPECT_EQ(e.display(), c.error);
    }
  }
}

}  // namespace
}  // namespace quarvel_project::project_contracts
