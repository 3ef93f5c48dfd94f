// The legacy Zarr store manifest: reading rules, the positional form,
// writing back, and the conversion into volume metadata.

#include "quarvel_seismic_runtime/metadata/store_manifest.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quarvel_seismic_runtime::metadata {
namespace {

namespace json = quarvel_platform::json;

// Every required key, none of the optional ones.
constexpr std::string_view kBase = R"({
  "version": 3,
  "store_id": "s-1",
  "kind": "Source",
  "source": {"source_path": "/data/a.sgy", "file_size": 10, "trace_count": 4, "samples_per_trace": 3,
             "sample_interval_us": 2000, "sample_format_code": 5,
             "geometry": {"inline_field": {"name": "il", "start_byte": 189, "value_type": "i32"},
                          "crossline_field": {"name": "xl", "start_byte": 193, "value_type": "i32"}}},
  "shape": [2, 2, 3],
  "chunk_shape": [1, 2, 3],
  "axes": {"ilines": [1.0, 2.0], "xlines": [5.0, 6.0], "sample_axis_unit": "", "sample_axis_ms": [0.0, 2.0, 4.0]},
  "array_path": "amplitude",
  "created_by": "lodewarp"
})";

// The base document with members replaced (null value: removed) or added.
std::string with(std::vector<std::pair<std::string, std::optional<std::string>>> changes) {
  // Each call starts from a fresh parse of the base. A change without a value removes the key,
  // whereas the text "null" writes a JSON null; the cases need both, since a missing store_id
  // takes its default but a null one is an error.
  json::Value v = json::parse(kBase);
  for (const auto& [key, value] : changes) {
    auto& m = v.members();
    // Erasing first makes removal and replacement one path, and it means the result cannot hold a
    // key twice.
    std::erase_if(m, [&](const json::Member& x) { return x.key == key; });
    if (value) v.set(key, json::parse(*value));
  }
  return json::to_compact(v);
}

// Turns a failed read into its message so that callers can search it for a fragment. Only
// json::Error is caught; another exception type leaves the helper and fails the test.
std::string read_error(const std::string& text) {
  try {
    read_store_manifest(text);
  } catch (const json::Error& e) {
    return e.what();
  }
  return "";
}

TEST(StoreManifest, ReadingRules) {
  // `error` is a fragment the message must contain, not the whole message. `check` may stay empty
  // when reading without an error is all the case has to show.
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // nullptr: reads
    std::function<void(const StoreManifest&)> check = {};
  };
  // Numeric cases sit on the type limits: 4294967296 is one more than a 32-bit version can hold,
  // and scale 255 fits its 8 bits while 256 does not. The duplicate key case edits the raw text,
  // swapping the final brace for another member, because with() cannot produce a repeated key.
  const std::vector<Case> cases = {
      {"base", std::string(kBase), nullptr,
       [](const StoreManifest& m) {
         // The base names none of the optional members, so they must read as absent. That leniency
         // is for the object form; the positional form is stricter about some of them.
         EXPECT_EQ(m.version, 3u);
         EXPECT_EQ(m.array_path, "amplitude");
         EXPECT_FALSE(m.occupancy_array_path);
         EXPECT_FALSE(m.derived_from);
         EXPECT_FALSE(m.storage_layout);
         EXPECT_FALSE(m.segy_export);
       }},
      {"no store_id", with({{"store_id", {}}}), nullptr, [](const StoreManifest& m) { EXPECT_EQ(m.store_id, ""); }},
      {"null store_id", with({{"store_id", "null"}}), "invalid type: null"},
      {"no version", with({{"version", {}}}), "missing field `version`"},
      {"version 0", with({{"version", "0"}}), nullptr, [](const StoreManifest& m) { EXPECT_EQ(m.version, 0u); }},
      {"version past 32 bits", with({{"version", "4294967296"}}), "4294967296"},
      {"no created_by", with({{"created_by", {}}}), "missing field `created_by`"},
      {"null created_by", with({{"created_by", "null"}}), "invalid type: null"},
      {"no array_path", with({{"array_path", {}}}), "missing field `array_path`"},
      {"no chunk_shape", with({{"chunk_shape", {}}}), "missing field `chunk_shape`"},
      {"two-element shape", with({{"shape", "[2, 2]"}}), "invalid length 2"},
      {"negative count", with({{"shape", "[2, -2, 3]"}}), "-2"},
      {"null optionals",
       with({{"occupancy_array_path", "null"},
             {"derived_from", "null"},
             {"segy_export", "null"},
             {"coordinate_reference_binding", "null"},
             {"spatial", "null"},
             {"processing_lineage", "null"},
             {"storage_layout", "null"}}),
       nullptr,
       [](const StoreManifest& m) {
         // For an optional member null means the same as a missing key, unlike store_id, where
         // null is refused.
         EXPECT_FALSE(m.occupancy_array_path);
         EXPECT_FALSE(m.derived_from);
         EXPECT_FALSE(m.storage_layout);
       }},
      {"occupancy", with({{"occupancy_array_path", R"("/occ")"}}), nullptr,
       [](const StoreManifest& m) { EXPECT_EQ(m.occupancy_array_path, "/occ"); }},
      {"zstd without shard shape", with({{"storage_layout", R"({"compression": "zstd"})"}}), nullptr,
       [](const StoreManifest& m) {
         // ASSERT stops here when the layout is absent, before the next lines dereference it.
         ASSERT_TRUE(m.storage_layout);
         EXPECT_EQ(m.storage_layout->compression, CompressionKind::Zstd);
         EXPECT_FALSE(m.storage_layout->shard_shape);
       }},
      {"shard shape", with({{"storage_layout", R"({"compression": "blosc_lz4", "shard_shape": [1, 2, 3]})"}}), nullptr,
       [](const StoreManifest& m) {
         EXPECT_EQ(m.storage_layout->shard_shape, (std::array<std::uint64_t, 3>{1, 2, 3}));
       }},
      {"gzip", with({{"storage_layout", R"({"compression": "gzip"})"}}),
       "unknown variant `gzip`, expected one of `none`, `blosc_lz4`, `zstd`"},
      {"ZSTD", with({{"storage_layout", R"({"compression": "ZSTD"})"}}), "unknown variant `ZSTD`"},
      {"lz4", with({{"storage_layout", R"({"compression": "lz4"})"}}), "unknown variant `lz4`"},
      {"no compression", with({{"storage_layout", R"({"shard_shape": null})"}}), "missing field `compression`"},
      {"derived", with({{"derived_from", R"({"parent_store": "/p", "method": "Cubic", "scale": 255})"}}), nullptr,
       [](const StoreManifest& m) {
         // The whole record is compared, so the parent path, the method and the largest scale must
         // all arrive.
         EXPECT_EQ(m.derived_from, (DerivedFrom{"/p", InterpMethod::Cubic, 255}));
       }},
      {"linear", with({{"derived_from", R"({"parent_store": "/p", "method": "linear", "scale": 2})"}}),
       "unknown variant `linear`, expected `Linear` or `Cubic`"},
      {"scale 256", with({{"derived_from", R"({"parent_store": "/p", "method": "Linear", "scale": 256})"}}), "256"},
      {"no scale", with({{"derived_from", R"({"parent_store": "/p", "method": "Linear"})"}}), "missing field `scale`"},
      {"unknown key", with({{"legacy", R"({"anything": [1, 2]})"}}), nullptr},
      {"kind", with({{"kind", R"("source")"}}), "unknown variant `source`"},
      {"array_path twice", std::string(kBase).replace(kBase.size() - 1, 1, R"(, "array_path": "x"})"),
       "duplicate field `array_path`"},
      {"trailing text", std::string(kBase) + " x", "trailing characters"},
      {"not an object", "\"manifest\"", "expected struct StoreManifest"},
  };
  for (const auto& c : cases) {
    // Names the failing row in the output, as all rows share the same assertions.
    SCOPED_TRACE(c.name);
    if (c.error) {
      // The actual message is printed on failure. EXPECT lets the loop go on, so one wrong message
      // does not hide the rows after it.
      EXPECT_NE(read_error(c.text).find(c.error), std::string::npos) << read_error(c.text);
    } else {
      // A row that should read but throws ends the whole test at this point, and later rows are
      // not run.
      StoreManifest m = read_store_manifest(c.text);
      // Calling an empty std::function would throw, and rows such as "unknown key" supply none.
      if (c.check) c.check(m);
    }
  }
}

// A record can also be read from a JSON array whose elements stand in declaration order. No keys
// are present to show what was left out, so the test fixes which trailing elements may be dropped.
TEST(StoreManifest, PositionalForm) {
  // The values of the base in key order: version, store_id, kind, source,
  // shape, chunk_shape, axes, segy_export, coordinate_reference_binding,
  // spatial, array_path, occupancy_array_path, created_by, derived_from,
  // processing_lineage, storage_layout.
  json::Value base = json::parse(kBase);
  // The lookup result is dereferenced at once, so `k` must be a key of the base.
  auto member = [&](const char* k) { return json::to_compact(*base.find(k)); };
  // Sixteen values, one for each manifest member. Absent optionals hold their place with null,
  // since dropping one would shift all later values. The last is itself a positional record:
  // compression, then shard shape.
  std::vector<std::string> values = {member("version"),
                                     member("store_id"),
                                     member("kind"),
                                     member("source"),
                                     member("shape"),
                                     member("chunk_shape"),
                                     member("axes"),
                                     "null",
                                     "null",
                                     "null",
                                     member("array_path"),
                                     "null",
                                     member("created_by"),
                                     "null",
                                     "null",
                                     R"(["zstd", null])"};
  // Builds an array of the first `n` values, so n = 3 gives version, store_id and kind. It
  // captures `values` by reference, so the edits further down take effect, and `n` must not exceed
  // the size of `values`.
  auto positional = [&](std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + values[i];
    return s + "]";
  };
  StoreManifest full = read_store_manifest(positional(16));
  // The nested array must be read positionally as well, with its null giving an absent shard
  // shape.
  EXPECT_EQ(full.storage_layout, (StorageLayout{CompressionKind::Zstd, std::nullopt}));
  // Ending after derived_from leaves the two skipped optionals absent.
  StoreManifest short_form = read_store_manifest(positional(14));
  // Fourteen elements end at index 13, derived_from. Both members after it are declared with
  // defaulted_skip, which allows them to be missing here.
  EXPECT_FALSE(short_form.storage_layout);
  EXPECT_EQ(short_form.created_by, "lodewarp");
  // occupancy_array_path, derived_from and shard_shape may not be left off.
  EXPECT_NE(read_error(positional(11)).find("invalid length 11"), std::string::npos) << read_error(positional(11));
  // Thirteen elements end with created_by, so the slot for derived_from is missing. Being declared
  // optional lets it be null, but its place must still be filled.
  EXPECT_NE(read_error(positional(13)).find("invalid length 13"), std::string::npos) << read_error(positional(13));
  // The outer array keeps its full sixteen elements, so the length of 1 in the error can come only
  // from the inner record.
  values[15] = R"(["zstd"])";
  EXPECT_NE(read_error(positional(16)).find("invalid length 1, expected struct StorageLayout"), std::string::npos)
      << read_error(positional(16));
  // A surplus element fails too.
  values[15] = "null";
  // Index 15 was set back to a valid null first, which leaves the seventeenth element as the only
  // possible cause of the failure.
  values.push_back("1");
  EXPECT_NE(read_error(positional(17)).find("trailing"), std::string::npos) << read_error(positional(17));
}

// The input carries an unknown key and a null segy_export, neither of which may appear again in
// the written text.
TEST(StoreManifest, WritingBackAndConversion) {
  StoreManifest m = read_store_manifest(
      with({{"storage_layout", R"({"compression": "zstd"})"}, {"legacy", "1"}, {"segy_export", "null"}}));
  std::string text = store_manifest_text(m);
  EXPECT_EQ(text.back(), '}');
  // The text is parsed again so that the checks look at keys and values and do not depend on the
  // indentation.
  json::Value v = json::parse(text);
  std::vector<std::string> keys;
  // Keys are collected in file order, so the comparison covers their order as well as their
  // presence.
  for (const auto& mem : v.members()) keys.push_back(mem.key);
  // Absent skipped members are left out; the nullable ones are written as null.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "store_id", "kind", "source", "shape", "chunk_shape", "axes",
                                            "array_path", "occupancy_array_path", "created_by", "derived_from",
                                            "storage_layout"}));
  EXPECT_TRUE(v.find("occupancy_array_path")->is_null());
  EXPECT_TRUE(v.find("derived_from")->is_null());
  EXPECT_TRUE(v.find("storage_layout")->find("shard_shape")->is_null());
  // Reading the written text must give an equal manifest, which shows that leaving out the skipped
  // members loses nothing.
  EXPECT_EQ(read_store_manifest(text), m);

  // The conversion copies, blank unit and empty store id included.
  m.store_id.clear();
  // The id is cleared beforehand to show that the conversion does not generate one; filling in
  // blanks is left to separate steps.
  VolumeMetadata vm = volume_metadata_from_store_manifest(m);
  EXPECT_EQ(vm.store_id, "");
  EXPECT_EQ(vm.axes.sample_axis_unit, "");
  EXPECT_EQ(vm.shape, m.shape);
  EXPECT_EQ(vm.source, m.source);
  EXPECT_EQ(vm.created_by, "lodewarp");
  EXPECT_EQ(vm.kind, DatasetKind::Source);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::metadata
