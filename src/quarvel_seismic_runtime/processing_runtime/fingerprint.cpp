/*
 * Hashes a byte range with BLAKE3 and returns the digest as hex text. Both overloads take the
 * bytes as given; fingerprint_json sends its text through the string_view one.
 */
#include "quarvel_seismic_runtime/processing_runtime/fingerprint.hpp"

#include "quarvel_platform/hash/blake3.hpp"

namespace quarvel_seismic_runtime::processing_runtime {

std::string ProcessingCacheFingerprint::fingerprint_bytes(std::span<const std::uint8_t> bytes) {
  quarvel_platform::hash::Blake3 h;
  h.update(bytes.data(), bytes.size());
  return h.hex();
}

std::string ProcessingCacheFingerprint::fingerprint_bytes(std::string_view bytes) {
  return quarvel_platform::hash::blake3_hex(bytes);
}

}  // namespace quarvel_seismic_runtime::processing_runtime
