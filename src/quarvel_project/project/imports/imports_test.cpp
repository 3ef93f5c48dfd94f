// Log imports into real projects with the real LAS reader, package writer and catalog.

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/packages/supporting_sources.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_core::LasError;
using testing::count_rows;
using testing::list_files;
using testing::read_text;
using testing::error_text;
using testing::scratch_dir;
using testing::TempDir;
using testing::write_text;

// Both paths are built from macros that must expand to string literals, so a target that compiles
// these tests has to define them. The first leads to the shared LAS fixtures, the second to the
// sample file in the source tree.
const fs::path kLasFixtures = fs::path(QUARVEL_TEST_FIXTURES) / "las";
const fs::path kSample = fs::path(QUARVEL_SOURCE_ROOT) / "examples" / "sample.las";

// The placeholder sits directly before "~CURVE", so the text put there has to end with a newline
// or the next section header would be glued to the last well item. The template holds no start or
// stop item, two curves and two data rows, and the tests below count on that.
const char* kMinimalLas = "~VERSION INFORMATION\n VERS. 2.0 : VERSION\n WRAP. NO : ONE LINE\n"
                          "~WELL INFORMATION\n{}"
                          "~CURVE INFORMATION\n DEPT.M : DEPTH\n GR  .GAPI : GAMMA\n"
                          "~A\n 100.0 10.0\n 100.5 11.0\n";

// Only the first "{}" is replaced. If the template lost its placeholder, find would return npos
// and replace would throw std::out_of_range, so the test would stop instead of importing an odd
// file.
std::string minimal_las(const std::string& well_items) {
  std::string text = kMinimalLas;
  text.replace(text.find("{}"), 2, well_items);
  return text;
}

// Gives each test its own new project in its own scratch folder, which is why the tests can expect
// absolute row counts. The members depend on their order: root is built from dir and project from
// root, and destruction runs the other way, so the project goes before the folder that holds it.
class ImportTest : public ::testing::Test {
 protected:
  TempDir dir = scratch_dir();
  fs::path root = dir / "project";
  QuarvelProject project = QuarvelProject::create(root);

  std::int64_t count(const char* sql) { return count_rows(project, sql); }
  // The project holds nothing imported and no staged leftovers.
  void expect_untouched() {
    // Rows and files are checked separately, because an import that rolled back its rows could
    // still leave a package or a staged folder on disk. Call this only in tests that have imported
    // nothing successfully.
    EXPECT_EQ(count("SELECT COUNT(*) FROM wells"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM assets"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM asset_collections"), 0);
    EXPECT_TRUE(list_files(root / "assets").empty());
    EXPECT_TRUE(list_files(root / ".quarvel").empty());
  }
};

// ------------------------------------------------------------ every fixture the reader accepts

class FixtureImportTest : public ImportTest, public ::testing::WithParamInterface<const char*> {};

// Runs once for each listed fixture and follows a single import through the returned result, the
// visible package, the catalog rows and the revision snapshot. Each run has a new project, so the
// well, the wellbore and the version must all be first ones.
TEST_P(FixtureImportTest, FirstImportPublishesOneBoundVersion) {
  const fs::path las = kLasFixtures / GetParam();
  LogAssetImportResult r = import_las(project, las, std::nullopt);

  EXPECT_TRUE(r.resolution.created_well);
  EXPECT_TRUE(r.resolution.created_wellbore);
  EXPECT_EQ(r.resolution.status, AssetStatus::Bound);
  // With no name given, the collection takes the file name without its last extension:
  // "basic_v20.las" becomes "basic_v20".
  EXPECT_EQ(r.collection.name, fs::path(GetParam()).stem().string());
  EXPECT_EQ(r.collection.asset_kind, AssetKind::Log);
  EXPECT_EQ(r.asset.status, AssetStatus::Bound);
  EXPECT_FALSE(r.asset.manifest.supersedes.has_value());
  // Two identities are at work: the storage id belongs to this one version, while the logical id
  // is shared with the collection and stays the same across versions.
  EXPECT_EQ(r.asset.manifest.storage_asset_id, r.asset.id);
  EXPECT_EQ(r.asset.logical_asset_id, r.collection.logical_asset_id);

  // The package folder is named after the asset id and not the collection, so several versions of
  // one collection can lie side by side.
  const fs::path package = root / "assets" / "logs" / (r.asset.id.as_str() + ".laspkg");
  EXPECT_EQ(r.asset.package_path, package.string());
  // The whole listing is compared, so an unexpected extra file in the visible package fails here
  // as well as a missing one.
  EXPECT_EQ(list_files(package), (std::vector<std::string>{"asset_manifest.json", "curves.parquet", "metadata.json"}));
  // The printed manifest is the file's.
  EXPECT_EQ(project_assets::parse_asset_manifest(read_text(package / "asset_manifest.json")), r.asset.manifest);

  EXPECT_EQ(count("SELECT COUNT(*) FROM assets"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_revisions"), 1);
  // Reads the record back through the catalog, so what the import returned and what was stored
  // must agree in every field the comparison covers.
  EXPECT_EQ(project.asset_by_id(r.asset.id), r.asset);

  // The revision folder keeps the package's own history as well.
  auto revision = project.current_asset_revision(r.asset.id);
  // This has to be an ASSERT, since the lines below dereference the optional.
  ASSERT_TRUE(revision.has_value());
  const fs::path snapshot = root / revision->package_snapshot_rel_path;
  // The snapshot must match the visible package in content, so the two files that carry the asset
  // are compared as text, not just tested for existence.
  EXPECT_EQ(read_text(snapshot / "asset_manifest.json"), read_text(package / "asset_manifest.json"));
  EXPECT_EQ(read_text(snapshot / "curves.parquet"), read_text(package / "curves.parquet"));
  EXPECT_TRUE(fs::exists(snapshot / ".quarvel" / "head.json"));
  // The blob path is relative to the package snapshot, not to the project root. The size and hash
  // below are therefore checked by joining it to the snapshot folder.
  EXPECT_EQ(revision->data_blob.relative_path, "curves.parquet");
  // Measured from the bytes the package writer wrote: the same as the file's.
  EXPECT_EQ(revision->data_blob.byte_count, fs::file_size(snapshot / "curves.parquet"));
  // The expected hash is worked out from the file on disk with the "asset-data" tag. The tag is an
  // argument of the hash call, so the import and this check have to use the same one.
  EXPECT_EQ(revision->data_blob.content_hash, stable_project_path_hash("asset-data", snapshot / "curves.parquet"));

  // One descriptor per curve column, the index first and flagged.
  const auto& semantics = r.asset.manifest.curve_semantics;
  // Without this check, two empty lists would satisfy the size comparison below.
  ASSERT_FALSE(semantics.empty());
  EXPECT_EQ(semantics.size(), classify_log_curves_from_package(package).size());
}

// A new fixture is not picked up from the folder by itself; it has to be named here. The fixtures
// that must be rejected are listed in RefusedFilesLeaveTheProjectUnchanged instead.
INSTANTIATE_TEST_SUITE_P(AcceptedFixtures, FixtureImportTest,
                         ::testing::Values("basic_v20.las", "comma_delimited.las", "duplicate_mnemonics.las",
                                           "header_no_colon.las", "las12_swapped.las", "missing_ascii.las",
                                           "null_sentinels.las", "short_rows_padded.las", "tab_delimited.las",
                                           "unknown_sections.las", "utf16be_bom.las", "utf16be_nobom_ascii.las",
                                           "utf16le_bom.las", "utf16le_nobom_ascii.las", "utf8_bom.las",
                                           "windows1252.las", "wrapped.las"));

// ------------------------------------------------------------ header way

TEST_F(ImportTest, ManifestOfTheSampleCarriesHeaderIdentityExtentsAndDescriptors) {
  LogAssetImportResult r = import_las(project, kSample, std::nullopt);
  const auto& m = r.asset.manifest;
  EXPECT_EQ(m.asset_schema_version, "0.1.0");
  ASSERT_EQ(m.source_artifacts.size(), 1u);
  // The LAS file is recorded twice, as the provenance and as the only source artifact, and both
  // records must describe the same path and content.
  EXPECT_EQ(m.source_artifacts[0].source_path, m.provenance.source_path);
  EXPECT_EQ(m.source_artifacts[0].source_fingerprint, m.provenance.source_fingerprint);
  EXPECT_EQ(m.extents.index_kind, quarvel_core::asset::IndexKind::Depth);
  EXPECT_EQ(m.extents.start, 1500.0);
  EXPECT_EQ(m.extents.stop, 1502.0);
  // Nine rows from 1500 to 1502 include both ends: eight intervals over 2 metres, or 0.25 each
  // when evenly spaced.
  EXPECT_EQ(m.extents.row_count, 9u);
  ASSERT_EQ(m.bulk_data_descriptors.size(), 2u);
  // The order is part of the expectation: metadata first, curves second. Supporting sources, when
  // there are any, follow from index 2.
  EXPECT_EQ(m.bulk_data_descriptors[0], (BulkDataDescriptor{"metadata.json", "application/json", "metadata"}));
  EXPECT_EQ(m.bulk_data_descriptors[1],
            (BulkDataDescriptor{"curves.parquet", "application/vnd.apache.parquet", "curve_samples"}));
  EXPECT_EQ(m.reference_metadata.identifiers.primary_name, "HARBOUR RIDGE 7-14");
  EXPECT_EQ(m.reference_metadata.identifiers.uwi, "100071405209W500");
  EXPECT_EQ(m.reference_metadata.depth_reference, project_assets::DepthReference::MeasuredDepth);
  EXPECT_EQ(m.reference_metadata.unit_system.depth_unit, "M");
  // For a new import both times must be the same value.
  EXPECT_EQ(m.created_at_unix_seconds, m.imported_at_unix_seconds);
  // An imported log is neither derived from another asset nor the result of a computation, so both
  // links stay empty.
  EXPECT_FALSE(m.derived_from.has_value());
  EXPECT_FALSE(m.compute_manifest.has_value());
  ASSERT_FALSE(m.curve_semantics.empty());
  EXPECT_EQ(m.curve_semantics[0].semantic_type, quarvel_compute::semantics::CurveSemanticType::Depth);

  // The created well and wellbore received the header documents.
  WellRecord well = project.well_by_id(r.resolution.well_id);
  // The ASSERTs in this block guard the dereference and the index that follow them.
  ASSERT_TRUE(well.metadata.has_value());
  ASSERT_EQ(well.metadata->operator_history.size(), 1u);
  EXPECT_EQ(well.metadata->operator_history[0].organisation_name, "HARBOUR RIDGE ENERGY");
}

TEST_F(ImportTest, ReimportSupersedesTheActiveVersionAndKeepsItsFolder) {
  // The explicit name puts both imports into the same collection, and the identical header leads
  // to the same well. A version is superseded only when both the owner and the collection are
  // found again.
  LogAssetImportResult first = import_las(project, kSample, std::string("GR run"));
  LogAssetImportResult second = import_las(project, kSample, std::string("GR run"));

  EXPECT_FALSE(second.resolution.created_well);
  EXPECT_FALSE(second.resolution.created_wellbore);
  EXPECT_EQ(second.resolution.well_id, first.resolution.well_id);
  EXPECT_EQ(second.collection, first.collection);
  // The same bytes still make a new version: the storage id changes while the logical id stays,
  // and the new manifest points back to the version it replaces.
  EXPECT_NE(second.asset.id, first.asset.id);
  EXPECT_EQ(second.asset.logical_asset_id, first.asset.logical_asset_id);
  EXPECT_EQ(second.asset.manifest.supersedes, first.asset.id);

  EXPECT_EQ(project.asset_by_id(first.asset.id).status, AssetStatus::Superseded);
  EXPECT_EQ(project.asset_by_id(second.asset.id).status, AssetStatus::Bound);
  EXPECT_EQ(project.latest_active_asset_for_collection(first.collection.id)->id, second.asset.id);
  // Superseding changes the status of the old version but does not remove its files, so its
  // package can still be opened.
  EXPECT_TRUE(fs::exists(fs::path(first.asset.package_path) / "curves.parquet"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM assets"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_collections"), 1);

  // A third import names the second, not the first.
  LogAssetImportResult third = import_las(project, kSample, std::string("GR run"));
  // The links form a chain, third to second to first, so the history can be walked one version at
  // a time.
  EXPECT_EQ(third.asset.manifest.supersedes, second.asset.id);
}

TEST_F(ImportTest, CollectionNames) {
  struct Case {
    const char* file_name;
    std::optional<std::string> given;
    const char* expected;
  };
  // Only the last extension is dropped, so "run.2.las" gives "run.2". The name ".las" has no
  // extension at all, because a leading dot does not start one, and is kept whole. A given name is
  // used as it is: an empty string is not treated as missing and spaces are not trimmed.
  const std::vector<Case> cases = {
      {"GR_run.las", std::nullopt, "GR_run"}, {"run.2.las", std::nullopt, "run.2"},
      {"Well A.las", std::nullopt, "Well A"}, {".las", std::nullopt, ".las"},
      {"x.las", std::string(""), ""},         {"x.las", std::string(" padded "), " padded "},
  };
  for (const auto& c : cases) {
    const fs::path las = dir / "in" / c.file_name;
    // Each case imports the same log under another file name, so only the name can change the
    // outcome. The "in" folder is not created here; write_text has to do that.
    write_text(las, read_text(kSample));
    LogAssetImportResult r = import_las(project, las, c.given);
    EXPECT_EQ(r.collection.name, c.expected) << c.file_name;
  }
  // The root path has neither a file name nor a stem, which leaves the fixed fallback "log".
  EXPECT_EQ(log_collection_name(std::nullopt, "/"), "log");
}

TEST_F(ImportTest, HeaderWithoutWellNameResolvesMainWellbore) {
  const fs::path las = dir / "anon.las";
  // The header holds a UWI but no WELL item, so the well has to be created under the placeholder
  // name and the wellbore under "main".
  write_text(las, minimal_las(" UWI .  UWI-77 : UWI\n"));
  LogAssetImportResult r = import_las(project, las, std::nullopt);
  EXPECT_EQ(project.well_by_id(r.resolution.well_id).name, "Unknown Well");
  WellboreRecord wb = project.wellbore_by_id(r.resolution.wellbore_id);
  EXPECT_EQ(wb.name, "main");
  EXPECT_FALSE(wb.metadata.has_value());
  // The extents stay empty although the data runs from 100.0 to 100.5: start and stop are not
  // filled in from the samples. The row count does come from the data, two rows.
  EXPECT_FALSE(r.asset.manifest.extents.start.has_value());
  EXPECT_FALSE(r.asset.manifest.extents.stop.has_value());
  EXPECT_EQ(r.asset.manifest.extents.row_count, 2u);
}

TEST_F(ImportTest, ExistingWellKeepsItsDocument) {
  const fs::path a = dir / "a.las";
  const fs::path b = dir / "b.las";
  write_text(a, minimal_las(" WELL.  W-1 : WELL\n FLD .  NORTH : FIELD\n"));
  // The second file names the same well but changes the field and adds a service company, so both
  // a rewritten well document and a late wellbore document would show up in the checks below.
  write_text(b, minimal_las(" WELL.  W-1 : WELL\n FLD .  SOUTH : FIELD\n SRVC.  LOGCO : SERVICE\n"));
  LogAssetImportResult first = import_las(project, a, std::nullopt);
  LogAssetImportResult second = import_las(project, b, std::nullopt);
  EXPECT_EQ(second.resolution.well_id, first.resolution.well_id);
  EXPECT_FALSE(second.resolution.created_well);
  WellRecord well = project.well_by_id(first.resolution.well_id);
  ASSERT_TRUE(well.metadata.has_value());
  EXPECT_EQ(well.metadata->field_name, "NORTH");
  // FLD alone made no wellbore document, and the existing wellbore got none later.
  EXPECT_FALSE(project.wellbore_by_id(first.resolution.wellbore_id).metadata.has_value());
}

// ------------------------------------------------------------ refusals leave nothing behind

TEST_F(ImportTest, RefusedFilesLeaveTheProjectUnchanged) {
  // This file has version and well sections but no curve section, which is enough to get past the
  // opening of the file and fail on the missing curves.
  const fs::path no_curves = dir / "no_curves.las";
  write_text(no_curves, "~VERSION INFORMATION\n VERS. 2.0 : V\n~WELL INFORMATION\n WELL. X : WELL\n");
  struct Case {
    fs::path path;
    std::string message;
  };
  // Messages are compared as whole strings, since they are what the caller gets to see. The one
  // for the missing file includes the system's text and number for ENOENT, so it is tied to the
  // platform.
  const std::vector<Case> cases = {
      {kLasFixtures / "las3_refused.las",
       "Unsupported LAS input: LAS 3 section groups are present. This implementation handles non-v3 LAS only."},
      {dir / "missing.las", "I/O error: No such file or directory (os error 2)"},
      {no_curves, "Parse error: no curve section could be parsed from the LAS file"},
      {kLasFixtures / "short_row_inconsistent.las", "Parse error: data rows have inconsistent column counts"},
  };
  // The same binding serves every case. It would create well "W" and wellbore "B" if an import got
  // that far, and the row counts would then show it.
  AssetBindingInput binding{"W", "B", std::nullopt, std::nullopt, {}};
  for (const auto& c : cases) {
    EXPECT_EQ(error_text([&] { import_las(project, c.path, std::nullopt); }), c.message) << c.path;
    EXPECT_EQ(error_text([&] { import_las_with_binding(project, c.path, binding, std::nullopt); }), c.message)
        << c.path;
    // Checked after each case and not once at the end, so a file that leaves something behind
    // fails in its own round.
    expect_untouched();
  }
}

TEST_F(ImportTest, FailedPublicationKeepsTheActiveVersion) {
  // The successful import comes first, so there is an active version that the failing one could
  // wrongly replace.
  LogAssetImportResult first = import_las(project, kSample, std::string("c"));
  // Make every copy of the publication fail: the revision is built, the visible folder cannot be filled.
  test_hooks::before_copy = [](const fs::path&, const fs::path&) { throw LasError::io("copy refused"); };
  // error_text catches the exception and returns its message, so control reaches the line that
  // clears the hook.
  std::string message = error_text([&] { import_las(project, kSample, std::string("c")); });
  // The hook is shared state outside the fixture. Left in place, it would make copies fail in
  // later tests of the same process.
  test_hooks::before_copy = nullptr;
  // Only the failure itself matters here, not its wording, which may be changed on its way up from
  // the copy step.
  EXPECT_NE(message, "no error");
  EXPECT_EQ(project.asset_by_id(first.asset.id).status, AssetStatus::Bound);
  EXPECT_EQ(project.latest_active_asset_for_collection(first.collection.id)->id, first.asset.id);
  // The failed version must leave no row either; a row without a package would point to a folder
  // that was never completed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM assets"), 1);
  // Nothing of the failed version is visible.
  EXPECT_EQ(list_files(root / "assets" / "logs").size(), 3u);
}

// ------------------------------------------------------------ binding way

TEST_F(ImportTest, BindingNamesTheOwnerButTheManifestKeepsHeaderIdentifiers) {
  // The spaces around the well name and the empty alias are deliberate: the binding must be stored
  // exactly as given, neither trimmed nor filtered.
  AssetBindingInput binding{" Bound Well ", "ST1", std::string("UWI-B"), std::nullopt, {"", "OpCo"}};
  LogAssetImportResult r = import_las_with_binding(project, kSample, binding, std::nullopt);
  EXPECT_TRUE(r.resolution.created_well);
  EXPECT_TRUE(r.resolution.created_wellbore);
  WellRecord well = project.well_by_id(r.resolution.well_id);
  EXPECT_EQ(well.identifiers.primary_name, " Bound Well ");
  EXPECT_EQ(well.identifiers.operator_aliases, (std::vector<std::string>{"", "OpCo"}));
  // The sample's header names an operator, yet the well gets no document, because with a binding
  // the header does not describe the owner.
  EXPECT_FALSE(well.metadata.has_value());
  EXPECT_EQ(project.wellbore_by_id(r.resolution.wellbore_id).name, "ST1");
  EXPECT_EQ(r.collection.name, "sample");
  // The manifest describes the file and so keeps the name from the header, while the catalog ids
  // say who owns the asset. The two names may differ, as they do here.
  EXPECT_EQ(r.asset.manifest.reference_metadata.identifiers.primary_name, "HARBOUR RIDGE 7-14");

  // The same binding again: owner reused, first version superseded.
  LogAssetImportResult again = import_las_with_binding(project, kSample, binding, std::nullopt);
  // The binding must match the well it created earlier even with its untrimmed name, or each
  // import would add another owner and nothing would be superseded.
  EXPECT_FALSE(again.resolution.created_well);
  EXPECT_FALSE(again.resolution.created_wellbore);
  EXPECT_EQ(again.asset.manifest.supersedes, r.asset.id);
}

TEST_F(ImportTest, SupportingSourcesAreCopiedReferencedAndOrdered) {
  const fs::path las = dir / "src" / "log.las";
  write_text(las, read_text(kSample));
  write_text(dir / "src" / "z_notes.txt", "notes");
  write_text(dir / "src" / "a_table.CSV", "a,b\n");
  AssetBindingInput binding{"W", "B", std::nullopt, std::nullopt, {}};
  // Of the four listed paths only two are copied: the LAS file itself and the missing file are
  // left out. With metadata and curves, that makes four descriptors.
  LogAssetImportResult r = import_las_with_binding_and_supporting_sources(
      project, las, binding, std::nullopt,
      {dir / "src" / "z_notes.txt", las, dir / "missing.txt", dir / "src" / "a_table.CSV"});
  const auto& m = r.asset.manifest;
  ASSERT_EQ(m.bulk_data_descriptors.size(), 4u);
  // Descriptors keep the order of the call, so z_notes comes before a_table. The extension is
  // matched without regard to case, but the copied name keeps its "CSV".
  EXPECT_EQ(m.bulk_data_descriptors[2], (BulkDataDescriptor{"sources/z_notes.txt", "text/plain", "source_artifact"}));
  EXPECT_EQ(m.bulk_data_descriptors[3], (BulkDataDescriptor{"sources/a_table.CSV", "text/csv", "source_artifact"}));
  // The references follow other rules than the copies: they are sorted by path and include the LAS
  // file, which gives a_table, log, z_notes.
  ASSERT_EQ(m.source_artifacts.size(), 3u);
  EXPECT_EQ(m.source_artifacts[0].original_filename, "a_table.CSV");
  EXPECT_EQ(m.source_artifacts[1].original_filename, "log.las");
  EXPECT_EQ(m.source_artifacts[2].original_filename, "z_notes.txt");
  EXPECT_EQ(m.source_artifacts[2].source_fingerprint, source_fingerprint("notes"));
  EXPECT_EQ(list_files(r.asset.package_path),
            (std::vector<std::string>{"asset_manifest.json", "curves.parquet", "metadata.json", "sources/a_table.CSV",
                                      "sources/z_notes.txt"}));
  EXPECT_EQ(read_text(fs::path(r.asset.package_path) / "sources" / "z_notes.txt"), "notes");
}

TEST_F(ImportTest, SupportingSourcesThatDoNotExistOrAreTheLasFileAddNothing) {
  AssetBindingInput binding{"W", "B", std::nullopt, std::nullopt, {}};
  LogAssetImportResult r = import_las_with_binding_and_supporting_sources(project, kSample, binding, std::nullopt,
                                                                          {kSample, dir / "nothing.txt"});
  // Both listed paths drop out, so the result must look like an import without supporting sources:
  // one reference, two descriptors and no empty "sources" folder.
  EXPECT_EQ(r.asset.manifest.source_artifacts.size(), 1u);
  EXPECT_EQ(r.asset.manifest.bulk_data_descriptors.size(), 2u);
  EXPECT_FALSE(fs::exists(fs::path(r.asset.package_path) / "sources"));
}

// ------------------------------------------------------------ supporting sources

TEST(SourceFingerprint, KnownValues) {
  // The expected values are written out instead of computed, so any change to the hashing shows up
  // here. Fingerprints are kept in manifests, and new ones would no longer match those already
  // stored.
  EXPECT_EQ(source_content_hash("abc"), 27304386077195378ULL);
  EXPECT_EQ(source_content_hash(""), 0u);
  // Digests from an independent SipHash-1-3 over "source" 0xFF text 0xFF.
  EXPECT_EQ(source_fingerprint("abc"), "source-cf999b55316adcd5");
  EXPECT_EQ(source_fingerprint(""), "source-6afc4a6e4d00dee8");
}

TEST(SupportingSources, MediaTypesAndNames) {
  struct Case {
    const char* path;
    const char* media_type;
    const char* name;
  };
  // The type depends on the last extension in any case, so "survey.tar.gz" is judged by "gz" and
  // falls back to octet-stream. The name is the last real component: "a/b/." gives "b", while
  // "a/..", ".." and "/" have none and become "source". A byte that is not valid UTF-8 is replaced
  // by U+FFFD.
  const std::vector<Case> cases = {
      {"a/notes.TXT", "text/plain", "notes.TXT"},
      {"x.asc", "text/plain", "x.asc"},
      {"DATA.CSV", "text/csv", "DATA.CSV"},
      {"d.json", "application/json", "d.json"},
      {"r.LAS", "application/x-las", "r.LAS"},
      {"n.nlog", "text/plain", "n.nlog"},
      {"f.dlis", "application/octet-stream", "f.dlis"},
      {"survey.tar.gz", "application/octet-stream", "survey.tar.gz"},
      {"README", "application/octet-stream", "README"},
      {".las", "application/octet-stream", ".las"},
      {"a/b/.", "application/octet-stream", "b"},
      {"a/..", "application/octet-stream", "source"},
      {"..", "application/octet-stream", "source"},
      {"/", "application/octet-stream", "source"},
      {"bad.\xff", "application/octet-stream", "bad.\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(supporting_source_media_type(c.path), c.media_type) << c.path;
    EXPECT_EQ(supporting_source_name(c.path), c.name) << c.path;
  }
}

// Tests the copy step alone, without a project. The target folder exists beforehand but its
// "sources" folder does not, so a test can tell whether the copy created it.
class SupportingCopyTest : public ::testing::Test {
 protected:
  TempDir dir = scratch_dir();
  fs::path target = dir / "package";
  void SetUp() override { fs::create_directories(target); }
};

TEST_F(SupportingCopyTest, SameNamesGetCountersAndEveryCopySurvives) {
  // One-letter contents show which source ended up under which name.
  write_text(dir / "a" / "log.txt", "A");
  write_text(dir / "b" / "log.txt", "B");
  write_text(dir / "c" / "1-log.txt", "C");
  write_text(dir / "d" / "log.txt", "D");
  auto d =
      copy_supporting_source_artifacts(target, {dir / "a" / "log.txt", dir / "b" / "log.txt", dir / "c" / "1-log.txt",
                                                dir / "d" / "log.txt", dir / "a" / "log.txt"});
  std::vector<std::string> rel;
  // Descriptors come back in input order, one for each copy, so the names can be followed step by
  // step. The last log.txt finds the plain name and counters 1 and 2 taken and gets 3.
  for (const auto& x : d) rel.push_back(x.relative_path);
  // "1-log.txt" of folder c would land on b's copy: it takes the next free counter.
  EXPECT_EQ(rel, (std::vector<std::string>{"sources/log.txt", "sources/1-log.txt", "sources/1-1-log.txt",
                                           "sources/2-log.txt", "sources/3-log.txt"}));
  // The names alone would not reveal that a later copy had overwritten an earlier one, so the
  // contents are checked too.
  EXPECT_EQ(read_text(target / "sources" / "log.txt"), "A");
  EXPECT_EQ(read_text(target / "sources" / "1-log.txt"), "B");
  EXPECT_EQ(read_text(target / "sources" / "1-1-log.txt"), "C");
  EXPECT_EQ(read_text(target / "sources" / "2-log.txt"), "D");
  EXPECT_EQ(read_text(target / "sources" / "3-log.txt"), "A");
  for (const auto& x : d) EXPECT_EQ(x.role, "source_artifact");

  // The references: each path once, ordered by path text.
  auto refs = source_artifact_refs_for_paths({dir / "b" / "log.txt", dir / "a" / "log.txt", dir / "a" / "log.txt"});
  // The repeated path was copied a second time above but is referenced only once. The input starts
  // with folder b, so the order a, b shows the sorting.
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].source_path, (dir / "a" / "log.txt").string());
  EXPECT_EQ(refs[1].source_path, (dir / "b" / "log.txt").string());
  EXPECT_EQ(refs[0].source_fingerprint, source_fingerprint("A"));
}

TEST_F(SupportingCopyTest, TakenCounterNameBeforeTheSecondCopy) {
  // Here a source is really called "1-x.txt" and takes that name before any counter is needed. For
  // the third file both "x.txt" and "1-x.txt" are taken, so it becomes "2-x.txt".
  write_text(dir / "a" / "1-x.txt", "first");
  write_text(dir / "b" / "x.txt", "second");
  write_text(dir / "c" / "x.txt", "third");
  auto d = copy_supporting_source_artifacts(target, {dir / "a" / "1-x.txt", dir / "b" / "x.txt", dir / "c" / "x.txt"});
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[2].relative_path, "sources/2-x.txt");
  EXPECT_EQ(read_text(target / "sources" / "1-x.txt"), "first");
  EXPECT_EQ(read_text(target / "sources" / "2-x.txt"), "third");
}

TEST_F(SupportingCopyTest, NothingToCopyCreatesNoSourcesFolder) {
  EXPECT_TRUE(copy_supporting_source_artifacts(target, {}).empty());
  EXPECT_TRUE(copy_supporting_source_artifacts(target, {dir / "none.txt"}).empty());
  ::symlink((dir / "gone").c_str(), (dir / "broken").c_str());
  // A link whose target is gone counts as a missing file, because the existence test follows
  // links.
  EXPECT_TRUE(copy_supporting_source_artifacts(target, {dir / "broken"}).empty());
  EXPECT_TRUE(source_artifact_refs_for_paths({dir / "none.txt", dir / "broken"}).empty());
  // Checked after all three calls: the folder may only appear once there is something to put into
  // it.
  EXPECT_FALSE(fs::exists(target / "sources"));
}

TEST_F(SupportingCopyTest, FolderIsCopiedAsATreeWithoutLinksLeavingIt) {
  // The bundle gets four links: a file and a folder outside it, a file inside it, and a loop back
  // to the bundle itself. Only the one to the inner file may appear in the copy; following the
  // loop would never end.
  write_text(dir / "outside" / "secret.txt", "secret");
  write_text(dir / "bundle" / "inner" / "a.txt", "a");
  write_text(dir / "bundle" / "b.txt", "b");
  ::symlink((dir / "outside" / "secret.txt").c_str(), (dir / "bundle" / "leak.txt").c_str());
  ::symlink((dir / "outside").c_str(), (dir / "bundle" / "leakdir").c_str());
  ::symlink((dir / "bundle" / "b.txt").c_str(), (dir / "bundle" / "alias.txt").c_str());
  ::symlink((dir / "bundle").c_str(), (dir / "bundle" / "inner" / "loop").c_str());
  auto d = copy_supporting_source_artifacts(target, {dir / "bundle"});
  // A folder counts as one source with one descriptor, however many files it holds.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].relative_path, "sources/bundle");
  EXPECT_EQ(list_files(target), (std::vector<std::string>{"sources/bundle/alias.txt", "sources/bundle/b.txt",
                                                          "sources/bundle/inner/a.txt"}));
  // A folder cannot be read as a file.
  EXPECT_EQ(error_text([&] { source_artifact_refs_for_paths({dir / "bundle"}); }),
            "I/O error: Is a directory (os error 21)");
}

TEST_F(SupportingCopyTest, NameOutsideSourcesOrTheTargetItselfIsNeverCopiedIntoThePackage) {
  // The marker file sits in the package root, where a copy without a proper name of its own could
  // overwrite it.
  write_text(target / "metadata.json", "keep");
  write_text(dir / "sub" / "f.txt", "f");
  // "sub/.." has no last component: it is copied as sources/source, never onto the package root.
  auto d = copy_supporting_source_artifacts(target, {dir / "sub" / ".."});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].relative_path, "sources/source");
  EXPECT_EQ(read_text(target / "metadata.json"), "keep");
  // "sub/.." is the scratch folder itself, so its content, including "sub", lands below "source".
  EXPECT_EQ(read_text(target / "sources" / "source" / "sub" / "f.txt"), "f");
  // The scratch folder also contains the package that is being filled. It has to be skipped during
  // the copy, or the package would be copied into itself.
  EXPECT_FALSE(fs::exists(target / "sources" / "source" / "package"));
  // The package folder itself is refused.
  EXPECT_NE(error_text([&] { copy_supporting_source_artifacts(target, {target}); }), "no error");
}

}  // namespace
}  // namespace quarvel_project::project
