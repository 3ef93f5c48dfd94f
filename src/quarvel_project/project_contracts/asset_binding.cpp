/*
 * Reads an import's well binding from JSON text and rethrows the codec's error as a LasError,
 * keeping its details.
 */
#include "quarvel_project/project_contracts/asset_binding.hpp"

#include "quarvel_core/error.hpp"

namespace quarvel_project::project_contracts {

AssetBindingInput parse_asset_binding(std::string_view text) {
  try {
    return quarvel_platform::json::from_str<AssetBindingInput>(text);
  } catch (const quarvel_platform::json::Error& e) {
    throw quarvel_core::LasError::json(e);
  }
}

}  // namespace quarvel_project::project_contracts
