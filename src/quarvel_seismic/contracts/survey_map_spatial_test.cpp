// Survey map spatial and transform records and the display decisions.

#include "quarvel_seismic/contracts/survey_map_spatial.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::resolve_dtos {
namespace {

using testing::read_then_write;
namespace json = quarvel_platform::json;

// The domain records act as the reference here: most checks write the DTO and the domain value and
// compare the two texts. A key renamed, reordered or dropped on one side alone makes them differ.
TEST(SurveyMapMirrorsTest, WriteLikeTheirDomainRecords) {
  EXPECT_EQ(json::to_compact(CoordinateReferenceDto{}), R"({"id":null,"name":null,"geodetic_datum":null,"unit":null})");
  EXPECT_EQ(read_then_write<CoordinateReferenceDto>("{}"),
            R"({"id":null,"name":null,"geodetic_datum":null,"unit":null})");
  // An unset binding writes its source and leaves the other members out, whereas an unset
  // coordinate reference, above, writes null for each key.
  EXPECT_EQ(json::to_compact(CoordinateReferenceBindingDto{}), R"({"source":"unknown"})");

  // Each member of the descriptor is filled, so the comparison reaches the nested point, vector
  // and polygon records and not just null placeholders.
  domain::SurveySpatialDescriptor spatial;
  spatial.coordinate_reference = domain::CoordinateReferenceDescriptor{"EPSG:23031", "ED50", {}, "m"};
  spatial.grid_transform = domain::SurveyGridTransform{{1, 2}, {0, 25}, {12.5, 0}};
  // Two lines on each axis give a last index of 1, so the ring is (1,2), (1,27), (13.5,27),
  // (13.5,2) and back to (1,2).
  spatial.footprint = domain::survey_footprint(*spatial.grid_transform, 2, 2);
  spatial.availability = domain::SurveySpatialAvailability::Partial;
  spatial.notes = {"n"};
  EXPECT_EQ(json::to_compact(to_dto(spatial)), json::to_compact(spatial));

  domain::CoordinateReferenceBinding binding{spatial.coordinate_reference,
                                             spatial.coordinate_reference,
                                             domain::CoordinateReferenceSource::UserOverride,
                                             {"x"}};
  EXPECT_EQ(json::to_compact(to_dto(binding)), json::to_compact(binding));
  // The casts need the DTO and domain enumerators to be numbered alike from 0. The bound is a
  // literal, so an enumerator numbered 4 or higher is not compared until it is raised.
  for (int s = 0; s < 4; ++s)
    EXPECT_EQ(json::to_compact(to_dto(static_cast<domain::CoordinateReferenceSource>(s))),
              json::to_compact(static_cast<domain::CoordinateReferenceSource>(s)));
  // Values 0 to 2 cover Available, Partial and Unavailable.
  for (int a = 0; a < 3; ++a)
    EXPECT_EQ(json::to_compact(to_dto(static_cast<domain::SurveySpatialAvailability>(a))),
              json::to_compact(static_cast<domain::SurveySpatialAvailability>(a)));
}

// The three optional members may be missing and come back as null, while availability and notes
// must be present. A grid transform may be absent, but once given, its coordinates must be
// numbers: a null y in a basis fails the whole read.
TEST(SurveyMapSpatialDescriptorDtoTest, ReadsLikeTheDomainRecord) {
  // A failed read yields its message as text starting with "error: ", so good and bad inputs share
  // one table of input and expected output.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"availability":"partial","notes":[]})",
       R"({"coordinate_reference":null,"grid_transform":null,"footprint":null,"availability":"partial","notes":[]})"},
      {R"({"availability":"partial"})", "error: missing field `notes`"},
      {R"({"notes":[]})", "error: missing field `availability`"},
      {R"({"availability":"partial","notes":[],"grid_transform":{"origin":{"x":0,"y":0},"inline_basis":{"x":1,"y":null},"xline_basis":{"x":0,"y":1}}})",
       "error: invalid type: null, expected f64"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<SurveyMapSpatialDescriptorDto>(input), expected) << input;
}

// Unlike the spatial descriptor, this record omits an unset key instead of writing null. Policy
// and degraded have no fallback on read, so leaving either out is an error.
TEST(SurveyMapTransformDiagnosticsDtoTest, OptionalKeysAreLeftOut) {
  // Empty notes vanish on writing and the unknown key "x" is ignored. An accuracy of 0 is a real
  // value, so it is kept and written as 0.0. In the array form members are matched by position:
  // seven elements are enough because the trailing notes may be missing, but six stop short of
  // degraded and fail.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"policy":"best_available","degraded":false})", R"({"policy":"best_available","degraded":false})"},
      {R"({"policy":"best_or_fail","degraded":true,"notes":[],"x":1})", R"({"policy":"best_or_fail","degraded":true})"},
      {R"({"source_coordinate_reference_id":"EPSG:1","target_coordinate_reference_id":"EPSG:2","policy":"best_available","operation_id":"proj_crs_to_crs","operation_name":"n","accuracy_meters":0,"degraded":false,"notes":["cached"]})",
       R"({"source_coordinate_reference_id":"EPSG:1","target_coordinate_reference_id":"EPSG:2","policy":"best_available","operation_id":"proj_crs_to_crs","operation_name":"n","accuracy_meters":0.0,"degraded":false,"notes":["cached"]})"},
      {R"([null,null,"best_available",null,null,null,false])", R"({"policy":"best_available","degraded":false})"},
      {R"([null,null,"best_available",null,null,null])",
       "error: invalid length 6, expected struct SurveyMapTransformDiagnosticsDto with 8 elements"},
      {R"({"degraded":false})", "error: missing field `policy`"},
      {R"({"policy":"best_available"})", "error: missing field `degraded`"},
      {R"({"policy":"BestAvailable","degraded":false})",
       "error: unknown variant `BestAvailable`, expected `best_available` or `best_or_fail`"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<SurveyMapTransformDiagnosticsDto>(input), expected) << input;
}

TEST(SurveyMapTransformStatusDtoTest, StringsAndTextForms) {
  // The order must follow the enumerators, because the loop casts the list index to a status.
  const std::vector<std::string> names = {"native_only", "display_equivalent", "display_transformed",
                                          "display_degraded", "display_unavailable"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto s = static_cast<SurveyMapTransformStatusDto>(i);
    // The JSON form carries quotes and status_name gives the bare word, so both must come from the
    // same spelling.
    EXPECT_EQ(json::to_compact(s), "\"" + names[i] + "\"");
    EXPECT_EQ(status_name(s), names[i]);
  }
  // An enum can also be read from an object whose single key is the variant name with a null
  // value. It is written back as a plain string.
  EXPECT_EQ(read_then_write<SurveyMapTransformStatusDto>(R"({"display_transformed":null})"),
            R"("display_transformed")");
  // Variant names are matched with case, so a capitalised spelling is refused and the message
  // lists the accepted names.
  EXPECT_EQ(read_then_write<SurveyMapTransformStatusDto>(R"("Display_Transformed")"),
            "error: unknown variant `Display_Transformed`, expected one of `native_only`, `display_equivalent`, "
            "`display_transformed`, `display_degraded`, `display_unavailable`");
  // The text form uses the enumerator's spelling, not the JSON name best_available. The two can't
  // be swapped: the diagnostics reader above rejects "BestAvailable".
  EXPECT_EQ(text_form(SurveyMapTransformPolicyDto::BestAvailable), "BestAvailable");
  EXPECT_EQ(text_form(SurveyMapTransformPolicyDto::BestOrFail), "BestOrFail");
}

// The two checks treat spaces differently. The transformable check ignores case and surrounding
// spaces, while the sameness check ignores case but counts a leading space as a difference.
TEST(ReferenceIdentifiersTest, TransformableAndSame) {
  EXPECT_TRUE(is_transformable_reference_id("EPSG:4326"));
  EXPECT_TRUE(is_transformable_reference_id("  epsg:23031 "));
  EXPECT_FALSE(is_transformable_reference_id("ESRI:102100"));
  EXPECT_FALSE(is_transformable_reference_id(""));
  EXPECT_TRUE(same_reference_id("epsg:4326", "EPSG:4326"));
  EXPECT_FALSE(same_reference_id("EPSG:4326", " EPSG:4326"));
}

// The first step that applies decides the result, so the order of the checks is part of the
// contract. Each expected decision pairs an outcome with a reason, which is set for Unavailable
// and empty otherwise.
TEST(SurveyDisplayDecisionTest, StepsInOrder) {
  using O = DisplayOutcome;
  using R = DisplayUnavailableReason;
  const domain::CoordinateReferenceDescriptor ed50{"EPSG:23031", {}, {}, {}};
  const domain::CoordinateReferenceDescriptor local{"LOCAL:1", {}, {}, {}};
  const domain::CoordinateReferenceBinding bound{ed50, ed50, domain::CoordinateReferenceSource::Header, {}};
  const domain::CoordinateReferenceBinding local_bound{local, local, domain::CoordinateReferenceSource::Header, {}};
  // This binding has its first reference but lacks the second. It must give the same answer as no
  // binding at all, so the first one is not used as a fallback.
  const domain::CoordinateReferenceBinding no_effective{
      ed50, std::nullopt, domain::CoordinateReferenceSource::Header, {}};
  struct Row {
    std::optional<std::string> display;
    std::optional<domain::CoordinateReferenceBinding> binding;
    bool geometry;
    DisplayDecision expected;
  };
  // The "epsg:23031" row has no geometry and still gives Equivalent, which shows that sameness is
  // tested before geometry: nothing has to be reprojected. The same missing geometry with
  // "EPSG:4326" gives NoMapGeometry.
  const std::vector<Row> rows = {
      {std::nullopt, bound, true, {O::NativeOnly, std::nullopt}},
      {"WGS84", bound, true, {O::Unavailable, R::DisplayReferenceNotTransformable}},
      {"EPSG:4326", std::nullopt, true, {O::Unavailable, R::NativeReferenceUnknown}},
      {"EPSG:4326", no_effective, true, {O::Unavailable, R::NativeReferenceUnknown}},
      {"epsg:23031", bound, false, {O::Equivalent, std::nullopt}},
      {"EPSG:4326", local_bound, true, {O::Unavailable, R::NativeReferenceNotTransformable}},
      {"EPSG:4326", bound, false, {O::Unavailable, R::NoMapGeometry}},
      {"EPSG:4326", bound, true, {O::Reproject, std::nullopt}},
  };
  for (const auto& r : rows) EXPECT_EQ(decide_survey_display(r.display, r.binding, r.geometry), r.expected);
}

TEST(WellDisplayDecisionTest, StepsInOrderAndPartialWells) {
  using O = DisplayOutcome;
  using R = DisplayUnavailableReason;
  // Without a display reference the answer is NativeOnly, even when the station positions are
  // missing.
  EXPECT_EQ(decide_well_display(std::nullopt, "EPSG:1", false), (DisplayDecision{O::NativeOnly, std::nullopt}));
  EXPECT_EQ(decide_well_display("x", "EPSG:1", true),
            (DisplayDecision{O::Unavailable, R::DisplayReferenceNotTransformable}));
  // Both this call and the next lack a native reference. Missing positions are reported first, and
  // the unknown reference shows up once positions exist.
  EXPECT_EQ(decide_well_display("EPSG:2", std::nullopt, false),
            (DisplayDecision{O::Unavailable, R::NoAbsoluteStationPositions}));
  EXPECT_EQ(decide_well_display("EPSG:2", std::nullopt, true),
            (DisplayDecision{O::Unavailable, R::NativeReferenceUnknown}));
  EXPECT_EQ(decide_well_display("EPSG:2", "epsg:2", true), (DisplayDecision{O::Equivalent, std::nullopt}));
  EXPECT_EQ(decide_well_display("EPSG:2", "LOCAL", true),
            (DisplayDecision{O::Unavailable, R::NativeReferenceNotTransformable}));
  EXPECT_EQ(decide_well_display("EPSG:2", "EPSG:1", true), (DisplayDecision{O::Reproject, std::nullopt}));

  using S = SurveyMapTransformStatusDto;
  // The flag turns Equivalent and Reproject into DisplayDegraded. Unavailable and NativeOnly keep
  // their own status, so the flag can't be read back from the status alone.
  EXPECT_EQ(well_transform_status(O::Equivalent, false), S::DisplayEquivalent);
  EXPECT_EQ(well_transform_status(O::Equivalent, true), S::DisplayDegraded);
  EXPECT_EQ(well_transform_status(O::Reproject, false), S::DisplayTransformed);
  EXPECT_EQ(well_transform_status(O::Reproject, true), S::DisplayDegraded);
  EXPECT_EQ(well_transform_status(O::Unavailable, true), S::DisplayUnavailable);
  EXPECT_EQ(well_transform_status(O::NativeOnly, true), S::NativeOnly);
  EXPECT_TRUE(well_degraded(S::DisplayDegraded, true));
  // A native-only well can still count as degraded although its status doesn't say so. An
  // unavailable one does not, even with the flag set.
  EXPECT_TRUE(well_degraded(S::NativeOnly, true));
  EXPECT_FALSE(well_degraded(S::DisplayUnavailable, true));
  EXPECT_FALSE(well_degraded(S::DisplayTransformed, false));
}

TEST(HorizonPreviewStatusTest, Rules) {
  using S = SurveyMapTransformStatusDto;
  // With the first flag false the result is NativeOnly, whatever the survey's status. With the
  // first two set, the survey's own status passes through.
  EXPECT_EQ(horizon_preview_status(false, true, S::DisplayTransformed, true), S::NativeOnly);
  EXPECT_EQ(horizon_preview_status(true, true, S::DisplayTransformed, true), S::DisplayTransformed);
  EXPECT_EQ(horizon_preview_status(true, true, S::DisplayEquivalent, true), S::DisplayEquivalent);
  // With the second flag false, a transformed survey drops to degraded, while an unavailable one
  // stays unavailable.
  EXPECT_EQ(horizon_preview_status(true, false, S::DisplayTransformed, true), S::DisplayDegraded);
  EXPECT_EQ(horizon_preview_status(true, false, S::DisplayUnavailable, false), S::DisplayUnavailable);
}

TEST(TransformDiagnosticsTest, Builders) {
  SurveyMapTransformDiagnosticsDto d = base_transform_diagnostics("EPSG:23031", "EPSG:4326");
  set_identity_operation(d);
  EXPECT_EQ(
      json::to_compact(d),
      R"({"source_coordinate_reference_id":"EPSG:23031","target_coordinate_reference_id":"EPSG:4326","policy":"best_available","operation_name":"identity","accuracy_meters":0.0,"degraded":false})");
  // The same record is reused on purpose: the 0.0 accuracy left by the identity operation must
  // disappear, because a reprojection doesn't claim an accuracy here.
  set_reprojection_operation(d, "EPSG:23031", "EPSG:4326");
  EXPECT_EQ(
      json::to_compact(d),
      R"({"source_coordinate_reference_id":"EPSG:23031","target_coordinate_reference_id":"EPSG:4326","policy":"best_available","operation_id":"proj_crs_to_crs","operation_name":"proj_crs_to_crs:EPSG:23031->EPSG:4326","degraded":false})");
  EXPECT_EQ(json::to_compact(base_transform_diagnostics(std::nullopt, std::nullopt)),
            R"({"policy":"best_available","degraded":false})");

  SurveyMapSpatialDescriptorDto native;
  native.coordinate_reference = CoordinateReferenceDto{"EPSG:23031", {}, {}, "m"};
  native.notes = {"n"};
  // The display reference replaces the native one as a whole and is not merged into it: the name
  // "ED50" arrives and the unit "m" is gone. The notes carry over.
  const auto eq = display_equivalent_spatial(native, CoordinateReferenceDto{"EPSG:23031", "ED50", {}, {}});
  EXPECT_EQ(eq.coordinate_reference, (CoordinateReferenceDto{"EPSG:23031", "ED50", {}, {}}));
  EXPECT_EQ(eq.notes, native.notes);
}

}  // namespace
}  // namespace quarvel_seismic::contracts::resolve_dtos
