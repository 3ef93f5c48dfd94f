// A member type whose `empty()` is a static factory (not an emptiness test)
// must still be writable as an ordinary field.
#include <gtest/gtest.h>

#include "quarvel_platform/json/codec.hpp"

namespace {

namespace json = quarvel_platform::json;

struct Cell {
  int v = 0;
  static Cell empty() { return Cell{}; }
};
void json_write(json::Writer& w, const Cell& c) { w.i64(c.v); }
Cell json_read(const json::Value& v, Cell*) { return Cell{json::read<int>(v)}; }

struct Row {
  Cell cell;
  std::vector<int> xs;
};
constexpr auto json_record(Row*) {
  using namespace json;
  return record<Row>("Row", field("cell", &Row::cell), defaulted_skip("xs", &Row::xs));
}

TEST(CodecStaticEmpty, FieldWithStaticEmptyFactoryIsWritten) {
  Row r{Cell{7}, {}};
  EXPECT_EQ(json::to_compact(r), R"({"cell":7})");
  r.xs = {1};
  EXPECT_EQ(json::to_compact(r), R"({"cell":7,"xs":[1]})");
}

}  // namespace
