#pragma once
// SQL against a project's catalog from tests and the seeding helper: a
// second connection to the catalog file, as another process would open it.
// The project's own connection holds no transaction between its operations,
// so statements here neither wait nor see half-written rows; a statement
// left mid-step here would hold the read lock and stall the project's next
// write, so tests step to the end or reset.

#include "quarvel_project/project/base/sqlite.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_project::project::testing {

inline sqlite::Connection open_catalog(const QuarvelProject& project) {
  return sqlite::Connection::open(project.catalog_path());
}

}  // namespace quarvel_project::project::testing
