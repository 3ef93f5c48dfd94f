// The operator lock of the open project and the resolution of its entries.

#include "quarvel_project/project/compute/operator_lock.hpp"

#include <map>

#include <fmt/format.h>

#include "quarvel_compute/registry/registry.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_project::project::inline compute {

using quarvel_compute::operators::display_name;
using quarvel_compute::operators::load_operator_package_manifest;
using quarvel_core::LasError;

ProjectOperatorLock operator_lock(const QuarvelProject& project) { return project.project_manifest().operator_lock; }

ProjectOperatorLock effective_operator_lock(const QuarvelProject& project) {
  ProjectOperatorLock lock = operator_lock(project);
  // Just the package list is filled in: a stored schema_version of 7 with no packages stays 7 and
  // gains the built-in entry.
  if (lock.packages.empty()) lock.packages.push_back(builtin_operator_lock_entry());
  return lock;
}

std::optional<fs::path> resolve_operator_package_source_path(const QuarvelProject& project,
                                                             const OperatorPackageLockEntry& entry) {
  // The kind is tested before the reference, so a built-in entry may carry a null or stray one.
  // Callers must handle the empty result before dereferencing it;
  // resolve_operator_package_manifest does so by taking the built-in package on a separate branch.
  if (entry.source_kind == OperatorPackageSourceKind::BuiltIn) return std::nullopt;
  // Path and python distribution entries follow the same rule from here on: the reference is the
  // path of a manifest file.
  if (!entry.source_reference)
    throw LasError::validation(fmt::format("operator package '{}@{}' is missing a source reference", entry.package_name,
                                           entry.package_version));
  // The system call would stop at a NUL byte and read another file.
  if (entry.source_reference->find('\0') != std::string::npos)
    throw LasError::validation(fmt::format("operator package '{}@{}' has a source reference holding a NUL byte",
                                           entry.package_name, entry.package_version));
  // Absolute references and ".." are the lock's to choose: the path is only read.
  const fs::path reference(*entry.source_reference);
  if (reference.is_absolute()) return reference;
  // The join does not normalise: with "pkgs/folder/../acme.json" the ".." stays in the path, for
  // the file system to resolve when the file is opened.
  return project.root() / reference;
}

OperatorPackageManifest resolve_operator_package_manifest(const QuarvelProject& project,
                                                          const OperatorPackageLockEntry& entry) {
  // The built-in package comes from the registry whatever the entry's
  // reference says; it is still checked against the entry below.
  OperatorPackageManifest manifest =
      entry.source_kind == OperatorPackageSourceKind::BuiltIn
          ? quarvel_compute::registry::ComputeRegistry().built_in_operator_package_manifest()
          : load_operator_package_manifest(*resolve_operator_package_source_path(project, entry));
  // The first mismatch ends the call, so an entry wrong in both version and provider reports just
  // the version. Past this check the two names are equal, which lets the later messages name the
  // package by the manifest alone.
  if (manifest.package_name != entry.package_name)
    throw LasError::validation(fmt::format("operator lock entry '{}' resolved package '{}' instead", entry.package_name,
                                           manifest.package_name));
  if (manifest.package_version != entry.package_version)
    throw LasError::validation(fmt::format("operator package '{}@{}' does not match locked version '{}'",
                                           manifest.package_name, manifest.package_version, entry.package_version));
  if (manifest.provider != entry.provider)
    throw LasError::validation(fmt::format("operator package '{}@{}' resolved provider '{}' instead of '{}'",
                                           manifest.package_name, manifest.package_version, manifest.provider,
                                           entry.provider));
  if (manifest.runtime != entry.runtime)
    throw LasError::validation(fmt::format("operator package '{}@{}' resolved runtime '{}' instead of '{}'",
                                           manifest.package_name, manifest.package_version,
                                           display_name(manifest.runtime), display_name(entry.runtime)));
  return manifest;
}

std::vector<OperatorPackageManifest> resolved_operator_packages(const QuarvelProject& project) {
  std::vector<OperatorPackageManifest> packages;
  std::map<std::string, std::string> owners;  // operator id -> "name@version"
  const ProjectOperatorLock lock = effective_operator_lock(project);
  for (const OperatorPackageLockEntry& entry : lock.packages) {
    OperatorPackageManifest manifest = resolve_operator_package_manifest(project, entry);
    const std::string owner = fmt::format("{}@{}", manifest.package_name, manifest.package_version);
    for (const OperatorManifest& op : manifest.operators) {
      // emplace keeps the value already there, so it->second names the first provider. The map
      // spans the whole lock, and an id listed twice inside a single manifest is refused too, with
      // the same owner on both sides of the message.
      auto [it, inserted] = owners.emplace(op.id, owner);
      if (!inserted)
        throw LasError::validation(
            fmt::format("operator id '{}' is provided by both '{}' and '{}'", op.id, it->second, owner));
    }
    packages.push_back(std::move(manifest));
  }
  return packages;
}

// Duplicates go unnoticed here: when acme and other both hold 'acme:smooth', the one locked first
// is returned, where resolved_operator_packages throws.
ResolvedOperator resolved_operator_entry(const QuarvelProject& project, std::string_view operator_id) {
  ProjectOperatorLock lock = effective_operator_lock(project);
  for (OperatorPackageLockEntry& entry : lock.packages) {
    OperatorPackageManifest manifest = resolve_operator_package_manifest(project, entry);
    for (const OperatorManifest& op : manifest.operators)
      if (op.id == operator_id) {
        // op is an element of manifest.operators, so it is copied before the manifest is moved;
        // the returned package still lists it.
        OperatorManifest found = op;
        return ResolvedOperator{std::move(entry), std::move(manifest), std::move(found)};
      }
  }
  // Reached when every entry resolved and none held the id. A package that fails to load before a
  // match raises its own error instead.
  throw LasError::validation(
      fmt::format("operator '{}' is not available in this project's operator lock", operator_id));
}

}  // namespace quarvel_project::project::inline compute
