/*
 * Guards runtime probe requests and passes them to the OpendTect probe; a request for another
 * vendor ends in a validation error.
 */
#include "quarvel_project/project_vendor_import/dispatch/runtime_probe.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project_vendor_import/opendtect/runtime_probe.hpp"

namespace quarvel_project::project_vendor_import {

using quarvel_core::LasError;

void validate_runtime_probe_request_lockdown(const std::optional<VendorProjectRuntimeProbeRequest>& request) {
  if (admin_bridge_mode_enabled()) return;
  if (request && request->python_executable)
    throw LasError::validation("Caller-selected runtime probe executables are disabled outside developer mode.");
}

VendorProjectRuntimeProbeResponse probe_vendor_project_runtime(const VendorProjectRuntimeProbeRequest& request) {
  // Planning has already applied this check, but a caller that comes here directly has not, so it
  // is repeated before a probe can start.
  validate_runtime_probe_request_lockdown(request);
  if (request.vendor == VendorProjectImportVendor::Opendtect) return opendtect::probe_opendtect_runtime(request);
  throw LasError::validation(fmt::format("Vendor runtime `{}` is not supported for vendor `{}`.",
                                         display_name(request.runtime), display_name(request.vendor)));
}

}  // namespace quarvel_project::project_vendor_import
