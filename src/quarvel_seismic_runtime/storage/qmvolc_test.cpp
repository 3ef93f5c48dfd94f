/*
 * Checks manifest validation and inspection against one known good manifest that each case alters.
 * The validation table pairs an edit with the exact error text, which also fixes which check wins
 * when several fail. The inspection test writes manifests to a scratch directory and covers
 * optional and missing keys, the version upgrade and the kind of error raised for each failure.
 */
#include "quarvel_seismic_runtime/storage/qmvolc.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::storage::qmvolc {
namespace {

namespace json = quarvel_platform::json;
using testing::error_of;
using testing::ScratchDir;

QmvolcManifest valid() { return testing::example_qmvolc_manifest(); }

TEST(QmvolcManifestTest, ValidationInOrder) {
  using Edit = std::function<void(QmvolcManifest&)>;
  // An empty message means that no error is expected. Each row edits its own fresh manifest, so
  // rows can't affect one another.
  const struct {
    const char* name;
    Edit edit;
    std::string message;
  } cases[] = {
      {"valid", [](QmvolcManifest&) {}, ""},
      {"a compression level", [](QmvolcManifest& m) { m.amplitude_encoding.compression_level = 9; }, ""},
      {"byte count for sample count", [](QmvolcManifest& m) { m.amplitude_tile_sample_count = 3200; },
       "qmvolc amplitude tile sample count mismatch: expected 800, found 3200"},
      {"tile count", [](QmvolcManifest& m) { m.tile_count = 5; }, "qmvolc tile count mismatch: expected 6, found 5"},
      {"lossy first",
       [](QmvolcManifest& m) {
         // Three fields are wrong at once, yet only the lossless message may appear, since that
         // check runs first.
         m.amplitude_encoding.lossless = false;
         m.amplitude_encoding.codec = "zfp";
         m.amplitude_encoding.compressor = "zstd";
       },
       "qmvolc only supports lossless amplitude encoding"},
      {"codec", [](QmvolcManifest& m) { m.amplitude_encoding.codec = "zfp"; }, "unsupported qmvolc codec family: zfp"},
      {"compressor case", [](QmvolcManifest& m) { m.amplitude_encoding.compressor = "LZ4"; },
       "unsupported qmvolc compressor: LZ4"},
      {"two filters",
       [](QmvolcManifest& m) {
         // The accepted filter is present and in first place; the list is still refused because
         // its length isn't 1.
         m.amplitude_encoding.filters = {"bitshuffle_g8", "delta"};
       },
       R"(unsupported qmvolc filters: ["bitshuffle_g8", "delta"])"},
      {"no filter", [](QmvolcManifest& m) { m.amplitude_encoding.filters.clear(); }, "unsupported qmvolc filters: []"},
      {"the qmvol marker", [](QmvolcManifest& m) { m.format = "qmvol"; }, "unsupported qmvolc format marker: qmvol"},
  };
  for (const auto& c : cases) {
    QmvolcManifest m = valid();
    c.edit(m);
    EXPECT_EQ(error_of([&] { validate_manifest(m); }), c.message) << c.name;
  }
}

TEST(QmvolcManifestTest, InspectionReadsAndNeverWrites) {
  ScratchDir dir;
  const auto path = dir / "manifest.json";
  // Written by hand: compression_level absent, then null.
  std::string text = json::to_pretty(valid());
  // Starts with the line break and ends with the comma, so cutting it out removes the whole entry
  // and leaves valid JSON.
  const std::string line = "\n    \"compression_level\": null,";
  const auto at = text.find(line);
  // Stops the test here if the printed layout differs, because the cut below would otherwise use
  // npos as a position.
  ASSERT_NE(at, std::string::npos) << text;
  const std::string without = text.substr(0, at) + text.substr(at + line.size());
  quarvel_platform::fs::write_file(path, without);
  auto [m, changed] = inspect_qmvolc_manifest(path);
  EXPECT_FALSE(changed);
  EXPECT_EQ(m, valid());
  // The uncut text holds an explicit null, which must parse to the same manifest as the absent
  // key.
  quarvel_platform::fs::write_file(path, text);
  EXPECT_EQ(inspect_qmvolc_manifest(path).first, valid());

  // Version 0: upgraded in memory, the file still says 0.
  QmvolcManifest old = valid();
  old.version = 0;
  const std::string old_text = json::to_pretty(old);
  quarvel_platform::fs::write_file(path, old_text);
  auto [upgraded, upgraded_changed] = inspect_qmvolc_manifest(path);
  EXPECT_EQ(upgraded.version, 1u);
  EXPECT_TRUE(upgraded_changed);
  // Comparing the whole text catches any rewrite, not just a changed version number.
  EXPECT_EQ(quarvel_platform::fs::read_file(path), old_text);

  // Missing required keys are Json errors; a missing file an Io error.
  for (const char* key : {"\"amplitude_encoding\"", "\"tile_count\""}) {
    // Parsed anew from the full text on each pass, so exactly one key is missing at a time.
    auto v = json::parse(text);
    auto& members = v.members();
    // The loop's keys carry their JSON quotes while mem.key doesn't, so quotes are added before
    // comparing.
    std::erase_if(members, [&](const auto& mem) { return "\"" + mem.key + "\"" == key; });
    quarvel_platform::fs::write_file(path, json::to_pretty(v));
    try {
      (void)inspect_qmvolc_manifest(path);
      // Reached only when inspection accepts the manifest without the key.
      ADD_FAILURE() << key;
    } catch (const SeismicStoreError& e) {
      EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Json) << key;
    }
  }
  try {
    (void)inspect_qmvolc_manifest(dir / "none.json");
    ADD_FAILURE();
  } catch (const SeismicStoreError& e) {
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Io);
  }
  // A failed validation passes its message through.
  QmvolcManifest bad = valid();
  // The file parses cleanly with 5 tiles, so the mismatch can only surface in the validation step.
  bad.tile_count = 5;
  quarvel_platform::fs::write_file(path, json::to_pretty(bad));
  EXPECT_EQ(error_of([&] { (void)inspect_qmvolc_manifest(path); }), "qmvolc tile count mismatch: expected 6, found 5");
}

}  // namespace
}  // namespace quarvel_seismic_runtime::storage::qmvolc
