// Coordinate reference descriptors and bindings: their JSON forms and the
// user override of a store's native reference.

#include "quarvel_seismic/contracts/coordinate_reference.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::domain {
namespace {

using testing::read_then_write;
namespace json = quarvel_platform::json;

// Each row pairs an input with the text that reading it and writing it back must give; a refused
// input gives its error message in the same place. A missing key and an explicit null read alike,
// and all four keys are written, so `{}` comes out as four nulls. The unknown key `x` is dropped.
// The array form goes by position and needs exactly four elements: three is an invalid length,
// five leaves trailing characters.
TEST(CoordinateReferenceDescriptorTest, ReadsAndWritesAllFourKeys) {
  const std::string nulls = R"({"id":null,"name":null,"geodetic_datum":null,"unit":null})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", nulls},
      {R"({"id":null})", nulls},
      {nulls, nulls},
      {R"({"id":"","unit":"m","x":[1,2]})", R"({"id":"","name":null,"geodetic_datum":null,"unit":"m"})"},
      {R"(["EPSG:23031","ED50 / UTM zone 31N","ED50","m"])",
       R"({"id":"EPSG:23031","name":"ED50 / UTM zone 31N","geodetic_datum":"ED50","unit":"m"})"},
      {R"(["EPSG:23031",null,null])",
       "error: invalid length 3, expected struct CoordinateReferenceDescriptor with 4 elements"},
      {R"([null,null,null,null,null])", "error: trailing characters"},
      {R"({"id":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"id":"a","id":"b"})", "error: duplicate field `id`"},
  };
  // Streaming the input names the failing row, and EXPECT lets the remaining rows still run.
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<CoordinateReferenceDescriptor>(input), expected) << input;
  // Checks the value in memory too: four explicit nulls must equal a default-constructed
  // descriptor, which the written text alone would not show.
  EXPECT_EQ(json::from_str<CoordinateReferenceDescriptor>(nulls), CoordinateReferenceDescriptor{});
}

// Unlike the descriptor's own keys, `detected`, `effective` and `notes` are left out when they are
// null or empty. A `detected` of `{}` is present, though, and comes back as an object with four
// nulls. Only `source` is required, and its names are case-sensitive. `notes` may be absent but
// not null. In the array form it may be left off the end, so three elements pass while two fail,
// even though the message speaks of four.
TEST(CoordinateReferenceBindingTest, ReadsAndWritesItsOptionalKeys) {
  const std::string nulls = R"({"id":null,"name":null,"geodetic_datum":null,"unit":null})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"source":"header"})", R"({"source":"header"})"},
      {R"({"detected":null,"source":"user_override","notes":[]})", R"({"source":"user_override"})"},
      {R"({"detected":{},"source":"import_manifest"})", R"({"detected":)" + nulls + R"(,"source":"import_manifest"})"},
      {R"({"detected":{"id":"EPSG:1"},"effective":{"id":"EPSG:2"},"source":"unknown","notes":["a","b"]})",
       R"({"detected":{"id":"EPSG:1","name":null,"geodetic_datum":null,"unit":null},"effective":{"id":"EPSG:2","name":null,"geodetic_datum":null,"unit":null},"source":"unknown","notes":["a","b"]})"},
      {R"([null,null,"header"])", R"({"source":"header"})"},
      {R"([null,null,"header",["n"]])", R"({"source":"header","notes":["n"]})"},
      {R"([null,null])", "error: invalid length 2, expected struct CoordinateReferenceBinding with 4 elements"},
      {R"([null,null,"header",[],1])", "error: trailing characters"},
      {R"({"effective":{}})", "error: missing field `source`"},
      {R"({"source":"Header"})",
       "error: unknown variant `Header`, expected one of `header`, `import_manifest`, `user_override`, `unknown`"},
      {R"({"source":"header","notes":null})", "error: invalid type: null, expected a sequence"},
      {R"({"source":"header","detected":"EPSG:1"})",
       "error: invalid type: string \"EPSG:1\", expected struct CoordinateReferenceDescriptor"},
      {R"({"source":"header","source":"header"})", "error: duplicate field `source`"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<CoordinateReferenceBinding>(input), expected) << input;
}

// A declared descriptor becomes both the detected and the effective reference, with no notes.
// Without one there is no binding at all, whatever source is passed.
TEST(CoordinateReferenceBindingTest, ImportersBindTheDeclaredReference) {
  // A unit alone is enough to count as declared; neither identifier nor name has to be set.
  const CoordinateReferenceDescriptor unit_only{std::nullopt, std::nullopt, std::nullopt, "length"};
  const auto b = imported_coordinate_reference_binding(unit_only, CoordinateReferenceSource::Header);
  // ASSERT rather than EXPECT, because the lines below dereference the optional.
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->detected, unit_only);
  EXPECT_EQ(b->effective, unit_only);
  EXPECT_EQ(b->source, CoordinateReferenceSource::Header);
  EXPECT_TRUE(b->notes.empty());
  EXPECT_FALSE(imported_coordinate_reference_binding(std::nullopt, CoordinateReferenceSource::ImportManifest));
}

// Starting reference for most override rows. Overrides touch only the identifier and name, so its
// datum "ED50" and unit "m" reappear in the results built on it.
const CoordinateReferenceDescriptor kEd50{"EPSG:23031", "ED50 / UTM zone 31N", "ED50", "m"};
// An owned string, so it can stand beside plain literals in the brace lists of notes.
const std::string kNote(kUserOverrideNote);

// One call and its outcome: the fields from `binding` to `name` go in, the two `expected_` fields
// are the state afterwards.
struct OverrideCase {
  std::string what;
  std::optional<CoordinateReferenceBinding> binding;
  // Tells a caller without a spatial reference to update (null pointer) from one whose spatial
  // reference is merely empty. When false, both spatial fields of the row go unused.
  bool has_spatial;
  std::optional<CoordinateReferenceDescriptor> spatial_reference;
  std::optional<std::string> id;
  std::optional<std::string> name;
  // Empty means that the call must leave no binding behind.
  std::optional<CoordinateReferenceBinding> expected_binding;
  std::optional<CoordinateReferenceDescriptor> expected_spatial_reference;
};

// The new reference starts from the effective one, else the detected one, else the spatial one,
// else an empty one. Inputs are trimmed, and when both are blank or absent the override is undone
// instead.
TEST(NativeCoordinateReferenceOverrideTest, Rules) {
  using S = CoordinateReferenceSource;
  // The note "imported" is not the override's own, so it has to survive both applying and undoing
  // an override.
  const CoordinateReferenceBinding header{kEd50, kEd50, S::Header, {"imported"}};
  // Result of giving only an identifier: `id` changes from EPSG:23031 to EPSG:28992, while name,
  // datum and unit stay those of kEd50.
  const CoordinateReferenceDescriptor rd_new{"EPSG:28992", "ED50 / UTM zone 31N", "ED50", "m"};
  // Result of giving only a name: the old identifier is dropped, so EPSG:23031 does not stay
  // attached to "Local grid".
  const CoordinateReferenceDescriptor named{std::nullopt, "Local grid", "ED50", "m"};
  const CoordinateReferenceDescriptor both{"EPSG:28992", "Amersfoort / RD New", "ED50", "m"};
  // Notes are rebuilt by removing every earlier copy of kNote and appending one, so {kNote,
  // "imported", kNote} ends as {"imported", kNote}. Undoing removes kNote without appending it.
  // With a detected reference, undoing puts it back as effective and as the spatial reference, and
  // the source stays UserOverride; without one, both binding and spatial reference end empty.
  const std::vector<OverrideCase> cases = {
      {"identifier only keeps the old name", header, true, kEd50, "  EPSG:28992  ", std::nullopt,
       CoordinateReferenceBinding{kEd50, rd_new, S::UserOverride, {"imported", kNote}}, rd_new},
      {"name only clears the identifier", header, true, kEd50, std::nullopt, "Local grid",
       CoordinateReferenceBinding{kEd50, named, S::UserOverride, {"imported", kNote}}, named},
      {"identifier and name", header, false, std::nullopt, "EPSG:28992", " Amersfoort / RD New ",
       CoordinateReferenceBinding{kEd50, both, S::UserOverride, {"imported", kNote}}, std::nullopt},
      {"a second override leaves one note",
       CoordinateReferenceBinding{kEd50, rd_new, S::UserOverride, {kNote, "imported", kNote}}, true, rd_new,
       "EPSG:28992", std::nullopt, CoordinateReferenceBinding{kEd50, rd_new, S::UserOverride, {"imported", kNote}},
       rd_new},
      {"no binding starts from the spatial reference", std::nullopt, true, kEd50, "EPSG:4326", std::nullopt,
       CoordinateReferenceBinding{std::nullopt,
                                  CoordinateReferenceDescriptor{"EPSG:4326", "ED50 / UTM zone 31N", "ED50", "m"},
                                  S::UserOverride,
                                  {kNote}},
       CoordinateReferenceDescriptor{"EPSG:4326", "ED50 / UTM zone 31N", "ED50", "m"}},
      {"no binding and no spatial reference starts empty", std::nullopt, false, std::nullopt, "EPSG:4326", std::nullopt,
       CoordinateReferenceBinding{
           std::nullopt, CoordinateReferenceDescriptor{"EPSG:4326", {}, {}, {}}, S::UserOverride, {kNote}},
       std::nullopt},
      {"effective falls back to detected", CoordinateReferenceBinding{kEd50, std::nullopt, S::Header, {}}, false,
       std::nullopt, "EPSG:28992", std::nullopt, CoordinateReferenceBinding{kEd50, rd_new, S::UserOverride, {kNote}},
       std::nullopt},
      {"blank input with a detected reference restores it and keeps the source",
       CoordinateReferenceBinding{kEd50, rd_new, S::UserOverride, {"imported", kNote}}, true, rd_new, " ", "",
       CoordinateReferenceBinding{kEd50, kEd50, S::UserOverride, {"imported"}}, kEd50},
      {"blank input without a detected reference removes the binding",
       CoordinateReferenceBinding{std::nullopt, rd_new, S::UserOverride, {kNote}}, true, rd_new, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {"blank input on a store without binding clears the spatial reference", std::nullopt, true, kEd50, "\t", " ",
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The call edits both objects in place, so it works on copies and the table row stays intact
    // for comparison.
    std::optional<CoordinateReferenceBinding> binding = c.binding;
    std::optional<CoordinateReferenceDescriptor> spatial = c.spatial_reference;
    apply_native_coordinate_reference_override(binding, c.has_spatial ? &spatial : nullptr, c.id, c.name);
    EXPECT_EQ(binding, c.expected_binding) << c.what;
    // With a null pointer passed, `spatial` cannot have been touched, so there is nothing to
    // compare.
    if (c.has_spatial) {
      EXPECT_EQ(spatial, c.expected_spatial_reference) << c.what;
    }
  }
}

// Surrounding spaces and letter case do not matter, but the authority does: "ESRI:102100" has the
// same shape and is refused. A descriptor without identifier and a missing descriptor both answer
// false.
TEST(NativeCoordinateReferenceOverrideTest, EpsgReferencesAreRecognisedTrimmedAndCaseFree) {
  EXPECT_TRUE(is_epsg_reference(CoordinateReferenceDescriptor{" epsg:4326 ", {}, {}, {}}));
  EXPECT_FALSE(is_epsg_reference(CoordinateReferenceDescriptor{"ESRI:102100", {}, {}, {}}));
  EXPECT_FALSE(is_epsg_reference(CoordinateReferenceDescriptor{}));
  EXPECT_FALSE(is_epsg_reference(std::nullopt));
}

}  // namespace
}  // namespace quarvel_seismic::contracts::domain
