#pragma once
// Well time-depth models as the well views read them: the package reader,
// the model checks and the display time conversion.

#include <filesystem>
#include <optional>

#include "quarvel_seismic/contracts/time_depth.hpp"

namespace quarvel_project::project {

// Non-decreasing depths, then times, pair by pair; at least one sample.
void validate_well_time_depth_model(const quarvel_seismic::contracts::models::WellTimeDepthModel1D& model);
// "well_time_depth_model.json" of a package folder, parsed and checked.
quarvel_seismic::contracts::models::WellTimeDepthModel1D read_well_time_depth_model_package(
    const std::filesystem::path& folder);
double display_time_ms(quarvel_seismic::contracts::models::TravelTimeReference model,
                       quarvel_seismic::contracts::models::TravelTimeReference display, double time_ms);

}  // namespace quarvel_project::project
