/*
 * Builds pipelines from JSON text and checks which of their facts reach the semantic, operator set
 * and planner identities. Small string builders assemble the text, spec() parses it, and the tests
 * compare normalised documents, digests or whole identity records. Some expected digests are
 * hashed from JSON assembled in the test, so key order and number format are checked along with
 * the content. The secondary store test writes stores to a scratch directory, since a volume
 * arithmetic step normalises according to what lies at its path. The last test compares the
 * digests of a forked child with the parent's.
 */
#include "quarvel_seismic_runtime/identity/pipeline_identity.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/identity/identity_test_support.hpp"

namespace quarvel_seismic_runtime::identity {
namespace {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
using processing_runtime::fingerprint_text;
using testing::b3sum;
using testing::ScratchDir;
using Status = CanonicalIdentityStatus;

// The outer key of the text, such as "trace_local" or "gather", decides which alternative of the
// spec the tests can later take out with std::get.
ProcessingPipelineSpec spec(const std::string& text) { return json::from_str<ProcessingPipelineSpec>(text); }

// Two trace-local steps under a header of version 2, revision 3.
std::string trace_local(const std::string& header, bool second_checkpoint = true) {
  // The header is pasted directly before "steps", so it has to end with a comma.
  return R"({"trace_local":{"pipeline":{)" + header +
         R"("steps":[{"operation":{"amplitude_scalar":{"factor":0.3}},"checkpoint":false},)"
         R"({"operation":{"agc_rms":{"window_ms":24}},"checkpoint":)" +
         (second_checkpoint ? "true" : "false") + "}]}}}";
}

// The trailing comma lets a test append more members, such as a name, or go straight on to the
// steps.
const char* kHeader = R"("schema_version":2,"revision":3,)";

// Holds the three identities of one pipeline side by side, so a test can require one to change
// while the other two stay equal.
struct Identities {
  PipelineSemanticIdentity semantic;
  OperatorSetIdentity operators;
  PlannerProfileIdentity planner;
};

Identities identities(const ProcessingPipelineSpec& p) {
  return {pipeline_semantic_identity(p), operator_set_identity_for_pipeline(p),
          planner_profile_identity_for_pipeline(p)};
}

// The first test embeds this text in the input of an expected digest, so it has to match the
// hashed form byte for byte, floats included.
std::string compact(const Value& v) { return json::to_compact(v, json::FloatStyle::SignedExponent); }

TEST(PipelineIdentityTest, ContentDigestOfANormalisedTraceLocalPipeline) {
  const auto p = spec(trace_local(std::string(kHeader) + R"("name":"n","description":"d","preset_id":"x",)"));
  // The name, description and preset are gone. The factor 0.3 is held in 32 bits and widened,
  // which gives 0.30000001192092896, and the window 24 is written as 24.0.
  const std::string semantics =
      R"({"steps":[{"checkpoint":false,"operation":{"operator_id":"amplitude_scalar","operation":{"amplitude_scalar":)"
      R"({"factor":0.30000001192092896}}}},{"checkpoint":true,"operation":{"operator_id":"agc_rms","operation":)"
      R"({"agc_rms":{"window_ms":24.0}}}}]})";
  EXPECT_EQ(compact(normalize_trace_local_pipeline(std::get<processing::TraceLocalPipelineSpec>(p).pipeline)),
            semantics);
  const auto id = pipeline_semantic_identity(p);
  // The header's 2 and 3 are expected twice: as plain members of the identity and inside the
  // hashed text. The semantics go in as a nested object, not as a quoted string.
  EXPECT_EQ(id,
            (PipelineSemanticIdentity{1, ProcessingPipelineFamily::TraceLocal, 2, 3,
                                      b3sum(R"({"schema_version":1,"family":"trace_local","pipeline_schema_version":2,)"
                                            R"("revision":3,"semantics":)" +
                                            semantics + "}")}));
  // Operator set and planner profile: their digests stand for both members.
  const auto ops = operator_set_identity_for_pipeline(p);
  EXPECT_EQ(ops.version, ops.effective_operator_digest);
  // The expected input is joined from the text of each seed, in step order: amplitude_scalar
  // first, then agc_rms.
  EXPECT_EQ(ops.version, b3sum(R"({"schema_version":1,"family":"trace_local","operators":[)" +
                               fingerprint_text(operator_semantic_seeds(p)[0]) + "," +
                               fingerprint_text(operator_semantic_seeds(p)[1]) + "]}"));
  const auto planner = planner_profile_identity_for_pipeline(p);
  EXPECT_EQ(planner.version, planner.effective_structural_digest);
  EXPECT_EQ(planner.family, ProcessingPipelineFamily::TraceLocal);
  // Each of the two steps yields one structural seed.
  EXPECT_EQ(planner_structural_seeds(p).size(), 2u);
}

TEST(PipelineIdentityTest, WhatChangesWhichIdentity) {
  // The base has version 2, revision 3 and a second step with its checkpoint set; each row below
  // departs from it only in what its name says.
  const Identities base = identities(spec(trace_local(kHeader)));
  const struct {
    const char* name;
    std::string text;
    // Applies to the content digest alone. The operator set and the planner profile have to equal
    // the base in every row.
    bool content_same;
  } cases[] = {
      {"name, description and preset",
       trace_local(std::string(kHeader) + R"("name":"a","description":"b","preset_id":"c",)"), true},
      {"revision", trace_local(R"("schema_version":2,"revision":4,)"), false},
      {"schema version", trace_local(R"("schema_version":1,"revision":3,)"), false},
      {"a checkpoint flag", trace_local(kHeader, false), false},
  };
  for (const auto& c : cases) {
    const Identities other = identities(spec(c.text));
    EXPECT_EQ(other.semantic.content_digest == base.semantic.content_digest, c.content_same) << c.name;
    EXPECT_EQ(other.operators, base.operators) << c.name;
    // This also holds for the row with the changed checkpoint flag: a step's own flag is part of
    // the semantics, but not of the planner profile.
    EXPECT_EQ(other.planner, base.planner) << c.name;
  }
  // An omitted defaulted parameter equals the default given.
  const std::string gather_head = R"({"gather":{"pipeline":{"schema_version":1,"revision":1,"operations":[)";
  // One text leaves max_offset out and the other gives null. Both have to parse to the same value,
  // because the identities are taken from the parsed pipeline and not from its text.
  const auto omitted = identities(spec(gather_head + R"({"offset_mute":{"min_offset":100}}]}}})"));
  const auto given = identities(spec(gather_head + R"({"offset_mute":{"min_offset":100,"max_offset":null}}]}}})"));
  EXPECT_EQ(omitted.semantic, given.semantic);
  EXPECT_EQ(omitted.operators, given.operators);
  // The order of operations counts.
  const auto swapped = identities(spec(
      R"({"trace_local":{"pipeline":{"schema_version":2,"revision":3,"steps":[{"operation":{"agc_rms":{"window_ms":24}},)"
      R"("checkpoint":true},{"operation":{"amplitude_scalar":{"factor":0.3}},"checkpoint":false}]}}})"));
  // The swapped pipeline has the header, steps and flags of the base and differs only in sequence,
  // so both digests have to depend on list order.
  EXPECT_NE(swapped.semantic.content_digest, base.semantic.content_digest);
  EXPECT_NE(swapped.operators, base.operators);
}

// Returns a complete member with a trailing comma, ready to stand before "operations" or "crop".
// Empty steps give a prefix that is present but has an empty list.
std::string prefix(int revision, const std::string& steps) {
  return R"("trace_local_pipeline":{"schema_version":1,"revision":)" + std::to_string(revision) +
         R"(,"name":"inner","steps":[)" + steps + "]},";
}

// Holds the bare list elements, because prefix() adds the brackets. The envelope step is a plain
// string, while phase_rotation is an object with its parameter.
const char* kTwoSteps =
    R"({"operation":"envelope","checkpoint":false},{"operation":{"phase_rotation":{"angle_degrees":90}},"checkpoint":false})";

TEST(PipelineIdentityTest, PrefixesAndOperationOrder) {
  const std::string similarity =
      R"("operations":[{"similarity":{"window":{"gate_ms":24,"inline_stepout":1,"xline_stepout":1}}}])";
  // The argument is either empty, for no prefix at all, or the result of prefix() with its
  // trailing comma.
  auto post_stack = [&](const std::string& p) {
    return spec(R"({"post_stack_neighborhood":{"pipeline":{"schema_version":1,"revision":1,)" + p + similarity + "}}}");
  };
  // The prefix's own revision and name are ignored.
  EXPECT_EQ(pipeline_semantic_identity(post_stack(prefix(1, kTwoSteps))),
            pipeline_semantic_identity(post_stack(prefix(9, kTwoSteps))));
  // No prefix is null; an empty one has no steps.
  const auto none_spec = post_stack("");
  // The spec needs a variable of its own: std::get returns a reference into it, and one taken from
  // a temporary would dangle after this statement.
  const auto& none = std::get<processing::PostStackNeighborhoodPipelineSpec>(none_spec).pipeline;
  // Searching backwards from position 0 can only match at the start, so this tests how the
  // document begins and leaves the similarity parameters after it unchecked.
  EXPECT_EQ(compact(normalize_post_stack_pipeline(none))
                .rfind(R"({"trace_local_pipeline":null,"operations":[{"operator_id":"similarity",)", 0),
            0u);
  const auto empty_spec = post_stack(prefix(1, ""));
  const auto& empty = std::get<processing::PostStackNeighborhoodPipelineSpec>(empty_spec).pipeline;
  EXPECT_EQ(
      compact(normalize_post_stack_pipeline(empty)).rfind(R"({"trace_local_pipeline":{"steps":[]},"operations":)", 0),
      0u);
  // The two documents differ as null and {"steps":[]}, so a missing prefix and an empty one must
  // not share an identity.
  EXPECT_NE(pipeline_semantic_identity(post_stack("")), pipeline_semantic_identity(post_stack(prefix(1, ""))));

  // The crop comes last, as "subvolume_crop".
  const auto sub =
      spec(R"({"subvolume":{"pipeline":{"schema_version":1,"revision":1,)" +
           prefix(1, R"({"operation":{"amplitude_scalar":{"factor":2}},"checkpoint":false})") +
           R"("crop":{"inline_min":-5,"inline_max":5,"xline_min":0,"xline_max":9,"z_min_ms":0,"z_max_ms":100}}}})");
  std::vector<std::string> ids;
  for (const auto& s : operator_semantic_seeds(sub)) ids.push_back(s.operator_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"amplitude_scalar", "subvolume_crop"}));
  // The planner seeds follow the same order as the operator seeds, with the crop behind the
  // prefix.
  EXPECT_EQ(planner_structural_seeds(sub).back().operator_id, "subvolume_crop");
  const std::string crop =
      compact(normalize_subvolume_pipeline(std::get<processing::SubvolumePipelineSpec>(sub).pipeline));
  // The crop's bounds stand directly under "operation". A trace-local step has one more level
  // there, named after its operator.
  EXPECT_NE(
      crop.find(R"("crop_operation":{"operator_id":"subvolume_crop","operation":{"inline_min":-5,"inline_max":5,)"),
      std::string::npos)
      << crop;

  // A gather pipeline with a two-step prefix lists three operator seeds.
  const auto gather = spec(
      R"({"gather":{"pipeline":{"schema_version":1,"revision":1,)" + prefix(1, kTwoSteps) +
      R"("operations":[{"nmo_correction":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000}},"interpolation":"linear"}}]}}})");
  ids.clear();
  for (const auto& s : operator_semantic_seeds(gather)) ids.push_back(s.operator_id);
  // Two seeds come from the prefix and one from the gather operations, in that order.
  EXPECT_EQ(ids, (std::vector<std::string>{"envelope", "phase_rotation", "nmo_correction"}));
  // Index 2 is nmo_correction, the first operation after the two prefix steps.
  EXPECT_EQ(operator_semantic_seeds(gather)[2].compatibility, ProcessingLayoutCompatibility::PreStackOffsetOnly);
  // The family is that of the outer pipeline, although the first two seeds come from a trace-local
  // prefix.
  EXPECT_EQ(operator_set_identity_for_pipeline(gather).family, ProcessingPipelineFamily::Gather);
}

// Makes one subtract step per path, in the order given. Each path is written through the JSON
// writer, which quotes and escapes it.
std::string arithmetic_pipeline(const std::vector<std::string>& paths) {
  std::string steps;
  for (const auto& p : paths) {
    if (!steps.empty()) steps += ",";
    steps += R"({"operation":{"volume_arithmetic":{"operator":"subtract","secondary_store_path":)" +
             json::to_compact(p) + R"(}},"checkpoint":false})";
  }
  return R"({"trace_local":{"pipeline":{"schema_version":1,"revision":1,"steps":[)" + steps + "]}}}";
}

TEST(PipelineIdentityTest, SecondaryStoresInTheirStates) {
  ScratchDir dir;
  const std::string v2 = (dir / "v2.qmvol").string(), v1 = (dir / "v1.qmvol").string();
  testing::write_qmvol_store(v2);
  testing::write_qmvol_store(v1);
  // Both stores are written alike; lowering the version in this manifest is what makes v1 the
  // upgraded store of the cases below.
  testing::edit_file(fs::path(v1) / "manifest.json", "\"version\": 2", "\"version\": 1");
  const std::string gathers = (dir / "g.qmgath").string();
  testing::write_qmgath_store(gathers);
  const std::string v2_digest =
      source_identity_digest(load_source_semantic_identity_from_store_path(v2, SeismicLayout::PostStack3D).identity);
  // PostStack3D is passed for the gather store as well, and the normalised step has to carry
  // exactly this digest.
  const std::string g_digest = source_identity_digest(
      load_source_semantic_identity_from_store_path(gathers, SeismicLayout::PostStack3D).identity);
  const struct {
    const char* name;
    std::string path;
    // Already quoted, or a bare null, so that it can be pasted into the expected document as it
    // stands.
    std::string digest;  // JSON text
    std::string status;  // JSON text
    // The status of the whole pipeline. It differs from the step's for a blank path: the step says
    // null, but the pipeline references no store and so counts as canonical.
    Status external;
  } cases[] = {
      {"blank path", "  ", "null", "null", Status::Canonical},
      {"canonical qmvol", v2, "\"" + v2_digest + "\"", R"("canonical")", Status::Canonical},
      {"upgraded qmvol", v1, "null", R"("normalized_legacy_readable")", Status::NormalizedLegacyReadable},
      {"missing store", (dir / "gone.qmvol").string(), "null", R"("legacy_readable_no_canonical_reuse")",
       Status::LegacyReadableNoCanonicalReuse},
      {"a gather store by its extension", gathers, "\"" + g_digest + "\"", R"("canonical")", Status::Canonical},
  };
  for (const auto& c : cases) {
    const auto p = spec(arithmetic_pipeline({c.path}));
    // Refers into p, which lives until the end of the loop body.
    const auto& op = std::get<processing::TraceLocalPipelineSpec>(p).pipeline.steps[0].operation;
    // The expected document has no secondary_store_path; the digest and the status of the store
    // take its place.
    EXPECT_EQ(compact(normalize_trace_local_operation(op)),
              R"({"operator_id":"volume_arithmetic","operation":{"volume_arithmetic":{"operator":"subtract",)"
              R"("secondary_source_identity_digest":)" +
                  c.digest + R"(,"secondary_source_identity_status":)" + c.status + "}}}")
        << c.name;
    EXPECT_EQ(pipeline_external_identity_status(p), c.external) << c.name;
  }
  // The path itself is not part of the identity.
  fs::copy(v2, dir / "copy.qmvol", fs::copy_options::recursive);
  // The copy has the same content under another path, so both pipelines must be equal in every
  // member of the semantic identity.
  EXPECT_EQ(pipeline_semantic_identity(spec(arithmetic_pipeline({v2}))),
            pipeline_semantic_identity(spec(arithmetic_pipeline({(dir / "copy.qmvol").string()}))));

  // Paths as stored, in step order, duplicates kept, blank ones left out;
  // the worst status wins.
  const auto many = spec(arithmetic_pipeline({" " + v2, "", v1, " " + v2}));
  EXPECT_EQ(referenced_secondary_store_paths(many), (std::vector<std::string>{" " + v2, v1, " " + v2}));
  // The missing store's status prevails over those of the canonical and the upgraded store.
  EXPECT_EQ(pipeline_external_identity_status(spec(arithmetic_pipeline({v2, v1, (dir / "gone").string()}))),
            Status::LegacyReadableNoCanonicalReuse);
  // The other families look in their prefix only.
  const auto gather = spec(R"({"gather":{"pipeline":{"schema_version":1,"revision":1,)" +
                           prefix(1, R"({"operation":{"volume_arithmetic":{"operator":"add","secondary_store_path":)" +
                                         json::to_compact(v1) + R"(}},"checkpoint":false})") +
                           R"("operations":[]}}})");
  // The gather's own operation list is empty, so this path can only come from the prefix.
  EXPECT_EQ(referenced_secondary_store_paths(gather), (std::vector<std::string>{v1}));
  EXPECT_EQ(pipeline_external_identity_status(gather), Status::NormalizedLegacyReadable);
  // Nothing was written to the stores.
  EXPECT_NE(quarvel_platform::fs::read_file(fs::path(v1) / "manifest.json").find("\"version\": 1"), std::string::npos);
}

// The same pipeline gives the same three identities in another process.
TEST(PipelineIdentityTest, SameIdentitiesInTwoProcesses) {
  const auto p = spec(
      R"({"gather":{"pipeline":{"schema_version":1,"revision":1,)" + prefix(1, kTwoSteps) +
      R"("operations":[{"stretch_mute":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":1500.5}},"max_stretch_ratio":0.3}}]}}})");
  // Computes everything anew on each call, so child and parent each derive the digests themselves
  // from the same parsed pipeline.
  auto text_of = [&] {
    const Identities i = identities(p);
    return i.semantic.content_digest + i.operators.version + i.planner.version;
  };
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The pipe has to exist before the fork, so that both processes hold its ends.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    const std::string t = text_of();
    // The text is 192 bytes, which a pipe takes in one write. A short or failed write becomes exit
    // code 1, and _exit ends the child without running the exit handlers or the rest of the test
    // program.
    const ssize_t n = ::write(fds[1], t.data(), t.size());
    ::_exit(n == static_cast<ssize_t>(t.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string child;
  char buf[512];
  // Reading ends at 0, which comes only once all write ends are closed. The parent therefore
  // closes its own before this loop; otherwise it would wait forever.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) child.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The raw wait status is 0 only if the child exited normally with code 0; death by a signal also
  // fails here.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(child, text_of());
  // Three digests of 64 characters each. Without this check two empty texts would pass as equal.
  EXPECT_EQ(child.size(), 3u * 64u);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::identity
