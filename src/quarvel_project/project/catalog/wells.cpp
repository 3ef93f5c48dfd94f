// Wells and wellbores in the catalog: listings, lookups, metadata documents,
// the find-or-create resolution of imports, the marker table (rebuilt from a
// top or marker set asset) and the definitive asset pointers.

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/base/schema.hpp"
#include "quarvel_project/project/packages/well_markers.hpp"

namespace quarvel_project::project::inline catalog {

namespace {

using quarvel_core::LasError;
namespace assets = project_assets;

// The order matters: find_matching_well appends two flags after these four columns and reads them
// by position, as 4 and 5.
constexpr const char* kWellColumns = "id, primary_name, identifiers_json, metadata_json";
// well_id has to stay second, because visit_wellbores_of reads it as column 1 before it decodes a
// row.
constexpr const char* kWellboreColumns =
    "id, well_id, primary_name, identifiers_json, metadata_json, geometry_json, definitive_trajectory_asset_id, "
    "definitive_marker_set_asset_id, definitive_top_set_asset_id, active_well_time_depth_model_asset_id";

// The tail is pasted into the SQL as it is, so callers pass fixed text with placeholders and bind
// the values afterwards.
std::string select_wells(const char* tail) { return fmt::format("SELECT {} FROM wells {}", kWellColumns, tail); }
std::string select_wellbores(const char* tail) {
  return fmt::format("SELECT {} FROM wellbores {}", kWellboreColumns, tail);
}

template <typename T>
std::optional<std::string> optional_document(const std::optional<T>& document) {
  // No document gives nullopt and not a JSON text, which keeps clearing the column apart from
  // storing an empty document.
  if (!document) return std::nullopt;
  return quarvel_core::compact_json(*document);
}

}  // namespace

// ---------------------------------------------------------------- listings and lookups

std::vector<WellRecord> QuarvelProject::list_wells() {
  std::vector<WellRecord> out;
  visit_wells([&out](const WellRecord& well) { out.push_back(well); });
  return out;
}

// Rows are handed over one at a time while the SELECT is still open. The record is a temporary, so
// a visitor that needs it later must copy it, as list_wells does.
void QuarvelProject::visit_wells(const std::function<void(const WellRecord&)>& visit) {
  auto stmt = connection_->prepare(select_wells("ORDER BY primary_name").c_str());
  while (stmt.step()) visit(well_record_from_row(stmt));
}

WellRecord QuarvelProject::well_by_id(const WellId& id) {
  auto stmt = connection_->prepare(select_wells("WHERE id = ?1").c_str());
  stmt.bind(1, id.as_str());
  // An unknown id is an error here, whereas list_wellbores returns an empty list for an unknown
  // well.
  if (!stmt.step()) throw sqlite_error(kNoRowsMessage);
  return well_record_from_row(stmt);
}

std::vector<WellboreRecord> QuarvelProject::list_wellbores(const WellId& well_id) {
  auto stmt = connection_->prepare(select_wellbores("WHERE well_id = ?1 ORDER BY primary_name").c_str());
  stmt.bind(1, well_id.as_str());
  std::vector<WellboreRecord> out;
  while (stmt.step()) out.push_back(wellbore_record_from_row(stmt));
  return out;
}

WellboreRecord QuarvelProject::wellbore_by_id(const WellboreId& id) {
  auto stmt = connection_->prepare(select_wellbores("WHERE id = ?1").c_str());
  stmt.bind(1, id.as_str());
  if (!stmt.step()) throw sqlite_error(kNoRowsMessage);
  return wellbore_record_from_row(stmt);
}

// Both summaries read each table once and count per owner; a listing per
// wellbore would read the whole asset table once per wellbore.
std::vector<WellSummary> QuarvelProject::well_summaries() {
  std::vector<WellSummary> out;
  std::unordered_map<std::string, std::size_t> position;  // well id -> entry
  for (WellRecord& well : list_wells()) {
    // Taken before the push, out.size() is the index this well will get. The id also has to be
    // read before the record is moved into the summary.
    position.emplace(well.id.as_str(), out.size());
    WellSummary s;
    s.well = std::move(well);
    out.push_back(std::move(s));
  }
  std::unordered_set<std::string> well_ids;
  for (const auto& [id, at] : position) well_ids.insert(id);
  // Leads from a wellbore straight to its well's entry. If well B is entry 1 and owns wellbore w,
  // the map holds w -> 1, and each asset of w raises out[1].asset_count.
  std::unordered_map<std::string, std::size_t> well_of_wellbore;
  visit_wellbores_of(well_ids, [&](const WellboreRecord& wellbore) {
    // at() finds an entry for each wellbore visited, since visit_wellbores_of passes on only those
    // whose well id is in the set built from position.
    const std::size_t at = position.at(wellbore.well_id.as_str());
    ++out[at].wellbore_count;
    well_of_wellbore.emplace(wellbore.id.as_str(), at);
  });
  std::unordered_set<std::string> wellbore_ids;
  for (const auto& [id, at] : well_of_wellbore) wellbore_ids.insert(id);
  // Every version counts, superseded ones included.
  visit_assets_of(wellbore_ids, [&](const AssetRecord& asset) {
    ++out[well_of_wellbore.at(asset.wellbore_id.as_str())].asset_count;
  });
  return out;
}

std::vector<WellboreSummary> QuarvelProject::wellbore_summaries(const WellId& well_id) {
  std::vector<WellboreSummary> out;
  std::unordered_map<std::string, std::size_t> position;  // wellbore id -> entry
  // The entries keep the name order of list_wellbores. An unknown well gives no entries, and the
  // result is then empty.
  for (WellboreRecord& wellbore : list_wellbores(well_id)) {
    position.emplace(wellbore.id.as_str(), out.size());
    WellboreSummary s;
    s.wellbore = std::move(wellbore);
    out.push_back(std::move(s));
  }
  std::unordered_set<std::string> wellbore_ids;
  for (const auto& [id, at] : position) wellbore_ids.insert(id);
  // Collections and assets both carry the wellbore id, so one map serves both passes and no step
  // through the well is needed.
  visit_collections_of(wellbore_ids, [&](const AssetCollectionRecord& collection) {
    ++out[position.at(collection.wellbore_id.as_str())].collection_count;
  });
  visit_assets_of(wellbore_ids,
                  [&](const AssetRecord& asset) { ++out[position.at(asset.wellbore_id.as_str())].asset_count; });
  return out;
}

// ---------------------------------------------------------------- metadata documents

WellRecord QuarvelProject::set_well_metadata(const WellId& id, const std::optional<WellMetadata>& metadata) {
  std::optional<std::string> json = optional_document(metadata);
  auto stmt = connection_->prepare("UPDATE wells SET metadata_json = ?1 WHERE id = ?2");
  stmt.bind(1, json).bind(2, id.as_str());
  stmt.execute();
  // An UPDATE that matches no row is not an error in SQLite. This read is what reports an unknown
  // id, by throwing, and it also returns the record as stored.
  return well_by_id(id);
}

// The whole document is replaced, not merged: fields missing from the new metadata are gone
// afterwards. As with wells, the final read throws for an unknown id.
WellboreRecord QuarvelProject::set_wellbore_metadata(const WellboreId& id,
                                                     const std::optional<WellboreMetadata>& metadata) {
  std::optional<std::string> json = optional_document(metadata);
  auto stmt = connection_->prepare("UPDATE wellbores SET metadata_json = ?1 WHERE id = ?2");
  stmt.bind(1, json).bind(2, id.as_str());
  stmt.execute();
  return wellbore_by_id(id);
}

void QuarvelProject::visit_wellbores_of(const std::unordered_set<std::string>& well_ids,
                                        const std::function<void(const WellboreRecord&)>& visit) {
  auto stmt = connection_->prepare(select_wellbores("").c_str());
  while (stmt.step()) {
    // The filter looks at the bare well id first, so rows of other wells are skipped without
    // building a record. The query has no ORDER BY, so visitors must not rely on an order.
    if (well_ids.count(stmt.column_text(1))) visit(wellbore_record_from_row(stmt));
  }
}

// ---------------------------------------------------------------- matching and resolution

std::optional<WellRecord> QuarvelProject::find_matching_well(const WellIdentifierSet& identifiers,
                                                             std::optional<double> null_value) {
  // The first step that finds a row decides (UWI, then API number, then
  // name), each taking the first row in table order; the matched well's
  // stored identifiers are neither compared nor merged. One pass over the
  // table answers all three steps. A placeholder identifier takes no step:
  // wells that only share "-999.25" or "UNKNOWN" are different wells.
  const std::optional<std::string> uwi = matching_identifier(identifiers.uwi, null_value);
  const std::optional<std::string> api = matching_identifier(identifiers.api, null_value);
  std::optional<std::string> name;
  // Normalized with the function that fills normalized_name on insert; a different rule on either
  // side would make equal names miss each other.
  if (identifiers.primary_name) name = normalized_text(*identifiers.primary_name);
  // With nothing to search by there is no match, and resolve_or_create_well goes on to create a
  // new well.
  if (!uwi && !api && !name) return std::nullopt;
  // An absent criterion is bound as NULL, and a comparison with NULL is never true in SQL, so it
  // selects no row. COALESCE turns the NULL result of such a comparison into 0 for the flags.
  auto stmt = connection_->prepare(fmt::format("SELECT {}, COALESCE(uwi = ?1, 0), COALESCE(api = ?2, 0) FROM wells "
                                               "WHERE uwi = ?1 OR api = ?2 OR normalized_name = ?3 ORDER BY rowid",
                                               kWellColumns)
                                       .c_str());
  stmt.bind(1, uwi).bind(2, api).bind(3, name);
  const int uwi_flag = 4;
  const int api_flag = 5;
  std::optional<WellRecord> by_api;
  std::optional<WellRecord> by_name;
  while (stmt.step()) {
    // A UWI match can return at once, but API and name matches must wait for the remaining rows.
    // If row 1 matches by name, row 2 by API and row 3 by UWI, row 3 wins; without row 3 it is row
    // 2.
    if (stmt.column_int64(uwi_flag) != 0) return well_record_from_row(stmt);
    if (stmt.column_int64(api_flag) != 0) {
      // Only the first API match is kept. A row with neither flag set was selected by its name,
      // which is why the other branch needs no flag of its own.
      if (!by_api) by_api = well_record_from_row(stmt);
    } else if (!by_name && name) {
      by_name = well_record_from_row(stmt);
    }
  }
  if (by_api) return by_api;
  return by_name;
}

ResolvedWell QuarvelProject::resolve_or_create_well(const WellIdentifierSet& identifiers,
                                                    std::optional<double> null_value) {
  // The lookup and the insert hold the write lock together: two processes
  // bringing one new well create it once.
  sqlite::Transaction transaction(*connection_);
  // The flag in the result tells the caller whether the well was created: false for a match, true
  // after the insert. A matched well is returned as stored, without taking over the new
  // identifiers.
  if (auto found = find_matching_well(identifiers, null_value)) {
    transaction.commit();
    return {std::move(*found), false};
  }
  std::string identifiers_json = quarvel_core::compact_json(identifiers);
  WellRecord r;
  r.id = WellId(unique_id("well"));
  // This default is only stored; find_matching_well does not search for it when a set has no name.
  // Two imports with neither a name nor a usable identifier therefore create two wells.
  r.name = identifiers.primary_name.value_or("Unknown Well");
  r.identifiers = identifiers;
  auto stmt = connection_->prepare(
      "INSERT INTO wells (id, primary_name, normalized_name, uwi, api, identifiers_json, metadata_json, "
      "created_at_unix_seconds) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7)");
  stmt.bind(1, r.id.as_str())
      .bind(2, r.name)
      .bind(3, normalized_text(r.name))
      .bind(4, optional_db_text(identifiers.uwi))
      .bind(5, optional_db_text(identifiers.api))
      .bind(6, identifiers_json)
      .bind(7, now_unix_seconds());
  stmt.execute();
  transaction.commit();
  return {std::move(r), true};
}

ResolvedWellbore QuarvelProject::resolve_or_create_wellbore(const WellId& well_id,
                                                            const WellIdentifierSet& identifiers) {
  // The default name takes part in the lookup, so a set without a name finds
  // the well's existing "main" wellbore.
  std::string name = identifiers.primary_name.value_or("main");
  // One normalized value serves both the lookup and the insert, so a wellbore created here is
  // found again by the same name.
  std::string normalized = normalized_text(name);
  sqlite::Transaction transaction(*connection_);
  {
    // Only the name within this well decides. The other identifiers are stored on creation but not
    // compared, and the same name under another well is a different wellbore.
    auto stmt = connection_->prepare(select_wellbores("WHERE well_id = ?1 AND normalized_name = ?2").c_str());
    stmt.bind(1, well_id.as_str()).bind(2, normalized);
    if (stmt.step()) {
      ResolvedWellbore found{wellbore_record_from_row(stmt), false};
      // The SELECT still stands on its row, so it is ended before the commit. The record has been
      // built by then, because the row's columns are no longer readable after the reset.
      stmt.reset();
      transaction.commit();
      return found;
    }
  }
  std::string identifiers_json = quarvel_core::compact_json(identifiers);
  WellboreRecord r;
  r.id = WellboreId(unique_id("wellbore"));
  r.well_id = well_id;
  r.name = name;
  r.identifiers = identifiers;
  auto stmt = connection_->prepare(
      "INSERT INTO wellbores (id, well_id, primary_name, normalized_name, identifiers_json, metadata_json, "
      "geometry_json, definitive_trajectory_asset_id, definitive_marker_set_asset_id, definitive_top_set_asset_id, "
      "active_well_time_depth_model_asset_id, created_at_unix_seconds) "
      "VALUES (?1, ?2, ?3, ?4, ?5, NULL, NULL, NULL, NULL, NULL, NULL, ?6)");
  stmt.bind(1, r.id.as_str())
      .bind(2, well_id.as_str())
      .bind(3, name)
      .bind(4, normalized)
      .bind(5, identifiers_json)
      .bind(6, now_unix_seconds());
  stmt.execute();
  transaction.commit();
  return {std::move(r), true};
}

ResolvedWellbore QuarvelProject::resolve_or_create_wellbore_for_binding(const WellId& well_id,
                                                                        const AssetBindingInput& binding) {
  WellIdentifierSet identifiers = identifiers_from_binding(binding);
  // resolve_or_create_wellbore searches by primary_name, so the wellbore's name has to replace
  // whatever the binding's identifiers hold there. Without a wellbore name the lookup falls back
  // to "main".
  identifiers.primary_name = binding.wellbore_name;
  return resolve_or_create_wellbore(well_id, identifiers);
}

// ---------------------------------------------------------------- marker table

void QuarvelProject::replace_well_markers(const WellboreId& wellbore_id, const std::vector<WellMarkerRecord>& markers) {
  // One table, never half replaced or mixed with another writer's rows.
  sqlite::Transaction transaction(*connection_);
  {
    // The delete goes by the parameter, but the inserts below use each marker's own wellbore_id.
    // The list must therefore hold markers of this wellbore only; an empty list just clears its
    // rows.
    auto stmt = connection_->prepare("DELETE FROM well_markers WHERE wellbore_id = ?1");
    stmt.bind(1, wellbore_id.as_str());
    stmt.execute();
  }
  auto stmt = connection_->prepare(
      "INSERT INTO well_markers (id, wellbore_id, source_asset_id, sequence_number, name, marker_json, "
      "created_at_unix_seconds) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  for (const auto& m : markers) {
    std::string json = quarvel_core::compact_json(m);
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
    // round starts with a reset.
    stmt.reset();
    stmt.bind(1, m.id.as_str()).bind(2, m.wellbore_id.as_str());
    // A reset keeps the old bindings. Without the explicit NULL, a marker with no source asset
    // would be stored with the source of the marker before it; the sequence number below has the
    // same need.
    if (m.source_asset_id) stmt.bind(3, m.source_asset_id->as_str());
    else stmt.bind_null(3);
    if (m.sequence_number) stmt.bind(4, static_cast<std::int64_t>(*m.sequence_number));
    else stmt.bind_null(4);
    stmt.bind(5, m.name).bind(6, json).bind(7, now_unix_seconds());
    stmt.execute();
  }
  // The definitive setters call this with their own transaction open on the same connection, so
  // Transaction has to keep working when nested.
  transaction.commit();
}

void QuarvelProject::sync_well_markers_from_top_set_asset(const WellboreId& wellbore_id, const AssetId& asset_id) {
  AssetRecord asset = asset_by_id(asset_id);
  // Kind and owner are checked before the package is read, so a refused asset leaves the marker
  // table alone.
  require_asset_kind(asset, AssetKind::TopSet);
  require_owned_by(asset, wellbore_id, "top set");
  // The markers are read from the package before the call begins. If reading throws, the delete
  // has not run and the old rows remain.
  replace_well_markers(wellbore_id, canonical_markers_from_top_set_package(wellbore_id, asset_id, asset.package_path));
}

void QuarvelProject::sync_well_markers_from_marker_set_asset(const WellboreId& wellbore_id, const AssetId& asset_id) {
  AssetRecord asset = asset_by_id(asset_id);
  // The same order as for top sets: check the asset, read its package, and only then replace the
  // rows.
  require_asset_kind(asset, AssetKind::WellMarkerSet);
  require_owned_by(asset, wellbore_id, "well marker set");
  replace_well_markers(wellbore_id,
                       canonical_markers_from_marker_set_package(wellbore_id, asset_id, asset.package_path));
}

// ---------------------------------------------------------------- definitive pointers

namespace {

// Ties a pointer column to the one asset kind it accepts. A column name cannot be bound as a
// parameter, so each kind brings its whole UPDATE, with the asset as ?1 and the wellbore as ?2.
struct PointerKind {
  AssetKind kind;
  const char* label;
  const char* update_sql;
};

const PointerKind kTrajectoryPointer{AssetKind::Trajectory, "trajectory",
                                     "UPDATE wellbores SET definitive_trajectory_asset_id = ?1 WHERE id = ?2"};
const PointerKind kTopSetPointer{AssetKind::TopSet, "top set",
                                 "UPDATE wellbores SET definitive_top_set_asset_id = ?1 WHERE id = ?2"};
const PointerKind kMarkerSetPointer{AssetKind::WellMarkerSet, "well marker set",
                                    "UPDATE wellbores SET definitive_marker_set_asset_id = ?1 WHERE id = ?2"};

// Checks the asset (nothing written on a refusal), then writes the pointer.
void write_definitive_pointer(QuarvelProject& project, const PointerKind& pointer, const WellboreId& wellbore_id,
                              const std::optional<AssetId>& asset_id) {
  // No asset id means the pointer is cleared; there is nothing to check and NULL is written.
  if (asset_id) {
    AssetRecord asset = project.asset_by_id(*asset_id);
    require_asset_kind(asset, pointer.kind);
    require_owned_by(asset, wellbore_id, pointer.label);
  }
  auto stmt = CatalogConnection::of(project).prepare(pointer.update_sql);
  if (asset_id) stmt.bind(1, asset_id->as_str());
  else stmt.bind_null(1);
  stmt.bind(2, wellbore_id.as_str());
  // An unknown wellbore changes no row and raises nothing here. The setters read the wellbore
  // right afterwards, inside their transaction, and that read throws.
  stmt.execute();
}

}  // namespace

WellboreRecord QuarvelProject::set_definitive_trajectory_asset(const WellboreId& wellbore_id,
                                                               const std::optional<AssetId>& asset_id) {
  sqlite::Transaction transaction(*connection_);
  write_definitive_pointer(*this, kTrajectoryPointer, wellbore_id, asset_id);
  // Read before the commit, so the returned record is the state this call wrote and an unknown
  // wellbore is reported with nothing committed. The marker table does not depend on the
  // trajectory.
  WellboreRecord wellbore = wellbore_by_id(wellbore_id);
  transaction.commit();
  return wellbore;
}

WellboreRecord QuarvelProject::set_definitive_top_set_asset(const WellboreId& wellbore_id,
                                                            const std::optional<AssetId>& asset_id) {
  // The pointer and the marker table it decides change together.
  sqlite::Transaction transaction(*connection_);
  write_definitive_pointer(*this, kTopSetPointer, wellbore_id, asset_id);
  // A definitive marker set decides the marker table; the top set only
  // decides without one.
  WellboreRecord wellbore = wellbore_by_id(wellbore_id);
  // With marker set M in place, choosing top set T stores the pointer and leaves M's rows in the
  // table. Without M, the rows are rebuilt from T, or removed when the top set is cleared.
  if (!wellbore.definitive_marker_set_asset_id) {
    if (asset_id) sync_well_markers_from_top_set_asset(wellbore_id, *asset_id);
    else replace_well_markers(wellbore_id, {});
  }
  wellbore = wellbore_by_id(wellbore_id);
  transaction.commit();
  return wellbore;
}

WellboreRecord QuarvelProject::set_definitive_marker_set_asset(const WellboreId& wellbore_id,
                                                               const std::optional<AssetId>& asset_id) {
  sqlite::Transaction transaction(*connection_);
  write_definitive_pointer(*this, kMarkerSetPointer, wellbore_id, asset_id);
  // A marker set takes over the table whether or not a top set is chosen; the top set's pointer
  // stays stored for the fallback below.
  if (asset_id) {
    sync_well_markers_from_marker_set_asset(wellbore_id, *asset_id);
  } else {
    WellboreRecord wellbore = wellbore_by_id(wellbore_id);
    // Clearing the marker set hands the table back to the top set. With T still chosen, the rows
    // are rebuilt from T's package; with no top set, they are removed. If the rebuild throws, the
    // commit is not reached, so the cleared pointer is not committed either.
    if (wellbore.definitive_top_set_asset_id)
      sync_well_markers_from_top_set_asset(wellbore_id, *wellbore.definitive_top_set_asset_id);
    else replace_well_markers(wellbore_id, {});
  }
  WellboreRecord wellbore = wellbore_by_id(wellbore_id);
  transaction.commit();
  return wellbore;
}

}  // namespace quarvel_project::project::inline catalog
