// Owners of asset collections: the wellbore by default, a survey or the project.

#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/base/schema.hpp"

namespace quarvel_project::project::inline catalog {

// Scope and owner id together identify an owner, so the display name is shared by the collections
// bound to it: a new name given while binding one collection shows for the others too.
void QuarvelProject::upsert_asset_owner(const AssetOwnerBinding& binding) {
  // An existing owner keeps its metadata and creation time; only its name changes.
  auto stmt = connection_->prepare(
      "INSERT INTO asset_owners (scope, owner_id, display_name, metadata_json, created_at_unix_seconds) "
      "VALUES (?1, ?2, ?3, NULL, ?4) "
      "ON CONFLICT(scope, owner_id) DO UPDATE SET display_name = excluded.display_name");
  stmt.bind(1, as_str(binding.scope))
      .bind(2, binding.owner_id)
      .bind(3, binding.display_name)
      .bind(4, now_unix_seconds());
  stmt.execute();
}

// The owner row is written first, so that the link added after it has an owner to name. A
// collection has one link: binding it to survey "s-1" and then to project "p" leaves a single row
// naming "p", with its first creation time, while the row of "s-1" stays in asset_owners.
void QuarvelProject::bind_collection_owner(const AssetCollectionId& collection_id, const AssetOwnerBinding& binding) {
  upsert_asset_owner(binding);
  auto stmt = connection_->prepare(
      "INSERT INTO asset_collection_owners (collection_id, owner_scope, owner_id, created_at_unix_seconds) "
      "VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(collection_id) DO UPDATE SET owner_scope = excluded.owner_scope, owner_id = excluded.owner_id");
  stmt.bind(1, collection_id.as_str())
      .bind(2, as_str(binding.scope))
      .bind(3, binding.owner_id)
      .bind(4, now_unix_seconds());
  stmt.execute();
}

AssetOwnerBinding QuarvelProject::collection_owner_binding(const AssetCollectionId& collection_id) {
  // Declared outside the block so that the statement is finished before the fallback runs its own
  // queries.
  std::optional<AssetOwnerBinding> found;
  {
    // The inner join gives no row when the link is absent and also when its owner row is, so both
    // cases take the same fallback below.
    auto stmt = connection_->prepare("SELECT o.scope, o.owner_id, o.display_name FROM asset_collection_owners AS c "
                                     "JOIN asset_owners AS o ON o.scope = c.owner_scope AND o.owner_id = c.owner_id "
                                     "WHERE c.collection_id = ?1");
    stmt.bind(1, collection_id.as_str());
    if (stmt.step()) {
      found = AssetOwnerBinding{catalog_enum_column<AssetOwnerScope>(stmt.column_text(0)), stmt.column_text(1),
                                stmt.column_text(2)};
    }
  }
  if (found) return *found;
  // No owner row (or one naming a missing owner): the collection's wellbore.
  return infer_wellbore_owner_binding(collection_by_id(collection_id).wellbore_id);
}

// Computed from the wellbore row at each call and not stored, so the owner name follows the
// wellbore's current name.
AssetOwnerBinding QuarvelProject::infer_wellbore_owner_binding(const WellboreId& wellbore_id) {
  WellboreRecord wellbore = wellbore_by_id(wellbore_id);
  return AssetOwnerBinding{AssetOwnerScope::Wellbore, wellbore.id.as_str(), wellbore.name};
}

// The well is resolved first because the wellbore is looked up or created under its id. The owner
// binding in the handle is left empty, unlike the project archive's, and the two flags tell the
// caller which records this call created.
AssetOwnerHandle QuarvelProject::resolve_asset_owner_for_binding(const AssetBindingInput& binding) {
  WellIdentifierSet identifiers = identifiers_from_binding(binding);
  ResolvedWell well = resolve_or_create_well(identifiers);
  ResolvedWellbore wellbore = resolve_or_create_wellbore_for_binding(well.record.id, binding);
  return AssetOwnerHandle{std::move(well.record), std::move(wellbore.record),
                          std::move(identifiers), std::nullopt,
                          well.created,           wellbore.created};
}

ProjectArchiveResolution QuarvelProject::resolve_or_create_project_archive_wellbore() {
  // A fixed name is the sole identifier, and it serves for both the well and the wellbore, so
  // repeated calls look for the same pair.
  WellIdentifierSet identifiers{std::string(kProjectArchiveName), std::nullopt, std::nullopt, {}};
  ResolvedWell well = resolve_or_create_well(identifiers);
  // A later call completes what an interrupted first call left without metadata.
  if (well.created || !well.record.metadata) {
    WellMetadata metadata;
    metadata.notes = {std::string(kProjectArchiveNote)};
    set_well_metadata(well.record.id, metadata);
  }
  ResolvedWellbore wellbore = resolve_or_create_wellbore(well.record.id, identifiers);
  if (wellbore.created || !wellbore.record.metadata) {
    WellboreMetadata metadata;
    metadata.purpose = "archive";
    metadata.notes = {std::string(kProjectArchiveNote)};
    set_wellbore_metadata(wellbore.record.id, metadata);
  }
  // Both records are read again because the ones in hand were fetched before the metadata was set.
  // The flags still come from the first lookup.
  return ProjectArchiveResolution{wellbore_by_id(wellbore.record.id), well_by_id(well.record.id), well.created,
                                  wellbore.created};
}

// Gives the archive's well and wellbore with an explicit project-wide owner. The binding is only
// returned here; bind_collection_owner is what attaches one to a collection.
AssetOwnerHandle QuarvelProject::resolve_project_archive_asset_owner() {
  ProjectArchiveResolution archive = resolve_or_create_project_archive_wellbore();
  // Copied out before the well is moved into the handle: the braces are evaluated from left to
  // right, so reading the identifiers there would come after the move.
  WellIdentifierSet identifiers = archive.well.identifiers;
  AssetOwnerBinding binding{AssetOwnerScope::Project, std::string(kProjectArchiveOwnerId),
                            std::string(kProjectArchiveOwnerName)};
  return AssetOwnerHandle{std::move(archive.well), std::move(archive.wellbore), std::move(identifiers), binding,
                          archive.created_well,    archive.created_wellbore};
}

}  // namespace quarvel_project::project::inline catalog
