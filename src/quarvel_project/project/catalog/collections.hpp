#pragma once
// What catalog/collections.cpp offers beside QuarvelProject's members.

#include "quarvel_project/project/base/vocabulary.hpp"

namespace quarvel_project::project::inline catalog {

class QuarvelProject;

// Whether the catalog holds an asset row of this id.
bool catalog_has_asset(QuarvelProject& project, const AssetId& id);

}  // namespace quarvel_project::project::inline catalog
