#pragma once
// The canonical commit of one Petrel bundle object into an open project: the
// export rows read with the bundle readers and handed to the project's
// imports; horizon points rewritten as plain xyz files in a fresh temporary
// folder and imported into an existing survey asset.

#include <optional>
#include <vector>

#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project_vendor_import/common/object_commit.hpp"
#include "quarvel_project/project_vendor_import/petrel/horizon_points.hpp"

namespace quarvel_project::project_vendor_import::petrel {

void commit_petrel_object(project::QuarvelProject& project, const VendorProjectObjectPreview& object,
                          const std::optional<AssetBindingInput>& binding,
                          const std::optional<project::AssetId>& target_survey_asset_id,
                          const std::optional<CoordinateReferenceDescriptor>& coordinate_reference,
                          VendorCommitLists& lists);

}  // namespace quarvel_project::project_vendor_import::petrel
