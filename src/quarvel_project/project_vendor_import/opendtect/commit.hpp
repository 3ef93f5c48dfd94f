#pragma once
// The commit of one planned OpendTect object: the SEG-Y companion and bridge
// outputs become seismic trace-data assets, the members of a well family
// trajectory, log, marker and time-depth assets of the bound wellbore, and
// what is kept raw a raw source bundle.

#include <optional>
#include <string>

#include "quarvel_project/project_vendor_import/common/object_commit.hpp"

namespace quarvel_project::project_vendor_import {

// The OpendTect connector's commit of one object.
void commit_opendtect_object(project::QuarvelProject& project, const std::string& vendor_project_root,
                             const VendorProjectObjectPreview& object, const std::optional<AssetBindingInput>& binding,
                             const std::optional<CoordinateReferenceDescriptor>& coordinate_reference,
                             const VendorProjectBridgeOutput* bridge_output, VendorCommitLists& lists);

}  // namespace quarvel_project::project_vendor_import
