#pragma once
// The operator lock of the open project: which operator packages it may use
// and how a lock entry resolves to its package manifest. A stored lock that
// lists no package means the built-in package alone (the effective lock);
// one that lists any is used as it stands. Nothing is cached: every call
// reads the project manifest and each package manifest from disk again.

#include "quarvel_compute/operators/package_manifest.hpp"
#include "quarvel_project/project/base/project_manifest.hpp"

namespace quarvel_project::project::inline compute {

using quarvel_compute::operators::OperatorManifest;
using quarvel_compute::operators::OperatorPackageManifest;

// One operator with the lock entry and the package that provide it.
struct ResolvedOperator {
  OperatorPackageLockEntry entry;
  OperatorPackageManifest package;
  OperatorManifest op;
};

}  // namespace quarvel_project::project::inline compute
