#pragma once
// Compute input curves of a LAS document.

#include <set>
#include <string>
#include <vector>

#include "quarvel_compute/functions/records.hpp"
#include "quarvel_compute/semantics/semantics.hpp"
#include "quarvel_core/asset/las_file.hpp"

namespace quarvel_project::project::inline well_views {

// Every numeric curve (index included) against the index values, typed by the
// descriptor of its name or, without one, classified on the spot. A
// non-numeric index is refused. With `only`, just the curves it names are
// built (a compute run copies only the curves its bindings name).
std::vector<quarvel_compute::functions::LogCurveData> log_curve_data_for_compute(
    const quarvel_core::asset::LasFile& file,
    const std::vector<quarvel_compute::semantics::CurveSemanticDescriptor>& semantics,
    const std::set<std::string>* only = nullptr);

// One curve of those, without its samples: its names, unit and semantic
// type (`index_curve_id` is the document's index; of two descriptors of one
// name the last counts).
quarvel_compute::functions::LogCurveData compute_curve_header(
    const quarvel_core::asset::CurveItem& curve,
    const std::vector<quarvel_compute::semantics::CurveSemanticDescriptor>& semantics,
    const std::string& index_curve_id);

}  // namespace quarvel_project::project::inline well_views
