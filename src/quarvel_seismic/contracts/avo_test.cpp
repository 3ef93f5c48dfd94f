/*
 * Pins the JSON form of the AVO and rock physics messages: which keys may be missing, the exact
 * error texts, and the exact bytes and digits written. Requests are decoded from literal text and
 * compared field by field, while responses are filled by hand and compared with the whole output
 * string. No calculator runs, so the sample values are arbitrary and only their encoding matters.
 * Small tables also fix which optional outputs and units belong to each method.
 */
#include "quarvel_seismic/contracts/avo.hpp"

#include <gtest/gtest.h>

#include "quarvel_seismic/contracts/rock_physics.hpp"
#include "quarvel_seismic/contracts/test_support.hpp"

namespace quarvel_seismic::contracts::operations {
namespace {

namespace json = quarvel_platform::json;
using testing::ReadCase;

// A fragment without braces, method or version, so each test can put its own leading keys in
// front. The angles mix an integer with fractions, as whole numbers must be accepted for float
// fields.
const char* kAvoBody =
    R"("sample_shape":[2,4],"angles_deg":[0,10.5,0.1],"upper_vp_m_per_s":[3000],"upper_vs_m_per_s":[1500],)"
    R"("upper_density_g_cc":[2.3],"lower_vp_m_per_s":[3200],"lower_vs_m_per_s":[1600],"lower_density_g_cc":[2.4])";

TEST(AvoReflectivityRequestTest, Reads) {
  auto r = json::from_str<AvoReflectivityRequest>(std::string(R"({"method":"fatti",)") + kAvoBody + "}");
  // The input has no version, so this value comes from the default function.
  EXPECT_EQ(r.schema_version, 2u);
  EXPECT_EQ(r.method, AvoReflectivityMethod::Fatti);
  EXPECT_EQ(r.sample_shape, (std::vector<std::uint64_t>{2, 4}));
  // The comparison is exact, so 0.1 must decode to the same 32-bit float as the literal 0.1f.
  EXPECT_EQ(r.angles_deg, (std::vector<float>{0.0f, 10.5f, 0.1f}));
  EXPECT_EQ(r.lower_density_g_cc, (std::vector<float>{2.4f}));

  // A version given in the input wins over the default and is not limited to the current one.
  auto v5 = json::from_str<AvoReflectivityRequest>(std::string(R"({"schema_version":5,"method":"zoeppritz_pp",)") +
                                                   kAvoBody + "}");
  EXPECT_EQ(v5.schema_version, 5u);
  EXPECT_EQ(v5.method, AvoReflectivityMethod::ZoeppritzPp);

  // The same record can be read from an array, with elements taken in the record's field order:
  // version, method, shape, angles, then the six layer properties.
  auto arr =
      json::from_str<AvoReflectivityRequest>(R"([3,"hilterman",[1],[0],[3000],[1500],[2.3],[3200],[1600],[2.4]])");
  EXPECT_EQ(arr.schema_version, 3u);
  EXPECT_EQ(arr.method, AvoReflectivityMethod::Hilterman);
}

// Callers may see these messages, so wording, quoting and the listed variants are compared in
// full.
TEST(AvoReflectivityRequestTest, Refusals) {
  const std::string body = kAvoBody;
  // A bad value is reported before missing fields: the shape [-1] fails as an integer although the
  // layer properties are missing too. For short arrays the length is the position of the first
  // required element not found. [2,"fatti",[1]] stops at 3, but [] reports 1, because the version
  // at position 0 takes its default and the method is the first one missed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"method":"Fatti",)" + body + "}",
       "unknown variant `Fatti`, expected one of `shuey_two_term`, `shuey_three_term`, `aki_richards`, "
       "`aki_richards_alt`, `fatti`, `bortfeld`, `hilterman`, `approx_zoeppritz_pp`, `zoeppritz_pp`"},
      {"{" + body + "}", "missing field `method`"},
      {R"({"schema_version":null,"method":"fatti",)" + body + "}", "invalid type: null, expected u32"},
      {R"({"method":"fatti","method":"fatti",)" + body + "}", "duplicate field `method`"},
      {R"({"method":"fatti","sample_shape":[-1],"angles_deg":[]})", "invalid value: integer `-1`, expected u64"},
      {R"({"method":"fatti","sample_shape":[1.5],"angles_deg":[]})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"method":"fatti","sample_shape":[1],"angles_deg":["a"]})", "invalid type: string \"a\", expected f32"},
      {R"({"method":"fatti","sample_shape":[1],"angles_deg":[0],"upper_vp_m_per_s":null})",
       "invalid type: null, expected a sequence"},
      {R"({"method":"fatti","sample_shape":[1],"angles_deg":[0]})", "missing field `upper_vp_m_per_s`"},
      {R"([2,"fatti",[1]])", "invalid length 3, expected struct AvoReflectivityRequest with 10 elements"},
      {R"([])", "invalid length 1, expected struct AvoReflectivityRequest with 10 elements"},
  };
  for (const auto& [input, error] : cases) {
    // Names the input in a failure message, since the cases share one assertion.
    SCOPED_TRACE(input);
    // The helper returns "error: " and the message when reading fails, so an input that was
    // wrongly accepted would show up as its written JSON.
    EXPECT_EQ(testing::read_then_write<AvoReflectivityRequest>(input), "error: " + error);
  }
}

TEST(AvoReflectivityResponseTest, WritesEveryKeyWithByteArrays) {
  // The version is not set here, so the 2 in the output shows the member's own default.
  AvoReflectivityResponse r;
  r.method = AvoReflectivityMethod::Fatti;
  r.sample_shape = {1, 2};
  r.angles_deg = {0.1f, 30.0f};
  r.pp_real_f32le.values = {1.0f, -2.5f, 0.0f, 1.0f};
  // Each float becomes four bytes, lowest first: 1.0 is 0x3F800000, written 0,0,128,63, and -2.5
  // is 0xC0200000, written 0,0,32,192. Angles stay numbers in the shortest 32-bit form, so 0.1f is
  // "0.1", and a whole value keeps its ".0".
  EXPECT_EQ(json::to_compact(r), R"({"schema_version":2,"method":"fatti","sample_shape":[1,2],"angles_deg":[0.1,30.0],)"
                                 R"("pp_real_f32le":[0,0,128,63,0,0,32,192,0,0,0,0,0,0,128,63],)"
                                 R"("pp_imag_f32le":null,"intercept_f32le":null,"gradient_f32le":null})");
  r.method = AvoReflectivityMethod::ShueyThreeTerm;
  r.intercept_f32le = F32LeSamples{{1.0f}};
  r.gradient_f32le = F32LeSamples{{-2.5f}};
  // An empty required array must be written as [], distinct from the null of an absent optional
  // one.
  r.pp_real_f32le.values = {};
  EXPECT_EQ(json::to_compact(r),
            R"({"schema_version":2,"method":"shuey_three_term","sample_shape":[1,2],"angles_deg":[0.1,30.0],)"
            R"("pp_real_f32le":[],"pp_imag_f32le":null,"intercept_f32le":[0,0,128,63],"gradient_f32le":[0,0,32,192]})");
}

TEST(AvoReflectivityMethodTest, OptionalOutputsByMethod) {
  struct Row {
    AvoReflectivityMethod method;
    bool imag;
    bool intercept_gradient;
  };
  // Has one row for each enumerator; a new method needs a row here, as nothing forces the table to
  // be complete.
  const std::vector<Row> rows = {
      {AvoReflectivityMethod::ShueyTwoTerm, false, true}, {AvoReflectivityMethod::ShueyThreeTerm, false, true},
      {AvoReflectivityMethod::AkiRichards, false, false}, {AvoReflectivityMethod::AkiRichardsAlt, false, false},
      {AvoReflectivityMethod::Fatti, false, false},       {AvoReflectivityMethod::Bortfeld, false, false},
      {AvoReflectivityMethod::Hilterman, false, false},   {AvoReflectivityMethod::ApproxZoeppritzPp, false, false},
      {AvoReflectivityMethod::ZoeppritzPp, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(json::to_compact(row.method));
    EXPECT_EQ(avo_method_fills_pp_imag(row.method), row.imag);
    EXPECT_EQ(avo_method_fills_intercept_gradient(row.method), row.intercept_gradient);
  }
}

// Covers a request whose inputs beyond method and shape may be missing or null.
TEST(RockPhysicsRequestTest, ReadsOptionalInputs) {
  // An empty error text means the input must be read. In the last case eight elements fill the
  // record, so the ninth is refused as trailing characters.
  const std::vector<ReadCase> cases = {
      {R"({"method":"poissons_ratio","sample_shape":[3]})", "", ""},
      {R"({"method":"extended_elastic_impedance","sample_shape":[1],"vp_m_per_s":null,"chi_angle_deg":0.1})", "", ""},
      {R"({"method":"Acoustic_Impedance","sample_shape":[1]})", "",
       "unknown variant `Acoustic_Impedance`, expected one of `acoustic_impedance`, `shear_impedance`, "
       "`lambda_rho`, `mu_rho`, `vp_vs_ratio`, `poissons_ratio`, `elastic_impedance`, "
       "`extended_elastic_impedance`"},
      {R"({"method":"mu_rho"})", "", "missing field `sample_shape`"},
      {R"({"method":"mu_rho","sample_shape":[1],"vs_m_per_s":"fast"})", "",
       "invalid type: string \"fast\", expected a sequence"},
      {R"([2,"mu_rho",[1],[1],[2],[3],null,null,9])", "", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    try {
      auto r = json::from_str<RockPhysicsAttributeRequest>(c.input);
      // Fails when an input that should be refused is read; the opposite mistake is caught below,
      // where the thrown message is compared with an empty text.
      EXPECT_TRUE(c.error.empty()) << "read unexpectedly";
    } catch (const json::Error& e) {
      EXPECT_EQ(e.message(), c.error);
    }
  }
  auto r = json::from_str<RockPhysicsAttributeRequest>(
      R"({"method":"extended_elastic_impedance","sample_shape":[1],"vp_m_per_s":null,"chi_angle_deg":0.1})");
  EXPECT_EQ(r.schema_version, 2u);
  // An explicit null and a missing key, as for incident_angle_deg below, both give no value.
  EXPECT_FALSE(r.vp_m_per_s.has_value());
  EXPECT_EQ(r.chi_angle_deg, 0.1f);
  EXPECT_FALSE(r.incident_angle_deg.has_value());

  // An array may end early when the remaining fields are optional. Here null skips the fourth
  // field, the fifth is the shear velocity, and density is not reached.
  auto a = json::from_str<RockPhysicsAttributeRequest>(R"([7,"mu_rho",[2],null,[1500,1600]])");
  EXPECT_EQ(a.schema_version, 7u);
  EXPECT_EQ(a.vs_m_per_s, (std::vector<float>{1500.0f, 1600.0f}));
  EXPECT_FALSE(a.density_g_cc.has_value());
}

TEST(RockPhysicsResponseTest, WritesUnitAndSortedParameters) {
  RockPhysicsAttributeResponse r;
  r.method = RockPhysicsAttributeMethod::PoissonsRatio;
  r.sample_shape = {1};
  r.values_f32le.values = {1.0f};
  // A method without a unit writes null, and an empty parameter map is still written as {}.
  EXPECT_EQ(json::to_compact(r), R"({"schema_version":2,"method":"poissons_ratio","sample_shape":[1],"unit":null,)"
                                 R"("values_f32le":[0,0,128,63],"semantic_parameters":{}})");

  r.method = RockPhysicsAttributeMethod::ExtendedElasticImpedance;
  // Dereferencing needs a method that has a unit; the same line with PoissonsRatio would read an
  // empty optional.
  r.unit = std::string(*rock_physics_attribute_unit(r.method));
  // Inserted out of order: written in ascending byte order; the 32-bit angle
  // widened exactly.
  r.semantic_parameters["velocity_ratio_k"] = 0.25;
  r.semantic_parameters["normalization_reference_vs_m_per_s"] = 1500.0;
  r.semantic_parameters["chi_angle_deg"] = static_cast<double>(0.1f);
  r.semantic_parameters["normalization_reference_vp_m_per_s"] = 3000.0;
  r.semantic_parameters["normalization_reference_density_g_cc"] = 2.5;
  // The names sort by their first differing byte, so the density reference comes before vp and vp
  // before vs.
  EXPECT_EQ(json::to_compact(r),
            R"j({"schema_version":2,"method":"extended_elastic_impedance","sample_shape":[1],"unit":"(m/s)*(g/cc)",)j"
            R"("values_f32le":[0,0,128,63],"semantic_parameters":{"chi_angle_deg":0.10000000149011612,)"
            R"("normalization_reference_density_g_cc":2.5,"normalization_reference_vp_m_per_s":3000.0,)"
            R"("normalization_reference_vs_m_per_s":1500.0,"velocity_ratio_k":0.25}})");
}

TEST(RockPhysicsMethodTest, UnitsByMethod) {
  // Poisson's ratio is the one method without a unit, whereas the velocity ratio, also
  // dimensionless, has the text "ratio".
  const std::vector<std::pair<RockPhysicsAttributeMethod, std::optional<std::string_view>>> rows = {
      {RockPhysicsAttributeMethod::AcousticImpedance, "(m/s)*(g/cc)"},
      {RockPhysicsAttributeMethod::ShearImpedance, "(m/s)*(g/cc)"},
      {RockPhysicsAttributeMethod::LambdaRho, "GPa"},
      {RockPhysicsAttributeMethod::MuRho, "GPa"},
      {RockPhysicsAttributeMethod::VpVsRatio, "ratio"},
      {RockPhysicsAttributeMethod::PoissonsRatio, std::nullopt},
      {RockPhysicsAttributeMethod::ElasticImpedance, "(m/s)*(g/cc)"},
      {RockPhysicsAttributeMethod::ExtendedElasticImpedance, "(m/s)*(g/cc)"},
  };
  for (const auto& [method, unit] : rows) EXPECT_EQ(rock_physics_attribute_unit(method), unit);
}

TEST(AvoInterceptGradientTest, ReadsRequestAndWritesResponse) {
  // chi_angle_deg is left out on purpose, to show that it stays without a value while
  // intercept_scalar is read.
  auto r = json::from_str<AvoInterceptGradientAttributeRequest>(
      R"({"method":"fluid_factor","sample_shape":[2],"intercept":[-0.1,0.2],"gradient":[0.3,-0.4],"intercept_scalar":1.2})");
  EXPECT_EQ(r.schema_version, 2u);
  EXPECT_EQ(r.method, AvoInterceptGradientAttributeMethod::FluidFactor);
  EXPECT_EQ(r.intercept, (std::vector<float>{-0.1f, 0.2f}));
  EXPECT_FALSE(r.chi_angle_deg.has_value());
  EXPECT_EQ(r.intercept_scalar, 1.2f);
  // With just two variants the message joins them with "or" instead of listing them after "one
  // of".
  EXPECT_EQ(testing::read_then_write<AvoInterceptGradientAttributeRequest>(
                R"({"method":"FluidFactor","sample_shape":[2],"intercept":[],"gradient":[]})"),
            "error: unknown variant `FluidFactor`, expected `chi_projection` or `fluid_factor`");
  // An empty intercept array counts as given, so the error names only the missing gradient.
  EXPECT_EQ(testing::read_then_write<AvoInterceptGradientAttributeRequest>(
                R"({"method":"fluid_factor","sample_shape":[2],"intercept":[]})"),
            "error: missing field `gradient`");

  AvoInterceptGradientAttributeResponse out;
  out.schema_version = r.schema_version;
  out.method = r.method;
  out.sample_shape = r.sample_shape;
  // One value against a shape of [2] is accepted, because writing does not compare the sample
  // count with the shape.
  out.values_f32le.values = {-2.5f};
  // Widening 1.2f to double exposes its exact 32-bit value, hence the long digits expected below.
  out.semantic_parameters["intercept_scalar"] = static_cast<double>(*r.intercept_scalar);
  EXPECT_EQ(json::to_compact(out),
            R"({"schema_version":2,"method":"fluid_factor","sample_shape":[2],"unit":null,)"
            R"("values_f32le":[0,0,32,192],"semantic_parameters":{"intercept_scalar":1.2000000476837158}})");
}

TEST(F32LeSamplesTest, ReadsBytesBack) {
  // The same eight bytes as in the response test, read in the other direction: four bytes to a
  // float, so two values.
  auto s = json::from_str<F32LeSamples>("[0,0,128,63,0,0,32,192]");
  EXPECT_EQ(s.values, (std::vector<float>{1.0f, -2.5f}));
  // Three bytes cannot form a whole float, and the error gives the byte count, not a float count.
  EXPECT_EQ(testing::read_then_write<F32LeSamples>("[0,0,128]"),
            "error: invalid length 3, expected a multiple of 4 bytes");
  // The length is right here, so the refusal comes from 256 being above the largest byte value,
  // 255.
  EXPECT_EQ(testing::read_then_write<F32LeSamples>("[0,0,128,256]"),
            "error: invalid value: integer `256`, expected u8");
}

}  // namespace
}  // namespace quarvel_seismic::contracts::operations
