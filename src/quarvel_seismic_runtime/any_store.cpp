/*
 * Sets the native coordinate reference on a store folder of either kind by trying the volume
 * store's setter, then the prestack one.
 */
#include "quarvel_seismic_runtime/any_store.hpp"

#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime {

quarvel_seismic::contracts::domain::VolumeDescriptor set_any_store_native_coordinate_reference(
    const std::filesystem::path& root, const std::optional<std::string>& id, const std::optional<std::string>& name) {
  try {
    return store::set_store_native_coordinate_reference(root, id, name);
  } catch (const SeismicStoreError& e) {
    if (e.kind() != SeismicStoreErrorKind::Json) throw;
  }
  // Runs outside the handler, so a failure here reaches the caller in place of the Json error.
  return prestack_store::set_prestack_store_native_coordinate_reference(root, id, name);
}

}  // namespace quarvel_seismic_runtime
