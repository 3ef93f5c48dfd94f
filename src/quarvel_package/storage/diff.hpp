#pragma once
// What changed between the document a package held and the one written over
// it, cell by cell; recorded with every revision.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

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
  return record<CurveValueDiffSummary>("CurveValueDiffSummary", field("curve_name", &CurveValueDiffSummary::curve_name),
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

// The phrases of a curve diff in their fixed order, for the package summary
// and the log asset summary, whose records carry the same fields.
template <class Diff>
std::vector<std::string> curve_diff_phrases(const Diff& d) {
  std::vector<std::string> parts;
  if (d.metadata_changed) parts.emplace_back("metadata updated");
  if (!d.curves_added.empty()) parts.push_back(fmt::format("added curves {}", fmt::join(d.curves_added, ", ")));
  if (!d.curves_removed.empty()) parts.push_back(fmt::format("removed curves {}", fmt::join(d.curves_removed, ", ")));
  if (!d.modified_curves.empty())
    parts.push_back(fmt::format("updated {} curve value ranges", d.modified_curves.size()));
  if (d.row_count_changed) parts.emplace_back("row count changed");
  if (d.curve_count_changed) parts.emplace_back("curve count changed");
  return parts;
}

}  // namespace quarvel_package::storage
