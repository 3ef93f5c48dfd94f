// The project folder, its manifest and the catalog connection; the summary.

#include <memory>
#include <optional>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/base/schema.hpp"
#include "quarvel_project/project/base/sqlite.hpp"
#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/catalog_write.hpp"
#include "quarvel_project/project/catalog/publication.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_project::project::inline catalog {

using quarvel_core::LasError;
namespace json = quarvel_platform::json;

namespace {

// Whether a kind folder under "assets" holds any entry.
bool holds_asset_packages(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator kinds(root / kAssetsFolder, ec), end; !ec && kinds != end; kinds.increment(ec)) {
    std::error_code kind_ec;
    if (!kinds->is_directory(kind_ec)) continue;
    if (fs::directory_iterator(kinds->path(), kind_ec) != fs::directory_iterator()) return true;
  }
  return false;
}

// Opens the catalog. One that exists but holds no table (a zero-length or
// emptied file) beside asset packages has lost its rows: it is refused
// before anything is written, instead of being taken for a new project.
sqlite::Connection open_catalog(const fs::path& root) {
  fs::path catalog = root / kCatalogFileName;
  bool existed = files::exists_no_follow(catalog);
  auto connection = sqlite::Connection::open(catalog);
  if (existed && !catalog_has_tables(connection) && holds_asset_packages(root))
    throw LasError::validation(fmt::format("project catalog '{}' is empty while '{}' holds asset packages",
                                           path_text(catalog), path_text(root / kAssetsFolder)));
  return connection;
}

}  // namespace

namespace {

// Before the command's first write into the project, and outside the write
// lock: what dead runs left (their staging, their packages without a row,
// their temporary folders), so that a disk they filled has room again before
// this command needs any. Set again when the project moves: it names it.
void clear_dead_runs_before_first_write(QuarvelProject& project) {
  auto& connection = CatalogConnection::of(project);
  connection.before_first_write([&project] { clear_dead_runs(project); });
}

}  // namespace

QuarvelProject::QuarvelProject(fs::path root, sqlite::Connection connection)
    : root_(std::move(root)),
      catalog_path_(root_ / kCatalogFileName),
      connection_(std::make_unique<sqlite::Connection>(std::move(connection))) {
  clear_dead_runs_before_first_write(*this);
}

QuarvelProject::QuarvelProject(QuarvelProject&& other) noexcept
    : root_(std::move(other.root_)),
      catalog_path_(std::move(other.catalog_path_)),
      connection_(std::move(other.connection_)) {
  if (connection_) clear_dead_runs_before_first_write(*this);
}

QuarvelProject& QuarvelProject::operator=(QuarvelProject&& other) noexcept {
  if (this != &other) {
    root_ = std::move(other.root_);
    catalog_path_ = std::move(other.catalog_path_);
    connection_ = std::move(other.connection_);
    if (connection_) clear_dead_runs_before_first_write(*this);
  }
  return *this;
}

QuarvelProject::~QuarvelProject() = default;

QuarvelProject QuarvelProject::create(const fs::path& root) {
  std::optional<sqlite::Connection> existing;
  if (files::exists_no_follow(root / kCatalogFileName)) existing = open_catalog(root);
  files::create_dirs(root / kAssetsFolder);
  // A folder that already holds a readable project keeps its manifest: its
  // creation time and recorded operator packages are not wiped.
  bool keep_manifest = false;
  if (files::exists(root / kProjectManifestFileName)) {
    try {
      read_project_manifest(root);
      keep_manifest = true;
    } catch (const LasError&) {
      keep_manifest = false;
    }
  }
  if (!keep_manifest) {
    QuarvelProjectManifest manifest{kProjectSchemaVersion, now_unix_seconds(), default_operator_lock()};
    write_project_manifest(root, manifest);
  }
  auto connection = existing ? std::move(*existing) : sqlite::Connection::open(root / kCatalogFileName);
  initialize_project_schema(connection);
  return QuarvelProject(root, std::move(connection));
}

QuarvelProject QuarvelProject::open(const fs::path& root) {
  fs::path manifest_path = root / kProjectManifestFileName;
  if (!files::exists(manifest_path))
    throw LasError::validation(fmt::format("project manifest not found at '{}'", path_text(manifest_path)));
  // Parsed only to check it.
  read_project_manifest(root);
  auto connection = open_catalog(root);
  initialize_project_schema(connection);
  QuarvelProject project(root, std::move(connection));
  // Before any command reads a package: what a killed in-place update left.
  repair_interrupted_publications(project);
  return project;
}

CatalogWrite::CatalogWrite(QuarvelProject& project)
    : transaction_(std::make_unique<sqlite::Transaction>(CatalogConnection::of(project))) {}

CatalogWrite::~CatalogWrite() = default;

void CatalogWrite::commit() { transaction_->commit(); }

QuarvelProjectManifest QuarvelProject::project_manifest() const { return read_project_manifest(root_); }

ProjectSummary QuarvelProject::summary() {
  ProjectSummary s;
  // Sums over the walk of wells, their wellbores, and each wellbore's
  // collections and assets: rows outside that walk are neither counted nor
  // decoded. Each table is read once (a walk of one listing per wellbore
  // would read the whole asset table once per wellbore).
  std::unordered_set<std::string> wells;
  visit_wells([&](const WellRecord& well) { wells.insert(well.id.as_str()); });
  s.well_count = wells.size();
  std::unordered_set<std::string> wellbores;
  visit_wellbores_of(wells, [&](const WellboreRecord& wellbore) { wellbores.insert(wellbore.id.as_str()); });
  s.wellbore_count = wellbores.size();
  visit_collections_of(wellbores, [&](const AssetCollectionRecord&) { ++s.asset_collection_count; });
  visit_assets_of(wellbores, [&](const AssetRecord&) { ++s.asset_count; });
  s.root = path_text(root_);
  s.catalog_path = path_text(catalog_path_);
  s.manifest_path = path_text(manifest_path());
  return s;
}

}  // namespace quarvel_project::project::inline catalog
