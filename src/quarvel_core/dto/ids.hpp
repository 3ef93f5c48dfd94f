#pragma once
// Stable identifiers: "{prefix}-{16 hex}" of SipHash-1-3 (zero keys) over the
// prefix, 0xFF, the value and 0xFF. Equal on every run and machine.

#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_core::dto {

std::string stable_id(std::string_view prefix, std::string_view value);

struct PackageId {
  std::string text;
  const std::string& as_str() const { return text; }
  friend bool operator==(const PackageId&, const PackageId&) = default;
};

struct SessionId {
  std::string text;
  const std::string& as_str() const { return text; }
  friend bool operator==(const SessionId&, const SessionId&) = default;
};

// JSON form: a bare string.
struct RevisionToken {
  std::string text;
  const std::string& as_str() const { return text; }
  friend bool operator==(const RevisionToken&, const RevisionToken&) = default;
};

RevisionToken revision_token_for_bytes(std::string_view prefix, std::string_view value);
PackageId package_id_for_path(std::string_view path_key);

void json_write(quarvel_platform::json::Writer& w, const RevisionToken& t);
RevisionToken json_read(const quarvel_platform::json::Value& v, RevisionToken*);
inline std::string json_expected(RevisionToken*) { return "a string"; }

}  // namespace quarvel_core::dto
