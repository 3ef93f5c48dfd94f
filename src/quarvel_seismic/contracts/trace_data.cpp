/*
 * Maps a layout to its printed name, stacking state, organisation and asset family, using the code
 * groups from the header, and reads and writes the asset identifier as plain text.
 */
#include "quarvel_seismic/contracts/trace_data.hpp"

#include <array>

namespace quarvel_seismic {

namespace json = quarvel_platform::json;

std::string_view printed_name(SeismicLayout l) {
  // Indexed by layout code, so the order has to follow the enum, and l has to be one of its eleven
  // enumerators.
  static constexpr std::array<std::string_view, 11> names = {
      "PostStack3D",       "PostStack2D",           "PreStack3DOffset",           "PreStack3DAngle",
      "PreStack3DAzimuth", "PreStack3DUnknownAxis", "PreStack2DOffset",           "ShotGatherSet",
      "ReceiverGatherSet", "CmpGatherSet",          "UnstructuredTraceCollection"};
  return names[layout_code(l)];
}

SeismicStackingState stacking_state_for_layout(SeismicLayout l) {
  if (is_post_stack(l)) return SeismicStackingState::PostStack;
  if (is_prestack_or_gather(l)) return SeismicStackingState::PreStack;
  // Reached only by code 10, the unstructured collection.
  return SeismicStackingState::Unknown;
}

SeismicOrganization organization_for_layout(SeismicLayout l) {
  if (is_post_stack(l)) return SeismicOrganization::BinnedGrid;
  if (is_prestack_or_gather(l)) return SeismicOrganization::GatherCollection;
  return SeismicOrganization::Unstructured;
}

SeismicAssetFamily seismic_asset_family_for_layout(const std::optional<SeismicLayout>& layout) {
  // The layout is tested for presence before it is dereferenced. PostStack2D also gives Volume;
  // Section is not returned here.
  if (!layout || is_post_stack(*layout)) return SeismicAssetFamily::Volume;
  return SeismicAssetFamily::TraceSet;
}

void json_write(json::Writer& w, const SeismicAssetId& id) { w.string(id.text); }

SeismicAssetId json_read(const json::Value& v, SeismicAssetId*) { return SeismicAssetId{json::read<std::string>(v)}; }

}  // namespace quarvel_seismic
