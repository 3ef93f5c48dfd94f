/*
 * Pins the exact JSON text and digests behind canonical identities, and the statuses that decide
 * whether an identity may be reused. Expected texts are written by hand and most are hashed by the
 * separate b3sum program, so the library's hashing is not checked against itself. The tests climb
 * from raw bytes to seeds, then to source identities read from stores on disk, and end with an
 * artifact identity whose nested digests are rebuilt step by step. Tests share no state: those
 * that need files make their own scratch folder. The b3sum helper throws when the program cannot
 * be run.
 */
#include "quarvel_seismic_runtime/identity/source_identity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/identity/identity_test_support.hpp"
#include "quarvel_seismic_runtime/identity/seeds.hpp"
#include "quarvel_seismic_runtime/storage/qmvolc.hpp"

namespace quarvel_seismic_runtime::identity {
namespace {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
using processing_runtime::fingerprint_text;
using processing_runtime::ProcessingCacheFingerprint;
using testing::b3sum;
using testing::ScratchDir;
using Status = CanonicalIdentityStatus;
using quarvel_platform::json::Value;

TEST(FingerprintTest, BytesAndEmptyInput) {
  // A default string_view and a default span both hold a null pointer and length zero, so hashing
  // must not depend on having a valid pointer. Both overloads must give the same digest for no
  // input.
  EXPECT_EQ(ProcessingCacheFingerprint::fingerprint_bytes(std::string_view()),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(ProcessingCacheFingerprint::fingerprint_bytes(std::span<const std::uint8_t>()),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  // Ties the library to the external program on ordinary text, which the comparisons with b3sum in
  // later tests rely on.
  EXPECT_EQ(ProcessingCacheFingerprint::fingerprint_bytes(std::string_view("quarvel")), b3sum("quarvel"));
}

// Each seed's exact compact text, built by hand, and its digest from b3sum.
TEST(SeedTest, GoldenTextsAndDigests) {
  processing::ProcessingOperatorDependencyProfile profile;
  // Only the sample dependency is set. The remaining profile fields in the golden text, such as
  // "deterministic":true and "inline_radius":0, come from the type's defaults, so changing a
  // default changes operator digests and fails here.
  profile.sample_dependency = processing::BoundedWindowDependency{0.3f};
  const OperatorSemanticSeed op{"agc_rms", ProcessingLayoutCompatibility::AnyTraceMatrix, profile};
  quarvel_operators::ProcessingPlannerHintSummary hints;
  hints.preferred_partitioning = quarvel_operators::ProcessingPlannerPartitioningHint::FullVolume;
  hints.requires_full_volume = true;
  hints.checkpoint_safe = false;
  // The id mixes a quote, a backslash, a newline, the control byte 0x01, a slash and a two-byte
  // UTF-8 letter. The expected text escapes the first four and keeps the slash and the UTF-8 bytes
  // as they are.
  const StructuralPlannerSeed structural = structural_seed("q\"b\\s\nl\x01/\xc3\xa9", hints);
  // The UTF-8 letter sits in an ordinary literal between raw ones, because a raw literal would
  // keep \xc3\xa9 as eight characters instead of two bytes.
  const std::string structural_text =
      R"({"operator_id":"q\"b\\s\nl\u0001/)"
      "\xc3\xa9"
      R"(","preferred_partitioning":"FullVolume","requires_full_volume":true,"checkpoint_safe":false})";

  // Each value needs a different number layout: 24.0 keeps its fraction, 1e16 gains a plus sign as
  // 1e+16, 2.5e-7 keeps a one-digit exponent, and NaN, which JSON numbers cannot express, becomes
  // null.
  Value semantics = Value::object();
  semantics.set("a", Value(24.0));
  semantics.set("b", Value(1e16));
  semantics.set("c", Value(2.5e-7));
  semantics.set("d", Value(std::nan("")));
  // Widening shows the float's real value, so this prints as 0.30000001192092896, while the 32-bit
  // window hint set from the same 0.3f prints as 0.3.
  semantics.set("e", Value(static_cast<double>(0.3f)));

  const struct {
    const char* name;
    std::string text;
    // Composite goldens splice in smaller ones. The operator set reuses fingerprint_text(op),
    // which the first case pins by itself, and the planner profile reuses the hand-built
    // structural_text.
    std::string golden;
  } cases[] = {
      {"operator seed: the 32-bit window hint keeps its own shortest form", fingerprint_text(op),
       R"({"operator_id":"agc_rms","compatibility":"any_trace_matrix","dependency_profile":{"deterministic":true,)"
       R"("sample_dependency":{"BoundedWindow":{"window_ms_hint":0.3}},"spatial_dependency":"SingleTrace",)"
       R"("inline_radius":0,"crossline_radius":0,"same_section_ephemeral_reuse_safe":false}})"},
      {"structural seed: escapes, FullVolume", fingerprint_text(structural), structural_text},
      {"operator set without operators", fingerprint_text(OperatorSetSeed{1, ProcessingPipelineFamily::Gather, {}}),
       R"({"schema_version":1,"family":"gather","operators":[]})"},
      {"operator set", fingerprint_text(OperatorSetSeed{1, ProcessingPipelineFamily::TraceLocal, {op}}),
       R"({"schema_version":1,"family":"trace_local","operators":[)" + fingerprint_text(op) + "]}"},
      {"planner profile", fingerprint_text(PlannerProfileSeed{1, ProcessingPipelineFamily::Subvolume, {structural}}),
       R"({"schema_version":1,"family":"subvolume","structural_hints":[)" + structural_text + "]}"},
      {"pipeline content: float layouts, NaN as null, widened 0.3",
       fingerprint_text(PipelineContentSeed{1, ProcessingPipelineFamily::PostStackNeighborhood, 2, 7, semantics}),
       R"({"schema_version":1,"family":"post_stack_neighborhood","pipeline_schema_version":2,"revision":7,)"
       R"("semantics":{"a":24.0,"b":1e+16,"c":2.5e-7,"d":null,"e":0.30000001192092896}})"},
      {"survey geometry",
       fingerprint_text(CanonicalSurveyGeometrySeed{"d1", SeismicLayout::PreStack3DOffset, {2, 3, 4}}),
       R"({"source_identity_digest":"d1","output_layout":"pre_stack3_d_offset","output_shape":[2,3,4]})"},
      {"storage grid",
       fingerprint_text(CanonicalStorageGridSeed{"d1", SeismicLayout::PostStack3D, {2, 3, 4}, {1, 1, 4}}),
       R"({"source_identity_digest":"d1","output_layout":"post_stack3_d","output_shape":[2,3,4],"output_chunk_shape":[1,1,4]})"},
      {"artifact lineage fingerprint",
       fingerprint_text(
           CanonicalArtifactLineageFingerprintSeed{"d1", ProcessingPipelineFamily::Gather, 1, 2, "c", "o", "p"}),
       R"({"source_identity_digest":"d1","pipeline_family":"gather","pipeline_schema_version":1,"pipeline_revision":2,)"
       R"("pipeline_content_digest":"c","operator_set_version":"o","planner_profile_version":"p"})"},
      {"artifact lineage",
       fingerprint_text(CanonicalArtifactLineageSeed{"d1", ProcessingPipelineFamily::Gather, 1, 2, "c", "o", "p",
                                                     ProcessingArtifactRole::Checkpoint,
                                                     execution::ArtifactBoundaryReason::FinalOutput}),
       R"({"source_identity_digest":"d1","pipeline_family":"gather","pipeline_schema_version":1,"pipeline_revision":2,)"
       R"("pipeline_content_digest":"c","operator_set_version":"o","planner_profile_version":"p",)"
       R"("artifact_role":"checkpoint","boundary_reason":"final_output"})"},
  };
  for (const auto& c : cases) {
    // Comparing the text first gives a readable difference on failure; a digest mismatch alone
    // would not show which field moved.
    EXPECT_EQ(c.text, c.golden) << c.name;
    EXPECT_EQ(ProcessingCacheFingerprint::fingerprint_bytes(std::string_view(c.text)), b3sum(c.golden)) << c.name;
  }
  // fingerprint_json must hash the very text that fingerprint_text returns. The index relies on
  // the operator seed staying the first case in the table.
  EXPECT_EQ(fingerprint_json(op), b3sum(cases[0].golden));
  EXPECT_EQ(fingerprint_json(structural), b3sum(structural_text));
}

TEST(StatusTest, LabelsCombinationAndReuse) {
  // The order matters: it runs from the best status to the worst, and the rows and columns of the
  // table below follow it.
  const Status all[] = {Status::Canonical, Status::NormalizedLegacyReadable, Status::LegacyReadableNoCanonicalReuse};
  EXPECT_EQ(canonical_identity_status_label(Status::Canonical), "canonical");
  EXPECT_EQ(canonical_identity_status_label(Status::NormalizedLegacyReadable), "normalized_legacy_readable");
  EXPECT_EQ(canonical_identity_status_label(Status::LegacyReadableNoCanonicalReuse),
            "legacy_readable_no_canonical_reuse");
  // Combining keeps the worse of two statuses, so entry [a][b] is all[max(a, b)]. For example,
  // [1][0] is NormalizedLegacyReadable and every entry in row 2 is LegacyReadableNoCanonicalReuse.
  // Row 0 shows that Canonical leaves the other status unchanged, which makes it a suitable
  // starting value for a fold.
  const Status worse[3][3] = {
      {Status::Canonical, Status::NormalizedLegacyReadable, Status::LegacyReadableNoCanonicalReuse},
      {Status::NormalizedLegacyReadable, Status::NormalizedLegacyReadable, Status::LegacyReadableNoCanonicalReuse},
      {Status::LegacyReadableNoCanonicalReuse, Status::LegacyReadableNoCanonicalReuse,
       Status::LegacyReadableNoCanonicalReuse},
  };
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(combine_canonical_identity_status(all[a], all[b]), worse[a][b]) << a << b;
      // Swapped arguments must give the same result, so the order in which statuses are combined
      // does not matter. A failure prints the two indices side by side, such as 12 for a = 1 and b
      // = 2.
      EXPECT_EQ(combine_canonical_identity_status(all[b], all[a]), worse[a][b]) << a << b;
    }
  EXPECT_TRUE(canonical_identity_status_supports_canonical_reuse(Status::Canonical));
  // Being readable is not enough: a store that had to be normalized is refused reuse just like one
  // that could not be resolved.
  EXPECT_FALSE(canonical_identity_status_supports_canonical_reuse(Status::NormalizedLegacyReadable));
  EXPECT_FALSE(canonical_identity_status_supports_canonical_reuse(Status::LegacyReadableNoCanonicalReuse));
}

// The extension is what follows the last dot of the final path component, in lower case, so
// "x.tar.GZ" gives "gz". A trailing slash is ignored, a name that merely starts with a dot has no
// extension, and neither has a name whose extension is the invalid UTF-8 byte 0xff.
TEST(StorePathTest, Extensions) {
  const struct {
    const char* path;
    // No value and an empty string are different answers: "a/b" has no dot and yields nullopt,
    // while "a/b." has a dot with nothing after it and yields "".
    std::optional<std::string> ext;
  } cases[] = {
      {"a/b.qmvol", "qmvol"},      {"a/B.QMVOLC", "qmvolc"}, {"a/b.qmgath/", "qmgath"},
      {"a/.hidden", std::nullopt}, {"a/b", std::nullopt},    {"a/b.", ""},
      {"x.tar.GZ", "gz"},          {"", std::nullopt},       {"a/b.\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(store_path_extension(c.path), c.ext) << c.path;
}

// Source identities of real stores in a temporary folder; nothing is ever
// written to them.
TEST(SourceIdentityTest, StoresOnDisk) {
  ScratchDir dir;
  const std::string v2 = (dir / "v2.qmvol").string(), v1 = (dir / "v1.qmvol").string();
  testing::write_qmvol_store(v2);
  testing::write_qmvol_store(v1);
  // The search text includes the spacing of the stored manifest. If the writer's formatting
  // changes, edit_file throws rather than leaving a version 2 store that would pass for version 1.
  testing::edit_file(fs::path(v1) / "manifest.json", "\"version\": 2", "\"version\": 1");
  // This store consists of a manifest alone, so the lookup below has to succeed without any array
  // data.
  const std::string caps = (dir / "c.QMVOLC").string();
  fs::create_directories(caps);
  quarvel_platform::fs::write_file(fs::path(caps) / "manifest.json",
                                   json::to_pretty(testing::example_qmvolc_manifest()));
  const std::string gathers = (dir / "g.qmgath").string();
  testing::write_qmgath_store(gathers);
  // The snapshot must come after the last fixture is written and before the first lookup, so that
  // a later difference can only come from the lookups.
  std::vector<std::pair<fs::path, std::string>> before;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) before.emplace_back(e.path(), quarvel_platform::fs::read_file(e.path()));

  // qmvol at version 2: canonical, read as stored.
  auto a = load_source_semantic_identity_from_store_path(v2, SeismicLayout::PostStack3D);
  EXPECT_EQ(a.status, Status::Canonical);
  // The shape and chunk shape are the values write_qmvol_store gave the writer. The text is pinned
  // whole because its digest is the source's identity: a renamed, added or reordered field would
  // change the digest.
  EXPECT_EQ(json::to_compact(a.identity),
            R"({"schema_version":1,"store_id":"store-1","store_format":{"schema_version":1,"store_kind":"qmvol",)"
            R"("store_format_version":"qmvol@2"},"layout":"post_stack3_d","shape":[2,3,4],"chunk_shape":[1,3,4],)"
            R"("sample_type":"f32","endianness":"little"})");
  // The layout is the caller's.
  EXPECT_EQ(load_source_semantic_identity_from_store_path(v2, SeismicLayout::PostStack2D).identity.layout,
            SeismicLayout::PostStack2D);
  // Version 1: upgraded in memory only.
  auto b = source_semantic_identity_with_status_from_store_path(v1, SeismicLayout::PostStack3D);
  EXPECT_EQ(b.status, Status::NormalizedLegacyReadable);
  // The reported version is the one after the upgrade, so the format alone does not reveal an old
  // store. The status is what carries that fact.
  EXPECT_EQ(b.identity.store_format.store_format_version, "qmvol@2");
  // The extension in capitals still names qmvolc.
  auto c = load_source_semantic_identity_from_store_path(caps, SeismicLayout::PostStack3D);
  EXPECT_EQ(c.status, Status::Canonical);
  // The kind is written in lower case although the path ends in ".QMVOLC", so the case of a file
  // name does not leak into the identity.
  EXPECT_EQ(c.identity.store_format, (StoreFormatIdentity{1, "qmvolc", "qmvolc@1"}));
  EXPECT_EQ(c.identity.chunk_shape, (Shape3{4, 4, 50}));
  // A gather store by its extension: its own layout, a shape, no chunk shape.
  auto g = load_source_semantic_identity_from_store_path(gathers, SeismicLayout::PostStack3D);
  EXPECT_EQ(g.status, Status::Canonical);
  // PostStack3D was passed in, yet the text holds pre_stack3_d_offset, the layout the store was
  // created with. The absent chunk shape is left out of the text, not written as null.
  EXPECT_EQ(json::to_compact(g.identity),
            R"({"schema_version":1,"store_id":"store-1","store_format":{"schema_version":1,"store_kind":"qmgath",)"
            R"("store_format_version":"qmgath@1"},"layout":"pre_stack3_d_offset","shape":[2,3,4],)"
            R"("sample_type":"f32","endianness":"little"})");
  // By its layout: a ".qmvol" path opened as a gather store fails, and
  // degrades to a synthetic identity named after its extension.
  EXPECT_THROW((void)load_source_semantic_identity_from_store_path(v2, SeismicLayout::PreStack3DOffset), IdentityError);
  auto d = source_semantic_identity_or_degraded(v2, SeismicLayout::PreStack3DOffset, std::nullopt, std::nullopt);
  EXPECT_EQ(d.status, Status::LegacyReadableNoCanonicalReuse);
  EXPECT_EQ(d.identity.store_format, (StoreFormatIdentity{1, "qmvol", "qmvol@synthetic"}));
  // The synthetic id hashes a JSON array of kind, layout, shape and chunk shape. Both shapes were
  // passed as nullopt, and here they do appear as null.
  EXPECT_EQ(d.identity.store_id, "legacy-unresolved:" + b3sum(R"(["qmvol","pre_stack3_d_offset",null,null])"));
  // For a store that can be read, the degrading variant returns the same identity and status as
  // the strict one; the synthetic identity is used only after a failure.
  EXPECT_EQ(source_semantic_identity_or_degraded(gathers, SeismicLayout::PostStack3D, std::nullopt, std::nullopt), g);

  // Nothing on disk changed.
  for (const auto& [path, bytes] : before) EXPECT_EQ(quarvel_platform::fs::read_file(path), bytes) << path;
}

TEST(SourceIdentityTest, MissingPathsDegrade) {
  ScratchDir dir;
  const struct {
    std::string path;
    // Expected store kind: the extension in lower case, or "synthetic" when the path has none.
    // ".hidden" falls in the second group because its leading dot does not start an extension.
    std::string kind;
  } cases[] = {
      {(dir / "nothing").string(), "synthetic"},
      {(dir / "gone.qmvol").string(), "qmvol"},
      {(dir / ".hidden").string(), "synthetic"},
      {(dir / "x.QMGATH").string(), "qmgath"},
  };
  for (const auto& c : cases) {
    // The strict loader throws for the same paths that the degrading one turns into an identity,
    // so callers choose between an error and a status.
    EXPECT_THROW((void)load_source_semantic_identity_from_store_path(c.path, SeismicLayout::PostStack3D), IdentityError)
        << c.path;
    const auto loaded =
        source_semantic_identity_or_degraded(c.path, SeismicLayout::PostStack3D, std::nullopt, std::nullopt);
    EXPECT_EQ(loaded.status, Status::LegacyReadableNoCanonicalReuse) << c.path;
    // For "x.QMGATH" this is ["qmgath","post_stack3_d",null,null]. The folder and file name are
    // not part of it, so the random scratch folder does not affect the expected id.
    const std::string seed = "[\"" + c.kind + "\",\"post_stack3_d\",null,null]";
    // The kind appears in the hashed id, as store_kind and in the version, for example
    // qmgath@synthetic. Shape, chunk shape, sample type and endianness are unknown and therefore
    // missing from the text.
    EXPECT_EQ(json::to_compact(loaded.identity), R"({"schema_version":1,"store_id":"legacy-unresolved:)" + b3sum(seed) +
                                                     R"(","store_format":{"schema_version":1,"store_kind":")" + c.kind +
                                                     R"(","store_format_version":")" + c.kind +
                                                     R"(@synthetic"},"layout":"post_stack3_d"})")
        << c.path;
  }
  // With shapes; another path of the same kind gives the same store id.
  const auto one =
      synthetic_source_semantic_identity("/a/one", SeismicLayout::PostStack3D, Shape3{2, 3, 4}, Shape3{1, 1, 4});
  const auto two =
      synthetic_source_semantic_identity("/b/two", SeismicLayout::PostStack3D, Shape3{2, 3, 4}, Shape3{1, 1, 4});
  // Different missing stores can share one identity. Their status rules out canonical reuse, which
  // keeps such an id from reaching an artifact identity.
  EXPECT_EQ(one, two);
  EXPECT_EQ(one.store_id, "legacy-unresolved:" + b3sum(R"(["synthetic","post_stack3_d",[2,3,4],[1,1,4]])"));
  EXPECT_EQ(one.shape, (Shape3{2, 3, 4}));
  // No store was read, so nothing is claimed about its samples or parent; only the shapes given by
  // the caller are kept. The check fails if any one of the three is set.
  EXPECT_FALSE(one.sample_type || one.endianness || one.parent_artifact_key);
}

TEST(SourceIdentityTest, BlankStoreIdIsRegeneratedOnEveryInspection) {
  ScratchDir dir;
  const std::string root = (dir / "blank.qmvol").string();
  testing::write_qmvol_store(root);
  // The id becomes a single space, so the field is present but blank, a different case from a
  // manifest without it.
  testing::edit_file(fs::path(root) / "manifest.json", "\"store_id\": \"store-1\"", "\"store_id\": \" \"");
  const std::string text = quarvel_platform::fs::read_file(fs::path(root) / "manifest.json");
  const auto first = load_source_semantic_identity_from_store_path(root, SeismicLayout::PostStack3D);
  const auto second = load_source_semantic_identity_from_store_path(root, SeismicLayout::PostStack3D);
  EXPECT_EQ(first.status, Status::NormalizedLegacyReadable);
  // The replacement id is made anew in memory on each load and is not written back. The source
  // digest covers the store id, so it would differ between loads too; the normalized status
  // asserted above keeps it out of canonical reuse.
  EXPECT_NE(first.identity.store_id, second.identity.store_id);
  EXPECT_EQ(quarvel_platform::fs::read_file(fs::path(root) / "manifest.json"), text);
}

TEST(ArtifactIdentityTest, EndToEndAgainstHandBuiltSeeds) {
  // Filled in by hand so that the test needs no store. The chunk shape stays unset, as for the
  // gather store read from disk, and so is missing from the hashed text below.
  SourceSemanticIdentity source;
  source.store_id = "store-1";
  source.store_format = {1, "qmgath", "qmgath@1"};
  source.layout = SeismicLayout::PreStack3DOffset;
  source.shape = Shape3{2, 3, 4};
  source.sample_type = "f32";
  source.endianness = "little";
  const std::string d =
      b3sum(R"({"schema_version":1,"store_id":"store-1","store_format":{"schema_version":1,"store_kind":"qmgath",)"
            R"("store_format_version":"qmgath@1"},"layout":"pre_stack3_d_offset","shape":[2,3,4],"sample_type":"f32",)"
            R"("endianness":"little"})");
  EXPECT_EQ(source_identity_digest(source), d);

  // The short strings cd, ov and pv pass unchanged into the hashed texts, which lets the seeds
  // below be written out in full. The numbers 1 and 2 before "cd" are the pipeline's schema
  // version and revision.
  const PipelineSemanticIdentity pipeline{1, ProcessingPipelineFamily::Gather, 1, 2, "cd"};
  const OperatorSetIdentity operators{1, ProcessingPipelineFamily::Gather, "ov", "ov"};
  const PlannerProfileIdentity planner{1, ProcessingPipelineFamily::Gather, "pv", "pv"};
  const execution::LogicalDomain domain{execution::LogicalDomain::Volume{{{2, 3, 4}}}};
  const Shape3 shape{2, 3, 4}, chunks{1, 1, 4};
  // Seven fields without their braces, because two seeds share them: closed at once they give the
  // lineage fingerprint, and with role and boundary reason added they give the lineage digest.
  const std::string seven =
      R"("source_identity_digest":")" + d +
      R"(","pipeline_family":"gather","pipeline_schema_version":1,"pipeline_revision":2,)"
      R"("pipeline_content_digest":"cd","operator_set_version":"ov","planner_profile_version":"pv")";
  const std::string sg = b3sum(R"({"source_identity_digest":")" + d +
                               R"(","output_layout":"pre_stack3_d_offset","output_shape":[2,3,4]})");
  const std::string st =
      b3sum(R"({"source_identity_digest":")" + d +
            R"(","output_layout":"pre_stack3_d_offset","output_shape":[2,3,4],"output_chunk_shape":[1,1,4]})");
  // Unlike the other three fingerprints, this one hashes a plain array and does not include the
  // source digest.
  const std::string sp = b3sum(R"(["pre_stack3_d_offset",[2,3,4]])");
  const std::string al = b3sum("{" + seven + "}");
  const std::string ld = b3sum("{" + seven + R"(,"artifact_role":"final_output","boundary_reason":"final_output"})");
  const std::string fingerprints = R"({"survey_geometry_fingerprint":")" + sg + R"(","storage_grid_fingerprint":")" +
                                   st + R"(","section_projection_fingerprint":")" + sp +
                                   R"(","artifact_lineage_fingerprint":")" + al + R"("})";
  // The cache key hashes an array of five parts: lineage digest, the four fingerprints, logical
  // domain, chunk grid and materialization class. Only the last varies here, so two keys from this
  // helper differ by class alone.
  auto key_of = [&](const char* cls) {
    return b3sum(
        R"([")" + ld + R"(",)" + fingerprints +
        R"(,{"kind":"volume","volume":{"shape":[2,3,4]}},{"kind":"regular","origin":[0,0,0],"chunk_shape":[1,1,4]},")" +
        cls + R"("])");
  };

  // Fixes every input except status and class, so a difference between two results can be blamed
  // on one of those.
  auto identity_for = [&](Status status, execution::MaterializationClass cls) {
    return canonical_artifact_identity(source, status, pipeline, operators, planner, SeismicLayout::PreStack3DOffset,
                                       shape, chunks, ProcessingArtifactRole::FinalOutput,
                                       execution::ArtifactBoundaryReason::FinalOutput, cls, domain);
  };
  const auto a = identity_for(Status::Canonical, execution::MaterializationClass::PublishedOutput);
  // Must be an ASSERT: the lines below dereference the optional, so the test has to stop here if
  // it is empty.
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->geometry_fingerprints, (execution::GeometryFingerprints{sg, st, sp, al}));
  // The fingerprints are held both beside the key and inside it, and the two copies must agree;
  // the logical domain is checked in both places for the same reason.
  EXPECT_EQ(a->artifact_key.geometry_fingerprints, a->geometry_fingerprints);
  EXPECT_EQ(a->artifact_key.lineage_digest, ld);
  EXPECT_EQ(a->artifact_key.cache_key, key_of("published_output"));
  EXPECT_EQ(a->logical_domain, domain);
  EXPECT_EQ(a->artifact_key.logical_domain, domain);
  EXPECT_EQ(a->chunk_grid_spec, (execution::ChunkGridSpec{execution::ChunkGridSpec::Regular{{0, 0, 0}, chunks}}));
  EXPECT_EQ(a->artifact_key.materialization_class, execution::MaterializationClass::PublishedOutput);
  // Only the class changes: only the cache key changes.
  const auto b = identity_for(Status::Canonical, execution::MaterializationClass::Checkpoint);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->artifact_key.cache_key, key_of("checkpoint"));
  EXPECT_NE(b->artifact_key.cache_key, a->artifact_key.cache_key);
  // The lineage seed has a role and a boundary reason but no materialization class, so the same
  // result kept in another form keeps its lineage.
  EXPECT_EQ(b->artifact_key.lineage_digest, ld);
  // No identity without canonical reuse.
  EXPECT_FALSE(identity_for(Status::NormalizedLegacyReadable, execution::MaterializationClass::PublishedOutput));
  EXPECT_FALSE(identity_for(Status::LegacyReadableNoCanonicalReuse, execution::MaterializationClass::PublishedOutput));

  // The section projection depends on the layout and shape alone.
  SourceSemanticIdentity other = source;
  other.store_id = "elsewhere";
  // The chunk shape differs as well, {2, 3, 4} instead of {1, 1, 4}, so two inputs change at once
  // and the projection must ignore both.
  EXPECT_EQ(canonical_geometry_fingerprints(source_identity_digest(other), SeismicLayout::PreStack3DOffset, shape,
                                            {2, 3, 4}, pipeline, operators, planner)
                .section_projection_fingerprint,
            sp);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::identity
