/*
 * Builds small export bundles on disk in scratch folders, scans them through the vendor dispatch
 * and compares what comes back. Helpers boil a response down to its object ids or issue codes in
 * response order, so one comparison checks both content and sequence. The largest test puts every
 * kind of export in one bundle; the others isolate one rule each, such as bad roots, header lines,
 * unreadable input, links and memory use. Each test makes its own folder, so none relies on files
 * left by another.
 */
#include "quarvel_project/project_vendor_import/petrel/scan.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project_vendor_import/dispatch/scan.hpp"

namespace quarvel_project::project_vendor_import::petrel {
namespace {
namespace petrel_scan_test {

using project::testing::scratch_dir;
using project::testing::write_text;

// Takes a callable and yields the text of the error it raised, with the category prefix, such as
// "Validation error: ", included in the comparison.
constexpr auto failure = project::testing::error_text;

VendorProjectScanResponse scan(const fs::path& root) {
  return scan_vendor_project({VendorProjectImportVendor::Petrel, root.string()});
}

std::vector<std::string> ids(const VendorProjectScanResponse& r) {
  std::vector<std::string> out;
  for (const auto& o : r.objects) out.push_back(o.vendor_object_id);
  return out;
}

std::vector<std::string> codes(const VendorProjectScanResponse& r) {
  std::vector<std::string> out;
  for (const auto& i : r.issues) out.push_back(i.code);
  return out;
}

// The result refers into the response, so the response must outlive it; callers keep theirs in a
// local. An unknown id throws, which names the id in the test failure.
const VendorProjectObjectPreview& object(const VendorProjectScanResponse& r, const std::string& id) {
  for (const auto& o : r.objects)
    if (o.vendor_object_id == id) return o;
  throw std::runtime_error("no object " + id);
}

TEST(PetrelScan, RootMustBeAFolder) {
  auto dir = scratch_dir();
  // A path that exists but is a regular file must give the same message as one that does not
  // exist.
  write_text(dir / "file", "");
  for (const auto& root : {dir / "missing", dir / "file"})
    EXPECT_EQ(failure([&] { scan(root); }),
              "Validation error: Vendor project root `" + root.string() + "` does not exist or is not a directory.");
}

TEST(PetrelScan, EmptyBundle) {
  auto dir = scratch_dir();
  fs::create_directories(dir / "Bundle");
  auto r = scan(dir / "Bundle");
  EXPECT_EQ(r.vendor_project, "Bundle");
  EXPECT_EQ(r.survey_metadata.name, "Bundle");
  EXPECT_TRUE(r.objects.empty());
  EXPECT_EQ(codes(r), std::vector<std::string>{"petrel_wellheader_missing"});
  // The warning points at the Wells folder even though this bundle has none.
  EXPECT_EQ(r.issues[0].source_path, (dir / "Bundle/Wells").string());
  EXPECT_EQ(r.issues[0].severity, VendorProjectImportIssueSeverity::Warning);
  // Stops the test here if the count differs, since the next check indexes the second note.
  ASSERT_EQ(r.survey_metadata.notes.size(), 2u);
  EXPECT_EQ(r.survey_metadata.notes[1], "No explicit coordinate reference was inferred from the Petrel export bundle.");
  EXPECT_EQ(r.survey_metadata.coordinate_reference, std::nullopt);
}

TEST(PetrelScan, FamiliesIdsFlagsNotesAndOrder) {
  auto dir = scratch_dir();
  const fs::path b = dir / "B";
  write_text(b / "Wells/Wellheader", "Name X Y\nA1 4500 12.5\n");
  write_text(b / "Wells/A1.dev", "");
  // Differs from the file above only in case, so the test needs a case-sensitive file system to
  // hold both.
  write_text(b / "Wells/a1.dev", "");
  write_text(b / "Wells/Well A.dev", "");
  // Extensions match in any case: this file and `A.LaS` below still become objects.
  write_text(b / "Wells/A.DEV", "");
  write_text(b / "Wells/A.LaS", "");
  write_text(b / "Wells/A1.las", "");
  // Its last extension is .bak, so it gives neither an object nor an issue.
  write_text(b / "Wells/A.dev.bak", "");
  // After the column line come three rows for W and one for A1, hence the count of 3 expected
  // below.
  write_text(b / "well tops.txt", "Well Surface MD Source\nW S 1 x\nW T 2 y\nW U 3 z\nA1 S 4 q\n");
  // Even an empty companion counts as present: it raises the duplicate issue and joins the source
  // paths of the tops.
  write_text(b / "well_tops_type.prn", "");
  write_text(b / "CheckShots1.txt", "TWT MD Well\n-1 -2 A1\n");
  // Five lines, three of them blank, so the preview reports 2 rows.
  write_text(b / "Seismic Interpretation (time)/Top Chalk.dat", "1 2 3\n\n\n4 5 6\n\n");
  // Supplies the coordinate reference yet is still reported as unclassified; the two outcomes are
  // independent.
  write_text(b / "notes.txt", "!     COORDINATE REFERENCE SYSTEM:   ED50 / UTM zone 31N\n");
  write_text(b / ".DS_Store", "");
  auto r = scan(b);
  // Ids come sorted by character code, upper case before lower, so `Well_A` stands ahead of `a1`.
  // The space in `Well A` has become an underscore in the id, while the display name keeps it.
  EXPECT_EQ(ids(r),
            (std::vector<std::string>{"petrel-checkshot:A1", "petrel-horizon-points:Top_Chalk.dat", "petrel-log:A",
                                      "petrel-log:A1", "petrel-tops:A1", "petrel-tops:W", "petrel-trajectory:A",
                                      "petrel-trajectory:A1", "petrel-trajectory:Well_A", "petrel-trajectory:a1"}));
  // The three missing entries are the trajectories A, `Well A` and a1. Only A1 matches, so well
  // names are compared with case.
  EXPECT_EQ(codes(r), (std::vector<std::string>{"petrel_wellheader_entry_missing", "petrel_wellheader_entry_missing",
                                                "petrel_wellheader_entry_missing", "petrel_duplicate_tops_exports",
                                                "petrel_export_unclassified"}));
  EXPECT_EQ(r.issues[1].message,
            "Trajectory export `Well A.dev` does not have a matching `Wellheader` entry; filename stem will be used as "
            "the well key.");
  EXPECT_EQ(r.issues[1].vendor_object_id, "petrel-trajectory:Well_A");
  // With two tops exports the issue names the primary one, not the companion.
  EXPECT_EQ(r.issues[3].source_path, (b / "well tops.txt").string());
  EXPECT_EQ(r.issues[4].message,
            "Petrel export file `notes.txt` is present but not yet classified into a canonical import family.");

  const auto& traj = object(r, "petrel-trajectory:A1");
  EXPECT_EQ(traj.display_name, "A1 trajectory");
  // The object's own file comes first, then the Wellheader that supplied its position.
  EXPECT_EQ(traj.source_paths,
            (std::vector<std::string>{(b / "Wells/A1.dev").string(), (b / "Wells/Wellheader").string()}));
  EXPECT_EQ(traj.notes.at(1), "Matched `Wells/Wellheader` entry for `A1` at x=4500, y=12.5.");
  EXPECT_TRUE(traj.requires_crs_decision);
  EXPECT_EQ(object(r, "petrel-trajectory:Well_A").display_name, "Well A trajectory");

  const auto& log = object(r, "petrel-log:A");
  EXPECT_EQ(log.display_name, "A logs");
  EXPECT_TRUE(log.default_selected);
  // A has no Wellheader entry and carries one note more than A1, which has one.
  EXPECT_EQ(log.notes.size(), 2u);
  EXPECT_EQ(object(r, "petrel-log:A1").notes.size(), 1u);

  const auto& tops = object(r, "petrel-tops:W");
  EXPECT_EQ(tops.notes.at(0), "Petrel tops export contributes 3 rows for `W` and maps to a canonical TopSet.");
  EXPECT_EQ(tops.notes.at(1), "A companion Petrel tops export is also present and will remain attached as provenance.");
  EXPECT_EQ(tops.source_paths.size(), 2u);

  const auto& cs = object(r, "petrel-checkshot:A1");
  EXPECT_EQ(cs.disposition, VendorProjectImportDisposition::CanonicalWithLoss);
  EXPECT_EQ(cs.notes.at(0), "Petrel checkshot export contributes 1 samples for `A1`.");

  const auto& horizon = object(r, "petrel-horizon-points:Top_Chalk.dat");
  EXPECT_EQ(horizon.display_name, "Top Chalk.dat");
  // Horizon points are offered but left unselected, unlike the logs above.
  EXPECT_FALSE(horizon.default_selected);
  EXPECT_EQ(horizon.canonical_target_kind, VendorProjectCanonicalTargetKind::SurveyStoreHorizon);
  EXPECT_EQ(horizon.notes.at(0), "Petrel horizon point export preview detected 2 non-empty rows.");

  // The blanks between the colon and the name are trimmed, and a name alone leaves the id unset.
  EXPECT_EQ(r.survey_metadata.coordinate_reference->name, "ED50 / UTM zone 31N");
  EXPECT_EQ(r.survey_metadata.coordinate_reference->id, std::nullopt);
  EXPECT_EQ(r.survey_metadata.coordinate_reference_source_path, (b / "notes.txt").string());
}

TEST(PetrelScan, HeaderLineOfTheTopsExportIsNoWell) {
  auto dir = scratch_dir();
  // If the column line were read as data, it would add an object for a well called `Well`.
  write_text(dir / "B/well tops.txt", "Well Surface MD Source\nA1 Top 1000 Petrel\n");
  write_text(dir / "B/CheckShots1.txt", "TWT MD Well\n1 2 A1\n");
  EXPECT_EQ(ids(scan(dir / "B")), (std::vector<std::string>{"petrel-checkshot:A1", "petrel-tops:A1"}));
}

TEST(PetrelScan, CompanionTopsAloneIsPrimary) {
  auto dir = scratch_dir();
  // The first line is already data here, so the companion format is read without needing a column
  // line. With no other tops export there is neither a duplicate issue nor a second note.
  write_text(dir / "B/well_tops_type.prn", "A S 1 x\n");
  auto r = scan(dir / "B");
  EXPECT_EQ(ids(r), std::vector<std::string>{"petrel-tops:A"});
  EXPECT_EQ(codes(r), std::vector<std::string>{"petrel_wellheader_missing"});
  EXPECT_EQ(object(r, "petrel-tops:A").notes.size(), 1u);
}

TEST(PetrelScan, UnreadableExportsEndTheScan) {
  auto dir = scratch_dir();
  // The byte 0xFF never occurs in valid UTF-8. The scan throws instead of recording an issue.
  write_text(dir / "B/Wells/Wellheader", "h\n\xff\n");
  EXPECT_EQ(failure([&] { scan(dir / "B"); }), "I/O error: stream did not contain valid UTF-8");
  // Removes the first cause of failure so that the scan can reach the second.
  fs::remove(dir / "B/Wells/Wellheader");
  write_text(dir / "B/Wells/\xff.las", "");
  EXPECT_NE(failure([&] { scan(dir / "B"); }).find("Could not determine a UTF-8 file stem"), std::string::npos);
}

TEST(PetrelScan, LinkedFoldersAreFollowedButEachListedOnce) {
  auto dir = scratch_dir();
  const fs::path b = dir / "B";
  write_text(dir / "elsewhere/big.las", "");
  write_text(b / "Wells/A.las", "");
  // A linked file is listed under the name of the link, giving `petrel-log:B` rather than `big`.
  fs::create_symlink(dir / "elsewhere/big.las", b / "Wells/B.las");
  // Points back at the bundle root, so a walk that did not remember visited folders would go round
  // in circles.
  fs::create_directory_symlink(b, b / "Wells/loop");
  // Makes Wells reachable by a second path. The two ids expected below show that this adds neither
  // repeats nor horizon objects.
  fs::create_directory_symlink(b / "Wells", b / "Seismic Interpretation (time)");
  auto r = scan(b);
  EXPECT_EQ(ids(r), (std::vector<std::string>{"petrel-log:A", "petrel-log:B"}));
}

TEST(PetrelScan, LargeBinaryRootFileIsNotReadWhole) {
  auto dir = scratch_dir();
  const fs::path b = dir / "B";
  fs::create_directories(b);
  {
    int fd = ::open((b / "dump.bin").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\xff", 1), 1);
    // Extends the file to 4 GB without writing the data. The 64-bit operand matters: 4 shifted by
    // 30 does not fit in a 32-bit int.
    int rc = ::ftruncate(fd, std::int64_t{4} << 30);
    ::close(fd);
    // Skipping returns from the test, so the descriptor is closed first and the result kept in
    // `rc`.
    if (rc != 0) GTEST_SKIP() << "the file system refuses a 4 GB sparse file";
  }
  write_text(b / "z.txt", "!     COORDINATE REFERENCE SYSTEM: ED50\n");
  struct rusage before {
  }, after{};
  ::getrusage(RUSAGE_SELF, &before);
  // The readings on either side are process peaks, so memory the scan frees again before returning
  // still counts. The limit of 64 * 1024 kilobytes is 64 MB, a sixty-fourth of the file.
  auto r = scan(b);
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(r.survey_metadata.coordinate_reference->name, "ED50");
  // Peak resident memory grows by far less than the file (kilobytes).
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

}  // namespace petrel_scan_test
}  // namespace
}  // namespace quarvel_project::project_vendor_import::petrel
