/*
 * Exercises describing, checking by extent, writing and reading of seismic metadata on small
 * stores written into scratch folders. Expected descriptors and manifests come from opening the
 * same store through the runtime's handles, so the tests compare two routes to one answer. Several
 * tests edit JSON as text, which ties them to the writer's field order and spacing. Failures are
 * compared by their message, so the wording of the errors is pinned as well.
 */
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project/seismic/seismic_assets_test_support.hpp"
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_project::project {
namespace {
namespace seismic_asset_metadata_test {

namespace json = quarvel_platform::json;
namespace rt = quarvel_seismic_runtime;
using testing::scratch_dir;

std::string error_of(const std::function<void()>& f) { return testing::error_text(f); }

TEST(SeismicAssetMetadata, DescribesVolumeAndGatherStoresAsTheirHandlesReport) {
  auto dir = scratch_dir();
  testing::write_volume_store(dir / "cube.qmvol", 5, 4, 30);
  testing::write_gather_store(dir / "gathers.qmgath", 3, 2, 4, 20);

  SeismicAssetMetadata volume = describe_project_seismic_store(dir / "cube.qmvol");
  // Opening the store separately gives an independent expectation for the descriptor and the
  // manifest.
  auto volume_handle = rt::store::open_store(dir / "cube.qmvol");
  EXPECT_EQ(volume.descriptor, volume_handle.volume_descriptor());
  EXPECT_EQ(volume.family, quarvel_seismic::SeismicAssetFamily::Volume);
  EXPECT_EQ(volume.trace_data_descriptor.layout, quarvel_seismic::SeismicLayout::PostStack3D);
  // Must be an ASSERT: std::get<0> below throws if the variant holds a gather manifest.
  ASSERT_FALSE(volume.store.is_prestack());
  EXPECT_EQ(std::get<0>(volume.store.value), volume_handle.manifest);
  EXPECT_EQ(seismic_store_media_type(volume.store), "application/vnd.quarvel.qmvol");

  SeismicAssetMetadata gathers = describe_project_seismic_store(dir / "gathers.qmgath");
  auto gather_handle = rt::prestack_store::open_prestack_store(dir / "gathers.qmgath");
  EXPECT_EQ(gathers.descriptor, gather_handle.volume_descriptor());
  EXPECT_EQ(gathers.family, quarvel_seismic::SeismicAssetFamily::TraceSet);
  ASSERT_TRUE(gathers.store.is_prestack());
  EXPECT_EQ(std::get<1>(gathers.store.value), gather_handle.manifest);
  EXPECT_EQ(seismic_store_media_type(gathers.store), "application/vnd.quarvel.qmgath");

  // The written document reads back whole, the store manifest by its keys.
  fs::create_directories(dir / "pkg");
  // Both documents go to the same file in turn, so the second pass also shows that a write
  // replaces what was there.
  for (const auto* m : {&volume, &gathers}) {
    write_seismic_asset_metadata(dir / "pkg", *m);
    EXPECT_EQ(read_seismic_asset_metadata(dir / "pkg"), *m);
  }
  // A volume's document is read straight from its text (a large survey's
  // axes then cost no tree); a gather's is left to the tree.
  const std::string volume_text = quarvel_core::pretty_json(volume);
  // The try form reports a declined text as an empty result, which makes visible which route was
  // taken. The ordinary read would hide that by falling back to the tree.
  const auto direct = json::try_from_str_fast<SeismicAssetMetadata>(volume_text);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(*direct, json::from_str<SeismicAssetMetadata>(volume_text));
  EXPECT_FALSE(json::try_from_str_fast<SeismicAssetMetadata>(quarvel_core::pretty_json(gathers)).has_value());
}

TEST(SeismicAssetMetadata, ExtentCountsTracesNotSamples) {
  auto dir = scratch_dir();
  // 100 by 80 traces give the 8000 rows expected below. The 500 samples show only in the axis end:
  // 499 steps of 4 make 1996.
  testing::write_volume_store(dir / "big.qmvol", 100, 80, 500);
  auto extent = seismic_asset_extent(describe_project_seismic_store(dir / "big.qmvol"));
  EXPECT_EQ(extent.index_kind, quarvel_core::asset::IndexKind::Time);
  EXPECT_EQ(extent.start, std::optional<double>(0.0));
  EXPECT_EQ(extent.stop, std::optional<double>(1996.0));
  EXPECT_EQ(extent.row_count, std::optional<std::uint64_t>(8000));
}

TEST(SeismicAssetMetadata, DescribeFailureCarriesBothOpenErrors) {
  auto dir = scratch_dir();
  fs::create_directories(dir / "empty");
  const std::string where = (dir / "empty").string();
  // Both attempts look for the same manifest.json, so the two halves of the message are identical
  // here.
  EXPECT_EQ(error_of([&] { describe_project_seismic_store(dir / "empty"); }),
            fmt::format("Storage error: failed to describe seismic store '{0}': volume error: store manifest missing "
                        "at {0}/manifest.json; prestack error: store manifest missing at {0}/manifest.json",
                        where));
  // A manifest of neither kind: the volume and the gather reading each fail.
  testing::write_text(dir / "empty/manifest.json", R"({"format":"other"})");
  // Goes through the inspecting call, so the failure text is covered for the read-only mode too.
  // Each reader stops at the absent version key, although a format is given.
  std::string text = error_of([&] { inspect_project_seismic_store(dir / "empty"); });
  EXPECT_NE(text.find("volume error: missing field `version`"), std::string::npos) << text;
  EXPECT_NE(text.find("; prestack error: missing field `version`"), std::string::npos) << text;
}

TEST(SeismicAssetMetadata, AnOlderVolumeManifestIsUpgradedOnlyWhenDescribingMayWrite) {
  auto dir = scratch_dir();
  testing::write_volume_store(dir / "old.qmvol", 3, 3, 10);
  const fs::path manifest = dir / "old.qmvol/manifest.json";
  std::string text = testing::read_text(manifest);
  // Relies on the pretty-printed form with a space after the colon. The match is 12 characters
  // long, so the replacement changes only the digit.
  const auto at = text.find("\"version\": 2");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 12, "\"version\": 1");
  testing::write_text(manifest, text);

  // Inspection has to come before describing, because describing rewrites the manifest and there
  // would be no old file left to compare.
  SeismicAssetMetadata inspected = inspect_project_seismic_store(dir / "old.qmvol");
  EXPECT_EQ(testing::read_text(manifest), text);
  // The file still says 1 while the returned manifest says 2, so the upgrade took place in memory.
  EXPECT_EQ(std::get<0>(inspected.store.value).version, 2u);
  // Both modes return the same metadata; the difference is on disk, as the next line shows.
  EXPECT_EQ(describe_project_seismic_store(dir / "old.qmvol"), inspected);
  EXPECT_NE(testing::read_text(manifest), text);
}

// The store object of a document, in place of a valid one.
std::string with_store(const SeismicAssetMetadata& m, const std::string& store) {
  std::string doc = json::to_compact(m);
  // Works because store is the last field of the record: everything from its comma onward is cut
  // off, then the new object and the closing brace are added.
  const auto at = doc.find(",\"store\":");
  return doc.substr(0, at) + ",\"store\":" + store + "}";
}

TEST(SeismicAssetMetadata, ReadsTheStoreManifestByItsKeys) {
  auto dir = scratch_dir();
  testing::write_volume_store(dir / "cube.qmvol", 2, 2, 5);
  testing::write_gather_store(dir / "g.qmgath", 2, 2, 2, 5);
  const auto volume = describe_project_seismic_store(dir / "cube.qmvol");
  const auto gathers = describe_project_seismic_store(dir / "g.qmgath");
  const std::string volume_store = json::to_compact(std::get<0>(volume.store.value));
  const std::string gather_store = json::to_compact(std::get<1>(gathers.store.value));
  const fs::path file = dir / "pkg/metadata.json";
  // Each call overwrites the one metadata file, so the cases do not depend on one another.
  auto read_doc = [&](const std::string& doc) {
    testing::write_text(file, doc);
    return read_seismic_asset_metadata(dir / "pkg");
  };

  // Family and descriptor are deliberately of the other kind here and in the next line, which
  // shows that the store's own keys alone decide.
  EXPECT_FALSE(read_doc(with_store(gathers, volume_store)).store.is_prestack());
  EXPECT_TRUE(read_doc(with_store(volume, gather_store)).store.is_prestack());
  // An object with both key sets is a volume manifest.
  std::string both = volume_store.substr(0, volume_store.size() - 1) +
                     R"(,"layout":"pre_stack3_d_offset","gather_axis_kind":"offset","gather_axis_values":[1.0],)"
                     R"("amplitude_trace_bytes":20})";
  // The closing brace of the volume object was cut off and the gather keys appended, so the volume
  // keys are all still present.
  EXPECT_FALSE(read_doc(with_store(volume, both)).store.is_prestack());
  // A volume manifest may leave out its occupancy tile size.
  std::string no_occupancy = volume_store;
  // The 28 characters are the comma, the key, the colon and null. Taking the comma along keeps the
  // rest valid JSON.
  no_occupancy.replace(no_occupancy.find(",\"occupancy_tile_bytes\":null"), 28, "");
  EXPECT_FALSE(read_doc(with_store(volume, no_occupancy)).store.is_prestack());

  const std::string prefix = fmt::format("Storage error: failed to parse seismic asset metadata '{}': ", file.string());
  struct Case {
    std::string doc;
    std::string expected_start;
  };
  const std::string doc = json::to_compact(volume);
  // The cases are a store that fits neither kind, a document with only a family, one with the
  // trace data cut out between two commas, and one that gives the family twice.
  const Case refused[] = {
      {with_store(volume, R"({"format":"qmvol","version":2})"),
       prefix + "data did not match any variant of untagged enum SeismicStoreManifest"},
      {R"({"family":"Volume"})", prefix + "missing field `descriptor`"},
      {doc.substr(0, doc.find(",\"trace_data_descriptor\"")) + doc.substr(doc.find(",\"store\"")),
       prefix + "missing field `trace_data_descriptor`"},
      {"{\"family\":\"Volume\"," + doc.substr(1), prefix + "duplicate field `family`"},
  };
  for (const auto& c : refused) {
    std::string text = error_of([&] { read_doc(c.doc); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and whatever follows the expected text is left open.
    EXPECT_EQ(text.rfind(c.expected_start, 0), 0u) << text;
  }
  // The array form: all four values, or an error naming the record's length.
  std::string array =
      "[\"Volume\"," + json::to_compact(volume.descriptor) + "," + json::to_compact(volume.trace_data_descriptor) + "]";
  // Three values, with the store missing, so the array is one short of the record's four fields.
  std::string text = error_of([&] { read_doc(array); });
  EXPECT_NE(text.find("struct SeismicAssetMetadata with 4 elements"), std::string::npos) << text;
  // Adding the store as the fourth value completes the array. The values have no keys, so they
  // must follow the field order of the record.
  EXPECT_EQ(read_doc(array.substr(0, array.size() - 1) + "," + volume_store + "]"), volume);
  // Keys it does not know are ignored.
  EXPECT_EQ(read_doc("{\"extra\":[1,2]," + doc.substr(1)), volume);
}

TEST(SeismicAssetMetadata, MissingMetadataNamesTheFile) {
  auto dir = scratch_dir();
  // The pkg folder is never created, so the failure comes from reading the file and not from
  // parsing it.
  EXPECT_EQ(error_of([&] { read_seismic_asset_metadata(dir / "pkg"); }),
            fmt::format("Storage error: failed to read seismic asset metadata '{}/pkg/metadata.json': No such file "
                        "or directory (os error 2)",
                        dir.path().string()));
}

}  // namespace seismic_asset_metadata_test
}  // namespace
}  // namespace quarvel_project::project
