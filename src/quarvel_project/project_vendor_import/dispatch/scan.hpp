#pragma once
// The scan of a vendor folder, dispatched to the vendor's scanner. Every
// phase scans again: nothing is kept between commands.

#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

namespace quarvel_project::project_vendor_import {

VendorProjectScanResponse scan_vendor_project(const VendorProjectScanRequest& request);

}  // namespace quarvel_project::project_vendor_import
