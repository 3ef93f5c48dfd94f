#pragma once
// The marker-to-horizon residual computation as the compute catalogs list it.

#include "quarvel_compute/registry/catalog.hpp"

namespace quarvel_project::project::inline wells {

// The entry for a top set or a well-marker set (its provider, tags and input
// follow the family): three string parameters without default, no binding
// candidates, always available.
quarvel_compute::registry::ComputeCatalogEntry well_marker_horizon_residual_catalog_entry(
    quarvel_compute::semantics::AssetSemanticFamily family);

}  // namespace quarvel_project::project::inline wells
