// The JSON form of input specifications and parameter definitions.

#include "quarvel_compute/registry/input_specs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quarvel_compute/testing/json_outcome.hpp"

namespace quarvel_compute::registry {
namespace {

using testing::read_then_write;
namespace json = quarvel_platform::json;

// Variant names are listed apart from the types and matched by position, so writing one value of
// each alternative shows a name that has slipped out of step. The two curve specs come out as an
// object keyed by the variant name, the `json_unit` ones as a bare string.
TEST(InputSpecJson, WritesEveryVariant) {
  // The empty list in the first entry must be written as [], not left out.
  const std::vector<ComputeInputSpec> specs = {
      SingleCurveInputSpec{"curve", {}},
      CurvePairInputSpec{"vp_curve", {CurveSemanticType::PVelocity}, "vs_curve", {CurveSemanticType::SVelocity}},
      TrajectoryInputSpec{},
      TopSetInputSpec{},
      WellMarkerSetInputSpec{},
      PressureObservationInputSpec{},
      DrillingObservationInputSpec{}};
  EXPECT_EQ(json::to_compact(specs),
            R"([{"SingleCurve":{"parameter_name":"curve","allowed_types":[]}},)"
            R"({"CurvePair":{"left_parameter_name":"vp_curve","left_allowed_types":["PVelocity"],)"
            R"("right_parameter_name":"vs_curve","right_allowed_types":["SVelocity"]}},)"
            R"("Trajectory","TopSet","WellMarkerSet","PressureObservation","DrillingObservation"])");
}

// Each pair holds an input and its outcome: the compact text written back, or "error: " and the
// reader's message.
TEST(InputSpecJson, ReadsAndRefuses) {
  // The unknown key `extra` is dropped on reading. An empty `allowed_types` is accepted but a
  // missing one is refused, since it is registered with `field` and not `optional`. The `Gamma`
  // case spells out the whole list of semantic types in order, so adding or moving a type changes
  // this text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"SingleCurve":{"parameter_name":"gr_curve","allowed_types":["GammaRay"],"extra":1}})",
       R"({"SingleCurve":{"parameter_name":"gr_curve","allowed_types":["GammaRay"]}})"},
      {R"("TopSet")", R"("TopSet")"},
      {R"({"SingleCurve":{"parameter_name":"gr_curve"}})", "error: missing field `allowed_types`"},
      {R"({"SingleCurve":{"parameter_name":"c","allowed_types":["Gamma"]}})",
       "error: unknown variant `Gamma`, expected one of `GammaRay`, `BulkDensity`, `NeutronPorosity`, "
       "`DeepResistivity`, `MediumResistivity`, `ShallowResistivity`, `Sonic`, `ShearSonic`, `Depth`, `Time`, "
       "`PVelocity`, `SVelocity`, `VpVsRatio`, `AcousticImpedance`, `ElasticImpedance`, "
       "`ExtendedElasticImpedance`, `ShearImpedance`, `LambdaRho`, `MuRho`, `PoissonsRatio`, "
       "`EffectivePorosity`, `WaterSaturation`, `VShale`, `Computed`, `Unknown`"},
      {R"("Pair")",
       "error: unknown variant `Pair`, expected one of `SingleCurve`, `CurvePair`, `Trajectory`, `TopSet`, "
       "`WellMarkerSet`, `PressureObservation`, `DrillingObservation`"},
      {R"({"SingleCurve":{"parameter_name":5,"allowed_types":[]}})",
       "error: invalid type: integer `5`, expected a string"},
  };
  // The input is streamed into the failure message because the loop shares one line among all
  // cases.
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_then_write<ComputeInputSpec>(input), expected) << input;
}

// Members registered with `optional` may be absent, while `description` must be there even when it
// is empty.
TEST(ParameterDefinitionJson, MissingOptionalsReadAsNoneAndWriteAsNull) {
  // Number bounds are doubles, so the integers 5 and 90 come back as 5.0 and 90.0. An explicit
  // null reads the same as a missing key, and the string "yes" is not converted to a boolean.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"Number":{"name":"window","label":"Window","description":"d","default":5}})",
       R"({"Number":{"name":"window","label":"Window","description":"d","default":5.0,"min":null,"max":null,"unit":null}})"},
      {R"({"Number":{"name":"k","label":"K","description":"d","default":null,"min":1e-6,"max":90,"unit":"GPa"}})",
       R"({"Number":{"name":"k","label":"K","description":"d","default":null,"min":1e-6,"max":90.0,"unit":"GPa"}})"},
      {R"({"String":{"name":"mode","label":"Mode","description":""}})",
       R"({"String":{"name":"mode","label":"Mode","description":"","default":null}})"},
      {R"({"Boolean":{"name":"on","label":"On","description":"","default":true}})",
       R"({"Boolean":{"name":"on","label":"On","description":"","default":true}})"},
      {R"({"Number":{"name":"window","label":"Window"}})", "error: missing field `description`"},
      {R"({"Boolean":{"name":"on","label":"On","description":"","default":"yes"}})",
       "error: invalid type: string \"yes\", expected a boolean"},
      {R"({"Integer":{"name":"n","label":"N","description":""}})",
       "error: unknown variant `Integer`, expected one of `Number`, `String`, `Boolean`"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<ComputeParameterDefinition>(input), expected) << input;
}

// Compares both the values and the text: equal values show that no field is lost, equal bytes that
// the number format is stable.
TEST(ParameterDefinitionJson, WriteReadWriteGivesTheSameBytes) {
  // The set mixes full, partial and absent bounds. 1e-6 has no exact binary form, so its written
  // digits must read back to the same double, and a default of false must stay distinct from no
  // default.
  const std::vector<ComputeParameterDefinition> defs = {
      number_param("window", "Window", "Centered moving average window size in samples.", 5.0, 1.0, 501.0, "samples"),
      number_param("target_min", "Target Min", "Minimum output value.", 0.0, {}, {}, {}),
      number_param("matrix_bulk_modulus_gpa", "Matrix Bulk Modulus", "K0", 37.0, 1e-6, {}, "GPa"),
      StringParameterDefinition{"mode", "Mode", "", std::nullopt}, BooleanParameterDefinition{"on", "On", "", false}};
  const std::string once = json::to_pretty(defs);
  const auto back = json::from_str<std::vector<ComputeParameterDefinition>>(once);
  EXPECT_EQ(back, defs);
  EXPECT_EQ(json::to_pretty(back), once);
  // Entries 2 and 4 are a Number and a Boolean, so the name is fetched through two different
  // alternatives.
  EXPECT_EQ(parameter_name(defs[2]), "matrix_bulk_modulus_gpa");
  EXPECT_EQ(parameter_name(defs[4]), "on");
}

}  // namespace
}  // namespace quarvel_compute::registry
