/*
 * Names the kinds of log curve and works out which kind a given curve is.
 * `classify_curve_semantic` tries the index flag, the canonical name, the exact mnemonic and
 * finally combinations of mnemonic and unit, and returns at the first rule that fits, so the order
 * of the rules is part of the result. `derived_curve_descriptor` wraps that answer in a record
 * together with the curve's names and unit. The name functions and both lookup tables depend on
 * the enumeration in the header and have to change along with it.
 */
#include "quarvel_compute/semantics/semantics.hpp"

#include <array>
#include <utility>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_compute::semantics {

namespace text = quarvel_platform::text;
using T = CurveSemanticType;

std::string_view name(CurveSemanticType t) { return quarvel_platform::json::enum_name(t); }

std::string_view display_name(CurveSemanticType t) {
  // Indexed by the enum's numeric value, so the order must match the declaration exactly. An entry
  // in the wrong place still compiles and shows the wrong name, and one left out leaves an empty
  // text at the end.
  static constexpr std::array<std::string_view, 25> names = {"Gamma Ray",
                                                             "Bulk Density",
                                                             "Neutron Porosity",
                                                             "Deep Resistivity",
                                                             "Medium Resistivity",
                                                             "Shallow Resistivity",
                                                             "Sonic",
                                                             "Shear Sonic",
                                                             "Depth",
                                                             "Time",
                                                             "P-wave Velocity",
                                                             "S-wave Velocity",
                                                             "Vp/Vs Ratio",
                                                             "Acoustic Impedance",
                                                             "Elastic Impedance",
                                                             "Extended Elastic Impedance",
                                                             "Shear Impedance",
                                                             "Lambda-Rho",
                                                             "Mu-Rho",
                                                             "Poisson's Ratio",
                                                             "Effective Porosity",
                                                             "Water Saturation",
                                                             "VShale",
                                                             "Computed",
                                                             "Unknown"};
  // There is no bounds check: `t` must be one of the declared enumerators.
  return names[static_cast<std::size_t>(t)];
}

std::string_view log_type_name(CurveSemanticType t) {
  switch (t) {
    case T::Sonic: return "CompressionalSlowness";
    case T::ShearSonic: return "ShearSlowness";
    // The other types, including any added later, fall back to their JSON name.
    default: return name(t);
  }
}

std::optional<std::string> descriptor_unit(std::string_view unit) {
  if (text::trim(unit).empty()) return std::nullopt;
  return std::string(unit);
}

namespace {

// Compared byte for byte, without trimming or change of case. PoissonsRatio, VShale, Computed and
// Unknown have no entry, so a canonical name cannot select them; PoissonsRatio is still reached by
// mnemonic.
constexpr std::pair<std::string_view, T> kCanonicalNames[] = {
    {"gamma_ray", T::GammaRay},
    {"bulk_density", T::BulkDensity},
    {"neutron_porosity", T::NeutronPorosity},
    {"deep_resistivity", T::DeepResistivity},
    {"medium_resistivity", T::MediumResistivity},
    {"shallow_resistivity", T::ShallowResistivity},
    {"sonic", T::Sonic},
    {"shear_sonic", T::ShearSonic},
    {"p_velocity", T::PVelocity},
    {"s_velocity", T::SVelocity},
    {"depth", T::Depth},
    {"time", T::Time},
    {"vp_vs_ratio", T::VpVsRatio},
    {"acoustic_impedance", T::AcousticImpedance},
    {"elastic_impedance", T::ElasticImpedance},
    {"extended_elastic_impedance", T::ExtendedElasticImpedance},
    {"shear_impedance", T::ShearImpedance},
    {"lambda_rho", T::LambdaRho},
    {"mu_rho", T::MuRho},
    {"effective_porosity", T::EffectivePorosity},
    {"water_saturation", T::WaterSaturation},
};

// Keys must be upper case, because the mnemonic is upper-cased before the comparison, and they
// match only as a whole: "RHOB2" does not hit "RHOB". Resistivity, depth and time have no mnemonic
// here, so those types come only from a canonical name or, for the last two, the index flag.
constexpr std::pair<std::string_view, T> kMnemonics[] = {
    {"GR", T::GammaRay},
    {"GR1AX", T::GammaRay},
    {"GRAX", T::GammaRay},
    {"RHOB", T::BulkDensity},
    {"RHO", T::BulkDensity},
    {"RHOZ", T::BulkDensity},
    {"DEN", T::BulkDensity},
    {"DENS", T::BulkDensity},
    {"BDCX", T::BulkDensity},
    {"NPHI", T::NeutronPorosity},
    {"NPLX", T::NeutronPorosity},
    {"CNL", T::NeutronPorosity},
    {"DT", T::Sonic},
    {"DTC", T::Sonic},
    {"DTCO", T::Sonic},
    {"AC", T::Sonic},
    {"DTS", T::ShearSonic},
    {"DTSM", T::ShearSonic},
    {"DTSH", T::ShearSonic},
    {"VP", T::PVelocity},
    {"PVEL", T::PVelocity},
    {"P_VEL", T::PVelocity},
    {"VS", T::SVelocity},
    {"SVEL", T::SVelocity},
    {"S_VEL", T::SVelocity},
    {"VPVS", T::VpVsRatio},
    {"VP_VS", T::VpVsRatio},
    {"VP/VS", T::VpVsRatio},
    {"AI", T::AcousticImpedance},
    {"AIMP", T::AcousticImpedance},
    {"EI", T::ElasticImpedance},
    {"ELASTIC_IMPEDANCE", T::ElasticImpedance},
    {"ELASTIC-IMPEDANCE", T::ElasticImpedance},
    {"EEI", T::ExtendedElasticImpedance},
    {"EXTENDED_ELASTIC_IMPEDANCE", T::ExtendedElasticImpedance},
    {"EXTENDED-ELASTIC-IMPEDANCE", T::ExtendedElasticImpedance},
    {"SI", T::ShearImpedance},
    {"SIMP", T::ShearImpedance},
    {"LRHO", T::LambdaRho},
    {"LAMBDA_RHO", T::LambdaRho},
    {"LAMBDA-RHO", T::LambdaRho},
    {"MRHO", T::MuRho},
    {"MU_RHO", T::MuRho},
    {"MU-RHO", T::MuRho},
    {"PR", T::PoissonsRatio},
    {"NU", T::PoissonsRatio},
    {"POISSON", T::PoissonsRatio},
    {"PHIE", T::EffectivePorosity},
    {"EFFECTIVE_POROSITY", T::EffectivePorosity},
    {"SW", T::WaterSaturation},
    {"SWT", T::WaterSaturation},
    {"WATER_SATURATION", T::WaterSaturation},
};
// The sizes are pinned so that a row added or dropped by accident stops the build; change the
// number together with its table.
static_assert(std::size(kMnemonics) == 52);
static_assert(std::size(kCanonicalNames) == 21);

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
// `substr` shortens the count to what is there, so an `s` shorter than the prefix compares unequal
// instead of throwing.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Expects a unit already in lower case and knows only the ASCII spelling; a unit written with the
// micro sign does not match.
bool slowness_unit(std::string_view u) { return contains(u, "us/ft") || contains(u, "us/m"); }

}  // namespace

CurveSemanticType classify_curve_semantic(const std::optional<std::string>& canonical_name, std::string_view mnemonic,
                                          const std::optional<std::string>& unit, bool is_index) {
  // An index curve is settled here whatever its mnemonic or unit say: it is Time for the exact
  // canonical name "time" and Depth for anything else, an absent name included.
  if (is_index) return canonical_name && *canonical_name == "time" ? T::Time : T::Depth;
  if (canonical_name) {
    // A canonical name that is not in the table does not end the search; the mnemonic and unit
    // still get their turn.
    for (const auto& [n, t] : kCanonicalNames)
      if (*canonical_name == n) return t;
  }
  const std::string m = text::ascii_upper(text::trim(mnemonic));
  // An absent unit becomes empty text, which contains none of the patterns below, so the unit
  // rules simply do not apply.
  const std::string u = text::ascii_lower(text::trim(unit ? std::string_view(*unit) : std::string_view()));
  for (const auto& [n, t] : kMnemonics)
    if (m == n) return t;
  // From here on the mnemonic is a variant missing from the table, such as "GRC", and the unit has
  // to support the guess.
  if (starts_with(m, "GR") && (contains(u, "gapi") || contains(u, "api"))) return T::GammaRay;
  // Both halves are required: "PHIT" in g/cc has a density unit but no density mnemonic, and
  // "RHOB2" without a unit has only the mnemonic, so both end as Unknown.
  if ((contains(u, "g/cc") || contains(u, "g/cm3") || contains(u, "g/cm^3") || contains(u, "kg/m3") ||
       contains(u, "kg/m^3")) &&
      (contains(m, "RHO") || contains(m, "DEN") || starts_with(m, "BDC")))
    return T::BulkDensity;
  // Must come before the plain slowness rule, which looks at the unit alone and would turn "DTS1"
  // in us/ft into Sonic.
  if (starts_with(m, "DTS") && slowness_unit(u)) return T::ShearSonic;
  if (slowness_unit(u)) return T::Sonic;
  return T::Unknown;
}

CurveSemanticDescriptor derived_curve_descriptor(std::string curve_name, std::string original_mnemonic,
                                                 std::string_view unit,
                                                 const std::optional<std::string>& canonical_name, bool is_index) {
  CurveSemanticDescriptor d;
  // Classification has to come before the moves below, since it still reads `original_mnemonic`.
  d.semantic_type = classify_curve_semantic(canonical_name, original_mnemonic, std::string(unit), is_index);
  d.curve_name = std::move(curve_name);
  d.original_mnemonic = std::move(original_mnemonic);
  d.unit = descriptor_unit(unit);
  d.source = CurveSemanticSource::Derived;
  return d;
}

}  // namespace quarvel_compute::semantics
