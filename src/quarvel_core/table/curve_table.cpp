/*
 * Turns curves into named columns, by copy or by move, and looks them up by name. LasFile::data
 * takes the copying route, so the file keeps its curves.
 */
#include "quarvel_core/table/curve_table.hpp"

namespace quarvel_core::table {

// storage_kind_ is declared before values_, so the kind is detected while `values` is still
// intact; swapping the members would scan a moved-from vector.
CurveColumn::CurveColumn(std::string name, std::vector<asset::LasValue> values)
    : name_(std::move(name)), storage_kind_(detect_storage_kind(values)), values_(std::move(values)) {}

std::optional<std::vector<double>> CurveColumn::numeric_values() const {
  std::vector<double> out;
  out.reserve(values_.size());
  for (const auto& v : values_) {
    auto d = v.as_f64();
    // An empty cell also ends the conversion, so a Numeric column can still give none.
    if (!d) return std::nullopt;
    out.push_back(*d);
  }
  return out;
}

CurveTable CurveTable::from_curves(const std::vector<asset::CurveItem>& curves) {
  CurveTable t;
  t.columns_.reserve(curves.size());
  for (const auto& c : curves) t.columns_.emplace_back(c.mnemonic, c.data);
  t.row_count_ = curves.empty() ? 0 : curves.front().data.size();
  return t;
}

CurveTable CurveTable::from_curves(std::vector<asset::CurveItem>&& curves) {
  CurveTable t;
  // Read before the loop below, which moves the cells out of the first curve.
  t.row_count_ = curves.empty() ? 0 : curves.front().data.size();
  t.columns_.reserve(curves.size());
  for (auto& c : curves) t.columns_.emplace_back(std::move(c.mnemonic), std::move(c.data));
  return t;
}

std::vector<CurveColumnDescriptor> CurveTable::descriptors() const {
  std::vector<CurveColumnDescriptor> out;
  out.reserve(columns_.size());
  for (const auto& c : columns_) out.push_back(c.descriptor());
  return out;
}

std::vector<std::string> CurveTable::column_names() const {
  std::vector<std::string> out;
  out.reserve(columns_.size());
  for (const auto& c : columns_) out.push_back(c.name());
  return out;
}

const CurveColumn* CurveTable::column(std::string_view name) const {
  // The pointer refers into this table and must not outlive it.
  for (const auto& c : columns_)
    if (c.name() == name) return &c;
  return nullptr;
}

}  // namespace quarvel_core::table

namespace quarvel_core::asset {

table::CurveTable LasFile::data() const { return table::CurveTable::from_curves(curves.items); }

}  // namespace quarvel_core::asset
