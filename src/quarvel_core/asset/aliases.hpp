#pragma once
// Fixed vocabularies for free-form curve names and units: canonical curve
// families, the kind of an index and normalised depth units. Whole names
// only: no prefix, pattern or fuzzy matching.

#include <optional>
#include <string>
#include <string_view>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_core::asset {

struct CanonicalAlias {
  std::optional<std::string> mnemonic;   // canonical family name, e.g. "gamma_ray"
  std::optional<std::string> unit_hint;  // trimmed unit in ASCII lower case

  friend bool operator==(const CanonicalAlias&, const CanonicalAlias&) = default;
};

constexpr auto json_record(CanonicalAlias*) {
  using namespace quarvel_platform::json;
  return record<CanonicalAlias>("CanonicalAlias", optional("mnemonic", &CanonicalAlias::mnemonic),
                                optional("unit_hint", &CanonicalAlias::unit_hint));
}

// Callers pass an original mnemonic (never a session one) and its unit.
CanonicalAlias derive_canonical_alias(std::string_view mnemonic, std::string_view unit);
IndexKind derive_index_kind(std::string_view mnemonic);
// "FT", "M" or ".1IN"; none for any other form.
std::optional<std::string> normalized_depth_unit(std::optional<std::string_view> unit);

}  // namespace quarvel_core::asset
