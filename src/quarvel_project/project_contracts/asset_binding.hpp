#pragma once
// The well binding of an import: which well and wellbore it writes into,
// whatever the source says about itself. Values are carried unchanged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_project::project_contracts {

struct AssetBindingInput {
  std::string well_name;
  std::string wellbore_name;
  std::optional<std::string> uwi;
  std::optional<std::string> api;
  std::vector<std::string> operator_aliases;
  friend bool operator==(const AssetBindingInput&, const AssetBindingInput&) = default;
};

// `uwi` and `api` are written as null when absent; `operator_aliases` is
// required on reading (an empty array is allowed).
constexpr auto json_record(AssetBindingInput*) {
  using namespace quarvel_platform::json;
  using R = AssetBindingInput;
  return record<R>("AssetBindingInput", field("well_name", &R::well_name), field("wellbore_name", &R::wellbore_name),
                   optional("uwi", &R::uwi), optional("api", &R::api), field("operator_aliases", &R::operator_aliases));
}

// Reads a binding document; a failure is the Serialization kind of LasError
// with the reader's message and position.
AssetBindingInput parse_asset_binding(std::string_view text);

}  // namespace quarvel_project::project_contracts
