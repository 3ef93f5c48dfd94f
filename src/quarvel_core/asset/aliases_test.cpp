/*
 * Checks the alias, index kind and depth unit lookups with tables of inputs and expected results,
 * and the JSON form of an alias. The rows pair accepted spellings with near misses, so loosening
 * the match to prefixes or suffixes would fail here. Each loop streams its input into the
 * assertion, which names the failing row.
 */
#include "quarvel_core/asset/aliases.hpp"

#include <gtest/gtest.h>

namespace json = quarvel_platform::json;
using namespace quarvel_core::asset;

// "GR:1" and "GR_EDTC" must give no name although both begin with "GR". The name and the hint are
// independent: "GR_EDTC" with "GAPI" still yields the hint "gapi".
TEST(CanonicalAlias, NamesAndUnitHints) {
  struct Case {
    std::string mnemonic, unit;
    std::optional<std::string> name, hint;
  } cases[] = {
      {" gr ", " GAPI ", "gamma_ray", "gapi"},
      {"GR:1", "", std::nullopt, std::nullopt},
      {"GR_EDTC", "GAPI", std::nullopt, "gapi"},
      {"rhob", "G/C3", "bulk_density", "g/c3"},
      {"   ", "   ", std::nullopt, std::nullopt},
      {"DEPT", "M", "depth", "m"},
      {"depth", "", "depth", std::nullopt},
      {"ETIM", "S", "time", "s"},
      {"GR1AX", "", "gamma_ray", std::nullopt},
      {"BDCX", "", "bulk_density", std::nullopt},
      {"CNL", "", "neutron_porosity", std::nullopt},
      {"DTCO", "", "sonic", std::nullopt},
      {"DTSM", "", "shear_sonic", std::nullopt},
      {"P_VEL", "", "p_velocity", std::nullopt},
      {"S_VEL", "", "s_velocity", std::nullopt},
      {"SPBL", "", "spontaneous_potential", std::nullopt},
      {"RESD", "", "deep_resistivity", std::nullopt},
      {"ILM", "", "medium_resistivity", std::nullopt},
      {"RX0", "", "shallow_resistivity", std::nullopt},
      {"RXO", "", "shallow_resistivity", std::nullopt},
      {"ÉGR", "", std::nullopt, std::nullopt},
      {"DT", "Us/Ft", "sonic", "us/ft"},
  };
  for (const auto& c : cases) {
    CanonicalAlias a = derive_canonical_alias(c.mnemonic, c.unit);
    EXPECT_EQ(a.mnemonic, c.name) << c.mnemonic;
    EXPECT_EQ(a.unit_hint, c.hint) << c.unit;
  }
}

// An absent hint is written as an explicit null, while reading accepts a missing key and ignores
// the unknown key "other".
TEST(CanonicalAlias, JsonWritesNullsAndReadsMissingKeysAsNull) {
  EXPECT_EQ(json::to_compact(derive_canonical_alias("GR", "")), R"({"mnemonic":"gamma_ray","unit_hint":null})");
  EXPECT_EQ(json::from_str<CanonicalAlias>("{}"), CanonicalAlias{});
  EXPECT_EQ(json::from_str<CanonicalAlias>(R"({"unit_hint":"m","other":1})"), (CanonicalAlias{std::nullopt, "m"}));
}

// "DEPT:1" is Unknown because a session suffix is not stripped, which is why callers must pass the
// original mnemonic.
TEST(IndexKind, FromMnemonic) {
  struct Case {
    std::string m;
    IndexKind kind;
  } cases[] = {{"DEPT", IndexKind::Depth},    {"depth", IndexKind::Depth}, {" DEPTH ", IndexKind::Depth},
               {"etim", IndexKind::Time},     {"TIME", IndexKind::Time},   {"MD", IndexKind::Unknown},
               {"DEPT:1", IndexKind::Unknown}};
  for (const auto& c : cases) EXPECT_EQ(derive_index_kind(c.m), c.kind) << c.m;
}

// A correctly encoded Cyrillic em is refused while its mis-decoded bytes give "M"; only the latter
// is in the table.
TEST(DepthUnit, Normalisation) {
  struct Case {
    std::optional<std::string> unit;
    std::optional<std::string> out;
  } cases[] = {
      {" feet ", "FT"},
      {"m", "M"},
      {"0.1in", ".1IN"},
      {".1INCH", ".1IN"},
      {"F", "FT"},
      {"metres", "M"},
      {"ft/s", std::nullopt},
      {"US_FT", std::nullopt},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"\xD0\xBC", std::nullopt},  // Cyrillic em
      {"\xC3\x90\xC2\xBC", "M"},   // its UTF-8 bytes read as windows-1252
      {" \xC3\x90\xC2\xBC\xC3\x90\xC2\xB5\xC3\x91\xE2\x80\x9A\xC3\x90\xC2\xB5\xC3\x91\xE2\x82\xAC ", "M"},
  };
  for (const auto& c : cases) {
    // Stays empty for a row without a unit, so that none and "" are tested as separate inputs.
    // Otherwise it views the string held in `cases`, which outlives the call.
    std::optional<std::string_view> in;
    if (c.unit) in = *c.unit;
    EXPECT_EQ(normalized_depth_unit(in), c.out) << c.unit.value_or("<none>");
  }
}
