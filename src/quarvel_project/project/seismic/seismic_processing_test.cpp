// Source resolution, store checks, pipeline resolution and labels of the
// project seismic processing, on a project with a volume, a gather and a
// log asset.

#include "quarvel_project/project/seismic/seismic_processing.hpp"

#include <sys/stat.h>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarvel_project/project/seismic/seismic_assets_test_support.hpp"
#include "quarvel_project/project/seismic/seismic_gather_processing.hpp"
#include "quarvel_seismic/contracts/processing/operator_catalog.hpp"
#include "quarvel_project/project/imports/imports.hpp"

namespace quarvel_project::project {
namespace {

namespace json = quarvel_platform::json;
using ::testing::HasSubstr;
using testing::error_text;
using testing::scratch_dir;
using testing::TempDir;

// Gives each test a fresh project in its own scratch directory, holding three imported assets: a
// volume and a gather set, which count as seismic, and a log, which does not. A test may drop
// tables or delete package files, because nothing of the project is shared with the next test.
class SeismicProcessingResolutionTest : public ::testing::Test {
 protected:
  SeismicProcessingResolutionTest() : project(QuarvelProject::create(dir / "p")) {
    // The stores are written beside the project folder and then imported. The tests look at the
    // package the import result names, not at these source files.
    testing::write_volume_store(dir / "cube.qmvol", 3, 2, 10);
    volume = import_seismic_trace_data_store(project, dir / "cube.qmvol", testing::well_binding(), "Survey A");
    testing::write_gather_store(dir / "gathers.qmgath", 2, 2, 3, 8);
    gathers = import_seismic_trace_data_store(project, dir / "gathers.qmgath", testing::well_binding(), "Gathers A");
    log = import_las(project, fs::path(QUARVEL_TEST_FIXTURES) / "las" / "basic_v20.las", std::nullopt);
  }

  // Takes the pipeline as JSON text, so the tests also run the reader that turns object, array and
  // bare string forms into the project's types.
  ProjectTraceLocalProcessingPipeline pipeline(const std::string& text) {
    return json::from_str<ProjectTraceLocalProcessingPipeline>(text);
  }
  // Builds only the operation, not a step, so a caller wraps it as {"operation":...} or as a
  // one-element array. The id is pasted in unescaped and so must hold no quote or backslash.
  static std::string arithmetic(const std::string& asset_id) {
    return R"({"volume_arithmetic":{"operator":"add","secondary_input":{"asset_id":")" + asset_id + R"("}}})";
  }
  // The expected value of secondary_store_path, which the engine operation holds as text rather
  // than as a path.
  std::string store_text(const LogAssetImportResult& r) { return (fs::path(r.asset.package_path) / "store").string(); }

  // Must stay declared before project: members are built in declaration order and the project is
  // created inside this directory. Destruction runs the other way, so the project goes before its
  // directory does.
  TempDir dir = scratch_dir();
  QuarvelProject project;
  LogAssetImportResult volume;
  LogAssetImportResult gathers;
  LogAssetImportResult log;
};

// Follows one asset of each kind through resolution, then damages the volume's package step by
// step. The intact checks have to come first, because metadata.json is not repaired afterwards.
TEST_F(SeismicProcessingResolutionTest, SourceResolutionAndStoreChecks) {
  auto source = resolve_project_seismic_asset_input(project, volume.asset.id);
  EXPECT_EQ(source.asset.id, volume.asset.id);
  EXPECT_EQ(source.collection.name, "Survey A");
  EXPECT_EQ(source.store_path, fs::path(volume.asset.package_path) / "store");
  EXPECT_FALSE(source.metadata.store.is_prestack());
  EXPECT_NO_THROW(require_project_volume_store(source.metadata, "trace-local processing"));
  // The quoted 'store' in the message matches the store folder inside the package. Neither the
  // imported file name nor the collection name appears there.
  EXPECT_EQ(error_text([&] { require_project_prestack_store(source.metadata, "velocity scan"); }),
            "Validation error: velocity scan requires a prestack seismic asset, but 'store' is a volume-backed asset");

  auto gather_source = resolve_project_seismic_asset_input(project, gathers.asset.id);
  EXPECT_NO_THROW(require_project_prestack_store(gather_source.metadata, "gather preview"));
  EXPECT_EQ(error_text([&] { require_project_volume_store(gather_source.metadata, "trace-local processing"); }),
            "Validation error: trace-local processing requires a volume-backed seismic asset, but 'store' is a "
            "prestack trace-set asset");

  // The whole message is compared here, while the missing id below is matched by its prefix only,
  // which leaves the catalog's own wording free to change.
  EXPECT_EQ(error_text([&] { resolve_project_seismic_asset_input(project, log.asset.id); }),
            "Validation error: asset '" + log.asset.id.as_str() + "' is log, not seismic_trace_data");
  EXPECT_THAT(error_text([&] { resolve_project_seismic_asset_input(project, AssetId("asset_missing")); }),
              HasSubstr("Storage error: project catalog error: "));

  // Removing the file gives the read error, and writing a lone brace afterwards gives the parse
  // error. Together they pin that the two failures are told apart while the catalog row is still
  // present.
  fs::remove(fs::path(volume.asset.package_path) / "metadata.json");
  EXPECT_THAT(error_text([&] { resolve_project_seismic_asset_input(project, volume.asset.id); }),
              HasSubstr("Storage error: failed to read seismic asset metadata '" + volume.asset.package_path +
                        "/metadata.json': "));
  testing::write_text(fs::path(volume.asset.package_path) / "metadata.json", "{");
  EXPECT_THAT(error_text([&] { resolve_project_seismic_asset_input(project, volume.asset.id); }),
              HasSubstr("Storage error: failed to parse seismic asset metadata '"));
}

TEST_F(SeismicProcessingResolutionTest, PipelineWithoutArithmeticNeedsNoCatalog) {
  // Mixes the accepted spellings: an object with parameters, a bare name for an operation without
  // any, and a positional array. The document leaves out schema_version and revision on purpose.
  const auto doc = pipeline(
      R"({"name":"n","description":"d","steps":[{"operation":{"amplitude_scalar":{"factor":0.1}},"checkpoint":true},)"
      R"({"operation":"envelope"},{"operation":{"bandpass_filter":[5,10,50,60,"zero","cosine_taper"]}}]})");
  // Without the assets table any catalog read would fail.
  testing::exec_sql(project, "DROP TABLE assets");
  auto engine = resolve_project_trace_local_pipeline(project, doc);
  // The document gives neither number, so 2 and 1 are the defaults filled in on the way to the
  // engine pipeline.
  EXPECT_EQ(engine.schema_version, 2u);
  EXPECT_EQ(engine.revision, 1u);
  EXPECT_EQ(engine.name, std::optional<std::string>("n"));
  EXPECT_EQ(engine.description, std::optional<std::string>("d"));
  EXPECT_EQ(engine.preset_id, std::nullopt);
  ASSERT_EQ(engine.steps.size(), 3u);
  // The factor is a float, so the JSON value 0.1 has to arrive as 0.1f. Comparing with the double
  // 0.1 would not be the same test.
  EXPECT_EQ(engine.steps[0].operation, processing::TraceLocalProcessingOperation(processing::AmplitudeScalar{0.1f}));
  EXPECT_TRUE(engine.steps[0].checkpoint);
  EXPECT_EQ(engine.steps[1].operation, processing::TraceLocalProcessingOperation(processing::Envelope{}));
  // Only the four corner frequencies are given here, so equality also shows that "zero" and
  // "cosine_taper" in the document are the values the operation has by default.
  EXPECT_EQ(engine.steps[2].operation,
            processing::TraceLocalProcessingOperation(processing::BandpassFilter{5, 10, 50, 60}));
  EXPECT_TRUE(resolve_project_trace_local_pipeline(project, pipeline("{}")).steps.empty());
  // The counterpart that gives the test its force: with the table gone, a pipeline that does name
  // an asset fails in the catalog. The successes above therefore made no such lookup.
  EXPECT_THAT(error_text([&] {
                resolve_project_trace_local_pipeline(
                    project, pipeline(R"({"steps":[{"operation":)" + arithmetic(volume.asset.id.as_str()) + "}]}"));
              }),
              HasSubstr("project catalog error"));
}

TEST_F(SeismicProcessingResolutionTest, EveryEngineOperationReadsUnderItsTagAndResolvesToItself) {
  // The project's list is the engine's: an operation as the engine writes it
  // is read as the project's alternative of the same tag, written the same
  // way and resolved back to itself. Volume arithmetic names its second
  // volume differently (SecondaryInputs).
  const auto prototypes = quarvel_seismic::contracts::operator_catalog::trace_local_operator_prototypes();
  // Stops the test when the engine's list and the project's variant differ in length, so an
  // operation added on one side only is noticed here.
  ASSERT_EQ(prototypes.size(), std::variant_size_v<ProjectTraceLocalProcessingOperation>);
  for (const auto& op : prototypes) {
    // Its engine form holds a store path where the project form holds an asset id, so the text
    // cannot be the same on both sides.
    if (std::holds_alternative<processing::VolumeArithmetic>(op)) continue;
    const std::string written = json::to_compact(op);
    SCOPED_TRACE(written);
    const auto read = json::from_str<ProjectTraceLocalProcessingOperation>(written);
    // Compares positions, not just tags, so both variants must list their alternatives in the same
    // order. Reordering one of them fails here even if the JSON still reads well.
    EXPECT_EQ(read.index(), op.index());
    EXPECT_EQ(json::to_compact(read), written);
    EXPECT_EQ(resolve_project_trace_local_operation(project, read), op);
  }
}

// Covers the accepted case first, then the failures, and then the same failures behind each
// pipeline family that can carry a trace-local prefix.
TEST_F(SeismicProcessingResolutionTest, SecondaryInputs) {
  const std::string id = volume.asset.id.as_str();
  // The same asset twice, and the run's own source, get the same store path.
  auto engine = resolve_project_trace_local_pipeline(
      project, pipeline(R"({"steps":[[)" + arithmetic(id) + "],[" + arithmetic(id) + "]]}"));
  // Each step was written in the short form, an array whose first element is the operation, so
  // "steps" is an array of one-element arrays.
  ASSERT_EQ(engine.steps.size(), 2u);
  for (const auto& step : engine.steps) {
    const auto& op = std::get<processing::VolumeArithmetic>(step.operation);
    EXPECT_EQ(op.operator_, processing::TraceLocalVolumeArithmeticOperator::Add);
    EXPECT_EQ(op.secondary_store_path, store_text(volume));
  }

  // The steps text is a JSON array of bare operations, which the loop below wraps into step form.
  // The error is matched as a substring, since the catalog error has a tail that is not fixed
  // here.
  struct Case {
    std::string steps;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"[" + arithmetic(log.asset.id.as_str()) + "]",
       "Validation error: asset '" + log.asset.id.as_str() + "' is log, not seismic_trace_data"},
      {"[" + arithmetic(gathers.asset.id.as_str()) + "]",
       "Validation error: trace-local volume arithmetic secondary input requires a volume-backed seismic asset, "
       "but 'store' is a prestack trace-set asset"},
      // The second step's failure wins over the fourth's; the steps are not named.
      {"[\"envelope\"," + arithmetic("asset_missing") + ",\"sweetness\"," + arithmetic(log.asset.id.as_str()) + "]",
       "Storage error: project catalog error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    std::string steps_doc = R"({"steps":[)";
    // Each operation as a one-element step array.
    auto ops = json::parse(c.steps);
    // Wraps each operation in its own array and puts a comma before all but the first. For
    // example, ["envelope","sweetness"] becomes {"steps":[["envelope"],["sweetness"]]}.
    for (std::size_t i = 0; i < ops.items().size(); ++i)
      steps_doc += (i ? ",[" : "[") + json::to_compact(ops.items()[i]) + "]";
    steps_doc += "]}";
    const std::string text = error_text([&] { resolve_project_trace_local_pipeline(project, pipeline(steps_doc)); });
    EXPECT_THAT(text, HasSubstr(c.error));
    // A plain substring check, so the message must not contain "step" in any position, not even
    // inside a name it quotes.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("step")));

    // Nested as a prefix the error is the same.
    const std::string prefixed_sub = R"({"trace_local_pipeline":)" + steps_doc + R"(,"crop":[1,1,1,1,0,1]})";
    // Compares with the full text from the direct run, not with the expected fragment, so a family
    // that added its own context to a prefix error would fail.
    EXPECT_EQ(error_text([&] {
                resolve_project_subvolume_pipeline(project,
                                                   json::from_str<ProjectSubvolumeProcessingPipeline>(prefixed_sub));
              }),
              text);
    // The operation list is empty here and in the gather case below, so the prefix is the only
    // source of the reported error.
    EXPECT_EQ(error_text([&] {
                resolve_project_post_stack_neighborhood_pipeline(
                    project, json::from_str<ProjectPostStackNeighborhoodProcessingPipeline>(
                                 R"({"trace_local_pipeline":)" + steps_doc + R"(,"operations":[]})"));
              }),
              text);
    EXPECT_EQ(error_text([&] {
                resolve_project_gather_pipeline(
                    project, json::from_str<ProjectGatherProcessingPipeline>(R"({"trace_local_pipeline":)" + steps_doc +
                                                                             R"(,"operations":[]})"));
              }),
              text);
  }
}

TEST_F(SeismicProcessingResolutionTest, SupersededVersionIsAcceptedAsSecondaryInput) {
  // Importing a second store under the same collection name and binding makes a new version, which
  // moves the fixture's volume to Superseded. The assertion below confirms that precondition
  // before the real check.
  testing::write_volume_store(dir / "cube2.qmvol", 3, 2, 10);
  auto second = import_seismic_trace_data_store(project, dir / "cube2.qmvol", testing::well_binding(), "Survey A");
  ASSERT_EQ(project.asset_by_id(volume.asset.id).status, AssetStatus::Superseded);
  auto engine = resolve_project_trace_local_pipeline(
      project, pipeline(R"({"steps":[{"operation":)" + arithmetic(volume.asset.id.as_str()) + "}]}"));
  // The path is still that of the old version. An asset id names one exact version and is not
  // redirected to the one that replaced it.
  EXPECT_EQ(std::get<processing::VolumeArithmetic>(engine.steps[0].operation).secondary_store_path, store_text(volume));
  EXPECT_EQ(resolve_project_seismic_asset_input(project, volume.asset.id).asset.status, AssetStatus::Superseded);
  (void)second;
}

TEST_F(SeismicProcessingResolutionTest, FamilyPipelinesKeepHeadersPrefixesAndBodies) {
  // Version 9 and revision 4 differ from the defaults 2 and 1, so finding them in the result shows
  // they were carried over, not filled in.
  auto sub = resolve_project_subvolume_pipeline(
      project,
      json::from_str<ProjectSubvolumeProcessingPipeline>(
          R"({"schema_version":9,"revision":4,"preset_id":"p","name":"Crop A","trace_local_pipeline":{"name":"prefix","steps":[["envelope"]]},)"
          R"("crop":{"inline_min":1,"inline_max":2,"xline_min":3,"xline_max":4,"z_min_ms":0.5,"z_max_ms":8}})"));
  EXPECT_EQ(sub.schema_version, 9u);
  EXPECT_EQ(sub.revision, 4u);
  EXPECT_EQ(sub.preset_id, std::optional<std::string>("p"));
  EXPECT_EQ(sub.name, std::optional<std::string>("Crop A"));
  ASSERT_TRUE(sub.trace_local_pipeline);
  EXPECT_EQ(sub.trace_local_pipeline->name, std::optional<std::string>("prefix"));
  EXPECT_EQ(sub.trace_local_pipeline->steps.size(), 1u);
  // Compares the named fields of the JSON with the operation's positional order. All six values
  // differ, so two swapped bounds would be caught.
  EXPECT_EQ(sub.crop, (processing::SubvolumeCropOperation{1, 2, 3, 4, 0.5f, 8.0f}));

  auto post = resolve_project_post_stack_neighborhood_pipeline(
      project,
      json::from_str<ProjectPostStackNeighborhoodProcessingPipeline>(
          R"({"name":"Dip cube","operations":[{"dip":{"window":[8,1,1],"output":"azimuth"}},{"similarity":{"window":[4,0,2]}}]})"));
  // A missing prefix stays missing; it does not turn into a pipeline with no steps.
  EXPECT_FALSE(post.trace_local_pipeline);
  ASSERT_EQ(post.operations.size(), 2u);
  EXPECT_EQ(std::get<processing::Dip>(post.operations[0]).output, processing::NeighborhoodDipOutput::Azimuth);
  // The window was given as [4,0,2], so the third element is the crossline step-out. Its neighbour
  // is 0, which makes a shift by one position visible.
  EXPECT_EQ(std::get<processing::Similarity>(post.operations[1]).window.xline_stepout, 2u);

  auto gather = resolve_project_gather_pipeline(project, json::from_str<ProjectGatherProcessingPipeline>(
                                                             R"({"operations":[{"offset_mute":{"max_offset":900}}]})"));
  // With no header in the document, the gather family gets the same defaults as the trace-local
  // one: schema version 2 and revision 1.
  EXPECT_EQ(gather.schema_version, 2u);
  EXPECT_EQ(gather.revision, 1u);
  ASSERT_EQ(gather.operations.size(), 1u);
  EXPECT_EQ(std::get<processing::OffsetMute>(gather.operations[0]).max_offset, std::optional<float>(900.0f));
}

TEST(ProjectPipelineLabelTest, NameOrFamilyDefault) {
  struct Case {
    std::optional<std::string> name;
    std::string label;
  };
  // White space decides only whether a name counts as blank. A name with any other character comes
  // back untouched, so " gain " keeps its outer spaces. The escaped row adds no-break, em and
  // ideographic spaces, which a test for ASCII blanks would miss.
  const std::vector<Case> cases = {
      {"Gain 2x", "Gain 2x"},
      {"  gain", "  gain"},
      {" gain ", " gain "},
      {"   ", "trace-local processing"},
      {"\t\n\u00a0\u2003\u3000", "trace-local processing"},
      {"", "trace-local processing"},
      {std::nullopt, "trace-local processing"},
      {"\u200b", "\u200b"},  // zero-width space is not white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("<none>"));
    EXPECT_EQ(project_pipeline_label(c.name, kTraceLocalProcessingLabel), c.label);
  }
  EXPECT_EQ(project_pipeline_label(std::nullopt, kGatherProcessingLabel), "gather processing");
}

TEST(ProjectSectionRequestTest, CarriesTheDatasetAxisAndIndex) {
  SeismicAssetMetadata metadata;
  // The requests take their dataset id from the descriptor in the metadata, so this one field is
  // enough and no project or store is needed.
  metadata.descriptor.id = quarvel_seismic::contracts::domain::DatasetId{"cube-id"};
  auto section = project_section_request(metadata, ProjectSectionSelection{seismic_views::SectionAxis::Xline, 7});
  EXPECT_EQ(section.dataset_id, metadata.descriptor.id);
  EXPECT_EQ(section.axis, seismic_views::SectionAxis::Xline);
  EXPECT_EQ(section.index, 7u);
  auto gather = project_gather_request(metadata, ProjectGatherSelection{seismic_ops::OrdinalSelector{3}});
  EXPECT_EQ(gather.dataset_id, metadata.descriptor.id);
  EXPECT_EQ(gather.selector, seismic_ops::GatherSelector(seismic_ops::OrdinalSelector{3}));
}

// A run that gives the bytes of the version it supersedes again keeps them
// once in the revision store: the same inode as that revision's amplitudes.
TEST_F(SeismicProcessingResolutionTest, ARunOfTheSameOutputSharesTheRevisionsAmplitudes) {
  // 70 x 64 x 60 is 268,800 samples, and at four bytes each that makes 1,075,200 bytes.
  testing::write_volume_store(dir / "big.qmvol", 70, 64, 60);  // 1.07 MB of amplitudes
  const auto big = import_seismic_trace_data_store(project, dir / "big.qmvol", testing::well_binding(), "Big");
  // Only the factor varies. The shared output collection "Runs" makes each run a new version of
  // the one before it, which is what lets a revision be compared with its predecessor.
  auto request = [&](const char* factor) {
    return json::from_str<ProjectTraceLocalProcessingRunRequest>(
        R"({"source_asset_id":")" + big.asset.id.as_str() + R"(","pipeline":{"steps":[{"operation":)"
        R"({"amplitude_scalar":{"factor":)" + std::string(factor) + R"(}}}]},"output_collection_name":"Runs"})");
  };
  // Points at the snapshot held for the asset's revision, not at the asset's live package. The
  // stored path is relative to the project folder, hence the "p" in front.
  auto amplitudes = [&](const LogAssetImportResult& r) {
    return dir / "p" / project.asset_revisions(r.asset.id).at(0).package_snapshot_rel_path / "store/amplitude.bin";
  };
  auto inode = [](const fs::path& p) {
    // lstat does not follow symbolic links, so a link standing in for the file would show its own
    // inode and fail the comparison. Only a true hard link gives equal numbers.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_ino;
  };
  // The order matters: the second run repeats the output it supersedes, and the third follows with
  // different bytes, so sharing is expected between the first two only.
  const auto first = run_trace_local_processing(project, request("2"));
  const auto again = run_trace_local_processing(project, request("2"));
  const auto other = run_trace_local_processing(project, request("3"));
  EXPECT_EQ(inode(amplitudes(again)), inode(amplitudes(first)));
  EXPECT_NE(inode(amplitudes(other)), inode(amplitudes(again)));
  // The live package has a file of its own, so its inode is not the one the revisions share.
  EXPECT_NE(inode(fs::path(again.asset.package_path) / "store/amplitude.bin"), inode(amplitudes(again)));
  // The recorded hash covers the snapshot's store folder, which is the parent of amplitude.bin,
  // and not that one file.
  EXPECT_EQ(project.asset_revisions(again.asset.id).at(0).data_blob.content_hash,
            stable_project_path_hash("asset-data", amplitudes(again).parent_path()));
}

}  // namespace
}  // namespace quarvel_project::project

namespace quarvel_project::project {
namespace {

// A run whose engine fails (here its source store lost its manifest; a full
// disk fails the same way, part way through the new store) publishes
// nothing, keeps the active version, and takes what it staged with it at
// once: its room is free for the next command.
TEST_F(SeismicProcessingResolutionTest, FailedEngineRunTakesItsStagingAndKeepsTheActiveVersion) {
  const auto trace_local = json::from_str<ProjectTraceLocalProcessingRunRequest>(
      R"({"source_asset_id":")" + volume.asset.id.as_str() +
      R"(","pipeline":{"name":"Gain 2x","steps":[{"operation":{"amplitude_scalar":{"factor":2}}}]}})");
  const auto gather = json::from_str<ProjectGatherProcessingRunRequest>(
      R"({"source_asset_id":")" + gathers.asset.id.as_str() +
      R"(","pipeline":{"name":"NMO","operations":[{"nmo_correction":{"velocity_model":{"time_velocity_pairs":)"
      R"({"times_ms":[0,40],"velocities_m_per_s":[1900,2300]}},"interpolation":"linear"}}]}})");
  // Refers to the fixture's assets instead of copying them, and the run closures capture the local
  // requests by reference, so a Family must not outlive this test body.
  struct Family {
    const char* name;
    std::function<LogAssetImportResult()> run;
    const LogAssetImportResult& source;
    const char* failure;
  };
  const Family families[] = {
      {"trace-local", [&] { return run_trace_local_processing(project, trace_local); }, volume,
       "Storage error: failed to materialize trace-local processing output: "},
      {"gather", [&] { return run_gather_processing(project, gather); }, gathers,
       "Storage error: failed to materialize gather processing output: "},
  };
  const fs::path staging = dir / "p" / ".quarvel" / "staging";
  for (const auto& f : families) {
    // A successful run first, so that there is an active version to keep and the later failure can
    // be put down to the missing manifest. The row count and staging listing are taken after it
    // for the same reason.
    const LogAssetImportResult first = f.run();
    const auto rows_before = testing::count_rows(project, "SELECT count(*) FROM assets");
    const auto staged_before = testing::list_tree(staging);

    const fs::path manifest = fs::path(f.source.asset.package_path) / "store" / "manifest.json";
    const std::string kept = testing::read_text(manifest);
    // Only the manifest goes. The package's metadata.json stays, so the source still resolves and
    // the run gets as far as the materialize step named in the expected message.
    fs::remove(manifest);
    const std::string text = error_text(f.run);
    // rfind with position 0 can match only at the start, so this is a prefix test that still
    // prints the full text when it fails.
    EXPECT_EQ(text.rfind(f.failure, 0), 0u) << f.name << ": " << text;
    EXPECT_THAT(text, HasSubstr(manifest.string())) << f.name;
    EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM assets"), rows_before) << f.name;
    EXPECT_EQ(testing::list_tree(staging), staged_before) << f.name << ": the staging folder goes with the run";
    EXPECT_EQ(project.asset_by_id(first.asset.id).status, AssetStatus::Bound)
        << f.name << ": the active version stays active";
    // Puts the manifest back, so the source store is whole again when the next family runs.
    testing::write_text(manifest, kept);
  }
}

TEST_F(SeismicProcessingResolutionTest, RunIntoTheSourceCollectionSupersedesTheSource) {
  // The output collection has the name of the source's own collection, so the result becomes the
  // next version of the very asset it was computed from.
  auto request = json::from_str<ProjectTraceLocalProcessingRunRequest>(
      R"({"source_asset_id":")" + volume.asset.id.as_str() +
      R"(","pipeline":{"steps":[["envelope"]]},"output_collection_name":"Survey A"})");
  const LogAssetImportResult result = run_trace_local_processing(project, request);
  EXPECT_EQ(result.collection.id, volume.collection.id);
  EXPECT_EQ(project.asset_by_id(volume.asset.id).status, AssetStatus::Superseded);
  // The superseded source can still be processed, into a collection with an empty name.
  request.output_collection_name = "";
  EXPECT_EQ(run_trace_local_processing(project, request).collection.name, "");
}

}  // namespace
}  // namespace quarvel_project::project
