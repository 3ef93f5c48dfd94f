/*
 * Reduces the difference between two documents to flags, curve names and row ranges.
 * diff_package_files pairs curves by mnemonic and hands each shared pair to diff_curve_values,
 * which walks the rows with las_values_equal as its only test of change. Metadata is compared as
 * rendered JSON text instead of field by field. summarize_package_diff works from the finished
 * record alone, so it needs neither document.
 */
#include "quarvel_package/storage/diff.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "quarvel_package/metadata/package_metadata.hpp"

namespace quarvel_package::storage {

using quarvel_core::asset::CurveItem;
using quarvel_core::asset::LasFile;
using quarvel_core::asset::LasValue;
namespace json = quarvel_platform::json;

namespace {

// Later curves of one mnemonic win, as in an ordered map insert.
std::map<std::string, const CurveItem*> by_mnemonic(const LasFile& f) {
  // The map borrows pointers into f.curves, so it must not outlive f or see its curve list change.
  std::map<std::string, const CurveItem*> out;
  for (const auto& c : f.curves) out[c.mnemonic] = &c;
  return out;
}

// A section that cannot be rendered counts as a missing text.
template <typename T>
std::optional<std::string> compact_or_none(const T& v) {
  try {
    return json::to_compact(v);
  } catch (const json::Error&) {
    return std::nullopt;
  }
}

}  // namespace

bool las_values_equal(const LasValue* a, const LasValue* b) {
  if (!a || !b) return !a && !b;
  if (a->is_number() && b->is_number()) {
    double x = *a->as_f64(), y = *b->as_f64();
    // NaN is unequal to itself under ==, so without this line an unchanged NaN cell would count as
    // a change.
    if (std::isnan(x) && std::isnan(y)) return true;
    return x == y;
  }
  if (a->is_text() && b->is_text()) return *a->as_text() == *b->as_text();
  return a->is_empty() && b->is_empty();
}

CurveValueDiffSummary diff_curve_values(std::string_view name, const CurveItem& previous, const CurveItem& current) {
  CurveValueDiffSummary s;
  s.curve_name = std::string(name);
  // The longer column sets the range, and rows past the end of the shorter one are passed as null.
  // A column cut from 5 rows to 3 therefore reports 2 changes, rows 3 and 4.
  std::size_t rows = std::max(previous.data.size(), current.data.size());
  for (std::size_t r = 0; r < rows; ++r) {
    const LasValue* a = r < previous.data.size() ? &previous.data[r] : nullptr;
    const LasValue* b = r < current.data.size() ? &current.data[r] : nullptr;
    if (las_values_equal(a, b)) continue;
    ++s.changed_value_count;
    if (!s.first_changed_row) s.first_changed_row = r;
    s.last_changed_row = r;
  }
  return s;
}

PackageDiffSummary diff_package_files(const LasFile* previous, const LasFile& current) {
  PackageDiffSummary d;
  if (!previous) return d;
  auto before_meta = metadata::package_metadata_for(*previous, 1);
  auto after_meta = metadata::package_metadata_for(current, 1);
  auto before = by_mnemonic(*previous);
  auto after = by_mnemonic(current);

  for (const auto& [name, curve] : after)
    if (!before.count(name)) d.curves_added.push_back(name);
  for (const auto& [name, curve] : before)
    if (!after.count(name)) d.curves_removed.push_back(name);
  for (const auto& [name, curve] : after) {
    auto it = before.find(name);
    if (it == before.end()) continue;
    auto cd = diff_curve_values(name, *it->second, *curve);
    if (cd.changed_value_count > 0) d.modified_curves.push_back(std::move(cd));
  }

  // Two sections that both fail to render compare equal; one failing against one rendered counts
  // as a change.
  d.metadata_changed = compact_or_none(before_meta.canonical) != compact_or_none(after_meta.canonical) ||
                       compact_or_none(before_meta.raw) != compact_or_none(after_meta.raw);
  d.row_count_changed = previous->row_count() != current.row_count();
  // This compares the curve lists, not the maps, so a repeated mnemonic counts each time.
  d.curve_count_changed = previous->curves.len() != current.curves.len();
  return d;
}

std::string summarize_package_diff(const PackageDiffSummary& d) {
  std::vector<std::string> parts = curve_diff_phrases(d);
  if (parts.empty()) return "initial package revision";
  return fmt::format("{}", fmt::join(parts, "; "));
}

}  // namespace quarvel_package::storage
