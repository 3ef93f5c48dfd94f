// SEG-Y post-stack import of complete grids: the store written from the
// segyio fixtures against the samples segyio wrote, the records it carries,
// the options, and the refusals with their texts.

#include "quarvel_seismic_runtime/ingest/segy.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_io/reader/header_field.hpp"
#include "quarvel_seismic_runtime/ingest/ingest_test_support.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::ingest {
namespace {

namespace fsys = std::filesystem;
namespace domain = quarvel_seismic::contracts::domain;
namespace sio = quarvel_seismic_io;
using testing::as_values;
using testing::expected_bytes;
using testing::ScratchDir;
using testing::segy_fixture;
using testing::store_error;
using Availability = domain::SurveySpatialAvailability;

std::vector<float> expected_cube(const std::string& name) {
  return as_values<float>(expected_bytes(name, ".cube.f32"));
}

TEST(SegyIngest, CompleteGridImportsWithEveryTraceInItsCell) {
  ScratchDir dir;
  for (const std::string name : {"main_big", "main_little"}) {
    const fsys::path root = dir / name;
    const fsys::path source = segy_fixture(name);
    store::StoreHandle handle = ingest_segy(source, root, {});
    EXPECT_EQ(handle.root, root);
    const metadata::VolumeMetadata& v = handle.manifest.volume;
    EXPECT_EQ(v.kind, metadata::DatasetKind::Source);
    EXPECT_EQ(v.created_by, "quarvel-seismic-runtime-0.1.0");
    EXPECT_FALSE(v.store_id.empty());
    EXPECT_EQ(v.shape, (Shape3{3, 4, 6}));
    EXPECT_EQ(v.axes.ilines, (std::vector<double>{10, 11, 12}));
    EXPECT_EQ(v.axes.xlines, (std::vector<double>{20, 22, 24, 26}));
    EXPECT_EQ(v.axes.sample_axis_ms, (std::vector<float>{0, 4, 8, 12, 16, 20}));
    EXPECT_EQ(v.axes.sample_axis_unit, "ms");
    EXPECT_FALSE(v.processing_lineage);

    const metadata::SourceIdentity& s = v.source;
    EXPECT_EQ(s.source_path, source);
    EXPECT_EQ(s.file_size, fsys::file_size(source));
    EXPECT_EQ(s.trace_count, 12u);
    EXPECT_EQ(s.samples_per_trace, 6u);
    EXPECT_EQ(s.sample_interval_us, 4000);
    EXPECT_EQ(s.sample_format_code, 5);
    EXPECT_EQ(s.sample_data_fidelity, metadata::segy_sample_data_fidelity(5));
    EXPECT_EQ(s.endianness, name == "main_big" ? "big" : "little");
    EXPECT_EQ(s.extended_textual_headers, 2);
    EXPECT_EQ(s.geometry.inline_field, (metadata::HeaderFieldSpec{"INLINE_3D", 189, "I32"}));
    EXPECT_EQ(s.geometry.crossline_field, (metadata::HeaderFieldSpec{"CROSSLINE_3D", 193, "I32"}));
    EXPECT_FALSE(s.geometry.third_axis_field);
    EXPECT_FALSE(s.regularization);

    ASSERT_TRUE(v.spatial);
    const auto& sp = *v.spatial;
    ASSERT_TRUE(sp.grid_transform);
    EXPECT_EQ(sp.grid_transform->origin, (domain::ProjectedPoint2{1000, 2000}));
    EXPECT_EQ(sp.grid_transform->inline_basis, (domain::ProjectedVector2{25, 0}));
    EXPECT_EQ(sp.grid_transform->xline_basis, (domain::ProjectedVector2{0, 12.5}));
    ASSERT_TRUE(sp.footprint);
    EXPECT_EQ(sp.footprint->exterior, (std::vector<domain::ProjectedPoint2>{
                                          {1000, 2000}, {1050, 2000}, {1050, 2037.5}, {1000, 2037.5}, {1000, 2000}}));
    EXPECT_EQ(sp.availability, Availability::Partial);
    EXPECT_EQ(sp.notes, (std::vector<std::string>{
                            "survey map geometry was derived from CDP_X/CDP_Y trace headers with SCALCO applied",
                            "coordinate reference system identity remains unresolved because SEG-Y ingest does not "
                            "yet capture a canonical CRS identifier"}));
    const domain::CoordinateReferenceDescriptor length{std::nullopt, std::nullopt, std::nullopt, "length"};
    EXPECT_EQ(sp.coordinate_reference, length);
    ASSERT_TRUE(v.coordinate_reference_binding);
    EXPECT_EQ(*v.coordinate_reference_binding,
              (domain::CoordinateReferenceBinding{length, length, domain::CoordinateReferenceSource::Header, {}}));
    ASSERT_TRUE(v.segy_export);
    EXPECT_FALSE(v.segy_export->contains_synthetic_traces);

    // The samples, read back through the store reader.
    auto reader = storage::qmvol::QmvolReader::open(root);
    EXPECT_EQ(storage::read_dense_volume(reader).values, expected_cube(name));
    EXPECT_FALSE(storage::read_dense_occupancy(reader));
    EXPECT_FALSE(fsys::exists(root / "occupancy.bin"));
  }
  // Both byte orders hold the same amplitudes.
  EXPECT_EQ(expected_cube("main_big"), expected_cube("main_little"));
}

TEST(SegyIngest, TheManifestPrintsTheFitsDigits) {
  ScratchDir dir;
  ingest_segy(segy_fixture("main_big"), dir / "store", {});
  const std::string text = quarvel_platform::fs::read_file(dir / "store" / "manifest.json");
  EXPECT_NE(text.find("\"origin\": {\n          \"x\": 1000.0,\n          \"y\": 2000.0\n        }"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\"xline_basis\": {\n          \"x\": 0.0,\n          \"y\": 12.5\n        }"),
            std::string::npos);
}

TEST(SegyIngest, EveryImportGetsItsOwnStoreId) {
  ScratchDir dir;
  auto a = ingest_segy(segy_fixture("main_big"), dir / "a", {});
  auto b = ingest_segy(segy_fixture("main_big"), dir / "b", {});
  EXPECT_NE(a.manifest.volume.store_id, b.manifest.volume.store_id);
}

TEST(SegyIngest, InMemoryLoadAndTheCubeFormGiveTheSameVolume) {
  SourceVolume v = load_source_volume_with_options(segy_fixture("main_big"), {});
  EXPECT_EQ(v.data.shape, (Shape3{3, 4, 6}));
  EXPECT_EQ(v.data.values, expected_cube("main_big"));
  EXPECT_FALSE(v.occupancy);
  ASSERT_TRUE(v.spatial);
  EXPECT_EQ(v.spatial->availability, Availability::Partial);

  // Called directly with a third axis the cube is assembled; one offset.
  IngestOptions with_offset;
  with_offset.geometry.third_axis_field = sio::reader::OFFSET;
  OpenedSurvey s = open_survey(segy_fixture("main_big"), with_offset);
  SourceVolume cube =
      load_dense_regular_poststack(segy_fixture("main_big"), s.summary, s.reader, s.report, std::nullopt, std::nullopt);
  EXPECT_EQ(cube.data.values, expected_cube("main_big"));
  EXPECT_EQ(cube.source.geometry.third_axis_field, (metadata::HeaderFieldSpec{"OFFSET", 37, "I32"}));

  OpenedSurvey pre = open_survey(segy_fixture("prestack_2_offsets"), with_offset);
  EXPECT_EQ(store_error([&] {
              load_dense_regular_poststack(segy_fixture("prestack_2_offsets"), pre.summary, pre.reader, pre.report,
                                           std::nullopt, std::nullopt);
            }).text(),
            "only post-stack cubes are supported in v1; found 2 offsets");
}

TEST(SegyIngest, RefusalsCarryTheirTextsAndCreateNothing) {
  ScratchDir dir;
  auto options_with_third_axis = [](HeaderField f) {
    IngestOptions o;
    o.geometry.third_axis_field = f;
    return o;
  };
  IngestOptions reject;
  reject.sparse_survey_policy = SparseSurveyPolicy::reject();
  const std::string prestack =
      "prestack ingest requires ingest_prestack_offset_segy; generic ingest_segy remains post-stack-only, resolved "
      "layout ";
  const std::string geometry = "unsupported survey geometry for dense post-stack ingest: ";
  struct Case {
    const char* fixture;
    IngestOptions options;
    std::string message;
  };
  const Case cases[] = {
      {"main_big", options_with_third_axis(sio::reader::OFFSET), prestack + "PreStack3DOffset"},
      {"main_big", options_with_third_axis(sio::reader::CDP_X), prestack + "PreStack3DUnknownAxis"},
      {"prestack_2_offsets", options_with_third_axis(sio::reader::OFFSET), prestack + "PreStack3DOffset"},
      {"sparse_3x3", reject,
       geometry + "classification=RegularSparse, observed=8, expected=9, missing_bins=1, duplicate_coordinates=0"},
      {"duplicate",
       {},
       geometry + "classification=DuplicateCoordinates, observed=13, expected=12, missing_bins=0, "
                  "duplicate_coordinates=1"},
      {"ambiguous",
       {},
       geometry + "classification=AmbiguousMapping, observed=12, expected=12, missing_bins=1, duplicate_coordinates=1"},
  };
  for (const Case& c : cases) {
    const fsys::path root = dir / "store";
    EXPECT_EQ(store_error([&] { ingest_segy(segy_fixture(c.fixture), root, c.options); }).text(), c.message)
        << c.fixture;
    EXPECT_FALSE(fsys::exists(root));
    EXPECT_FALSE(fsys::exists(dir / "store.qmvol.tmp"));
  }
  // A file without traces cannot be opened, so NonCartesian is refused on the
  // path choice itself.
  GeometryReport empty;
  EXPECT_EQ(empty.classification, GeometryClassification::NonCartesian);
  EXPECT_EQ(store_error([&] { choose_ingest_path(empty, {}); }).text(),
            geometry + "classification=NonCartesian, observed=0, expected=0, missing_bins=0, duplicate_coordinates=0");
  GeometryReport sparse;
  sparse.classification = GeometryClassification::RegularSparse;
  EXPECT_EQ(choose_ingest_path(sparse, {}), IngestPath::StreamedSparse);
  EXPECT_EQ(store_error([&] { choose_ingest_path(sparse, SparseSurveyPolicy::reject()); }).kind(),
            SeismicStoreErrorKind::UnsupportedSurveyGeometry);
  sparse.classification = GeometryClassification::RegularDense;
  EXPECT_EQ(choose_ingest_path(sparse, SparseSurveyPolicy::reject()), IngestPath::DenseInMemory);

  // Failures of the SEG-Y layers keep their kinds; an existing root is refused.
  EXPECT_EQ(store_error([&] { ingest_segy(dir / "missing.sgy", dir / "x", {}); }).kind(),
            SeismicStoreErrorKind::SeisIoInspect);
  fsys::create_directory(dir / "taken");
  EXPECT_EQ(store_error([&] { ingest_segy(segy_fixture("main_big"), dir / "taken", {}); }).text(),
            "store root already exists: " + (dir / "taken").string());
}

TEST(SegyIngest, RequestedTileShapesAreClampedNotForced) {
  EXPECT_EQ(resolve_chunk_shape({0, 0, 0}, {100, 200, 50}),
            storage::qmvol::recommended_qmvol_tile_shape({100, 200, 50}, 4));
  EXPECT_EQ(resolve_chunk_shape({64, 0, 0}, {100, 200, 50}), (Shape3{64, 1, 1}));
  EXPECT_EQ(resolve_chunk_shape({500, 500, 500}, {100, 200, 50}), (Shape3{100, 200, 50}));
  EXPECT_EQ(resolve_chunk_shape({2, 3, 0}, {0, 0, 0}), (Shape3{1, 1, 1}));
  // A sample entry below the sample count reaches the writer, which refuses it.
  ScratchDir dir;
  IngestOptions o;
  o.chunk_shape = {2, 0, 0};
  EXPECT_EQ(store_error([&] { ingest_segy(segy_fixture("main_big"), dir / "s", o); }).text(),
            "qmvol tiles must span the full sample axis");
  o.chunk_shape = {2, 2, 6};
  auto handle = ingest_segy(segy_fixture("main_big"), dir / "t", o);
  EXPECT_EQ(handle.manifest.tile_shape, (Shape3{2, 2, 6}));
  auto reader = storage::qmvol::QmvolReader::open(dir / "t");
  EXPECT_EQ(storage::read_dense_volume(reader).values, expected_cube("main_big"));
}

TEST(SegyIngest, DefaultsAndLabels) {
  IngestOptions o;
  EXPECT_EQ(o.geometry.header_mapping, HeaderMapping{});
  EXPECT_FALSE(o.geometry.third_axis_field);
  EXPECT_EQ(o.sparse_survey_policy.kind, SparseSurveyPolicy::Kind::RegularizeToDense);
  EXPECT_EQ(o.sparse_survey_policy.fill_value, 0.0f);
  EXPECT_EQ(o.chunk_shape, (Shape3{0, 0, 0}));
  EXPECT_FALSE(o.lenient);
  using C = GeometryClassification;
  const std::pair<C, std::string_view> labels[] = {{C::RegularDense, "regular_dense"},
                                                   {C::RegularSparse, "regular_sparse"},
                                                   {C::DuplicateCoordinates, "duplicate_coordinates"},
                                                   {C::NonCartesian, "non_cartesian"},
                                                   {C::AmbiguousMapping, "ambiguous_mapping"}};
  for (auto [c, label] : labels) EXPECT_EQ(geometry_classification_label(c), label);
  EXPECT_EQ(header_field_spec(sio::reader::TRACE_SAMPLE_COUNT),
            (metadata::HeaderFieldSpec{"TRACE_SAMPLE_COUNT", 115, "I16"}));
  const std::int64_t values[] = {104, 100, 102};
  auto lookup = index_lookup(values);
  EXPECT_EQ(lookup.at(104), 0u);
  EXPECT_EQ(lookup.at(102), 2u);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::ingest
