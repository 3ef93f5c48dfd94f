// Derived-store publication and horizon imports into a survey asset.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_project/project/catalog/publication.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_project/project/seismic/seismic_assets_test_support.hpp"
#include "quarvel_seismic_runtime/horizons/draft.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_seismic_runtime::horizons::HorizonSourceImportCanonicalDraft;
using testing::scratch_dir;
using testing::TempDir;

// SipHash-1-3 with zero keys is what Python hashes bytes with when
// PYTHONHASHSEED=0: an independent reading of the stable identifier.
std::string python_stable_id(const std::string& prefix, const std::string& text) {
  // Each part is followed by a 0xff byte, so the boundary between prefix and text is hashed too.
  // Python's hash is signed; the mask turns it into its unsigned 64-bit form, so -2 prints as
  // fffffffffffffffe. The empty end keeps a newline out of the compared text.
  auto r = quarvel_platform::testing::run_program(
      {"/usr/bin/env", "PYTHONHASHSEED=0", "/usr/bin/python3", "-c",
       "import sys; b = sys.argv[1].encode() + b'\\xff' + sys.argv[2].encode() + b'\\xff'; "
       "print('%s-%016x' % (sys.argv[1], hash(b) & (2**64 - 1)), end='')",
       prefix, text});
  // A failed run gives a text without the prefix and dash of an identifier, so the caller's
  // comparison fails and shows the cause.
  return r.status == 0 ? r.out : "python failed";
}

// Holds a project with one bound volume asset, which the tests use as the source of derived runs.
// Each test gets its own scratch folder and project.
class DerivedSeismicTest : public ::testing::Test {
 protected:
  DerivedSeismicTest() : project(QuarvelProject::create(dir / "p")) {
    testing::write_volume_store(dir / "cube.qmvol", 4, 3, 20);
    source = import_seismic_trace_data_store(project, dir / "cube.qmvol", testing::well_binding(), "Survey A");
  }

  // A run: preparation, the engine's store, publication.
  LogAssetImportResult run(const std::optional<std::string>& output, const std::string& label, bool gathers = false) {
    // Prepare picks the collection and the asset to supersede; finalize takes both from the
    // prepared value and uses the label again for the provenance. The same label therefore has to
    // go to both calls.
    auto prepared = prepare_project_derived_seismic_store_root(project, source.asset, source.collection, output, label);
    if (gathers) testing::write_gather_store(prepared.store_path, 2, 2, 3, 8);
    else testing::write_volume_store(prepared.store_path, 4, 3, 20);
    // The prepared value owns the staging folder until it is published, so it is moved in and must
    // not be used here afterwards.
    return finalize_project_derived_seismic_asset(project, source.asset, source.collection, output, label,
                                                  std::move(prepared));
  }

  // Reads the catalog anew: a record returned by an earlier run is a copy and does not show that a
  // later run superseded it.
  AssetStatus status_of(const AssetId& id) { return project.asset_by_id(id).status; }

  // Declared before the project, because members are initialised in declaration order and the
  // project is created inside this folder.
  TempDir dir = scratch_dir();
  QuarvelProject project;
  LogAssetImportResult source;
};

TEST_F(DerivedSeismicTest, PublishesIntoTheDerivedCollectionAndSupersedesTheLastRun) {
  // Done step by step and not through run(), so that the state between preparation and publication
  // can be checked.
  auto prepared =
      prepare_project_derived_seismic_store_root(project, source.asset, source.collection, std::nullopt, "Bandpass");
  // With no output name given, the name is built from the source collection's name and the label.
  EXPECT_EQ(prepared.collection.name, "Survey A / Derived / Bandpass");
  EXPECT_EQ(prepared.collection.wellbore_id, source.asset.wellbore_id);
  EXPECT_EQ(prepared.store_path, prepared.staging.root / "store");
  EXPECT_TRUE(fs::is_directory(prepared.staging.root));
  // Preparation makes the staging folder but leaves the store inside it to be written by the
  // engine.
  EXPECT_FALSE(fs::exists(prepared.store_path));
  // The derived collection is new and has no active asset. The source is active, but in another
  // collection.
  EXPECT_EQ(prepared.superseded_asset, std::nullopt);
  EXPECT_EQ(prepared.package_path, dir / "p" / prepared.package_rel_path);
  // Nothing is published between the two calls.
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM assets"), 1);
  testing::write_volume_store(prepared.store_path, 4, 3, 20);
  // Copied now, since finalize moves the collection out of the prepared value and into its result.
  const auto collection = prepared.collection;
  auto first = finalize_project_derived_seismic_asset(project, source.asset, source.collection, std::nullopt,
                                                      "Bandpass", std::move(prepared));

  EXPECT_EQ(first.resolution,
            (ImportResolution{AssetStatus::Bound, source.asset.well_id, source.asset.wellbore_id, false, false}));
  EXPECT_EQ(first.collection, collection);
  const auto& m = first.asset.manifest;
  // The link holds the logical id, which belongs to the source's collection and is shared by its
  // versions, whereas supersedes names one stored asset.
  EXPECT_EQ(m.derived_from, std::optional<AssetId>(source.asset.logical_asset_id));
  EXPECT_EQ(m.reference_metadata, source.asset.manifest.reference_metadata);
  EXPECT_EQ(m.source_artifacts, source.asset.manifest.source_artifacts);
  EXPECT_EQ(m.provenance.source_path, source.asset.package_path);
  EXPECT_EQ(m.provenance.original_filename, "Bandpass");
  // The hashed text is the source's logical id, a colon and the label. Neither the store's bytes
  // nor the time enters it, which is why the second run below has the same fingerprint.
  EXPECT_EQ(m.provenance.source_fingerprint,
            python_stable_id("seismic-processing", source.asset.logical_asset_id.as_str() + ":Bandpass"));
  EXPECT_EQ(m.logical_asset_id, collection.logical_asset_id);
  EXPECT_EQ(m.supersedes, std::nullopt);
  EXPECT_EQ(m.bulk_data_descriptors,
            (std::vector<BulkDataDescriptor>{{"store", "application/vnd.quarvel.qmvol", "seismic_store"}}));
  // One row per trace: 4 x 3 = 12. The 20 samples of each trace do not count.
  EXPECT_EQ(m.extents.row_count, std::optional<std::uint64_t>(12));
  EXPECT_EQ(project.asset_by_id(first.asset.id), first.asset);
  EXPECT_EQ(read_seismic_asset_metadata(first.asset.package_path).family, quarvel_seismic::SeismicAssetFamily::Volume);

  // The same label again: the same collection, and the first run superseded.
  auto second = run(std::nullopt, "Bandpass");
  EXPECT_EQ(second.collection, collection);
  EXPECT_EQ(second.asset.manifest.supersedes, std::optional<AssetId>(first.asset.id));
  EXPECT_EQ(second.asset.manifest.provenance.source_fingerprint, m.provenance.source_fingerprint);
  EXPECT_EQ(status_of(first.asset.id), AssetStatus::Superseded);
  // Superseding stays within one collection, so the source keeps its status while derived runs
  // replace each other.
  EXPECT_EQ(status_of(source.asset.id), AssetStatus::Bound);
}

TEST_F(DerivedSeismicTest, OutputCollectionNamesAreTakenAsGiven) {
  // Naming the source's own collection as output puts the derived store there, where the source is
  // the latest active asset. The run thus supersedes the very asset it was made from.
  auto own = run(source.collection.name, "Gain");
  EXPECT_EQ(own.collection, source.collection);
  EXPECT_EQ(own.asset.manifest.supersedes, std::optional<AssetId>(source.asset.id));
  EXPECT_EQ(status_of(source.asset.id), AssetStatus::Superseded);
  EXPECT_EQ(project.latest_active_asset_for_collection(source.collection.id)->id, own.asset.id);
  // One space on each side makes a different name, as nothing is trimmed. A new collection is
  // created, with no earlier asset to supersede.
  auto padded = run(" " + source.collection.name + " ", "Gain");
  EXPECT_NE(padded.collection.id, source.collection.id);
  EXPECT_EQ(padded.collection.name, " Survey A ");
  EXPECT_EQ(padded.asset.manifest.supersedes, std::nullopt);
}

TEST_F(DerivedSeismicTest, ADerivedGatherStoreIsATraceSet) {
  // Nothing in the calls says that the output holds gathers: finalize describes the store it finds
  // in staging, and media type and family follow from that.
  auto r = run(std::nullopt, "NMO", /*gathers=*/true);
  EXPECT_EQ(r.asset.manifest.bulk_data_descriptors[0].media_type, "application/vnd.quarvel.qmgath");
  auto metadata = read_seismic_asset_metadata(r.asset.package_path);
  EXPECT_EQ(metadata.family, quarvel_seismic::SeismicAssetFamily::TraceSet);
  EXPECT_TRUE(metadata.store.is_prestack());
}

TEST_F(DerivedSeismicTest, WithoutAStoreNothingIsSuperseded) {
  auto first = run(std::nullopt, "Bandpass");
  auto prepared =
      prepare_project_derived_seismic_store_root(project, source.asset, source.collection, std::nullopt, "Bandpass");
  // Preparation just records which asset would be superseded. Its status changes with the
  // insertion of the new row, which this run does not reach.
  EXPECT_EQ(prepared.superseded_asset, std::optional<AssetId>(first.asset.id));
  // Both paths are copied out before the prepared value is moved away, as they are needed after
  // the failure.
  const fs::path store = prepared.store_path;
  const fs::path staging = prepared.staging.root;
  // No store was written, so finalize fails at its first step, describing the store, before it
  // writes metadata or a manifest.
  std::string text = testing::error_text([&] {
    finalize_project_derived_seismic_asset(project, source.asset, source.collection, std::nullopt, "Bandpass",
                                           std::move(prepared));
  });
  // A search backwards from position 0 can match just at the start, so this is a prefix test. The
  // prestack reader's part of the message is left open.
  EXPECT_EQ(text.rfind(fmt::format("Storage error: failed to describe seismic store '{}': volume error: store "
                                   "manifest missing at {}/manifest.json; prestack error: ",
                                   store.string(), store.string()),
                       0),
            0u)
      << text;
  EXPECT_EQ(status_of(first.asset.id), AssetStatus::Bound);
  // The two rows are the source and the first run.
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM assets"), 2);
  // The failed run takes its staging folder, and its entry, with it.
  EXPECT_FALSE(fs::exists(staging));
  // The parent is the staging entry made for this one asset. The prepared value removes the folder
  // first and then releases the entry, when finalize's parameter is destroyed.
  EXPECT_FALSE(fs::exists(staging.parent_path()));
}

// ---------------------------------------------------------------- horizons

class SurveyHorizonTest : public ::testing::Test {
 protected:
  // The import copies the fixture store into the project's package, so the horizon imports write
  // to that copy and the shared fixture stays as it is.
  SurveyHorizonTest() : project(QuarvelProject::create(dir / "p")) {
    survey = import_seismic_trace_data_store(project, fs::path(QUARVEL_TEST_FIXTURES) / "horizons/stores/survey.qmvol",
                                             testing::well_binding(), "Survey B");
  }

  // A full grid of the survey (5 x 3 cells, 10 m along x, 20 m along y).
  fs::path xyz(const std::string& name, int base) {
    // Each of the 15 cells gets its own value, base + 3i + j. With base 1000 the first row is
    // "0,0,1000" and the last "40,40,1014", so bases 100 apart give files without a common value.
    // Calling it again with the same name rewrites the same path.
    std::string rows;
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 3; ++j) rows += fmt::format("{},{},{}\n", i * 10, j * 20, base + i * 3 + j);
    fs::path p = dir / name;
    testing::write_text(p, rows);
    return p;
  }

  // An empty list gives a draft without source paths, which the import refuses.
  static HorizonSourceImportCanonicalDraft draft_of(const std::vector<fs::path>& files) {
    HorizonSourceImportCanonicalDraft d;
    for (const auto& f : files) d.selected_source_paths.push_back(f.string());
    d.assume_same_as_survey = true;
    return d;
  }

  TempDir dir = scratch_dir();
  QuarvelProject project;
  LogAssetImportResult survey;
};

TEST_F(SurveyHorizonTest, ImportsIntoTheSameAssetAsANewRevision) {
  // Taken before the import, because this revision must turn up as the parent of the new one.
  const auto before_revision = project.current_asset_revision(survey.asset.id);
  auto files = std::vector<fs::path>{xyz("Top A.xyz", 1000), xyz("Top B.xyz", 1100), xyz("Top C.xyz", 1200)};
  auto r = import_horizon_source_into_survey_asset(project, survey.asset.id, draft_of(files), {});
  ASSERT_EQ(r.horizons.size(), 3u);
  EXPECT_EQ(r.horizons[0].name, "Top A");
  EXPECT_EQ(r.collection, survey.collection);
  // The import updates the asset in place: id, package path and creation time stay. The import
  // time is set anew and so is not compared.
  EXPECT_EQ(r.asset.id, survey.asset.id);
  EXPECT_EQ(r.asset.package_path, survey.asset.package_path);
  EXPECT_EQ(r.asset.status, AssetStatus::Bound);
  EXPECT_EQ(r.asset.manifest.created_at_unix_seconds, survey.asset.manifest.created_at_unix_seconds);

  // The draft's files are the supporting sources when none are given.
  std::vector<std::string> paths;
  for (const auto& d : r.asset.manifest.bulk_data_descriptors) paths.push_back(d.relative_path + "|" + d.role);
  // The list is sorted by the bytes of the path, then by role. "sources/..." comes before "store"
  // since 'o' is less than 't' in the third place.
  EXPECT_EQ(paths, (std::vector<std::string>{"sources/Top A.xyz|source_artifact", "sources/Top B.xyz|source_artifact",
                                             "sources/Top C.xyz|source_artifact", "store|seismic_store"}));
  // The survey's own source and the three horizon files.
  ASSERT_EQ(r.asset.manifest.source_artifacts.size(), 4u);
  EXPECT_EQ(project.asset_by_id(survey.asset.id).manifest, r.asset.manifest);
  const fs::path package(r.asset.package_path);
  EXPECT_EQ(testing::read_text(package / "sources/Top B.xyz"), testing::read_text(files[1]));
  EXPECT_TRUE(fs::exists(package / "store/horizons"));

  auto revision = project.current_asset_revision(survey.asset.id);
  // Both are optionals that are dereferenced below, so the test stops here if either is empty.
  ASSERT_TRUE(revision && before_revision);
  EXPECT_EQ(revision->parent_revision_id, std::optional<AssetRevisionId>(before_revision->revision_id));
  // The 3 is the number of imported horizons, which the import passes on as the count of changes.
  EXPECT_EQ(revision->diff_summary,
            directory_diff_summary(AssetKind::SeismicTraceData, DirectoryAssetDiffSummary{true, 3}));
  // A horizon import adds a revision, not an asset row.
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM assets"), 1);
}

TEST_F(SurveyHorizonTest, TheSurveyOwnerIsBoundOnceAndSourcesAreKeptOncePerPath) {
  const auto top = xyz("Top A.xyz", 1000);
  import_horizon_source_into_survey_asset(project, survey.asset.id, draft_of({top}), {});
  // The import binds the collection to a survey owner made from the collection's own logical id
  // and name.
  EXPECT_EQ(project.collection_owner_binding(survey.collection.id),
            (AssetOwnerBinding{AssetOwnerScope::Survey, survey.collection.logical_asset_id.as_str(), "Survey B"}));
  // A survey owner set since is left alone by the next import.
  const AssetOwnerBinding other{AssetOwnerScope::Survey, "survey-x", "Other"};
  // The import binds an owner just where the scope is not yet Survey, so this one has to survive
  // although its id and name differ from the collection's.
  project.bind_collection_owner(survey.collection.id, other);
  // The file is rewritten at the same path with other values, and is now also passed as an
  // explicit supporting source.
  auto again =
      import_horizon_source_into_survey_asset(project, survey.asset.id, draft_of({xyz("Top A.xyz", 1001)}), {top});
  EXPECT_EQ(project.collection_owner_binding(survey.collection.id), other);
  std::size_t entries = 0;
  for (const auto& s : again.asset.manifest.source_artifacts) entries += s.source_path == top.string();
  // Both imports append a reference for this path; after the sort, entries with equal paths are
  // reduced to the first.
  EXPECT_EQ(entries, 1u);
}

TEST_F(SurveyHorizonTest, RefusalsInTheirOrder) {
  // The asset id is unknown as well, so the message shows that the empty source list is checked
  // before the asset is looked up.
  EXPECT_EQ(testing::error_text(
                [&] { import_horizon_source_into_survey_asset(project, AssetId("no-such-asset"), draft_of({}), {}); }),
            "Validation error: survey-horizon import requires at least one source path");
  auto logs = project.resolve_or_create_collection(survey.asset.wellbore_id, AssetKind::Log, "Main");
  // A log asset is staged and published directly, to have an existing asset of the wrong kind.
  auto v = testing::stage_version(project, logs, survey.asset.well_id, "x");
  publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
  EXPECT_EQ(testing::error_text([&] {
              import_horizon_source_into_survey_asset(project, v.record.id, draft_of({xyz("Top A.xyz", 1)}), {});
            }),
            fmt::format("Validation error: asset '{}' is log, not seismic_trace_data", v.record.id.as_str()));

  // A failing horizon import: the owner binding stays, the asset does not change.
  const auto manifest = project.asset_by_id(survey.asset.id).manifest;
  std::string text = testing::error_text(
      [&] { import_horizon_source_into_survey_asset(project, survey.asset.id, draft_of({dir / "missing.xyz"}), {}); });
  EXPECT_EQ(text.rfind(fmt::format("Storage error: failed to import horizons into survey asset '{}': ",
                                   survey.asset.id.as_str()),
                       0),
            0u)
      << text;
  // The owner is bound before the in-place update starts, so the failure does not undo it.
  EXPECT_EQ(project.collection_owner_binding(survey.collection.id).scope, AssetOwnerScope::Survey);
  EXPECT_EQ(project.asset_by_id(survey.asset.id).manifest, manifest);
  // The one revision is that of the survey's own import.
  EXPECT_EQ(project.asset_revisions(survey.asset.id).size(), 1u);
}

// Every file of a tree (or the one file) with its bytes.
std::map<std::string, std::string> tree_bytes(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A single file goes under an empty key, so files and folders compare through the same map type.
  // Folder entries are keyed by relative path, which lets trees under different roots be equal.
  if (!fs::is_directory(root)) {
    out[""] = testing::read_text(root);
    return out;
  }
  for (const auto& rel : testing::list_files(root)) out[rel] = testing::read_text(root / rel);
  return out;
}

// A second import replaces a horizon the first made and adds one: the first
// import's revision keeps every byte, and the package shows the second's.
TEST_F(SurveyHorizonTest, AnImportLeavesThePreviousRevisionAsItWasAndShowsTheNewOne) {
  import_horizon_source_into_survey_asset(project, survey.asset.id, draft_of({xyz("Top A.xyz", 1000)}), {});
  const auto first = *project.current_asset_revision(survey.asset.id);
  const fs::path first_root = project.root() / first.package_snapshot_rel_path;
  // The bytes are held in memory before the second import, which could otherwise change both sides
  // of the comparison.
  const auto kept = tree_bytes(first_root);

  // Top A comes back with values from 1500 to 1514 in place of 1000 to 1014, and Top D is new.
  auto r = import_horizon_source_into_survey_asset(project, survey.asset.id,
                                                   draft_of({xyz("Top A.xyz", 1500), xyz("Top D.xyz", 900)}), {});
  const auto second = *project.current_asset_revision(survey.asset.id);
  ASSERT_NE(second.revision_id, first.revision_id);
  EXPECT_EQ(tree_bytes(first_root), kept);
  const fs::path second_root = project.root() / second.package_snapshot_rel_path;
  const fs::path package(r.asset.package_path);
  // What the package shows must match the second revision's folder byte for byte, path by path.
  for (const auto& rel : asset_visible_relative_paths(r.asset))
    EXPECT_EQ(tree_bytes(package / rel), tree_bytes(second_root / rel)) << rel;
  // Shows that the second import did change the horizons, so the unchanged first revision above is
  // not merely the result of an import without effect.
  EXPECT_NE(tree_bytes(second_root / "store/horizons"), tree_bytes(first_root / "store/horizons"));
  // The data blob is the manifest's first descriptor that is not metadata:
  // in the sorted list, the first supporting source.
  EXPECT_EQ(second.data_blob.relative_path, "sources/Top A.xyz");
  EXPECT_EQ(second.data_blob.content_hash,
            stable_project_path_hash("asset-data", second_root / second.data_blob.relative_path));
  // Nothing of the imports left in staging.
  EXPECT_TRUE(testing::list_tree(project.root() / ".quarvel/staging").empty());
}

}  // namespace
}  // namespace quarvel_project::project
