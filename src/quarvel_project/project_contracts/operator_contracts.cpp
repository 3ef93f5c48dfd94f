/*
 * Builds a contract reference from the fixed project schema id and the caller's contract id, which
 * is not checked.
 */
#include "quarvel_project/project_contracts/operator_contracts.hpp"

#include <string>

namespace quarvel_project::project_contracts {

quarvel_operators::OperatorContractRef project_compute_contract_ref(std::string_view contract_id) {
  return quarvel_operators::OperatorContractRef{std::string(kProjectComputeSchemaId), std::string(contract_id)};
}

}  // namespace quarvel_project::project_contracts
