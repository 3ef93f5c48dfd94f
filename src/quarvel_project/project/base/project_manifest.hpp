#pragma once
// The project manifest "quarvel-project.json" and its operator lock value.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_project::project::inline base {

inline constexpr const char* kProjectManifestFileName = "quarvel-project.json";
inline constexpr const char* kCatalogFileName = "catalog.sqlite";
inline constexpr const char* kAssetsFolder = "assets";
inline constexpr const char* kProjectSchemaVersion = "0.6.0";

// The operator packages a project may use. The package entries belong to the
// operator lock code; the manifest carries them as it read them.
struct ProjectOperatorLock {
  std::uint32_t schema_version = 1;
  std::vector<quarvel_platform::json::Value> packages;
  friend bool operator==(const ProjectOperatorLock&, const ProjectOperatorLock&) = default;
};

constexpr auto json_record(ProjectOperatorLock*) {
  using namespace quarvel_platform::json;
  return record<ProjectOperatorLock>("ProjectOperatorLock", field("schema_version", &ProjectOperatorLock::schema_version),
                                     defaulted("packages", &ProjectOperatorLock::packages));
}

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
