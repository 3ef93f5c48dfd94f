#pragma once
// The operator catalog of a seismic asset inside a project: the engine's
// catalog for the asset's trace data, its contracts pointed at the project's
// request and response documents, and trace-local operators marked
// unavailable on gather assets.

#include <string_view>

#include "quarvel_operators/catalog.hpp"
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"

namespace quarvel_project::project::inline seismic {

inline constexpr std::string_view kTraceLocalOnGathersReason =
    "standalone trace-local project workflows currently target volume-backed seismic assets only; use gather or "
    "analysis workflows for prestack assets";

quarvel_operators::OperatorCatalog project_seismic_operator_catalog(const SeismicAssetMetadata& metadata);

// The project contract ids of the five seismic families; any other family is
// an internal error.
std::string_view project_seismic_request_contract_id(quarvel_operators::OperatorFamily family);
std::string_view project_seismic_response_contract_id(quarvel_operators::OperatorFamily family);

void apply_project_seismic_detail_overlay(quarvel_operators::OperatorCatalogEntry& entry);
void apply_project_seismic_availability_overlay(quarvel_operators::OperatorCatalogEntry& entry,
                                                const SeismicAssetMetadata& metadata);

}  // namespace quarvel_project::project::inline seismic
