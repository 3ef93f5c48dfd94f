#pragma once
// Discovery of a Petrel export bundle: a folder of text exports (well header,
// deviation and LAS files under Wells/, tops and check-shot exports and the
// horizon point folder in the root), described by fixed names only.

#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

namespace quarvel_project::project_vendor_import::petrel {

inline constexpr std::string_view kHorizonFolder = "Seismic Interpretation (time)";

VendorProjectScanResponse scan_petrel_project(const VendorProjectScanRequest& request);

}  // namespace quarvel_project::project_vendor_import::petrel
