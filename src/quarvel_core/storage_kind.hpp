#pragma once
// The kind of values a curve column holds; the curve file's column type
// follows from it.

#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_core {

enum class CurveStorageKind { Numeric, Text, Mixed };

constexpr auto json_enum(CurveStorageKind*) {
  return quarvel_platform::json::enum_names<CurveStorageKind>("CurveStorageKind", {"Numeric", "Text", "Mixed"});
}

namespace asset {
class LasValue;
}

// Numbers and texts give Mixed, texts alone Text, anything else (numbers,
// empty cells only, no values) Numeric.
CurveStorageKind detect_storage_kind(const std::vector<asset::LasValue>& values);

}  // namespace quarvel_core
