/*
 * Pins the JSON form of an asset manifest: its keys and their order, what is written as null, and
 * what the reader accepts or refuses. The tests share one fixture, held both as an object and as
 * its exact compact text, and check it in both directions. The reading test then cuts, inserts or
 * replaces pieces of that text by literal match, so a change to the written form must be followed
 * in those pieces too. File tests write into a scratch folder of their own.
 */
#include "quarvel_project/project_assets/asset_manifest.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"

namespace quarvel_project::project_assets {
namespace {

namespace json = quarvel_platform::json;
using quarvel_core::LasError;

// The ids given here and the values filled in by the shared helper must agree with kSampleCompact,
// since the first test compares the two character for character.
AssetManifest sample() {
  project::AssetCollectionRecord c{project::AssetCollectionId("collection_1"),
                                   project::WellboreId("wb_1"),
                                   project::AssetKind::Log,
                                   "Main",
                                   project::AssetId("logical_1"),
                                   project::AssetStatus::Bound};
  return project::testing::sample_manifest(c, project::AssetId("asset_1"), project::WellId("well_1"));
}

// The compact text of the sample, key for key.
const char* kSampleCompact =
    R"({"asset_kind":"Log","asset_schema_version":"0.1.0","logical_asset_id":"logical_1",)"
    R"("storage_asset_id":"asset_1","well_id":"well_1","wellbore_id":"wb_1","asset_collection_id":"collection_1",)"
    R"("source_artifacts":[],"provenance":{"source_path":"/data/well-a.las","original_filename":"well-a.las",)"
    R"("source_fingerprint":"abc123","imported_at_unix_seconds":1700000000},"diagnostics":[],)"
    R"("extents":{"index_kind":null,"start":null,"stop":null,"row_count":null},)"
    R"("bulk_data_descriptors":[{"relative_path":"metadata.json","media_type":"application/json","role":"metadata"},)"
    R"({"relative_path":"curves.parquet","media_type":"application/vnd.apache.parquet","role":"curve_samples"}],)"
    R"("reference_metadata":{"identifiers":{"primary_name":"Well A","uwi":null,"api":null,"operator_aliases":[]},)"
    R"("coordinate_reference":null,"vertical_datum":null,"depth_reference":"Unknown",)"
    R"("unit_system":{"depth_unit":null,"coordinate_unit":null,"pressure_unit":null}},)"
    R"("created_at_unix_seconds":1700000000,"imported_at_unix_seconds":1700000000,"supersedes":null,)"
    R"("derived_from":null,"curve_semantics":[],"compute_manifest":null})";

TEST(AssetManifest, WritesAllNineteenKeysInOrderWithNulls) {
  // The first check fixes key order and the explicit nulls; the second shows that reading those
  // nulls gives an equal object back.
  EXPECT_EQ(asset_manifest_compact_json(sample()), kSampleCompact);
  EXPECT_EQ(parse_asset_manifest(kSampleCompact), sample());
}

TEST(AssetManifest, PrettyFileAndCompactCatalogTextReadAlike) {
  auto dir = project::testing::scratch_dir();
  auto m = sample();
  // JSON has no number for NaN, so the stop comes back as an empty optional. NaN also never equals
  // itself, which is why the two parsed manifests are compared with each other below and not with
  // m.
  m.extents = {quarvel_core::asset::IndexKind::Depth, 100.5, std::nan(""), 12};
  m.supersedes = project::AssetId("asset_0");
  // Unknown is a stated value and has to stay distinct from the empty optional that null stands
  // for.
  m.reference_metadata.vertical_datum = VerticalDatum::Unknown;
  write_asset_manifest(dir.path(), m);
  std::string file = project::testing::read_text(dir / "asset_manifest.json");
  // The 25 characters are the brace line (2) and the first member line (23), enough to fix the
  // two-space indent and the space after the colon.
  EXPECT_EQ(file.substr(0, 25), "{\n  \"asset_kind\": \"Log\",\n");
  EXPECT_NE(file.back(), '\n');
  auto from_file = parse_asset_manifest(file);
  auto from_catalog = parse_asset_manifest(asset_manifest_compact_json(m));
  EXPECT_EQ(from_file, from_catalog);
  EXPECT_EQ(from_file.extents.stop, std::nullopt) << "NaN is written as null";
  EXPECT_EQ(from_file.reference_metadata.vertical_datum, VerticalDatum::Unknown);
  EXPECT_EQ(from_file.supersedes, project::AssetId("asset_0"));
}

// Fills parts that the sample leaves empty or null. No NaN is involved, so the parsed manifest can
// be compared with m directly.
TEST(AssetManifest, CurveSemanticsAndComputeManifestRoundTrip) {
  auto m = sample();
  quarvel_compute::semantics::CurveSemanticDescriptor gr;
  gr.curve_name = "GR";
  gr.original_mnemonic = "GR";
  gr.unit = "gAPI";
  gr.semantic_type = quarvel_compute::semantics::CurveSemanticType::GammaRay;
  m.curve_semantics = {gr};
  quarvel_compute::functions::ComputeExecutionManifest compute;
  compute.function_id = "log:vshale";
  compute.output_curve_name = "VSH";
  m.compute_manifest = compute;
  m.derived_from = project::AssetId("asset_source");
  std::string text = asset_manifest_compact_json(m);
  // Only the first keys of each nested object are matched as text; the comparison at the end
  // covers the remaining fields.
  EXPECT_NE(text.find(R"("curve_semantics":[{"curve_name":"GR","original_mnemonic":"GR","unit":"gAPI",)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("compute_manifest":{"function_id":"log:vshale",)"), std::string::npos) << text;
  EXPECT_EQ(parse_asset_manifest(text), m);
}

TEST(AssetManifest, WritingIntoAMissingFolderIsAnIoErrorAndCreatesNothing) {
  auto dir = project::testing::scratch_dir();
  try {
    // The writer has to leave folder creation to its caller. If it does not throw, FAIL returns
    // from the test body, so the check after the try block runs only once the error has been seen.
    write_asset_manifest(dir / "missing", sample());
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "I/O error: No such file or directory (os error 2)");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Returns a copy with the first occurrence of the fragment cut out. The fragment must include one
// neighbouring comma where needed, or the rest is not valid JSON. A fragment that is not found
// fails the expectation, and erase at npos then throws std::out_of_range, which ends the test.
std::string without(const std::string& text, const std::string& key_and_value) {
  std::string out = text;
  auto at = out.find(key_and_value);
  EXPECT_NE(at, std::string::npos) << key_and_value;
  out.erase(at, key_and_value.size());
  return out;
}

TEST(AssetManifest, ReadingRules) {
  const std::string full = kSampleCompact;
  // Optional keys may be left out.
  auto m = parse_asset_manifest(without(
      without(without(full, R"(,"curve_semantics":[])"), R"(,"compute_manifest":null)"), R"(,"supersedes":null)"));
  EXPECT_TRUE(m.curve_semantics.empty());
  EXPECT_EQ(m.supersedes, std::nullopt);
  // This leaves "extents":{}, so the object itself is present and only its members are absent.
  // Dropping the whole object is an error, as the first bad case shows.
  auto extents = parse_asset_manifest(without(full, R"("index_kind":null,"start":null,"stop":null,"row_count":null)"));
  EXPECT_EQ(extents.extents, AssetExtent{});
  auto ref =
      parse_asset_manifest(without(without(full, R"("coordinate_reference":null,)"), R"("vertical_datum":null,)"));
  EXPECT_EQ(ref.reference_metadata.vertical_datum, std::nullopt);
  // Unknown keys are ignored at every level.
  std::string extra = full;
  // Position 1 is just after the opening brace, so the new key comes first and carries its own
  // trailing comma. Its nested value makes the reader skip a whole subtree.
  extra.insert(1, R"("later_key":{"nested":[1,{"x":null}]},)");
  // Lands inside unit_system, two levels below the root.
  extra.insert(extra.find("\"depth_unit\""), R"("future_unit":"x",)");
  EXPECT_EQ(parse_asset_manifest(extra), sample());

  struct Bad {
    std::string text;
    std::string message_start;
  };
  // The replace lengths are those of the text searched for: 20 for the empty curve_semantics
  // array, 21 for the null vertical_datum, 27 for the depth_reference pair. They must change with
  // the search text. An optional list may be absent, yet null in its place is refused.
  const Bad bad[] = {
      {without(full, R"("extents":{"index_kind":null,"start":null,"stop":null,"row_count":null},)"),
       "missing field `extents`"},
      {without(full, R"("diagnostics":[],)"), "missing field `diagnostics`"},
      {without(full, R"("depth_reference":"Unknown",)"), "missing field `depth_reference`"},
      {std::string(full).replace(full.find(R"("curve_semantics":[])"), 20, R"("curve_semantics":null)"),
       "invalid type: null, expected a sequence"},
      {std::string(full).replace(full.find(R"("vertical_datum":null)"), 21, R"("vertical_datum":"kelly_bushing")"),
       "unknown variant `kelly_bushing`, expected one of `KellyBushing`"},
      {std::string(full).replace(full.find(R"("depth_reference":"Unknown")"), 27,
                                 R"("depth_reference":"measured_depth")"),
       "unknown variant `measured_depth`, expected one of `MeasuredDepth`"},
      {std::string(full).insert(1, R"("asset_kind":"Log",)"), "duplicate field `asset_kind`"},
      {without(full, R"(,"operator_aliases":[])"), "missing field `operator_aliases`"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.message_start);
    try {
      parse_asset_manifest(b.text);
      FAIL();
    } catch (const json::Error& e) {
      // Calling rfind with position 0 tests for a prefix. The messages go on after it, for example
      // with further variant names, and that tail is left open here.
      EXPECT_EQ(e.message().rfind(b.message_start, 0), 0u) << e.message();
    }
  }
}

}  // namespace
}  // namespace quarvel_project::project_assets
