/*
 * Classifies a column by the cells found in it; once both a number and a text turn up, the answer
 * is settled.
 */
#include "quarvel_core/storage_kind.hpp"

#include "quarvel_core/asset/las_value.hpp"

namespace quarvel_core {

CurveStorageKind detect_storage_kind(const std::vector<asset::LasValue>& values) {
  const auto k = asset::scan_kinds(values, [](const asset::LasValue::Kinds& s) { return s.number && s.text; });
  if (k.number && k.text) return CurveStorageKind::Mixed;
  return k.text ? CurveStorageKind::Text : CurveStorageKind::Numeric;
}

}  // namespace quarvel_core
