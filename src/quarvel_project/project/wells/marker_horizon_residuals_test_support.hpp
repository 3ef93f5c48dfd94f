#pragma once
// A surface anchor written into a wellbore's stored geometry, for the tests
// and the seeding helper: no command sets one, yet stations only get
// absolute XY through it.

#include <optional>
#include <string>

#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project/catalog/catalog_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_seismic/contracts/wellbore_geometry.hpp"

namespace quarvel_project::project::testing {

inline void set_wellbore_surface_anchor(QuarvelProject& project, const WellboreId& wellbore_id, double x, double y,
                                        const std::optional<std::string>& coordinate_reference_id) {
  namespace models = quarvel_seismic::contracts::models;
  WellboreRecord wellbore = project.wellbore_by_id(wellbore_id);
  models::WellboreGeometry geometry = wellbore.geometry.value_or(models::WellboreGeometry{});
  models::WellboreAnchorReference anchor;
  anchor.kind = models::WellboreAnchorKind::Surface;
  anchor.location = {x, y};
  if (coordinate_reference_id) {
    quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor reference;
    reference.id = coordinate_reference_id;
    anchor.coordinate_reference = reference;
  }
  geometry.anchor = anchor;
  auto db = open_catalog(project);
  auto statement = db.prepare("UPDATE wellbores SET geometry_json = ?1 WHERE id = ?2");
  statement.bind(1, quarvel_core::compact_json(geometry)).bind(2, wellbore_id.text);
  statement.execute();
}

}  // namespace quarvel_project::project::testing
