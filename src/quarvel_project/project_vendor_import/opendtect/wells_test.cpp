/*
 * Checks the well scan and the file readers against small files written into a scratch folder,
 * with error messages compared in full. The scan test goes through the general vendor scan, while
 * the others call the readers directly. Binary logs are assembled from a text header and packed
 * float pairs, so a case can place NaN, leftover bytes or marker-like bytes exactly where it needs
 * them. Most tests rewrite one file between cases, so each read must follow its own write.
 */
#include "quarvel_project/project_vendor_import/opendtect/wells.hpp"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "quarvel_core/dto/ids.hpp"

#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project_vendor_import/common/vendor_test_support.hpp"
#include "quarvel_project/project_vendor_import/dispatch/scan.hpp"

namespace quarvel_project::project_vendor_import::opendtect {
namespace {

using project::testing::scratch_dir;
using project::testing::write_text;
using quarvel_core::asset::LasValue;
using testing::failure;
namespace models = quarvel_seismic::contracts::models;

// Packs depth then value, 8 bytes a pair, in the layout the log reader expects. The bytes are in
// host order, so they match the reader's little-endian layout only on a little-endian host.
std::string f32_pairs(const std::vector<std::pair<float, float>>& samples) {
  std::string out;
  for (auto [d, v] : samples) {
    char b[8];
    std::memcpy(b, &d, 4);
    std::memcpy(b + 4, &v, 4);
    out.append(b, 8);
  }
  return out;
}

// The well name set here is what the log document must show under "WELL"; leaving out the
// identifier exercises the branch for a binding without one.
project_contracts::AssetBindingInput binding(std::optional<std::string> uwi = std::nullopt) {
  project_contracts::AssetBindingInput b;
  b.well_name = "F03-2";
  b.wellbore_name = "F03-2";
  b.uwi = uwi;
  return b;
}

// Holds both section markers, so whatever is appended starts the samples. It has no "Mnemonic" or
// "Depth-Unit", which leaves those to the defaults.
constexpr const char* kLogHeader = "dTect V7.0\nWell Log\n!\nName: GR.wll\nUnit of Measure: API\n!\n";

// Two families cover grouping by stem, with "^1" and "^2" cut off, and extensions matched without
// regard to case, as "Well A.WLL" counts as a log.
TEST(OpendtectWells, FamiliesAndTheirObjects) {
  auto dir = scratch_dir();
  for (const char* f : {"F03-2.well", "F03-2.wlm", "F03-2^1.wll", "F03-2^2.wll", "F03-2.tie", "F03-2.wlt",
                        "Well A^1.wll", "Well A.csmdl", "Well A.WLL"})
    write_text(dir / "WellInfo" / f, "x");
  auto r = scan_vendor_project({VendorProjectImportVendor::Opendtect, dir.path().string()});
  std::vector<std::string> ids;
  for (const auto& o : r.objects) ids.push_back(o.vendor_object_id);
  // The ids come back in plain text order, in which "-" sorts before ":", so "well:F03-2" stands
  // last.
  EXPECT_EQ(ids, (std::vector<std::string>{"well-logs:F03-2", "well-logs:Well A", "well-markers:F03-2",
                                           "well-time-depth:F03-2", "well-time-depth:Well A", "well:F03-2"}));
  const fs::path w = dir / "WellInfo";
  // clang-format off
  EXPECT_EQ(r.objects[0].source_paths, (std::vector<std::string>{(w / "F03-2^1.wll").string(), (w / "F03-2^2.wll").string()}));
  EXPECT_EQ(r.objects[3].source_paths, (std::vector<std::string>{(w / "F03-2.tie").string(), (w / "F03-2.wlt").string()}));
  EXPECT_EQ(r.objects[1].display_name, "Well A logs");
  EXPECT_EQ(r.objects[1].source_paths.size(), 2u);
  for (const auto& o : r.objects) EXPECT_EQ(o.default_selected, o.vendor_object_id.ends_with("F03-2")) << o.vendor_object_id;
  // clang-format on
  EXPECT_EQ(opendtect_stem_for_vendor_object_id("well-logs:Well A"), "Well A");
  // Only the first colon separates the kind from the stem; an id without any colon gives none.
  EXPECT_EQ(opendtect_stem_for_vendor_object_id("well:a:b"), "a:b");
  EXPECT_FALSE(opendtect_stem_for_vendor_object_id("well"));

  auto family = opendtect_well_family_files(dir.path(), "F03-2");
  EXPECT_EQ(family.well_path, w / "F03-2.well");
  EXPECT_EQ(family.markers_path, w / "F03-2.wlm");
  // The family also has a "tie" file, which the scan lists among the sources but which fills no
  // slot in the family lookup.
  EXPECT_EQ(family.time_depth_path, w / "F03-2.wlt");
  EXPECT_FALSE(family.checkshot_model_path);
  EXPECT_EQ(family.log_paths, (std::vector<fs::path>{w / "F03-2^1.wll", w / "F03-2^2.wll"}));
  auto only_logs = opendtect_well_family_files(dir.path(), "Well A");
  EXPECT_FALSE(only_logs.well_path);
  EXPECT_EQ(only_logs.log_paths.size(), 2u);
  // A stem that is only the beginning of another must match nothing.
  EXPECT_EQ(opendtect_well_family_files(dir.path(), "F03"), OpendtectWellFamilyFiles{});
}

TEST(OpendtectWells, TrackStationsRelativeToTheFirst) {
  auto dir = scratch_dir();
  const fs::path track = dir / "w.well";
  // Two stations remain: the blank line and the three-field line are skipped, and the word after
  // the fourth field is ignored.
  write_text(track, "dTect V7.0\nWell\n!\nName: w\n!\n100 200 -30 0\n  \n1 2 3\n110 205 470 500.5 extra\n");
  auto rows = parse_opendtect_well_track(track);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].measured_depth, 500.5);
  // The first Z is -30, so 470 - (-30) gives 500, while the subsea column below keeps 470.
  EXPECT_EQ(rows[1].true_vertical_depth, 500.0);
  EXPECT_EQ(rows[1].true_vertical_depth_subsea, 470.0);
  // Northing comes from the second field, 205 - 200, and easting from the first, 110 - 100.
  // Unequal offsets would reveal a swap of the two.
  EXPECT_EQ(rows[1].northing_offset, 5.0);
  EXPECT_EQ(rows[1].easting_offset, 10.0);
  EXPECT_EQ(rows[0].true_vertical_depth, 0.0);
  EXPECT_EQ(rows[0].true_vertical_depth_subsea, -30.0);
  EXPECT_FALSE(rows[0].azimuth_deg);

  // Without a marker the whole file is data; short lines are skipped.
  write_text(track, "dTect V7.0\nWell track file\n1 2 3 4\n");
  EXPECT_EQ(parse_opendtect_well_track(track).size(), 1u);

  struct Case {
    const char* body;
    std::string error;
  };
  // Each bad number sits in a line of at least four fields, since shorter lines are skipped before
  // parsing. In the last case the marker ends the file, so the data section is empty and no
  // station is found.
  for (const Case& c : std::vector<Case>{
           {"!\n1 2 abc 4\n", "Parse error: failed to parse Z from `1 2 abc 4`: invalid float literal"},
           {"x 2 3 4\n", "Parse error: failed to parse X from `x 2 3 4`: invalid float literal"},
           {"1 2 3 4m\n", "Parse error: failed to parse measured depth from `1 2 3 4m`: invalid float literal"},
           {"a b\n!\n",
            "Parse error: OpendTect well file `" + track.string() + "` did not contain any trajectory stations."},
       }) {
    write_text(track, c.body);
    EXPECT_EQ(failure([&] { parse_opendtect_well_track(track); }), c.error) << c.body;
  }
}

TEST(OpendtectWells, MarkerRecords) {
  auto dir = scratch_dir();
  const fs::path file = dir / "w.wlm";
  // Records 1, 2 and 5 survive, in that order although 2 is written first. Record 3 has no depth
  // and record 4 no name, so both are skipped; record 5 has a name key with an empty value and
  // stays.
  write_text(file, "dTect V7.0\nWell markers\n!\n2.Name: Base\n2.Depth along hole: 900\n2.Color: 0`0`255\n"
                   "1.Name: Top\n1.Depth along hole: 500.5\n1.Strat Level: 3\n3.Name: NoDepth\n4.Depth along hole: 1\n"
                   "5.Name:\n5.Depth along hole: 7\n5.Strat Level: 2\n5.Color: red\n");
  auto rows = parse_opendtect_well_markers(file);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Top");
  EXPECT_EQ(rows[0].top_depth, 500.5);
  EXPECT_EQ(rows[0].note, "strat_level=3");
  EXPECT_EQ(rows[0].source, "opendtect_wlm");
  EXPECT_EQ(rows[0].source_depth_reference, "md");
  EXPECT_EQ(rows[0].depth_domain, "md");
  EXPECT_EQ(rows[1].note, "color=0`0`255");
  EXPECT_EQ(rows[2].name, "");
  EXPECT_EQ(rows[2].note, "strat_level=2; color=red");
  // An empty depth counts as present, so it fails as a number instead of skipping the record, and
  // the message shows empty backticks.
  write_text(file, "1.Name: Top\n1.Depth along hole:\n");
  EXPECT_EQ(
      failure([&] { parse_opendtect_well_markers(file); }),
      "Parse error: failed to parse marker depth `` in `" + file.string() + "`: cannot parse float from empty string");
}

TEST(OpendtectWells, BinaryLogDocument) {
  auto dir = scratch_dir();
  const fs::path file = dir / "F03-2^1.wll";
  const float nan = std::nanf("");
  // Four pairs give three rows: the pair with a NaN depth is dropped, and the one with a NaN value
  // stays with an empty value. The four bytes at the end are half a record and are ignored.
  write_text(file, std::string(kLogHeader) + f32_pairs({{100, 50}, {nan, 1}, {100.5f, nan}, {101.5f, 80}}) + "abcd");
  auto [name, las] = parse_opendtect_log_file(file, binding());
  // The extension is removed from the header's "GR.wll", and the curve mnemonic falls back to this
  // cleaned name because the header has no "Mnemonic".
  EXPECT_EQ(name, "GR");
  ASSERT_EQ(las.curves.len(), 2u);
  const auto& dept = las.curves.items[0];
  const auto& gr = las.curves.items[1];
  EXPECT_EQ(dept.mnemonic, "DEPT");
  EXPECT_EQ(dept.unit, "Meter");
  EXPECT_EQ(dept.data, (std::vector<LasValue>{100.0, 100.5, 101.5}));
  EXPECT_EQ(gr.mnemonic, "GR");
  EXPECT_EQ(gr.unit, "API");
  EXPECT_EQ(gr.description, "GR");
  EXPECT_EQ(gr.data, (std::vector<LasValue>{50.0, LasValue::empty(), 80.0}));
  EXPECT_EQ(las.summary.row_count, 3u);
  EXPECT_EQ(las.summary.curve_count, 2u);
  EXPECT_EQ(las.summary.las_version, "2.0");
  EXPECT_EQ(las.summary.source_path, file.string());
  // The fingerprint covers every byte of the file, including the unused four at the end.
  EXPECT_EQ(las.summary.source_fingerprint, source_fingerprint_for_bytes(project::testing::read_text(file)));
  EXPECT_EQ(las.index.unit, "Meter");
  EXPECT_EQ(las.index_unit, "Meter");
  EXPECT_EQ(las.well.get("STRT")->value, LasValue(100.0));
  EXPECT_EQ(las.well.get("STOP")->value, LasValue(101.5));
  // The step comes from the first two kept depths, 100.5 - 100; the last gap of 1.0 does not
  // affect it.
  EXPECT_EQ(las.well.get("STEP")->value, LasValue(0.5));
  EXPECT_EQ(las.well.get("STEP")->unit, "Meter");
  EXPECT_EQ(las.well.get("NULL")->value, LasValue(-999.25));
  EXPECT_EQ(las.well.get("WELL")->value, LasValue(std::string("F03-2")));
  EXPECT_EQ(las.well.get("UWI")->value, LasValue::empty());
  EXPECT_EQ(las.version.get("WRAP")->value, LasValue(std::string("NO")));
  EXPECT_EQ(las.version.get("VERS")->value, LasValue(2.0));
  EXPECT_EQ(las.well.mnemonic_case, quarvel_core::asset::MnemonicCase::Upper);

  auto with_uwi = parse_opendtect_log_file(file, binding("UWI-1")).second;
  EXPECT_EQ(with_uwi.well.get("UWI")->value, LasValue(std::string("UWI-1")));

  struct Case {
    std::string header;
    std::string name, mnemonic, depth_unit;
  };
  // The first case has no "Name", so the file stem is used with its "^1" intact. The second has a
  // mnemonic with no usable character and gets "CURVE", not the name. The third keeps ".hidden" as
  // a stem, and the mnemonic derived from it loses the dot.
  for (const Case& c : std::vector<Case>{
           {"!\nMnemonic: Gamma-Ray\nDepth-Unit: Feet\n!\n", "F03-2^1", "GAMMARAY", "Feet"},
           {"!\nName: Gamma Ray\nMnemonic: ##\n!\n", "Gamma Ray", "CURVE", "Meter"},
           {"!\nName: dir/.hidden\n!\n", ".hidden", "HIDDEN", "Meter"},
       }) {
    write_text(file, c.header + f32_pairs({{5, 1}}));
    auto [n, doc] = parse_opendtect_log_file(file, binding());
    EXPECT_EQ(n, c.name) << c.header;
    EXPECT_EQ(doc.curves.items[1].mnemonic, c.mnemonic) << c.header;
    EXPECT_EQ(doc.index.unit, c.depth_unit) << c.header;
    // With one sample there is no second depth to subtract, so the step is 0 and start equals
    // stop.
    EXPECT_EQ(doc.well.get("STEP")->value, LasValue(0.0));
    EXPECT_EQ(doc.well.get("STRT")->value, doc.well.get("STOP")->value);
  }

  struct Failure {
    std::string bytes;
    std::string error;
  };
  // Each case stops at a later check: carriage returns keep the bytes from spelling the marker, 7
  // bytes are less than one record, and one whole record has a NaN depth.
  for (const Failure& c : std::vector<Failure>{
           {"Name: GR\r\n!\r\n" + f32_pairs({{1, 1}}), "is missing a binary data section marker."},
           {std::string(kLogHeader) + "1234567", "did not contain any binary samples."},
           {std::string(kLogHeader) + f32_pairs({{nan, 1}}), "did not produce any finite depth samples."},
       }) {
    write_text(file, c.bytes);
    EXPECT_EQ(failure([&] { parse_opendtect_log_file(file, binding()); }),
              "Parse error: OpendTect log file `" + file.string() + "` " + c.error);
  }
}

TEST(OpendtectWells, SampleBytesSpellingAMarkerDoNotMoveTheDataOffset) {
  auto dir = scratch_dir();
  const fs::path file = dir / "x.wll";
  // 10.0f is 00 00 20 41; the value bytes 0a 21 0a 00 spell "\n!\n".
  float marker_value;
  const unsigned char bits[4] = {0x0a, 0x21, 0x0a, 0x00};
  std::memcpy(&marker_value, bits, 4);
  // The header has only one marker, and the first sample supplies bytes that look like the second.
  // Taking them as the marker would start the data 7 bytes late, 4 of depth plus 3 of marker, and
  // shift every later pair.
  write_text(file, "dTect V7.0\nWell Log\n!\n" + f32_pairs({{10, marker_value}, {20, 2}, {30, 3}}));
  auto las = parse_opendtect_log_file(file, binding()).second;
  EXPECT_EQ(las.curves.items[0].data, (std::vector<LasValue>{10.0, 20.0, 30.0}));
  // A header closed by its own second marker reads as before.
  write_text(file,
             "dTect V7.0\nWell Log\n!\nName: GR\nDepth-Unit: Meter\n!\n" + f32_pairs({{10, marker_value}, {20, 2}}));
  // The header's own second marker has already fixed the offset, so the look-alike in the first
  // sample must not count either.
  EXPECT_EQ(parse_opendtect_log_file(file, binding()).second.curves.items[0].data, (std::vector<LasValue>{10.0, 20.0}));
}

TEST(OpendtectWells, TimeDepthModels) {
  auto dir = scratch_dir();
  const fs::path wlt = dir / "F03-2.wlt";
  // Of the two lines at depth 500 the first is kept, with time 0.5. The "x" is ignored as a third
  // field, and the line "7" is skipped for having only one.
  write_text(wlt, "dTect V7.0\nD2T Model\n!\nName: Checkshot.txt\n!\n0 0\n500 0.5\n\n500 0.6\n1000 0.9 x\n7\n");
  auto model = parse_opendtect_time_depth_model(wlt, models::TimeDepthTransformSourceKind::VelocityFunction1D);
  // The id is built from the file stem, while the name comes from the header with its extension
  // removed.
  EXPECT_EQ(model.id, "opendtect-F03-2");
  EXPECT_EQ(model.name, "Checkshot");
  EXPECT_EQ(model.source_kind, models::TimeDepthTransformSourceKind::VelocityFunction1D);
  EXPECT_EQ(model.travel_time_reference, models::TravelTimeReference::TwoWay);
  EXPECT_EQ(model.samples, (std::vector<models::TimeDepthSample1D>{{0, 0}, {500, 500}, {900, 1000}}));
  EXPECT_EQ(model.notes,
            std::vector<std::string>{"Imported from OpendTect WLT as measured-depth to two-way-time samples."});

  // Unsorted input, a stable sort, and near-duplicates dropped against the last kept depth.
  const fs::path csmdl = dir / "F03 2.csmdl";
  // There is no marker, so every line is data and the name falls back to the stem. As a float,
  // 10.0000001 is exactly 10, so after sorting it follows the earlier line of that depth and is
  // dropped.
  write_text(csmdl, "20 0.02\n10 0.01\n10.0000001 0.5\n");
  auto cs = parse_opendtect_time_depth_model(csmdl, models::TimeDepthTransformSourceKind::CheckshotModel1D);
  // The space turns into an underscore in the id but stays in the name.
  EXPECT_EQ(cs.id, "opendtect-F03_2");
  EXPECT_EQ(cs.name, "F03 2");
  EXPECT_EQ(cs.samples, (std::vector<models::TimeDepthSample1D>{{10, 10}, {20, 20}}));
  EXPECT_EQ(cs.notes[0], "Imported from OpendTect CSMDL as measured-depth to two-way-time samples.");

  // Without a marker the title lines count as data, and "dTect V7.0" has the two fields that make
  // it a sample line, so its first word is reported as a bad depth.
  write_text(csmdl, "dTect V7.0\nCheckshot model\n");
  EXPECT_EQ(failure([&] { parse_opendtect_time_depth_model(csmdl, {}); }),
            "Parse error: failed to parse time-depth depth `dTect` in `" + csmdl.string() + "`: invalid float literal");
  write_text(csmdl, "1 t\n");
  EXPECT_EQ(failure([&] { parse_opendtect_time_depth_model(csmdl, {}); }),
            "Parse error: failed to parse time-depth time `t` in `" + csmdl.string() + "`: invalid float literal");
  // A lone "!" never reaches number parsing, being a single field, and a model without samples is
  // accepted.
  write_text(csmdl, "!\n");
  EXPECT_TRUE(parse_opendtect_time_depth_model(csmdl, {}).samples.empty());
}

TEST(OpendtectWells, NamesMnemonicsAndFingerprints) {
  struct Case {
    OptionalText name;
    std::string want;
  };
  // A dot matters only in the last path component: "a.b/c" is untouched because its dot is in the
  // folder part, and ".hidden" is all stem with no extension.
  for (const Case& c : std::vector<Case>{{std::nullopt, "fallback"},
                                         {"  ", "fallback"},
                                         {" GR.wll ", "GR"},
                                         {"Gamma Ray", "Gamma Ray"},
                                         {".hidden", ".hidden"},
                                         {"a.b/c", "a.b/c"},
                                         {"logs/sonic.v2.wll", "sonic.v2"}})
    EXPECT_EQ(normalized_opendtect_display_name(c.name, "fallback"), c.want) << c.name.value_or("(none)");
  EXPECT_EQ(sanitize_las_mnemonic("Gamma-Ray"), "GAMMARAY");
  EXPECT_EQ(sanitize_las_mnemonic("dt_2"), "DT_2");
  EXPECT_EQ(sanitize_las_mnemonic("--"), "CURVE");
  // For "abc" the value starts at 97, then 97 * 16777619 + 98 = 1627429141, and that times
  // 16777619 plus 99 gives 27304386077195378. The leading 3 is the byte count.
  EXPECT_EQ(source_fingerprint_for_bytes("abc"),
            quarvel_core::dto::revision_token_for_bytes("source", "3:27304386077195378").text);
  EXPECT_EQ(source_fingerprint_for_bytes(""), quarvel_core::dto::revision_token_for_bytes("source", "0:0").text);
  // Only a lower bound can be tested on a running clock; it would also catch a result of 0.
  EXPECT_GT(now_unix_seconds(), 1700000000u);
}

}  // namespace
}  // namespace quarvel_project::project_vendor_import::opendtect
