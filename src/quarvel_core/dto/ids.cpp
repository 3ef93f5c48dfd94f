/*
 * Hashes a prefix and a value into a repeatable text identifier, and reads and writes revision
 * tokens as bare JSON strings. The package and revision builders both go through stable_id, so
 * changing its byte sequence changes the identifiers of both.
 */
#include "quarvel_core/dto/ids.hpp"

#include <fmt/format.h>

#include "quarvel_platform/hash/siphash.hpp"

namespace quarvel_core::dto {

std::string stable_id(std::string_view prefix, std::string_view value) {
  quarvel_platform::hash::SipHasher13 h;
  h.update(prefix);
  // The closing byte keeps the parts apart: "ab" with "c" and "a" with "bc" feed different bytes.
  h.update_byte(0xff);
  h.update(value);
  h.update_byte(0xff);
  return fmt::format("{}-{:016x}", prefix, h.finish());
}

RevisionToken revision_token_for_bytes(std::string_view prefix, std::string_view value) {
  return RevisionToken{stable_id(prefix, value)};
}

PackageId package_id_for_path(std::string_view path_key) { return PackageId{stable_id("pkg", path_key)}; }

void json_write(quarvel_platform::json::Writer& w, const RevisionToken& t) { w.string(t.text); }

RevisionToken json_read(const quarvel_platform::json::Value& v, RevisionToken*) {
  if (!v.is_string()) quarvel_platform::json::throw_invalid_type(v, "a string");
  return RevisionToken{v.as_string()};
}

}  // namespace quarvel_core::dto
