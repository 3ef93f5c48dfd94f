#pragma once
// The tops source import: the complete rows of a tops file published as a
// tops asset of the bound wellbore, with the omission record of what was
// left out. Kept apart from the parser, which needs no project.

#include "quarvel_project/project_well_import/tops_source.hpp"

namespace quarvel_project::project_well_import {

// Publishes the complete rows of the tops file as a tops asset of the bound
// wellbore. The depth reference is the caller's when it is not blank, else
// the file's; a file without a complete row is refused before anything is
// written.
ProjectTopsSourceImportResult import_tops_source(project::QuarvelProject& project, const fs::path& tops_path,
                                                 const project_contracts::AssetBindingInput& binding,
                                                 const OptionalText& collection_name,
                                                 const OptionalText& depth_reference);

}  // namespace quarvel_project::project_well_import
