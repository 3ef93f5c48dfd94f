#pragma once
// The dispatch of a runtime probe request to the connector that serves it.

#include <optional>

#include "quarvel_project/project_vendor_import/common/runtime_probe_documents.hpp"

namespace quarvel_project::project_vendor_import {

// Refuses a caller-chosen interpreter while the bridge administration
// setting is off; an absent request passes.
void validate_runtime_probe_request_lockdown(const std::optional<VendorProjectRuntimeProbeRequest>& request);
// The lockdown, then the vendor's probe.
VendorProjectRuntimeProbeResponse probe_vendor_project_runtime(const VendorProjectRuntimeProbeRequest& request);

}  // namespace quarvel_project::project_vendor_import
