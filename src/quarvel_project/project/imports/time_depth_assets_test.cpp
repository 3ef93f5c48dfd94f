// Well time-depth models and check-shot/VSP observation sets as project assets.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/packages/well_time_depth.hpp"
#include "quarvel_project/project/packages/supporting_sources.hpp"
#include "quarvel_project/project/packages/time_depth_observations.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"

namespace quarvel_project::project {
namespace {

namespace models = quarvel_seismic::contracts::models;
using project_assets::DepthReference;
using quarvel_core::LasError;
using testing::count_rows;
using testing::list_files;
using testing::read_text;
using testing::error_text;
using testing::scratch_dir;
using testing::TempDir;
using testing::write_text;

// Model samples hold 32-bit values, hence a float NaN here; the observation tests, whose samples
// are doubles, make their own.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a model in which the samples are the part that varies, so a refusal can be put down to
// them. Tests rely on the fixed fields too: the name becomes the default collection name, and the
// subsea depth reference is expected again in the metadata and the manifest. `wellbore_id` is left
// for the test that needs it.
models::WellTimeDepthModel1D model_with(std::vector<models::TimeDepthSample1D> samples) {
  models::WellTimeDepthModel1D m;
  m.id = "tdm-1";
  m.name = "Checkshot TDR";
  m.source_kind = models::TimeDepthTransformSourceKind::CheckshotModel1D;
  m.depth_reference = models::DepthReferenceKind::TrueVerticalDepthSubsea;
  m.travel_time_reference = models::TravelTimeReference::TwoWay;
  m.samples = std::move(samples);
  return m;
}

// The counterpart for observation sets. An empty sample list is a valid argument here, unlike for
// models. The name serves as the default collection name, and the depth reference is set to a
// definite value so that a test can show the manifest does not take it over.
models::CheckshotVspObservationSet1D set_with(std::vector<models::WellTimeDepthObservationSample> samples) {
  models::CheckshotVspObservationSet1D s;
  s.id = "cs-1";
  s.name = "Checkshots";
  s.depth_reference = models::DepthReferenceKind::TrueVerticalDepth;
  s.samples = std::move(samples);
  return s;
}

// Neighbouring samples are compared pair by pair, depth before time within a pair, and the first
// failure decides the message. Equal neighbours pass, so the order is non-decreasing, not strict.
TEST(WellTimeDepthModelChecks, PairsAreTestedInOrderDepthFirst) {
  struct Case {
    const char* name;
    std::vector<models::TimeDepthSample1D> samples;  // {time_ms, depth}
    const char* error;
  };
  const char* depth_msg = "Validation error: well time-depth model depths must be monotonically increasing";
  const char* time_msg = "Validation error: well time-depth model times must be monotonically increasing";
  // In "first failing pair decides", the step from {0, 0} to {10, 100} passes, then time falls
  // from 10 to 5 and the check stops there. The depth drop from 200 to 150 in the next pair is
  // never reported. NaN passes because an ordering comparison with NaN is false, so no decrease is
  // seen; finiteness is tested separately by the package writer and the import.
  const std::vector<Case> cases = {
      {"empty", {}, "Validation error: well time-depth model requires at least one sample"},
      {"single", {{5, 10}}, nullptr},
      {"equal neighbours", {{0, 0}, {0, 0}, {10, 100}, {10, 100}}, nullptr},
      {"depth decreases", {{0, 100}, {10, 50}}, depth_msg},
      {"time decreases", {{10, 100}, {5, 200}}, time_msg},
      {"both decrease: depth reported", {{10, 100}, {5, 50}}, depth_msg},
      {"first failing pair decides", {{0, 0}, {10, 100}, {5, 200}, {20, 150}}, time_msg},
      {"NaN compares as passing", {{0, 0}, {kNaN, kNaN}, {10, 100}}, nullptr},
  };
  for (const auto& c : cases) {
    // Adds the case name to a failure message, since all cases share the same expectation line.
    SCOPED_TRACE(c.name);
    const std::string got = error_text([&] { validate_well_time_depth_model(model_with(c.samples)); });
    // `error_text` yields "no error" when nothing is thrown, so a null entry in the table stands
    // for a case that must pass.
    EXPECT_EQ(got, c.error ? c.error : "no error");
  }
}

// The seismic contracts and the project each have their own depth reference enum. The three kinds
// must map by meaning, because the manifest stores the project's value.
TEST(WellTimeDepthModelChecks, DepthReferenceMapping) {
  EXPECT_EQ(project_depth_reference_from_model(models::DepthReferenceKind::MeasuredDepth),
            DepthReference::MeasuredDepth);
  EXPECT_EQ(project_depth_reference_from_model(models::DepthReferenceKind::TrueVerticalDepth),
            DepthReference::TrueVerticalDepth);
  EXPECT_EQ(project_depth_reference_from_model(models::DepthReferenceKind::TrueVerticalDepthSubsea),
            DepthReference::TrueVerticalDepthSubsea);
}

TEST(WellTimeDepthModelPackage, WritesTheSummaryAndTheModelAndReadsBack) {
  auto dir = scratch_dir();
  // Neither "nested" nor "pkg" exists yet, so the writer has to create the missing parents as
  // well.
  const fs::path folder = dir / "nested/pkg";
  // 0.1 has no exact binary form, which makes it a good probe for the number formats: widened to
  // double it prints as 0.10000000149011612, while its shortest 32-bit form is 0.1. A value such
  // as 30 would look alike in both files.
  models::WellTimeDepthModel1D model = model_with({{0.0f, 0.1f}, {12.5f, 30.0f}});
  model.wellbore_id = "wb-1";
  write_well_time_depth_model_package(folder, model);
  EXPECT_EQ(list_files(folder), (std::vector<std::string>{"metadata.json", "well_time_depth_model.json"}));
  // The summary widens the 32-bit depths; the model file keeps their own shortest form.
  EXPECT_EQ(read_text(folder / "metadata.json"), "{\n"
                                                 "  \"schema_version\": \"0.1.0\",\n"
                                                 "  \"asset_kind\": \"well_time_depth_model\",\n"
                                                 "  \"id\": \"tdm-1\",\n"
                                                 "  \"name\": \"Checkshot TDR\",\n"
                                                 "  \"wellbore_id\": \"wb-1\",\n"
                                                 "  \"source_kind\": \"checkshot_model1_d\",\n"
                                                 "  \"depth_reference\": \"true_vertical_depth_subsea\",\n"
                                                 "  \"travel_time_reference\": \"two_way\",\n"
                                                 "  \"sample_count\": 2,\n"
                                                 "  \"depth_start\": 0.10000000149011612,\n"
                                                 "  \"depth_stop\": 30.0\n"
                                                 "}");
  // The newline in the search text pins the end of the number. Without it, a widened value
  // starting with 0.1 would match as well.
  EXPECT_NE(read_text(folder / "well_time_depth_model.json").find("\"depth\": 0.1\n"), std::string::npos);
  // Full equality after the round trip shows that the short decimal form still restores the same
  // 32-bit values.
  EXPECT_EQ(read_well_time_depth_model_package(folder), model);
}

// Covers both kinds of refusal, wrong order and non-finite values. Either must happen before the
// folder is created, so a refused model leaves no partial package behind.
TEST(WellTimeDepthModelPackage, RefusalsWriteNothing) {
  auto dir = scratch_dir();
  const fs::path folder = dir / "pkg";
  EXPECT_EQ(error_text([&] {
              write_well_time_depth_model_package(folder, model_with({{10, 100}, {5, 200}}));
            }),
            "Validation error: well time-depth model times must be monotonically increasing");
  // The order check lets {NaN, 10} through, so this reaches the finiteness check. Samples are
  // counted from one in the message: the second entry is "sample 2".
  EXPECT_EQ(error_text([&] {
              write_well_time_depth_model_package(folder, model_with({{0, 0}, {kNaN, 10}}));
            }),
            "Validation error: well time-depth model sample 2 has a time or depth that is not a finite number");
  EXPECT_FALSE(fs::exists(folder));
}

// Goes through the reader's failures in turn: no file, JSON of the wrong shape, and well-formed
// JSON whose samples break the order. Each has its own error prefix, so callers can tell them
// apart.
TEST(WellTimeDepthModelPackage, ReaderErrors) {
  auto dir = scratch_dir();
  const fs::path folder = dir / "pkg";
  EXPECT_EQ(error_text([&] { read_well_time_depth_model_package(folder); }),
            "I/O error: No such file or directory (os error 2)");
  write_text(folder / "well_time_depth_model.json", "{\"id\": 1}");
  // The column counts from one and points at the offending value: in {"id": 1} the digit is the
  // eighth character. The message also names the package folder, not the JSON file inside it.
  EXPECT_EQ(error_text([&] { read_well_time_depth_model_package(folder); }),
            "Parse error: failed to parse well time-depth model package '" + folder.string() +
                "': invalid type: integer `1`, expected a string at line 1 column 8");
  // A well-formed model that breaks the order is a validation failure, not a parse error.
  write_text(folder / "well_time_depth_model.json",
             R"({"id":"a","name":"b","source_kind":"sonic_log1_d","depth_reference":"measured_depth",)"
             R"("travel_time_reference":"one_way","samples":[{"time_ms":10,"depth":1},{"time_ms":5,"depth":2}]})");
  // Reading applies the same order rule as writing, so a file changed on disk is caught too. Here
  // the depths rise from 1 to 2 while the times fall from 10 to 5.
  EXPECT_EQ(error_text([&] { read_well_time_depth_model_package(folder); }),
            "Validation error: well time-depth model times must be monotonically increasing");
}

// Gives each test a scratch directory, an empty project and a source file. As members are
// initialised in order, `dir` must come first. The models and sets are passed in as objects and
// need not match the text in `source`, which is there to be fingerprinted and recorded as the
// origin.
class TimeDepthImportTest : public ::testing::Test {
 protected:
  TempDir dir = scratch_dir();
  fs::path root = dir / "project";
  QuarvelProject project = QuarvelProject::create(root);
  // This binding includes a UWI, which the manifest's identifiers must carry. Reusing it makes
  // later imports resolve to the same well and wellbore.
  AssetBindingInput binding{"W-1", "ST1", std::string("UWI-1"), std::nullopt, {}};
  fs::path source = dir / "model.dat";
  // The fingerprint check in the first import test repeats this exact text, so an edit here must
  // be made there as well.
  void SetUp() override { write_text(source, "depth time\n0 0\n"); }
};

// Three imports show how versions are grouped: two without a name share the model's own name and
// so form a chain, while the third, with a name of its own, starts a new one.
TEST_F(TimeDepthImportTest, ModelVersionsShareACollectionByName) {
  LogAssetImportResult first =
      create_well_time_depth_model(project, source, binding, std::nullopt, model_with({{40.0f, 100.0f}}));
  EXPECT_TRUE(first.resolution.created_well);
  EXPECT_TRUE(first.resolution.created_wellbore);
  // The default name comes from the model, not from the file: "model.dat" would have given
  // "model".
  EXPECT_EQ(first.collection.name, "Checkshot TDR");
  EXPECT_EQ(first.asset.asset_kind, AssetKind::WellTimeDepthModel);
  EXPECT_EQ(fs::path(first.asset.package_path).parent_path().filename(), "well-time-depth-models");
  EXPECT_EQ(list_files(first.asset.package_path),
            (std::vector<std::string>{"asset_manifest.json", "metadata.json", "well_time_depth_model.json"}));

  const auto& m = first.asset.manifest;
  EXPECT_EQ(m.asset_schema_version, "0.1.0");
  EXPECT_EQ(m.extents.index_kind, quarvel_core::asset::IndexKind::Depth);
  // With a single sample, start and stop coincide. The expected 100 is the sample's depth; its
  // time, 40, must not end up in a depth range.
  EXPECT_EQ(m.extents.start, 100.0);
  EXPECT_EQ(m.extents.stop, 100.0);
  EXPECT_EQ(m.extents.row_count, 1u);
  // Stops the test if a descriptor is absent, because index 1 is read next.
  ASSERT_EQ(m.bulk_data_descriptors.size(), 2u);
  EXPECT_EQ(m.bulk_data_descriptors[1].relative_path, "well_time_depth_model.json");
  EXPECT_EQ(m.bulk_data_descriptors[1].role, "well_time_depth_model");
  EXPECT_EQ(m.reference_metadata.depth_reference, DepthReference::TrueVerticalDepthSubsea);
  EXPECT_FALSE(m.reference_metadata.vertical_datum.has_value());
  EXPECT_EQ(m.reference_metadata.unit_system.depth_unit, "m");
  EXPECT_EQ(m.reference_metadata.identifiers.uwi, "UWI-1");
  ASSERT_EQ(m.source_artifacts.size(), 1u);
  EXPECT_EQ(m.source_artifacts[0].source_fingerprint, source_fingerprint("depth time\n0 0\n"));
  EXPECT_EQ(m.provenance.original_filename, "model.dat");
  // Two separate clock readings could fall on either side of a second, so the equality asks for
  // one time shared by both fields.
  EXPECT_EQ(m.created_at_unix_seconds, m.provenance.imported_at_unix_seconds);
  EXPECT_FALSE(m.supersedes.has_value());
  EXPECT_EQ(read_well_time_depth_model(project, first.asset.id).samples.size(), 1u);

  // The samples differ from the first import but the model name does not. The name alone therefore
  // selects the collection, and the earlier version is superseded, not removed: its record can
  // still be looked up by id.
  LogAssetImportResult second =
      create_well_time_depth_model(project, source, binding, std::nullopt, model_with({{0, 0}, {40, 100}}));
  EXPECT_FALSE(second.resolution.created_well);
  EXPECT_EQ(second.collection.id, first.collection.id);
  EXPECT_EQ(second.asset.manifest.supersedes, first.asset.id);
  EXPECT_EQ(project.asset_by_id(first.asset.id).status, AssetStatus::Superseded);
  EXPECT_EQ(project.asset_by_id(second.asset.id).status, AssetStatus::Bound);
  // The import never points the wellbore at a model.
  EXPECT_FALSE(project.wellbore_by_id(second.resolution.wellbore_id).active_well_time_depth_model_asset_id);

  // The explicit name wins over the model's name. Superseding works within one collection, so this
  // version has no predecessor even though the wellbore already has an active model.
  LogAssetImportResult named =
      create_well_time_depth_model(project, source, binding, std::string("Final"), model_with({{0, 0}}));
  EXPECT_NE(named.collection.id, first.collection.id);
  EXPECT_FALSE(named.asset.manifest.supersedes.has_value());
}

// Model checks have to run before the binding is resolved. Otherwise a refused import would leave
// behind a new well or an empty collection, which the zero counts rule out.
TEST_F(TimeDepthImportTest, RefusedModelsChangeNothing) {
  EXPECT_EQ(error_text([&] { create_well_time_depth_model(project, source, binding, std::nullopt, model_with({})); }),
            "Validation error: well time-depth model requires at least one sample");
  EXPECT_EQ(error_text([&] {
              create_well_time_depth_model(project, source, binding, std::nullopt, model_with({{0, 0}, {kNaN, 1}}));
            }),
            "Validation error: well time-depth model sample 2 has a time or depth that is not a finite number");
  EXPECT_EQ(count_rows(project, "SELECT COUNT(*) FROM wells"), 0);
  EXPECT_EQ(count_rows(project, "SELECT COUNT(*) FROM asset_collections"), 0);
}

// The model is valid here, so the import gets past the checks and fails on the source file. That
// must leave the earlier version bound, add no asset row and leave no file in the staging folder.
TEST_F(TimeDepthImportTest, MissingSourceFailsBeforeAnyAssetRow) {
  LogAssetImportResult first =
      create_well_time_depth_model(project, source, binding, std::nullopt, model_with({{0, 0}}));
  EXPECT_EQ(error_text([&] {
              // Binding and model name match the first import, so a success would have superseded
              // that version; the status check below depends on this.
              create_well_time_depth_model(project, dir / "gone.dat", binding, std::nullopt, model_with({{0, 0}}));
            }),
            "I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(count_rows(project, "SELECT COUNT(*) FROM assets"), 1);
  EXPECT_EQ(project.asset_by_id(first.asset.id).status, AssetStatus::Bound);
  EXPECT_EQ(list_files(root / ".quarvel/staging"), std::vector<std::string>{});
}

// Observation sets follow the same pairwise order rule as models, depth first and equal neighbours
// allowed, with one difference: an empty set passes.
TEST(ObservationChecks, SamplesWithTheirLabel) {
  struct Case {
    const char* name;
    // Depth comes first in these pairs, the reverse of the model table above, so {11, 4} after
    // {10, 5} is a fall in time, not in depth.
    std::vector<std::pair<double, double>> samples;  // {depth_m, time_ms}
    const char* error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"empty", {}, nullptr},
      {"single", {{10, 5}}, nullptr},
      {"equal neighbours", {{10, 5}, {10, 5}}, nullptr},
      // clang-format off
      {"depth decreases", {{10, 5}, {9, 6}}, "Validation error: checkshot/VSP observation set depths must be monotonically increasing"},
      {"time decreases", {{10, 5}, {11, 4}}, "Validation error: checkshot/VSP observation set times must be monotonically increasing"},
      {"both decrease", {{10, 5}, {9, 4}}, "Validation error: checkshot/VSP observation set depths must be monotonically increasing"},
      // clang-format on
      {"NaN passes", {{10, 5}, {nan, nan}, {11, 6}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<models::WellTimeDepthObservationSample> samples;
    // The three optional fields stay unset, since the cases vary only depth and time.
    for (auto [d, t] : c.samples) samples.push_back({d, t, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(error_text([&] { validate_checkshot_vsp_observation_set(set_with(samples)); }),
              c.error ? c.error : "no error");
  }
  // The shared check takes a label and starts its message with it, so other kinds of observation
  // set get the same rule under their own name. The depths 2 and 1 fall while the times rise,
  // which leaves depth as the only possible complaint.
  EXPECT_EQ(error_text([] {
              validate_well_time_depth_observation_samples(
                  {{2, 1, std::nullopt, std::nullopt, std::nullopt}, {1, 2, std::nullopt, std::nullopt, std::nullopt}},
                  "well-tie set");
            }),
            "Validation error: well-tie set depths must be monotonically increasing");
}

// The general writer derives the asset kind from the payload's file name by dropping ".json"; it
// does not look at the type of the object it is given.
TEST(ObservationPackage, MetadataNamesThePayload) {
  auto dir = scratch_dir();
  // The object is a check-shot set, yet the metadata must say manual picks, because the file name
  // alone decides.
  write_well_time_depth_json_package(dir / "a", "manual_time_depth_pick_set.json", set_with({}));
  EXPECT_EQ(read_text(dir / "a/metadata.json"),
            "{\n  \"schema_version\": \"0.1.0\",\n  \"asset_kind\": \"manual_time_depth_pick_set\",\n"
            "  \"payload_filename\": \"manual_time_depth_pick_set.json\"\n}");
  // A name without the ".json" ending is the kind as a whole.
  write_well_time_depth_json_package(dir / "b", "picks.txt", set_with({}));
  EXPECT_NE(read_text(dir / "b/metadata.json").find("\"asset_kind\": \"picks.txt\""), std::string::npos);
  EXPECT_EQ(list_files(dir / "b"), (std::vector<std::string>{"metadata.json", "picks.txt"}));

  // The check-shot writer validates first and writes nothing on refusal.
  auto bad =
      set_with({{10, 5, std::nullopt, std::nullopt, std::nullopt}, {9, 6, std::nullopt, std::nullopt, std::nullopt}});
  // Depth falls from 10 to 9 here. The wording of the error is covered by the check tests, so any
  // failure will do; what counts is that the folder does not exist afterwards.
  EXPECT_NE(error_text([&] { write_checkshot_vsp_observation_set_package(dir / "c", bad); }), "no error");
  EXPECT_FALSE(fs::exists(dir / "c"));
  // One sample with two optional fields filled and one left out, so the payload comparison below
  // covers both forms.
  auto good = set_with({{10, 5, 0.5f, std::string("S1"), std::nullopt}});
  write_checkshot_vsp_observation_set_package(dir / "d", good);
  // The payload must be exactly the pretty-printed JSON of the set, with no wrapper or extra
  // newline around it.
  EXPECT_EQ(read_text(dir / "d/checkshot_vsp_observation_set.json"), quarvel_platform::json::to_pretty(good));
  EXPECT_NE(read_text(dir / "d/metadata.json").find("\"checkshot_vsp_observation_set\""), std::string::npos);
}

// The order of the two failures is fixed: the source is read first, then the kind is looked up. A
// missing file combined with an unsupported kind therefore reports the I/O error.
TEST(ObservationManifest, KindsWithoutAPayloadAreRefusedAfterTheSourceIsRead) {
  auto dir = scratch_dir();
  const fs::path src = dir / "cs.txt";
  write_text(src, "x");
  // Only the path and the kind vary between the cases; the ids are placeholders that no check
  // below looks at.
  auto build = [&](const fs::path& p, AssetKind kind) {
    return well_time_depth_json_manifest(p, WellId("w"), WellboreId("b"), AssetCollectionId("c"), AssetId("l"),
                                         AssetId("a"), kind, WellIdentifierSet{}, std::nullopt);
  };
  EXPECT_EQ(error_text([&] { build(src, AssetKind::Log); }),
            "Validation error: asset kind 'log' is not supported by the well time-depth json manifest helper");
  EXPECT_EQ(error_text([&] { build(dir / "none", AssetKind::Log); }),
            "I/O error: No such file or directory (os error 2)");
  struct Case {
    AssetKind kind;
    const char* payload;
  };
  // Covers the four supported kinds. Each payload name here has to match the file its package
  // writer creates, otherwise the manifest would point at a file that is not in the package.
  for (const Case& c : {Case{AssetKind::CheckshotVspObservationSet, "checkshot_vsp_observation_set.json"},
                        Case{AssetKind::ManualTimeDepthPickSet, "manual_time_depth_pick_set.json"},
                        Case{AssetKind::WellTieObservationSet, "well_tie_observation_set.json"},
                        Case{AssetKind::WellTimeDepthAuthoredModel, "well_time_depth_authored_model.json"}}) {
    auto m = build(src, c.kind);
    EXPECT_EQ(m.asset_kind, c.kind);
    ASSERT_EQ(m.bulk_data_descriptors.size(), 2u);
    EXPECT_EQ(m.bulk_data_descriptors[1].relative_path, c.payload);
    EXPECT_EQ(m.bulk_data_descriptors[1].role, "payload");
  }
}

// Publishes an empty set and then a filled one, which shows that an empty set is a full version:
// it gets a package and a manifest, and a later import supersedes it.
TEST_F(TimeDepthImportTest, CheckshotSetsArePublishedAsPayloadAssets) {
  LogAssetImportResult empty =
      create_checkshot_vsp_observation_set(project, source, binding, std::nullopt, set_with({}));
  EXPECT_EQ(empty.collection.name, "Checkshots");
  EXPECT_EQ(fs::path(empty.asset.package_path).parent_path().filename(), "checkshot-vsp-observations");
  EXPECT_EQ(list_files(empty.asset.package_path),
            (std::vector<std::string>{"asset_manifest.json", "checkshot_vsp_observation_set.json", "metadata.json"}));
  const auto& m = empty.asset.manifest;
  EXPECT_EQ(m.extents.index_kind, quarvel_core::asset::IndexKind::Depth);
  // Each optional counts as true when it holds a value, even zero, so this demands that all three
  // are unset. An empty tops import differs: it records a row count of 0.
  EXPECT_FALSE(m.extents.start || m.extents.stop || m.extents.row_count);
  // The set's own true vertical depth is not consulted.
  EXPECT_EQ(m.reference_metadata.depth_reference, DepthReference::Unknown);
  EXPECT_EQ(m.reference_metadata.unit_system.depth_unit, "m");

  // No collection name is passed and the set's name is unchanged, so this joins the collection of
  // the empty set.
  LogAssetImportResult second = create_checkshot_vsp_observation_set(
      project, source, binding, std::nullopt, set_with({{100, 50, std::nullopt, std::nullopt, std::string("first")}}));
  EXPECT_EQ(second.collection.id, empty.collection.id);
  EXPECT_EQ(second.asset.manifest.supersedes, empty.asset.id);
  EXPECT_EQ(project.asset_by_id(empty.asset.id).status, AssetStatus::Superseded);
}

// Both the order check and the finiteness check must refuse a set before a well is created for the
// binding.
TEST_F(TimeDepthImportTest, RefusedCheckshotSetsChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto decreasing =
      set_with({{10, 5, std::nullopt, std::nullopt, std::nullopt}, {11, 4, std::nullopt, std::nullopt, std::nullopt}});
  EXPECT_EQ(
      error_text([&] { create_checkshot_vsp_observation_set(project, source, binding, std::nullopt, decreasing); }),
      "Validation error: checkshot/VSP observation set times must be monotonically increasing");
  // A single sample has no neighbour to compare with, so the order check cannot object and the
  // finiteness check has to catch the NaN depth. Counting from one makes it "sample 1".
  auto not_finite = set_with({{nan, 5, std::nullopt, std::nullopt, std::nullopt}});
  EXPECT_EQ(
      error_text([&] { create_checkshot_vsp_observation_set(project, source, binding, std::nullopt, not_finite); }),
      "Validation error: checkshot/VSP observation set sample 1 has a depth or time that is not a finite number");
  EXPECT_EQ(count_rows(project, "SELECT COUNT(*) FROM wells"), 0);
}

}  // namespace
}  // namespace quarvel_project::project
