// Zarr v2 arrays written by python3-zarr: every region must equal numpy's
// slice byte for byte.

#include <gtest/gtest.h>

#include <filesystem>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/json/value.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_platform/zarr/zarr.hpp"

namespace quarvel_platform::zarr {
namespace {

namespace fsys = std::filesystem;

// The parsed cases name files inside `dir`, so the directory and the case list are kept together
// and live equally long.
struct V2Fixture {
  fs::TempDir dir;
  json::Value cases;
};

// Generated once for the whole executable by Debian's own python3, removed
// at exit.
const V2Fixture& fixture() {
  // A function-local static is built on the first call, even with several callers at once. If the
  // lambda throws, the static stays unset, so the next test that asks runs the generator again and
  // reports the failure itself.
  static const V2Fixture f = [] {
    V2Fixture made{fs::TempDir::create("zarr-v2-"), {}};
    // The script gets the temporary directory as its argument. The tests then expect three things
    // there: the arrays under "store", the list in cases.json, and a file of raw bytes for each
    // region.
    auto r = testing::run_program(
        {"/usr/bin/python3", std::string(QUARVEL_TEST_FIXTURES) + "/zarr/make_v2.py", made.dir.path().string()});
    if (r.status != 0) throw std::runtime_error("make_v2.py failed (python3-zarr and python3-numcodecs installed?)");
    made.cases = json::parse(fs::read_file(made.dir.path() / "cases.json"));
    return made;
  }();
  return f;
}

// Turns a JSON list of [start, end] pairs into ranges, one per dimension. The end is exclusive, so
// [6, 7] is a single index; a scalar's empty list gives no ranges.
std::vector<Range> ranges_of(const json::Value& v) {
  std::vector<Range> r;
  for (const auto& p : v.items()) r.push_back({p.items()[0].as_u64_raw(), p.items()[1].as_u64_raw()});
  return r;
}

TEST(ZarrV2, EveryRegionEqualsNumpysSlice) {
  const auto& f = fixture();
  Store store = Store::open(f.dir.path() / "store");
  std::size_t regions = 0;
  for (const auto& c : f.cases.items()) {
    const std::string& path = c.find("path")->as_string();
    SCOPED_TRACE(path);
    // Node paths with and without the leading slash are one array.
    Array a = store.open_array("/" + path);
    EXPECT_EQ(a.path(), path);
    EXPECT_EQ(a.zarr_format(), 2);
    EXPECT_EQ(a.data_type_name(), c.find("dtype")->as_string());
    EXPECT_FALSE(a.dimension_names().has_value());
    for (const auto& region : c.find("regions")->items()) {
      std::vector<Range> r = ranges_of(*region.find("ranges"));
      std::string expected = fs::read_file(f.dir.path() / region.find("file")->as_string());
      std::uint64_t n = a.region_size(r);
      // This has to be fatal: the buffer below is sized from the expected file while read_into is
      // told to write n elements, so a mismatch must stop the test before the read.
      ASSERT_EQ(n * data_type_size(a.data_type()), expected.size());
      // Filled with a nonzero pattern so that bytes read_into leaves untouched show up as
      // differences instead of passing for zeros.
      std::string got(expected.size(), '\x5a');
      a.read_into(r, a.data_type(), got.data(), n);
      // The plain comparison keeps gtest from printing whole binary buffers on failure; the file
      // name is enough to find the region.
      EXPECT_TRUE(got == expected) << region.find("file")->as_string();
      ++regions;
    }
  }
  // Guards against an empty or shortened case list, with which the loops above would pass without
  // checking much.
  EXPECT_GT(regions, 300u);
}

TEST(ZarrV2, TypedReadsAndQueries) {
  const auto& f = fixture();
  Store store = Store::open(f.dir.path() / "store");
  Array a = store.open_array("types/float32_le");
  EXPECT_EQ(a.shape(), (std::vector<std::uint64_t>{7, 9, 5}));
  EXPECT_EQ(a.chunks(), (std::vector<std::uint64_t>{3, 4, 2}));
  // The product of the shape, 7 x 9 x 5.
  EXPECT_EQ(a.size(), 315u);
  std::vector<float> all = a.read_all<float>();
  ASSERT_EQ(all.size(), 315u);
  // One element agrees with the same element inside the whole read.
  std::vector<float> one = a.read<float>({{6, 7}, {8, 9}, {4, 5}});
  // The single element has index (6, 8, 4), which in C order is 6 x 45 + 8 x 5 + 4 = 314, the last
  // of 315.
  EXPECT_EQ(one, std::vector<float>{all.back()});
  // Another element type is refused, naming both.
  try {
    (void)a.read_all<double>();
    // Reached only if the read did not throw. FAIL returns from the test and is not itself an
    // exception, so the handler below does not see it.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Type);
    EXPECT_NE(std::string(e.what()).find("float32"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("float64"), std::string::npos);
  }
  Array b = store.open_array("types/bool_one");
  std::vector<std::uint8_t> bits = b.read_bool(b.whole_region());
  // One byte comes back per element and must be exactly 0 or 1, whatever byte stood for true in
  // the file.
  for (auto v : bits) EXPECT_LE(v, 1);
  Array s = store.open_array("layout/scalar");
  EXPECT_TRUE(s.shape().empty());
  // An array without dimensions still holds one element, the empty product being 1.
  EXPECT_EQ(s.read_all<double>(), std::vector<double>{3.25});
}

TEST(ZarrV2, RegionsOutsideTheArrayAreRefused) {
  const auto& f = fixture();
  Array a = Store::open(f.dir.path() / "store").open_array("codecs/zstd");
  struct Case {
    std::vector<Range> region;
  };
  // In order: a range running past an edge, a range whose start 3 lies after its end 2, then one
  // range and three ranges for a two-dimensional array.
  for (const Case& c :
       std::vector<Case>{{{{0, 12}, {0, 6}}}, {{{3, 2}, {0, 6}}}, {{{0, 1}}}, {{{0, 1}, {0, 1}, {0, 1}}}}) {
    try {
      (void)a.read<double>(c.region);
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Region) << e.what();
    }
  }
  // The region 2 x 2 is valid and needs 4 elements, so the count of 3 is what gets refused.
  std::vector<double> out(3);
  EXPECT_THROW(a.read_into(std::vector<Range>{{0, 2}, {0, 2}}, DataType::Float64, out.data(), out.size()), Error);
}

}  // namespace
}  // namespace quarvel_platform::zarr
