/*
 * Wraps the text in a store error and throws it, so control never returns.
 */
#include "quarvel_seismic_runtime/failure.hpp"

#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime {

void fail(std::string message) { throw SeismicStoreError::message(std::move(message)); }

}  // namespace quarvel_seismic_runtime
