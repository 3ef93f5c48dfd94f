// Compute input curves of a LAS document.

#include "quarvel_project/project/well_views/log_curves.hpp"

#include <fmt/format.h>

#include "quarvel_core/asset/aliases.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project::inline well_views {

using quarvel_compute::functions::LogCurveData;
using quarvel_compute::semantics::CurveSemanticDescriptor;

LogCurveData compute_curve_header(const quarvel_core::asset::CurveItem& curve,
                                  const std::vector<CurveSemanticDescriptor>& semantics,
                                  const std::string& index_curve_id) {
  LogCurveData data;
  data.curve_name = curve.session_mnemonic();
  data.original_mnemonic = curve.original_mnemonic;
  // A blank unit leaves the field unset; any other is stored untrimmed.
  if (!quarvel_platform::text::trim(curve.unit).empty()) data.unit = curve.unit;
  const CurveSemanticDescriptor* found = nullptr;
  for (const auto& d : semantics)
    if (d.curve_name == data.curve_name) found = &d;
  if (found) {
    data.semantic_type = found->semantic_type;
  } else {
    // Without a descriptor the type is worked out from the canonical alias, the original mnemonic
    // and the unit. The curve also counts as the index when its session name equals the index id,
    // so that id must be a session name too.
    auto alias = quarvel_core::asset::derive_canonical_alias(curve.original_mnemonic, curve.unit);
    std::optional<std::string> unit;
    if (!curve.unit.empty()) unit = curve.unit;
    data.semantic_type = quarvel_compute::semantics::classify_curve_semantic(
        alias.mnemonic, curve.original_mnemonic, unit, data.curve_name == index_curve_id);
  }
  return data;
}

std::vector<LogCurveData> log_curve_data_for_compute(const quarvel_core::asset::LasFile& file,
                                                     const std::vector<CurveSemanticDescriptor>& semantics,
                                                     const std::set<std::string>* only) {
  const auto& index_curve = file.curve(file.index.curve_id);
  auto depths = index_curve.numeric_data();
  // Checked before any curve is built, since the index values serve as the depths of all of them.
  if (!depths)
    throw quarvel_core::LasError::validation(
        fmt::format("index curve '{}' must remain numeric for compute execution", file.index.curve_id));
  // The depths must stay intact during this first loop, where the index curve takes a copy as its
  // values. The second loop then hands them out: three curves cost two copies and one move. Curves
  // come out in document order, whatever the filter holds.
  std::vector<LogCurveData> out;
  for (const auto& curve : file.curves.items) {
    // The filter runs before the samples are fetched, so unwanted curves cost no copy. The index
    // gets no exemption and is left out unless named.
    if (only && !only->contains(curve.session_mnemonic())) continue;
    // The index's values are already at hand.
    auto values = &curve == &index_curve ? depths : curve.numeric_data();
    // Text curves have no numeric data and are skipped, even when named.
    if (!values) continue;
    LogCurveData data = compute_curve_header(curve, semantics, file.index.curve_id);
    data.values = std::move(*values);
    out.push_back(std::move(data));
  }
  // Each curve holds the depths; the last one takes them over.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i].depths = i + 1 < out.size() ? quarvel_platform::memory::copy_large(*depths) : std::move(*depths);
  return out;
}

}  // namespace quarvel_project::project::inline well_views
