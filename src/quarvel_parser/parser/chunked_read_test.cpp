// The data section read in chunks on several workers gives the document the
// line-by-line reader gives: the same cells to the bit, the same issues and,
// on bad input, the same error (the first bad line in file order).

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "quarvel_core/error.hpp"
#include "quarvel_parser/parser/data.hpp"
#include "quarvel_parser/parser/number.hpp"
#include "quarvel_parser/parser/reader.hpp"
#include "quarvel_platform/testing/cpu_level.hpp"

using namespace quarvel_parser::parser;
using quarvel_core::LasError;
using quarvel_platform::cpu::Level;

namespace {

// Sets the chunk size for one scope.
class ChunkBytes {
 public:
  explicit ChunkBytes(std::size_t bytes) : saved_(data_chunk_bytes()) { set_data_chunk_bytes(bytes); }
  ~ChunkBytes() { set_data_chunk_bytes(saved_); }

 private:
  std::size_t saved_;
};

struct Outcome {
  std::optional<LasFile> file;
  std::string error;
};

Outcome read_with(const std::string& bytes, std::size_t chunk_bytes, int workers,
                  const ReadOptions& options = ReadOptions{}, DataKept kept = DataKept::Cells) {
  ChunkBytes guard(chunk_bytes);
  tbb::task_arena arena(workers);
  Outcome o;
  arena.execute([&] {
    try {
      DecodedText decoded = decode_bytes(bytes, options);
      o.file = parse_las_text(decoded, Provenance::from_path("mem.las", fingerprint_bytes(bytes), 0), options, kept);
    } catch (const LasError& e) {
      o.error = e.display();
    }
  });
  return o;
}

Outcome sequential(const std::string& bytes, const ReadOptions& options = ReadOptions{}) {
  return read_with(bytes, std::numeric_limits<std::size_t>::max(), 1, options);
}

bool same_cell(const LasValue& a, const LasValue& b) {
  if (a.kind() != b.kind()) return false;
  if (auto x = a.as_f64()) return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*b.as_f64());
  if (const std::string* t = a.as_text()) return *t == *b.as_text();
  return true;
}

void expect_same(const Outcome& a, const Outcome& b, const std::string& what) {
  EXPECT_EQ(a.error, b.error) << what;
  ASSERT_EQ(a.file.has_value(), b.file.has_value()) << what;
  if (!a.file) return;
  const LasFile &x = *a.file, &y = *b.file;
  EXPECT_EQ(x.summary, y.summary) << what;
  // The curves without their cells, then every cell bit for bit (a NaN is
  // never equal to itself under ==).
  auto shells = [](SectionItems<CurveItem> curves) {
    for (auto& item : curves.as_mut_slice()) item.data.clear();
    return curves;
  };
  EXPECT_EQ(shells(x.curves), shells(y.curves)) << what;
  for (std::size_t c = 0; c < std::min(x.curves.items.size(), y.curves.items.size()); ++c) {
    const auto &p = x.curves.items[c].data, &q = y.curves.items[c].data;
    std::size_t r = 0;
    while (r < p.size() && r < q.size() && same_cell(p[r], q[r])) ++r;
    if (r == p.size() && r == q.size()) continue;
    ADD_FAILURE() << what << ": curve " << c << " has " << p.size() << " rows, wanted " << q.size()
                  << "; first difference at row " << r << ": " << (r < p.size() ? p[r].display_string() : "(none)")
                  << " vs " << (r < q.size() ? q[r].display_string() : "(none)");
  }
  EXPECT_EQ(x.issues, y.issues) << what;
  EXPECT_EQ(x.version, y.version) << what;
  EXPECT_EQ(x.well, y.well) << what;
  EXPECT_EQ(x.params, y.params) << what;
  EXPECT_EQ(x.other, y.other) << what;
  EXPECT_EQ(x.extra_sections, y.extra_sections) << what;
  EXPECT_EQ(x.index, y.index) << what;
  EXPECT_EQ(x.index_unit, y.index_unit) << what;
  EXPECT_EQ(x.encoding, y.encoding) << what;
}

// A read that only counted the rows against a whole read: the same failure,
// or the same document with no cell in its curves.
void expect_same_shape(const Outcome& counted, const Outcome& whole, const std::string& what) {
  EXPECT_EQ(counted.error, whole.error) << what;
  ASSERT_EQ(counted.file.has_value(), whole.file.has_value()) << what;
  if (!counted.file) return;
  LasFile expected = *whole.file;
  for (auto& item : expected.curves.as_mut_slice()) item.data.clear();
  EXPECT_EQ(counted.file->summary, expected.summary) << what;
  EXPECT_EQ(counted.file->curves, expected.curves) << what;
  EXPECT_EQ(counted.file->issues, expected.issues) << what;
  EXPECT_EQ(counted.file->index, expected.index) << what;
  EXPECT_EQ(counted.file->index_unit, expected.index_unit) << what;
  EXPECT_EQ(counted.file->encoding, expected.encoding) << what;
}

// Chunk sizes from one byte (a chunk per line) up, so that chunk ends fall
// on every position of the rows, under 1, 2 and 8 workers; each read also
// with its rows only counted.
void expect_agreement(const std::string& bytes, const std::string& what, const ReadOptions& options = ReadOptions{}) {
  const Outcome base = sequential(bytes, options);
  const std::size_t whole = std::numeric_limits<std::size_t>::max();
  expect_same_shape(read_with(bytes, whole, 1, options, DataKept::RowCount), base, what + ", rows counted");
  for (std::size_t chunk : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u, 64u, 200u})
    for (int workers : {1, 2, 8}) {
      const std::string how =
          what + ", chunks of " + std::to_string(chunk) + " bytes, " + std::to_string(workers) + " workers";
      expect_same(read_with(bytes, chunk, workers, options), base, how);
      expect_same_shape(read_with(bytes, chunk, workers, options, DataKept::RowCount), base, how + ", rows counted");
    }
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* kHeader = "~VERSION INFORMATION\n VERS. 2.0 : V\n WRAP. NO : W\n~WELL INFORMATION\n STRT.M 1.0 : S\n"
                      " STOP.M 9.0 : S\n STEP.M 1.0 : S\n NULL. -999.25 : N\n WELL. Alpha : W\n~CURVE INFORMATION\n"
                      " DEPT.M : D\n GR.GAPI : G\n RHOB.G/C3 : R\n~A\n";

}  // namespace

TEST(ChunkedRead, EveryFixtureReadsAlike) {
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QUARVEL_TEST_FIXTURES) + "/las")) {
    if (entry.path().extension() != ".las") continue;
    expect_agreement(read_file(entry.path()), entry.path().filename().string());
    ++seen;
  }
  EXPECT_GE(seen, 15u);
}

// A document of sixteen curves and 3000 rows whose cells take every shape
// the scans tell apart: short and long plain decimals, signs, exponents,
// integers, the null sentinel, texts, tokens of 20 digits and more, with
// runs of blanks, CR LF, comments, blank lines and lines of a hundred bytes
// and more.
std::string mixed_document() {
  std::string text = "~VERSION INFORMATION\n VERS. 2.0 : V\n WRAP. NO : W\n~WELL INFORMATION\n STRT.M 1.0 : S\n"
                     " STOP.M 3000.0 : S\n STEP.M 1.0 : S\n NULL. -999.25 : N\n WELL. Mixed : W\n~CURVE INFORMATION\n"
                     " DEPT.M : D\n";
  for (int c = 1; c < 16; ++c) text += fmt::format(" C{}.U : curve {}\n", c, c);
  text += "~A\n";
  std::mt19937_64 rng(84);
  auto cell = [&]() -> std::string {
    switch (rng() % 16) {
      case 0: return "-999.25";
      case 1: return fmt::format("{}", static_cast<std::int64_t>(rng() % 2000000) - 1000000);
      case 2: return fmt::format("{:.3e}", static_cast<double>(rng() % 100000) / 7.0);
      case 3: return fmt::format("{:.17g}", static_cast<double>(rng()) / 3.0);
      case 4: return std::to_string(rng()) + std::to_string(rng() % 1000);  // 20 digits and more
      case 5: return rng() % 8 == 0 ? "abc" : "0.0";
      case 6: return fmt::format("{:.15f}", static_cast<double>(rng() % 1000) / 999.0);
      case 7: return fmt::format("+{}.{}", rng() % 1000, rng() % 100);
      default: return fmt::format("{:.4f}", static_cast<double>(rng() % 4000000) / 10000.0 - 50.0);
    }
  };
  const char* blanks[] = {" ", "  ", "   ", "      "};
  for (int r = 0; r < 3000; ++r) {
    text += fmt::format("{}.0", r + 1);
    for (int c = 1; c < 16; ++c) text += blanks[rng() % std::size(blanks)] + cell();
    text += rng() % 7 == 0 ? "\r\n" : "\n";
    if (rng() % 97 == 0) text += "# a comment\n";
    if (rng() % 89 == 0) text += "\n";
  }
  return text;
}

// The document read at a level, against the same read at the baseline: the
// same document, cells and fingerprint to the bit, read whole and in chunks
// on several workers.
class DocumentAtLevel : public quarvel_platform::testing::AtCpuLevel {};
INSTANTIATE_TEST_SUITE_P(CpuLevels, DocumentAtLevel, ::testing::Values(Level::Avx2, Level::Avx512, Level::Avx512Vbmi2),
                         quarvel_platform::testing::cpu_level_param_name);

TEST_P(DocumentAtLevel, ReadsAsAtTheBaseline) {
  std::vector<std::pair<std::string, std::string>> documents = {{"mixed", mixed_document()}};
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QUARVEL_TEST_FIXTURES) + "/las"))
    if (entry.path().extension() == ".las") documents.emplace_back(entry.path().filename(), read_file(entry.path()));
  for (const auto& [name, bytes] : documents)
    for (auto [chunk, workers] : {std::pair<std::size_t, int>{std::numeric_limits<std::size_t>::max(), 1}, {4096, 4}}) {
      const std::string what = fmt::format("{}, chunks of {} bytes", name, chunk);
      Outcome baseline;
      {
        quarvel_platform::testing::ScopedCpuLevel at(Level::Baseline);
        baseline = read_with(bytes, chunk, workers);
      }
      if (name == "mixed") {
        ASSERT_TRUE(baseline.file) << baseline.error;
      }
      const Outcome here = read_with(bytes, chunk, workers);
      expect_same(here, baseline, what);
      if (here.file && baseline.file) {
        EXPECT_EQ(here.file->provenance, baseline.file->provenance) << what;
      }
    }
}

TEST(ChunkedRead, RowsAtChunkEndsWithCrLfCommentsBlanksAndBadNumbers) {
  std::string text = kHeader;
  for (int r = 0; r < 120; ++r) {
    // An index equal to the null value stays that number.
    if (r % 23 == 11) text += r % 2 ? "-999.25  " : "-999.2500  ";
    else text += std::to_string(1000 + r) + "." + std::to_string(r % 8) + "  ";
    // A cell that is no number stays text; the null sentinel reads as NaN.
    text += r % 17 == 3 ? "abc" : r % 11 == 5 ? "-999.25" : std::to_string(r * 37 % 251) + ".5";
    text += r % 5 == 0 ? "   " : " ";
    text += std::to_string(2.0 + r * 0.001);
    text += r % 3 == 0 ? "\r\n" : "\n";
    if (r % 9 == 4) text += "# a comment between rows\n";
    if (r % 13 == 7) text += "\n   \n";
  }
  expect_agreement(text, "generated rows");
  const Outcome one = read_with(text, 7, 8);
  ASSERT_TRUE(one.file) << one.error;
  EXPECT_EQ(one.file->row_count(), 120u);
  EXPECT_TRUE(one.file->curves.items[1].data[3].is_text());
  EXPECT_TRUE(std::isnan(*one.file->curves.items[1].data[5].as_f64()));
  EXPECT_EQ(one.file->curves.items[0].data[119].as_f64(), 1119.7);
  for (int r : {11, 34, 57, 80, 103}) EXPECT_EQ(one.file->curves.items[0].data[r].as_f64(), -999.25) << r;

  // The same rows under null rules that match text patterns (the general
  // path for every line).
  ReadOptions o;
  o.null_policy = NullPolicyAggressive{};
  expect_agreement(text, "generated rows, aggressive nulls", o);
}

TEST(ChunkedRead, TheFirstBadRowInFileOrderIsReported) {
  // Rows of ten bytes: with chunks of 100 bytes, row 15 is in the second
  // chunk and row 45 in the fifth.
  auto rows = [](std::vector<int> bad) {
    std::string text = kHeader;
    for (int r = 0; r < 80; ++r) {
      bool is_bad = std::find(bad.begin(), bad.end(), r) != bad.end();
      text += fmt::format("{:>3} {} {}\n", r, is_bad ? "**" : "10", "20");
    }
    return text;
  };
  const std::uint64_t first_data_line = 15;  // the header takes 14 lines
  for (auto [bad, line] : std::vector<std::pair<std::vector<int>, std::uint64_t>>{
           {{45, 15}, first_data_line + 15}, {{45}, first_data_line + 45}, {{79, 0}, first_data_line}}) {
    const std::string text = rows(bad);
    expect_agreement(text, "bad rows");
    for (int workers : {1, 2, 8})
      EXPECT_EQ(read_with(text, 100, workers).error,
                fmt::format("Parse error: line {} contains non-numeric placeholder data", line));
  }
}

TEST(ChunkedRead, WidthErrorsAndPaddingAgree) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 2 3\n4 5 6\n7 8 9 10\n11 12 13\n", "Parse error: data rows contain more values (4) than defined curves (3)"},
      {"1 2 3\n4 5 6\n7 8\n11 12 13\n", "Parse error: data rows have inconsistent column counts"},
      // A wider row later and a narrower one earlier: the width error wins.
      {"1 2\n4 5 6\n7 8 9 10\n", "Parse error: data rows contain more values (4) than defined curves (3)"},
      // Narrow rows all alike pad the last curve.
      {"1 2\n4 5\n7 8\n", ""},
      {"\n\n# only comments\n", ""},
  };
  for (const auto& [body, error] : cases) {
    const std::string text = std::string(kHeader) + body;
    expect_agreement(text, body);
    EXPECT_EQ(read_with(text, 1, 8).error, error) << body;
  }
}

namespace {

// Sets whether plain numbers take the number-line reader for one scope.
class PlainNumbers {
 public:
  explicit PlainNumbers(bool on) : saved_(plain_number_path()) { set_plain_number_path(on); }
  ~PlainNumbers() { set_plain_number_path(saved_); }

 private:
  bool saved_;
};

Outcome general_rules(const std::string& bytes, const ReadOptions& options = ReadOptions{}) {
  PlainNumbers off(false);
  return sequential(bytes, options);
}

// Read with the plain-number reader, one chunk and in chunks on several
// workers, and by the general rules for every line: the same document.
void expect_general_agreement(const std::string& bytes, const std::string& what,
                              const ReadOptions& options = ReadOptions{}) {
  const Outcome want = general_rules(bytes, options);
  expect_same(sequential(bytes, options), want, what + ", one chunk");
  for (std::size_t chunk : {1u, 97u, 4096u})
    for (int workers : {1, 8})
      expect_same(read_with(bytes, chunk, workers, options), want,
                  what + ", chunks of " + std::to_string(chunk) + " bytes, " + std::to_string(workers) + " workers");
}

// Numbers hard to read right, as data cells: exponents, signs, points at
// either end, the null sentinel in several spellings, NaN and words, 17
// significant digits, halfway cases, values that round apart at 32 and 64
// bits, long digit strings, subnormals, underflow and overflow.
const char* kHardCells[] = {
    "1e3", "1E3", "1e+3", "1e-3", "-1.5E-2", "+2.5", "+0", "-0", "-0.0", "1.", "-1.", ".5", "-.5", "+.5", "007",
    "-999.25", "-999.2500", "-999.250000001", "-999.25000000000001", "-999.2499999999999", "999.25", "NaN", "nan",
    "-nan", "inf", "-inf", "Infinity", "0.1", "0.30000000000000004", "1.7976931348623157e308",
    "1.7976931348623159e308", "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9406564584124654e-324",
    "2.4703282292062327e-324", "1e-400", "1e400", "-1e400", "9007199254740993", "9007199254740992.5",
    "123456789012345678901234567890", "0.000000000000000000000000000000000001234567890123456789", "16777217",
    "16777216.5", "3.4028235e38", "3.4028236e38", "1.17549435e-38", "1.4e-45", "0.1000000000000000055511151231257827",
    "1.00000005960464477539", "1.2345678901234567", "12345678.123456789", "99999999.99999999", "1e22", "1e23",
    "1e-22", "1e-23", "1.e2", "1e0005", "-999.25e0", "2.675", "1000.1250"};

std::string hard_numbers_las(std::size_t rows, bool crlf) {
  std::string text = std::string(kHeader).substr(0, std::string(kHeader).find("~CURVE")) + "~CURVE INFORMATION\n DEPT.M : D\n";
  constexpr int kValueCurves = 6;
  for (int c = 0; c < kValueCurves; ++c) text += fmt::format(" C{}.U : C\n", c);
  text += "~A\n";
  std::mt19937_64 rng(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    text += fmt::format("{:.4f}", 1000.0 + 0.125 * static_cast<double>(r));
    for (int c = 0; c < kValueCurves; ++c) {
      // (Blanks only: a tab would make the delimiter a tab.)
      text += rng() % 4 == 0 ? "   " : " ";
      switch (rng() % 4) {
        case 0: text += kHardCells[rng() % std::size(kHardCells)]; break;
        case 1: text += fmt::format("{:.17g}", std::bit_cast<double>(rng() >> (rng() % 2 ? 1 : 12))); break;
        case 2: text += fmt::format("{:.9g}", static_cast<float>(static_cast<double>(rng() % 2000000) / 7.0)); break;
        default: text += fmt::format("{:.4f}", static_cast<double>(rng() % 4000000) / 1e4 - 50.0); break;
      }
    }
    text += crlf && r % 3 == 0 ? "\r\n" : "\n";
  }
  return text;
}

}  // namespace

TEST(PlainNumbers, EveryFixtureReadsAsByTheGeneralRules) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(QUARVEL_TEST_FIXTURES))
    if (entry.path().extension() == ".las" || entry.path().extension() == ".LAS") files.push_back(entry.path());
  files.push_back(std::filesystem::path(QUARVEL_SOURCE_ROOT) / "examples/sample.las");
  EXPECT_GE(files.size(), 20u);
  for (const auto& f : files) expect_general_agreement(read_file(f), f.filename().string());
}

TEST(PlainNumbers, HardNumbersReadAsByTheGeneralRules) {
  for (bool crlf : {false, true}) {
    const std::string text = hard_numbers_las(3000, crlf);
    expect_general_agreement(text, crlf ? "hard numbers, CR LF" : "hard numbers");
    // And each cell as the strict reader reads its token, the sentinel as NaN.
    const Outcome o = read_with(text, 4096, 8);
    ASSERT_TRUE(o.file) << o.error;
    std::vector<std::string> cells;
    std::size_t row = 0;
    const std::string_view body = std::string_view(text).substr(text.find("~A\n") + 3);
    for (std::size_t pos = 0; pos < body.size(); ++row) {
      std::size_t nl = body.find('\n', pos);
      const std::string_view line = body.substr(pos, nl - pos);
      pos = nl + 1;
      std::size_t c = 0;
      for (std::size_t i = 0; i < line.size();) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i == line.size()) break;
        std::size_t j = i;
        while (j < line.size() && !(line[j] == ' ' || line[j] == '\t' || line[j] == '\r')) ++j;
        const std::string token(line.substr(i, j - i));
        i = j;
        const LasValue& got = o.file->curves.items[c++].data[row];
        std::optional<double> want = read_f64(token);
        ASSERT_TRUE(want.has_value()) << token;
        if (std::fabs(-999.25 - *want) < 1e-12 || std::isnan(*want)) {
          EXPECT_TRUE(got.is_nan()) << token << " at row " << row;
        } else {
          ASSERT_TRUE(got.as_f64().has_value()) << token;
          EXPECT_EQ(std::bit_cast<std::uint64_t>(*got.as_f64()), std::bit_cast<std::uint64_t>(*want))
              << token << " at row " << row;
        }
      }
      EXPECT_EQ(c, 7u) << "row " << row;
    }
    EXPECT_EQ(row, 3000u);
  }
}
