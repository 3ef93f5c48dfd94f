// The project folder, its manifest and the catalog connection; the summary.

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/files.hpp"
#include "quarvel_project/project/quarvel_project.hpp"
#include "quarvel_project/project/schema.hpp"

namespace quarvel_project::project {

using quarvel_core::LasError;
namespace json = quarvel_platform::json;

// The UTF-8 check comes before the parser, so bad bytes are reported as an I/O error and malformed
// JSON as a serialization error. Failures of `read_file` pass through unchanged.
QuarvelProjectManifest read_project_manifest(const fs::path& root) {
  std::string text = read_file(root / kProjectManifestFileName);
  if (!quarvel_platform::text::is_valid_utf8(text)) throw LasError::io("stream did not contain valid UTF-8");
  try {
    return json::from_str<QuarvelProjectManifest>(text);
  } catch (const json::Error& e) {
    throw LasError::json(e);
  }
}

void write_project_manifest(const fs::path& root, const QuarvelProjectManifest& manifest) {
  std::string text;
  try {
    // The whole text is built before the file is touched, so a manifest that cannot be encoded
    // leaves the previous one in place.
    text = json::to_pretty(manifest);
  } catch (const json::Error& e) {
    throw LasError::json(e);
  }
  write_file_atomically(root / kProjectManifestFileName, text);
}

// `catalog_path_` is built from the member `root_`, not from the parameter, which has been moved
// from by then. This needs `root_` to be declared before `catalog_path_` in the class.
QuarvelProject::QuarvelProject(fs::path root, sqlite::Connection connection)
    : root_(std::move(root)), catalog_path_(root_ / kCatalogFileName), connection_(std::move(connection)) {}

QuarvelProject QuarvelProject::create(const fs::path& root) {
  // Goes first because the assets folder lies under the root: creating it makes the root and its
  // parents too, which the manifest and catalog below need.
  create_dir_all(root / kAssetsFolder);
  // A folder that already holds a readable project keeps its manifest: its
  // creation time and recorded operator packages are not wiped.
  bool keep_manifest = false;
  if (path_exists(root / kProjectManifestFileName)) {
    try {
      read_project_manifest(root);
      // Reached only when the read did not throw, so a manifest that exists but cannot be read is
      // replaced below.
      keep_manifest = true;
    } catch (const LasError&) {
      keep_manifest = false;
    }
  }
  if (!keep_manifest) {
    QuarvelProjectManifest manifest{kProjectSchemaVersion, now_unix_seconds(), default_operator_lock()};
    write_project_manifest(root, manifest);
  }
  auto connection = sqlite::Connection::open(root / kCatalogFileName);
  initialize_project_schema(connection);
  return QuarvelProject(root, std::move(connection));
}

QuarvelProject QuarvelProject::open(const fs::path& root) {
  fs::path manifest_path = root / kProjectManifestFileName;
  if (!path_exists(manifest_path))
    throw LasError::validation(fmt::format("project manifest not found at '{}'", path_text(manifest_path)));
  // Parsed only to check it.
  read_project_manifest(root);
  // Opened after the manifest checks because SQLite can create a missing database file; a folder
  // without a valid manifest thus gets no catalog.
  auto connection = sqlite::Connection::open(root / kCatalogFileName);
  initialize_project_schema(connection);
  return QuarvelProject(root, std::move(connection));
}

QuarvelProjectManifest QuarvelProject::project_manifest() const { return read_project_manifest(root_); }

ProjectSummary QuarvelProject::summary() {
  ProjectSummary s;
  // The counts walk wells, their wellbores, and each wellbore's collections
  // and assets: rows outside that walk are not counted.
  std::vector<std::string> well_ids;
  {
    // The inner block ends the statement before the nested queries start; the ids are copied out
    // first.
    auto stmt = connection_.prepare("SELECT id FROM wells ORDER BY primary_name");
    while (stmt.step()) well_ids.push_back(stmt.column_text(0));
  }
  s.well_count = well_ids.size();
  for (const auto& well_id : well_ids) {
    std::vector<std::string> wellbore_ids;
    {
      auto stmt = connection_.prepare("SELECT id FROM wellbores WHERE well_id = ?1 ORDER BY primary_name");
      // Parameters are numbered from 1, while the result columns read below start at 0.
      stmt.bind(1, well_id);
      while (stmt.step()) wellbore_ids.push_back(stmt.column_text(0));
    }
    s.wellbore_count += wellbore_ids.size();
    for (const auto& wellbore_id : wellbore_ids) {
      WellboreId id(wellbore_id);
      // Two listings run per wellbore, so three wellbores cost six, with their sizes added up.
      s.asset_collection_count += list_asset_collections(id).size();
      s.asset_count += list_assets(id).size();
    }
  }
  s.root = path_text(root_);
  s.catalog_path = path_text(catalog_path_);
  s.manifest_path = path_text(manifest_path());
  return s;
}

}  // namespace quarvel_project::project
