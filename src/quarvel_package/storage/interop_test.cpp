// Packages written from the reader's fixtures, read back by us and by
// independent tools (DuckDB through Node.js, a Python footer decoder).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/files.hpp"
#include "quarvel_package/storage/paths.hpp"
#include "quarvel_package/storage/writer.hpp"
#include "quarvel_package/testing/documents.hpp"
#include "quarvel_package/testing/temp_dir.hpp"
#include "quarvel_parser/parser/number.hpp"
#include "quarvel_parser/parser/reader.hpp"
#include "quarvel_platform/json/value.hpp"

namespace {
namespace interop_test {

namespace t = quarvel_package::testing;
namespace json = quarvel_platform::json;
using namespace quarvel_package::storage;
using quarvel_core::CurveStorageKind;
using quarvel_core::LasError;
using quarvel_core::asset::LasValue;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs a shell command and returns its output with the error stream merged in, so a failed
// assertion can print it. The status is the raw value from pclose; zero means a normal exit with
// code 0.
std::string run(const std::string& cmd, int* status) {
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

// A cell as it comes back from the curve file under the column's kind.
LasValue stored_form(const LasValue& v, CurveStorageKind kind) {
  // In a Mixed column, text that reads as a number comes back as that number: "12" returns as
  // 12.0, while "abc" stays text. Other kinds keep the cell as it was.
  if (kind == CurveStorageKind::Mixed && v.is_text())
    if (auto d = quarvel_parser::parser::read_f64(*v.as_text())) return LasValue(*d);
  return v;
}

// Round trip over the fixture directory: import, write as a package, then compare the reopened
// document with the original section by section and cell by cell.
TEST(PackageInterop, EveryReaderFixtureReopensIntoTheSameDocument) {
  auto tmp = t::temp_dir();
  int written = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(QUARVEL_TEST_FIXTURES) / "las")) {
    if (entry.path().extension() != ".las") continue;
    SCOPED_TRACE(entry.path().filename().string());
    LasFile doc;
    try {
      doc = quarvel_parser::parser::import_las_file(entry.path());
    } catch (const LasError&) {
      continue;  // refused by the reader: nothing to package
    }
    fs::path root = tmp / (entry.path().stem().string() + ".laspkg");
    PackageSession s = [&] {
      try {
        return write_bundle(doc, root);
      } catch (const LasError& e) {
        // Only a document that cannot form a package may be refused, and
        // then nothing is left behind.
        EXPECT_EQ(e.kind(), quarvel_core::LasErrorKind::Validation) << e.display();
        EXPECT_FALSE(files::exists_no_follow(root));
        // A default session has an empty root, which the loop below takes as the sign of a refused
        // document.
        return PackageSession{};
      }
    }();
    if (s.root.empty()) continue;
    ++written;
    const LasFile& back = s.file();
    auto expected_summary = doc.summary;
    // The three counts are expected to follow the document's actual content, whatever its summary
    // held before. The remaining summary fields must come back unchanged.
    expected_summary.row_count = doc.row_count();
    expected_summary.curve_count = doc.curves.len();
    expected_summary.issue_count = doc.issues.size();
    EXPECT_EQ(back.summary, expected_summary);
    EXPECT_EQ(back.provenance, doc.provenance);
    EXPECT_EQ(back.encoding, doc.encoding);
    EXPECT_EQ(back.index, doc.index);
    EXPECT_EQ(back.index_unit, doc.index_unit);
    EXPECT_EQ(back.version, doc.version);
    EXPECT_EQ(back.well, doc.well);
    EXPECT_EQ(back.params, doc.params);
    EXPECT_EQ(back.other, doc.other);
    EXPECT_EQ(back.extra_sections, doc.extra_sections);
    EXPECT_EQ(back.issues, doc.issues);
    EXPECT_EQ(back.keys(), doc.keys());
    // This must stop the test on a mismatch, because the loop indexes both curve lists with the
    // same i. The size check on each column does the same for its rows.
    ASSERT_EQ(back.curves.len(), doc.curves.len());
    for (std::size_t i = 0; i < doc.curves.len(); ++i) {
      const auto& a = doc.curves.items[i];
      const auto& b = back.curves.items[i];
      EXPECT_EQ(b.original_mnemonic, a.original_mnemonic);
      EXPECT_EQ(b.unit, a.unit);
      EXPECT_EQ(b.value, a.value);
      EXPECT_EQ(b.description, a.description);
      // The kind belongs to the whole column, so it is taken from the original data once, before
      // single cells are converted.
      auto kind = quarvel_core::detect_storage_kind(a.data);
      ASSERT_EQ(b.data.size(), a.data.size()) << a.mnemonic;
      for (std::size_t r = 0; r < a.data.size(); ++r) {
        LasValue want = stored_form(a.data[r], kind);
        // las_values_equal is used so that NaN cells match; the curve and row in the message
        // locate a failure.
        EXPECT_TRUE(las_values_equal(&b.data[r], &want)) << a.mnemonic << " row " << r;
      }
    }
  }
  // Skipped and refused fixtures leave no trace above, so this floor keeps the test from passing
  // when hardly anything was packaged.
  EXPECT_GE(written, 10);
}

// Six rows with one numeric, one text and one mixed curve, filled with values that are easily lost
// in storage: NaN, both infinities, minus zero, non-ASCII text, an embedded quote and a
// zero-length text.
LasFile interop_document() {
  std::vector<LasValue> gr = t::numbers({10.5, kNaN, 12.25, INFINITY, -INFINITY, -0.0});
  // Replaces 12.25 with an empty cell, so that row 2 must read as null while the NaN in row 1
  // stays a number.
  gr[2] = LasValue();
  return t::document(
      {t::curve("GR", gr),
       t::curve("NAME",
                {LasValue("sand"), LasValue("sch\xc3\xb6n"), LasValue(), LasValue("a\"b"), LasValue("x"),
                 LasValue::text("")},
                ""),
       t::curve("MIX", {LasValue("12"), LasValue(3.5), LasValue("abc"), LasValue(), LasValue(1e-7), LasValue(100.0)},
                "")},
      6);
}

TEST(PackageInterop, CurveFileReadsInDuckDB) {
  fs::path peers = QUARVEL_TEST_PEERS;
  // The Node.js package is an optional install, so its absence skips the test and does not fail
  // it.
  if (!files::exists(peers / "node_modules" / "@duckdb" / "node-api")) GTEST_SKIP() << "DuckDB peer not installed";
  auto tmp = t::temp_dir();
  fs::path root = tmp / "p";
  write_bundle(interop_document(), root);
  fs::path out = tmp / "rows.json";
  // JSON has no form for NaN or the infinities, and JSON.stringify writes -0 as 0, so the cell
  // helper turns these into strings first. The script writes to a file, which keeps the result
  // apart from anything Node.js prints.
  std::string js = R"js(
import { DuckDBInstance } from '@duckdb/node-api';
import { writeFileSync } from 'node:fs';
const [file, out] = process.argv.slice(1);
const db = await DuckDBInstance.create(':memory:');
const c = await db.connect();
const cell = (v) => typeof v !== 'number' ? v : Object.is(v, -0) ? '-0' : Number.isFinite(v) ? v : String(v);
const rows = (await c.runAndReadAll(`select * from read_parquet('${file}')`)).getRowObjects()
  .map((r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, cell(v)])));
const types = (await c.runAndReadAll(`describe select * from read_parquet('${file}')`)).getRowObjectsJson()
  .map((r) => `${r.column_name}:${r.column_type}:${r.null}`);
const meta = (await c.runAndReadAll(`select path_in_schema, compression, stats_null_count,
  row_group_num_rows from parquet_metadata('${file}') order by column_id`)).getRowObjectsJson();
writeFileSync(out, JSON.stringify({ rows, types, meta }));
)js";
  // The script is passed inline after changing into the peers directory, so that its import
  // resolves from the node_modules there. With -e there is no script path in argv, hence slice(1)
  // in the script. The shell does not expand the substituted text again, so its backticks and
  // dollar signs survive. The file is read only when the command runs, after the write below.
  std::string cmd = "cd " + peers.string() + " && node --input-type=module -e \"$(cat " + (tmp / "q.mjs").string() +
                    ")\" " + curves_path(root).string() + " " + out.string();
  files::write_bytes(tmp / "q.mjs", js);
  int status = 0;
  std::string log = run(cmd, &status);
  // Without a clean exit the output file may not exist, so nothing after this could be read.
  ASSERT_EQ(status, 0) << log;
  json::Value v = json::parse(files::read_bytes(out));
  std::string rows = json::to_compact(*v.find("rows"));
  // Numbers in MIX arrive as plain decimal text: 3.5 as "3.5", 1e-7 as "0.0000001" and 100.0 as
  // "100". The zero-length NAME in the last row stays distinct from the null in the third.
  EXPECT_EQ(rows, R"([{"DEPT":1000,"GR":10.5,"NAME":"sand","MIX":"12"},)"
                  R"({"DEPT":1000.5,"GR":"NaN","NAME":"schön","MIX":"3.5"},)"
                  R"({"DEPT":1001,"GR":null,"NAME":null,"MIX":"abc"},)"
                  R"({"DEPT":1001.5,"GR":"Infinity","NAME":"a\"b","MIX":null},)"
                  R"({"DEPT":1002,"GR":"-Infinity","NAME":"x","MIX":"0.0000001"},)"
                  R"({"DEPT":1002.5,"GR":"-0","NAME":"","MIX":"100"}])");
  EXPECT_EQ(json::to_compact(*v.find("types")),
            R"(["DEPT:DOUBLE:YES","GR:DOUBLE:YES","NAME:VARCHAR:YES","MIX:VARCHAR:YES"])");
  for (const auto& m : v.find("meta")->items()) {
    EXPECT_EQ(m.find("compression")->as_string(), "SNAPPY");
    // The count arrives as a JSON string. Six is also the document's row total, so the column
    // chunks belong to a full group.
    EXPECT_EQ(m.find("row_group_num_rows")->as_string(), "6");
  }
}

// The sorting column, seen by an independent decoder of the Thrift footer.
TEST(PackageInterop, SortingColumnInTheFooter) {
  auto tmp = t::temp_dir();
  fs::path asc = tmp / "asc", desc = tmp / "desc", none = tmp / "none";
  write_bundle(interop_document(), asc);
  LasFile d = interop_document();
  // Only the index column is reversed, from 1000 up to 1002.5 into 1002.5 down to 1000; the other
  // curves keep their order.
  std::reverse(d.curves.items[0].data.begin(), d.curves.items[0].data.end());
  write_bundle(d, desc);
  // Starting from the descending values, this gives 1001, 1002, 1001.5, 1002.5, 1000.5, 1000,
  // which is neither ascending nor descending.
  std::swap(d.curves.items[0].data[0], d.curves.items[0].data[3]);
  write_bundle(d, none);
  fs::path script = tmp / "footer.py";
  // A minimal reader for the Thrift compact protocol. The last 8 bytes hold the footer length and
  // the PAR1 marker, and the footer lies just before them. Signed integers are zigzag coded, so a
  // raw 3 decodes to -2. Field 4 of the metadata lists the row groups, and field 4 of a group
  // lists its sorting columns.
  files::write_bytes(script, R"py(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'PAR1' and data[-4:] == b'PAR1'
n = struct.unpack('<I', data[-8:-4])[0]
buf, pos = data[-8 - n:-8], 0
def byte():
    global pos
    pos += 1
    return buf[pos - 1]
def varint():
    r = s = 0
    while True:
        b = byte(); r |= (b & 0x7f) << s; s += 7
        if not b & 0x80: return r
def zz(): v = varint(); return (v >> 1) ^ -(v & 1)
def value(t):
    global pos
    if t in (1, 2): return t == 1
    if t == 3: return byte()
    if t in (4, 5, 6): return zz()
    if t == 7: pos += 8; return None
    if t == 8: l = varint(); pos += l; return buf[pos - l:pos]
    if t in (9, 10):
        h = byte(); size = h >> 4; et = h & 15
        if size == 15: size = varint()
        return [value(et) if et not in (1, 2) else byte() == 1 for _ in range(size)]
    if t == 11:
        size = varint()
        if size: kv = byte(); return [(value(kv >> 4), value(kv & 15)) for _ in range(size)]
        return []
    if t == 12: return struct_()
    raise ValueError(t)
def struct_():
    out, last = {}, 0
    while True:
        h = byte()
        if h == 0: return out
        d, t = h >> 4, h & 15
        fid = last + d if d else zz()
        out[fid] = value(t); last = fid
meta = struct_()
for rg in meta[4]:
    print([(s[1], s.get(2, False), s.get(3, False)) for s in rg.get(4, [])])
)py");
  // Each tuple is column index, descending, nulls first. Column 0 is the index, and the unordered
  // file must declare no sorting column at all. The single output line also shows that each file
  // has one row group.
  for (auto [root, want] :
       {std::pair{asc, "[(0, False, False)]\n"}, std::pair{desc, "[(0, True, False)]\n"}, std::pair{none, "[]\n"}}) {
    SCOPED_TRACE(root.filename().string());
    int status = 0;
    std::string out = run("/usr/bin/python3 " + script.string() + " " + curves_path(root).string(), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, want);
  }
}

}  // namespace interop_test
}  // namespace
