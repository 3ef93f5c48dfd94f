/*
 * Reads and writes a parameter value as a JSON object with one key, the variant's name, and gives
 * typed access to what it holds.
 */
#include "quarvel_compute/functions/records.hpp"

#include <array>

namespace quarvel_compute::functions {

namespace json = quarvel_platform::json;

namespace {
// The order must match the alternatives of the payload variant: the writer indexes this table with
// the variant's index, and the reader switches on the position found here.
constexpr std::array<std::string_view, 3> kVariantNames = {"Number", "String", "Boolean"};
}

std::optional<double> ComputeParameterValue::as_f64() const {
  if (const double* d = std::get_if<0>(&payload_)) return *d;
  return std::nullopt;
}

std::optional<std::string_view> ComputeParameterValue::as_str() const {
  if (const std::string* s = std::get_if<1>(&payload_)) return std::string_view(*s);
  return std::nullopt;
}

std::optional<bool> ComputeParameterValue::as_bool() const {
  if (const bool* b = std::get_if<2>(&payload_)) return *b;
  return std::nullopt;
}

void json_write(json::Writer& w, const ComputeParameterValue& v) {
  w.begin_object();
  // For Boolean(true) the index is 2, so the result is {"Boolean":true}.
  w.key(kVariantNames[v.payload_.index()]);
  std::visit([&](const auto& x) { json::write(w, x); }, v.payload_);
  w.end_object();
}

ComputeParameterValue json_read(const json::Value& v, ComputeParameterValue*) {
  auto index_of = [](const std::string& name, json::Position where) -> std::size_t {
    for (std::size_t i = 0; i < kVariantNames.size(); ++i)
      if (kVariantNames[i] == name) return i;
    json::throw_unknown_variant(name, where, kVariantNames.data(), kVariantNames.size());
  };
  if (v.is_string()) {
    // Called only for its throw: an unknown name is reported as such before the general error for
    // a known one.
    index_of(v.as_string(), v.end());
    // Every variant carries a payload, which a bare name cannot.
    throw json::Error("invalid type: unit variant, expected newtype variant", v.end());
  }
  // An empty object or one with two keys is refused, so members()[0] below exists.
  if (!v.is_object() || v.members().size() != 1) json::throw_invalid_type(v, "enum ComputeParameterValue");
  const auto& m = v.members()[0];
  switch (index_of(m.key, m.key_end)) {
    case 0: return ComputeParameterValue::Number(json::read<double>(m.value));
    case 1: return ComputeParameterValue::String(json::read<std::string>(m.value));
    default: return ComputeParameterValue::Boolean(json::read<bool>(m.value));
  }
}

}  // namespace quarvel_compute::functions
