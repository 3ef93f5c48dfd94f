// Sample data fidelity, its default, and the processing lineage summary.

#include "quarvel_seismic/contracts/fidelity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::domain {
namespace {

using testing::read_then_write;
namespace json = quarvel_platform::json;

// The note is spelled out here and not taken from kUnrecordedFidelityNote, so an edit to the
// constant fails this test. That matters because the text becomes part of the records read with
// this default.
TEST(SampleDataFidelityTest, DefaultRecord) {
  EXPECT_EQ(
      json::to_compact(default_sample_data_fidelity()),
      R"({"source_sample_type":"unknown","working_sample_type":"f32","conversion":"cast","preservation":"potentially_lossy","notes":["Source sample fidelity metadata was not recorded in this manifest."]})");
}

// `notes` is the only key that may be absent, and it is still written, as an empty list. In the
// array form it can be left off the end, so four elements pass and three fail, with a message that
// counts all five. Enum names must match exactly: `Exact` and `transcode` are refused. In the last
// row the wrong type is reported ahead of the keys that are also missing.
TEST(SampleDataFidelityTest, ReadsAndWritesBack) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // clang-format off
      {R"({"source_sample_type":"ibm_float32","working_sample_type":"f32","conversion":"format_transcode","preservation":"potentially_lossy"})",
       R"({"source_sample_type":"ibm_float32","working_sample_type":"f32","conversion":"format_transcode","preservation":"potentially_lossy","notes":[]})"},
      {R"(["int16","f32","cast","exact"])",
       R"({"source_sample_type":"int16","working_sample_type":"f32","conversion":"cast","preservation":"exact","notes":[]})"},
      {R"(["int16","f32","cast"])", "error: invalid length 3, expected struct SampleDataFidelity with 5 elements"},
      {R"({"source_sample_type":"a","working_sample_type":"f32","preservation":"exact"})", "error: missing field `conversion`"},
      // clang-format on
      {R"({"source_sample_type":"a","working_sample_type":"f32","conversion":"cast","preservation":"Exact"})",
       "error: unknown variant `Exact`, expected `exact` or `potentially_lossy`"},
      {R"({"source_sample_type":"a","working_sample_type":"f32","conversion":"transcode","preservation":"exact"})",
       "error: unknown variant `transcode`, expected one of `identity`, `cast`, `format_transcode`"},
      {R"({"source_sample_type":1})", "error: invalid type: integer `1`, expected a string"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_then_write<SampleDataFidelity>(input), expected) << input;
}

// Carries no `pipeline_name`, so it serves both as an input and as the expected output when the
// name is null.
const std::string kSummary =
    R"({"parent_store_path":"/p/a.qmvol","parent_store_id":"s0","artifact_role":"checkpoint","pipeline_family":"subvolume","pipeline_schema_version":2,"pipeline_revision":3,"pipeline_content_digest":""})";

// A null name is dropped on writing, while " named " keeps its spaces, since blank names are
// filtered only when a summary is built from a lineage. The array form needs all eight positions,
// with null standing for a missing name. 4294967296 is 2^32, one more than a u32 can hold, and is
// refused rather than wrapped to 0.
TEST(ProcessingLineageSummaryTest, ReadsAndWritesBack) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kSummary, kSummary},
      // clang-format off
      {R"({"parent_store_path":"/p/a.qmvol","parent_store_id":"s0","artifact_role":"checkpoint","pipeline_family":"subvolume","pipeline_name":null,"pipeline_schema_version":2,"pipeline_revision":3,"pipeline_content_digest":""})",
       kSummary},
      {R"(["/p","s","final_output","gather"," named ",2,1,"abc"])",
       R"({"parent_store_path":"/p","parent_store_id":"s","artifact_role":"final_output","pipeline_family":"gather","pipeline_name":" named ","pipeline_schema_version":2,"pipeline_revision":1,"pipeline_content_digest":"abc"})"},
      {R"(["/p","s","final_output","gather",null,2,1])",
       "error: invalid length 7, expected struct ProcessingLineageSummary with 8 elements"},
      {R"({"parent_store_path":"/p","parent_store_id":"s","pipeline_family":"gather","pipeline_schema_version":2,"pipeline_revision":1,"pipeline_content_digest":""})",
       "error: missing field `artifact_role`"},
      {R"({"parent_store_path":"/p","parent_store_id":"s","artifact_role":"final","pipeline_family":"gather","pipeline_schema_version":2,"pipeline_revision":1,"pipeline_content_digest":""})",
       "error: unknown variant `final`, expected `final_output` or `checkpoint`"},
      {R"({"parent_store_path":"/p","parent_store_id":"s","artifact_role":"checkpoint","pipeline_family":"gather","pipeline_schema_version":4294967296,"pipeline_revision":1,"pipeline_content_digest":""})",
       // clang-format on
       "error: invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<ProcessingLineageSummary>(input), expected) << input;
}

// Each row varies only name and digest; the other inputs are the same throughout and must arrive
// in the summary every time.
TEST(ProcessingLineageSummaryTest, BuiltFromALineage) {
  struct Row {
    std::optional<std::string> name;
    std::optional<std::string> digest;
    std::optional<std::string> expected_name;
    std::string expected_digest;
  };
  // The second row joins a blank name with a digest to show that the two are handled
  // independently: the name is dropped and "d1" stays. The last row shows that spaces around a
  // real name are kept.
  const std::vector<Row> rows = {
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"   ", "d1", std::nullopt, "d1"},
      {"", std::nullopt, std::nullopt, ""},
      {" AGC run ", std::nullopt, " AGC run ", ""},
  };
  for (const auto& r : rows) {
    LineageSummaryInput in;
    // The byte 0xFF can never occur in valid UTF-8. The hex escape ends at the dot; a hex digit
    // right after it would be read as part of the escape.
    in.parent_store_path_bytes = "/data/src\xff.qmvol";
    in.parent_store_id = "store-1";
    // This value, the pipeline family, the schema version and the revision all differ from the
    // struct defaults, so a field that is not copied shows up as a failure.
    in.artifact_role = ProcessingArtifactRole::Checkpoint;
    in.pipeline_family = ProcessingPipelineFamily::PostStackNeighborhood;
    in.pipeline_name = r.name;
    in.pipeline_schema_version = 2;
    in.pipeline_revision = 5;
    in.pipeline_content_digest = r.digest;
    const ProcessingLineageSummary s = processing_lineage_summary(in);
    // EF BF BD is U+FFFD in UTF-8: the one invalid byte turns into three, and the text around it
    // is unchanged.
    EXPECT_EQ(s.parent_store_path, "/data/src\xEF\xBF\xBD.qmvol");
    EXPECT_EQ(s.parent_store_id, "store-1");
    EXPECT_EQ(s.artifact_role, ProcessingArtifactRole::Checkpoint);
    EXPECT_EQ(s.pipeline_family, ProcessingPipelineFamily::PostStackNeighborhood);
    // Compares optionals, so a blank name has to end up absent; an empty string would not match.
    EXPECT_EQ(s.pipeline_name, r.expected_name);
    EXPECT_EQ(s.pipeline_schema_version, 2u);
    EXPECT_EQ(s.pipeline_revision, 5u);
    // The summary's digest is a plain string, so a lineage without one gives "" where a missing
    // name gives an empty optional.
    EXPECT_EQ(s.pipeline_content_digest, r.expected_digest);
  }
}

}  // namespace
}  // namespace quarvel_seismic::contracts::domain
