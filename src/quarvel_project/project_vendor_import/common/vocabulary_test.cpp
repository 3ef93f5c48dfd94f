/*
 * Pins down the vendor helpers, the folder walk, the JSON reading of an issue and the UTF-8 line
 * reader. Tests that touch files build them in a scratch folder, and expected failures are
 * compared by their full message text, so rewording an error breaks a test. Several inputs are
 * deliberately not valid UTF-8 and are written as byte escapes.
 */
#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project_vendor_import/common/line_stream.hpp"

namespace quarvel_project::project_vendor_import {
namespace {
namespace common_vocabulary_test {

using project::testing::scratch_dir;
using project::testing::write_text;
namespace json = quarvel_platform::json;

constexpr auto failure = project::testing::error_text;

// The cases include both forms of an empty extension: `noext` has none and fails against an empty
// string, while `a.` has an empty one and matches. `dir/` has no file name, hence no extension.
TEST(VendorHelpers, ExtensionIgnoresAsciiCaseAndLeadingDotNames) {
  struct Case {
    const char* path;
    const char* ext;
    bool expected;
  } cases[] = {
      {"WELL.LAS", "las", true}, {"x.tar.las", "las", true},  {".survey", "survey", false},
      {"a/A.DEV", "dev", true},  {"A.dev.bak", "dev", false}, {"noext", "", false},
      {"a.", "", true},          {"dir/", "las", false},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_eq(c.path, c.ext), c.expected) << c.path;
  // Both sides hold the same bytes, yet they do not match, because the path's extension is not
  // valid UTF-8.
  EXPECT_FALSE(extension_eq(fs::path(std::string("a.l\xff")), "l\xff"));
}

// Only the last extension is cut, so `a.b.las` gives `a.b`, and the dot that starts `.survey` does
// not begin an extension.
TEST(VendorHelpers, FileStemKeepsLeadingDotAndRefusesNoName) {
  EXPECT_EQ(file_stem_string("a/a.b.las"), "a.b");
  EXPECT_EQ(file_stem_string(".survey"), ".survey");
  EXPECT_EQ(file_stem_string("Wells/Well A.dev"), "Well A");
  EXPECT_EQ(failure([] { file_stem_string("/"); }), "Validation error: Could not determine a UTF-8 file stem for `/`.");
  // The bad byte appears in the message as the three bytes of U+FFFD, so the error text itself
  // stays valid UTF-8.
  EXPECT_EQ(failure([] { file_stem_string(fs::path(std::string("w/\xff.las"))); }),
            "Validation error: Could not determine a UTF-8 file stem for `w/\xEF\xBF\xBD.las`.");
}

TEST(VendorHelpers, TextHelpers) {
  EXPECT_EQ(non_empty_string("  \t "), std::nullopt);
  EXPECT_EQ(non_empty_string("  Well A  "), "Well A");
  // U+2003 is an em space, which trimming limited to ASCII blanks would leave in place.
  EXPECT_EQ(non_empty_string("\u2003x\u2003"), "x");
  EXPECT_EQ(sanitize_vendor_object_key("Well A 1"), "Well_A_1");
  // A tab is kept: only the plain space is replaced.
  EXPECT_EQ(sanitize_vendor_object_key("a\tb"), "a\tb");
  EXPECT_TRUE(default_true());
  EXPECT_FALSE(admin_bridge_mode_enabled());
  EXPECT_EQ(path_string(fs::path(std::string("a/\xff"))), "a/\xEF\xBF\xBD");
  // The fourth value, `metre`, has no counterpart in the result.
  auto reference = project_coordinate_reference_from_descriptor({"EPSG:23031", "ED50", "European 1950", "metre"});
  EXPECT_EQ(reference, (project::CoordinateReference{"EPSG:23031", "ED50", "European 1950"}));
}

TEST(VendorHelpers, ReadDirSortedListsEverythingInByteOrder) {
  auto dir = scratch_dir();
  write_text(dir / "b", "");
  write_text(dir / "B", "");
  write_text(dir / ".hidden", "");
  fs::create_directories(dir / "a");
  write_text(dir / "\xc3\xa9", "");
  auto entries = read_dir_sorted(dir.path());
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.filename().string());
  // Byte values set the order: `.` is 0x2E, `B` 0x42, `a` 0x61, `b` 0x62, and the accented letter
  // starts with 0xC3. Folders and hidden files are listed with the rest.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B", "a", "b", "\xc3\xa9"}));
  EXPECT_EQ(entries.front(), dir.path() / ".hidden");
  EXPECT_TRUE(read_dir_sorted(dir / "b").empty());
  EXPECT_TRUE(read_dir_sorted(dir / "missing").empty());
}

// Builds two links: `up` leads from Wells back to its ancestor root, and `again` is a second way
// from root into Wells. Without the device and inode check, a recursive walk would go round
// through `up`.
TEST(VendorFolderWalk, EntersEachFolderOnceThroughLinks) {
  auto dir = scratch_dir();
  fs::create_directories(dir / "root/Wells");
  write_text(dir / "root/Wells/A.las", "");
  fs::create_directory_symlink(dir / "root", dir / "root/Wells/up");
  fs::create_directory_symlink(dir / "root/Wells", dir / "root/again");
  VendorFolderWalk walk;
  // The two entries are Wells and `again`; Wells then also has two, A.las and `up`. A link is
  // listed as an entry even when entering it later gives nothing.
  EXPECT_EQ(walk.enter(dir / "root").size(), 2u);
  EXPECT_EQ(walk.enter(dir / "root/Wells").size(), 2u);
  // The order of calls matters: this is empty only because Wells was already entered under its
  // real path.
  EXPECT_TRUE(walk.enter(dir / "root/again").empty());
  EXPECT_TRUE(walk.enter(dir / "root/Wells/up").empty());
  EXPECT_TRUE(walk.enter(dir / "root/Wells/A.las").empty());
  EXPECT_TRUE(walk.enter(dir / "nothing").empty());
}

TEST(VendorIssue, ReadsAbsentNullArrayAndRefusesDuplicates) {
  // The unknown key `x` is ignored, and the two missing trailing keys become empty optionals, as
  // in an issue made by vendor_issue without them.
  auto issue = json::from_str<VendorProjectImportIssue>(R"({"severity":"blocking","code":"c","message":"m","x":1})");
  EXPECT_EQ(issue, vendor_issue(VendorProjectImportIssueSeverity::Blocking, "c", "m"));
  // An array is read by position, so `p` lands in source_path and null leaves vendor_object_id
  // empty. Written back, the record becomes an object and the empty member appears as null.
  auto with = json::from_str<VendorProjectImportIssue>(R"(["warning","c","m","p",null])");
  EXPECT_EQ(with.source_path, "p");
  EXPECT_EQ(with.vendor_object_id, std::nullopt);
  EXPECT_EQ(json::to_compact(with),
            R"({"severity":"warning","code":"c","message":"m","sourcePath":"p","vendorObjectId":null})");
  EXPECT_THROW(json::from_str<VendorProjectImportIssue>(R"({"severity":"info","code":"c","code":"d","message":"m"})"),
               json::Error);
  // Enumeration strings are case-sensitive: `Info` is refused where `info` is accepted.
  EXPECT_THROW(json::from_str<VendorProjectImportIssue>(R"({"severity":"Info","code":"c","message":"m"})"),
               json::Error);
}

TEST(Utf8LineReader, SplitsLinesAcrossChunksAndStopsAtInvalidBytes) {
  auto dir = scratch_dir();
  std::string big(300 * 1024, 'x');
  // A multi-byte character across the first chunk boundary, CRLF endings.
  std::string text = big.substr(0, 256 * 1024 - 1) + "\xc3\xa9\r\nsecond\nlast";
  write_text(dir / "a.txt", text);
  Utf8LineReader reader(dir / "a.txt");
  auto first = reader.next();
  ASSERT_TRUE(first);
  // 262143 letters plus the two bytes of the accented character make 262145. The carriage return
  // is not counted, so it was removed with the line feed.
  EXPECT_EQ(first->size(), 256 * 1024 + 1);
  EXPECT_EQ(*reader.next(), "second");
  EXPECT_EQ(*reader.next(), "last");
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.valid());

  write_text(dir / "b.txt", "ok\n\xff rest\n");
  Utf8LineReader bad(dir / "b.txt");
  // Even the first line, `ok`, is not handed out, although the bad byte comes after it. End of
  // file also gives no line, so valid() is needed to tell the two apart.
  EXPECT_FALSE(bad.next());
  EXPECT_FALSE(bad.valid());

  // The last two bytes begin a three-byte character that the file ends before completing, which
  // counts as invalid.
  write_text(dir / "c.txt", "cut \xe2\x82");
  Utf8LineReader cut(dir / "c.txt");
  EXPECT_FALSE(cut.next());
  EXPECT_FALSE(cut.valid());

  // Overlong lines are passed over without being kept.
  write_text(dir / "d.txt", std::string(100, 'y') + "\nshort\n");
  // With a limit of 10, the line of 100 letters is skipped and the first call returns `short`,
  // which has 5.
  Utf8LineReader capped(dir / "d.txt", 10);
  EXPECT_EQ(*capped.next(), "short");
  EXPECT_FALSE(capped.next());

  // The callback form throws on invalid text, whereas the reader itself only stops and reports it
  // through valid().
  EXPECT_EQ(failure([&] { for_each_utf8_file_line(dir / "b.txt", [](std::string_view) {}); }),
            "I/O error: stream did not contain valid UTF-8");
  // Opening happens in the constructor, so a missing file fails before any call to next().
  EXPECT_EQ(failure([&] { Utf8LineReader missing(dir / "missing"); }),
            "I/O error: No such file or directory (os error 2)");
}

}  // namespace common_vocabulary_test
}  // namespace
}  // namespace quarvel_project::project_vendor_import
