/*
 * Checks trajectory resolution as a member call on the project: a wellbore without trajectory
 * assets gives an empty, annotated geometry, and an unknown id throws.
 */
#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/project_test_support.hpp"
#include "quarvel_project/project/quarvel_project.hpp"
#include "quarvel_project/project/revisions.hpp"

namespace quarvel_project::project {
namespace {

using testing::ScratchDir;

TEST(WellboreTrajectory, WellboreWithoutTrajectoryAssets) {
  // Declared before the project, so it is destroyed after it, locals being destroyed in reverse
  // order.
  ScratchDir dir;
  auto project = QuarvelProject::create(dir / "p");
  WellIdentifierSet ids;
  ids.primary_name = "Well A";
  auto well = project.resolve_or_create_well(ids);
  auto wellbore = project.resolve_or_create_wellbore(well.record.id, ids);
  auto geometry = project.resolve_wellbore_trajectory(wellbore.record.id);
  EXPECT_TRUE(geometry.stations.empty());
  EXPECT_TRUE(geometry.source_asset_ids.empty());
  EXPECT_FALSE(geometry.anchor_fingerprint);
  std::vector<std::string> notes = {
      "no current trajectory assets are available for this wellbore",
      "wellbore geometry has no anchor, so absolute XY could not be resolved from relative offsets"};
  // Both notes are expected, in this order: the missing assets first, then the missing anchor.
  EXPECT_EQ(geometry.notes, notes);
  // The identifier hashes "{wellbore}|None|" (no anchor, no assets).
  EXPECT_EQ(geometry.id, stable_project_blob_hash("resolved-trajectory", wellbore.record.id.text + "|None|"));
  EXPECT_EQ(geometry.wellbore_id, wellbore.record.id.text);
  // Written without the empty lists and absent values.
  std::string json = quarvel_platform::json::to_compact(geometry);
  // Looks for the bare key names in the compact JSON, so a field written as an empty list or a
  // null would be caught.
  EXPECT_EQ(json.find("stations"), std::string::npos);
  EXPECT_EQ(json.find("coordinate_reference"), std::string::npos);
}

TEST(WellboreTrajectory, UnknownWellboreFails) {
  ScratchDir dir;
  auto project = QuarvelProject::create(dir / "p");
  // The id is well formed as a type but was never registered in this fresh project.
  EXPECT_THROW(project.resolve_wellbore_trajectory(WellboreId("wellbore_missing")), quarvel_core::LasError);
}

}  // namespace
}  // namespace quarvel_project::project
