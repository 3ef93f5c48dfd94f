#include "quarvel_core/storage_kind.hpp"

#include "quarvel_core/asset/las_value.hpp"

namespace quarvel_core {

CurveStorageKind detect_storage_kind(const std::vector<asset::LasValue>& values) {
  bool numbers = false, texts = false;
  for (const auto& v : values) {
    numbers = numbers || v.is_number();
    texts = texts || v.is_text();
    if (numbers && texts) return CurveStorageKind::Mixed;
  }
  return texts ? CurveStorageKind::Text : CurveStorageKind::Numeric;
}

}  // namespace quarvel_core
