#pragma once
// The five leading keys of every pipeline document, shared by the four
// pipeline kinds: one declaration serves them all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/defaults.hpp"

namespace quarvel_seismic::contracts::processing {

struct ProcessingPipelineHeader {
  std::uint32_t schema_version = default_pipeline_schema_version();
  std::uint32_t revision = default_pipeline_revision();
  // Interpreted by no contract; an empty text stays distinct from absent.
  std::optional<std::string> preset_id;
  std::optional<std::string> name;
  std::optional<std::string> description;

  friend bool operator==(const ProcessingPipelineHeader&, const ProcessingPipelineHeader&) = default;
};

// The header's fields for a pipeline record P derived from the header: absent
// keys (and missing trailing array values) take their defaults, null reads as
// absent for the three texts, and every key is always written.
template <typename P>
constexpr auto pipeline_header_fields() {
  using namespace quarvel_platform::json;
  using H = ProcessingPipelineHeader;
  using Text = std::optional<std::string>;
  return field_list(defaulted("schema_version", static_cast<std::uint32_t P::*>(&H::schema_version),
                              &default_pipeline_schema_version),
                    defaulted("revision", static_cast<std::uint32_t P::*>(&H::revision), &default_pipeline_revision),
                    defaulted("preset_id", static_cast<Text P::*>(&H::preset_id)),
                    defaulted("name", static_cast<Text P::*>(&H::name)),
                    defaulted("description", static_cast<Text P::*>(&H::description)));
}

// Writes the five header members of `p` (no json_record on the header itself:
// a derived pipeline would pick it up through the pointer conversion).
template <typename P>
void write_pipeline_header(quarvel_platform::json::Writer& w, const P& p) {
  static constexpr auto fields = pipeline_header_fields<P>();
  quarvel_platform::json::apply_fields(
      [&](const auto&... f) { (quarvel_platform::json::detail::write_field(w, p, f), ...); }, fields);
}

}  // namespace quarvel_seismic::contracts::processing
