/*
 * Routes a scan request by vendor. Petrel goes to its own scanner; any other value goes to the
 * OpendTect entry point, which throws a validation error without looking at the request.
 */
#include "quarvel_project/project_vendor_import/scan.hpp"

#include "quarvel_core/error.hpp"
#include "quarvel_project/project_vendor_import/petrel/scan.hpp"

namespace quarvel_project::project_vendor_import {

VendorProjectScanResponse scan_vendor_project(const VendorProjectScanRequest& request) {
  if (request.vendor == VendorProjectImportVendor::Petrel) return petrel::scan_petrel_project(request);
  return scan_opendtect_project(request);
}

VendorProjectScanResponse scan_opendtect_project(const VendorProjectScanRequest&) {
  throw quarvel_core::LasError::validation("The OpendTect survey directory scan is not in this build.");
}

}  // namespace quarvel_project::project_vendor_import
