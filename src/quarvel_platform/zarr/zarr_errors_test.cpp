// The reader's refusals: missing arrays, bad node paths, metadata it cannot
// read, and damaged chunk and shard bytes. Damage is an error, never an
// overrun.

#include <gtest/gtest.h>

#include <blosc.h>
#include <zstd.h>

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/hash/crc32c.hpp"
#include "quarvel_platform/zarr/zarr.hpp"

namespace quarvel_platform::zarr {
namespace {

namespace fsys = std::filesystem;

// QUARVEL_TEST_FIXTURES is a macro the build must supply as a path. The arrays under it are shared
// between tests, so a test that damages one copies it into a Scratch first.
fsys::path v3_dir() { return fsys::path(QUARVEL_TEST_FIXTURES) / "zarr" / "v3"; }

// One throwaway store root per test or per case, so damage done in one case cannot reach the next.
// The Scratch has to stay in scope for as long as arrays opened from it are read, because the
// files sit in its temporary directory.
struct Scratch {
  fs::TempDir dir = fs::TempDir::create("zarr-errors-");
  void put(const std::string& rel, std::string_view bytes) const {
    fsys::path p = dir.path() / rel;
    // Parents are made first so that a nested name such as "group/.zgroup" can be put into a root
    // that is still empty.
    fsys::create_directories(p.parent_path());
    fs::write_file(p, bytes);
  }
  Store store() const { return Store::open(dir.path()); }
};

// The error of `f`, or a failure when it does not throw one.
template <typename F>
Error error_of(F&& f) {
  // The callable's result is dropped and only the thrown error matters. Just Error is caught: any
  // other exception type leaves this function and fails the running test, which keeps a stray
  // standard exception from passing as a refusal.
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  // ADD_FAILURE records the failure and carries on, which a function with a return value needs;
  // the fatal FAIL() contains a bare return and would not compile here.
  ADD_FAILURE() << "no error";
  // A placeholder so that the caller has something to inspect. The test has already failed by now,
  // even where the caller expects the Io kind.
  return Error(ErrorKind::Io, "none");
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// Fills a .zarray document by plain substitution. The dtype is put between quotes, but the
// compressor, shape and chunks go in as raw JSON, so "null" becomes a JSON null and an object
// stays an object. Text in `extra` follows the last member and must therefore begin with a comma.
// Doubled braces are fmt's escape for a literal brace.
std::string v2_meta(std::string_view dtype, std::string_view compressor, std::string_view shape = "[4, 4]",
                    std::string_view chunks = "[2, 2]", std::string_view extra = "") {
  return fmt::format(R"({{"zarr_format": 2, "shape": {}, "chunks": {}, "dtype": "{}", "order": "C",
    "compressor": {}, "fill_value": 0, "filters": null{}}})",
                     shape, chunks, dtype, compressor, extra);
}

// The zarr.json counterpart of v2_meta, with the data type fixed at float32. `codecs` is a raw
// JSON list, and `extra` again has to start with its own comma. With the defaults the array is 4 x
// 4 in four chunks of 2 x 2.
std::string v3_meta(std::string_view codecs, std::string_view shape = "[4, 4]", std::string_view chunks = "[2, 2]",
                    std::string_view extra = "") {
  return fmt::format(R"({{"zarr_format": 3, "node_type": "array", "shape": {}, "data_type": "float32",
    "chunk_grid": {{"name": "regular", "configuration": {{"chunk_shape": {}}}}},
    "chunk_key_encoding": {{"name": "default"}}, "fill_value": 0, "codecs": {}{}}})",
                     shape, chunks, codecs, extra);
}

TEST(ZarrErrors, AMissingArrayIsRecognisable) {
  Scratch s;
  s.put("group/.zgroup", R"({"zarr_format": 2})");
  Store store = s.store();
  // The parent group exists and only the array's own metadata is absent, so the error must speak
  // of the array and not of the store.
  Error e = error_of([&] { store.open_array("/group/trace_mask"); });
  EXPECT_EQ(e.kind(), ErrorKind::MissingArray);
  EXPECT_TRUE(contains(e.what(), "metadata is missing")) << e.what();
  EXPECT_TRUE(contains(e.what(), "/group/trace_mask")) << e.what();
  // The stored path is the normalized one without the leading slash, whereas the message above
  // shows the path with it.
  EXPECT_EQ(e.array_path(), "group/trace_mask");
  EXPECT_FALSE(store.try_open_array("group/trace_mask").has_value());
  // Below a file, too.
  s.put("plain", "x");
  // "plain" is a regular file, so the lookup runs through something that is not a directory. That
  // has to count as a missing array and give an empty optional, not an Io error.
  EXPECT_FALSE(store.try_open_array("plain/x").has_value());
  // A store root that is not a directory.
  EXPECT_EQ(error_of([&] { Store::open(s.dir.path() / "plain"); }).kind(), ErrorKind::Io);
  EXPECT_EQ(error_of([&] { Store::open(s.dir.path() / "absent"); }).kind(), ErrorKind::Io);
}

TEST(ZarrErrors, NodePaths) {
  struct Case {
    std::string path;
    const char* normal;  // nullptr: refused
  };
  // One leading slash is dropped, so "/" and "" both normalize to the empty root path. What
  // remains may hold no empty, "." or ".." segment: "a/" ends in an empty one and "//a" still
  // begins with one after the first slash is gone. The NUL case passes its length of 3, since a
  // plain literal would stop at the NUL and yield the valid path "a".
  const std::vector<Case> cases = {
      {"/seismic", "seismic"},
      {"seismic", "seismic"},
      {"a/b", "a/b"},
      {"/", ""},
      {"", ""},
      {"..", nullptr},
      {"../x", nullptr},
      {"a/../b", nullptr},
      {"a/./b", nullptr},
      {".", nullptr},
      {"a//b", nullptr},
      {"a/", nullptr},
      {"//a", nullptr},
      {std::string("a\0b", 3), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.normal) {
      EXPECT_EQ(normalize_node_path(c.path), c.normal);
    } else {
      EXPECT_EQ(error_of([&] { normalize_node_path(c.path); }).kind(), ErrorKind::InvalidPath);
    }
  }
  // Refused before anything is opened, even where the target exists.
  Scratch s;
  // The store root below is "inner", so "../inner/a" would lead to this real array on disk. A
  // refusal therefore comes from the path check and not from a failed lookup.
  s.put("inner/a/.zarray", v2_meta("<f4", "null"));
  Store store = Store::open(s.dir.path() / "inner");
  EXPECT_EQ(error_of([&] { store.open_array("../inner/a"); }).kind(), ErrorKind::InvalidPath);
  // try_open_array gives an empty optional only for a missing array; a malformed path still
  // throws.
  EXPECT_EQ(error_of([&] { store.try_open_array("a/"); }).kind(), ErrorKind::InvalidPath);
}

TEST(ZarrErrors, MetadataThatCannotBeRead) {
  struct Case {
    const char* name;
    bool v3;
    std::string meta;
    // In these cases Metadata goes with documents that are malformed or contradict themselves, and
    // Unsupported with features or sizes that are well described but that the reader does not
    // handle.
    ErrorKind kind;
    const char* text;
  };
  // Some numbers sit just over an edge. 4294967296 is 2^32, so two of them multiply to 2^64, one
  // more than 64 bits can hold. The huge chunk has 65536 x 65536 elements of 8 bytes, 2^35 bytes,
  // which fits in 64 bits and so meets the limit instead of the overflow check. A fill of 40000
  // exceeds the int16 maximum of 32767, and an inner chunk of 3 cannot divide an outer chunk of 2.
  const std::vector<Case> cases = {
      {"not json", false, "{", ErrorKind::Metadata, "not valid JSON"},
      {"wrong format", false, R"({"zarr_format": 3})", ErrorKind::Metadata, "zarr_format 2"},
      {"complex dtype", false, v2_meta("<c8", "null"), ErrorKind::Unsupported, "`<c8`"},
      {"string dtype", false, v2_meta("|S4", "null"), ErrorKind::Unsupported, "`|S4`"},
      {"no byte order", false, v2_meta("|f4", "null"), ErrorKind::Metadata, "byte order"},
      {"lz4 compressor", false, v2_meta("<f4", R"({"id": "lz4"})"), ErrorKind::Unsupported, "`lz4`"},
      {"delta filter", false, R"({"zarr_format": 2, "shape": [2], "chunks": [2], "dtype": "<i2", "order": "C",
        "compressor": null, "fill_value": 0, "filters": [{"id": "delta", "dtype": "<i2"}]})",
       ErrorKind::Unsupported, "`delta`"},
      {"zero chunk", false, v2_meta("<f4", "null", "[4, 4]", "[0, 2]"), ErrorKind::Metadata, "is 0"},
      {"rank mismatch", false, v2_meta("<f4", "null", "[4, 4]", "[2]"), ErrorKind::Metadata, "dimensions"},
      {"negative shape", false, v2_meta("<f4", "null", "[-4, 4]"), ErrorKind::Metadata, "non-negative"},
      {"shape overflow", false, v2_meta("<u1", "null", "[4294967296, 4294967296]", "[1, 1]"), ErrorKind::Metadata,
       "overflows"},
      {"chunk overflow", false, v2_meta("<u1", "null", "[4, 4]", "[4294967296, 4294967296]"), ErrorKind::Metadata,
       "overflows"},
      {"huge chunk", false, v2_meta("<f8", "null", "[4, 4]", "[65536, 65536]"), ErrorKind::Unsupported, "limit"},
      {"bad fill", false, R"({"zarr_format": 2, "shape": [2], "chunks": [2], "dtype": "<i2", "order": "C",
        "compressor": null, "fill_value": 40000, "filters": null})",
       ErrorKind::Metadata, "fill_value"},
      {"bad separator", false, v2_meta("<f4", "null", "[4, 4]", "[2, 2]", R"(, "dimension_separator": "-")"),
       ErrorKind::Metadata, "dimension_separator"},
      {"unknown codec", true, v3_meta(R"([{"name": "bytes", "configuration": {"endian": "little"}},
        {"name": "numcodecs.delta"}])"),
       ErrorKind::Unsupported, "`numcodecs.delta`"},
      {"no array-to-bytes", true, v3_meta(R"([{"name": "zstd"}])"), ErrorKind::Metadata, "before the array-to-bytes"},
      {"missing endian", true, v3_meta(R"([{"name": "bytes"}])"), ErrorKind::Metadata, "endian"},
      {"nested sharding", true, v3_meta(R"([{"name": "sharding_indexed", "configuration": {"chunk_shape": [1, 1],
         "codecs": [{"name": "sharding_indexed", "configuration": {"chunk_shape": [1, 1]}}],
         "index_codecs": [{"name": "bytes", "configuration": {"endian": "little"}}]}}])"),
       ErrorKind::Unsupported, "nested sharding"},
      {"inner chunk not dividing", true,
       v3_meta(R"([{"name": "sharding_indexed", "configuration": {"chunk_shape": [3, 1],
         "codecs": [{"name": "bytes", "configuration": {"endian": "little"}}],
         "index_codecs": [{"name": "bytes", "configuration": {"endian": "little"}}]}}])"),
       ErrorKind::Metadata, "does not divide"},
      {"compressed index", true, v3_meta(R"([{"name": "sharding_indexed", "configuration": {"chunk_shape": [1, 1],
         "codecs": [{"name": "bytes", "configuration": {"endian": "little"}}],
         "index_codecs": [{"name": "bytes", "configuration": {"endian": "little"}}, {"name": "zstd"}]}}])"),
       ErrorKind::Unsupported, "`zstd`"},
      {"bad transpose", true, v3_meta(R"([{"name": "transpose", "configuration": {"order": [0, 0]}},
         {"name": "bytes", "configuration": {"endian": "little"}}])"),
       ErrorKind::Metadata, "transpose"},
      {"rectilinear grid", true,
       R"({"zarr_format": 3, "node_type": "array", "shape": [4], "data_type": "float32",
         "chunk_grid": {"name": "rectilinear"}, "chunk_key_encoding": {"name": "default"}, "fill_value": 0,
         "codecs": []})",
       ErrorKind::Unsupported, "`rectilinear`"},
      {"float16", true,
       R"({"zarr_format": 3, "node_type": "array", "shape": [4], "data_type": "float16",
         "chunk_grid": {"name": "regular", "configuration": {"chunk_shape": [2]}},
         "chunk_key_encoding": {"name": "default"}, "fill_value": 0, "codecs": []})",
       ErrorKind::Unsupported, "`float16`"},
      {"extension to understand", true, v3_meta("[]", "[4, 4]", "[2, 2]", R"(, "fancy": {"must_understand": true})"),
       ErrorKind::Unsupported, "`fancy`"},
      {"group", true, R"({"zarr_format": 3, "node_type": "group"})", ErrorKind::Metadata, "group"},
      {"dimension names", true, v3_meta("[]", "[4, 4]", "[2, 2]", R"(, "dimension_names": ["a"])"), ErrorKind::Metadata,
       "dimension_names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    // The file name decides which format the reader expects. The "wrong format" case relies on
    // this by putting zarr_format 3 into a .zarray file.
    s.put(c.v3 ? "a/zarr.json" : "a/.zarray", c.meta);
    // No chunk file is written, so the error can only come from the metadata, at opening and
    // before any read.
    Error e = error_of([&] { s.store().open_array("a"); });
    EXPECT_EQ(e.kind(), c.kind) << e.what();
    EXPECT_TRUE(contains(e.what(), c.text)) << e.what();
    // The array is opened as "a", yet the message has to name it in quotes with the leading slash.
    EXPECT_TRUE(contains(e.what(), "\"/a\"")) << e.what();
  }
  // An extension marked must_understand false is skipped.
  Scratch s;
  // This is the refused "fancy" document with only the flag changed, so the flag alone decides the
  // outcome.
  s.put("a/zarr.json", v3_meta("[]", "[4, 4]", "[2, 2]", R"(, "fancy": {"must_understand": false, "x": 1})"));
  // The 4 x 4 array has no chunk files, so all 16 elements come from the fill value 0 and the
  // empty codec list has nothing to decode.
  EXPECT_EQ(s.store().open_array("a").read_all<float>(), std::vector<float>(16, 0.0f));
}

std::string floats(std::size_t n) {
  std::string b(n * 4, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    float v = static_cast<float>(i) * 0.5f;
    std::memcpy(b.data() + i * 4, &v, 4);
  }
  return b;
}

// ZSTD_compressBound gives the worst-case size, so the one-shot compression has room even for
// input that does not shrink. The buffer is then cut to the length the call returns, because
// trailing zeros would not belong to the frame.
std::string zstd_frame(const std::string& raw) {
  std::string out(ZSTD_compressBound(raw.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
  return out;
}

std::string blosc_frame(const std::string& raw) {
  // The extra BLOSC_MAX_OVERHEAD bytes leave room for the header when the data does not compress
  // and is stored as it is.
  std::string out(raw.size() + BLOSC_MAX_OVERHEAD, '\0');
  // The leading arguments are level 5, byte shuffle and an element size of 4 to match float32; the
  // closing 0 and 1 mean an automatic block size and one thread. The ctx variant keeps its
  // settings in the call and needs no blosc_init.
  int n = blosc_compress_ctx(5, 1, 4, raw.size(), raw.data(), out.data(), out.size(), "lz4", 0, 1);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST(ZarrErrors, DamagedChunks) {
  const std::string chunk = floats(4);  // one 2 x 2 chunk
  struct Case {
    const char* name;
    std::string compressor;
    std::string bytes;
    const char* text;
  };
  std::string zstd = zstd_frame(chunk);
  // A complete, valid frame with one float too many: 5 x 4 is 20 bytes where the chunk needs 16.
  // The decoder has to compare the size with the chunk and not rely on the frame being intact.
  std::string zstd_long = zstd_frame(floats(5));
  std::string blosc = blosc_frame(chunk);
  // The opposite disagreement: 2 floats decode to 8 bytes, half of what the chunk needs.
  std::string blosc_short = blosc_frame(floats(2));
  // A blosc header records the compressed length, so after losing 3 bytes at the end the header no
  // longer agrees with the bytes present, and the refusal names the header.
  std::string blosc_cut = blosc.substr(0, blosc.size() - 3);
  // With a null compressor there is no frame to check, so the stored length itself must be exactly
  // 16 bytes: 12 is refused as well as 17.
  const std::vector<Case> cases = {
      {"truncated zstd frame", R"({"id": "zstd"})", zstd.substr(0, zstd.size() - 5), "zstd"},
      {"zstd frame too long", R"({"id": "zstd"})", zstd_long, "zstd frame decodes to 20 bytes"},
      {"not zstd", R"({"id": "zstd"})", "hello, not a frame", "zstd"},
      {"blosc size disagrees", R"({"id": "blosc"})", blosc_short, "blosc chunk decodes to 8 bytes"},
      {"blosc cut short", R"({"id": "blosc"})", blosc_cut, "blosc header"},
      {"blosc empty", R"({"id": "blosc"})", "", "blosc header"},
      {"zlib garbage", R"({"id": "zlib"})", "\x78\x9c garbage", "zlib"},
      {"uncompressed too short", "null", chunk.substr(0, 12), "holds 12 bytes, expected 16"},
      {"uncompressed too long", "null", chunk + "x", "holds 17 bytes, expected 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    s.put("a/.zarray", v2_meta("<f4", c.compressor));
    // Key "1.0" is the second chunk row and first chunk column, covering rows 2 to 3 and columns 0
    // to 1. The other three chunks have no file and read as the fill value 0.
    s.put("a/1.0", c.bytes);
    // Opening succeeds because the metadata is intact; the damage shows only once a read touches
    // the chunk.
    Array a = s.store().open_array("a");
    // Regions that do not touch the chunk still read.
    EXPECT_EQ(a.read<float>({{0, 2}, {0, 4}}), std::vector<float>(8, 0.0f));
    Error e = error_of([&] { (void)a.read_all<float>(); });
    EXPECT_EQ(e.kind(), ErrorKind::Decode) << e.what();
    // The key is also kept as a field of its own, so a caller can find the bad chunk without
    // parsing the message.
    EXPECT_EQ(e.chunk_key(), "1.0");
    EXPECT_TRUE(contains(e.what(), c.text)) << e.what();
    EXPECT_TRUE(contains(e.what(), "chunk \"1.0\"")) << e.what();
  }
}

TEST(ZarrErrors, DamagedV3Chunks) {
  // A flipped byte under crc32c.
  {
    Scratch s;
    // The damage is done to a copy, since other tests read the same committed fixture.
    fs::copy_tree(v3_dir() / "crc32c", s.dir.path() / "a");
    std::string c = fs::read_file(s.dir.path() / "a/c/0/0");
    // Flips one bit near the start of the chunk, in the data and not in the checksum stored behind
    // it.
    c[3] ^= 1;
    fs::write_file(s.dir.path() / "a/c/0/0", c);
    Error e = error_of([&] { (void)s.store().open_array("a").read_all<std::uint32_t>(); });
    EXPECT_EQ(e.kind(), ErrorKind::Decode);
    EXPECT_TRUE(contains(e.what(), "crc32c checksum mismatch")) << e.what();
    EXPECT_EQ(e.chunk_key(), "c/0/0");
  }
  // A shard index entry past the end of its file (checksum made to match),
  // and a shard shorter than its index.
  {
    Scratch s;
    fs::copy_tree(v3_dir() / "sharded_end", s.dir.path() / "a");
    const fsys::path shard = s.dir.path() / "a/c/1/0";
    std::string c = fs::read_file(shard);
    // The shard holds 2 x 2 inner chunks, and each index entry is 16 bytes: a 64-bit offset and
    // then a 64-bit length. That makes 64 bytes of entries.
    const std::size_t entries = 4 * 16;
    // The index closes the shard and a 4-byte checksum follows its entries, so the entries begin
    // 68 bytes before the end of the file.
    std::size_t index = c.size() - entries - 4;
    // Measured from the file's own size, so the offset lies outside the shard whatever its length
    // is.
    std::uint64_t offset = c.size() + 100;
    std::memcpy(c.data() + index + 16, &offset, 8);  // inner chunk (0, 1)
    // The checksum covers the 64 entry bytes and not itself. Without a new value the read would
    // stop at the checksum and never reach the offset check.
    std::uint32_t crc = hash::crc32c(c.data() + index, entries);
    std::memcpy(c.data() + index + entries, &crc, 4);
    fs::write_file(shard, c);
    // The same Array is used for the rest of the block while the shard file is rewritten under it,
    // so each read must take the shard from disk again.
    Array a = s.store().open_array("a");
    Error e = error_of([&] { (void)a.read_all<float>(); });
    EXPECT_EQ(e.kind(), ErrorKind::Decode);
    EXPECT_TRUE(contains(e.what(), "past the shard")) << e.what();
    EXPECT_EQ(e.chunk_key(), "c/1/0");
    // The other shards still read.
    EXPECT_EQ(a.read<float>({{0, 4}, {0, 7}}).size(), 28u);
    // The bad offset from before is still in place. Seeing the checksum error now shows that the
    // checksum is tested before any entry is used.
    c[index] ^= 1;  // now the index checksum fails first
    fs::write_file(shard, c);
    EXPECT_TRUE(contains(error_of([&] { (void)a.read_all<float>(); }).what(), "shard index crc32c"));
    // Ten bytes are fewer than the 68 the index takes, so the length has to be checked before the
    // index position is worked out by subtraction.
    fs::write_file(shard, c.substr(0, 10));
    EXPECT_TRUE(contains(error_of([&] { (void)a.read_all<float>(); }).what(), "shorter than its index"));
  }
}

}  // namespace
}  // namespace quarvel_platform::zarr
