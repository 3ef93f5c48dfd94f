// Curve semantic vocabulary (names, display and log type names, JSON forms)
// and the classifier's rules.

#include "quarvel_compute/semantics/semantics.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarvel_compute/testing/json_outcome.hpp"

namespace quarvel_compute::semantics {
namespace {

using testing::read_then_write;
using T = CurveSemanticType;
namespace json = quarvel_platform::json;

// Checks one row per enumerator, in declaration order, against its numeric value, its three names
// and its JSON form in both directions.
TEST(CurveSemanticTypeTest, NamesDisplayNamesAndLogTypeNames) {
  struct Row {
    T type;
    std::string json_name, display, log_type;
  };
  const std::vector<Row> rows = {
      {T::GammaRay, "GammaRay", "Gamma Ray", "GammaRay"},
      {T::BulkDensity, "BulkDensity", "Bulk Density", "BulkDensity"},
      {T::NeutronPorosity, "NeutronPorosity", "Neutron Porosity", "NeutronPorosity"},
      {T::DeepResistivity, "DeepResistivity", "Deep Resistivity", "DeepResistivity"},
      {T::MediumResistivity, "MediumResistivity", "Medium Resistivity", "MediumResistivity"},
      {T::ShallowResistivity, "ShallowResistivity", "Shallow Resistivity", "ShallowResistivity"},
      {T::Sonic, "Sonic", "Sonic", "CompressionalSlowness"},
      {T::ShearSonic, "ShearSonic", "Shear Sonic", "ShearSlowness"},
      {T::Depth, "Depth", "Depth", "Depth"},
      {T::Time, "Time", "Time", "Time"},
      {T::PVelocity, "PVelocity", "P-wave Velocity", "PVelocity"},
      {T::SVelocity, "SVelocity", "S-wave Velocity", "SVelocity"},
      {T::VpVsRatio, "VpVsRatio", "Vp/Vs Ratio", "VpVsRatio"},
      {T::AcousticImpedance, "AcousticImpedance", "Acoustic Impedance", "AcousticImpedance"},
      {T::ElasticImpedance, "ElasticImpedance", "Elastic Impedance", "ElasticImpedance"},
      {T::ExtendedElasticImpedance, "ExtendedElasticImpedance", "Extended Elastic Impedance",
       "ExtendedElasticImpedance"},
      {T::ShearImpedance, "ShearImpedance", "Shear Impedance", "ShearImpedance"},
      {T::LambdaRho, "LambdaRho", "Lambda-Rho", "LambdaRho"},
      {T::MuRho, "MuRho", "Mu-Rho", "MuRho"},
      {T::PoissonsRatio, "PoissonsRatio", "Poisson's Ratio", "PoissonsRatio"},
      {T::EffectivePorosity, "EffectivePorosity", "Effective Porosity", "EffectivePorosity"},
      {T::WaterSaturation, "WaterSaturation", "Water Saturation", "WaterSaturation"},
      {T::VShale, "VShale", "VShale", "VShale"},
      {T::Computed, "Computed", "Computed", "Computed"},
      {T::Unknown, "Unknown", "Unknown", "Unknown"},
  };
  // The loop sees only the rows listed, so the count is fixed first; a new enumerator needs both a
  // row and a higher number here.
  ASSERT_EQ(rows.size(), 25u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // `display_name` uses this value as an array index, so an enumerator moved out of place would
    // shift the names shown for its neighbours as well.
    EXPECT_EQ(static_cast<std::size_t>(r.type), i) << r.json_name;
    EXPECT_EQ(name(r.type), r.json_name);
    EXPECT_EQ(display_name(r.type), r.display);
    EXPECT_EQ(log_type_name(r.type), r.log_type);
    // Written form and read form are checked separately, so that an error in one direction cannot
    // be hidden by the same error in the other.
    EXPECT_EQ(json::to_compact(r.type), "\"" + r.json_name + "\"");
    EXPECT_EQ(json::from_str<T>("\"" + r.json_name + "\""), r.type);
  }
}

// Matching is exact, including case. The display name and the log type name are output only:
// neither "Gamma Ray" nor "CompressionalSlowness" reads back as a type.
TEST(CurveSemanticTypeTest, ReadsOnlyExactNames) {
  // The error message lists the names in declaration order, so adding, renaming or moving an
  // enumerator changes this text too.
  const std::string expected_list =
      "expected one of `GammaRay`, `BulkDensity`, `NeutronPorosity`, `DeepResistivity`, `MediumResistivity`, "
      "`ShallowResistivity`, `Sonic`, `ShearSonic`, `Depth`, `Time`, `PVelocity`, `SVelocity`, `VpVsRatio`, "
      "`AcousticImpedance`, `ElasticImpedance`, `ExtendedElasticImpedance`, `ShearImpedance`, `LambdaRho`, "
      "`MuRho`, `PoissonsRatio`, `EffectivePorosity`, `WaterSaturation`, `VShale`, `Computed`, `Unknown`";
  // An object with the name as its only key and null as its value is also accepted, and is written
  // back as the plain string; any other value, such as 1, is refused. The number 0 is refused
  // although it is the numeric value of GammaRay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("GammaRay")", R"("GammaRay")"},
      {R"({"GammaRay":null})", R"("GammaRay")"},
      {R"("gammaray")", "error: unknown variant `gammaray`, " + expected_list},
      {R"("GAMMARAY")", "error: unknown variant `GAMMARAY`, " + expected_list},
      {R"("Gamma Ray")", "error: unknown variant `Gamma Ray`, " + expected_list},
      {R"("CompressionalSlowness")", "error: unknown variant `CompressionalSlowness`, " + expected_list},
      {"0", "error: invalid type: integer `0`, expected enum CurveSemanticType"},
      {R"({"GammaRay":1})", "error: invalid type: integer `1`, expected unit"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_then_write<T>(input), expected) << input;
}

// Covers each asset family in both directions, then one misspelt case for this enumeration and one
// for the curve source.
TEST(AssetSemanticFamilyTest, JsonNamesInOrder) {
  const std::vector<std::string> names = {"Log",           "Trajectory",          "TopSet",
                                          "WellMarkerSet", "PressureObservation", "DrillingObservation"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The loop position is cast to the enumerator, so `names` must follow the declaration order; a
    // family added later is not covered until its name is added.
    const auto f = static_cast<AssetSemanticFamily>(i);
    EXPECT_EQ(json::to_compact(f), "\"" + names[i] + "\"");
    EXPECT_EQ(json::from_str<AssetSemanticFamily>("\"" + names[i] + "\""), f);
  }
  EXPECT_EQ(read_then_write<AssetSemanticFamily>(R"("log")"),
            "error: unknown variant `log`, expected one of `Log`, `Trajectory`, `TopSet`, `WellMarkerSet`, "
            "`PressureObservation`, `DrillingObservation`");
  EXPECT_EQ(read_then_write<CurveSemanticSource>(R"("derived")"),
            "error: unknown variant `derived`, expected one of `Derived`, `Override`, `Computed`");
}

// Each input is read into a descriptor and written again, so the second text is the normal form:
// keys in record order, the unit always present, and empty parameters left out.
TEST(CurveSemanticDescriptorTest, ReadsAndWritesBack) {
  // Parameter values are doubles, which is why 1 comes back as 1.0. In array form the values are
  // taken by position: the two names, unit, type, source, then parameters. The source is required
  // in JSON even though the struct has a default for it, whereas the unit may be left out.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // No parameters: read as empty, written back without the key.
      {R"({"curve_name":"GR","original_mnemonic":"GR","unit":"gAPI","semantic_type":"GammaRay","source":"Derived"})",
       R"({"curve_name":"GR","original_mnemonic":"GR","unit":"gAPI","semantic_type":"GammaRay","source":"Derived"})"},
      // Parameters come back in ascending key order.
      {R"({"curve_name":"EI","original_mnemonic":"EI","unit":null,"semantic_type":"ElasticImpedance","source":"Computed","semantic_parameters":{"z":1,"incident_angle_deg":30.5}})",
       R"({"curve_name":"EI","original_mnemonic":"EI","unit":null,"semantic_type":"ElasticImpedance","source":"Computed","semantic_parameters":{"incident_angle_deg":30.5,"z":1.0}})"},
      // A missing or null unit reads absent and is written as null.
      {R"({"curve_name":"A","original_mnemonic":"A","semantic_type":"Unknown","source":"Override"})",
       R"({"curve_name":"A","original_mnemonic":"A","unit":null,"semantic_type":"Unknown","source":"Override"})"},
      // Unknown keys are skipped.
      {R"({"curve_name":"A","original_mnemonic":"A","unit":"m","semantic_type":"Depth","source":"Derived","extra":[1]})",
       R"({"curve_name":"A","original_mnemonic":"A","unit":"m","semantic_type":"Depth","source":"Derived"})"},
      // Array form: five required, the sixth defaults.
      {R"(["A","A",null,"Depth","Derived"])",
       R"({"curve_name":"A","original_mnemonic":"A","unit":null,"semantic_type":"Depth","source":"Derived"})"},
      {R"(["A","A",null,"Depth","Derived",{"k":2}])",
       R"({"curve_name":"A","original_mnemonic":"A","unit":null,"semantic_type":"Depth","source":"Derived","semantic_parameters":{"k":2.0}})"},
      {R"(["A","A",null,"Depth"])", "error: invalid length 4, expected struct CurveSemanticDescriptor with 6 elements"},
      {R"(["A","A",null,"Depth","Derived",{},1])", "error: trailing characters"},
      {R"({"curve_name":"A","original_mnemonic":"A","semantic_type":"Depth"})", "error: missing field `source`"},
      {R"({"original_mnemonic":"A","semantic_type":"Depth","source":"Derived"})", "error: missing field `curve_name`"},
      {R"({"curve_name":"A","curve_name":"B","original_mnemonic":"A","semantic_type":"Depth","source":"Derived"})",
       "error: duplicate field `curve_name`"},
      {R"({"curve_name":"A","original_mnemonic":"A","semantic_type":"Depth","source":"Derived","semantic_parameters":{"k":"x"}})",
       "error: invalid type: string \"x\", expected f64"},
  };
  // Failures come back as text starting with "error: ", so accepted and refused inputs share one
  // table and one comparison.
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(read_then_write<CurveSemanticDescriptor>(input), expected) << input;
}

// Candidates are only checked in the writing direction, once with the optional parts empty and
// once with them filled.
TEST(CurveBindingCandidateTest, WritesTypeBeforeUnitAndLeavesEmptyParametersOut) {
  // Positional initialisation follows the member order, which here puts the type before the unit;
  // the descriptor has them the other way round.
  CurveBindingCandidate c{"GR", "GR", T::GammaRay, std::nullopt, {}};
  EXPECT_EQ(json::to_compact(c),
            R"({"curve_name":"GR","original_mnemonic":"GR","semantic_type":"GammaRay","unit":null})");
  c.unit = "gAPI";
  // The keys are given as b, a on purpose: the map sorts them, so the text below has a first.
  c.semantic_parameters = {{"b", 2.0}, {"a", 1.5}};
  EXPECT_EQ(
      json::to_compact(c),
      R"({"curve_name":"GR","original_mnemonic":"GR","semantic_type":"GammaRay","unit":"gAPI","semantic_parameters":{"a":1.5,"b":2.0}})");
}

// Trimming serves only to decide whether the unit is blank. The descriptor keeps the original
// spacing, while the classifier trims its own copy.
TEST(DescriptorUnitTest, KeepsTheUntrimmedTextWhenNotBlank) {
  EXPECT_EQ(descriptor_unit(""), std::nullopt);
  EXPECT_EQ(descriptor_unit(" \t"), std::nullopt);
  EXPECT_EQ(descriptor_unit(" g/cc "), std::optional<std::string>(" g/cc "));
  // With no canonical name and no index flag, the exact mnemonic "RHOB" decides the type, and the
  // unit is merely recorded.
  const CurveSemanticDescriptor d = derived_curve_descriptor("RHOB", "RHOB", "g/cc", std::nullopt, false);
  EXPECT_EQ(d, (CurveSemanticDescriptor{"RHOB", "RHOB", "g/cc", T::BulkDensity, CurveSemanticSource::Derived, {}}));
  // The index flag is what makes this Depth: "DEPT" is not in the mnemonic table, and without the
  // flag or a canonical name it would be Unknown. The blank unit ends up absent.
  const CurveSemanticDescriptor depth = derived_curve_descriptor("DEPT", "DEPT", "  ", "depth", true);
  EXPECT_EQ(depth.unit, std::nullopt);
  EXPECT_EQ(depth.semantic_type, T::Depth);
}

// One call of the classifier and its answer. The canonical name and the unit are optional so that
// a row can tell an absent value from an empty one, although the classifier treats both alike.
struct ClassifyCase {
  std::optional<std::string> canonical;
  std::string mnemonic;
  std::optional<std::string> unit;
  bool is_index;
  T expected;
};

// The rows are grouped in the order in which the classifier applies its rules, and many give
// conflicting evidence on purpose, so that swapping two rules makes a row fail.
TEST(ClassifyCurveSemanticTest, RulesInOrder) {
  const std::optional<std::string> none;
  // Some rows show which rule wins. "DTS" in g/cc is ShearSonic because the mnemonic table comes
  // before the units. "DTSRHO" in g/cm3 is BulkDensity because it contains "RHO" and its unit is
  // no slowness. "ILD" is DeepResistivity with its canonical name but Unknown with only ohmm. The
  // bytes C2 B5 are the micro sign in UTF-8, which the ASCII slowness patterns do not match.
  const std::vector<ClassifyCase> cases = {
      // Index curve: time only for canonical "time" exactly.
      {"time", "X", none, true, T::Time},
      {"depth", "TIME", none, true, T::Depth},
      {none, "TIME", "s", true, T::Depth},
      {"", "GR", "gapi", true, T::Depth},
      {"TIME", "TIME", none, true, T::Depth},
      {"gamma_ray", "GR", "gapi", true, T::Depth},
      // Canonical names outrank mnemonic and unit.
      {"depth", "GR", none, false, T::Depth},
      {"time", "GR", none, false, T::Time},
      {"gamma_ray", "RHOB", "g/cc", false, T::GammaRay},
      {"deep_resistivity", "ILD", none, false, T::DeepResistivity},
      {"medium_resistivity", "X", none, false, T::MediumResistivity},
      {"shallow_resistivity", "X", none, false, T::ShallowResistivity},
      {"water_saturation", "X", none, false, T::WaterSaturation},
      {"vp_vs_ratio", "X", none, false, T::VpVsRatio},
      // A canonical name is compared as it arrives.
      {" gamma_ray", "RHOB", none, false, T::BulkDensity},
      {"Gamma_Ray", "ZZZ", none, false, T::Unknown},
      {"spontaneous_potential", "SP", "mV", false, T::Unknown},
      // Mnemonic table, after trimming and upper-casing.
      {none, " gr ", none, false, T::GammaRay},
      {none, "dtsm", none, false, T::ShearSonic},
      {none, "vp/vs", none, false, T::VpVsRatio},
      {none, "PR", none, false, T::PoissonsRatio},
      {none, "NU", none, false, T::PoissonsRatio},
      {none, "POISSON", none, false, T::PoissonsRatio},
      {none, "DTS", "g/cc", false, T::ShearSonic},
      {none, "ELASTIC-IMPEDANCE", none, false, T::ElasticImpedance},
      {none, "ILD", "ohmm", false, T::Unknown},
      {none, "DEPT", "m", false, T::Unknown},
      // Unit rules.
      {none, "GRC", "GAPI", false, T::GammaRay},
      {none, "GRC", "", false, T::Unknown},
      {none, "GRX", " api ", false, T::GammaRay},
      {none, "ZDEN", "G/CC", false, T::BulkDensity},
      {none, "BDCQ", "kg/m3", false, T::BulkDensity},
      {none, "PHIT", "g/cc", false, T::Unknown},
      {none, "RHOB2", none, false, T::Unknown},
      {none, "DTS1", "us/ft", false, T::ShearSonic},
      {none, "DTS1", none, false, T::Unknown},
      {none, "DT4P", "US/FT", false, T::Sonic},
      {none, "DT4P", "us/m", false, T::Sonic},
      {none, "DTSRHO", "g/cm3", false, T::BulkDensity},
      {none, "DT4P", "\xC2\xB5s/ft", false, T::Unknown},
      {none, "", "", false, T::Unknown},
      {none, "", none, false, T::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_curve_semantic(c.canonical, c.mnemonic, c.unit, c.is_index), c.expected)
        << "canonical=" << c.canonical.value_or("<none>") << " mnemonic=" << c.mnemonic
        << " unit=" << c.unit.value_or("<none>") << " index=" << c.is_index;
  }
}

// VShale and Computed have no entry in either lookup table and no unit rule. A curve gets VShale
// from the function that computed it, as the shale volume functions do, not from its mnemonic.
TEST(ClassifyCurveSemanticTest, NeverGivesVShaleOrComputed) {
  // The words mix likely shale and computed mnemonics with ones that do match a rule, and "v/v" is
  // the unit the shale volume functions write. Nine words, six units and both index flags make 108
  // combinations.
  const std::vector<std::string> words = {"VSH", "VSHALE", "VCL", "COMPUTED", "", "GR", "RHO", "DTS", "x"};
  const std::vector<std::optional<std::string>> units = {std::nullopt, "", "v/v", "gapi", "g/cc", "us/ft"};
  for (const auto& w : words)
    for (const auto& u : units)
      for (bool index : {false, true}) {
        // No canonical name is passed, so the mnemonic and unit rules are reached whenever the
        // index flag is off.
        const T t = classify_curve_semantic(std::nullopt, w, u, index);
        EXPECT_NE(t, T::VShale);
        EXPECT_NE(t, T::Computed);
      }
}

}  // namespace
}  // namespace quarvel_compute::semantics
