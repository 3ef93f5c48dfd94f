// Zarr v3: the committed hand-built arrays (sharding, crc32c, transpose,
// big-endian, zstd, gzip, blosc, key encodings, fill values), checked with
// zarrita too, and the arrays zarrita writes itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_platform/zarr/zarr.hpp"

namespace quarvel_platform::zarr {
namespace {
namespace zarr_v3_test {

namespace fsys = std::filesystem;

fsys::path v3_dir() { return fsys::path(QUARVEL_TEST_FIXTURES) / "zarr" / "v3"; }
fsys::path peers() { return QUARVEL_TEST_PEERS; }
// Looks only for the installed package directory. The two tests that need it skip themselves when
// it is absent, so the hand-built arrays are still checked without node.
bool zarrita_available() { return fsys::exists(peers() / "node_modules" / "zarrita"); }

// What an array's metadata must report, written down here independently of the reader.
struct Fixture {
  const char* name;
  DataType type;
  std::vector<std::uint64_t> shape;
  std::vector<std::uint64_t> chunks;  // inner chunks when sharded
};

// Each name is both an array directory and the stem of a "<name>.expected.bin" file holding the
// whole array in C order. A new entry needs both, and the zarrita comparison picks it up too
// unless it is excluded there.
const std::vector<Fixture> kFixtures = {
    {"sharded_end", DataType::Float32, {10, 7}, {2, 2}},
    {"sharded_start", DataType::Int16, {9, 8, 3}, {3, 2, 1}},
    {"crc32c", DataType::UInt32, {5, 6}, {2, 4}},
    {"transpose", DataType::Float64, {4, 5, 6}, {3, 2, 4}},
    {"big_endian", DataType::Int64, {6, 5}, {4, 2}},
    {"big_endian_f4", DataType::Float32, {6, 5}, {4, 4}},
    {"zstd", DataType::Int32, {7, 3}, {3, 3}},
    {"gzip", DataType::UInt16, {7, 3}, {3, 3}},
    {"blosc", DataType::Float32, {12, 10}, {5, 5}},
    {"blosc_bitshuffle", DataType::Int16, {40}, {16}},
    {"v2_keys", DataType::Float32, {5, 4}, {2, 3}},
    {"dotted_default_keys", DataType::UInt8, {5, 4}, {2, 3}},
    {"hex_fill", DataType::Float32, {4, 4}, {2, 2}},
    {"bool", DataType::Bool, {6, 6}, {4, 4}},
    {"scalar", DataType::Float64, {}, {}},
};

// The elements of `box` cut from a whole C-order array.
std::string slice(const std::string& whole, std::size_t es, const std::vector<std::uint64_t>& shape,
                  const std::vector<Range>& box) {
  // An independent, element-by-element cut that shares no logic with the reader's chunk handling,
  // so the two can check each other.
  std::string out;
  std::size_t rank = shape.size();
  if (rank == 0) return whole;
  std::vector<std::uint64_t> idx(rank);
  for (std::size_t d = 0; d < rank; ++d) {
    // An empty range in any dimension empties the whole box. It has to be caught here because the
    // loop below appends an element before it tests any bound.
    if (box[d].start == box[d].end) return out;
    idx[d] = box[d].start;
  }
  for (;;) {
    std::uint64_t off = 0;
    // Folds the index into a C-order offset, last dimension fastest. For shape {10, 7} and index
    // (3, 2) it goes 0 x 10 + 3 = 3, then 3 x 7 + 2 = 23.
    for (std::size_t d = 0; d < rank; ++d) off = off * shape[d] + idx[d];
    out.append(whole, off * es, es);
    std::size_t d = rank;
    // Counts like an odometer. The last dimension moves first; one that reaches its end goes back
    // to its start and carries into the dimension before it. A carry out of dimension 0 means that
    // every element has been copied.
    for (;;) {
      if (d == 0) return out;
      --d;
      if (++idx[d] < box[d].end) break;
      idx[d] = box[d].start;
    }
  }
}

std::string read_bytes(const Array& a, const std::vector<Range>& region) {
  std::uint64_t n = a.region_size(region);
  // The nonzero filler exposes elements the read fails to write, which zeros could hide.
  std::string got(n * data_type_size(a.data_type()), '\x5a');
  a.read_into(region, a.data_type(), got.data(), n);
  return got;
}

TEST(ZarrV3, HandBuiltArraysReadAsWritten) {
  Store store = Store::open(v3_dir());
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.name);
    Array a = store.open_array(f.name);
    EXPECT_EQ(a.zarr_format(), 3);
    EXPECT_EQ(a.data_type(), f.type);
    EXPECT_EQ(a.shape(), f.shape);
    EXPECT_EQ(a.chunks(), f.chunks);
    std::string whole = fs::read_file(v3_dir() / (std::string(f.name) + ".expected.bin"));
    // The full array is checked against the file first, as `whole` then serves as the source for
    // the expected boxes.
    EXPECT_TRUE(read_bytes(a, a.whole_region()) == whole);
    // Boxes across chunk and shard edges, one element, and an empty box.
    std::size_t es = data_type_size(f.type);
    std::vector<std::vector<Range>> boxes;
    // A scalar has no dimension to cut, so its list of boxes stays empty and only the whole read
    // applies.
    if (!f.shape.empty()) {
      std::vector<Range> mid, last, empty, edge;
      for (auto s : f.shape) {
        // For sizes 10 and 7 this gives 3 to 8 and 2 to 6, starting and ending inside chunks of 2.
        // The last box is the final index in each dimension, and the edge box runs from the middle
        // to the end, 5 to 10 and 3 to 7.
        mid.push_back({s / 3, s - s / 4});
        last.push_back({s - 1, s});
        // An empty range at 1 is still inside the array, as no fixture dimension is shorter than
        // 3. It must be accepted and yield no bytes.
        empty.push_back({1, 1});
        edge.push_back({s / 2, s});
      }
      boxes = {mid, last, empty, edge};
    }
    for (const auto& b : boxes) EXPECT_TRUE(read_bytes(a, b) == slice(whole, es, f.shape, b));
  }
}

TEST(ZarrV3, DimensionNamesAndFills) {
  Store store = Store::open(v3_dir());
  auto names = store.open_array("sharded_end").dimension_names();
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::optional<std::string>>{"inline", "crossline"}));
  auto t = store.open_array("/transpose").dimension_names();
  ASSERT_TRUE(t.has_value());
  // A dimension may be left unnamed: the list is present while its middle entry is empty. That
  // differs from "zstd" below, which has no list at all.
  EXPECT_EQ(*t, (std::vector<std::optional<std::string>>{"x", std::nullopt, "z"}));
  EXPECT_FALSE(store.open_array("zstd").dimension_names().has_value());

  // The missing shard (2, 1) and the empty inner chunk read as the fill -1.5.
  Array s = store.open_array("sharded_end");
  // Shards here cover 4 x 4 elements, so rows 8 to 9 and columns 4 to 6 lie wholly in shard (2,
  // 1). That is 2 x 3 = 6 elements.
  EXPECT_EQ(s.read<float>({{8, 10}, {4, 7}}), std::vector<float>(6, -1.5f));
  // Rows 0 to 1 and columns 2 to 3 are inner chunk (0, 1) of shard (0, 0): the shard file exists,
  // but this part of it is empty.
  EXPECT_EQ(s.read<float>({{0, 2}, {2, 4}}), std::vector<float>(4, -1.5f));
  // "NaN", "-Infinity" and a hex fill with its payload.
  float nan_fill = store.open_array("big_endian_f4").read<float>({{5, 6}, {4, 5}})[0];
  EXPECT_TRUE(std::isnan(nan_fill));
  EXPECT_EQ(store.open_array("v2_keys").read<float>({{2, 3}, {0, 1}})[0], -INFINITY);
  float hex = store.open_array("hex_fill").read<float>({{0, 1}, {0, 1}})[0];
  std::uint32_t bits;
  // Compared as bits because a NaN equals nothing, itself included, and isnan would not notice a
  // lost payload. The low bit of 0x7fc00001 is that payload.
  std::memcpy(&bits, &hex, 4);
  EXPECT_EQ(bits, 0x7fc00001u);
  // The four elements of the corner chunk (1, 1), each read as true and returned as the byte 1.
  std::vector<std::uint8_t> b = store.open_array("bool").read_bool({Range{4, 6}, Range{4, 6}});
  EXPECT_EQ(b, std::vector<std::uint8_t>(4, 1));
}

TEST(ZarrV3, ReadsFromSeveralThreadsAgree) {
  // The Store is a temporary that is gone after this statement, so the Array must work without it.
  // All threads then share this one Array.
  Array a = Store::open(v3_dir()).open_array("sharded_end");
  std::vector<float> want = a.read_all<float>();
  // Sized before the threads start, so the elements do not move and each thread writes only to its
  // own vector.
  std::vector<std::vector<float>> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) g = a.read_all<float>();
    });
  // Every thread is joined before the results are compared, since the vectors are written without
  // a lock.
  for (auto& t : threads) t.join();
  for (auto& g : got) EXPECT_EQ(std::memcmp(g.data(), want.data(), want.size() * 4), 0);
}

// Bytes equal, except that any two NaNs count as equal (a JavaScript typed
// array need not keep a NaN's payload).
bool same_elements(const std::string& a, const std::string& b, DataType t) {
  if (a.size() != b.size()) return false;
  // The NaN allowance is for Float32 alone; all other types, Float64 among them, must match byte
  // for byte.
  if (t != DataType::Float32) return a == b;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    float x, y;
    std::memcpy(&x, a.data() + i, 4);
    std::memcpy(&y, b.data() + i, 4);
    // Anything but a pair of NaNs is compared by its bits, so 0 and -0 count as different even
    // though == would call them equal.
    if (!(std::isnan(x) && std::isnan(y)) && std::memcmp(&x, &y, 4) != 0) return false;
  }
  return true;
}

std::string base64_decode(std::string_view s) {
  // Gives the 6-bit value of a base64 character, or -1 for everything else. The loop skips those,
  // so "=" padding or a stray line end does no harm.
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  int acc = 0, bits = 0;
  for (char c : s) {
    int v = val(c);
    if (v < 0) continue;
    // Each character adds 6 bits and a byte leaves once 8 are waiting. For "TWE=" the values are
    // 19, 22 and 4: after two characters acc is 1238 and 1238 >> 4 is 77, "M"; after the third it
    // is 79236, and 79236 >> 2 masked to 8 bits is 97, "a". The 2 bits left over are padding and
    // are dropped.
    acc = acc << 6 | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

TEST(ZarrV3, ZarritaReadsTheHandBuiltArraysAlike) {
  if (!zarrita_available()) GTEST_SKIP() << "zarrita is not installed in tests/peers (run scripts/setup)";
  // Three fixed arguments come first and the array names follow. The line count at the end of the
  // test subtracts these three.
  std::vector<std::string> argv = {"node", (peers() / "zarrita_read.mjs").string(), v3_dir().string()};
  for (const auto& f : kFixtures) {
    // zarrita 0.7 reads every shard index from the end of the shard, and
    // takes a hex fill value for the integer it spells, not for the bits.
    std::string name = f.name;
    if (name != "sharded_start" && name != "hex_fill") argv.push_back(f.name);
  }
  auto r = testing::run_program(argv);
  ASSERT_EQ(r.status, 0);
  std::size_t lines = 0;
  std::size_t pos = 0;
  // The script's output is read as one line per array: the name, a space, then the elements in
  // base64.
  while (pos < r.out.size()) {
    std::size_t nl = r.out.find('\n', pos);
    std::string line = r.out.substr(pos, nl - pos);
    // A last line without a newline ends the loop by moving to the end of the text; adding 1 to
    // npos would wrap to 0 and start over.
    pos = nl == std::string::npos ? r.out.size() : nl + 1;
    std::size_t sp = line.find(' ');
    std::string name = line.substr(0, sp);
    const Fixture* f = nullptr;
    for (const auto& x : kFixtures)
      if (name == x.name) f = &x;
    // Fatal, because `f` is dereferenced just below. An unexpected line, such as an error text, is
    // shown as it came.
    ASSERT_NE(f, nullptr) << line;
    std::string want = fs::read_file(v3_dir() / (name + ".expected.bin"));
    EXPECT_TRUE(same_elements(base64_decode(line.substr(sp + 1)), want, f->type)) << name;
    ++lines;
  }
  // Catches arrays the script left out, which the loop alone would not notice. With 15 fixtures
  // and 2 exclusions, 13 lines are due.
  EXPECT_EQ(lines, argv.size() - 3);
}

TEST(ZarrV3, ArraysWrittenByZarrita) {
  if (!zarrita_available()) GTEST_SKIP() << "zarrita is not installed in tests/peers (run scripts/setup)";
  auto dir = fs::TempDir::create("zarrita-");
  auto r = testing::run_program({"node", (peers() / "zarrita_write.mjs").string(), dir.path().string()});
  ASSERT_EQ(r.status, 0);
  Store store = Store::open(dir.path());
  {
    Array a = store.open_array("/ints");
    std::vector<std::int32_t> v = a.read_all<std::int32_t>();
    ASSERT_EQ(v.size(), 63u);
    // The values follow from the C-order position: -100, -97, -94 and so on. A chunk put in the
    // wrong place breaks the sequence.
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_EQ(v[k], static_cast<std::int32_t>(k) * 3 - 100);
    // With 7 columns, element (8, 6) is at 8 x 7 + 6 = 62, the last of the 63, and holds 86.
    EXPECT_EQ(a.read<std::int32_t>({{8, 9}, {6, 7}}), std::vector<std::int32_t>{62 * 3 - 100});
  }
  {
    Array a = store.open_array("floats");
    auto names = a.dimension_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::optional<std::string>>{"inline", "crossline", "time"}));
    std::vector<float> v = a.read<float>({{1, 3}, {2, 6}, {0, 7}});
    std::size_t i = 0;
    // Recomputes each element from its index in the full array, where one step in x skips 6 x 7 =
    // 42 elements. The box has 2 x 4 x 7 = 56 values, and its first, at (1, 2, 0), is 56 / 4 - 7 =
    // 7.
    for (std::size_t x = 1; x < 3; ++x)
      for (std::size_t y = 2; y < 6; ++y)
        for (std::size_t z = 0; z < 7; ++z) EXPECT_EQ(v[i++], static_cast<float>((x * 42 + y * 7 + z) / 4.0 - 7));
  }
  {
    std::vector<std::uint16_t> v = store.open_array("u16").read_all<std::uint16_t>();
    // The values start again at 0 after 999, so they stay within 16 bits at any array length.
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_EQ(v[k], k % 1000);
    std::vector<double> d = store.open_array("f64").read_all<double>();
    for (std::size_t k = 0; k < d.size(); ++k) EXPECT_EQ(d[k], k * 1.5);
  }
}

}  // namespace zarr_v3_test
}  // namespace
}  // namespace quarvel_platform::zarr
