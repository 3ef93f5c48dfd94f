/*
 * Converts float samples to and from a flat JSON array of bytes, lowest byte first.
 */
#include "quarvel_seismic/contracts/sample_bytes.hpp"

#include <fmt/format.h>

namespace quarvel_seismic::contracts {

namespace json = quarvel_platform::json;

void json_write(json::Writer& w, const F32LeSamples& s) { w.f32le_array(s.values.data(), s.values.size()); }

F32LeSamples json_read(const json::Value& v, F32LeSamples*) {
  if (!v.is_array()) json::throw_invalid_type(v, "a sequence");
  const auto& items = v.items();
  // Comes before any item is read, so six items fail on length whatever they hold; an empty array
  // passes and gives no samples.
  if (items.size() % 4 != 0)
    throw json::Error(fmt::format("invalid length {}, expected a multiple of 4 bytes", items.size()), v.end());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(items.size());
  for (const auto& item : items) bytes.push_back(json::read<std::uint8_t>(item));
  F32LeSamples out;
  out.values.resize(bytes.size() / 4);
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    // Shifting makes the result independent of the host's byte order: 0, 0, 128, 63 gives
    // 0x3F800000, which is 1.0.
    std::uint32_t bits =
        static_cast<std::uint32_t>(bytes[4 * i]) | (static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8) |
        (static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16) | (static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24);
    std::memcpy(&out.values[i], &bits, sizeof bits);
  }
  return out;
}

}  // namespace quarvel_seismic::contracts
