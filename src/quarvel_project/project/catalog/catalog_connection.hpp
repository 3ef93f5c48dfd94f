#pragma once
// The project's catalog connection for the catalog units' free functions
// and helpers (publication, revisions, ...). Only the catalog includes this
// header (scripts/check_includes.py): every other folder reaches the catalog
// through its operations.

#include "quarvel_project/project/base/sqlite.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_project::project::inline catalog {

struct CatalogConnection {
  static sqlite::Connection& of(QuarvelProject& project) { return *project.connection_; }
};

}  // namespace quarvel_project::project::inline catalog
