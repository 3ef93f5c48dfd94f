/*
 * Picks the scanner by vendor: Petrel has its own branch, and whatever else the request names goes
 * to the OpendTect scanner without an error.
 */
#include "quarvel_project/project_vendor_import/dispatch/scan.hpp"

#include "quarvel_project/project_vendor_import/opendtect/scan.hpp"
#include "quarvel_project/project_vendor_import/petrel/scan.hpp"

namespace quarvel_project::project_vendor_import {

VendorProjectScanResponse scan_vendor_project(const VendorProjectScanRequest& request) {
  if (request.vendor == VendorProjectImportVendor::Petrel) return petrel::scan_petrel_project(request);
  return opendtect::scan_opendtect_project(request);
}

}  // namespace quarvel_project::project_vendor_import
