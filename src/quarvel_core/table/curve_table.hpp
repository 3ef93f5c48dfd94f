#pragma once
// The columnar view of a document's curves, as the curve file stores them:
// one column per curve in curve order, each with its storage kind. A table
// owns copies of its values and never changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_core/storage_kind.hpp"

namespace quarvel_core::table {

using quarvel_core::detect_storage_kind;

struct CurveColumnDescriptor {
  std::string name;
  CurveStorageKind storage_kind = CurveStorageKind::Numeric;
  friend bool operator==(const CurveColumnDescriptor&, const CurveColumnDescriptor&) = default;
};

class CurveColumn {
 public:
  CurveColumn(std::string name, std::vector<asset::LasValue> values);

  const std::string& name() const { return name_; }
  CurveColumnDescriptor descriptor() const { return {name_, storage_kind_}; }
  CurveStorageKind storage_kind() const { return storage_kind_; }
  const std::vector<asset::LasValue>& values() const { return values_; }
  // Every cell as a double when all are numbers; none as soon as one is not.
  std::optional<std::vector<double>> numeric_values() const;

 private:
  std::string name_;
  CurveStorageKind storage_kind_;
  std::vector<asset::LasValue> values_;
};

class CurveTable {
 public:
  CurveTable() = default;
  static CurveTable from_curves(const std::vector<asset::CurveItem>& curves);
  // Takes the curves' values over instead of copying them.
  static CurveTable from_curves(std::vector<asset::CurveItem>&& curves);

  const std::vector<CurveColumn>& columns() const { return columns_; }
  // Values of the first curve; 0 without curves (other lengths not compared).
  std::uint64_t row_count() const { return row_count_; }
  std::vector<CurveColumnDescriptor> descriptors() const;
  std::vector<std::string> column_names() const;
  // First column whose name equals `name` byte for byte.
  const CurveColumn* column(std::string_view name) const;

 private:
  std::vector<CurveColumn> columns_;
  std::uint64_t row_count_ = 0;
};

}  // namespace quarvel_core::table
