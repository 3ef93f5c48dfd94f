/*
 * Builds JSON text by plain concatenation, with small pieces feeding larger ones: operator objects
 * go into a package manifest, lock entries into a lock, and the lock into the project manifest
 * written to disk. Nothing is escaped or checked, so names and ids must already be valid inside a
 * JSON string, while operators, entries and locks must be complete JSON values. Asset rows take
 * another path and go through an open project's catalog calls.
 */
#pragma once
// Shared fixtures of the compute tests: a project whose manifest and
// operator package manifests are written by hand, and assets of any kind.

#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/catalog/project_test_support.hpp"

namespace quarvel_project::project::testing {

// One operator of a package manifest, of the given family.
inline std::string operator_json(const std::string& id, const std::string& family = "Log",
                                 const std::string& extra = "") {
  // `extra` lands right after the tags array, so non-empty text must bring its own leading comma,
  // as in `,"key":1`. An id of `x` also yields the name "Op x" and the description "Does x.".
  return R"({"id":")" + id + R"(","provider":"acme","name":"Op )" + id + R"(","asset_family":")" + family +
         R"(","category":"Acme Tools","description":"Does )" + id +
         R"(.","default_output_mnemonic":"OUT","output_curve_type":"Computed",)"
         R"("output_lifecycle":"analysis_only","deterministic":true,"stability":"stable","tags":["acme"])" +
         extra + "}";
}

inline std::string package_json(const std::string& name, const std::string& version,
                                const std::vector<std::string>& operators, const std::string& provider = "acme",
                                const std::string& runtime = "python") {
  std::string ops;
  // The comma is added only once `ops` holds text, so two operators give `a,b` and an empty vector
  // gives `[]`.
  for (const auto& o : operators) ops += (ops.empty() ? "" : ",") + o;
  return R"({"schema_version":1,"package_name":")" + name + R"(","package_version":")" + version + R"(","provider":")" +
         provider + R"(","runtime":")" + runtime +
         R"(","compatibility":{"quarvel_api":"0.1.0"},"entrypoint":"ops.main","operators":[)" + ops + "]}";
}

inline std::string lock_entry_json(const std::string& name, const std::string& version, const std::string& kind,
                                   const std::optional<std::string>& reference, const std::string& provider = "acme",
                                   const std::string& runtime = "python") {
  // An absent reference becomes a bare `null`; a present one is quoted, so an empty string stays
  // distinct as `""`.
  return R"({"package_name":")" + name + R"(","package_version":")" + version + R"(","provider":")" + provider +
         R"(","runtime":")" + runtime + R"(","source_kind":")" + kind + R"(","source_reference":)" +
         (reference ? "\"" + *reference + "\"" : "null") + "}";
}

inline std::string builtin_entry_json(const std::string& name = "quarvel-builtins",
                                      const std::string& version = "0.1.0") {
  return lock_entry_json(name, version, "built_in", std::nullopt, "quarvel", "host");
}

// Replaces the project manifest; `lock` is the operator lock's JSON text,
// none to leave the key out.
inline void write_project_lock(const fs::path& root, const std::optional<std::string>& lock) {
  // The lock is pasted in unquoted, so the text `null` writes an explicit null key, unlike
  // `std::nullopt`, which omits the key.
  write_text(root / "quarvel-project.json", R"({"schema_version":"0.6.0","created_at_unix_seconds":1)" +
                                                (lock ? R"(,"operator_lock":)" + *lock : std::string()) + "}");
}

inline std::string lock_json(const std::vector<std::string>& entries, unsigned schema_version = 1) {
  std::string list;
  for (const auto& e : entries) list += (list.empty() ? "" : ",") + e;
  return R"({"schema_version":)" + std::to_string(schema_version) + R"(,"packages":[)" + list + "]}";
}

// A catalog row of the given kind under a hand-made wellbore; its package
// folder is not created.
inline AssetId insert_asset_of_kind(QuarvelProject& project, AssetKind kind, const std::string& id) {
  // Seeding is skipped once any well exists, so a project with wells of its own must already hold
  // `well_1` and `wb_1`, the fixed ids used below.
  if (project.list_wells().empty()) {
    insert_well(project, "well_1", "Alpha");
    insert_wellbore(project, "wb_1", "well_1", "Alpha");
  }
  const auto c = project.resolve_or_create_collection(WellboreId("wb_1"), kind, id);
  // Row and manifest are both filled from the same collection `c` and the same ids, which keeps
  // the two in agreement.
  AssetRecord r{AssetId(id),
                c.logical_asset_id,
                c.id,
                WellId("well_1"),
                c.wellbore_id,
                kind,
                AssetStatus::Bound,
                "",
                sample_manifest(c, AssetId(id), WellId("well_1"))};
  project.insert_asset(r, asset_package_rel_path(kind, r.id));
  return r.id;
}

}  // namespace quarvel_project::project::testing
