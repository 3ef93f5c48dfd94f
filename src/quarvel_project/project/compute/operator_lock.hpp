#pragma once
// The operator lock of the open project: which operator packages it may use
// and how a lock entry resolves to its package manifest. A stored lock that
// lists no package means the built-in package alone (the effective lock);
// one that lists any is used as it stands. Nothing is cached: every call
// reads the project manifest and each package manifest from disk again.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "quarvel_compute/operators/package_manifest.hpp"
#include "quarvel_project/project/base/project_manifest.hpp"

namespace quarvel_project::project {
inline namespace catalog {
class QuarvelProject;
}

inline namespace compute {

using quarvel_compute::operators::OperatorManifest;
using quarvel_compute::operators::OperatorPackageManifest;

// One operator with the lock entry and the package that provide it.
struct ResolvedOperator {
  OperatorPackageLockEntry entry;
  OperatorPackageManifest package;
  OperatorManifest op;
};

// The lock as stored, and the lock every resolution sees: the built-in
// package alone when the stored one lists none.
ProjectOperatorLock operator_lock(const QuarvelProject& project);
ProjectOperatorLock effective_operator_lock(const QuarvelProject& project);
// None for the built-in package; a relative reference is taken from the root.
std::optional<std::filesystem::path> resolve_operator_package_source_path(const QuarvelProject& project,
                                                                          const OperatorPackageLockEntry& entry);
// Checks name, version, provider and runtime against the entry, in this order.
OperatorPackageManifest resolve_operator_package_manifest(const QuarvelProject& project,
                                                          const OperatorPackageLockEntry& entry);
// Every locked package in lock order; an operator id provided twice is refused.
std::vector<OperatorPackageManifest> resolved_operator_packages(const QuarvelProject& project);
// The first package in lock order holding the id; later ones are not read.
ResolvedOperator resolved_operator_entry(const QuarvelProject& project, std::string_view operator_id);

}  // namespace compute
}  // namespace quarvel_project::project
