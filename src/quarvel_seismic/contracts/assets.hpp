#pragma once
// The canonical asset kind of each seismic layout: layout code n is kind n + 1.

#include "quarvel_operators/catalog.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"

namespace quarvel_seismic::contracts::assets {

constexpr quarvel_operators::CanonicalAssetKind canonical_asset_kind_for_layout(SeismicLayout layout) {
  return static_cast<quarvel_operators::CanonicalAssetKind>(layout_code(layout) + 1);
}

static_assert(canonical_asset_kind_for_layout(SeismicLayout::PostStack3D) ==
              quarvel_operators::CanonicalAssetKind::PostStack3DVolume);
static_assert(canonical_asset_kind_for_layout(SeismicLayout::UnstructuredTraceCollection) ==
              quarvel_operators::CanonicalAssetKind::UnstructuredTraceCollection);

}  // namespace quarvel_seismic::contracts::assets
