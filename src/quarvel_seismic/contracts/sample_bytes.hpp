#pragma once
// `_f32le` sample fields: a JSON array of byte values 0..255 holding
// little-endian IEEE 754 32-bit floats, four bytes per value.

#include <cstdint>
#include <cstring>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_seismic::contracts {

struct F32LeSamples {
  std::vector<float> values;

  friend bool operator==(const F32LeSamples& a, const F32LeSamples& b) {
    // Bitwise, so NaN samples compare equal to themselves.
    return a.values.size() == b.values.size() &&
           (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(float)) == 0);
  }
};

void json_write(quarvel_platform::json::Writer& w, const F32LeSamples& s);
// Reads the byte array back; its length must be a multiple of four.
F32LeSamples json_read(const quarvel_platform::json::Value& v, F32LeSamples*);
inline std::string json_expected(F32LeSamples*) { return "a sequence of bytes"; }

}  // namespace quarvel_seismic::contracts
