/*
 * Checks the text rules by direct calls and the survey scan through scan_vendor_project, so the
 * choice of vendor is exercised as well. The scan tests build small trees in a scratch folder and
 * compare ids, sources and flags; placeholder contents are enough there because the folder steps
 * go by name. The native id tests write real header text, since that lookup does read files. Error
 * messages are compared in full, so rewording one means changing the expectation here.
 */
#include "quarvel_project/project_vendor_import/opendtect/scan.hpp"

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project_vendor_import/common/vendor_test_support.hpp"
#include "quarvel_project/project_vendor_import/dispatch/scan.hpp"
#include "quarvel_project/project_vendor_import/opendtect/text_rules.hpp"

namespace quarvel_project::project_vendor_import::opendtect {
namespace {
namespace opendtect_scan_test {

using project::testing::scratch_dir;
using project::testing::write_text;
using testing::failure;

VendorProjectScanResponse scan(const fs::path& root) {
  return scan_vendor_project({VendorProjectImportVendor::Opendtect, root.string()});
}

// Keeps the order of the response, so comparing the result with a list also checks the sort.
std::vector<std::string> ids(const VendorProjectScanResponse& r) {
  std::vector<std::string> out;
  for (const auto& o : r.objects) out.push_back(o.vendor_object_id);
  return out;
}

// The reference points into `r`, which must outlive it. An unknown id throws, which fails the test
// at the lookup instead of comparing some default object.
const VendorProjectObjectPreview& object(const VendorProjectScanResponse& r, const std::string& id) {
  for (const auto& o : r.objects)
    if (o.vendor_object_id == id) return o;
  throw std::runtime_error("no object " + id);
}

TEST(OpendtectTextRules, SplitsKeysPartsAndTriplets) {
  // Only the first colon separates, so the ` : x` at the end stays in the value, while blanks
  // around both sides are removed.
  auto kv = split_key_value("  In-line range :  100`750`1 : x ");
  ASSERT_TRUE(kv);
  EXPECT_EQ(kv->key, "In-line range");
  EXPECT_EQ(kv->value, "100`750`1 : x");
  EXPECT_FALSE(split_key_value("dTect V7.0"));
  EXPECT_EQ(split_backtick_parts(" 100 ` 750`1 "), (std::vector<std::string>{"100", "750", "1"}));
  // An empty value still has one part, an empty one, so callers can rely on at least one element.
  EXPECT_EQ(split_backtick_parts(""), (std::vector<std::string>{""}));

  struct Case {
    const char* text;
    std::optional<std::array<std::int32_t, 3>> want;
  };
  // The accepted cases show that a plus sign is allowed and that parts after the third are
  // ignored. The rejected ones cover too few parts, text left over after a number (`1.5`), a
  // double sign, an empty part, and 2147483648, which is one above the largest 32-bit signed
  // value.
  for (const Case& c : std::vector<Case>{
           {"100`750`1", std::array<std::int32_t, 3>{100, 750, 1}},
           {"-5`+6`7`extra", std::array<std::int32_t, 3>{-5, 6, 7}},
           {"100`750", std::nullopt},
           {"1`2`x", std::nullopt},
           {"1`2`1.5", std::nullopt},
           {"1`2`+-3", std::nullopt},
           {"1`2`2147483648", std::nullopt},
           {"1``3", std::nullopt},
       })
    EXPECT_EQ(parse_i32_triplet(c.text), c.want) << c.text;

  EXPECT_EQ(normalized_vendor_name_key("7a_AI_Cube_Std"), "7aaicubestd");
  // Blanks and underscores both vanish, so the two spellings meet in one key; the native id lookup
  // depends on this.
  EXPECT_EQ(normalized_vendor_name_key("7a AI Cube Std"), "7aaicubestd");
  // The bytes of the accented letters are outside ASCII and are dropped, leaving `n` and `x`.
  EXPECT_EQ(normalized_vendor_name_key("Ünï-X"), "nx");
  EXPECT_EQ(infer_vendor_project_name("/data/F3_Demo"), "F3_Demo");
  // The root has no last component and the next path has one that is not UTF-8; both take the
  // fixed fallback name.
  EXPECT_EQ(infer_vendor_project_name("/"), "vendor_project");
  EXPECT_EQ(infer_vendor_project_name("/data/\xff"), "vendor_project");
}

TEST(OpendtectTextRules, SectionMarkers) {
  struct Case {
    std::string bytes;
    std::optional<std::size_t> text_offset, binary_offset;
  };
  // In the first case the markers begin at 1 and 8, and the second one's three bytes end at 11. In
  // the second case the text rule accepts the marker at 5 and gives 8, while the binary rule stops
  // at `b` and stays with the first marker, giving 4.
  for (const Case& c : std::vector<Case>{
           {"a\n!\nk: v\n!\nc\n!\nd", 11, 11},  // three markers: after the second
           {"a\n!\nb\n!\nc", 8, 4},             // "b" is no header line: binary data starts after the first
           {"a\n!\nb", 4, 4},                   // one marker
           {"a\r\n!\r\nb\r\n!\r\n", std::nullopt, std::nullopt},  // CRLF lines carry no marker
           {"no marker", std::nullopt, std::nullopt},
           {"\n!\n!\n", 5, 5},  // overlapping markers count twice
       }) {
    EXPECT_EQ(find_data_section_offset(c.bytes), c.text_offset) << c.bytes;
    EXPECT_EQ(find_binary_data_section_offset(c.bytes), c.binary_offset) << c.bytes;
  }
  // The search resumes one byte after each hit, not after the whole needle, so overlapping hits
  // count.
  EXPECT_EQ(find_subsequence_positions("aaa", "aa"), (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(find_subsequence_positions("a", "aa").empty());
  EXPECT_TRUE(find_subsequence_positions("a", "").empty());
  // A single-marker header followed by samples that spell a marker: the
  // binary rule stops at the first line that is not "key: value" text.
  const std::string single = std::string("dTect\nWell Log\n!\nName: GR\n") + std::string("\x01\x02\n!\n\x03", 6);
  // The sample bytes hold a marker whose end lies one byte before the end of the string. The text
  // rule accepts it, and only the final byte is left as data.
  EXPECT_EQ(find_data_section_offset(single), single.size() - 1);
  // The first marker starts at 14, and 14 + 3 is 17. `Name: GR` passes as header text, but the
  // next line has no colon, so the offset falls back to 17.
  EXPECT_EQ(find_binary_data_section_offset(single), 17u);
  const std::string twice = "dTect\n!\nName: GR\nDepth-Unit: Meter\n!\n\x01\n!\n";
  // Both lines after the first marker are header text, so the walk reaches the `!` at 35 and
  // returns the byte after its line feed at 36. The later marker in the samples is never looked
  // at.
  EXPECT_EQ(find_binary_data_section_offset(twice), 37u);
}

TEST(OpendtectTextRules, IndexedRecordsInNumericOrder) {
  // Skipped lines have a prefix that is not a number, no prefix before the dot, a minus sign, or
  // no dot at all. The repeated `2.Name` checks that the later line wins, and `2. Depth ` that
  // blanks around the field name are removed.
  auto records = parse_indexed_records(
      "10.Name: ten\n2.Name: two\n2.Name: two again\nx.Name: no\n.Name: no\n-1.Name: no\n2. Depth : 5\nName: none\n");
  ASSERT_EQ(records.size(), 2u);
  // The order is numeric: compared as text, `10` would come before `2`.
  EXPECT_EQ(records.begin()->first, 2u);
  EXPECT_EQ(records[2]["Name"], "two again");
  EXPECT_EQ(records[2]["Depth"], "5");
  EXPECT_EQ(records[10]["Name"], "ten");
}

TEST(OpendtectScan, RootMustBeAFolder) {
  auto dir = scratch_dir();
  write_text(dir / "file", "");
  // A path that does not exist and one that is a plain file get the same message.
  for (const auto& root : {dir / "missing", dir / "file"})
    EXPECT_EQ(failure([&] { scan(root); }),
              "Validation error: Vendor project root `" + root.string() + "` does not exist or is not a directory.");
}

TEST(OpendtectScan, EmptyFolderWarnsOfTheMissingSurveyFile) {
  auto dir = scratch_dir();
  auto r = scan(dir.path());
  EXPECT_EQ(r.vendor, VendorProjectImportVendor::Opendtect);
  EXPECT_FALSE(r.vendor_project);
  // Equal to a default value, which also means no note about the coordinate reference when there
  // is no survey file to look in.
  EXPECT_EQ(r.survey_metadata, VendorProjectSurveyMetadata{});
  EXPECT_TRUE(r.objects.empty());
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0], vendor_issue(VendorProjectImportIssueSeverity::Warning, "missing_survey_file",
                                      "Vendor project does not contain a `.survey` file."));
}

TEST(OpendtectScan, SurveyFileKeys) {
  auto dir = scratch_dir();
  const fs::path survey = dir / ".survey";
  struct Case {
    std::string body;
    std::function<void(const VendorProjectSurveyMetadata&)> check;
  };
  // The first body mixes line endings: its `Name` line ends in a carriage return that must not
  // reach the value. The banner lines before `!` have no colon and must be ignored.
  std::vector<Case> cases{
      {"dTect V7.0\nSurvey Info\n!\nName: F3_Demo\r\nZ range: 0`2.5`0.004`T\nIn-line range: 100`750`1\n"
       "Cross-line range: 300`1250`2\nSurvey Data Type: Both 2D and 3D\n",
       [&](const auto& m) {
         EXPECT_EQ(m.name, "F3_Demo");
         EXPECT_EQ(m.z_range, (std::array<double, 3>{0, 2.5, 0.004}));
         EXPECT_EQ(m.z_domain, "T");
         EXPECT_EQ(m.inline_range, (std::array<std::int32_t, 3>{100, 750, 1}));
         EXPECT_EQ(m.crossline_range, (std::array<std::int32_t, 3>{300, 1250, 2}));
         EXPECT_EQ(m.survey_data_type, "Both 2D and 3D");
         EXPECT_FALSE(m.coordinate_reference);
         EXPECT_FALSE(m.coordinate_reference_source_path);
         EXPECT_EQ(m.notes, std::vector<std::string>{
                                "No explicit coordinate reference was detected in the OpendTect survey file."});
       }},
      {"Z range: 0`2.5`0.004\nZ range: 0`x`0.004`T\nIn-line range: 1`2`3\nIn-line range: 100`750\nName:\n",
       [&](const auto& m) {
         EXPECT_EQ(m.z_range, (std::array<double, 3>{0, 2.5, 0.004}));  // keeps the earlier value
         EXPECT_EQ(m.z_domain, "T");
         // Unlike the Z range, a second in-line range that does not parse clears the first.
         EXPECT_FALSE(m.inline_range);
         EXPECT_FALSE(m.name);
       }},
      {"Coordinate System.Projection.ID: EPSG`23031\n",
       [&](const auto& m) {
         ASSERT_TRUE(m.coordinate_reference);
         // The two backtick parts come back joined by a colon; the next case has a single part,
         // which stays as it is.
         EXPECT_EQ(m.coordinate_reference->id, "EPSG:23031");
         EXPECT_FALSE(m.coordinate_reference->name);
         EXPECT_EQ(m.coordinate_reference_source_path, survey.string());
         EXPECT_TRUE(m.notes.empty());
       }},
      {"Coordinate System.Projection.ID: 23031\nCoordinate System.Projection.Name: ED50 / UTM zone 31N\n",
       [&](const auto& m) {
         ASSERT_TRUE(m.coordinate_reference);
         EXPECT_EQ(m.coordinate_reference->id, "23031");
         EXPECT_EQ(m.coordinate_reference->name, "ED50 / UTM zone 31N");
       }},
  };
  for (const auto& c : cases) {
    // The cases share one path and rewrite it each time, so every body has to be complete in
    // itself.
    write_text(survey, c.body);
    auto r = scan(dir.path());
    EXPECT_TRUE(r.issues.empty());
    // Also holds where the body has no usable `Name`, as both sides are then unset.
    EXPECT_EQ(r.vendor_project, r.survey_metadata.name);
    c.check(r.survey_metadata);
  }
  // The byte 0xff cannot occur in UTF-8. It fails the whole scan, whereas an absent survey file
  // only warns.
  write_text(survey, "Name: \xff\n");
  EXPECT_EQ(failure([&] { scan(dir.path()); }), "I/O error: stream did not contain valid UTF-8");
}

TEST(OpendtectScan, ObjectsCompanionsAndOrder) {
  auto dir = scratch_dir();
  const fs::path root = dir.path();
  // `Rawdata/Other.sgy` and `Other/ignored.cbvs` are there to be left out: the first has the wrong
  // name, the second lies in a folder that is not scanned. `Far Stack.CBVS` covers both an
  // upper-case extension and a stem whose id differs from its display name.
  for (const char* f : {"Seismics/7a_AI_Cube_Std.cbvs",
                        "Seismics/7a_AI_Cube_Std.par",
                        "Seismics/7a_AI_Cube_Std.proc",
                        "Seismics/Far Stack.CBVS",
                        "Surfaces/X.hci",
                        "Surfaces/X.hcs",
                        "Surfaces/X.par",
                        "Surfaces/X.sti",
                        "Surfaces/Demo_0_--__FS4.hor",
                        "Surfaces/Demo_0_--__FS4.ts",
                        "Surfaces/Fault_A.flt",
                        "Surfaces/Blob.body",
                        "Locations/Set.pck",
                        "Locations/Line.rdl",
                        "Shapefiles/Outline.shp",
                        "Shapefiles/Outline.dbf",
                        "Shapefiles/Outline.prj",
                        "Rawdata/Seismic_data.sgy",
                        "Rawdata/Velocity_functions.txt",
                        "Rawdata/Other.sgy",
                        "WellInfo/F03-2.well",
                        "Other/ignored.cbvs"})
    write_text(root / f, "x");
  // A folder with the right extension is listed like a file, as the id `seismic-cbvs:Folder` below
  // shows.
  fs::create_directories(root / "Seismics/Folder.cbvs");
  auto r = scan(root);
  // The 22 files and one folder give 13 objects, in id order across all steps rather than in the
  // order the steps ran.
  EXPECT_EQ(ids(r),
            (std::vector<std::string>{"body:Blob", "fault:Fault_A", "horizon-hor:Demo_0_--__FS4", "horizon-set:X",
                                      "pick-set:Set", "random-line:Line", "seismic-cbvs:7a_AI_Cube_Std",
                                      "seismic-cbvs:Far_Stack", "seismic-cbvs:Folder", "seismic-segy:Seismic_data",
                                      "shapefile:Outline", "velocity-function:Velocity_functions", "well:F03-2"}));
  const auto& cube = object(r, "seismic-cbvs:7a_AI_Cube_Std");
  // The primary comes first, then the companions in the order the scan step names them.
  EXPECT_EQ(cube.source_paths, (std::vector<std::string>{(root / "Seismics/7a_AI_Cube_Std.cbvs").string(),
                                                         (root / "Seismics/7a_AI_Cube_Std.par").string(),
                                                         (root / "Seismics/7a_AI_Cube_Std.proc").string()}));
  EXPECT_TRUE(cube.default_selected);
  EXPECT_TRUE(cube.requires_crs_decision);
  EXPECT_EQ(cube.disposition, VendorProjectImportDisposition::CanonicalWithLoss);
  EXPECT_EQ(cube.notes,
            std::vector<std::string>{
                "Requires an OpendTect-native bridge for CBVS payloads before canonical trace-data import."});
  const auto& far = object(r, "seismic-cbvs:Far_Stack");
  EXPECT_EQ(far.display_name, "Far Stack");
  EXPECT_FALSE(far.default_selected);
  const auto& set = object(r, "horizon-set:X");
  // Two containers and two companions with the stem `X` form a single object, with its sources in
  // path order.
  EXPECT_EQ(set.source_paths,
            (std::vector<std::string>{(root / "Surfaces/X.hci").string(), (root / "Surfaces/X.hcs").string(),
                                      (root / "Surfaces/X.par").string(), (root / "Surfaces/X.sti").string()}));
  // The `.hor` and its `.ts`; no `.par` was written, and an absent companion is left out without
  // an issue.
  EXPECT_EQ(object(r, "horizon-hor:Demo_0_--__FS4").source_paths.size(), 2u);
  EXPECT_TRUE(object(r, "horizon-hor:Demo_0_--__FS4").default_selected);
  EXPECT_TRUE(object(r, "fault:Fault_A").default_selected);
  EXPECT_EQ(object(r, "fault:Fault_A").disposition, VendorProjectImportDisposition::RawSourceOnly);
  // The `.shp` with its `.dbf` and `.prj`; the `.shx` and `.disp` that are also looked for do not
  // exist here.
  EXPECT_EQ(object(r, "shapefile:Outline").source_paths.size(), 3u);
  const auto& segy = object(r, "seismic-segy:Seismic_data");
  EXPECT_TRUE(segy.default_selected);
  // The SEG-Y volume asks for no CRS decision, while the CBVS cube above does.
  EXPECT_FALSE(segy.requires_crs_decision);
  EXPECT_EQ(segy.canonical_target_kind, VendorProjectCanonicalTargetKind::SeismicTraceData);
  EXPECT_EQ(segy.source_paths, std::vector<std::string>{(root / "Rawdata/Seismic_data.sgy").string()});

  // A companion's extension is tested as given, in lower case.
  write_text(root / "Seismics/Far Stack.PAR", "x");
  EXPECT_EQ(object(scan(root), "seismic-cbvs:Far_Stack").source_paths.size(), 1u);
}

TEST(OpendtectScan, SegyCompanionLinkedElsewhereIsReadThroughTheLink) {
  auto dir = scratch_dir();
  write_text(dir / "disk/big.sgy", "x");
  fs::create_directories(dir / "F3/Rawdata");
  fs::create_symlink(dir / "disk/big.sgy", dir / "F3/Rawdata/Seismic_data.sgy");
  // A folder link back to the survey itself is listed once, never walked.
  fs::create_symlink(dir / "F3", dir / "F3/Seismics");
  auto r = scan(dir / "F3");
  EXPECT_EQ(ids(r), std::vector<std::string>{"seismic-segy:Seismic_data"});
  // The link stays but now points nowhere, so it no longer counts as a regular file.
  fs::remove(dir / "disk/big.sgy");
  EXPECT_TRUE(scan(dir / "F3").objects.empty());
}

TEST(OpendtectScan, NonUtf8StemFailsTheScan) {
  auto dir = scratch_dir();
  write_text(dir / "Seismics/\xff.cbvs", "x");
  // The message must itself be printable, so the bad byte appears as the replacement character,
  // whose UTF-8 form is EF BF BD.
  EXPECT_EQ(failure([&] { scan(dir.path()); }), "Validation error: Could not determine a UTF-8 file stem for `" +
                                                    (dir / "Seismics/\xEF\xBF\xBD.cbvs").string() + "`.");
}

TEST(OpendtectNativeId, ProcSubstringThenAttribsEquality) {
  auto dir = scratch_dir();
  const fs::path root = dir.path();
  write_text(root / "Proc/7a_AI_Cube_Std_export.par", "dTect V7.0\nParameters\n!\nInput.ID: 100010.2\n!\n");
  // The stem matches `Far Stack`, but the id is blank, so the lookup has to go on to `Attribs`.
  write_text(root / "Proc/Far_Stack_none.par", "Input.ID:   \n");
  // Record 1 has the key `farstackx`, which contains the wanted key without being equal to it, so
  // it must not match. Records 2 and 3 both normalize to `farstack`, and the lower number wins,
  // giving `100010.9`.
  write_text(root / "Attribs/set.attr", "2.UserRef: Far Stack\n2.Definition: Storage id=100010.9 output=0\n"
                                        "1.UserRef: Far Stack X\n1.Definition: Storage id=100010.8\n"
                                        "3.UserRef: Far_Stack\n3.Definition: Storage id=100010.7\n");
  auto cube = discover_opendtect_native_id(root, "7a_AI_Cube_Std");
  ASSERT_TRUE(cube);
  EXPECT_EQ(*cube, (OpendtectNativeIdMatch{"100010.2", (root / "Proc/7a_AI_Cube_Std_export.par").string()}));
  auto far = discover_opendtect_native_id(root, "Far Stack");
  ASSERT_TRUE(far);
  EXPECT_EQ(*far, (OpendtectNativeIdMatch{"100010.9", (root / "Attribs/set.attr").string()}));
  EXPECT_FALSE(discover_opendtect_native_id(root, "Nothing"));

  struct Case {
    const char* definition;
    OptionalText id;
  };
  // Covers text after the id, text before the tag with blanks after it, a tag without an id, and a
  // tag in the wrong case.
  for (const Case& c : std::vector<Case>{{"Storage id=100010.3 output=0 more", "100010.3"},
                                         {"x Storage id=  42", "42"},
                                         {"Storage id=", std::nullopt},
                                         {"storage id=1", std::nullopt}})
    EXPECT_EQ(parse_opendtect_storage_id_from_definition(c.definition), c.id) << c.definition;

  // The file still matches by name, so its invalid text has to surface as an error instead of
  // being taken for a file without an id.
  write_text(root / "Proc/7a_AI_Cube_Std_export.par", "Input.ID: \xff\n");
  EXPECT_EQ(failure([&] { discover_opendtect_native_id(root, "7a_AI_Cube_Std"); }),
            "I/O error: stream did not contain valid UTF-8");
}

}  // namespace opendtect_scan_test
}  // namespace
}  // namespace quarvel_project::project_vendor_import::opendtect
