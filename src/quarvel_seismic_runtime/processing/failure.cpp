/*
 * Turns any message into a thrown SeismicStoreError, so a call never returns normally.
 */
#include "quarvel_seismic_runtime/processing/failure.hpp"

#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::compute {

void fail(std::string message) { throw SeismicStoreError::message(std::move(message)); }

}  // namespace quarvel_seismic_runtime::compute
