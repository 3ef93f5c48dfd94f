/*
 * Pins the JSON forms of the artifact records and of the processing lineage that embeds them. Four
 * of the tests are tables: a row holds an input, the text expected back and an error, and
 * read_then_write turns the input into a record and back into text, or into a text that starts
 * with "error: ", for comparison with expected_outcome. The fixture strings build on one another
 * and serve both as input and as expected output, so a change of key order or spelling fails many
 * rows at once.
 */
#include "quarvel_seismic_runtime/execution/artifact.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"
#include "quarvel_seismic_runtime/metadata/lineage.hpp"

namespace quarvel_seismic_runtime::execution {
namespace {

namespace json = quarvel_platform::json;
using quarvel_seismic::contracts::testing::expected_outcome;
using quarvel_seismic::contracts::testing::read_then_write;
using quarvel_seismic::contracts::testing::ReadCase;

const std::string kFingerprints =
    R"({"survey_geometry_fingerprint":"a","storage_grid_fingerprint":"b","section_projection_fingerprint":"c","artifact_lineage_fingerprint":"d"})";
const std::string kDomain = R"({"kind":"volume","volume":{"shape":[1,2,3]}})";
const std::string kGrid = R"({"kind":"regular","origin":[0,0,0],"chunk_shape":[64,64,256]})";
// Built from the three strings above, which must be defined first: namespace-scope objects in one
// file are initialised from top to bottom.
const std::string kKey = R"({"lineage_digest":"l","geometry_fingerprints":)" + kFingerprints + R"(,"logical_domain":)" +
                         kDomain + R"(,"chunk_grid_spec":)" + kGrid +
                         R"(,"materialization_class":"published_output","cache_key":"k"})";

TEST(LogicalDomain, ReadingRules) {
  // The rows show that key order is free, that a foreign key is skipped even when its content fits
  // no record, as with tile holding {"x":1}, and that numbers are held to their width: lod 255
  // passes and 256 fails. Meaning is not checked, so partition 9 of 2 passes. A third tile_index
  // number is reported as trailing characters, not as a wrong length.
  const std::vector<ReadCase> cases = {
      {kDomain, kDomain, ""},
      {R"({"volume":{"shape":[1,2,3]},"kind":"volume"})", kDomain, ""},
      {R"({"kind":"volume","volume":{"shape":[1,2,3]},"tile":{"x":1}})", kDomain, ""},
      // clang-format off
      {R"({"kind":"section_window","section_window":{"axis":"xline","section_index":12,"trace_range":[0,100],"sample_range":[0,500],"lod":2}})",
       R"({"kind":"section_window","section_window":{"axis":"xline","section_index":12,"trace_range":[0,100],"sample_range":[0,500],"lod":2}})",
       ""},
      {R"({"kind":"section_window","section_window":{"axis":"inline","section_index":1,"trace_range":[0,1],"sample_range":[0,1],"lod":255}})",
       R"({"kind":"section_window","section_window":{"axis":"inline","section_index":1,"trace_range":[0,1],"sample_range":[0,1],"lod":255}})",
       ""},
      {R"({"kind":"section_window","section_window":{"axis":"inline","section_index":1,"trace_range":[0,1],"sample_range":[0,1],"lod":256}})",
       // clang-format on
       "", "invalid value: integer `256`, expected u8"},
      {R"({"kind":"section","section":{"axis":"inline","section_index":1.5}})", "",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"kind":"tile","tile":{"tile_index":[1,2],"tile_origin":[0,0,0],"tile_shape":[4,4,50]}})",
       R"({"kind":"tile","tile":{"tile_index":[1,2],"tile_origin":[0,0,0],"tile_shape":[4,4,50]}})", ""},
      {R"({"kind":"tile","tile":{"tile_index":[1,2,3],"tile_origin":[0,0,0],"tile_shape":[4,4,50]}})", "",
       "trailing characters"},
      {R"({"kind":"partition","partition":{"partition_index":9,"partition_count":2,"tile_range":[5,1]}})",
       R"({"kind":"partition","partition":{"partition_index":9,"partition_count":2,"tile_range":[5,1]}})", ""},
      {R"({"kind":"tile","volume":{"shape":[1,2,3]}})", "", "missing field `tile`"},
      {R"({"kind":"volume"})", "", "missing field `volume`"},
      {R"({"volume":{"shape":[1,2,3]}})", "", "missing field `kind`"},
      {R"({"kind":"volume","kind":"volume","volume":{"shape":[1,2,3]}})", "", "duplicate field `kind`"},
      {R"({"kind":"volume","volume":{"shape":[1,2,3]},"volume":{"shape":[1,2,3]}})", "", "duplicate field `volume`"},
      {R"({"kind":"Volume","volume":{"shape":[1,2,3]}})", "",
       "unknown variant `Volume`, expected one of `volume`, `section`, `section_window`, `tile`, `partition`"},
      {R"(["volume",{"shape":[1,2,3]}])", "", "invalid type: sequence, expected internally tagged enum LogicalDomain"},
      {R"("volume")", "", "invalid type: string \"volume\", expected internally tagged enum LogicalDomain"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_then_write<LogicalDomain>(c.input), expected_outcome(c)) << c.input;
}

TEST(ChunkGridSpec, ReadingRules) {
  // The two array errors differ by direction: two numbers for origin give invalid length 2, while
  // four give trailing characters, because the reader expects the array to end after the third.
  // The second row shows that an unknown note key is dropped on writing.
  const std::vector<ReadCase> cases = {
      {kGrid, kGrid, ""},
      {R"({"origin":[0,0,0],"note":"x","chunk_shape":[64,64,256],"kind":"regular"})", kGrid, ""},
      {R"({"origin":[0,0,0],"chunk_shape":[64,64,256]})", "", "missing field `kind`"},
      {R"({"kind":"irregular","origin":[0,0,0],"chunk_shape":[64,64,256]})", "",
       "unknown variant `irregular`, expected `regular`"},
      {R"({"kind":"regular","origin":[0,0],"chunk_shape":[64,64,256]})", "",
       "invalid length 2, expected an array of length 3"},
      {R"({"kind":"regular","origin":[0,0,0,0],"chunk_shape":[64,64,256]})", "", "trailing characters"},
      {R"(["regular",[0,0,0],[1,1,1]])", "", "invalid type: sequence, expected internally tagged enum ChunkGridSpec"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_then_write<ChunkGridSpec>(c.input), expected_outcome(c)) << c.input;
}

TEST(ArtifactKey, ReadingRules) {
  std::string extra = kKey;
  // Position 1 is just past the opening brace, so the unknown key comes first and its nested value
  // must be skipped whole before lineage_digest is read.
  extra.insert(1, R"("later":{"x":[1]},)");
  // Cuts from the comma before cache_key to the end and closes the object again, which keeps the
  // text valid JSON with one field gone.
  std::string no_cache = kKey.substr(0, kKey.find(R"(,"cache_key")")) + "}";
  std::string twice = kKey;
  // The inserted z comes first and the fixture's own l second, so the row proves that a repeat is
  // an error and not a silent overwrite.
  twice.insert(1, R"("lineage_digest":"z",)");
  // A key may also be read from an array in field order, but it is written back as an object. Five
  // elements are too few and seven too many. The last row keeps the vocabularies apart:
  // final_output names a boundary reason, and so is unknown as a materialization class.
  const std::vector<ReadCase> cases = {
      {kKey, kKey, ""},
      {extra, kKey, ""},
      {no_cache, "", "missing field `cache_key`"},
      {twice, "", "duplicate field `lineage_digest`"},
      {R"(["l",)" + kFingerprints + "," + kDomain + "," + kGrid + R"(,"checkpoint","k"])",
       R"({"lineage_digest":"l","geometry_fingerprints":)" + kFingerprints + R"(,"logical_domain":)" + kDomain +
           R"(,"chunk_grid_spec":)" + kGrid + R"(,"materialization_class":"checkpoint","cache_key":"k"})",
       ""},
      {R"(["l",)" + kFingerprints + "," + kDomain + "," + kGrid + R"(,"checkpoint"])", "",
       "invalid length 5, expected struct ArtifactKey with 6 elements"},
      {R"(["l",)" + kFingerprints + "," + kDomain + "," + kGrid + R"(,"checkpoint","k",1])", "", "trailing characters"},
      {R"({"lineage_digest":"l","geometry_fingerprints":)" + kFingerprints + R"(,"logical_domain":)" + kDomain +
           R"(,"chunk_grid_spec":)" + kGrid + R"(,"materialization_class":"Checkpoint","cache_key":"k"})",
       "",
       "unknown variant `Checkpoint`, expected one of `ephemeral_window`, `ephemeral_partition`, `checkpoint`, "
       "`published_output`, `reused_artifact`"},
      {R"({"lineage_digest":"l","geometry_fingerprints":)" + kFingerprints + R"(,"logical_domain":)" + kDomain +
           R"(,"chunk_grid_spec":)" + kGrid + R"(,"materialization_class":"final_output","cache_key":"k"})",
       "",
       "unknown variant `final_output`, expected one of `ephemeral_window`, `ephemeral_partition`, `checkpoint`, "
       "`published_output`, `reused_artifact`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_then_write<ArtifactKey>(c.input), expected_outcome(c)) << c.input;
  EXPECT_EQ(
      read_then_write<GeometryFingerprints>(R"(["","","",""])"),
      R"({"survey_geometry_fingerprint":"","storage_grid_fingerprint":"","section_projection_fingerprint":"","artifact_lineage_fingerprint":""})");
}

TEST(ArtifactBoundaryReason, NamesAndDisplayNames) {
  // JSON uses the snake case name in both directions, while display_name gives the camel case one.
  // The later check on FinalOutput shows that the reader does not take the second spelling.
  EXPECT_EQ(read_then_write<ArtifactBoundaryReason>(R"("final_output")"), R"("final_output")");
  EXPECT_EQ(display_name(ArtifactBoundaryReason::FinalOutput), "FinalOutput");
  EXPECT_EQ(display_name(ArtifactBoundaryReason::FamilyOperationBlock), "FamilyOperationBlock");
  EXPECT_EQ(read_then_write<ArtifactBoundaryReason>(R"("FinalOutput")"),
            "error: unknown variant `FinalOutput`, expected one of `source_input`, `authored_checkpoint`, "
            "`final_output`, `geometry_domain_change`, `external_input_fan_in`, `full_volume_barrier`, "
            "`trace_local_prefix`, `family_operation_block`");
  // The first 36 characters end right after the comma, which leaves out the list of names already
  // checked above.
  EXPECT_EQ(read_then_write<ArtifactBoundaryReason>(R"("checkpoint")").substr(0, 36),
            "error: unknown variant `checkpoint`,");
  // The number 3 would be a valid index into the five classes, but the reader takes names only.
  EXPECT_EQ(read_then_write<MaterializationClass>("3"),
            "error: invalid type: integer `3`, expected enum MaterializationClass");
}

// The nulls belong in the text: the pipeline writes its empty fields as null, whereas the lineage
// around it leaves its own out.
const std::string kPipeline =
    R"({"trace_local":{"pipeline":{"schema_version":2,"revision":1,"preset_id":null,"name":null,"description":null,"steps":[]}}})";

TEST(ProcessingLineage, ReadingRulesAndOmissions) {
  using metadata::ProcessingLineage;
  const std::string required = R"({"parent_store":"/in.qmvol","pipeline":)" + kPipeline +
                               R"(,"runtime_version":"quarvel-seismic-runtime-0.1.0","created_at_unix_s":5})";
  // The expected text after defaults: schema version 2, role final_output and empty strings are
  // written out, while absent optional fields and the empty input_artifact_keys list leave no key.
  const std::string nine_keys =
      R"({"schema_version":2,"parent_store":"/in.qmvol","parent_store_id":"","artifact_role":"final_output","pipeline":)" +
      kPipeline +
      R"(,"runtime_semantics_version":"","store_writer_semantics_version":"","runtime_version":"quarvel-seismic-runtime-0.1.0","created_at_unix_s":5})";
  // Reopens the object by dropping its last brace, so extra must begin with a comma. Passing a key
  // that required already has, such as created_at_unix_s, makes a duplicate.
  auto with = [&](const std::string& extra) { return required.substr(0, required.size() - 1) + extra + "}"; };
  // Null stands for absent on the optional fields, but the list and the string refuse it. An array
  // may stop after its 13th element, created_at_unix_s, with the rest defaulted, whereas 12
  // elements are an error, although the message speaks of 20. A schema_version of 7 is read, while
  // -1 does not fit u32.
  const std::vector<ReadCase> cases = {
      {required, nine_keys, ""},
      {with(
           R"(,"pipeline_identity":null,"artifact_key":null,"produced_by_stage_id":null,"boundary_reason":null,"logical_domain":null,"chunk_grid_spec":null,"geometry_fingerprints":null,"operator_set_identity":null,"planner_profile_identity":null,"source_identity":null,"newer":1)"),
       nine_keys, ""},
      {with(R"(,"input_artifact_keys":null)"), "", "invalid type: null, expected a sequence"},
      {with(R"(,"parent_store_id":null)"), "", "invalid type: null, expected a string"},
      {with(R"(,"schema_version":7)"), "", ""},
      {with(R"(,"schema_version":-1)"), "", "invalid value: integer `-1`, expected u32"},
      {with(R"(,"artifact_role":"Checkpoint")"), "",
       "unknown variant `Checkpoint`, expected `final_output` or `checkpoint`"},
      {with(R"(,"artifact_role":"final")"), "", "unknown variant `final`, expected `final_output` or `checkpoint`"},
      {with(R"(,"created_at_unix_s":5)"), "", "duplicate field `created_at_unix_s`"},
      {with(R"(,"input_artifact_keys":[)" + kKey + R"(,{"lineage_digest":"x"}])"), "",
       "missing field `geometry_fingerprints`"},
      {R"({"parent_store":"/in.qmvol","pipeline":)" + kPipeline + R"(,"created_at_unix_s":5})", "",
       "missing field `runtime_version`"},
      {R"({"parent_store":"/in.qmvol","pipeline":)" + kPipeline + R"(,"runtime_version":"r","created_at_unix_s":-5})",
       "", "invalid value: integer `-5`, expected u64"},
      {R"({"parent_store":"/in.qmvol","pipeline":)" + kPipeline + R"(,"runtime_version":"r","created_at_unix_s":5.0})",
       "", "invalid type: floating point `5.0`, expected u64"},
      {R"({"parent_store":"/in.qmvol","artifact_key":)" + kKey + R"(,"runtime_version":"r","created_at_unix_s":5})", "",
       "missing field `pipeline`"},
      {R"([2,"/in.qmvol","","final_output",)" + kPipeline +
           R"(,null,null,null,null,"","","quarvel-seismic-runtime-0.1.0",5])",
       nine_keys, ""},
      {R"([2,"/in.qmvol","","final_output",)" + kPipeline + R"(,null,null,null,null,"","","r"])", "",
       "invalid length 12, expected struct ProcessingLineage with 20 elements"},
  };
  for (const auto& c : cases) {
    const std::string got = read_then_write<ProcessingLineage>(c.input);
    // A row with neither text nor error asks only that reading succeeds. A call of rfind with
    // start 0 can match at the very front alone, so npos means that the result does not begin with
    // the error prefix.
    if (c.written.empty() && c.error.empty())
      EXPECT_EQ(got.rfind("error: ", 0), std::string::npos) << c.input << " -> " << got;
    else EXPECT_EQ(got, expected_outcome(c)) << c.input;
  }
  const auto minimal = json::from_str<ProcessingLineage>(required);
  EXPECT_EQ(minimal.schema_version, 2u);
  EXPECT_EQ(minimal.artifact_role, quarvel_seismic::contracts::domain::ProcessingArtifactRole::FinalOutput);
  EXPECT_TRUE(minimal.input_artifact_keys.empty());
  EXPECT_FALSE(minimal.artifact_key);
}

TEST(ProcessingLineage, FullRecordWritesStableBytes) {
  using metadata::ProcessingLineage;
  // clang-format off
  const std::string doc = R"({"schema_version":2,"parent_store":"/in.qmvol","parent_store_id":"p","artifact_role":"final_output","pipeline":)" +
                          kPipeline +
                          R"(,"pipeline_identity":{"schema_version":1,"family":"gather","pipeline_schema_version":2,"revision":1,"content_digest":"c"},"runtime_semantics_version":"quarvel-runtime-semantics:v2","store_writer_semantics_version":"quarvel-store-writer-semantics:v2","runtime_version":"quarvel-seismic-runtime-0.1.0","created_at_unix_s":5,"artifact_key":)" +
                          kKey + R"(,"input_artifact_keys":[)" + kKey +
                          R"(],"produced_by_stage_id":"s","boundary_reason":"source_input","logical_domain":)" + kDomain +
      // clang-format on
      R"(,"chunk_grid_spec":)" + kGrid + R"(,"geometry_fingerprints":)" + kFingerprints + "}";
  const auto first = json::from_str<ProcessingLineage>(doc);
  EXPECT_EQ(json::to_compact(first), doc);
  // Pretty text differs in its white space, so this round trip compares records and not strings.
  EXPECT_EQ(json::from_str<ProcessingLineage>(json::to_pretty(first)), first);
  auto bad = first;
  // The byte 0xFE occurs in no valid UTF-8 text, so the path has no JSON string form, and the
  // writer must throw instead of substituting a character.
  bad.parent_store = std::string("/in\xfe");
  try {
    json::to_compact(bad);
    // FAIL records the failure and returns from the test, so the handler below does not take it
    // for the expected error.
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(e.message(), "path contains invalid UTF-8 characters");
  }
}

TEST(TraceLocalChunkPlanRecommendation, IsAPlainValue) {
  // Seven different numbers make a swap of the first two members show up in the checks below.
  TraceLocalChunkPlanRecommendation a{1, 2, 3, 4, 5, 6, 7};
  TraceLocalChunkPlanRecommendation b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.max_active_partitions, 1u);
  EXPECT_EQ(b.tiles_per_partition, 2u);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::execution
