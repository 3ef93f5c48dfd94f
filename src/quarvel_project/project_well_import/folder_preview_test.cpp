/*
 * Exercises the route from a folder or a list of chosen files to a well import preview, using real
 * files written into a scratch directory. The path tests pin the order in which files are found,
 * because that order decides which of two competing sources wins. The preview tests then check how
 * recognised, duplicate, unreadable and incomplete sources end up as slice statuses, issues or
 * unsupported entries. The last two tests cover the root chosen for selected files and the order
 * in which a well name is looked for.
 */
#include "quarvel_project/project_well_import/folder_preview.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"

namespace quarvel_project::project_well_import {
namespace {

using project::testing::error_text;
using project::testing::scratch_dir;
using project::testing::write_text;
using Status = WellFolderImportStatus;

// A small LAS 2.0 text that parses: one value curve besides depth, two samples, and the well name
// W-1, which the selection test expects to see in the binding.
const std::string kLas =
    "~Version\n VERS. 2.0 :\n WRAP. NO :\n~Well\n WELL. W-1 : WELL\n~Curve\n DEPT.M : DEPTH\n GR.GAPI : GR\n"
    "~A\n 1 2\n 2 3\n";

// Works on the path text alone and does not touch the disk, so a symlink stays under its own name
// instead of turning into its target.
std::vector<std::string> relative(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(fs::path(f).lexically_relative(root).string());
  return out;
}

// Keeps the order of the issues, so comparisons against this list also pin the order in which they
// are reported.
std::vector<std::string> codes(const std::vector<WellFolderImportIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.code);
  return out;
}

// Whole path components are compared, not the joined string. As plain text "a-b/x" would come
// before "a/x", since '-' (0x2D) is less than '/' (0x2F); by component "a" is a prefix of "a-b"
// and goes first. The name starting with byte 0xC3 sorts after "b", which needs bytes compared as
// unsigned.
TEST(WellFolderPaths, ComponentWiseOrder) {
  std::vector<fs::path> paths = {"root/b", "root/a-b/x", "root/a/z", "root/a/x", "/abs", "root/a", "root/\xc3\xa9"};
  std::sort(paths.begin(), paths.end(), path_component_less);
  EXPECT_EQ(paths,
            (std::vector<fs::path>{"/abs", "root/a", "root/a/x", "root/a/z", "root/a-b/x", "root/b", "root/\xc3\xa9"}));
}

// The links form cycles on purpose: a/up leads to the root itself and b/up2 to the folder above
// it. The walk ends because a folder that was already entered is not entered again under another
// name. That is also why the files of "a" are listed once, under a/ and not under c-link/.
TEST(WellFolderPaths, CollectFilesFollowsLinksAndEntersEachFolderOnce) {
  auto dir = scratch_dir();
  const fs::path root = dir / "w";
  for (const char* f : {"a/x", "a-b/x", "a/z", "b/.hidden", "top.txt"}) write_text(root / f, "x");
  fs::create_directories(root / "empty");
  fs::create_symlink(root / "a", root / "c-link");             // a second name for a folder
  fs::create_symlink(root / "top.txt", root / "file-link");    // a link to a file is a file
  fs::create_symlink(root / "missing", root / "broken-link");  // skipped
  fs::create_symlink("..", root / "a" / "up");                 // links back to ancestors
  fs::create_symlink("../..", root / "b" / "up2");
  const auto files = relative(collect_files(root), root);
  // Hidden files are included and the empty folder leaves no entry. The link to a file is listed
  // next to its target, so removing such doubles is not part of collecting.
  EXPECT_EQ(files, (std::vector<std::string>{"a/x", "a/z", "a-b/x", "b/.hidden", "file-link", "top.txt"}));

  // A root that exists but is a file gives the system's "not a directory" error, and the preview
  // passes it on unchanged.
  EXPECT_EQ(error_text([&] { collect_files(root / "top.txt"); }), "I/O error: Not a directory (os error 20)");
  EXPECT_EQ(error_text([&] { preview_well_folder_import(root / "top.txt"); }),
            "I/O error: Not a directory (os error 20)");
  // The link itself exists but its target does not, and it is reported as a missing folder.
  EXPECT_EQ(error_text([&] { preview_well_folder_import(root / "broken-link"); }),
            "Validation error: well folder '" + (root / "broken-link").string() + "' does not exist");
}

// A folder without sources is a valid preview, not an error: every slice is NotPresent and nothing
// can be committed.
TEST(WellFolderPreview, EmptyFolder) {
  auto dir = scratch_dir();
  fs::create_directories(dir / "Empty Well");
  // The trailing "." checks that the folder name comes from the real last component; the file name
  // of the path as given would be ".".
  auto p = preview_well_folder_import(dir / "Empty Well" / ".");
  EXPECT_EQ(p.folder_name, "Empty Well");
  EXPECT_EQ(p.binding.well_name, "Empty Well");
  EXPECT_EQ(p.binding.wellbore_name, "Empty Well");
  for (auto s : {p.metadata.status, p.logs.status, p.ascii_logs.status, p.tops_markers.status, p.trajectory.status})
    EXPECT_EQ(s, Status::NotPresent);
  for (bool c : {p.metadata.commit_enabled, p.logs.commit_enabled, p.ascii_logs.commit_enabled,
                 p.tops_markers.commit_enabled, p.trajectory.commit_enabled})
    EXPECT_FALSE(c);
  EXPECT_TRUE(p.issues.empty());
  EXPECT_TRUE(p.unsupported_sources.empty());
  EXPECT_EQ(p.tops_markers.preferred_depth_reference, std::nullopt);
  // With no survey the column counts are an empty JSON object, not null.
  EXPECT_EQ(quarvel_platform::json::to_compact(p.trajectory.non_empty_column_count), "{}");
}

// One folder with a mix of good, duplicate and broken sources. Problems confined to one file are
// recorded and the preview goes on. For duplicates the first file in path order wins:
// "BasisGegevens.TXT" sorts before "b/..." because upper case letters have lower byte values, and
// a/deviatie.txt sorts before b/deviatie.txt.
TEST(WellFolderPreview, RecognitionDuplicatesAndFailures) {
  auto dir = scratch_dir();
  const fs::path root = dir / "f";
  write_text(root / "BasisGegevens.TXT", "Well Name: From Metadata\n");
  write_text(root / "data.LAS", kLas);
  // A file called just ".las" has a name but no extension in std::filesystem terms. Like notes.txt
  // it turns up neither among the logs nor in the issues or unsupported sources.
  write_text(root / ".las", kLas);
  write_text(root / "notes.txt", "x");
  write_text(root / "a" / "deviatie.txt", "Depth(m)\n0\t0\t0\n");
  write_text(root / "b" / "deviatie.txt", "Depth(m)\n");
  // Its single byte is not valid UTF-8, so reading it would end the whole preview with an error
  // and fail this test.
  write_text(root / "b" / "basisgegevens.txt", "\xff");  // never read: a duplicate
  write_text(root / "log.dlis", "binary");
  write_text(root / "bad.las", "not a LAS file\n");
  write_text(root / "t1.asc", "DEPTH\n1\n");
  // Its header is acceptable, unlike that of t1.asc, which has no value column. The one GR value
  // is -999 and counts as null, so the file parses but offers nothing to import.
  write_text(root / "t2.asc", "DEPTH GR\n1 -999\n");
  auto p = preview_well_folder_import(root);
  // Issues are grouped by slice, metadata first, then trajectory, logs and ASCII logs, and do not
  // follow path order across slices.
  EXPECT_EQ(codes(p.issues),
            (std::vector<std::string>{"metadata.duplicate", "trajectory.duplicate", "trajectory.schema_incomplete",
                                      "logs.parse_failed", "ascii_logs.parse_failed", "ascii_logs.no_value_columns"}));
  EXPECT_EQ(p.issues[0].source_path, (root / "b" / "basisgegevens.txt").string());
  EXPECT_EQ(p.issues[1].slice, "trajectory");
  EXPECT_EQ(p.issues[1].source_path, (root / "b" / "deviatie.txt").string());
  EXPECT_EQ(p.issues[3].message.rfind("Failed to parse LAS file: Parse error: ", 0), 0u) << p.issues[3].message;
  EXPECT_EQ(p.issues[4].message,
            "Failed to parse NLOG ASCII table: Parse error: ASCII table header must contain at least depth and one "
            "value column");
  std::vector<std::pair<std::string, std::string>> unsupported;
  for (const auto& u : p.unsupported_sources) {
    EXPECT_EQ(u.status, Status::Unsupported);
    // Parse failures carry a detail after the colon, which is cut off here. A reason without a
    // colon is kept whole, because find returns npos and substr then takes everything.
    unsupported.emplace_back(u.file_name, u.reason.substr(0, u.reason.find(':')));
  }
  // log.dlis stands before bad.las although it sorts after it by path: duplicates and unsupported
  // types come first, parse failures later.
  EXPECT_EQ(unsupported,
            (std::vector<std::pair<std::string, std::string>>{{"basisgegevens.txt", "Duplicate metadata source"},
                                                              {"deviatie.txt", "Duplicate trajectory source"},
                                                              {"log.dlis", "Wave one does not support DLIS yet."},
                                                              {"bad.las", "LAS parse failed"},
                                                              {"t1.asc", "NLOG ASCII parse failed"}}));
  EXPECT_EQ(p.metadata.status, Status::ReadyForCommit);
  // The name in the metadata wins over W-1 from the LAS file.
  EXPECT_EQ(p.binding.well_name, "From Metadata");
  ASSERT_EQ(p.logs.files.size(), 1u);
  EXPECT_EQ(p.logs.files[0].file_name, "data.LAS");
  EXPECT_EQ(p.trajectory.source_path, (root / "a" / "deviatie.txt").string());
  // The winning survey has a single row, which is not enough for a commit.
  EXPECT_EQ(p.trajectory.status, Status::NotViableForCommit);
  // A table whose value columns hold only nulls: the slice has issues and cannot be committed.
  EXPECT_EQ(p.ascii_logs.status, Status::ParsedWithIssues);
  EXPECT_FALSE(p.ascii_logs.commit_enabled);
}

// Text that is not valid UTF-8 in a metadata or tops file stops the preview with an error, in
// contrast to a LAS file that fails to parse, which is just recorded as an issue.
TEST(WellFolderPreview, FailuresThatEndThePreview) {
  auto dir = scratch_dir();
  write_text(dir / "m" / "basisgegevens.txt", "Well Name: \xff\n");
  EXPECT_EQ(error_text([&] { preview_well_folder_import(dir / "m"); }),
            "I/O error: stream did not contain valid UTF-8");
  // 0xC3 opens a two-byte UTF-8 sequence, and the text ends before the second byte.
  write_text(dir / "t" / "lithostratigrafie.txt", "\xc3");
  EXPECT_EQ(error_text([&] { preview_well_folder_import(dir / "t"); }),
            "I/O error: stream did not contain valid UTF-8");
  EXPECT_EQ(error_text([&] { preview_well_folder_import(dir / "nope"); }),
            "Validation error: well folder '" + (dir / "nope").string() + "' does not exist");
}

TEST(WellFolderPreview, SliceStatuses) {
  auto dir = scratch_dir();
  // The first column, the top depth, is empty in both rows. They are kept for display, yet none
  // can be committed, so the slice is not viable.
  write_text(dir / "a" / "lithostratigrafie.txt", "Top(m)\n\t1\tA\t\t\t\n\t2\tB\t\t\t\n");
  write_text(dir / "a" / "only.las", "not LAS\n");
  auto a = preview_well_folder_import(dir / "a");
  EXPECT_EQ(a.tops_markers.status, Status::NotViableForCommit);
  EXPECT_FALSE(a.tops_markers.commit_enabled);
  EXPECT_EQ(a.tops_markers.rows.size(), 2u);
  EXPECT_EQ(a.tops_markers.preferred_depth_reference, "md");
  // The only LAS file failed to parse, so the slice counts as absent and not as parsed with
  // issues.
  EXPECT_EQ(a.logs.status, Status::NotPresent);
  EXPECT_FALSE(a.logs.commit_enabled);

  write_text(dir / "b" / "lithostratigrafie.txt", "Depth Ref Point: KB\nTop(m)\n1\t2\tA\t\t\t\n\t2\tB\t\t\t\n");
  write_text(dir / "b" / "deviatie.txt", "Depth(m)\n0\t0\t0\n1\t1\t1\n2\t2\t2\n3\t3\t3\n4\t4\t4\n5\t5\t5\n6\n");
  auto b = preview_well_folder_import(dir / "b");
  EXPECT_EQ(b.tops_markers.status, Status::ParsedWithIssues);
  EXPECT_TRUE(b.tops_markers.commit_enabled);
  // One of the two rows has a top depth. That is enough to enable the commit, with the status
  // still showing that something is missing.
  EXPECT_EQ(b.tops_markers.committable_row_count, 1u);
  EXPECT_EQ(b.tops_markers.preferred_depth_reference, "md");
  EXPECT_EQ(b.trajectory.status, Status::ReadyForCommit);
  EXPECT_TRUE(b.trajectory.commit_enabled);
  EXPECT_EQ(b.trajectory.row_count, 7u);
  // The last row holds just a depth, "6", and is still counted. The sample stops at five rows
  // while the draft rows hold all seven.
  EXPECT_EQ(b.trajectory.committable_row_count, 7u);
  EXPECT_EQ(b.trajectory.draft_rows.size(), 7u);
  EXPECT_EQ(b.trajectory.sample_rows.size(), 5u);
  EXPECT_TRUE(b.source_coordinate_reference.required_for_trajectory);
}

// Expected roots go through canonical because the returned root is resolved, and the scratch
// directory may itself be reached through a link.
TEST(WellFolderSelection, RootsDuplicatesAndRefusals) {
  auto dir = scratch_dir();
  const fs::path root = dir / "w";
  write_text(root / "logs" / "a" / "one.las", kLas);
  write_text(root / "logs" / "b" / "two.las", kLas);
  write_text(dir / "elsewhere" / "x.las", kLas);
  const auto one = root / "logs" / "a" / "one.las", two = root / "logs" / "b" / "two.las";

  // A root that holds the files is kept; one that does not is replaced by the deepest common folder.
  EXPECT_EQ(parse_selected_well_sources({one, two}, root).root, fs::canonical(root));
  auto other = preview_well_source_import_sources({two, one}, dir / "elsewhere");
  EXPECT_EQ(other.parsed.folder_path, fs::canonical(root / "logs").string());
  EXPECT_EQ(other.parsed.folder_name, "logs");
  // Both files name the well W-1, which is preferred to the folder name "logs".
  EXPECT_EQ(other.parsed.binding.well_name, "W-1");
  EXPECT_EQ(parse_selected_well_sources({one}, std::nullopt).root, fs::canonical(root / "logs" / "a"));
  // One file lies outside the given root, so the root gives way to the scratch directory, the
  // deepest folder above both.
  EXPECT_EQ(parse_selected_well_sources({one, dir / "elsewhere" / "x.las"}, root).root, fs::canonical(dir.path()));

  // The same file twice, once through another name, is parsed once.
  fs::create_symlink(one, root / "alias.las");
  auto twice =
      preview_well_import_sources({one, root / "logs" / "a" / ".." / "a" / "one.las", root / "alias.las"}, root);
  ASSERT_EQ(twice.logs.files.size(), 1u);
  EXPECT_TRUE(twice.logs.files[0].default_selected);

  EXPECT_EQ(error_text([&] { parse_selected_well_sources({}, root); }),
            "Validation error: well import requires at least one selected source file");
  EXPECT_EQ(error_text([&] {
              parse_selected_well_sources({one, root / "gone.las"}, root);
            }),
            "Validation error: well folder '" + (root / "gone.las").string() + "' does not exist");
  // A selected folder is refused; it is not expanded into the files below it.
  EXPECT_EQ(error_text([&] { parse_selected_well_sources({root / "logs"}, root); }),
            "Validation error: well import source '" + (root / "logs").string() + "' is not a file");
  // A root that does not exist is an error, unlike an existing root that merely does not hold the
  // files.
  EXPECT_EQ(error_text([&] { parse_selected_well_sources({one}, dir / "no-root"); }),
            "Validation error: well folder '" + (dir / "no-root").string() + "' does not exist");
}

// The well name is taken from the metadata, then from the LAS log, then from the folder. The first
// operator entry has no organisation name and adds no alias, so two entries give the single alias
// "Op".
TEST(WellFolderBinding, NameFallbacksAndAliases) {
  ParsedMetadataSource metadata;
  metadata.well_name = "Meta";
  metadata.uwi = "U1";
  metadata.well_metadata.operator_history.resize(2);
  metadata.well_metadata.operator_history[1].organisation_name = "Op";
  ParsedLogSource log;
  log.preview.detected_well_name = "FromLas";
  auto with_metadata = build_binding_draft("folder", &metadata, {log});
  EXPECT_EQ(with_metadata, (WellFolderImportBindingDraft{"Meta", "Meta", "U1", std::nullopt, {"Op"}}));
  metadata.well_name.reset();
  EXPECT_EQ(build_binding_draft("folder", &metadata, {log}).well_name, "FromLas");
  ParsedLogSource unnamed;
  // The first log has no name, and the name in the second one is not used: the result falls
  // through to the folder name. A null metadata pointer is allowed.
  EXPECT_EQ(build_binding_draft("folder", nullptr, {unnamed, log}).well_name, "folder");
  EXPECT_TRUE(build_binding_draft("folder", nullptr, {}).operator_aliases.empty());
}

}  // namespace
}  // namespace quarvel_project::project_well_import
