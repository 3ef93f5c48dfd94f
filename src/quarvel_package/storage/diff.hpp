#pragma once
// What changed between the document a package held and the one written over
// it, cell by cell; recorded with every revision.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_package::storage {

struct CurveValueDiffSummary {
  std::string curve_name;
  std::uint64_t changed_value_count = 0;
  std::optional<std::uint64_t> first_changed_row;
  std::optional<std::uint64_t> last_changed_row;
  friend bool operator==(const CurveValueDiffSummary&, const CurveValueDiffSummary&) = default;
};

constexpr auto json_record(CurveValueDiffSummary*) {
  using namespace quarvel_platform::json;
  return record<CurveValueDiffSummary>(
      "CurveValueDiffSummary", field("curve_name", &CurveValueDiffSummary::curve_name),
      field("changed_value_count", &CurveValueDiffSummary::changed_value_count),
      optional("first_changed_row", &CurveValueDiffSummary::first_changed_row),
      optional("last_changed_row", &CurveValueDiffSummary::last_changed_row));
}

struct PackageDiffSummary {
  bool metadata_changed = false;
  bool row_count_changed = false;
  bool curve_count_changed = false;
  std::vector<std::string> curves_added;    // ascending byte order
  std::vector<std::string> curves_removed;  // ascending byte order
  std::vector<CurveValueDiffSummary> modified_curves;
  friend bool operator==(const PackageDiffSummary&, const PackageDiffSummary&) = default;
};

constexpr auto json_record(PackageDiffSummary*) {
  using namespace quarvel_platform::json;
  return record<PackageDiffSummary>("PackageDiffSummary",
                                    field("metadata_changed", &PackageDiffSummary::metadata_changed),
                                    field("row_count_changed", &PackageDiffSummary::row_count_changed),
                                    field("curve_count_changed", &PackageDiffSummary::curve_count_changed),
                                    field("curves_added", &PackageDiffSummary::curves_added),
                                    field("curves_removed", &PackageDiffSummary::curves_removed),
                                    field("modified_curves", &PackageDiffSummary::modified_curves));
}

// Without a previous document: the default summary.
PackageDiffSummary diff_package_files(const quarvel_core::asset::LasFile* previous,
                                      const quarvel_core::asset::LasFile& current);
CurveValueDiffSummary diff_curve_values(std::string_view name, const quarvel_core::asset::CurveItem& previous,
                                        const quarvel_core::asset::CurveItem& current);
// Absent cells equal only absent cells; NaN equals NaN; 0 equals -0.
bool las_values_equal(const quarvel_core::asset::LasValue* a, const quarvel_core::asset::LasValue* b);
// "metadata updated; added curves X; ..." or "initial package revision".
std::string summarize_package_diff(const PackageDiffSummary& diff);

}  // namespace quarvel_package::storage
