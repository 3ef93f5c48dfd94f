/*
 * Pins the JSON form of the metadata records and the behaviour of their helper functions. The
 * reading tests build documents from shared string fragments, pass them through read_then_write
 * and compare the rewritten text or the error message, so a changed message, key order or default
 * shows up as a failure. Other tests call the normalising, validating, classifying and id-making
 * functions directly. The fragments are namespace-level strings built from one another in order of
 * definition, so each must stay below the ones it uses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/test_support.hpp"
#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"

namespace quarvel_seismic_runtime::metadata {
namespace {

namespace json = quarvel_platform::json;
namespace domain = quarvel_seismic::contracts::domain;
using quarvel_seismic::contracts::testing::expected_outcome;
using quarvel_seismic::contracts::testing::read_then_write;
using quarvel_seismic::contracts::testing::ReadCase;

const std::string kField = R"({"name":"INLINE_3D","start_byte":189,"value_type":"I32"})";
const std::string kGeometry = R"({"inline_field":)" + kField + R"(,"crossline_field":)" + kField + "}";
// The same geometry after a round trip: the absent third_axis_field comes back as an explicit null
// instead of being left out.
const std::string kGeometryOut =
    R"({"inline_field":)" + kField + R"(,"crossline_field":)" + kField + R"(,"third_axis_field":null})";
// What a source without a sample_data_fidelity key is given on reading. Its source type "unknown"
// is the marker that normalize_source_identity later looks for.
const std::string kDefaultFidelityOut =
    R"({"source_sample_type":"unknown","working_sample_type":"f32","conversion":"cast","preservation":"potentially_lossy","notes":["Source sample fidelity metadata was not recorded in this manifest."]})";
// The seven required keys of a source identity, then a tail of more keys.
std::string source_with(const std::string& extra) {
  // The tail goes in just before the closing brace, so it must be empty or start with a comma.
  // Naming one of the seven keys again in the tail produces a duplicate, which is how the
  // file_size row below works.
  return R"({"source_path":"/data/a.sgy","file_size":3600,"trace_count":4,"samples_per_trace":50,"sample_interval_us":4000,"sample_format_code":1,"geometry":)" +
         kGeometry + extra + "}";
}
// Seven keys go in and thirteen come out. The filled-in members are written in record order, so
// the fidelity and the raw header values land between sample_format_code and geometry, not at the
// end.
const std::string kSourceDefaultsOut =
    R"({"source_path":"/data/a.sgy","file_size":3600,"trace_count":4,"samples_per_trace":50,"sample_interval_us":4000,"sample_format_code":1,"sample_data_fidelity":)" +
    kDefaultFidelityOut +
    R"(,"endianness":"big","revision_raw":0,"fixed_length_trace_flag_raw":1,"extended_textual_headers":0,"geometry":)" +
    kGeometryOut + R"(,"regularization":null})";

// Rows with neither a written text nor an error only have to read.
void run_table(const std::vector<ReadCase>& cases, std::string (*read)(std::string_view)) {
  // The read function returns either the rewritten JSON or a text starting with "error: ", so one
  // string comparison covers success and failure alike.
  for (const auto& c : cases) {
    const std::string got = read(c.input);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. An "error: " inside a note or path would not count.
    if (c.written.empty() && c.error.empty())
      EXPECT_EQ(got.rfind("error: ", 0), std::string::npos) << c.input << " -> " << got;
    else EXPECT_EQ(got, expected_outcome(c)) << c.input;
  }
}

// A missing key and a null are different things here. Leaving out endianness gives "big", but
// writing null for it is a type error; only an optional member such as regularization takes null.
// Integers are checked against the width of their member, and 3.0 is refused even though it is a
// whole number.
TEST(SourceIdentity, ReadingRules) {
  const std::string field_in_array = R"(["INLINE_3D",189,"I32"])";
  // The lengths in the positional errors count the defaults that were filled in. With six values,
  // the fidelity and four raw members after it are defaulted, then geometry at index 11 has no
  // default, hence "invalid length 11". Once geometry is given, regularization at index 12 is the
  // one found missing.
  run_table(
      {
          {source_with(""), kSourceDefaultsOut, ""},
          {source_with(R"(,"regularization":null)"), kSourceDefaultsOut, ""},
          {source_with(R"(,"endianness":null)"), "", "invalid type: null, expected a string"},
          {source_with(R"(,"sample_data_fidelity":null)"), "",
           "invalid type: null, expected struct SampleDataFidelity"},
          {source_with(
               R"(,"sample_data_fidelity":{"source_sample_type":"x","working_sample_type":"f32","conversion":"cast"})"),
           "", "missing field `preservation`"},
          {source_with(R"(,"revision_raw":null)"), "", "invalid type: null, expected u16"},
          {source_with(R"(,"revision_raw":-1)"), "", "invalid value: integer `-1`, expected u16"},
          {source_with(R"(,"extended_textual_headers":-1)"), "", ""},
          {source_with(R"(,"extended_textual_headers":-32769)"), "", "invalid value: integer `-32769`, expected i16"},
          {source_with(R"(,"extended_textual_headers":40000)"), "", "invalid value: integer `40000`, expected i16"},
          {source_with(R"(,"file_size":1)"), "", "duplicate field `file_size`"},
          // clang-format off
          {R"({"source_path":"a","file_size":1,"trace_count":1,"samples_per_trace":1,"sample_interval_us":1,"sample_format_code":1})",
           "", "missing field `geometry`"},
          {R"({"source_path":"a","file_size":1,"trace_count":1,"samples_per_trace":1,"sample_interval_us":65535,"sample_format_code":1,"geometry":)" +
               kGeometry + "}",
           "", ""},
          {R"({"source_path":"a","file_size":1,"trace_count":1,"samples_per_trace":1,"sample_interval_us":65536,"sample_format_code":1,"geometry":)" +
               kGeometry + "}",
           "", "invalid value: integer `65536`, expected u16"},
          {R"({"source_path":"a","file_size":1,"trace_count":1,"samples_per_trace":1,"sample_interval_us":1,"sample_format_code":3.0,"geometry":)" +
               // clang-format on
               kGeometry + "}",
           "", "invalid type: floating point `3.0`, expected u16"},
          // Positional form: defaults fill a short array, but `regularization` must be there.
          {R"(["a",1,2,3,4,5])", "", "invalid length 11, expected struct SourceIdentity with 13 elements"},
          {R"(["a",1,2,3,4,5,)" + kDefaultFidelityOut + R"(,"big",0,1,0,)" + kGeometry + "]", "",
           "invalid length 12, expected struct SourceIdentity with 13 elements"},
          {R"(["a",1,2,3,4,5,)" + kDefaultFidelityOut + R"(,"big",0,1,0,)" + kGeometry + ",null,7]", "",
           "trailing characters"},
      },
      &read_then_write<SourceIdentity>);
}

TEST(SourceIdentity, KeepsOtherwiseUncheckedValuesAsWritten) {
  // Reading checks that endianness is a string but not which one, so "BIG" survives in its own
  // case. The header count is signed, and -1 is kept as it stands.
  auto s = json::from_str<SourceIdentity>(source_with(R"(,"endianness":"BIG","extended_textual_headers":-1)"));
  EXPECT_EQ(s.endianness, "BIG");
  EXPECT_EQ(s.extended_textual_headers, -1);
  auto with_regularization = json::from_str<SourceIdentity>(source_with(
      R"(,"regularization":{"source_classification":"regular_sparse","fill_value":0.5,"observed_trace_count":90,"expected_trace_count":100,"missing_bin_count":10})"));
  // The assertion has to stop the test here, because the next line dereferences the optional.
  ASSERT_TRUE(with_regularization.regularization);
  EXPECT_EQ(with_regularization.regularization->missing_bin_count, 10u);
  // HeaderFieldSpec width and zero start byte, and the positional form.
  EXPECT_EQ(read_then_write<HeaderFieldSpec>(R"({"name":"mdio:inline","start_byte":0,"value_type":"axis_coordinate"})"),
            R"({"name":"mdio:inline","start_byte":0,"value_type":"axis_coordinate"})");
  // 70000 is above 65535, the largest value of the unsigned 16-bit start_byte. Zero, by contrast,
  // was accepted above, so no lower bound beyond the type applies.
  EXPECT_EQ(read_then_write<HeaderFieldSpec>(R"({"name":"a","start_byte":70000,"value_type":"I32"})"),
            "error: invalid value: integer `70000`, expected u16");
  EXPECT_EQ(read_then_write<HeaderFieldSpec>(R"({"name":"a","start_byte":-1,"value_type":"I32"})"),
            "error: invalid value: integer `-1`, expected u16");
  // All three members are required, so the array fails at index 2, the first one it lacks.
  EXPECT_EQ(read_then_write<HeaderFieldSpec>(R"(["a",1])"),
            "error: invalid length 2, expected struct HeaderFieldSpec with 3 elements");
  EXPECT_EQ(read_then_write<HeaderFieldSpec>(R"(["a",1,"I16"])"), R"({"name":"a","start_byte":1,"value_type":"I16"})");
  EXPECT_EQ(read_then_write<GeometryProvenance>(R"({"inline_field":)" + kField + "}"),
            "error: missing field `crossline_field`");
  EXPECT_EQ(read_then_write<GeometryProvenance>(R"({"inline_field":)" + kField + R"(,"crossline_field":null})"),
            "error: invalid type: null, expected struct HeaderFieldSpec");
  // The third axis field may be missing as a key in an object, as kGeometry shows, but an array
  // must carry a null in its place. Two elements are therefore too few.
  EXPECT_EQ(read_then_write<GeometryProvenance>("[" + kField + "," + kField + "]"),
            "error: invalid length 2, expected struct GeometryProvenance with 3 elements");
}

TEST(SourceIdentity, NonUtf8PathCannotBeWritten) {
  SourceIdentity s = json::from_str<SourceIdentity>(source_with(""));
  // The byte 0xff can occur nowhere in UTF-8. The dot after it ends the hex escape; a letter from
  // a to f or a digit there would be read as part of the number.
  s.source_path = std::string("/data/\xff.sgy");
  try {
    json::to_pretty(s);
    // Reached only if writing did not throw. Without it, a writer that quietly accepted the path
    // would pass the test.
    FAIL();
  } catch (const json::Error& e) {
    EXPECT_EQ(e.message(), "path contains invalid UTF-8 characters");
  }
}

TEST(SampleDataFidelity, EveryCode) {
  struct Row {
    std::uint16_t code;
    const char* source;
    domain::SampleDataConversionKind conversion;
    domain::SampleValuePreservation preservation;
    const char* note;
  };
  using C = domain::SampleDataConversionKind;
  using P = domain::SampleValuePreservation;
  const char* exact = "This source sample type is exactly representable in the working IEEE f32 store.";
  const char* i32 = "Large 32-bit integers can exceed the exact integer range of IEEE f32.";
  const char* i64 = "64-bit integers are generally not exactly representable in IEEE f32.";
  // The split between exact and lossy follows from the 24-bit significand of an IEEE f32. Integers
  // of up to 24 bits all fit, whereas the 32-bit value 16777217, which is 2^24 + 1, rounds to
  // 16777216. The codes jump from 12 to 15; the gap is covered by the unknown codes below.
  const Row rows[] = {
      {1, "ibm_float32", C::FormatTranscode, P::PotentiallyLossy,
       "SEG-Y IBM float32 samples are transcoded into IEEE f32 for the working store."},
      {2, "int32", C::Cast, P::PotentiallyLossy, i32},
      {3, "int16", C::Cast, P::Exact, exact},
      {4, "fixed_point32", C::Cast, P::PotentiallyLossy,
       "Fixed-point 32-bit samples do not map exactly to the working IEEE f32 representation."},
      {5, "ieee_float32", C::Identity, P::Exact,
       "SEG-Y IEEE float32 samples are stored in the working volume without numeric narrowing."},
      {6, "ieee_float64", C::Cast, P::PotentiallyLossy,
       "IEEE float64 samples are narrowed to IEEE f32 for the working store."},
      {7, "int24", C::Cast, P::Exact, exact},
      {8, "int8", C::Cast, P::Exact, exact},
      {9, "int64", C::Cast, P::PotentiallyLossy, i64},
      {10, "uint32", C::Cast, P::PotentiallyLossy, i32},
      {11, "uint16", C::Cast, P::Exact, exact},
      {12, "uint64", C::Cast, P::PotentiallyLossy, i64},
      {15, "uint24", C::Cast, P::Exact, exact},
      {16, "uint8", C::Cast, P::Exact, exact},
  };
  for (const auto& r : rows) {
    const auto f = segy_sample_data_fidelity(r.code);
    // Comparing whole records also checks that the note is the single entry of the list, so an
    // extra note would fail.
    EXPECT_EQ(f, (SampleDataFidelity{r.source, "f32", r.conversion, r.preservation, {r.note}})) << r.code;
  }
  // Covers zero, the gap at 13 and 14, the first value past the last known code and the largest
  // 16-bit value. Each must give a usable record that carries its code in the type name and the
  // note, not an error.
  for (std::uint16_t code : {0, 13, 14, 17, 65535}) {
    const auto f = segy_sample_data_fidelity(code);
    EXPECT_EQ(f.source_sample_type, "unknown_code_" + std::to_string(code));
    EXPECT_EQ(f.working_sample_type, "f32");
    EXPECT_EQ(f.conversion, C::Cast);
    EXPECT_EQ(f.preservation, P::PotentiallyLossy);
    EXPECT_EQ(f.notes, std::vector<std::string>{"SEG-Y sample format code " + std::to_string(code) +
                                                " is not recognized; fidelity to the working f32 store could not be "
                                                "classified."});
  }
  EXPECT_EQ(potentially_lossy_cast_fidelity("x", "why").notes, std::vector<std::string>{"why"});
}

// Repair is triggered by a source type of exactly "unknown" or by a working type that is blank
// after trimming. Other case or added spaces in "unknown" do not count. A classified type that
// disagrees with the format code, such as "ibm_float32" with code 5, is left alone.
TEST(SourceIdentity, NormalisationRepairsOnlyUnclassifiedFidelity) {
  struct Row {
    std::string source_type;
    std::string working_type;
    std::uint16_t code;
    bool repaired;
  };
  const Row rows[] = {
      {"unknown", "f32", 1, true},   {"Unknown", "f32", 1, false},     {" unknown", "f32", 1, false},
      {"unknown ", "f32", 1, false}, {"int16", "", 1, true},           {"int16", "  ", 1, true},
      {"unknown", "f32", 13, true},  {"ibm_float32", "f32", 5, false},
  };
  for (const auto& r : rows) {
    SourceIdentity s;
    s.sample_format_code = r.code;
    s.sample_data_fidelity.source_sample_type = r.source_type;
    s.sample_data_fidelity.working_sample_type = r.working_type;
    // Has to be a copy, since the call below changes the identity in place and a reference would
    // then compare the record with itself.
    const auto before = s.sample_data_fidelity;
    EXPECT_EQ(normalize_source_identity(s), r.repaired) << r.source_type << "/" << r.working_type;
    if (r.repaired) {
      // The whole record is replaced from the code, not just the blank part. The row with "int16",
      // a blank working type and code 1 therefore ends as "ibm_float32".
      EXPECT_EQ(s.sample_data_fidelity, segy_sample_data_fidelity(r.code));
    } else {
      EXPECT_EQ(s.sample_data_fidelity, before);
    }
    // Holds because a repaired record has working type "f32" and a type name other than "unknown".
    // Even code 13 gives "unknown_code_13", which the exact comparison does not match.
    EXPECT_FALSE(normalize_source_identity(s)) << "a second run changes nothing";
  }
  // The path an older document takes: no fidelity key, so the default "unknown" is filled in on
  // reading, and normalising then derives the real type from format code 1.
  SourceIdentity read = json::from_str<SourceIdentity>(source_with(""));
  EXPECT_TRUE(normalize_source_identity(read));
  EXPECT_EQ(read.sample_data_fidelity.source_sample_type, "ibm_float32");
  SourceIdentity unknown_code;
  unknown_code.sample_format_code = 13;
  EXPECT_TRUE(normalize_source_identity(unknown_code));
  EXPECT_EQ(unknown_code.sample_data_fidelity.source_sample_type, "unknown_code_13");
}

// Leaves out the domain and unit so that their defaults, "time" and "ms", show up in the output.
// The coordinates are given as integers and come back as floating point, 1 as 1.0.
const std::string kAxes = R"({"ilines":[1,2],"xlines":[10],"sample_axis_ms":[0,4]})";
const std::string kAxesOut =
    R"({"ilines":[1.0,2.0],"xlines":[10.0],"sample_axis_domain":"time","sample_axis_unit":"ms","sample_axis_ms":[0.0,4.0]})";

std::string metadata_with(const std::string& members) {
  // The created_by key is left out on purpose, so each row has to supply it or expect the
  // missing-field error. As with source_with, the added members must start with a comma.
  return R"({"kind":"Source","source":)" + source_with("") + R"(,"shape":[2,1,2],"axes":)" + kAxes + members + "}";
}

TEST(VolumeMetadata, ReadingRules) {
  // Optional members that are null vanish from the volume record when written, whereas the source
  // inside it keeps its "regularization":null. An absent store_id is written as an empty string.
  const std::string six_keys = R"({"kind":"Source","store_id":"","source":)" + kSourceDefaultsOut +
                               R"(,"shape":[2,1,2],"axes":)" + kAxesOut + R"(,"created_by":"me"})";
  // Members are read in document order and the first problem is reported, so the shape rows name
  // the shape although created_by is missing too. In the positional form, the three optional
  // members after the axes are filled in and created_by at index 8 is the first one without a
  // default, which gives "invalid length 8".
  run_table(
      {
          {metadata_with(R"(,"created_by":"me")"), six_keys, ""},
          {metadata_with(
               R"(,"created_by":"me","segy_export":null,"coordinate_reference_binding":null,"spatial":null,"processing_lineage":null)"),
           six_keys, ""},
          {metadata_with(""), "", "missing field `created_by`"},
          {metadata_with(R"(,"created_by":null)"), "", "invalid type: null, expected a string"},
          {metadata_with(R"(,"created_by":"me","store_id":null)"), "", "invalid type: null, expected a string"},
          {metadata_with(R"(,"created_by":"me","kind":"Derived")"), "", "duplicate field `kind`"},
          {metadata_with(R"(,"created_by":"me","unknown":{"a":[1,2,{"b":null}]})"), six_keys, ""},
          {R"({"kind":"source"})", "", "unknown variant `source`, expected `Source` or `Derived`"},
          {R"({"kind":"Source","source":)" + source_with("") + R"(,"shape":[2,1],"axes":)" + kAxes + "}", "",
           "invalid length 2, expected an array of length 3"},
          {R"({"kind":"Source","source":)" + source_with("") + R"(,"shape":[2,1,2,4],"axes":)" + kAxes + "}", "",
           "trailing characters"},
          {R"({"kind":"Source","source":)" + source_with("") + R"(,"shape":[10.0,1,2],"axes":)" + kAxes + "}", "",
           "invalid type: floating point `10.0`, expected u64"},
          {R"({"kind":"Source","source":)" + source_with("") + R"(,"shape":[-1,1,2],"axes":)" + kAxes + "}", "",
           "invalid value: integer `-1`, expected u64"},
          // Positional: the optional members may be left off the end.
          {R"(["Source","",)" + source_with("") + R"(,[2,1,2],)" + kAxes + "]", "",
           "invalid length 8, expected struct VolumeMetadata with 10 elements"},
          {R"(["Source","",)" + source_with("") + R"(,[2,1,2],)" + kAxes + R"(,null,null,null,"me"])", six_keys, ""},
          {R"(["Source","",)" + source_with("") + R"(,[2,1,2],)" + kAxes + R"(,null,null,null,"me",null,1])", "",
           "trailing characters"},
      },
      &read_then_write<VolumeMetadata>);
}

TEST(VolumeAxes, ReadingAndNormalisation) {
  EXPECT_EQ(read_then_write<VolumeAxes>(kAxes), kAxesOut);
  EXPECT_EQ(read_then_write<VolumeAxes>(R"({"ilines":[],"xlines":[],"sample_axis_ms":[]})"),
            R"({"ilines":[],"xlines":[],"sample_axis_domain":"time","sample_axis_unit":"ms","sample_axis_ms":[]})");
  // The domain may be absent but not null, while sample_axis_ms has no default and must be there.
  EXPECT_EQ(read_then_write<VolumeAxes>(R"({"ilines":[],"xlines":[],"sample_axis_domain":null,"sample_axis_ms":[]})"),
            "error: invalid type: null, expected enum TimeDepthDomain");
  EXPECT_EQ(read_then_write<VolumeAxes>(R"({"ilines":[],"xlines":[]})"), "error: missing field `sample_axis_ms`");
  // Domain and unit are defaulted at indexes 2 and 3, so the error names length 4, where the
  // samples should be.
  EXPECT_EQ(read_then_write<VolumeAxes>(R"([[1],[2]])"),
            "error: invalid length 4, expected struct VolumeAxes with 5 elements");
  // The samples keep the key sample_axis_ms even for a depth axis in metres, so a reader must take
  // the unit from sample_axis_unit and not from the key.
  EXPECT_EQ(
      read_then_write<VolumeAxes>(R"([[1],[2],"depth","m",[0.1]])"),
      R"({"ilines":[1.0],"xlines":[2.0],"sample_axis_domain":"depth","sample_axis_unit":"m","sample_axis_ms":[0.1]})");

  struct Row {
    std::string doc;
    bool changed;
    std::string unit;
  };
  // Normalising fills in a unit only when it is blank, choosing "m" for depth and "ms" for time. A
  // missing unit has already become "ms" on reading, so the depth document in the first row keeps
  // "ms". A unit with spaces around it is not blank and is not trimmed either.
  const Row rows[] = {
      {R"({"ilines":[],"xlines":[],"sample_axis_domain":"depth","sample_axis_ms":[]})", false, "ms"},
      // clang-format off
      {R"({"ilines":[],"xlines":[],"sample_axis_domain":"depth","sample_axis_unit":"","sample_axis_ms":[]})", true, "m"},
      {R"({"ilines":[],"xlines":[],"sample_axis_domain":"depth","sample_axis_unit":"  ","sample_axis_ms":[]})", true, "m"},
      {R"({"ilines":[],"xlines":[],"sample_axis_domain":"time","sample_axis_unit":"","sample_axis_ms":[]})", true, "ms"},
      // clang-format on
      {R"({"ilines":[],"xlines":[],"sample_axis_unit":" ms ","sample_axis_ms":[]})", false, " ms "},
  };
  for (const auto& r : rows) {
    auto axes = json::from_str<VolumeAxes>(r.doc);
    EXPECT_EQ(normalize_volume_axes(axes), r.changed) << r.doc;
    EXPECT_EQ(axes.sample_axis_unit, r.unit);
    EXPECT_FALSE(normalize_volume_axes(axes));
  }
  const auto t = VolumeAxes::from_time_axis({1}, {2}, {0.0f});
  EXPECT_EQ(t.sample_axis_domain, TimeDepthDomain::Time);
  EXPECT_EQ(t.sample_axis_unit, "ms");
  // Building an axis stores the blank unit as given. Choosing one for the domain is left to
  // normalize_volume_axes.
  const auto d = VolumeAxes::with_vertical_axis({1}, {2}, TimeDepthDomain::Depth, "", {0.0f});
  EXPECT_EQ(d.sample_axis_unit, "");
  EXPECT_EQ(default_sample_axis_unit_for_domain(TimeDepthDomain::Depth), "m");
}

TEST(VolumeMetadata, ValidateVerticalAxis) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    std::vector<float> values;
    std::size_t expected;
    std::string message;
  };
  // The rows fix the order of the checks. Length comes first, then emptiness, so an empty axis
  // with expected length 0 still fails. After that the samples are walked from the front and the
  // first fault wins: for 5, 3, NaN the drop at index 1 is reported before the NaN at index 2 is
  // reached. Equal neighbours count as a fault.
  const Row rows[] = {
      {{0, 4, 8}, 3, ""},
      {{0, 4, 8}, 4, "sample axis length mismatch: expected 4, found 3"},
      {{}, 0, "sample axis must contain at least one sample coordinate"},
      {{0, 4, 4}, 3, "sample axis must be strictly increasing; sample index 2 has 4 after 4"},
      {{0, nan}, 2, "sample axis contains non-finite coordinate at sample index 1"},
      {{inf}, 1, "sample axis contains non-finite coordinate at sample index 0"},
      {{5, 3, nan}, 3, "sample axis must be strictly increasing; sample index 1 has 3 after 5"},
      {{2.5f, 1}, 2, "sample axis must be strictly increasing; sample index 1 has 1 after 2.5"},
      {{0.1f, 0.05f}, 2, "sample axis must be strictly increasing; sample index 1 has 0.05 after 0.1"},
  };
  // A valid axis yields an empty optional, which value_or turns into the empty message of the
  // first row.
  for (const auto& r : rows)
    EXPECT_EQ(validate_vertical_axis(r.values, r.expected, "sample axis").value_or(""), r.message);
}

TEST(VolumeMetadata, StoreIds) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = generate_store_id();
    // Must be an assertion that stops the test, because the checks below index up to position 23.
    ASSERT_EQ(id.size(), 36u);
    // In the UUID text form of 8, 4, 4, 4 and 12 digits the version digit follows the second
    // hyphen: 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ(id[14], '4');
    for (std::size_t p : {8, 13, 18, 23}) EXPECT_EQ(id[p], '-');
    // Inserting into the set reports false for an id already seen, so a repeat among the fifty
    // fails here.
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(SegyExportDescriptor, ReadingRules) {
  const std::string full =
      R"({"schema_version":1,"text_headers_path":"segy-export/text-headers.bin","binary_header_path":"segy-export/binary-header.bin","trace_headers_path":"segy-export/trace-headers.bin","trace_index_path":"segy-export/trace-index.bin","trace_count":12,"textual_header_count":1,"endianness":"big","contains_synthetic_traces":false})";
  EXPECT_EQ(read_then_write<SegyExportDescriptor>(full), full);
  std::string extra = full;
  // Position 1 is just behind the opening brace. The unknown key is skipped with its array value
  // and is gone from the output.
  extra.insert(1, R"("note":[1],)");
  EXPECT_EQ(read_then_write<SegyExportDescriptor>(extra), full);
  std::string no_version = full;
  no_version.erase(1, std::string(R"("schema_version":1,)").size());
  EXPECT_EQ(read_then_write<SegyExportDescriptor>(no_version), "error: missing field `schema_version`");
  std::string fractional = full;
  // Relies on trace_count holding the first "12" in the text. Adding an earlier member that
  // contains those digits would alter the wrong place.
  fractional.replace(fractional.find("12"), 2, "12.5");
  EXPECT_EQ(read_then_write<SegyExportDescriptor>(fractional),
            "error: invalid type: floating point `12.5`, expected u64");
  // None of the nine members has a default, so eight values are reported as length 8 with nothing
  // filled in.
  EXPECT_EQ(read_then_write<SegyExportDescriptor>(R"([1,"a","b","c","d",1,1,"big"])"),
            "error: invalid length 8, expected struct SegyExportDescriptor with 9 elements");
}

// A full record of each type written, read and written again gives the
// same bytes.
TEST(VolumeMetadata, WritingIsByteStable) {
  // Leaves out the semantic identities, the artifact keys and the stage id, so the round trip
  // covers absent optional members next to filled ones.
  const std::string lineage =
      R"({"schema_version":2,"parent_store":"/data/in.qmvol","parent_store_id":"abc","artifact_role":"checkpoint","pipeline":{"trace_local":{"pipeline":{"schema_version":2,"revision":1,"preset_id":null,"name":"n","description":null,"steps":[{"operation":"envelope","checkpoint":false}]}}},"runtime_semantics_version":"quarvel-runtime-semantics:v2","store_writer_semantics_version":"quarvel-store-writer-semantics:v2","runtime_version":"quarvel-seismic-runtime-0.1.0","created_at_unix_s":17,"boundary_reason":"final_output","logical_domain":{"kind":"volume","volume":{"shape":[2,1,2]}},"chunk_grid_spec":{"kind":"regular","origin":[0,0,0],"chunk_shape":[2,1,2]},"geometry_fingerprints":{"survey_geometry_fingerprint":"a","storage_grid_fingerprint":"b","section_projection_fingerprint":"c","artifact_lineage_fingerprint":"d"}})";
  const std::string doc = metadata_with(
      R"(,"store_id":"id-1","created_by":"me","segy_export":{"schema_version":1,"text_headers_path":"a","binary_header_path":"b","trace_headers_path":"c","trace_index_path":"d","trace_count":2,"textual_header_count":1,"endianness":"little","contains_synthetic_traces":true},"coordinate_reference_binding":{"detected":{"id":"EPSG:23031","name":null,"geodetic_datum":null,"unit":"m"},"source":"header","notes":["n"]},"processing_lineage":)" +
      lineage);
  const auto first = json::from_str<VolumeMetadata>(doc);
  const std::string pretty = json::to_pretty(first);
  const auto second = json::from_str<VolumeMetadata>(pretty);
  // Both comparisons are needed. Equal values show that writing lost nothing that was read, and
  // equal bytes show that the second writing picks the same key order and number format.
  EXPECT_EQ(first, second);
  EXPECT_EQ(json::to_pretty(second), pretty);
  // Key order of the whole document.
  const auto keys = json::parse(pretty).members();
  std::vector<std::string> names;
  for (const auto& m : keys) names.push_back(m.key);
  // The input had store_id after the axes, so this order comes from the record and not from the
  // document. The unset spatial member does not appear.
  EXPECT_EQ(names, (std::vector<std::string>{"kind", "store_id", "source", "shape", "axes", "segy_export",
                                             "coordinate_reference_binding", "created_by", "processing_lineage"}));
  // The source writes all of its thirteen keys, including those that were defaulted or null.
  EXPECT_EQ(json::parse(pretty).find("source")->members().size(), 13u);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::metadata
