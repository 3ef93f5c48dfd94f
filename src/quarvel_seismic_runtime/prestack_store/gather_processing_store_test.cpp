/*
 * Checks gather processing over a whole store, the one-gather preview and the pipeline label.
 * Tests that touch disk build a small random store in a scratch directory, run a pipeline over it
 * and compare the result with the kernels applied directly to planes read from that input. The
 * comparison therefore covers reading, ordering, writing and metadata, while a separate NumPy
 * script checks the kernels' arithmetic. Failure tests inspect the staging folder as well as the
 * output root, because a stopped run is expected to leave the first and not the second.
 */
#include "quarvel_seismic_runtime/prestack_store/gather_processing_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/gathers/gather_processing.hpp"
#include "quarvel_seismic_runtime/identity/source_identity.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::prestack_store {
namespace {
namespace gather_processing_store_test {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
namespace models = quarvel_seismic::contracts::models;
namespace ops = quarvel_seismic::contracts::operations;
namespace tl = quarvel_seismic::contracts::processing;
using testing::ScratchDir;

// Two by three lines give 6 gathers, which is the total the progress callback must report. With
// eight offsets a gather holds 8 * 120 = 960 values, and the whole store 5760.
constexpr std::uint64_t kInlines = 2, kXlines = 3, kSamples = 120;
// Evenly spaced by 350. The 2200 limit in nmo_and_mutes falls between the last two offsets, 2100
// and 2450, so the offset mute has traces on both sides of it.
const std::vector<double> kOffsets{0.0, 350.0, 700.0, 1050.0, 1400.0, 1750.0, 2100.0, 2450.0};

std::string read(const fs::path& p) { return quarvel_platform::fs::read_file(p); }

// A [2, 3, 120] store of eight offsets with random amplitudes.
fs::path write_input_store(const fs::path& root) {
  // The line axes come from the shared volume helper. The preview test depends on them, so
  // changing the helper's line numbers changes which gather its selector finds.
  const QmgathManifest m = QmgathManifest::make(testing::volume_of_shape(kInlines, kXlines, kSamples),
                                                SeismicLayout::PreStack3DOffset, GatherAxisKind::Offset, kOffsets);
  // The fixed seed repeats the same engine sequence on each call. Normal draws may still differ
  // between standard libraries, which does no harm because expected values are computed from the
  // stored input and not kept as constants.
  std::mt19937 rng(29);
  std::normal_distribution<float> amplitude(0.0f, 1.0f);
  auto w = QmgathWriter::create(root, m);
  // One buffer of 960 floats is refilled for each gather, so it must be written before the next
  // pass of the loop overwrites it.
  std::vector<float> gather(kOffsets.size() * kSamples);
  for (std::uint64_t i = 0; i < kInlines; ++i)
    for (std::uint64_t j = 0; j < kXlines; ++j) {
      for (auto& a : gather) a = amplitude(rng);
      w.write_gather(i, j, gather);
    }
  // Publishes the store at root. Before this the gathers exist just in the staging folder, and
  // opening root would fail.
  w.finalize();
  return root;
}

// A pipeline that succeeds on the test store. The operators' order is part of what is tested: it
// fixes the numeric result and also the label nmo_correction__stretch_mute__offset_mute that the
// preview expects.
tl::GatherProcessingPipeline nmo_and_mutes() {
  const models::VelocityFunctionSource v = models::TimeVelocityPairs{{0, 200, 480}, {1500, 1900, 2600}};
  tl::GatherProcessingPipeline p;
  p.operations.push_back(tl::NmoCorrection{v});
  p.operations.push_back(tl::StretchMute{v, 0.5f});
  p.operations.push_back(tl::OffsetMute{std::nullopt, 2200.0f});
  return p;
}

// A pipeline for failing late: the asset reference is accepted by validation and refused by the
// kernel, so the run stops after the staging folder exists but before a gather is written.
tl::GatherProcessingPipeline asset_nmo() {
  tl::GatherProcessingPipeline p;
  p.operations.push_back(tl::NmoCorrection{models::VelocityAssetReference{"vel-01"}});
  return p;
}

// Each gather of the input, processed by the kernels on its own.
std::vector<float> expected_gathers(const fs::path& input, const tl::GatherProcessingPipeline& p) {
  const PrestackStoreHandle h = open_prestack_store(input);
  const QmgathReader reader = QmgathReader::open(input);
  std::vector<float> all;
  // Crossline varies fastest, matching the linear index i * 3 + j. Gather n thus starts at n * 960
  // in the result, and the vector can be compared directly with amplitude.bin or cut into single
  // gathers.
  for (std::uint64_t i = 0; i < kInlines; ++i)
    for (std::uint64_t j = 0; j < kXlines; ++j) {
      GatherPlane g = gather_plane_from_reader(h, reader, i, j);
      // Works in place on the plane, so the amplitudes appended next are the processed ones.
      gather_processing::apply_gather_processing_pipeline(g, p);
      all.insert(all.end(), g.amplitudes.begin(), g.amplitudes.end());
    }
  return all;
}

// Returns the caught error by value so that a test can check its kind as well as its text. An
// exception of another type passes through and fails the test in GoogleTest. When nothing is
// thrown, a failure is recorded and a placeholder error returned, which lets the caller's
// remaining checks run.
SeismicStoreError error_from(const std::function<void()>& f) {
  try {
    f();
  } catch (const SeismicStoreError& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return SeismicStoreError::message("<no error>");
}

// Runs the whole path once and checks the reported progress, the amplitudes, the carried-over
// metadata and the independent NumPy result.
TEST(GatherProcessingStoreTest, MaterialisesEveryGatherInOrder) {
  ScratchDir dir;
  const fs::path input = write_input_store(dir / "in.qmgath");
  const fs::path output = dir / "out.qmgath";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  const PrestackStoreHandle out = materialize_gather_processing_store_with_progress(
      input, output, nmo_and_mutes(),
      [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
  EXPECT_EQ(out.root, output);
  // Fatal on a mismatch, because the loop below indexes six entries.
  ASSERT_EQ(calls.size(), 6u);
  // The callback reports a gather after it is written, so the sequence runs from (1, 6) to (6, 6)
  // and zero is not reported.
  for (std::uint64_t n = 0; n < 6; ++n) EXPECT_EQ(calls[n], std::make_pair(n + 1, std::uint64_t{6}));
  // Compared without a tolerance: both sides run the same kernels on the same input, so even a
  // rounding difference would mean that the store path altered the data.
  EXPECT_EQ(testing::read_floats(output / "amplitude.bin"), expected_gathers(input, nmo_and_mutes()));
  EXPECT_FALSE(fs::exists(staging_path(output)));

  // Same grid, axes and offsets; only amplitudes and metadata differ.
  const QmgathManifest& in_m = open_prestack_store(input).manifest;
  EXPECT_EQ(out.manifest.volume.shape, in_m.volume.shape);
  EXPECT_EQ(out.manifest.volume.axes, in_m.volume.axes);
  EXPECT_EQ(out.manifest.gather_axis_values, in_m.gather_axis_values);
  EXPECT_EQ(out.manifest.layout, in_m.layout);
  EXPECT_EQ(out.manifest.volume.source, in_m.volume.source);

  // The same bytes read with NumPy, against the NumPy kernels.
  quarvel_platform::fs::write_file(dir / "case.json", json::to_pretty(nmo_and_mutes()));
  // QUARVEL_TEST_FIXTURES is a string literal joined to its neighbours at compile time. The script
  // receives both store paths and the pipeline as JSON, so it recomputes the output without using
  // the C++ reader.
  const std::string cmd = "/usr/bin/python3 " QUARVEL_TEST_FIXTURES "/gathers/gather_reference.py store " +
                          input.string() + " " + output.string() + " " + (dir / "case.json").string();
  // A zero status needs the shell, the interpreter and the script all to succeed, so a missing
  // Python or NumPy also fails this test.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// Follows the lineage from the returned handle to the stored JSON and then into a second run that
// takes the first output as its input.
TEST(GatherProcessingStoreTest, DerivedManifestRecordsItsLineage) {
  ScratchDir dir;
  const fs::path input = write_input_store(dir / "in.qmgath");
  // Taken before the run so that it is a lower bound for the recorded creation time.
  const auto before = std::chrono::system_clock::now();
  const PrestackStoreHandle first = materialize_gather_processing_store(input, dir / "a.qmgath", nmo_and_mutes());
  // Binding a reference to a member of the returned temporary keeps the whole handle alive until
  // the end of the test, so in_m does not dangle.
  const QmgathManifest& in_m = open_prestack_store(input).manifest;
  const auto& v = first.manifest.volume;
  EXPECT_EQ(v.kind, metadata::DatasetKind::Derived);
  EXPECT_NE(v.store_id, in_m.volume.store_id);
  EXPECT_FALSE(v.store_id.empty());
  EXPECT_EQ(v.created_by, "quarvel-seismic-runtime-0.1.0");
  EXPECT_FALSE(v.segy_export.has_value());
  // Fatal when absent, since the next line dereferences the optional.
  ASSERT_TRUE(v.processing_lineage.has_value());
  const auto& l = *v.processing_lineage;
  EXPECT_EQ(l.schema_version, 2u);
  EXPECT_EQ(l.parent_store, input);
  EXPECT_EQ(l.parent_store_id, in_m.volume.store_id);
  EXPECT_EQ(l.artifact_role, metadata::ProcessingArtifactRole::FinalOutput);
  EXPECT_EQ(l.pipeline, tl::ProcessingPipelineSpec{tl::GatherPipelineSpec{nmo_and_mutes()}});
  EXPECT_EQ(l.runtime_semantics_version, "quarvel-runtime-semantics:v2");
  EXPECT_EQ(l.store_writer_semantics_version, "quarvel-store-writer-semantics:v2");
  EXPECT_EQ(l.runtime_version, "quarvel-seismic-runtime-0.1.0");
  // The cast drops the fraction, so a start at 10.9 s becomes 10 and a creation time recorded as
  // 10 in whole seconds still passes. The upper bound leaves 60 seconds for a slow machine.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_GE(l.created_at_unix_s, static_cast<std::uint64_t>(secs));
  EXPECT_LE(l.created_at_unix_s, static_cast<std::uint64_t>(secs) + 60);
  EXPECT_TRUE(l.input_artifact_keys.empty());
  EXPECT_FALSE(l.produced_by_stage_id.has_value());
  EXPECT_EQ(l.boundary_reason, execution::ArtifactBoundaryReason::FinalOutput);
  // Tests presence alone; the contents of the three identities are not compared here.
  EXPECT_TRUE(l.pipeline_identity && l.operator_set_identity && l.planner_profile_identity);

  // A fresh store is a canonical source: the output carries the identity of
  // the whole store as one chunk.
  const auto loaded =
      identity::source_semantic_identity_with_status_from_store_path(input.string(), SeismicLayout::PreStack3DOffset);
  EXPECT_EQ(l.source_identity, loaded.identity);
  // The artifact key is expected just for a canonical source, so a different status stops the test
  // here instead of failing on a missing key below.
  ASSERT_EQ(loaded.status, identity::CanonicalIdentityStatus::Canonical);
  ASSERT_TRUE(l.artifact_key.has_value());
  // The domain and the chunk are both [2, 3, 120], which is what makes the whole store a single
  // chunk.
  const identity::Shape3 shape{kInlines, kXlines, kSamples};
  EXPECT_EQ(l.logical_domain, (execution::LogicalDomain{execution::LogicalDomain::Volume{{shape}}}));
  EXPECT_EQ(l.chunk_grid_spec, (execution::ChunkGridSpec{execution::ChunkGridSpec::Regular{{0, 0, 0}, shape}}));
  ASSERT_TRUE(l.geometry_fingerprints.has_value());
  // The fingerprints are stored beside the key and inside it, and the two copies must agree.
  EXPECT_EQ(l.artifact_key->geometry_fingerprints, *l.geometry_fingerprints);

  // An empty key list is left out of the stored document.
  const std::string text = read(dir / "a.qmgath" / "manifest.json");
  EXPECT_EQ(text.find("input_artifact_keys"), std::string::npos);
  // The match includes the space after the colon, so it relies on the pretty-printed form of the
  // manifest.
  EXPECT_NE(text.find("\"kind\": \"Derived\""), std::string::npos);
  EXPECT_EQ(json::from_str<QmgathManifest>(text), first.manifest);

  // A chain names the first derived store as its parent.
  const PrestackStoreHandle second =
      materialize_gather_processing_store(dir / "a.qmgath", dir / "b.qmgath", nmo_and_mutes());
  const auto& l2 = *second.manifest.volume.processing_lineage;
  EXPECT_EQ(l2.parent_store, dir / "a.qmgath");
  EXPECT_EQ(l2.parent_store_id, v.store_id);
  EXPECT_NE(second.manifest.volume.store_id, v.store_id);
  // Both runs use the same pipeline, so the keys can differ through the input alone. Equal keys
  // would let the once-processed and twice-processed data pass for the same artifact.
  EXPECT_NE(l2.artifact_key, l.artifact_key);
}

// An existing directory counts as taken even though it holds no manifest and is no store.
TEST(GatherProcessingStoreTest, ExistingOutputRootIsRefusedBeforeAnyGatherIsRead) {
  ScratchDir dir;
  const fs::path input = write_input_store(dir / "in.qmgath");
  const fs::path output = dir / "out.qmgath";
  fs::create_directories(output);
  // A marker file: its content and the entry count of 1 checked below show that the refused run
  // neither replaced nor added anything.
  quarvel_platform::fs::write_file(output / "keep.txt", "mine");
  int calls = 0;
  const SeismicStoreError e = error_from([&] {
    materialize_gather_processing_store_with_progress(input, output, nmo_and_mutes(),
                                                      [&](std::uint64_t, std::uint64_t) { ++calls; });
  });
  EXPECT_EQ(e.kind(), SeismicStoreErrorKind::StoreAlreadyExists);
  EXPECT_EQ(e.text(), "store root already exists: " + output.string());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(read(output / "keep.txt"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(staging_path(output)));
}

// Takes one output root through successive failures and then a success. The order matters, because
// later runs meet the staging folder that earlier ones left.
TEST(GatherProcessingStoreTest, FailedRunsLeaveTheStagingFolderAndTheNextRunSucceeds) {
  ScratchDir dir;
  const fs::path input = write_input_store(dir / "in.qmgath");
  const fs::path output = dir / "out.qmgath";
  // Kept for the last check, which shows that neither failed nor successful runs changed the
  // input's manifest.
  const std::string input_manifest = read(input / "manifest.json");

  // The asset reference passes validation and fails on the first gather.
  EXPECT_EQ(testing::error_of([&] { materialize_gather_processing_store(input, output, asset_nmo()); }),
            "velocity asset references are not yet resolvable in the runtime kernel path: vel-01");
  EXPECT_FALSE(fs::exists(output));
  const fs::path staging = staging_path(output);
  // Without a manifest the leftover folder cannot be opened as a store, so partial amplitudes are
  // not mistaken for a result.
  EXPECT_FALSE(fs::exists(staging / "manifest.json"));
  const std::vector<float> zeros = testing::read_floats(staging / "amplitude.bin");
  // The staging amplitude file already has its full length of 5760 floats, all zero, because the
  // first gather failed before it was written.
  EXPECT_EQ(zeros, std::vector<float>(kInlines * kXlines * kOffsets.size() * kSamples, 0.0f));

  // A callback failing after the third gather: three processed gathers.
  const SeismicStoreError e = error_from([&] {
    materialize_gather_processing_store_with_progress(input, output, nmo_and_mutes(),
                                                      [](std::uint64_t done, std::uint64_t) {
                                                        // The callback runs after the write, so throwing at
                                                        // 3 leaves exactly gathers 0 to 2 on disk.
                                                        if (done == 3) throw SeismicStoreError::message("stop at 3");
                                                      });
  });
  EXPECT_EQ(e.text(), "stop at 3");
  EXPECT_FALSE(fs::exists(output));
  std::vector<float> expected = expected_gathers(input, nmo_and_mutes());
  // Keeps the first 3 * 8 * 120 = 2880 values and zeroes the other 2880, which stand for the
  // gathers not reached.
  std::fill(expected.begin() + 3 * kOffsets.size() * kSamples, expected.end(), 0.0f);
  EXPECT_EQ(testing::read_floats(staging / "amplitude.bin"), expected);
  EXPECT_FALSE(fs::exists(staging / "manifest.json"));

  // A pipeline refused for the layout stops before anything is written.
  fs::remove_all(staging);
  // The empty braces make a pipeline with no operators. The staging folder was removed just above,
  // so its absence afterwards shows that validation came before the writer was created.
  EXPECT_EQ(testing::error_of([&] { materialize_gather_processing_store(input, output, {}); }),
            "gather processing pipeline must contain at least one gather operator");
  EXPECT_FALSE(fs::exists(staging));

  // The next valid run clears what an earlier one left.
  EXPECT_EQ(testing::error_of([&] { materialize_gather_processing_store(input, output, asset_nmo()); }),
            "velocity asset references are not yet resolvable in the runtime kernel path: vel-01");
  materialize_gather_processing_store(input, output, nmo_and_mutes());
  EXPECT_EQ(testing::read_floats(output / "amplitude.bin"), expected_gathers(input, nmo_and_mutes()));
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(read(input / "manifest.json"), input_manifest);
}

// Covers the refused request, the processed view and a kernel failure, and checks that the
// directory and the manifest stay as they were.
TEST(GatherProcessingStoreTest, Preview) {
  ScratchDir dir;
  const fs::path input = write_input_store(dir / "in.qmgath");
  const std::string manifest = read(input / "manifest.json");
  // Ordinal 1 is valid for six gathers, so the dataset id is the one thing wrong with this
  // request.
  const ops::GatherRequest wrong{domain::DatasetId{"other.qmgath"}, ops::OrdinalSelector{1}};
  const SeismicStoreError e = error_from([&] { preview_gather_processing_view(input, wrong, nmo_and_mutes()); });
  EXPECT_EQ(e.kind(), SeismicStoreErrorKind::DatasetIdMismatch);
  EXPECT_EQ(e.text(), "section request dataset mismatch: expected other.qmgath, found in.qmgath");
  EXPECT_EQ(read(input / "manifest.json"), manifest);
  // The input store is still the single entry in the scratch directory, so the refused preview
  // created neither an output nor a staging folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Inline 101 and crossline 202 each sit at position 1 of their axis, giving linear index 1 * 3 +
  // 1 = 4.
  const ops::GatherRequest request{domain::DatasetId{"in.qmgath"}, ops::InlineXlineSelector{101, 202}};
  const views::GatherPreviewView view = preview_gather_processing_view(input, request, nmo_and_mutes());
  EXPECT_TRUE(view.preview_ready);
  EXPECT_EQ(view.processing_label, "nmo_correction__stretch_mute__offset_mute");
  const std::vector<float> all = expected_gathers(input, nmo_and_mutes());
  const std::size_t stride = kOffsets.size() * kSamples;
  // Cuts gather 4, the values from 3840 up to but not including 4800, out of the full expected
  // run.
  const std::vector<float> gather_4(all.begin() + 4 * stride, all.begin() + 5 * stride);
  EXPECT_EQ(view.gather.amplitudes_f32le.values, gather_4);
  EXPECT_EQ(view.gather.traces, kOffsets.size());
  EXPECT_EQ(view.gather.dataset_id, domain::DatasetId{"in.qmgath"});
  EXPECT_EQ(read(input / "manifest.json"), manifest);

  // The kernels' failures pass through.
  EXPECT_EQ(testing::error_of([&] { preview_gather_processing_view(input, request, asset_nmo()); }),
            "velocity asset references are not yet resolvable in the runtime kernel path: vel-01");
}

TEST(GatherProcessingStoreTest, Labels) {
  // Builds a pipeline from a name, an optional two-step trace-local prefix and the gather
  // operations. An absent name and an empty one stay distinct, so both can be tried.
  auto named = [](std::optional<std::string> name, bool prefix, std::vector<tl::GatherProcessingOperation> ops) {
    tl::GatherProcessingPipeline p;
    p.name = std::move(name);
    if (prefix) {
      p.trace_local_pipeline.emplace();
      p.trace_local_pipeline->steps.push_back({tl::AgcRms{250}});
      p.trace_local_pipeline->steps.push_back({tl::Envelope{}});
    }
    p.operations = std::move(ops);
    return p;
  };
  const models::VelocityFunctionSource v = models::ConstantVelocity{2000};
  struct Case {
    tl::GatherProcessingPipeline pipeline;
    std::string expected;
  };
  // A name is trimmed before it is judged: " Mute " gives "Mute", while three spaces count as no
  // name and fall back to the ids. Prefix ids come before gather ids, and the fixed text appears
  // when there are neither. Some of these pipelines would be refused by a run, but the label does
  // not validate.
  const Case cases[] = {
      {named(std::nullopt, false, {tl::NmoCorrection{v}, tl::StretchMute{v, 0.5f}}), "nmo_correction__stretch_mute"},
      {named(" Mute ", false, {tl::OffsetMute{0, std::nullopt}}), "Mute"},
      {named("   ", false, {tl::OffsetMute{0, std::nullopt}}), "offset_mute"},
      {named("", false, {}), "gather-processing"},
      {named(std::nullopt, false, {}), "gather-processing"},
      {named("  ", true, {tl::OffsetMute{0, std::nullopt}}), "agc_rms__envelope__offset_mute"},
      {named(std::nullopt, true, {}), "agc_rms__envelope"},
  };
  for (const auto& c : cases) EXPECT_EQ(gather_pipeline_label(c.pipeline), c.expected);
}

}  // namespace gather_processing_store_test
}  // namespace
}  // namespace quarvel_seismic_runtime::prestack_store
