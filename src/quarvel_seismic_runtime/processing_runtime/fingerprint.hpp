#pragma once
// Canonical fingerprints: BLAKE3 over the compact JSON text of a record
// (identity float style: 1e+16, 2.5e-7; NaN as null), as 64 lowercase
// hexadecimal digits. Identities of sources, pipelines and artifacts are all
// made this way, so every byte of that text is part of a stored key.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_seismic_runtime::processing_runtime {

// The failures of the identity code: plain texts, passed on unchanged by
// their callers.
class IdentityError : public std::runtime_error {
 public:
  explicit IdentityError(const std::string& text) : std::runtime_error(text) {}
  std::string text() const { return what(); }
};

// The compact text that is hashed.
template <typename T>
std::string fingerprint_text(const T& record) {
  try {
    return quarvel_platform::json::to_compact(record, quarvel_platform::json::FloatStyle::SignedExponent);
  } catch (const quarvel_platform::json::Error& e) {
    throw IdentityError(e.message());
  }
}

struct ProcessingCacheFingerprint {
  // Never fails; empty input gives BLAKE3's empty digest.
  static std::string fingerprint_bytes(std::span<const std::uint8_t> bytes);
  static std::string fingerprint_bytes(std::string_view bytes);
  // IdentityError with the writer's message when the record cannot be written.
  template <typename T>
  static std::string fingerprint_json(const T& record) {
    return fingerprint_bytes(std::string_view(fingerprint_text(record)));
  }
};

}  // namespace quarvel_seismic_runtime::processing_runtime
