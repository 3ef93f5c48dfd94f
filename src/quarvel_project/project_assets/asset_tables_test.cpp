/*
 * Exercises the asset table packages from both ends: sample rows are written to a temporary
 * folder, read back and compared as text, and the written files are also queried through DuckDB
 * when it is installed. Metadata, extents, depth filters and column readers are checked on their
 * own as well, and packages built column by column stand in for foreign or legacy files. Rows are
 * compared through the text helpers at the top because NaN is unequal to itself. The fixtures are
 * shared between tests, so changing one sample row also changes the expected texts of the DuckDB
 * queries and the metadata and extent checks.
 */
#include "quarvel_project/project_assets/asset_tables.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/json/number_format.hpp"

namespace quarvel_project::project_assets {
namespace {
namespace asset_tables_test {

namespace pq = quarvel_platform::parquet;
using quarvel_core::LasError;
using quarvel_core::LasErrorKind;

// NaN compares unequal to itself, so a row that holds it can't be checked with ==. Tests turn rows
// into text or call std::isnan instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using quarvel_platform::fs::TempDir;

// Each call gives a new folder object. Tests keep it in a local for their whole body, since the
// paths they build all hang off it.
TempDir tables_dir() { return TempDir::create("quarvel-tables-"); }

// Reads the bytes unchanged, with no newline translation, so that metadata can be compared
// character by character. A file that can't be opened gives an empty string, which then fails the
// caller's comparison rather than throwing here.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Row texts that compare NaN as equal to NaN and show absent values.
std::string num(double v) { return quarvel_platform::json::plain_decimal(v); }
// A dash marks an absent number, so a stored null and a stored NaN ("NaN") give different texts
// and can't be mistaken for each other in a comparison.
std::string num(const std::optional<double>& v) { return v ? num(*v) : "-"; }
// The quotes keep an empty text ('') apart from an absent one (-), and make leading or trailing
// spaces visible, as in the marker note '  steep  '.
std::string txt(const std::string& v) { return "'" + v + "'"; }
// Present texts go through the quoting overload, so a text that is itself a dash shows as '-' with
// quotes and stays distinct from an absent value.
std::string txt(const std::optional<std::string>& v) { return v ? txt(*v) : "-"; }

// Fields appear in the order of the struct. The literal row texts in the legacy and DuckDB tests
// depend on this order and on the single space between fields.
std::string show(const TopRow& r) {
  return fmt::format("{} {} {} {} {} {} {}", txt(r.name), num(r.top_depth), num(r.base_depth), txt(r.source),
                     txt(r.source_depth_reference), txt(r.depth_domain), txt(r.depth_datum));
}
// A field added to the row must be added here too, otherwise a reader that loses it would still
// pass the round trip.
std::string show(const WellMarkerRow& r) {
  return fmt::format("{} {} {} {} {} {} {} {} {}", txt(r.name), txt(r.marker_kind), num(r.top_depth), num(r.base_depth),
                     txt(r.source), txt(r.source_depth_reference), txt(r.depth_domain), txt(r.depth_datum),
                     txt(r.note));
}
// The depth filter test spells this out in full: a station with only a measured depth of 1000
// shows as "1000 - - - - - -".
std::string show(const TrajectoryRow& r) {
  return fmt::format("{} {} {} {} {} {} {}", num(r.measured_depth), num(r.true_vertical_depth),
                     num(r.true_vertical_depth_subsea), num(r.azimuth_deg), num(r.inclination_deg),
                     num(r.northing_offset), num(r.easting_offset));
}
// The measured depth is optional for this kind, so the text may begin with a dash. The event kind
// is required and is quoted even when empty.
std::string show(const DrillingObservationRow& r) {
  return fmt::format("{} {} {} {} {} {}", num(r.measured_depth), txt(r.event_kind), num(r.value), txt(r.unit),
                     txt(r.timestamp), txt(r.comment));
}
// The pressure itself is required, so its place holds a number or NaN but not a dash, while the
// depth before it may be absent.
std::string show(const PressureObservationRow& r) {
  return fmt::format("{} {} {} {} {}", num(r.measured_depth), num(r.pressure), txt(r.phase), txt(r.test_kind),
                     txt(r.timestamp));
}

// The overload of show is chosen by the row type. Residual rows have no such overload, and no row
// reader either, so their test inspects the batch instead of calling this.
template <typename Row>
std::vector<std::string> shown(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(show(r));
  return out;
}

// Runs the callable and hands back the message of the LasError it throws. A wrong error kind is
// reported as a failure, yet the message is still returned so the caller's comparison runs too.
// Other exception types pass through to the test framework.
template <typename F>
std::string storage_error_of(F&& f) {
  try {
    f();
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Storage) << e.what();
    return e.message();
  }
  // Reached when the callable returns normally. The caller then compares this text with the
  // message it expected, so a missing error shows up as an ordinary mismatch.
  return "no error";
}

// ---------------------------------------------------------------- fixtures

std::vector<TopRow> sample_tops() {
  // The depth codes are already in the form the reader produces (KB with md and kb, TVDSS with
  // tvdss and no datum), because reading normalises them and the round trip expects identical
  // rows. The second row puts an empty name and a NaN depth in the required columns. The third has
  // NaN in an optional column, which must not come back as absent, and a name outside ASCII.
  return {
      {"Top A", 1500.0, 1520.0, "picks.csv", "KB", "md", "kb"},
      {"", kNaN, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"Base Ω", 1610.25, kNaN, "manual", "TVDSS", "tvdss", std::nullopt},
  };
}

std::vector<WellMarkerRow> sample_markers() {
  // The first note has spaces at both ends, which must survive storage. Its datum rt is given by
  // the row itself, while the reference text is only MD, so the round trip also shows that a code
  // already present is kept.
  return {
      {"Fault 1", "fault", 2000.5, std::nullopt, "interp", "MD", "md", "rt", "  steep  "},
      {"M2", std::nullopt, kNaN, 2100.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
}

std::vector<TrajectoryRow> sample_trajectory() {
  // The first station is full of zeros, which must stay apart from absent values. The third has
  // NaN for both measured and true vertical depth but a null subsea depth, and the NaN storage
  // test reads it by its index, 2.
  return {
      {0.0, 0.0, -25.0, 0.0, 0.0, 0.0, 0.0},
      {1000.0, std::nullopt, std::nullopt, 45.5, 12.0, std::nullopt, std::nullopt},
      {kNaN, kNaN, std::nullopt, std::nullopt, std::nullopt, -3.5, 4.25},
  };
}

std::vector<DrillingObservationRow> sample_drilling() {
  // Three forms of measured depth appear in turn: a number, an absent value and NaN. The second
  // row has nothing but an empty event kind, the one field that can't be absent.
  return {
      {450.0, "ROP", 12.5, "m/h", "2020-01-01T00:00:00Z", "fast"},
      {std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {kNaN, "kick", kNaN, "bbl", std::nullopt, "gas"},
  };
}

std::vector<PressureObservationRow> sample_pressure() {
  // The second row has no depth and a NaN pressure. It therefore counts as a row in the extent but
  // adds nothing to the depth bounds.
  return {
      {1200.0, 3500.5, "water", "MDT", "2021-05-05"},
      {std::nullopt, kNaN, std::nullopt, std::nullopt, std::nullopt},
  };
}

// ---------------------------------------------------------------- round trips

TEST(AssetTablePackages, EveryKindRoundTripsThroughWriterAndReader) {
  // Every package uses the same two file names, so each kind gets a subfolder of its own. Sharing
  // one would make each write replace the one before it.
  auto dir = tables_dir();
  {
    auto rows = sample_tops();
    write_tops_package(dir.path() / "tops", rows);
    EXPECT_EQ(shown(read_tops_rows(dir.path() / "tops")), shown(rows));
  }
  {
    auto rows = sample_markers();
    write_well_markers_package(dir.path() / "markers", rows);
    // The second row has no codes and no source reference: nothing to infer.
    EXPECT_EQ(shown(read_well_marker_rows(dir.path() / "markers")), shown(rows));
  }
  {
    auto rows = sample_trajectory();
    write_trajectory_package(dir.path() / "trajectory", rows);
    // Passing no range asks for the rows unfiltered, so the round trip covers storage alone.
    EXPECT_EQ(shown(read_trajectory_rows(dir.path() / "trajectory", std::nullopt)), shown(rows));
  }
  {
    auto rows = sample_drilling();
    write_drilling_package(dir.path() / "drilling", rows);
    EXPECT_EQ(shown(read_drilling_rows(dir.path() / "drilling", std::nullopt)), shown(rows));
  }
  {
    auto rows = sample_pressure();
    write_pressure_package(dir.path() / "pressure", rows);
    EXPECT_EQ(shown(read_pressure_rows(dir.path() / "pressure", std::nullopt)), shown(rows));
  }
}

TEST(AssetTablePackages, NaNIsStoredAsNaNNotNull) {
  auto dir = tables_dir();
  write_trajectory_package(dir.path(), sample_trajectory());
  RecordBatch batch = read_batch(dir.path());
  // The column is inspected directly because the row reader turns a null in a required column into
  // NaN. Going through rows would hide the difference this test is about.
  const auto* md = batch.find("measured_depth");
  ASSERT_NE(md, nullptr);
  EXPECT_FALSE(md->is_null(2));
  EXPECT_TRUE(std::isnan(md->f64(2)));
  const auto* tvdss = batch.find("true_vertical_depth_subsea");
  // Row 1 leaves the subsea depth out and so does row 2, even though row 2 has NaN in the column
  // next to it. Both must be true nulls.
  EXPECT_TRUE(tvdss->is_null(1));
  EXPECT_TRUE(tvdss->is_null(2));
}

// With read batches of at most 8192 rows, 20000 rows need at least three (8192 + 8192 + 3616), so
// the joining of batches is covered.
TEST(AssetTablePackages, TwentyThousandRowsReadBackInWrittenOrder) {
  auto dir = tables_dir();
  std::vector<TopRow> rows;
  // Depths fall from 20000 to 1, so a reader that sorted by depth would fail the comparison. The
  // source is present in every third row, which spreads nulls across the batch boundaries.
  for (int i = 0; i < 20000; ++i)
    rows.push_back({fmt::format("T{}", i), 20000.0 - i, std::nullopt,
                    i % 3 == 0 ? std::optional<std::string>("s") : std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt});
  write_tops_package(dir.path(), rows);
  auto back = read_tops_rows(dir.path());
  // Stops on a wrong count before building and printing two lists of up to 20000 texts.
  ASSERT_EQ(back.size(), rows.size());
  EXPECT_EQ(shown(back), shown(rows));
}

// With no rows to infer anything from, the columns must come from the kind itself: the description
// still names them and the file still has all five pressure columns.
TEST(AssetTablePackages, ZeroRowTableWritesEveryColumnAndReadsBackAsNoRows) {
  auto dir = tables_dir();
  write_pressure_package(dir.path(), {});
  std::string metadata = read_text(dir.path() / "metadata.json");
  EXPECT_NE(metadata.find("\"row_count\": 0"), std::string::npos);
  EXPECT_NE(metadata.find("\"name\": \"timestamp\""), std::string::npos);
  RecordBatch batch = read_batch(dir.path());
  EXPECT_EQ(batch.num_rows(), 0u);
  EXPECT_EQ(batch.num_columns(), 5u);
  EXPECT_TRUE(read_pressure_rows(dir.path(), std::nullopt).empty());
  write_tops_package(dir.path() / "tops", {});
  EXPECT_TRUE(read_tops_rows(dir.path() / "tops").empty());
}

TEST(AssetTablePackages, WritingOverAnExistingPackageReplacesBothFiles) {
  auto dir = tables_dir();
  write_tops_package(dir.path(), sample_tops());
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // second write. The file belongs to neither package file and must survive.
  std::ofstream(dir.path() / "other.txt") << "kept";
  std::vector<TopRow> one = {{"Only", 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  write_tops_package(dir.path(), one);
  EXPECT_EQ(shown(read_tops_rows(dir.path())), shown(one));
  // The first write described three rows. Finding a count of 1 shows that the description was
  // replaced together with the data and was not left behind.
  EXPECT_NE(read_text(dir.path() / "metadata.json").find("\"row_count\": 1"), std::string::npos);
  EXPECT_EQ(read_text(dir.path() / "other.txt"), "kept");
}

TEST(AssetTablePackages, MissingDataFileIsAnIoError) {
  auto dir = tables_dir();
  try {
    read_batch(dir.path() / "absent");
    // FAIL returns from the test at once, so it is reached only if no exception came. The handler
    // below is for the expected error.
    FAIL() << "no error";
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Io);
    // The text is compared exactly, so the wording and the error number are part of what callers
    // may rely on.
    EXPECT_EQ(e.message(), "No such file or directory (os error 2)");
  }
}

TEST(AssetTablePackages, CorruptDataFileIsAStorageError) {
  auto dir = tables_dir();
  // The file exists and can be opened, so this is not the Io case above. The failure comes from
  // its content and must be of the Storage kind.
  std::ofstream(dir.path() / "data.parquet") << "not a parquet file at all";
  try {
    read_batch(dir.path());
    FAIL() << "no error";
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Storage) << e.what();
  }
}

// ---------------------------------------------------------------- metadata

TEST(AssetTableMetadataDocument, TopsMetadataIsWrittenExactly) {
  auto dir = tables_dir();
  write_tops_package(dir.path(), sample_tops());
  // Builds one column object with the indentation of the pretty-printed document. Doubled braces
  // are how fmt writes a literal brace. An absent unit and description are expected as null, not
  // as missing keys.
  auto col = [](const char* name, const char* type, bool nullable) {
    return fmt::format("    {{\n      \"name\": \"{}\",\n      \"data_type\": \"{}\",\n      \"unit\": null,\n"
                       "      \"description\": null,\n      \"nullable\": {},\n      \"is_index\": false\n    }}",
                       name, type, nullable ? "true" : "false");
  };
  // Key order, two-space indentation and the lack of a final newline all count here. The row count
  // of 3 is the size of the sample, and the NaN row is included in it.
  std::string expected = "{\n  \"schema_version\": \"0.1.0\",\n  \"asset_kind\": \"TopSet\",\n  \"row_count\": 3,\n"
                         "  \"columns\": [\n" +
                         col("name", "Utf8", false) + ",\n" + col("top_depth", "Float64", false) + ",\n" +
                         col("base_depth", "Float64", true) + ",\n" + col("source", "Utf8", true) + ",\n" +
                         col("source_depth_reference", "Utf8", true) + ",\n" + col("depth_domain", "Utf8", true) +
                         ",\n" + col("depth_datum", "Utf8", true) + "\n  ]\n}";
  EXPECT_EQ(read_text(dir.path() / "metadata.json"), expected);
}

// The order of the fields matters, since the tables below fill them by position: name, type, unit,
// nullable, index flag. Empty braces in the third place mean no unit.
struct ColumnExpectation {
  std::string name;
  AssetColumnType type;
  std::optional<std::string> unit;
  bool nullable;
  bool is_index;
};

// Compares the description and the batch schema against the same list, position by position, so
// the two can't drift apart in order, type or nullability. Unit and index flag exist only in the
// description and are checked there.
void expect_columns(const AssetTableMetadata& m, const RecordBatch& batch, const std::vector<ColumnExpectation>& want) {
  // Both sizes are asserted before the loop because it indexes the two lists by the length of the
  // wanted one. A failed assertion leaves this helper but not the test that called it.
  ASSERT_EQ(m.columns.size(), want.size());
  ASSERT_EQ(batch.schema().fields.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(m.columns[i].name, want[i].name);
    EXPECT_EQ(m.columns[i].data_type, want[i].type);
    EXPECT_EQ(m.columns[i].unit, want[i].unit);
    EXPECT_EQ(m.columns[i].description, std::nullopt);
    EXPECT_EQ(m.columns[i].nullable, want[i].nullable);
    EXPECT_EQ(m.columns[i].is_index, want[i].is_index);
    const auto& f = batch.schema().fields[i];
    EXPECT_EQ(f.name, want[i].name);
    EXPECT_EQ(f.type, want[i].type == AssetColumnType::Float64 ? pq::ColumnType::Float64 : pq::ColumnType::Utf8);
    EXPECT_EQ(f.nullable, want[i].nullable);
  }
}

constexpr auto F = AssetColumnType::Float64;
constexpr auto U = AssetColumnType::Utf8;

TEST(AssetTableMetadataDocument, ColumnSetsOfEveryKind) {
  {
    auto rows = sample_markers();
    auto m = well_marker_metadata(rows);
    EXPECT_EQ(m.asset_kind, AssetKind::WellMarkerSet);
    EXPECT_EQ(m.row_count, 2u);
    expect_columns(m, well_markers_batch(rows),
                   {{"name", U, {}, false, false},
                    {"marker_kind", U, {}, true, false},
                    {"top_depth", F, {}, false, false},
                    {"base_depth", F, {}, true, false},
                    {"source", U, {}, true, false},
                    {"source_depth_reference", U, {}, true, false},
                    {"depth_domain", U, {}, true, false},
                    {"depth_datum", U, {}, true, false},
                    {"note", U, {}, true, false}});
  }
  {
    // A single default row is enough, as only names, types, units and flags are compared and not
    // the values.
    std::vector<WellMarkerHorizonResidualRow> rows(1);
    auto m = well_marker_horizon_residual_metadata(rows);
    EXPECT_EQ(m.asset_kind, AssetKind::WellMarkerHorizonResidualSet);
    // Of the kinds in this test, this is the one with units and an index column. The source depth
    // is the index, lengths and coordinates are in "m", and the two ordinals have no unit.
    expect_columns(m, well_marker_horizon_residuals_batch(rows),
                   {{"marker_name", U, {}, false, false},
                    {"marker_kind", U, {}, true, false},
                    {"source_depth", F, "m", false, true},
                    {"source_depth_reference", U, {}, true, false},
                    {"source_depth_domain", U, {}, true, false},
                    {"source_depth_datum", U, {}, true, false},
                    {"measured_depth", F, "m", true, false},
                    {"true_vertical_depth", F, "m", true, false},
                    {"true_vertical_depth_subsea", F, "m", true, false},
                    {"x", F, "m", true, false},
                    {"y", F, "m", true, false},
                    {"horizon_depth", F, "m", true, false},
                    {"residual", F, "m", true, false},
                    {"horizon_inline_ordinal", F, {}, true, false},
                    {"horizon_xline_ordinal", F, {}, true, false},
                    {"status", U, {}, false, false},
                    {"note", U, {}, true, false}});
  }
  {
    auto rows = sample_trajectory();
    auto m = trajectory_metadata(rows);
    EXPECT_EQ(m.asset_kind, AssetKind::Trajectory);
    // The measured depth is required here, while drilling and pressure rows may lack one. It is
    // not marked as an index, unlike the source depth of the residuals.
    expect_columns(m, trajectory_batch(rows),
                   {{"measured_depth", F, {}, false, false},
                    {"true_vertical_depth", F, {}, true, false},
                    {"true_vertical_depth_subsea", F, {}, true, false},
                    {"azimuth_deg", F, {}, true, false},
                    {"inclination_deg", F, {}, true, false},
                    {"northing_offset", F, {}, true, false},
                    {"easting_offset", F, {}, true, false}});
  }
  {
    auto rows = sample_drilling();
    auto m = drilling_metadata(rows);
    EXPECT_EQ(m.asset_kind, AssetKind::DrillingObservation);
    expect_columns(m, drilling_batch(rows),
                   {{"measured_depth", F, {}, true, false},
                    {"event_kind", U, {}, false, false},
                    {"value", F, {}, true, false},
                    {"unit", U, {}, true, false},
                    {"timestamp", U, {}, true, false},
                    {"comment", U, {}, true, false}});
  }
  {
    auto rows = sample_pressure();
    auto m = pressure_metadata(rows);
    EXPECT_EQ(m.asset_kind, AssetKind::PressureObservation);
    expect_columns(m, pressure_batch(rows),
                   {{"measured_depth", F, {}, true, false},
                    {"pressure", F, {}, false, false},
                    {"phase", U, {}, true, false},
                    {"test_kind", U, {}, true, false},
                    {"timestamp", U, {}, true, false}});
  }
}

TEST(AssetTableMetadataDocument, ResidualRowsWithoutHorizonValuesStoreNullsAndKeepUnits) {
  auto dir = tables_dir();
  WellMarkerHorizonResidualRow r;
  r.marker_name = "Top A";
  r.source_depth = 1500.0;
  r.status = "horizon_sample_unavailable";
  r.note = "outside";
  r.measured_depth = 1500.0;
  // The same row is written twice, so a null count of 2 in the loop below means that the value is
  // null in every row.
  write_well_marker_horizon_residuals_package(dir.path(), {r, r});
  RecordBatch batch = read_batch(dir.path());
  ASSERT_EQ(batch.num_rows(), 2u);
  for (const char* name : {"true_vertical_depth", "true_vertical_depth_subsea", "x", "y", "horizon_depth", "residual",
                           "horizon_inline_ordinal", "horizon_xline_ordinal"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(batch.find(name)->null_count(), 2u);
  }
  // The column readers give optionals. Comparing one with a plain number is true only if the value
  // is present and equal, so no separate check for null is needed.
  EXPECT_EQ(float_column(batch, "measured_depth")[1], 1500.0);
  EXPECT_EQ(string_column(batch, "status")[0], "horizon_sample_unavailable");
  std::string metadata = read_text(dir.path() / "metadata.json");
  // The searched text runs over three lines so that the unit is tied to the residual column.
  // Looking for the unit alone would also match other columns.
  EXPECT_NE(metadata.find("\"name\": \"residual\",\n      \"data_type\": \"Float64\",\n      \"unit\": \"m\""),
            std::string::npos);
}

// ---------------------------------------------------------------- extents and filters

TEST(AssetTableExtent, NumericExtentCases) {
  struct Case {
    std::vector<double> values;
    std::uint64_t rows;
    std::string start, stop;
  };
  // The empty list with 4 rows shows that the count is passed through and not taken from the
  // values. In {NaN, 3, 1} the leading NaN gives way to 3, and the bounds end as 1 and 3. In {2,
  // NaN} the later NaN changes nothing. Only a list with nothing but NaN keeps NaN as its bounds.
  std::vector<Case> cases = {
      {{}, 4, "-", "-"},          {{kNaN, 3.0, 1.0}, 3, "1", "3"},        {{kNaN}, 1, "NaN", "NaN"},
      {{2.0, kNaN}, 2, "2", "2"}, {{-0.5, 7.25, 7.0}, 9, "-0.5", "7.25"},
  };
  for (const auto& c : cases) {
    TableExtent e = numeric_extent(c.values, c.rows);
    EXPECT_EQ(num(e.start), c.start);
    EXPECT_EQ(num(e.stop), c.stop);
    EXPECT_EQ(e.row_count, c.rows);
  }
}

TEST(AssetTableExtent, PerKindExtents) {
  // The base depth of 999 must stay out of the extent: the stop is 120, the largest top depth. The
  // NaN row is ignored for the bounds but still counted, giving 3 rows.
  std::vector<TopRow> tops = {
      {"a", 120.0, 999.0, {}, {}, {}, {}}, {"b", kNaN, {}, {}, {}, {}, {}}, {"c", 110.5, {}, {}, {}, {}, {}}};
  auto e = tops_extent(tops);
  EXPECT_EQ(num(e.start), "110.5");
  EXPECT_EQ(num(e.stop), "120");
  EXPECT_EQ(e.row_count, 3u);

  std::vector<WellMarkerHorizonResidualRow> residuals(3);
  // The largest depth comes first and the smallest second, so taking the first and last rows as
  // bounds would give 210 and 200 instead of 190 and 210.
  residuals[0].source_depth = 210.0;
  residuals[1].source_depth = 190.0;
  residuals[2].source_depth = 200.0;
  e = well_marker_horizon_residual_extent(residuals);
  EXPECT_EQ(num(e.start), "190");
  EXPECT_EQ(num(e.stop), "210");
  EXPECT_EQ(e.row_count, 3u);

  // Default rows have no measured depth, so there is nothing to take bounds from. Both stay
  // absent, not NaN, while the rows are still counted.
  std::vector<DrillingObservationRow> drilling(2);
  e = drilling_extent(drilling);
  EXPECT_FALSE(e.start);
  EXPECT_FALSE(e.stop);
  EXPECT_EQ(e.row_count, 2u);

  // One of the two sample rows has a depth, so it alone sets the start, but both are in the count.
  e = pressure_extent(sample_pressure());
  EXPECT_EQ(num(e.start), "1200");
  EXPECT_EQ(e.row_count, 2u);

  e = trajectory_extent(sample_trajectory());
  EXPECT_EQ(num(e.start), "0");
  EXPECT_EQ(num(e.stop), "1000");
  EXPECT_EQ(well_marker_extent(sample_markers()).row_count, 2u);
}

TEST(AssetTableDepthFilter, DepthMatchesCases) {
  struct Case {
    std::optional<double> min, max;
    double depth;
    bool passes;
  };
  // Both bounds are inclusive: 1000 and 2000 pass the range 1000 to 2000, while 999.999 and 2000.5
  // do not. NaN passes because every ordered comparison with it is false, so it is neither below
  // the minimum nor above the maximum. A missing bound doesn't limit its side.
  std::vector<Case> cases = {
      {1000.0, 2000.0, 1000.0, true},  {1000.0, 2000.0, 2000.0, true}, {1000.0, 2000.0, 999.999, false},
      {1000.0, 2000.0, 2000.5, false}, {1000.0, 2000.0, kNaN, true},   {{}, {}, -5.0, true},
      {500.0, {}, 1e9, true},          {{}, 10.0, 10.0, true},         {{}, 10.0, 10.5, false},
  };
  for (const auto& c : cases) EXPECT_EQ(depth_matches({c.min, c.max}, c.depth), c.passes) << c.depth;
}

TEST(AssetTableDepthFilter, ReadersApplyTheirRange) {
  auto dir = tables_dir();
  std::vector<TrajectoryRow> stations = {{500.0, {}, {}, {}, {}, {}, {}},
                                         {1000.0, {}, {}, {}, {}, {}, {}},
                                         {kNaN, {}, {}, {}, {}, {}, {}},
                                         {2000.0, {}, {}, {}, {}, {}, {}},
                                         {2000.1, {}, {}, {}, {}, {}, {}}};
  write_trajectory_package(dir.path() / "t", stations);
  // Of the five stations, 500 and 2000.1 fall outside. Both end points stay, and so does the NaN
  // station between them, in stored order.
  auto kept = read_trajectory_rows(dir.path() / "t", DepthRange{1000.0, 2000.0});
  EXPECT_EQ(shown(kept), (std::vector<std::string>{"1000 - - - - - -", "NaN - - - - - -", "2000 - - - - - -"}));
  EXPECT_EQ(read_trajectory_rows(dir.path() / "t", std::nullopt).size(), 5u);

  std::vector<DrillingObservationRow> drilling = {{std::nullopt, "a", {}, {}, {}, {}},
                                                  {499.0, "b", {}, {}, {}, {}},
                                                  {500.0, "c", {}, {}, {}, {}},
                                                  {kNaN, "d", {}, {}, {}, {}},
                                                  {900.0, "e", {}, {}, {}, {}}};
  write_drilling_package(dir.path() / "d", drilling);
  std::vector<std::string> kinds;
  // There is only a minimum here. Row "a" has no depth at all and is kept, "b" at 499 is dropped,
  // "c" lies exactly on the bound, "d" is NaN, and "e" has no maximum to exceed.
  for (const auto& r : read_drilling_rows(dir.path() / "d", DepthRange{500.0, std::nullopt}))
    kinds.push_back(r.event_kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"a", "c", "d", "e"}));

  std::vector<PressureObservationRow> pressure = {
      {std::nullopt, 1.0, {}, {}, {}}, {10.0, 2.0, {}, {}, {}}, {20.0, 3.0, {}, {}, {}}};
  // Calls the filter directly on rows in memory, with only a maximum. The row without a depth
  // stays in first place, the one at 10 passes, and the one at 20 exceeds 15.
  auto p = filter_pressure_rows(pressure, DepthRange{std::nullopt, 15.0});
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1].pressure, 2.0);
}

// ---------------------------------------------------------------- column readers

RecordBatch batch_with(std::vector<std::pair<std::string, pq::Column>> columns) {
  // Builds a batch from bare columns by picking a field template that matches the type of each.
  // All fields are nullable, which lets tests put nulls into columns that the per-kind batches
  // declare as required.
  std::vector<BatchColumn> entries;
  for (auto& [name, c] : columns) {
    // The type has to be read before the next statement moves the column into its entry.
    pq::Field f = c.type() == pq::ColumnType::Float64 ? float_field(true) : string_field(true);
    entries.push_back({name, f, std::move(c)});
  }
  return build_batch(std::move(entries));
}

TEST(AssetTableColumns, StringColumnWithFallbackPicksTheFirstPresentName) {
  struct Case {
    std::vector<std::string> present;
    std::vector<std::optional<std::string>> want;
  };
  // The order of the requested names decides, not the order of the columns: with b stored before
  // a, the values of a are still returned. When neither name exists the result has two absent
  // values, one for each row.
  std::vector<Case> cases = {
      {{"b"}, {"b0", "b1"}},
      {{"a", "b"}, {"a0", "a1"}},
      {{"b", "a"}, {"a0", "a1"}},
      {{"c"}, {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, pq::Column>> cols;
    // The values are the column name with a row digit, so a0 and b0 tell which column was read.
    // The views refer to temporary strings that live until the end of the statement, by which time
    // the column has been built.
    for (const auto& n : c.present)
      cols.push_back(
          {n, pq::Column::utf8({std::optional<std::string_view>(n + "0"), std::optional<std::string_view>(n + "1")})});
    auto batch = batch_with(std::move(cols));
    EXPECT_EQ(optional_string_column_with_fallback(batch, {"a", "b"}), c.want);
  }
}

TEST(AssetTableColumns, ReaderErrorsNameTheColumn) {
  auto floats = pq::Column::float64({1.0});
  auto texts = pq::Column::utf8({std::optional<std::string_view>("x")});
  auto batch = batch_with({{"f", floats}, {"s", texts}});
  EXPECT_EQ(storage_error_of([&] { float_column(batch, "g"); }), "missing float column 'g' in asset package");
  EXPECT_EQ(storage_error_of([&] { string_column(batch, "g"); }), "missing string column 'g' in asset package");
  EXPECT_EQ(storage_error_of([&] { float_column(batch, "s"); }), "column 's' was not Float64");
  EXPECT_EQ(storage_error_of([&] { string_column(batch, "f"); }), "column 'f' was not Utf8");
  // The tolerant reader forgives a missing column only. A column that is there with the wrong type
  // is an error, as with the strict reader.
  EXPECT_EQ(storage_error_of([&] { optional_string_column_if_present(batch, "f"); }), "column 'f' was not Utf8");
  // The batch has one row, so the expected result is a vector with one absent value and not an
  // empty vector.
  EXPECT_EQ(optional_string_column_if_present(batch, "absent"), std::vector<std::optional<std::string>>(1));
}

// Packages written column by column, as older versions or other tools did.
void write_custom(const fs::path& folder, std::vector<std::pair<std::string, pq::Column>> columns) {
  // The description handed over is a default one: kind TopSet, zero rows and no columns, whatever
  // the data holds. Expected values in the tests that use this helper come from the Parquet
  // columns alone.
  AssetTableMetadata m;
  write_record_batch(folder, batch_with(std::move(columns)), m);
}

// The list accepts string literals and std::nullopt side by side, the latter becoming a null,
// which keeps the column tables below short.
pq::Column texts(std::initializer_list<std::optional<std::string_view>> v) { return pq::Column::utf8(v); }
pq::Column floats(std::initializer_list<std::optional<double>> v) { return pq::Column::float64(v); }

TEST(AssetTableColumns, LegacyDepthReferenceColumnIsReadAndNormalised) {
  auto dir = tables_dir();
  // The old layout has no columns for depth domain and datum, so both codes must be derived from
  // the reference text. " KB " is trimmed and gives md and kb. TVDSS gives tvdss and no datum.
  write_custom(dir.path() / "legacy", {{"name", texts({"A", "B"})},
                                       {"top_depth", floats({1.0, 2.0})},
                                       {"base_depth", floats({std::nullopt, std::nullopt})},
                                       {"source", texts({std::nullopt, "s"})},
                                       {"depth_reference", texts({" KB ", "TVDSS"})}});
  EXPECT_EQ(shown(read_tops_rows(dir.path() / "legacy")),
            (std::vector<std::string>{"'A' 1 - - 'KB' 'md' 'kb'", "'B' 2 - 's' 'TVDSS' 'tvdss' -"}));

  write_custom(dir.path() / "both", {{"name", texts({"A"})},
                                     {"top_depth", floats({1.0})},
                                     {"base_depth", floats({std::nullopt})},
                                     {"source", texts({std::nullopt})},
                                     {"depth_reference", texts({"KB"})},
                                     {"source_depth_reference", texts({"GL"})}});
  // The old column is stored first and says KB, yet GL from the newer column wins, and the codes
  // md and gl follow from it.
  EXPECT_EQ(shown(read_tops_rows(dir.path() / "both")), (std::vector<std::string>{"'A' 1 - - 'GL' 'md' 'gl'"}));

  // A legacy marker package: codes filled from the old column as well.
  write_custom(dir.path() / "markers", {{"name", texts({"M"})},
                                        {"marker_kind", texts({"fault"})},
                                        {"top_depth", floats({5.0})},
                                        {"base_depth", floats({std::nullopt})},
                                        {"source", texts({std::nullopt})},
                                        {"depth_reference", texts({"Rotary Table"})},
                                        {"note", texts({std::nullopt})}});
  // The reference text is kept as it was written. Only the codes derived from it, md and rt, are
  // in normalised form.
  EXPECT_EQ(shown(read_well_marker_rows(dir.path() / "markers")),
            (std::vector<std::string>{"'M' 'fault' 5 - - 'Rotary Table' 'md' 'rt' -"}));
}

TEST(AssetTableColumns, NullsInRequiredColumnsReadAsEmptyTextAndNaN) {
  auto dir = tables_dir();
  // The row types hold the name and top depth as plain values that can't be absent, so a null must
  // map to something: empty text and NaN. The columns for the reference and the codes are left out
  // altogether and read as absent without an error.
  write_custom(dir.path(), {{"name", texts({std::nullopt})},
                            {"top_depth", floats({std::nullopt})},
                            {"base_depth", floats({std::nullopt})},
                            {"source", texts({std::nullopt})}});
  EXPECT_EQ(shown(read_tops_rows(dir.path())), (std::vector<std::string>{"'' NaN - - - - -"}));

  write_custom(dir.path() / "p", {{"measured_depth", floats({1.0})},
                                  {"pressure", floats({std::nullopt})},
                                  {"phase", texts({std::nullopt})},
                                  {"test_kind", texts({std::nullopt})},
                                  {"timestamp", texts({std::nullopt})}});
  EXPECT_EQ(shown(read_pressure_rows(dir.path() / "p", std::nullopt)), (std::vector<std::string>{"1 NaN - - -"}));
}

// Each case has one or more faulty columns, and the message must name the first one in the order
// of the table. Changing the order in which a reader fetches its columns can therefore change
// which error users see.
TEST(AssetTableColumns, MissingOrMistypedColumnsFailInTableOrder) {
  auto dir = tables_dir();
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, pq::Column>> columns;
    std::function<void(const fs::path&)> read;
    std::string message;
  };
  // The readers differ in return type and parameters. These lambdas bring them to one signature so
  // that a case can store any of them.
  auto tops = [](const fs::path& p) { read_tops_rows(p); };
  auto pressure = [](const fs::path& p) { read_pressure_rows(p, std::nullopt); };
  auto trajectory = [](const fs::path& p) { read_trajectory_rows(p, std::nullopt); };
  std::vector<Case> cases;
  cases.push_back({"tops without base_depth",
                   {{"name", texts({"A"})}, {"top_depth", floats({1.0})}, {"source", texts({"s"})}},
                   tops,
                   "missing float column 'base_depth' in asset package"});
  // Both name and source are missing. The name comes first in the table, so it is the one
  // reported.
  cases.push_back({"tops without name and source",
                   {{"top_depth", floats({1.0})}, {"base_depth", floats({1.0})}},
                   tops,
                   "missing string column 'name' in asset package"});
  // The source is missing here as well, but the type of the name is checked when it is read,
  // before the source is looked up.
  cases.push_back({"tops with a float name",
                   {{"name", floats({1.0})}, {"top_depth", floats({1.0})}, {"base_depth", floats({1.0})}},
                   tops,
                   "column 'name' was not Utf8"});
  // Falling back to the old column depends on the newer one being absent, not on its being
  // unreadable. Valid text in depth_reference must not hide the type error.
  cases.push_back({"source_depth_reference of the wrong type is not replaced by the legacy column",
                   {{"name", texts({"A"})},
                    {"top_depth", floats({1.0})},
                    {"base_depth", floats({1.0})},
                    {"source", texts({"s"})},
                    {"source_depth_reference", floats({1.0})},
                    {"depth_reference", texts({"KB"})}},
                   tops,
                   "column 'source_depth_reference' was not Utf8"});
  cases.push_back({"pressure without phase",
                   {{"measured_depth", floats({1.0})},
                    {"pressure", floats({1.0})},
                    {"test_kind", texts({"a"})},
                    {"timestamp", texts({"b"})}},
                   pressure,
                   "missing string column 'phase' in asset package"});
  // The other trajectory columns are missing, yet the error is about the type of the first column,
  // as that is where reading stops.
  cases.push_back({"trajectory with text depths",
                   {{"measured_depth", texts({"1"})}},
                   trajectory,
                   "column 'measured_depth' was not Float64"});
  int n = 0;
  // The loop variable is a mutable reference because the columns are moved out of the case when
  // its package is written. A numbered folder for each case keeps the packages apart.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path folder = dir.path() / std::to_string(n++);
    write_custom(folder, std::move(c.columns));
    EXPECT_EQ(storage_error_of([&] { c.read(folder); }), c.message);
  }
}

// ---------------------------------------------------------------- DuckDB

// Runs SQL in DuckDB (from the test peers) and returns its rows as compact
// JSON, or nothing when the peers are not installed.
std::optional<std::string> duckdb(const std::string& sql, const fs::path& scratch) {
  fs::path peers = QUARVEL_TEST_PEERS;
  // Without the DuckDB module the function returns nothing, which the macro below turns into a
  // skipped test rather than a failure.
  if (!fs::exists(peers / "node_modules" / "@duckdb" / "node-api")) return std::nullopt;
  fs::path script = scratch / "duckdb_query.cjs";
  // The script is written once per scratch folder and reused by later queries of the same test. It
  // lies outside the peers folder, so it resolves the module through createRequire from the path
  // in its first argument. The second argument is the file with the SQL.
  if (!fs::exists(script)) {
    std::ofstream(script) << "const { createRequire } = require('module');\n"
                             "const req = createRequire(process.argv[2] + '/package.json');\n"
                             "const duckdb = req('@duckdb/node-api');\n"
                             "(async () => {\n"
                             "  const inst = await duckdb.DuckDBInstance.create(':memory:');\n"
                             "  const con = await inst.connect();\n"
                             "  const sql = require('fs').readFileSync(process.argv[3], 'utf8');\n"
                             "  const r = await con.runAndReadAll(sql);\n"
                             "  process.stdout.write(JSON.stringify(r.getRowObjectsJson()));\n"
                             "})().catch((e) => { console.error(String(e)); process.exit(1); });\n";
  }
  // The SQL goes through a file, overwritten for each query, because it contains single quotes
  // that would end the quoted arguments of the shell command.
  fs::path sql_file = scratch / "query.sql";
  std::ofstream(sql_file) << sql;
  std::string command = fmt::format("node '{}' '{}' '{}'", script.string(), peers.string(), sql_file.string());
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  // The output has been read to its end before waiting for the process, so the child can't block
  // on a full pipe. The script exits with 1 when a query fails, and that becomes an exception
  // here, separate from the case of DuckDB not being installed.
  int status = pclose(pipe);
  if (status != 0) throw std::runtime_error("duckdb query failed: " + sql);
  return out;
}

// This is a macro because GTEST_SKIP has to return from the test itself, not from a helper. It
// declares two names, the result holder and a reference into it, so each use in one scope needs a
// different name. Copy statements don't look at their result, hence maybe_unused.
#define DUCKDB_OR_SKIP(var, sql, scratch)                         \
  auto var##_opt = duckdb(sql, scratch);                          \
  if (!var##_opt) GTEST_SKIP() << "DuckDB peer is not installed"; \
  [[maybe_unused]] const std::string& var = *var##_opt

// The schema table also lists the root element of the file. Columns have no children, so the test
// on num_children leaves only them, whatever name the writer gave the root.
std::string schema_sql(const fs::path& file) {
  return fmt::format(
      "select name, type, repetition_type, logical_type from parquet_schema('{}') where name <> 'duckdb_schema' "
      "and num_children is null",
      file.string());
}

TEST(AssetTablesWithDuckDB, DuckDBReadsEveryKindWithSchemaValuesAndNulls) {
  auto dir = tables_dir();
  write_tops_package(dir.path() / "tops", sample_tops());
  write_well_markers_package(dir.path() / "markers", sample_markers());
  write_trajectory_package(dir.path() / "trajectory", sample_trajectory());
  write_drilling_package(dir.path() / "drilling", sample_drilling());
  write_pressure_package(dir.path() / "pressure", sample_pressure());
  // Only the required fields, x and the residual are set. The remaining columns must reach DuckDB
  // as nulls, which the expected text lists one by one.
  WellMarkerHorizonResidualRow residual;
  residual.marker_name = "Top A";
  residual.source_depth = 1500.0;
  residual.x = 1000.5;
  residual.residual = -2.25;
  residual.status = "ok";
  write_well_marker_horizon_residuals_package(dir.path() / "residuals", {residual});

  // Values are compared as the exact JSON text, in which NaN is the string "NaN" and a null is
  // null, so the two can't be confused. The schema text is given for some kinds only.
  struct Case {
    std::string folder;
    std::string values;
    std::string schema;
  };
  // Expected texts: DuckDB's own JSON for the sample rows above.
  std::vector<Case> cases = {
      {"tops",
       // clang-format off
       R"j([{"name":"Top A","top_depth":1500,"base_depth":1520,"source":"picks.csv","source_depth_reference":"KB","depth_domain":"md","depth_datum":"kb"},)j"
       R"j({"name":"","top_depth":"NaN","base_depth":null,"source":null,"source_depth_reference":null,"depth_domain":null,"depth_datum":null},)j"
       R"j({"name":"Base Ω","top_depth":1610.25,"base_depth":"NaN","source":"manual","source_depth_reference":"TVDSS","depth_domain":"tvdss","depth_datum":null}])j",
       // clang-format on
       R"j([{"name":"name","type":"BYTE_ARRAY","repetition_type":"REQUIRED","logical_type":"StringType()"},)j"
       R"j({"name":"top_depth","type":"DOUBLE","repetition_type":"REQUIRED","logical_type":null},)j"
       R"j({"name":"base_depth","type":"DOUBLE","repetition_type":"OPTIONAL","logical_type":null},)j"
       R"j({"name":"source","type":"BYTE_ARRAY","repetition_type":"OPTIONAL","logical_type":"StringType()"},)j"
       R"j({"name":"source_depth_reference","type":"BYTE_ARRAY","repetition_type":"OPTIONAL","logical_type":"StringType()"},)j"
       R"j({"name":"depth_domain","type":"BYTE_ARRAY","repetition_type":"OPTIONAL","logical_type":"StringType()"},)j"
       R"j({"name":"depth_datum","type":"BYTE_ARRAY","repetition_type":"OPTIONAL","logical_type":"StringType()"}])j"},
      {"markers",
       // clang-format off
       R"j([{"name":"Fault 1","marker_kind":"fault","top_depth":2000.5,"base_depth":null,"source":"interp","source_depth_reference":"MD","depth_domain":"md","depth_datum":"rt","note":"  steep  "},)j"
       R"j({"name":"M2","marker_kind":null,"top_depth":"NaN","base_depth":2100,"source":null,"source_depth_reference":null,"depth_domain":null,"depth_datum":null,"note":null}])j",
       ""},
      {"trajectory",
       R"j([{"measured_depth":0,"true_vertical_depth":0,"true_vertical_depth_subsea":-25,"azimuth_deg":0,"inclination_deg":0,"northing_offset":0,"easting_offset":0},)j"
       R"j({"measured_depth":1000,"true_vertical_depth":null,"true_vertical_depth_subsea":null,"azimuth_deg":45.5,"inclination_deg":12,"northing_offset":null,"easting_offset":null},)j"
       R"j({"measured_depth":"NaN","true_vertical_depth":"NaN","true_vertical_depth_subsea":null,"azimuth_deg":null,"inclination_deg":null,"northing_offset":-3.5,"easting_offset":4.25}])j",
       // clang-format on
       R"j([{"name":"measured_depth","type":"DOUBLE","repetition_type":"REQUIRED","logical_type":null},)j"
       R"j({"name":"true_vertical_depth","type":"DOUBLE","repetition_type":"OPTIONAL","logical_type":null},)j"
       R"j({"name":"true_vertical_depth_subsea","type":"DOUBLE","repetition_type":"OPTIONAL","logical_type":null},)j"
       R"j({"name":"azimuth_deg","type":"DOUBLE","repetition_type":"OPTIONAL","logical_type":null},)j"
       R"j({"name":"inclination_deg","type":"DOUBLE","repetition_type":"OPTIONAL","logical_type":null},)j"
       R"j({"name":"northing_offset","type":"DOUBLE","repetition_type":"OPTIONAL","logical_type":null},)j"
       R"j({"name":"easting_offset","type":"DOUBLE","repetition_type":"OPTIONAL","logical_type":null}])j"},
      {"drilling",
       R"j([{"measured_depth":450,"event_kind":"ROP","value":12.5,"unit":"m/h","timestamp":"2020-01-01T00:00:00Z","comment":"fast"},)j"
       R"j({"measured_depth":null,"event_kind":"","value":null,"unit":null,"timestamp":null,"comment":null},)j"
       R"j({"measured_depth":"NaN","event_kind":"kick","value":"NaN","unit":"bbl","timestamp":null,"comment":"gas"}])j",
       ""},
      {"pressure",
       R"j([{"measured_depth":1200,"pressure":3500.5,"phase":"water","test_kind":"MDT","timestamp":"2021-05-05"},)j"
       R"j({"measured_depth":null,"pressure":"NaN","phase":null,"test_kind":null,"timestamp":null}])j",
       ""},
      {"residuals",
       R"j([{"marker_name":"Top A","marker_kind":null,"source_depth":1500,"source_depth_reference":null,"source_depth_domain":null,"source_depth_datum":null,"measured_depth":null,"true_vertical_depth":null,"true_vertical_depth_subsea":null,"x":1000.5,"y":null,"horizon_depth":null,"residual":-2.25,"horizon_inline_ordinal":null,"horizon_xline_ordinal":null,"status":"ok","note":null}])j",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::path file = dir.path() / c.folder / "data.parquet";
    // If DuckDB is not installed, the skip leaves the whole test in the first round and not just
    // this case.
    DUCKDB_OR_SKIP(values, fmt::format("select * from read_parquet('{}')", file.string()), dir.path());
    EXPECT_EQ(values, c.values);
    if (!c.schema.empty()) {
      DUCKDB_OR_SKIP(schema, schema_sql(file), dir.path());
      EXPECT_EQ(schema, c.schema);
    }
    // The distinct query gives one row only if all column chunks of the file share a codec, so a
    // single uncompressed column would change the text.
    DUCKDB_OR_SKIP(codecs, fmt::format("select distinct compression from parquet_metadata('{}')", file.string()),
                   dir.path());
    EXPECT_EQ(codecs, R"j([{"compression":"SNAPPY"}])j");
  }

  // Statistics are collected: NaN takes no part in the bounds, nulls are counted.
  fs::path tops = dir.path() / "tops" / "data.parquet";
  // Base depths are 1520, null and NaN, so both bounds are 1520 and one null is counted. Names run
  // from the empty text to "Top A", which sorts after "Base Ω". Two of the three datums are null.
  // Sorting by column id gives the rows the order of the table, which the expected text relies on.
  DUCKDB_OR_SKIP(stats,
                 fmt::format("select path_in_schema as c, stats_min_value as lo, stats_max_value as hi, "
                             "stats_null_count as nulls from parquet_metadata('{}') where path_in_schema in "
                             "('name', 'base_depth', 'depth_datum') order by column_id",
                             tops.string()),
                 dir.path());
  EXPECT_EQ(stats, R"j([{"c":"name","lo":"","hi":"Top A","nulls":"0"},)j"
                   R"j({"c":"base_depth","lo":"1520.0","hi":"1520.0","nulls":"1"},)j"
                   R"j({"c":"depth_datum","lo":"kb","hi":"kb","nulls":"2"}])j");
}

TEST(AssetTablesWithDuckDB, DuckDBReadsManyRowsAndAnEmptyTable) {
  auto dir = tables_dir();
  std::vector<TrajectoryRow> rows;
  // Depths are multiples of 0.5, which a double holds exactly, so the query can test each one for
  // equality with (row number - 1) * 0.5. A lost, repeated or misplaced row makes the ordered flag
  // false.
  for (int i = 0; i < 20000; ++i)
    rows.push_back({i * 0.5, i % 7 == 0 ? std::nullopt : std::optional<double>(i * 0.25), {}, {}, {}, {}, {}});
  write_trajectory_package(dir.path() / "many", rows);
  DUCKDB_OR_SKIP(
      summary,
      fmt::format("select count(*) as n, sum(measured_depth) as md, count(true_vertical_depth) as tvd, "
                  "bool_and(measured_depth = (rn - 1) * 0.5) as ordered from (select *, row_number() over () as rn "
                  "from read_parquet('{}'))",
                  (dir.path() / "many" / "data.parquet").string()),
      dir.path());
  // sum of i/2 for i < 20000 is 99995000; 2857 + 1 multiples of 7 are null.
  EXPECT_EQ(summary, R"j([{"n":"20000","md":99995000,"tvd":"17142","ordered":true}])j");

  write_tops_package(dir.path() / "empty", {});
  DUCKDB_OR_SKIP(empty,
                 fmt::format("select count(*) as n, count(distinct name) as names from read_parquet('{}')",
                             (dir.path() / "empty" / "data.parquet").string()),
                 dir.path());
  EXPECT_EQ(empty, R"j([{"n":"0","names":"0"}])j");
  // With no rows, the file must still state which columns are required and which are optional. A
  // schema inferred from the data would have nothing to go on.
  DUCKDB_OR_SKIP(columns,
                 fmt::format("select string_agg(name || ':' || repetition_type, ',') as c from parquet_schema('{}') "
                             "where num_children is null",
                             (dir.path() / "empty" / "data.parquet").string()),
                 dir.path());
  EXPECT_EQ(columns, R"j([{"c":"name:REQUIRED,top_depth:REQUIRED,base_depth:OPTIONAL,source:OPTIONAL,)j"
                     R"j(source_depth_reference:OPTIONAL,depth_domain:OPTIONAL,depth_datum:OPTIONAL"}])j");
}

TEST(AssetTablesWithDuckDB, FilesWrittenByDuckDBRead) {
  auto dir = tables_dir();
  // DuckDB writes the files here, not the package writer that would create the folders, so they
  // have to exist before the copy statements run.
  fs::create_directories(dir.path() / "legacy");
  fs::create_directories(dir.path() / "float32");
  fs::create_directories(dir.path() / "many");
  fs::path legacy = dir.path() / "legacy" / "data.parquet";
  fs::path float32 = dir.path() / "float32" / "data.parquet";
  fs::path many = dir.path() / "many" / "data.parquet";
  // The package has no metadata.json and uses zstd instead of Snappy. Reading it shows that the
  // rows depend on data.parquet alone and that the codec is taken from the file.
  DUCKDB_OR_SKIP(ignored,
                 fmt::format("copy (select * from (values ('Top A', 1500.0::DOUBLE, NULL::DOUBLE, 'petrel', 'Kelly "
                             "Bushing'), (NULL, NULL, 12.5::DOUBLE, NULL, NULL), ('C', 'NaN'::DOUBLE, NULL, NULL, "
                             "'TVDSS')) t(name, top_depth, base_depth, source, depth_reference)) to '{}' "
                             "(format parquet, compression zstd)",
                             legacy.string()),
                 dir.path());
  // "Kelly Bushing" is kept as text while its codes become md and kb. The second row has a null
  // name and a null top depth, giving empty text and NaN, and without a reference it gets no
  // codes.
  EXPECT_EQ(shown(read_tops_rows(dir.path() / "legacy")),
            (std::vector<std::string>{"'Top A' 1500 - 'petrel' 'Kelly Bushing' 'md' 'kb'", "'' NaN 12.5 - - - -",
                                      "'C' NaN - - 'TVDSS' 'tvdss' -"}));

  // Single-precision depths are rejected instead of being widened to double. The name column is
  // valid, so the error names top_depth.
  DUCKDB_OR_SKIP(ignored2,
                 fmt::format("copy (select 'A' as name, 1.5::FLOAT as top_depth, NULL::DOUBLE as base_depth, "
                             "NULL::VARCHAR as source) to '{}' (format parquet)",
                             float32.string()),
                 dir.path());
  EXPECT_EQ(storage_error_of([&] { read_tops_rows(dir.path() / "float32"); }), "column 'top_depth' was not Float64");

  // Several row groups and dictionary-encoded text, more rows than one batch.
  DUCKDB_OR_SKIP(
      ignored3,
      fmt::format("copy (select i::DOUBLE as measured_depth, 'ev' || (i % 3)::VARCHAR as event_kind, "
                  "case when i % 2 = 0 then NULL else i * 2.0 end::DOUBLE as value, 'u' as unit, NULL::VARCHAR "
                  "as timestamp, NULL::VARCHAR as comment from range(30000) r(i)) to '{}' "
                  "(format parquet, row_group_size 10000)",
                  many.string()),
      dir.path());
  // Depths run from 0 to 29999, and the inclusive range from 100 drops the first 100, leaving
  // 29900. At 8192 rows per batch the read needs at least four batches.
  auto drilling = read_drilling_rows(dir.path() / "many", DepthRange{100.0, 29999.0});
  ASSERT_EQ(drilling.size(), 29900u);
  // For 100 the remainder by 3 is 1, giving ev1, and an even depth has no value. For 29999 the
  // remainder is 2, and the value is twice the depth, 59998. Checking both ends shows that text
  // and nulls stay aligned with their rows across row groups.
  EXPECT_EQ(show(drilling.front()), "100 'ev1' - 'u' - -");
  EXPECT_EQ(show(drilling.back()), "29999 'ev2' 59998 'u' - -");
}

}  // namespace asset_tables_test
}  // namespace
}  // namespace quarvel_project::project_assets
