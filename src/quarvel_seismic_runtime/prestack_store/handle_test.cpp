/*
 * Exercises a store handle from opening through selection, summaries and gather reads to the
 * coordinate reference override. Tests about names, selectors and descriptors build the handle in
 * memory with a root that need not exist, while those about bytes on disk write a store into a
 * scratch directory first. Gather contents are computed from the gather's own indices, so a plane
 * read from the wrong place fails its comparison. File text, inode numbers and the number of
 * directory entries show whether a call left the manifest alone, rewrote it or replaced it.
 */
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/testing/resource_use.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::prestack_store {
namespace {
namespace handle_test {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
namespace ops = quarvel_seismic::contracts::operations;
using testing::error_of;
using testing::ScratchDir;

// Shape [2, 3, 4], five offsets; inlines 100, 101, crosslines 200, 202, 204.
QmgathManifest small_manifest() {
  // The five offsets and four samples give 20 values per gather, the fixed length gather_values
  // returns. Changing either number here means changing that length too, or write_gather refuses
  // the gather.
  return QmgathManifest::make(testing::volume_of_shape(2, 3, 4), SeismicLayout::PreStack3DOffset,
                              GatherAxisKind::Offset, {0.0, 100.0, 200.0, 300.0, 400.0});
}

// Values are distinct across the small store: gather (1, 2) runs from 1200 to 1219, since k stays
// below 100 and j * 100 below 1000. They are small whole numbers, which float holds exactly, so
// comparisons can use plain equality.
std::vector<float> gather_values(std::uint64_t i, std::uint64_t j) {
  std::vector<float> v(20);
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(i * 1000 + j * 100 + k);
  return v;
}

// Produces a finished store: until finalize returns, the files sit in the staging folder and
// nothing exists at root. It suits manifests with 20 values per gather, whatever their number of
// inlines and crosslines.
fs::path write_store(const fs::path& root, const QmgathManifest& m) {
  auto w = QmgathWriter::create(root, m);
  // The loops take their bounds from the manifest and not from constants, so each gather of the
  // given shape is filled.
  for (std::uint64_t i = 0; i < m.volume.shape[0]; ++i)
    for (std::uint64_t j = 0; j < m.volume.shape[1]; ++j) w.write_gather(i, j, gather_values(i, j));
  w.finalize();
  return root;
}

// The file's raw text, so that a blank unit or an untouched manifest is seen as stored, before any
// parsing or normalising.
std::string read(const fs::path& p) { return quarvel_platform::fs::read_file(p); }

// A file replaced by renaming another over it gets a new inode number, while one that was left
// alone keeps its own. Comparing numbers therefore reveals a rewrite even when the text comes out
// identical.
ino_t inode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_ino;
}

// A handle for selector tests that touches no disk. The shape is set from the axis lengths before
// the vectors are moved away, because their sizes can't be relied on afterwards.
PrestackStoreHandle handle_with(std::vector<double> ilines, std::vector<double> xlines) {
  QmgathManifest m = small_manifest();
  m.volume.shape[0] = ilines.size();
  m.volume.shape[1] = xlines.size();
  m.volume.axes.ilines = std::move(ilines);
  m.volume.axes.xlines = std::move(xlines);
  return PrestackStoreHandle{"g.qmgath", std::move(m)};
}

// Follows one store through an absent manifest, a blank unit, an unsupported gather kind and
// broken JSON, to separate what opening a handle does from what reading a gather does.
TEST(PrestackHandleTest, OpeningReadsWithoutWriting) {
  ScratchDir dir;
  try {
    (void)open_prestack_store(dir.path());
    // Reached when the call above did not throw; without it a missing exception would pass
    // unnoticed.
    FAIL();
  } catch (const SeismicStoreError& e) {
    // The kind is checked as well as the text, since callers can branch on it: an absent manifest
    // has its own kind here and isn't a general Io error.
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::MissingManifest);
    EXPECT_EQ(e.text(), "store manifest missing at " + (dir.path() / "manifest.json").string());
  }

  // A blank sample unit stays on disk through open_prestack_store (which
  // never looks at the amplitudes), and is rewritten by a gather read.
  const fs::path root = write_store(dir / "g.qmgath", small_manifest());
  QmgathManifest blank = small_manifest();
  // A blank unit is something the reader normalises, which makes it a probe for who rewrites the
  // manifest.
  blank.volume.axes.sample_axis_unit = "";
  const std::string text = manifest_text(blank);
  // Written straight to the file, past the writer, so the test knows the exact text that must
  // still be there after the open.
  quarvel_platform::fs::write_file(root / "manifest.json", text);
  // Taken after the test's own write and before the open, so a later difference could come only
  // from open_prestack_store.
  const ino_t before = inode_of(root / "manifest.json");
  // With the amplitudes moved aside, an open that tried to reach them would fail.
  fs::rename(root / "amplitude.bin", dir / "aside.bin");
  const auto h = open_prestack_store(root);
  EXPECT_EQ(h.manifest.volume.axes.sample_axis_unit, "");
  EXPECT_EQ(read(root / "manifest.json"), text);
  EXPECT_EQ(inode_of(root / "manifest.json"), before);
  // Must be back before the gather read, because that opens a QmgathReader, which checks the
  // amplitude file's size.
  fs::rename(dir / "aside.bin", root / "amplitude.bin");
  // Ordinals run along the crosslines first: 4 on a 2 x 3 grid is inline 4 / 3 = 1 and crossline 4
  // % 3 = 1, hence gather (1, 1) in the next check.
  const GatherPlane p = h.read_gather_plane({domain::DatasetId{"g.qmgath"}, ops::OrdinalSelector{4}});
  EXPECT_EQ(p.amplitudes, gather_values(1, 1));
  // The blank unit became "ms" on disk, the trace left by QmgathReader::open normalising the axes
  // and rewriting the file.
  EXPECT_NE(read(root / "manifest.json").find("\"sample_axis_unit\": \"ms\""), std::string::npos);
  // The handle keeps what it read.
  EXPECT_EQ(h.manifest.volume.axes.sample_axis_unit, "");

  // Validation failures pass through.
  QmgathManifest angle = small_manifest();
  // Parses without trouble and fails in validate_manifest, so the error shows that opening
  // validates and doesn't stop at parsing.
  angle.gather_axis_kind = GatherAxisKind::Angle;
  quarvel_platform::fs::write_file(root / "manifest.json", manifest_text(angle));
  EXPECT_EQ(error_of([&] { (void)open_prestack_store(root); }),
            "phase-one prestack store only supports offset gathers, found Angle");
  // Cut-off JSON fails before there is a manifest to validate, and it is reported under the Json
  // kind instead of as a message.
  quarvel_platform::fs::write_file(root / "manifest.json", "{");
  try {
    (void)open_prestack_store(root);
    FAIL();
  } catch (const SeismicStoreError& e) {
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Json);
  }
}

// Axis values are cut towards zero before they are compared with a selector: 101.7 answers to 101
// and -3.5 to -3. When several values become the same number the lowest index wins, so 100 on
// {100.9, 100.2, 101.0} is index 0. An ordinal splits by the crossline count: 5 on 2 x 3 gives 5 /
// 3 = 1 and 5 % 3 = 2, and 6 is the first one past the end.
TEST(PrestackHandleTest, SelectorResolution) {
  // An empty error means the selector must resolve to (i, j). In the failing cases i and j are
  // fillers that are not compared.
  const struct {
    const char* name;
    std::vector<double> ilines;
    std::vector<double> xlines;
    GatherSelector selector;
    std::uint64_t i, j;
    std::string error;
  } cases[] = {
      {"101.7 truncates to 101", {100.0, 101.7, 102.0}, {5.0}, ops::InlineXlineSelector{101, 5}, 1, 0, ""},
      {"no 101 on the axis",
       {100.0, 102.0},
       {5.0},
       ops::InlineXlineSelector{101, 5},
       0,
       0,
       "unknown inline selector: 101"},
      {"the inline is resolved first",
       {100.0},
       {5.0},
       ops::InlineXlineSelector{7, 8},
       0,
       0,
       "unknown inline selector: 7"},
      {"unknown crossline", {100.0}, {5.0, 6.0}, ops::InlineXlineSelector{100, 8}, 0, 0, "unknown xline selector: 8"},
      {"duplicates after truncation: the first wins",
       {100.9, 100.2, 101.0},
       {-3.5, -3.0},
       ops::InlineXlineSelector{100, -3},
       0,
       0,
       ""},
      {"ordinal 5 on 2 x 3", {1, 2}, {1, 2, 3}, ops::OrdinalSelector{5}, 1, 2, ""},
      {"ordinal 0", {1, 2}, {1, 2, 3}, ops::OrdinalSelector{0}, 0, 0, ""},
      {"ordinal 7 on 2 x 3",
       {1, 2},
       {1, 2, 3},
       ops::OrdinalSelector{7},
       0,
       0,
       "gather ordinal 7 is out of bounds for 6 gathers"},
      {"ordinal 6 on 2 x 3",
       {1, 2},
       {1, 2, 3},
       ops::OrdinalSelector{6},
       0,
       0,
       "gather ordinal 6 is out of bounds for 6 gathers"},
      {"coordinate 12",
       {1},
       {1},
       ops::CoordinateSelector{12.0},
       0,
       0,
       "coordinate gather selection is not supported for PreStack3DOffset prestack stores; use inline/xline or "
       "ordinal, received 12"},
      {"coordinate 12.5",
       {1},
       {1},
       ops::CoordinateSelector{12.5},
       0,
       0,
       "coordinate gather selection is not supported for PreStack3DOffset prestack stores; use inline/xline or "
       "ordinal, received 12.5"},
      {"coordinate 0",
       {1},
       {1},
       ops::CoordinateSelector{0.0},
       0,
       0,
       "coordinate gather selection is not supported for PreStack3DOffset prestack stores; use inline/xline or "
       "ordinal, received 0"},
  };
  for (const auto& c : cases) {
    const auto h = handle_with(c.ilines, c.xlines);
    // Filled from inside the lambda, so the same call yields both the pair and the error text.
    std::pair<std::uint64_t, std::uint64_t> got{};
    EXPECT_EQ(error_of([&] { got = resolve_gather_selector(h, c.selector); }), c.error) << c.name;
    // After an expected failure the pair was not assigned, so comparing it would say nothing.
    if (c.error.empty()) {
      EXPECT_EQ(got, std::make_pair(c.i, c.j)) << c.name;
    }
  }
}

// The suffixes come off in a fixed order, and repeats of one suffix go together. "c.qmgath.qmvol"
// loses ".qmvol" and then ".qmgath", giving "c", while "b.qmvol.qmgath" keeps its ".qmvol",
// because that step was over before the suffix came to the end. The dataset id keeps the full leaf
// name in each case.
TEST(PrestackHandleTest, DatasetNames) {
  const struct {
    const char* root;
    const char* id;
    const char* label;
  } cases[] = {
      {"data/gathers.qmgath", "gathers.qmgath", "gathers"},
      {"data/gathers.qmgath/", "gathers.qmgath", "gathers"},
      {"data\\win\\g.qmgath", "g.qmgath", "g"},
      {"a.qmgath.qmgath", "a.qmgath.qmgath", "a"},
      {"b.qmvol.qmgath", "b.qmvol.qmgath", "b.qmvol"},
      {"c.qmgath.qmvol", "c.qmgath.qmvol", "c"},
      {"plain", "plain", "plain"},
  };
  // No root here is opened. The backslash row needs the code's own splitting, as a backslash is an
  // ordinary file name character for POSIX paths.
  for (const auto& c : cases) {
    const PrestackStoreHandle h{c.root, small_manifest()};
    EXPECT_EQ(h.dataset_id().text, c.id) << c.root;
    EXPECT_EQ(h.label(), c.label) << c.root;
    EXPECT_EQ(h.volume_descriptor().label, c.label) << c.root;
  }
  // A request naming the label instead of the leaf name is refused.
  const PrestackStoreHandle h{"data/gathers.qmgath", small_manifest()};
  EXPECT_EQ(error_of([&] { ensure_dataset_matches(h, domain::DatasetId{"gathers"}); }),
            "section request dataset mismatch: expected gathers, found gathers.qmgath");
  // Nothing exists at this root, so getting the mismatch and not an Io error shows that the
  // dataset is checked before a reader is opened.
  try {
    (void)h.read_gather_plane({domain::DatasetId{"gathers"}, ops::OrdinalSelector{0}});
    FAIL();
  } catch (const SeismicStoreError& e) {
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::DatasetIdMismatch);
  }
  // An empty text from error_of stands for a call that did not throw.
  EXPECT_EQ(error_of([&] { ensure_dataset_matches(h, domain::DatasetId{"gathers.qmgath"}); }), "");
}

// A step is reported only for an evenly spaced axis of two or more values, and the regular flag
// follows it. An empty axis yields zeros, not an error.
TEST(PrestackHandleTest, AxisSummaries) {
  // The differences in gapped are 1 and 2, further apart than the tolerance, so it has no step;
  // those in lines are both 2.
  const std::vector<double> one{5.0}, none{}, gapped{1.0, 2.0, 4.0}, lines{10.0, 12.0, 14.0};
  EXPECT_EQ(summarize_i32_axis(one), (domain::AxisSummaryI32{1, 5, 5, std::nullopt, false}));
  EXPECT_EQ(summarize_i32_axis(none), (domain::AxisSummaryI32{0, 0, 0, std::nullopt, false}));
  EXPECT_EQ(summarize_i32_axis(gapped), (domain::AxisSummaryI32{3, 1, 4, std::nullopt, false}));
  EXPECT_EQ(summarize_i32_axis(lines), (domain::AxisSummaryI32{3, 10, 14, 2, true}));
  const std::vector<float> samples{0.0f, 4.0f, 8.0f}, empty_f{};
  EXPECT_EQ(summarize_f32_axis(samples, "ms"), (domain::AxisSummaryF32{3, 0.0f, 8.0f, 4.0f, true, "ms"}));
  EXPECT_EQ(summarize_f32_axis(empty_f, std::nullopt),
            (domain::AxisSummaryF32{0, 0.0f, 0.0f, std::nullopt, false, std::nullopt}));
  EXPECT_EQ(summarize_f64_axis_as_f32(one, "offset"),
            (domain::AxisSummaryF32{1, 5.0f, 5.0f, std::nullopt, false, "offset"}));
  // Values that binary fractions can't hold exactly must still count as even spacing. The summary
  // narrows them to float, whereas axis_step returns the double.
  const std::vector<double> offsets{0.0, 0.1, 0.2};
  EXPECT_EQ(summarize_f64_axis_as_f32(offsets, "offset"),
            (domain::AxisSummaryF32{3, 0.0f, 0.2f, 0.1f, true, "offset"}));
  EXPECT_EQ(axis_step(offsets), 0.1);
  EXPECT_EQ(axis_step(gapped), std::nullopt);
  EXPECT_EQ(axis_step(one), std::nullopt);
}

// Compares with a literal digest, so a change to what is hashed, its order or its encoding shows
// up here and not as geometries that silently stop matching.
TEST(PrestackHandleTest, FingerprintOfTheWorkedExample) {
  auto v = testing::volume_of_shape(1, 1, 2);
  v.axes.ilines = {100.0};
  v.axes.xlines = {200.0};
  v.axes.sample_axis_ms = {0.0f, 4.0f};
  const auto m = QmgathManifest::make(v, SeismicLayout::PreStack3DOffset, GatherAxisKind::Offset, {0.0});
  EXPECT_EQ(geometry_fingerprint(m), "01605d4be65e5052");
  // Every part of the stream counts.
  auto moved = m;
  // Moves the single offset from 0 to 1 and leaves all else equal, so a different digest can only
  // come from the gather axis values.
  moved.gather_axis_values = {1.0};
  EXPECT_NE(geometry_fingerprint(moved), "01605d4be65e5052");
  auto kind = m;
  // A kind that validation would refuse is fine here, because the fingerprint hashes the manifest
  // without validating it.
  kind.gather_axis_kind = GatherAxisKind::Angle;
  EXPECT_NE(geometry_fingerprint(kind), "01605d4be65e5052");
}

// Checks where each part of the descriptor comes from, above all where the manifest holds two
// sources that could disagree.
TEST(PrestackHandleTest, VolumeDescriptor) {
  QmgathManifest m = small_manifest();
  m.volume.axes.sample_axis_ms = {0.0f, 2.0f, 4.0f, 6.0f};  // whatever the axis says
  // 4000 microseconds make 4.0 ms, at odds on purpose with the 2 ms spacing of the axis above. The
  // descriptor's interval must follow this field, while the sample axis summary still reports a
  // step of 2.
  m.volume.source.sample_interval_us = 4000;
  const PrestackStoreHandle h{"/data/gathers.qmgath", m};
  const auto d = h.volume_descriptor();
  EXPECT_EQ(d.id.text, "gathers.qmgath");
  EXPECT_EQ(d.store_id, "store-1");
  EXPECT_EQ(d.label, "gathers");
  EXPECT_EQ(d.shape, (std::array<std::uint64_t, 3>{2, 3, 4}));
  // One trace per chunk: a single inline and crossline with all four samples.
  EXPECT_EQ(d.chunk_shape, (std::array<std::uint64_t, 3>{1, 1, 4}));
  EXPECT_EQ(d.sample_interval_ms, 4.0f);
  EXPECT_EQ(d.sample_data_fidelity, m.volume.source.sample_data_fidelity);
  EXPECT_EQ(d.geometry.compare_family, "seismic-grid:v1");
  EXPECT_EQ(d.geometry.fingerprint, geometry_fingerprint(m));
  EXPECT_EQ(d.geometry.fingerprint.size(), 16u);
  const auto& s = d.geometry.summary;
  // The inline and crossline axes are stored as doubles and summarised as whole numbers, here with
  // steps of 1 and 2.
  EXPECT_EQ(s.inline_axis, (domain::AxisSummaryI32{2, 100, 101, 1, true}));
  EXPECT_EQ(s.xline_axis, (domain::AxisSummaryI32{3, 200, 204, 2, true}));
  EXPECT_EQ(s.sample_axis, (domain::AxisSummaryF32{4, 0.0f, 6.0f, 2.0f, true, "ms"}));
  EXPECT_EQ(s.layout, SeismicLayout::PreStack3DOffset);
  EXPECT_EQ(s.gather_axis_kind, GatherAxisKind::Offset);
  EXPECT_EQ(s.gather_axis, (domain::AxisSummaryF32{5, 0.0f, 400.0f, 100.0f, true, "offset"}));
  EXPECT_EQ(s.provenance, domain::GeometryProvenanceSummary::Source);
  // Neither a coordinate reference nor a lineage was set in the manifest, and the descriptor must
  // leave both absent instead of filling in empty ones.
  EXPECT_FALSE(d.coordinate_reference_binding.has_value());
  EXPECT_FALSE(d.processing_lineage_summary.has_value());
  EXPECT_EQ(h.geometry_descriptor(), d.geometry);

  // Provenance: regularised wins, then the kind.
  m.volume.kind = metadata::DatasetKind::Derived;
  // Asked while no regularisation is recorded, so the kind decides.
  EXPECT_EQ(geometry_provenance_summary(m), domain::GeometryProvenanceSummary::Derived);
  // A default record is enough, since its presence counts and not its content. The kind is still
  // Derived, which shows that regularisation takes precedence.
  m.volume.source.regularization = metadata::RegularizationProvenance{};
  EXPECT_EQ(geometry_provenance_summary(m), domain::GeometryProvenanceSummary::Regularized);
}

// Reads gathers through a reader kept open and through the free function, then turns a plane into
// a view, with and without a lineage.
TEST(PrestackHandleTest, GatherPlanesAndViews) {
  ScratchDir dir;
  QmgathManifest m = small_manifest();
  // The fractions tell cutting towards zero from rounding down: -101.5 must become -101, in the
  // label as well as in selector lookup.
  m.volume.axes.ilines = {100.9, -101.5};
  const fs::path root = write_store(dir / "gathers.qmgath", m);
  const auto h = open_prestack_store(root);
  // The caller opens this reader once and can pass it to many gather_plane_from_reader calls,
  // while read_gather_plane opens its own.
  const auto reader = QmgathReader::open(root);
  const GatherPlane p = gather_plane_from_reader(h, reader, 1, 2);
  EXPECT_EQ(p.label, "inline -101 xline 204");
  EXPECT_EQ(p.horizontal_axis, m.gather_axis_values);
  EXPECT_EQ(p.sample_axis, m.volume.axes.sample_axis_ms);
  EXPECT_EQ(p.amplitudes, gather_values(1, 2));
  // Five traces of four samples account for the 20 amplitudes; both counts are needed to index the
  // flat array.
  EXPECT_EQ(p.traces, 5u);
  EXPECT_EQ(p.samples, 4u);
  EXPECT_EQ(p.gather_axis_kind, GatherAxisKind::Offset);
  EXPECT_EQ(p.sample_domain, GatherSampleDomain::Time);
  // Valid inline indices are 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(error_of([&] { (void)gather_plane_from_reader(h, reader, 2, 0); }),
            "inline gather index 2 is out of bounds for 2 inlines");
  // The free function opens the handle itself.
  EXPECT_EQ(read_gather_plane(root, {domain::DatasetId{"gathers.qmgath"}, ops::InlineXlineSelector{-101, 204}}), p);
  // -102 is what rounding down would have produced, and it must not be found.
  EXPECT_EQ(error_of([&] {
              (void)read_gather_plane(root, {domain::DatasetId{"gathers.qmgath"}, ops::InlineXlineSelector{-102, 204}});
            }),
            "unknown inline selector: -102");

  // Identity, units and notes come from the handle, and the numbers from the plane that is passed
  // in.
  const views::GatherView v = h.gather_view_from_plane(p);
  EXPECT_EQ(v.dataset_id.text, "gathers.qmgath");
  EXPECT_EQ(v.label, p.label);
  EXPECT_EQ(v.traces, 5u);
  EXPECT_EQ(v.horizontal_axis_f64le.values, p.horizontal_axis);
  EXPECT_EQ(v.amplitudes_f32le.values, p.amplitudes);
  EXPECT_EQ(v.units, (views::SectionUnits{"offset", "ms", "amplitude"}));
  ASSERT_TRUE(v.metadata.has_value());
  EXPECT_EQ(v.metadata->store_id, "store-1");
  EXPECT_FALSE(v.metadata->derived_from.has_value());
  EXPECT_EQ(v.metadata->notes, (std::vector<std::string>{"kind:Source", "layout:PreStack3DOffset"}));
  EXPECT_EQ(v.display_defaults, views::default_section_display_defaults());
  // In JSON the sample axis appears as bytes. 0.0 is four zero bytes, and 4.0 is 0x40800000, which
  // in little-endian order reads 0, 0, 128, 64.
  const std::string text = json::to_compact(v);
  EXPECT_NE(text.find(R"("sample_axis_f32le":[0,0,0,0,0,0,128,64,)"), std::string::npos) << text;

  // With a lineage: derived_from is the parent path, the kind Derived.
  PrestackStoreHandle derived = h;
  // Alters a copy in memory. The view and the descriptor read the handle's own manifest, so the
  // store on disk needs no change.
  derived.manifest.volume.kind = metadata::DatasetKind::Derived;
  metadata::ProcessingLineage lineage;
  lineage.parent_store = "/p/src.qmgath";
  lineage.parent_store_id = "parent-1";
  derived.manifest.volume.processing_lineage = lineage;
  const auto dv = derived.gather_view_from_plane(p);
  EXPECT_EQ(dv.metadata->derived_from, "/p/src.qmgath");
  EXPECT_EQ(dv.metadata->notes.front(), "kind:Derived");
  const auto summary = derived.volume_descriptor().processing_lineage_summary;
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->parent_store_path, "/p/src.qmgath");
  EXPECT_EQ(summary->parent_store_id, "parent-1");
  // The lineage above sets no digest, and the summary gives an empty string for it instead of
  // failing.
  EXPECT_EQ(summary->pipeline_content_digest, "");
  EXPECT_EQ(processing_lineage_summary(std::nullopt), std::nullopt);
}

// Every gather of a store read in turn, as a run reads them: the values as
// stored, and the store's file is not kept resident (64 MB of gathers, far
// less held).
TEST(PrestackHandleTest, APassOverEveryGatherHoldsOneAtATime) {
  // 64 x 50 gathers of 20 x 250 floats make 3200 x 20,000 = 64,000,000 bytes, large enough for a
  // file held in memory to stand out from other allocations.
  ScratchDir dir;
  QmgathManifest m = QmgathManifest::make(testing::volume_of_shape(64, 50, 250), SeismicLayout::PreStack3DOffset,
                                          GatherAxisKind::Offset, std::vector<double>(20, 0.0));
  // Replaces the placeholder zeros with offsets 0, 50 and so on up to 950.
  for (std::size_t k = 0; k < 20; ++k) m.gather_axis_values[k] = 50.0 * k;
  const fs::path root = dir / "big.qmgath";
  {
    // The block ends the lives of the writer and its buffer before the measurement starts.
    auto w = QmgathWriter::create(root, m);
    std::vector<float> g(20 * 250);
    for (std::uint64_t i = 0; i < 64; ++i)
      for (std::uint64_t j = 0; j < 50; ++j) {
        for (std::size_t k = 0; k < g.size(); ++k) g[k] = static_cast<float>(i * 7 + j * 3 + k);
        w.write_gather(i, j, g);
      }
    w.finalize();
  }
  const auto h = open_prestack_store(root);
  const auto reader = QmgathReader::open(root);
  // Created after writing and opening, so that growth counts the reading loop alone.
  const quarvel_platform::testing::PeakGrowth peak;
  double sum = 0;
  for (std::uint64_t i = 0; i < 64; ++i)
    for (std::uint64_t j = 0; j < 50; ++j) {
      const GatherPlane p = gather_plane_from_reader(h, reader, i, j);
      ASSERT_EQ(p.amplitudes.size(), 5000u);
      // The last value of the gather, which would be wrong if a read stopped short or began at
      // another offset.
      ASSERT_EQ(p.amplitudes[4999], static_cast<float>(i * 7 + j * 3 + 4999));
      sum += p.amplitudes[0];
    }
  EXPECT_GT(sum, 0.0);
  const auto growth = peak.growth();
  // Without a measurement the memory bound can't be judged; the checks on the values have already
  // run by then.
  if (!growth) GTEST_SKIP() << "no peak resident size to read";
  // A quarter of the amplitudes is 16 MB, far above one gather of 20,000 bytes and far below the
  // whole file.
  EXPECT_LT(*growth, m.total_amplitude_bytes() / 4);
}

// The override has to work on manifests that opening would refuse, so it is tried on one that is
// broken in two ways.
TEST(PrestackHandleTest, NativeCoordinateReferenceOverride) {
  ScratchDir dir;
  // A missing manifest is an Io error here.
  fs::create_directories(dir / "empty");
  try {
    (void)set_prestack_store_native_coordinate_reference(dir / "empty", std::string("EPSG:23031"), std::nullopt);
    FAIL();
  } catch (const SeismicStoreError& e) {
    // Differs from open_prestack_store, which reports MissingManifest for the same situation.
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Io);
  }
  // The failed call must not leave a new manifest behind.
  EXPECT_FALSE(fs::exists(dir / "empty" / "manifest.json"));

  // An invalid manifest (a post-stack layout, a blank unit) is still
  // rewritten, neither validated nor normalised, and described.
  const fs::path root = dir / "g.qmgath";
  // The folder gets a manifest and no amplitude file, so the override must manage without the
  // latter.
  fs::create_directories(root);
  QmgathManifest m = small_manifest();
  m.layout = SeismicLayout::PostStack3D;
  m.volume.axes.sample_axis_unit = "";
  // Written directly, because QmgathWriter::create validates and would refuse the post-stack
  // layout.
  quarvel_platform::fs::write_file(root / "manifest.json", manifest_text(m));
  const ino_t before = inode_of(root / "manifest.json");
  const auto d =
      set_prestack_store_native_coordinate_reference(root, std::string("EPSG:23031"), std::string("ED50 / UTM 31N"));
  ASSERT_TRUE(d.coordinate_reference_binding.has_value());
  ASSERT_TRUE(d.coordinate_reference_binding->effective.has_value());
  EXPECT_EQ(d.coordinate_reference_binding->effective->id, "EPSG:23031");
  EXPECT_EQ(d.coordinate_reference_binding->source, domain::CoordinateReferenceSource::UserOverride);
  EXPECT_EQ(d.geometry.summary.layout, SeismicLayout::PostStack3D);
  const auto stored = json::from_str<QmgathManifest>(read(root / "manifest.json"));
  // The returned descriptor and the file must agree, or a caller would show a reference that the
  // next open does not find.
  EXPECT_EQ(stored.volume.coordinate_reference_binding, d.coordinate_reference_binding);
  // Still blank, so the override did not normalise the axes as QmgathReader::open would.
  EXPECT_EQ(stored.volume.axes.sample_axis_unit, "");
  EXPECT_EQ(stored.layout, SeismicLayout::PostStack3D);
  // Replaced through a temporary sibling, which is gone afterwards.
  EXPECT_NE(inode_of(root / "manifest.json"), before);
  // manifest.json should be the one entry; a temporary file left behind would make it two.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root)) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace handle_test
}  // namespace
}  // namespace quarvel_seismic_runtime::prestack_store
