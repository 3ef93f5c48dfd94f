/*
 * Exercises the well overlay inventory of a project: which seismic surveys it lists, in what
 * order, and how the owner, well and coordinate reference of an item are filled. A test builds
 * catalog rows and package files with the fixture's helpers, then asks the project for the
 * inventory, which is checked either as whole items or as a list of asset ids. The metadata
 * helpers make the documents that the coordinate reference is read from, from a complete binding
 * down to none. Owners come from the wellbore unless a test binds a collection to another one.
 */
#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"

namespace quarvel_project::project {
namespace {

using testing::scratch_dir;
using testing::TempDir;
namespace json = quarvel_platform::json;

class InventoryTest : public ::testing::Test {
 protected:
  // Both wellbores belong to the same well, so surveys on wb_1 and wb_2 can differ by wellbore
  // name alone.
  InventoryTest() : project(QuarvelProject::create(dir / "p")) {
    testing::insert_well(project, "well_1", "Alpha");
    testing::insert_wellbore(project, "wb_1", "well_1", "Alpha WB");
    testing::insert_wellbore(project, "wb_2", "well_1", "Beta WB");
  }

  // A bound survey asset with its package metadata document.
  AssetRecord survey(const std::string& wellbore, const std::string& name, const std::string& id,
                     const std::optional<std::string>& metadata, std::int64_t created = 100) {
    auto c = project.resolve_or_create_collection(WellboreId(wellbore), AssetKind::SeismicTraceData, name);
    // The ids are taken from the collection, so the row agrees with it on logical asset and
    // wellbore. The package path stays empty here and is filled in at the end.
    AssetRecord r{AssetId(id),
                  c.logical_asset_id,
                  c.id,
                  WellId("well_1"),
                  c.wellbore_id,
                  AssetKind::SeismicTraceData,
                  AssetStatus::Bound,
                  "",
                  testing::sample_manifest(c, AssetId(id), WellId("well_1"))};
    fs::path rel = asset_package_rel_path(r.asset_kind, r.id);
    project.insert_asset(r, rel);
    // The insert takes no creation time from the caller, so the row is changed afterwards to give
    // the test a fixed one.
    auto db = testing::open_catalog(project);
    auto stmt = db.prepare("UPDATE assets SET created_at_unix_seconds = ?1 WHERE id = ?2");
    stmt.bind(1, created).bind(2, id).execute();
    // Without a value no file is written at all, which is a different case from a file that cannot
    // be parsed.
    if (metadata) testing::write_text(project.root() / rel / "metadata.json", *metadata);
    r.package_path = path_text(project.root() / rel);
    return r;
  }

  // Keeps the inventory's own order, since the tests compare the sequence and not just the set of
  // ids.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& s : project.project_well_overlay_inventory().surveys) out.push_back(s.asset_id.text);
    return out;
  }

  // Declared before the project because the constructor needs the folder to create the project in
  // it. Members are destroyed in reverse, so the project goes before its folder does.
  TempDir dir = scratch_dir();
  QuarvelProject project;
};

using quarvel_seismic::contracts::domain::CoordinateReferenceBinding;
using quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor;
using quarvel_seismic::contracts::domain::CoordinateReferenceSource;

// A whole "metadata.json" whose descriptor carries `binding`.
std::string metadata_with(std::optional<CoordinateReferenceBinding> binding) {
  // The rest of the struct keeps its defaults and is still serialised, so the document has the
  // other keys that a reader demands and only the binding varies.
  SeismicAssetMetadata m;
  m.descriptor.coordinate_reference_binding = std::move(binding);
  return quarvel_core::pretty_json(m);
}

// An empty `effective` gives a binding that is present but resolves to nothing, unlike
// metadata_with(std::nullopt), which has no binding at all.
CoordinateReferenceBinding binding_to(std::optional<CoordinateReferenceDescriptor> effective) {
  CoordinateReferenceBinding b;
  b.effective = std::move(effective);
  b.source = CoordinateReferenceSource::Header;
  return b;
}

const std::string kBound =
    metadata_with(binding_to(CoordinateReferenceDescriptor{"EPSG:23031", "ED50 / UTM zone 31N", std::nullopt, "m"}));

TEST_F(InventoryTest, EmptyProjectListsNothing) {
  EXPECT_TRUE(project.project_well_overlay_inventory().surveys.empty());
  // An empty list must be written as an empty array, not as null.
  EXPECT_EQ(json::to_pretty(project.project_well_overlay_inventory().surveys), "[]");
}

TEST_F(InventoryTest, ItemsCarryCollectionOwnerWellAndEffectiveReference) {
  auto a = survey("wb_1", "Survey North", "asset_a", std::string(kBound));
  auto items = project.project_well_overlay_inventory().surveys;
  ASSERT_EQ(items.size(), 1u);
  const auto& item = items[0];
  // Comparing the whole text fixes the key names and their order as well as the values. No owner
  // was bound to the collection, so the owner fields repeat the wellbore. The logical asset and
  // collection ids are taken from the inserted record.
  EXPECT_EQ(json::to_pretty(item),
            fmt::format("{{\n  \"asset_id\": \"asset_a\",\n  \"logical_asset_id\": \"{}\",\n"
                        "  \"collection_id\": \"{}\",\n  \"name\": \"Survey North\",\n  \"status\": \"Bound\",\n"
                        "  \"owner_scope\": \"wellbore\",\n  \"owner_id\": \"wb_1\",\n  \"owner_name\": \"Alpha WB\",\n"
                        "  \"well_id\": \"well_1\",\n  \"well_name\": \"Alpha\",\n  \"wellbore_id\": \"wb_1\",\n"
                        "  \"wellbore_name\": \"Alpha WB\",\n  \"effective_coordinate_reference_id\": \"EPSG:23031\",\n"
                        "  \"effective_coordinate_reference_name\": \"ED50 / UTM zone 31N\"\n}}",
                        a.logical_asset_id.text, a.collection_id.text));
  // The item reads back, also without the two optional keys.
  EXPECT_EQ(json::from_str<ProjectSurveyAssetInventoryItem>(json::to_compact(item)), item);
}

TEST_F(InventoryTest, OnlyBoundSurveysSortedByOwnerNameThenCollectionThenWellbore) {
  auto alpha_upper = survey("wb_1", "S", "asset_1", std::nullopt, 100);
  auto alpha_lower = survey("wb_2", "S", "asset_2", std::nullopt, 300);
  // The newest survey of the three, yet it must not be listed once it is superseded.
  auto superseded = survey("wb_1", "Old", "asset_3", std::nullopt, 400);
  project.mark_asset_superseded(superseded.id);
  // The two owner names differ only in case, so their order shows that the comparison is case
  // sensitive: "Alpha" comes before "alpha".
  project.bind_collection_owner(alpha_upper.collection_id, {AssetOwnerScope::Survey, "s-1", "Alpha"});
  project.bind_collection_owner(alpha_lower.collection_id, {AssetOwnerScope::Survey, "s-2", "alpha"});
  EXPECT_EQ(listed(), (std::vector<std::string>{"asset_1", "asset_2"}));
  // Same owner name and collection name: by wellbore name, then asset id.
  auto same_1 = survey("wb_2", "T", "asset_9", std::nullopt, 500);
  auto same_2 = survey("wb_1", "T", "asset_8", std::nullopt, 600);
  // Owner and collection names now tie, so the wellbore name decides: asset_8 on "Alpha WB" comes
  // before asset_9 on "Beta WB", although it was created later (600 against 500). "Zed" sorts
  // between "Alpha" and "alpha" because capitals precede small letters in byte order.
  project.bind_collection_owner(same_1.collection_id, {AssetOwnerScope::Project, "p", "Zed"});
  project.bind_collection_owner(same_2.collection_id, {AssetOwnerScope::Project, "p", "Zed"});
  EXPECT_EQ(listed(), (std::vector<std::string>{"asset_1", "asset_8", "asset_9", "asset_2"}));
  // Non-seismic assets never appear.
  auto logs = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  // The log goes through a real publication and ends up bound like the surveys, so its kind is
  // what keeps the count at four.
  auto v = testing::stage_version(project, logs, WellId("well_1"), "x");
  publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
  EXPECT_EQ(listed().size(), 4u);
}

TEST_F(InventoryTest, MissingOrPartialMetadataLeavesReferencesNull) {
  survey("wb_1", "A", "asset_none", std::nullopt);
  survey("wb_1", "B", "asset_bad", std::string("{not json"));
  survey("wb_1", "C", "asset_unbound", metadata_with(std::nullopt));
  survey("wb_1", "D", "asset_no_effective", metadata_with(binding_to(std::nullopt)));
  // Id and name are reported independently: an id without a name still fills the id.
  survey(
      "wb_1", "E", "asset_id_only",
      metadata_with(binding_to(CoordinateReferenceDescriptor{"EPSG:4326", std::nullopt, std::nullopt, std::nullopt})));
  // The id is readable here, but the unknown source value spoils the binding, so no part of it is
  // used.
  survey("wb_1", "F", "asset_bad_binding",
         std::string(R"({"descriptor":{"coordinate_reference_binding":{"effective":{"id":"X"},"source":"bogus"}}})"));
  // A document without its other three keys is no seismic asset metadata.
  survey("wb_1", "G", "asset_partial",
         std::string(
             R"({"descriptor":{"coordinate_reference_binding":{"effective":{"id":"EPSG:4326"},"source":"unknown"}}})"));
  auto items = project.project_well_overlay_inventory().surveys;
  ASSERT_EQ(items.size(), 7u);
  // The surveys share one owner, so the collection names A to G decide the order and index 4 is
  // "E", the one with a usable id. The other six are still listed, only without a reference.
  for (int i : {0, 1, 2, 3, 5, 6}) {
    EXPECT_EQ(items[i].effective_coordinate_reference_id, std::nullopt) << items[i].asset_id.text;
    EXPECT_EQ(items[i].effective_coordinate_reference_name, std::nullopt);
  }
  EXPECT_EQ(items[4].effective_coordinate_reference_id, std::optional<std::string>("EPSG:4326"));
  EXPECT_EQ(items[4].effective_coordinate_reference_name, std::nullopt);
}

// Unlike bad metadata, which only empties two fields, a survey whose wellbore row is gone makes
// the call throw instead of being left out of the list.
TEST_F(InventoryTest, AMissingWellboreFailsTheWholeInventory) {
  survey("wb_1", "A", "asset_a", std::nullopt);
  testing::exec_sql(project, "DELETE FROM wellbores WHERE id = 'wb_1'");
  EXPECT_THROW(project.project_well_overlay_inventory(), quarvel_core::LasError);
}

}  // namespace
}  // namespace quarvel_project::project
