#pragma once
// The project manifest "quarvel-project.json" and its operator lock value.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_compute/operators/runtime_kind.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_project::project::inline base {

inline constexpr const char* kProjectManifestFileName = "quarvel-project.json";
inline constexpr const char* kCatalogFileName = "catalog.sqlite";
inline constexpr const char* kAssetsFolder = "assets";
inline constexpr const char* kProjectSchemaVersion = "0.6.0";

// Where a locked package's manifest comes from: the program itself, or the
// manifest file a source reference names ("python_distribution" is resolved
// exactly like "path").
enum class OperatorPackageSourceKind { BuiltIn, Path, PythonDistribution };

constexpr auto json_enum(OperatorPackageSourceKind*) {
  return quarvel_platform::json::enum_names<OperatorPackageSourceKind>("OperatorPackageSourceKind",
                                                                       {"built_in", "path", "python_distribution"});
}

// One locked package. Texts are kept as written and compared exactly.
struct OperatorPackageLockEntry {
  std::string package_name;
  std::string package_version;
  std::string provider;
  quarvel_compute::operators::OperatorRuntimeKind runtime = quarvel_compute::operators::OperatorRuntimeKind::Host;
  OperatorPackageSourceKind source_kind = OperatorPackageSourceKind::BuiltIn;
  std::optional<std::string> source_reference;  // written as null when absent
  friend bool operator==(const OperatorPackageLockEntry&, const OperatorPackageLockEntry&) = default;
};

constexpr auto json_record(OperatorPackageLockEntry*) {
  using namespace quarvel_platform::json;
  using E = OperatorPackageLockEntry;
  return record<E>("OperatorPackageLockEntry", field("package_name", &E::package_name),
                   field("package_version", &E::package_version), field("provider", &E::provider),
                   field("runtime", &E::runtime), field("source_kind", &E::source_kind),
                   optional("source_reference", &E::source_reference));
}

// The operator packages a project may use, in lock order. Its schema
// version is carried, never checked.
struct ProjectOperatorLock {
  std::uint32_t schema_version = 1;
  std::vector<OperatorPackageLockEntry> packages;
  friend bool operator==(const ProjectOperatorLock&, const ProjectOperatorLock&) = default;
};

constexpr auto json_record(ProjectOperatorLock*) {
  using namespace quarvel_platform::json;
  return record<ProjectOperatorLock>("ProjectOperatorLock",
                                     field("schema_version", &ProjectOperatorLock::schema_version),
                                     defaulted("packages", &ProjectOperatorLock::packages));
}

// The entry of the built-in package "quarvel-builtins" 0.1.0.
OperatorPackageLockEntry builtin_operator_lock_entry();

inline ProjectOperatorLock default_operator_lock() { return ProjectOperatorLock{}; }

struct QuarvelProjectManifest {
  std::string schema_version;
  std::uint64_t created_at_unix_seconds = 0;
  ProjectOperatorLock operator_lock;
  friend bool operator==(const QuarvelProjectManifest&, const QuarvelProjectManifest&) = default;
};

constexpr auto json_record(QuarvelProjectManifest*) {
  using namespace quarvel_platform::json;
  using M = QuarvelProjectManifest;
  return record<M>("QuarvelProjectManifest", field("schema_version", &M::schema_version),
                   field("created_at_unix_seconds", &M::created_at_unix_seconds),
                   defaulted("operator_lock", &M::operator_lock, &default_operator_lock));
}

// Reads and parses "quarvel-project.json" under `root`: the Io kind when it
// cannot be read (or is not UTF-8), the Serialization kind when it does not parse.
QuarvelProjectManifest read_project_manifest(const std::filesystem::path& root);
// Replaces "quarvel-project.json" under `root` (pretty, no final newline)
// through a temporary sibling and a rename.
void write_project_manifest(const std::filesystem::path& root, const QuarvelProjectManifest& manifest);

}  // namespace quarvel_project::project::inline base
