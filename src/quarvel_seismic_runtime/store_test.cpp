/*
 * Checks the store functions against literal expected values: names, axis steps, fingerprints,
 * JSON documents, the override's state table and error texts. Pure functions are driven by tables
 * or by manifests built in memory, while the handle and rewrite tests create small stores in
 * scratch folders through QmvolWriter. Several fingerprints and two whole JSON documents are
 * compared exactly, so a change in hashing order, field order or number formatting shows up as a
 * failure. manifest_with and lineage_for supply the base objects that tests then alter one field
 * at a time.
 */
#include "quarvel_seismic_runtime/store.hpp"

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::store {
namespace {
namespace store_test {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
using storage::qmvol::QmvolReader;
using storage::qmvol::QmvolWriter;
using testing::ScratchDir;
using testing::volume_of_shape;

// Runs the call and flattens a SeismicStoreError to "Kind: text", so one comparison covers both.
// An empty result means nothing was thrown; exceptions of other types escape and fail the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const SeismicStoreError& e) {
    return std::string(kind_name(e.kind())) + ": " + e.text();
  }
  return "";
}

TEST(StoreNames, LeafIdAndLabel) {
  struct Row {
    std::string root, id, label;
  };
  // The rows cover a trailing slash, a name with two dots, a leading dot that is not an extension,
  // the root itself, Windows separators, the special names "." and "..", and a byte that is not
  // valid UTF-8. That byte, 0xff, comes back as EF BF BD, the UTF-8 form of U+FFFD.
  const Row rows[] = {
      {"/data/surveys/north.qmvol/", "north.qmvol", "north"},
      {"archive.v2.qmvol", "archive.v2.qmvol", "archive.v2"},
      {".hidden", ".hidden", ".hidden"},
      {"/", "/", "/"},
      {"C:\\surveys\\north.qmvol", "north.qmvol", "north"},
      {"a/..", "..", ".."},
      {"a/.", ".", "."},
      {"plain", "plain", "plain"},
      {std::string("x/b\xff.qmvol"), "b\xEF\xBF\xBD.qmvol", "b\xEF\xBF\xBD"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(dataset_id_string(r.root), r.id) << r.root;
    EXPECT_EQ(dataset_label(r.root), r.label) << r.root;
  }
}

TEST(StoreSummaries, StepsAndAxes) {
  EXPECT_EQ(regular_f32_step(std::vector<float>{0, 4, 8, 12}), 4.0f);
  EXPECT_EQ(regular_f32_step(std::vector<float>{0, 4, 9}), std::nullopt);
  EXPECT_EQ(regular_f32_step(std::vector<float>{0}), std::nullopt);
  // Regularity has a small tolerance: the second gap differs from 0.5 by about 0.000001 here and
  // is accepted, while about 0.000003 in the next line is rejected.
  EXPECT_EQ(regular_f32_step(std::vector<float>{0, 0.5f, 1.000001f}), 0.5f);
  EXPECT_EQ(regular_f32_step(std::vector<float>{0, 0.5f, 1.000003f}), std::nullopt);
  // A descending axis has a negative step, and a repeated line number gives a step of 0, not an
  // absent one.
  EXPECT_EQ(regular_i32_step(std::vector<double>{10, 8, 6}), -2);
  EXPECT_EQ(regular_i32_step(std::vector<double>{5, 5}), 0);
  // The ends round to 100 and 102, but the step comes from the gap of 1.2 and is 1, not 2.
  const auto s = summarize_i32_axis(std::vector<double>{100.4, 101.6});
  EXPECT_EQ(s.first, 100);
  EXPECT_EQ(s.last, 102);
  EXPECT_EQ(s.step, 1);
  // An empty axis is valid input: it reports a count of 0 and no step.
  const auto empty = summarize_i32_axis(std::vector<double>{});
  EXPECT_EQ(empty.count, 0u);
  EXPECT_FALSE(empty.step);
  EXPECT_EQ(f32_vec_to_le_bytes(std::vector<float>{1.0f}), (std::vector<std::uint8_t>{0, 0, 128, 63}));
  // 1.0 is 0x3ff0000000000000, so in little-endian order the two non-zero bytes, 240 and 63, come
  // last.
  EXPECT_EQ(f64_vec_to_le_bytes(std::vector<double>{1.0}), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 240, 63}));
}

// Builds a manifest around the given axes. The shape is taken from the axis lengths before the
// vectors are moved, so shape and axes agree until a test changes one of them.
QmvolManifest manifest_with(std::vector<double> il, std::vector<double> xl, std::vector<float> t) {
  auto v = volume_of_shape(il.size(), xl.size(), t.size());
  v.axes.ilines = std::move(il);
  v.axes.xlines = std::move(xl);
  v.axes.sample_axis_ms = std::move(t);
  return QmvolManifest::make(v, {4, 4, 50}, false);
}

// Pins the fingerprints to literal values. Recorded fingerprints are compared as text, so a hash
// that is merely self-consistent but differs from these would no longer match them.
TEST(StoreFingerprints, Vectors) {
  std::uint64_t h = fnv1a64_update(fnv1a64_begin(), std::string_view("abc"));
  EXPECT_EQ(h, 0xe71fa2190541574bull);
  auto m = manifest_with({1, 2}, {10}, {0, 4});
  m.volume.store_id = "abc";
  // This manifest has no lineage, so the store id is the only input and the digits equal the plain
  // hash of "abc" above.
  EXPECT_EQ(artifact_lineage_fingerprint(m), "lineage:e71fa2190541574b");
  m.volume.store_id = "";
  EXPECT_EQ(artifact_lineage_fingerprint(m), "lineage:cbf29ce484222325");
  m.tile_shape = {4, 4, 50};
  EXPECT_EQ(storage_grid_fingerprint(m), "storage:fed0eb720b6005d3");
  // Leaves the axes untouched, so shape and axes now disagree. That is harmless here: the section
  // fingerprint reads only the shape and the survey fingerprint only the axes.
  m.volume.shape = {10, 7, 50};
  EXPECT_EQ(section_projection_fingerprint(m), "section:ff2f3c5d5b265749");
  EXPECT_EQ(survey_geometry_fingerprint(m), "geom:v1:04f8d92df352a172");
  // Domain and unit are not hashed, so switching the copy to depth in metres must leave the survey
  // fingerprint as it was.
  auto depth = m;
  depth.volume.axes.sample_axis_domain = metadata::TimeDepthDomain::Depth;
  depth.volume.axes.sample_axis_unit = "m";
  EXPECT_EQ(survey_geometry_fingerprint(depth), "geom:v1:04f8d92df352a172");
  // -0.0f equals 0.0f numerically but has its sign bit set, and the hash works on bit patterns, so
  // the fingerprint must change.
  auto negative_zero = m;
  negative_zero.volume.axes.sample_axis_ms[0] = -0.0f;
  EXPECT_NE(survey_geometry_fingerprint(negative_zero), "geom:v1:04f8d92df352a172");
}

// Gives a minimal lineage with the chosen version strings. It sets no artifact key, recorded
// fingerprints or boundary reason, so a test adds just the parts it is about.
metadata::ProcessingLineage lineage_for(std::string runtime_semantics, std::string writer_semantics) {
  metadata::ProcessingLineage l;
  l.parent_store = "/data/in.qmvol";
  l.parent_store_id = "parent";
  l.pipeline = quarvel_seismic::contracts::processing::TraceLocalPipelineSpec{};
  l.runtime_semantics_version = std::move(runtime_semantics);
  l.store_writer_semantics_version = std::move(writer_semantics);
  l.runtime_version = metadata::kRuntimeVersion;
  return l;
}

TEST(StoreFingerprints, RecordedFingerprintsAreReusedOnlyUnderCurrentSemantics) {
  auto m = manifest_with({1, 2}, {10}, {0, 4});
  const auto quick = geometry_fingerprints(m);
  execution::ArtifactKey key;
  // Single letters stand in for real fingerprints, so the result shows at once which source was
  // used: "a" for the artifact key, "e" for the lineage's own.
  key.geometry_fingerprints = {"a", "b", "c", "d"};
  key.cache_key = "ck";
  execution::GeometryFingerprints own{"e", "f", "g", "h"};
  struct Row {
    std::string runtime, writer;
    bool with_key, with_own;
    std::string survey;
  };
  // An empty last field means the quick fingerprints are expected. With current versions the key
  // beats the lineage's own, and with neither the quick ones are used. The last row has a current
  // runtime version but another writer version, which shows that one match is not enough.
  const Row rows[] = {
      {metadata::kRuntimeSemanticsVersion, metadata::kStoreWriterSemanticsVersion, true, true, "a"},
      {metadata::kRuntimeSemanticsVersion, metadata::kStoreWriterSemanticsVersion, false, true, "e"},
      {metadata::kRuntimeSemanticsVersion, metadata::kStoreWriterSemanticsVersion, false, false, ""},
      {"", "", true, true, ""},
      {metadata::kRuntimeSemanticsVersion, "quarvel-store-writer-semantics:v1", true, true, ""},
  };
  for (const auto& r : rows) {
    auto derived = m;
    derived.volume.kind = metadata::DatasetKind::Derived;
    derived.volume.processing_lineage = lineage_for(r.runtime, r.writer);
    if (r.with_key) derived.volume.processing_lineage->artifact_key = key;
    if (r.with_own) derived.volume.processing_lineage->geometry_fingerprints = own;
    const auto got = geometry_fingerprints(derived);
    if (r.survey.empty()) {
      EXPECT_EQ(got.survey_geometry_fingerprint, quick.survey_geometry_fingerprint);
      // Compared with a hash of the derived manifest, not with quick: a cache key in the lineage
      // enters this fingerprint, while the survey fingerprint depends on the axes, which are
      // unchanged.
      EXPECT_EQ(got.artifact_lineage_fingerprint, artifact_lineage_fingerprint(derived));
    } else {
      EXPECT_EQ(got.survey_geometry_fingerprint, r.survey);
    }
  }
  // The boundary reason enters the lineage fingerprint by its display name.
  auto a = m, b = m;
  a.volume.processing_lineage = lineage_for("", "");
  b.volume.processing_lineage = lineage_for("", "");
  a.volume.processing_lineage->boundary_reason = execution::ArtifactBoundaryReason::FinalOutput;
  b.volume.processing_lineage->boundary_reason = execution::ArtifactBoundaryReason::SourceInput;
  // Rebuilds the expected hash by hand: the store id, then the display name, and nothing between
  // them because this lineage has no source, pipeline identity or artifact key. The version
  // strings are not hashed either.
  const std::uint64_t expected = fnv1a64_update(fnv1a64_update(fnv1a64_begin(), std::string_view(m.volume.store_id)),
                                                std::string_view("FinalOutput"));
  EXPECT_EQ(artifact_lineage_fingerprint(a), fmt::format("lineage:{:016x}", expected));
  EXPECT_NE(artifact_lineage_fingerprint(a), artifact_lineage_fingerprint(b));
}

TEST(StoreSummaries, LineageAndProvenance) {
  EXPECT_FALSE(processing_lineage_summary(std::nullopt));
  auto l = lineage_for("", "");
  // A name made only of blanks must be reported as no name.
  std::get<quarvel_seismic::contracts::processing::TraceLocalPipelineSpec>(l.pipeline).pipeline.name = "   ";
  const auto s = processing_lineage_summary(l);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->pipeline_name);
  // No pipeline identity was set, and the summary shows this as an empty digest.
  EXPECT_EQ(s->pipeline_content_digest, "");
  EXPECT_EQ(s->parent_store_path, "/data/in.qmvol");
  auto m = manifest_with({1}, {1}, {0});
  EXPECT_EQ(geometry_provenance_summary(m), domain::GeometryProvenanceSummary::Source);
  m.volume.kind = metadata::DatasetKind::Derived;
  EXPECT_EQ(geometry_provenance_summary(m), domain::GeometryProvenanceSummary::Derived);
  // The kind is still Derived at this point, so the check proves that regularization takes
  // precedence over it.
  m.volume.source.regularization = metadata::RegularizationProvenance{"regular_sparse", 0, 1, 2, 1};
  EXPECT_EQ(geometry_provenance_summary(m), domain::GeometryProvenanceSummary::Regularized);
}

TEST(StoreHandle, OpensAndDescribes) {
  ScratchDir dir;
  EXPECT_EQ(error_of([&] { open_store(dir / "none.qmvol"); }),
            "MissingManifest: store manifest missing at " + (dir / "none.qmvol" / "manifest.json").string());
  // The axes of this 3 by 2 by 4 volume appear in the expected document: inlines 100 to 102,
  // xlines 200 and 202, and samples 0 to 12 in steps of 4.
  auto meta = volume_of_shape(3, 2, 4);
  meta.store_id = "s-1";
  auto w = QmvolWriter::create(dir / "north.qmvol", meta, {2, 2, 4}, false);
  w.finalize();
  fs::remove(dir / "north.qmvol" / "amplitude.bin");  // the handle never opens the data
  const auto h = open_store(dir / "north.qmvol");
  const std::string descriptor = json::to_compact(h.volume_descriptor());
  const auto fp = h.geometry_fingerprints();
  // Compares the whole compact JSON, which fixes the field order and also shows that the unset
  // binding, spatial descriptor and lineage summary are left out. The fingerprint is spliced in
  // from the handle, since its value is pinned elsewhere.
  EXPECT_EQ(
      descriptor,
      R"({"id":"north.qmvol","store_id":"s-1","label":"north","shape":[3,2,4],"chunk_shape":[2,2,4],"sample_interval_ms":4.0,"sample_data_fidelity":{"source_sample_type":"ieee_float32","working_sample_type":"f32","conversion":"identity","preservation":"exact","notes":["SEG-Y IEEE float32 samples are stored in the working volume without numeric narrowing."]},"geometry":{"compare_family":"seismic-grid:v1","fingerprint":")" +
          fp.survey_geometry_fingerprint +
          R"(","summary":{"inline_axis":{"count":3,"first":100,"last":102,"step":1,"regular":true},"xline_axis":{"count":2,"first":200,"last":202,"step":2,"regular":true},"sample_axis":{"count":4,"first":0.0,"last":12.0,"step":4.0,"regular":true,"units":"ms"},"provenance":"source"}}})");
  auto m = h.manifest;
  m.volume.axes.sample_axis_unit = "m";
  // With the unit "m" there is no interval in milliseconds, and the descriptor reports 0. The
  // parentheses around the braced handle are needed because the macro would otherwise split its
  // arguments at the comma inside the braces.
  EXPECT_EQ((StoreHandle{h.root, m}).volume_descriptor().sample_interval_ms, 0.0f);
  // The gaps are 4, 5 and 3, so the axis is not regular even though its ends are unchanged.
  m.volume.axes.sample_axis_ms = {0, 4, 9, 12};
  EXPECT_FALSE((StoreHandle{h.root, m}).volume_descriptor().geometry.summary.sample_axis.regular);
}

TEST(StoreHandle, SectionView) {
  ScratchDir dir;
  auto meta = volume_of_shape(2, 1, 1);
  meta.store_id = "s-1";
  meta.kind = metadata::DatasetKind::Derived;
  meta.axes.sample_axis_domain = metadata::TimeDepthDomain::Depth;
  meta.axes.sample_axis_unit = "m";
  meta.processing_lineage = lineage_for("", "");
  auto w = QmvolWriter::create(dir / "d.qmvol", meta, {1, 1, 1}, false);
  // Only the first of the two one-trace tiles is written, so the second trace reads back as zero
  // in the amplitudes below.
  w.write_tile({0, 0}, std::vector<float>{1.0f});
  w.finalize();
  const auto h = open_store(dir / "d.qmvol");
  const auto r = QmvolReader::open(dir / "d.qmvol");
  // A section along an xline runs across the inlines, so the horizontal axis holds the inline
  // numbers and the coordinate is the xline's own value, 200.
  const auto plane = storage::section_assembler::read_section_plane(r, storage::SectionAxis::Xline, 0);
  // The plane is const, so this goes through the copying overload. The arrays print as
  // little-endian bytes: 89, 64 at the end of the first eight is 100.0, and 64, 89, 64 ends 101.0.
  // The first amplitude, 0, 0, 128, 63, is the 1.0f written above.
  EXPECT_EQ(
      json::to_compact(h.section_view_from_plane(plane)),
      R"({"dataset_id":"d.qmvol","axis":"xline","coordinate":{"index":0,"value":200.0},"traces":2,"samples":1,"horizontal_axis_f64le":[0,0,0,0,0,0,89,64,0,0,0,0,0,64,89,64],"inline_axis_f64le":null,"xline_axis_f64le":null,"sample_axis_f32le":[0,0,0,0],"amplitudes_f32le":[0,0,128,63,0,0,0,0],"units":{"horizontal":"inline","sample":"m","amplitude":"amplitude"},"metadata":{"store_id":"s-1","derived_from":"/data/in.qmvol","notes":["kind:Derived","sample_axis_domain:Depth"]},"display_defaults":{"gain":1.0,"clip_min":null,"clip_max":null,"render_mode":"heatmap","colormap":"grayscale","polarity":"normal"}})");
}

TEST(CoordinateReferenceOverride, StateTable) {
  using domain::CoordinateReferenceBinding;
  using domain::CoordinateReferenceDescriptor;
  using domain::CoordinateReferenceSource;
  const std::string note(domain::kUserOverrideNote);
  const CoordinateReferenceDescriptor detected{"EPSG:1", "detected", "datum", "m"};
  // One transition: the binding before, the id and name passed in, and the binding afterwards.
  // Passing neither id nor name is a clear.
  struct Row {
    std::optional<CoordinateReferenceBinding> binding;
    std::optional<std::string> id, name;
    std::optional<CoordinateReferenceBinding> expected;
  };
  // A binding as found in a file header: the detected and the effective reference are the same,
  // and one unrelated note must survive an override.
  const CoordinateReferenceBinding header{detected, detected, CoordinateReferenceSource::Header, {"n1"}};
  // Ids are trimmed, and a blank one counts as absent. A new id keeps the other effective fields,
  // while a name alone drops the old id. Overriding twice starts from the current effective
  // reference, not the detected one, and moves the note to the end without repeating it. A clear
  // restores the detected reference and removes the note but leaves the source at UserOverride;
  // with nothing detected, the binding disappears.
  const std::vector<Row> rows = {
      {std::nullopt, " EPSG:23031 ", std::nullopt,
       CoordinateReferenceBinding{std::nullopt,
                                  CoordinateReferenceDescriptor{"EPSG:23031", {}, {}, {}},
                                  CoordinateReferenceSource::UserOverride,
                                  {note}}},
      {std::nullopt, "   ", std::nullopt, std::nullopt},
      {header, "EPSG:2", std::nullopt,
       CoordinateReferenceBinding{detected,
                                  CoordinateReferenceDescriptor{"EPSG:2", "detected", "datum", "m"},
                                  CoordinateReferenceSource::UserOverride,
                                  {"n1", note}}},
      {header, std::nullopt, "mine",
       CoordinateReferenceBinding{detected,
                                  CoordinateReferenceDescriptor{{}, "mine", "datum", "m"},
                                  CoordinateReferenceSource::UserOverride,
                                  {"n1", note}}},
      {CoordinateReferenceBinding{detected,
                                  CoordinateReferenceDescriptor{"EPSG:2", {}, {}, {}},
                                  CoordinateReferenceSource::UserOverride,
                                  {note, "n1"}},
       "EPSG:3", std::nullopt,
       CoordinateReferenceBinding{detected,
                                  CoordinateReferenceDescriptor{"EPSG:3", {}, {}, {}},
                                  CoordinateReferenceSource::UserOverride,
                                  {"n1", note}}},
      {CoordinateReferenceBinding{detected,
                                  CoordinateReferenceDescriptor{"EPSG:2", {}, {}, {}},
                                  CoordinateReferenceSource::UserOverride,
                                  {"n1", note}},
       std::nullopt, std::nullopt,
       CoordinateReferenceBinding{detected, detected, CoordinateReferenceSource::UserOverride, {"n1"}}},
      {CoordinateReferenceBinding{std::nullopt,
                                  CoordinateReferenceDescriptor{"EPSG:2", {}, {}, {}},
                                  CoordinateReferenceSource::UserOverride,
                                  {note}},
       std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    // Starts each row with a spatial descriptor that is present, so that the pointer passed on is
    // not null and its reference can be checked too.
    std::optional<domain::SurveySpatialDescriptor> spatial = domain::SurveySpatialDescriptor{};
    const auto got = apply_native_coordinate_reference_override(r.binding, spatial, r.id, r.name);
    EXPECT_EQ(got, r.expected);
    // The spatial reference must match the effective one after the call, or be absent when no
    // binding remains.
    const auto expected_spatial = r.expected ? r.expected->effective : std::nullopt;
    EXPECT_EQ(spatial->coordinate_reference, expected_spatial);
  }
}

TEST(CoordinateReferenceOverride, RewritesTheManifestWithoutUpgrading) {
  ScratchDir dir;
  auto w = QmvolWriter::create(dir / "s.qmvol", volume_of_shape(2, 2, 2), {1, 1, 2}, false);
  w.finalize();
  const fs::path manifest = dir / "s.qmvol" / "manifest.json";
  auto m = json::from_str<QmvolManifest>(quarvel_platform::fs::read_file(manifest));
  // Writes the file back with a version of 1, so that an upgrade during the override would be
  // visible in the stored number.
  m.version = 1;
  quarvel_platform::fs::write_file(manifest, storage::qmvol::manifest_text(m));
  const auto d = set_store_native_coordinate_reference(dir / "s.qmvol", "EPSG:23031", std::nullopt);
  ASSERT_TRUE(d.coordinate_reference_binding);
  EXPECT_EQ(d.coordinate_reference_binding->effective->id, "EPSG:23031");
  // Reads the raw file again instead of calling open_store, which could upgrade the manifest and
  // hide the version being checked.
  const auto stored = json::from_str<QmvolManifest>(quarvel_platform::fs::read_file(manifest));
  EXPECT_EQ(stored.version, 1u);
  EXPECT_EQ(stored.volume.coordinate_reference_binding, d.coordinate_reference_binding);
  // Nothing was detected for this store, so clearing removes the binding and its key must vanish
  // from the file, not remain as null.
  set_store_native_coordinate_reference(dir / "s.qmvol", std::nullopt, std::nullopt);
  EXPECT_EQ(quarvel_platform::fs::read_file(manifest).find("coordinate_reference_binding"), std::string::npos);
  // A missing folder gives the plain system error, because the override reads the file without the
  // check that produces MissingManifest.
  EXPECT_EQ(error_of([&] { set_store_native_coordinate_reference(dir / "none", "x", std::nullopt); }),
            "Io: No such file or directory (os error 2)");
  // An empty object is valid JSON but lacks the required fields, so the failure comes from
  // decoding and is reported as kind Json with its position.
  quarvel_platform::fs::write_file(manifest, "{}");
  EXPECT_EQ(error_of([&] { set_store_native_coordinate_reference(dir / "s.qmvol", "x", std::nullopt); }),
            "Json: missing field `format` at line 1 column 2");
}

}  // namespace store_test
}  // namespace
}  // namespace quarvel_seismic_runtime::store
