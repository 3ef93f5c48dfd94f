#pragma once
// The contract references of the project's request and response documents,
// as the operator catalogs (well compute and seismic alike) point at them.

#include <string_view>

#include "quarvel_operators/catalog.hpp"

namespace quarvel_project::project_contracts {

inline constexpr std::string_view kProjectComputeSchemaId = "quarvel.project.compute.v1";

// Schema "quarvel.project.compute.v1" and the given contract id.
quarvel_operators::OperatorContractRef project_compute_contract_ref(std::string_view contract_id);

}  // namespace quarvel_project::project_contracts
