/*
 * Pins the JSON form of the identity records: what the reader accepts, the exact text written
 * back, and the exact message when reading fails. The table tests send each input through
 * read_then_write and compare the outcome with the one expected_outcome builds from the same row,
 * so accepted and refused input share one loop. A row holds the input, the text written back and
 * the error, with whichever does not apply left empty. The last test starts from C++ values
 * instead and compares their compact, tree and pretty forms.
 */
#include "quarvel_seismic/contracts/processing/semantic_identity.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::processing {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

// A missing schema_version is filled with 1, while a given value such as 7 is kept. Values are not
// judged for sense: pipeline version 0 and an empty digest pass. In array form, position replaces
// the key, in the order in which the object is written.
TEST(PipelineSemanticIdentityTest, ReadsAndWrites) {
  // An empty array reports length 1, not 0, because the defaulted schema_version at position 0
  // needs no element and the first one truly missing is family at position 1. A sixth element is
  // left unread by the record and surfaces as trailing characters. A repeated key is refused
  // before missing fields are reported.
  const std::vector<ReadCase> cases = {
      {R"({"family":"gather","pipeline_schema_version":2,"revision":1,"content_digest":"ab"})",
       R"({"schema_version":1,"family":"gather","pipeline_schema_version":2,"revision":1,"content_digest":"ab"})", ""},
      {R"({"schema_version":7,"family":"subvolume","pipeline_schema_version":0,"revision":9,"content_digest":""})",
       R"({"schema_version":7,"family":"subvolume","pipeline_schema_version":0,"revision":9,"content_digest":""})", ""},
      {R"([1,"trace_local",2,3,"d"])",
       R"({"schema_version":1,"family":"trace_local","pipeline_schema_version":2,"revision":3,"content_digest":"d"})",
       ""},
      {R"({"family":"gather","pipeline_schema_version":2,"content_digest":"ab"})", "", "missing field `revision`"},
      {R"({"family":"gather","pipeline_schema_version":2,"revision":-1,"content_digest":"ab"})", "",
       "invalid value: integer `-1`, expected u32"},
      {R"({"schema_version":1,"schema_version":1})", "", "duplicate field `schema_version`"},
      {R"({"family":"GATHER","pipeline_schema_version":2,"revision":1,"content_digest":"ab"})", "",
       "unknown variant `GATHER`, expected one of `trace_local`, `post_stack_neighborhood`, `subvolume`, `gather`"},
      {R"([])", "", "invalid length 1, expected struct PipelineSemanticIdentity with 5 elements"},
      {R"([1,"gather",2,3])", "", "invalid length 4, expected struct PipelineSemanticIdentity with 5 elements"},
      {R"([1,"gather",2,3,"d",0])", "", "trailing characters"},
  };
  for (const auto& c : cases) {
    // Names the failing row, since all rows share one assertion.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<PipelineSemanticIdentity>(c.input), testing::expected_outcome(c));
  }
}

// Both records have four fields with a defaulted schema_version, but their digest keys differ, so
// each gets its own table.
TEST(OperatorAndPlannerIdentityTest, ReadsAndWrites) {
  const std::vector<ReadCase> operator_cases = {
      {R"({"family":"trace_local","version":"v","effective_operator_digest":"d","extra":[1]})",
       R"({"schema_version":1,"family":"trace_local","version":"v","effective_operator_digest":"d"})", ""},
      {R"({"family":"trace_local","version":"v"})", "", "missing field `effective_operator_digest`"},
      {R"([])", "", "invalid length 1, expected struct OperatorSetIdentity with 4 elements"},
  };
  for (const auto& c : operator_cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<OperatorSetIdentity>(c.input), testing::expected_outcome(c));
  }
  // Two elements run out at position 2, the version, so the message counts 2.
  const std::vector<ReadCase> planner_cases = {
      {R"([2,"post_stack_neighborhood","v","d"])",
       R"({"schema_version":2,"family":"post_stack_neighborhood","version":"v","effective_structural_digest":"d"})",
       ""},
      {R"({"family":"gather","effective_structural_digest":"d"})", "", "missing field `version`"},
      {R"([1,"gather"])", "", "invalid length 2, expected struct PlannerProfileIdentity with 4 elements"},
  };
  for (const auto& c : planner_cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<PlannerProfileIdentity>(c.input), testing::expected_outcome(c));
  }
}

TEST(StoreFormatIdentityTest, ReadsAndWrites) {
  // Key matching is case-sensitive: STORE_KIND is skipped as an unknown key, so the error names
  // the absent store_kind and not the key that was given. A bare string is refused by type.
  const std::vector<ReadCase> cases = {
      {R"({"store_kind":"qmvol","store_format_version":"qmvol@1"})",
       R"({"schema_version":1,"store_kind":"qmvol","store_format_version":"qmvol@1"})", ""},
      {R"([1,"qmgath","qmgath@1"])", R"({"schema_version":1,"store_kind":"qmgath","store_format_version":"qmgath@1"})",
       ""},
      {R"({})", "", "missing field `store_kind`"},
      {R"({"STORE_KIND":"qmvol","store_format_version":"x"})", "", "missing field `store_kind`"},
      {R"([])", "", "invalid length 1, expected struct StoreFormatIdentity with 3 elements"},
      {R"([1,"qmvol"])", "", "invalid length 2, expected struct StoreFormatIdentity with 3 elements"},
      {R"("qmvol")", "", "invalid type: string \"qmvol\", expected struct StoreFormatIdentity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<StoreFormatIdentity>(c.input), testing::expected_outcome(c));
  }
}

TEST(SourceSemanticIdentityTest, ReadsAndWrites) {
  // The written form of the nested record. Rows below give it as an object without schema_version
  // or as an array, and both must come back as this text.
  const std::string format = R"({"schema_version":1,"store_kind":"qmvol","store_format_version":"qmvol@1"})";
  // Left without its closing brace so that each row can append its layout and the optional keys it
  // expects.
  const std::string head = R"({"schema_version":1,"store_id":"s1","store_format":)" + format;
  // Optional fields given as null are dropped on writing, just like absent ones. In array form
  // null holds a place: the two nulls after the layout stand for shape and chunk_shape, so "f32"
  // lands in sample_type, the seventh of nine. A shape needs exactly three elements; two give a
  // length error, while a fourth is reported as trailing characters.
  const std::vector<ReadCase> cases = {
      // Only the required values: exactly four keys written back.
      {R"({"layout":"post_stack3_d","store_format":{"store_kind":"qmvol","store_format_version":"qmvol@1"},"store_id":"s1"})",
       head + R"(,"layout":"post_stack3_d"})", ""},
      {R"({"store_id":"s1","store_format":["1","qmvol","qmvol@1"],"layout":"post_stack3_d"})", "",
       "invalid type: string \"1\", expected u32"},
      {R"({"store_id":"s1","store_format":[1,"qmvol","qmvol@1"],"layout":"pre_stack3_d_offset","shape":null,"sample_type":null})",
       head + R"(,"layout":"pre_stack3_d_offset"})", ""},
      {R"({"store_id":"s1","store_format":[1,"qmvol","qmvol@1"],"layout":"cmp_gather_set","shape":[10,20,300],)"
       R"("chunk_shape":[4,4,300],"sample_type":"f32","endianness":"little","parent_artifact_key":"k","x":1})",
       head + R"(,"layout":"cmp_gather_set","shape":[10,20,300],"chunk_shape":[4,4,300],"sample_type":"f32",)"
              R"("endianness":"little","parent_artifact_key":"k"})",
       ""},
      // Array form: a missing trailing optional leaves it and those after it absent.
      {R"([1,"s1",[1,"qmvol","qmvol@1"],"post_stack2_d",[1,2,3]])",
       head + R"(,"layout":"post_stack2_d","shape":[1,2,3]})", ""},
      {R"([1,"s1",[1,"qmvol","qmvol@1"],"post_stack2_d",null,null,"f32"])",
       head + R"(,"layout":"post_stack2_d","sample_type":"f32"})", ""},
      {R"([])", "", "invalid length 1, expected struct SourceSemanticIdentity with 9 elements"},
      {R"([1,"s1"])", "", "invalid length 2, expected struct SourceSemanticIdentity with 9 elements"},
      {R"({"store_format":[1,"qmvol","qmvol@1"],"layout":"post_stack3_d"})", "", "missing field `store_id`"},
      {R"({"STORE_ID":"s1","store_format":[1,"qmvol","qmvol@1"],"layout":"post_stack3_d"})", "",
       "missing field `store_id`"},
      {R"({"store_id":"s1","layout":"post_stack3_d"})", "", "missing field `store_format`"},
      {R"({"store_id":"s1","store_format":[1,"qmvol","qmvol@1"]})", "", "missing field `layout`"},
      {R"({"store_id":"s1","store_format":"qmvol","layout":"post_stack3_d"})", "",
       "invalid type: string \"qmvol\", expected struct StoreFormatIdentity"},
      {R"({"store_id":"s1","store_format":[1,"qmvol","qmvol@1"],"layout":"POST_STACK3_D"})", "",
       "unknown variant `POST_STACK3_D`, expected one of `post_stack3_d`, `post_stack2_d`, `pre_stack3_d_offset`, "
       "`pre_stack3_d_angle`, `pre_stack3_d_azimuth`, `pre_stack3_d_unknown_axis`, `pre_stack2_d_offset`, "
       "`shot_gather_set`, `receiver_gather_set`, `cmp_gather_set`, `unstructured_trace_collection`"},
      {R"({"store_id":"s1","store_format":[1,"qmvol","qmvol@1"],"layout":"post_stack3_d","shape":[1,2]})", "",
       "invalid length 2, expected an array of length 3"},
      {R"({"store_id":"s1","store_format":[1,"qmvol","qmvol@1"],"layout":"post_stack3_d","shape":[1,2,3,4]})", "",
       "trailing characters"},
      {R"({"store_id":"s1","store_format":[1,"qmvol","qmvol@1"],"layout":"post_stack3_d","shape":[1,-2,3]})", "",
       "invalid value: integer `-2`, expected u64"},
      {R"({"store_id":"s1","store_id":"s2"})", "", "duplicate field `store_id`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(testing::read_then_write<SourceSemanticIdentity>(c.input), testing::expected_outcome(c));
  }
}

// Setting one optional must add its key and leave the rest of the text as it was.
TEST(SourceSemanticIdentityTest, CompactFormsDifferByPresentKeys) {
  SourceSemanticIdentity a;
  a.store_id = "vol";
  // Aggregate order is schema_version, store_kind, store_format_version. The outer schema_version
  // is left alone and still comes out as 1.
  a.store_format = {1, "qmvol", "qmvol@1"};
  a.layout = SeismicLayout::PostStack3D;
  a.shape = std::array<std::uint64_t, 3>{5, 6, 7};
  // Copied before sample_type is set, so that key is the only difference between the two texts.
  SourceSemanticIdentity b = a;
  b.sample_type = "f32";
  // The unset optionals must leave no key at all, not even one holding null.
  EXPECT_EQ(json::to_compact(a),
            R"({"schema_version":1,"store_id":"vol","store_format":{"schema_version":1,"store_kind":"qmvol",)"
            R"("store_format_version":"qmvol@1"},"layout":"post_stack3_d","shape":[5,6,7]})");
  EXPECT_EQ(json::to_compact(b),
            R"({"schema_version":1,"store_id":"vol","store_format":{"schema_version":1,"store_kind":"qmvol",)"
            R"("store_format_version":"qmvol@1"},"layout":"post_stack3_d","shape":[5,6,7],"sample_type":"f32"})");
  // The tree form used for digests holds the same keys in the same order.
  EXPECT_EQ(json::to_compact(json::to_value(b), json::FloatStyle::SignedExponent), json::to_compact(b));
  // Reading the indented text back must restore the absent optionals as absent, or the values
  // would not compare equal.
  EXPECT_EQ(json::from_str<SourceSemanticIdentity>(json::to_pretty(b)), b);
}

}  // namespace
}  // namespace quarvel_seismic::contracts::processing
