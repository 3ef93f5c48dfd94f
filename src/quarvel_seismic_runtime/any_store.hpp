#pragma once
// Operations on a store folder of either kind, volume (qmvol) or gather
// (qmgath).

#include <filesystem>
#include <optional>
#include <string>

#include "quarvel_seismic/contracts/volume_descriptor.hpp"

namespace quarvel_seismic_runtime {

// The user's override of the native coordinate reference: tried as a qmvol
// store first; only when its manifest does not parse as one (a Json error)
// as a qmgath store. Every other failure, a missing "manifest.json" (Io)
// included, is returned unchanged.
quarvel_seismic::contracts::domain::VolumeDescriptor set_any_store_native_coordinate_reference(
    const std::filesystem::path& root, const std::optional<std::string>& coordinate_reference_id,
    const std::optional<std::string>& coordinate_reference_name);

}  // namespace quarvel_seismic_runtime
