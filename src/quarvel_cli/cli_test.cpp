// The front end's own pieces: the program name, the usage text, reading a
// request document, and the refusal of a word whose subsystem is not built.

#include "quarvel_cli/cli.hpp"
#include "quarvel_cli/dispatch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_cli/arms.hpp"
#include "quarvel_core/dto/ids.hpp"

namespace quarvel_cli {
namespace {

using quarvel_core::LasError;
using quarvel_core::LasErrorKind;

// The name is the last path component that is neither empty nor a dot, and "quarvel" stands in
// when there is none.
TEST(ProgramName, LastNormalComponentOrQuarvel) {
  struct Case {
    Args args;
    std::string expected;
  };
  // "dir/tool/." still gives "tool", but "bin/.." gives the default and not "bin": a final ".." is
  // not skipped to reach the component before it.
  const std::vector<Case> cases = {
      {{"quarvel"}, "quarvel"},
      {{"/usr/local/bin/quarvel"}, "quarvel"},
      {{"build/release/qv", "doctor"}, "qv"},
      {{"./tools/quarvel-dev"}, "quarvel-dev"},
      {{"dir/tool/"}, "tool"},
      {{"dir/tool/."}, "tool"},
      {{"dir/x\xFFy"}, "x\xEF\xBF\xBDy"},  // invalid bytes replaced
      {{}, "quarvel"},
      {{""}, "quarvel"},
      {{"/"}, "quarvel"},
      {{".."}, "quarvel"},
      {{"bin/.."}, "quarvel"},
  };
  // An empty argument list has no element 0 to print, hence the guard in the message.
  for (const auto& c : cases) EXPECT_EQ(program_name(c.args), c.expected) << (c.args.empty() ? "" : c.args[0]);
}

// A file that cannot be opened records a failure and yields no lines; the caller's size check then
// stops the test.
std::vector<std::string> fixture_lines(const std::string& rel) {
  std::ifstream in(std::string(QUARVEL_TEST_FIXTURES) + "/" + rel);
  EXPECT_TRUE(in) << rel;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Usage, ExactLinesInOrder) {
  // tests/fixtures/cli/usage.txt holds the 50 lines with "quarvel" as the name
  std::vector<std::string> expected = fixture_lines("cli/usage.txt");
  // Fatal, because the indexed checks below need all 50 lines; the renamed list gets the same
  // guard.
  ASSERT_EQ(expected.size(), 50u);
  EXPECT_EQ(usage_lines("quarvel"), expected);
  std::vector<std::string> renamed = usage_lines("qv");
  ASSERT_EQ(renamed.size(), 50u);
  EXPECT_EQ(renamed[0], "Usage:");
  EXPECT_EQ(renamed[1], "  qv doctor");
  EXPECT_EQ(renamed[49], "  qv generate-fixture-packages <input_root> <output_root>");
  // The examples arm exists, yet the usage text must not mention it.
  for (const auto& line : renamed) EXPECT_EQ(line.find("examples"), std::string::npos) << line;
}

// Gives each test its own folder for request files, and can swap standard input for the length of
// one call.
class RequestFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side out of each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() / ("quarvel-cli-test-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string p = (dir_ / name).native();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Runs `f` with standard input reading `bytes`.
  template <typename F>
  void with_stdin(const std::string& bytes, F&& f) {
    // A file needs no writer running alongside, and reading it ends by itself at the last byte.
    std::string p = write("stdin.bin", bytes);
    // Keeps the real standard input open under another number, so it can be put back on both the
    // normal and the throwing path.
    int saved = ::dup(0);
    int fd = ::open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 0);
    ::close(fd);
    try {
      f();
    } catch (...) {
      ::dup2(saved, 0);
      ::close(saved);
      throw;
    }
    ::dup2(saved, 0);
    ::close(saved);
  }
  std::filesystem::path dir_;
};

// Turns a call into comparable text: the display of its LasError, or "no error" if it returns.
// Other exception types pass through and fail the test.
template <typename F>
std::string failure(F&& f) {
  try {
    f();
  } catch (const LasError& e) {
    return e.display();
  }
  return "no error";
}

TEST_F(RequestFiles, ReadsTheNamedFileWhole) {
  std::string p = write("req.json", "{\"a\": \"\xC3\xA9\"}\n");
  EXPECT_EQ(read_json_argument(p), "{\"a\": \"\xC3\xA9\"}\n");
  // An empty file is a successful read; only parsing refuses it.
  EXPECT_EQ(read_json_argument(write("empty.json", "")), "");
}

TEST_F(RequestFiles, ReadFailuresAreTheIoKind) {
  EXPECT_EQ(failure([&] { read_json_argument((dir_ / "missing.json").native()); }),
            "I/O error: No such file or directory (os error 2)");
  // On Linux a folder can be opened for reading and fails at the first read, so this reaches the
  // error check after the loop, while the missing file fails at fopen.
  EXPECT_EQ(failure([&] { read_json_argument(dir_.native()); }), "I/O error: Is a directory (os error 21)");
  // E9 opens a three-byte UTF-8 sequence, but a quote follows it, so the text is refused.
  EXPECT_EQ(failure([&] { read_json_argument(write("latin1.json", "\"caf\xE9\"")); }),
            "I/O error: stream did not contain valid UTF-8");
}

TEST_F(RequestFiles, DashReadsStandardInput) {
  with_stdin("\"rev-0123\"", [] { EXPECT_EQ(read_request<quarvel_core::dto::RevisionToken>("-").text, "rev-0123"); });
  // an empty standard input is no JSON document
  with_stdin("", [] {
    try {
      read_request<quarvel_core::dto::RevisionToken>("-");
      FAIL() << "no error";
    } catch (const LasError& e) {
      // The read itself succeeds with empty text, so the kind is Serialization and not I/O.
      EXPECT_EQ(e.kind(), LasErrorKind::Serialization);
      EXPECT_EQ(e.display(), "Serialization error: EOF while parsing a value at line 1 column 0");
    }
  });
}

TEST(ParseRequest, MalformedDocumentsAreTheSerializationKind) {
  // The text is five bytes long and breaks off where a value is due, hence column 5.
  EXPECT_EQ(failure([] { parse_request<quarvel_core::dto::RevisionToken>("{\"a\":"); }),
            "Serialization error: EOF while parsing a value at line 1 column 5");
  // Valid JSON of the wrong type takes the same error kind as broken JSON.
  EXPECT_EQ(failure([] { parse_request<quarvel_core::dto::RevisionToken>("5"); }),
            "Serialization error: invalid type: integer `5`, expected a string at line 1 column 1");
}

TEST(Render, PrettyDocumentWithoutFinalNewline) {
  std::vector<int> v = {1, 2};
  EXPECT_EQ(render(v), "[\n  1,\n  2\n]");
}

TEST(NotAvailable, NamesTheWord) {
  // The word in the message comes from index 1; the operand after it does not appear.
  EXPECT_EQ(failure([] {
              arms::not_available({"quarvel", "vendor-bridge-run", "-"});
            }),
            "Validation error: command `vendor-bridge-run` is not available in this build");
}

}  // namespace
}  // namespace quarvel_cli
