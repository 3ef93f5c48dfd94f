#pragma once
// Shared fixtures of the project tests: a scratch folder, catalog rows made
// by hand, and a staged package ready for publication.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/catalog_test_support.hpp"
#include "quarvel_project/project/catalog/publication.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/visible_files.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::testing {

namespace fs = std::filesystem;

using quarvel_platform::fs::TempDir;

// A folder created exclusively under the temporary directory, removed after the test.
inline TempDir scratch_dir() { return TempDir::create("quarvel-project-test-"); }

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every file below `root` (relative, "/"-separated, sorted), links not followed.
inline std::vector<std::string> list_tree(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.push_back(fs::relative(it->path(), root).generic_string() + (it->is_directory() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every file (not folder) below `root`, relative and sorted.
inline std::vector<std::string> list_files(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : list_tree(root))
    if (e.empty() || e.back() != '/') out.push_back(e);
  return out;
}

// The display text of the error `f` throws, "no error" when it returns.
inline std::string error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const quarvel_core::LasError& e) {
    return e.display();
  }
  return "no error";
}

inline void exec_sql(QuarvelProject& project, const char* sql) { open_catalog(project).execute_batch(sql); }

inline std::int64_t count_rows(QuarvelProject& project, const char* sql) {
  auto db = open_catalog(project);
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.step());
  return stmt.column_int64(0);
}

// A well and one wellbore inserted by hand (the well catalog is not under test here).
inline void insert_well(QuarvelProject& project, const std::string& well_id, const std::string& well_name) {
  auto db = open_catalog(project);
  auto stmt =
      db.prepare("INSERT INTO wells (id, primary_name, normalized_name, identifiers_json, created_at_unix_seconds) "
                 "VALUES (?1, ?2, ?3, ?4, 1)");
  stmt.bind(1, well_id).bind(2, well_name).bind(3, normalized_text(well_name));
  stmt.bind(4, std::string(R"({"primary_name":null,"uwi":null,"api":null,"operator_aliases":[]})"));
  stmt.execute();
}

inline void insert_wellbore(QuarvelProject& project, const std::string& wellbore_id, const std::string& well_id,
                            const std::string& name) {
  auto db = open_catalog(project);
  auto stmt = db.prepare("INSERT INTO wellbores (id, well_id, primary_name, normalized_name, identifiers_json, "
                         "created_at_unix_seconds) VALUES (?1, ?2, ?3, ?4, ?5, 1)");
  stmt.bind(1, wellbore_id).bind(2, well_id).bind(3, name).bind(4, normalized_text(name));
  stmt.bind(5, std::string(R"({"primary_name":null,"uwi":null,"api":null,"operator_aliases":[]})"));
  stmt.execute();
}

// A log-like manifest with metadata.json and curves.parquet as its files.
inline AssetManifest sample_manifest(const AssetCollectionRecord& c, const AssetId& id, const WellId& well_id) {
  AssetManifest m;
  m.asset_kind = c.asset_kind;
  m.asset_schema_version = "0.1.0";
  m.logical_asset_id = c.logical_asset_id;
  m.storage_asset_id = id;
  m.well_id = well_id;
  m.wellbore_id = c.wellbore_id;
  m.asset_collection_id = c.id;
  m.provenance.source_path = "/data/well-a.las";
  m.provenance.original_filename = "well-a.las";
  m.provenance.source_fingerprint = "abc123";
  m.provenance.imported_at_unix_seconds = 1700000000;
  m.reference_metadata.identifiers = WellIdentifierSet{"Well A", std::nullopt, std::nullopt, {}};
  m.bulk_data_descriptors = {{"metadata.json", "application/json", "metadata"},
                             {"curves.parquet", "application/vnd.apache.parquet", "curve_samples"}};
  m.created_at_unix_seconds = 1700000000;
  m.imported_at_unix_seconds = 1700000000;
  return m;
}

struct StagedVersion {
  AssetRecord record;
  fs::path rel;
  StagedAssetSnapshot staged;
};

// Stages one new version of a collection, as every publishing workflow does:
// files, then the manifest naming the previous active version.
inline StagedVersion stage_version(QuarvelProject& project, const AssetCollectionRecord& c, const WellId& well_id,
                                   const std::string& content) {
  AssetId id(unique_id("asset"));
  StagedVersion v;
  v.staged = stage_project_asset_root(project.root(), id);
  write_text(v.staged.root / "metadata.json", "{\"version\":\"" + content + "\"}");
  write_text(v.staged.root / "curves.parquet", "PAR1" + content + "PAR1");
  AssetManifest m = sample_manifest(c, id, well_id);
  if (auto prev = project.latest_active_asset_for_collection(c.id)) m.supersedes = prev->id;
  project_assets::write_asset_manifest(v.staged.root, m);
  v.rel = asset_package_rel_path(c.asset_kind, id);
  v.record = AssetRecord{id,
                         c.logical_asset_id,
                         c.id,
                         well_id,
                         c.wellbore_id,
                         c.asset_kind,
                         AssetStatus::Bound,
                         path_text(project.root() / v.rel),
                         m};
  return v;
}

}  // namespace quarvel_project::project::testing
