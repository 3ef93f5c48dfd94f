// Compute catalogs: candidates, availability and the row family catalogs.

#include "quarvel_compute/registry/catalog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_compute/registry/registry.hpp"

namespace quarvel_compute::registry {
namespace {

using T = CurveSemanticType;
namespace json = quarvel_platform::json;

// The raw mnemonic is the name plus a suffix, "GR" giving "GR_RAW", so an expected value shows
// which of the two was copied. Source and semantic parameters stay at their defaults.
CurveSemanticDescriptor descriptor(std::string name, T type, std::optional<std::string> unit = {}) {
  CurveSemanticDescriptor d;
  d.curve_name = name;
  d.original_mnemonic = name + "_RAW";
  d.unit = std::move(unit);
  d.semantic_type = type;
  return d;
}

// The result refers into the catalog passed in, so that catalog must be a named object that
// outlives it. A missing id throws, which fails the calling test.
const ComputeCatalogEntry& entry(const ComputeCatalog& c, std::string_view id) {
  for (const auto& e : c.functions)
    if (e.metadata.id == id) return e;
  throw std::runtime_error("no entry " + std::string(id));
}

TEST(ComputeCatalog, DepthAndGammaRay) {
  ComputeRegistry r;
  const std::vector<CurveSemanticDescriptor> ds = {descriptor("DEPT", T::Depth, "m"),
                                                   descriptor("GR", T::GammaRay, "gAPI")};
  // DEPT is listed as numeric too, yet its Depth type keeps it out of the matches, leaving GR
  // alone.
  const auto catalog = r.catalog_for_log_asset(ds, {"DEPT", "GR"});
  EXPECT_EQ(catalog.asset_family, AssetSemanticFamily::Log);
  // Functions that cannot run on these two curves are still listed, so the count equals the
  // registry's.
  ASSERT_EQ(catalog.functions.size(), r.log_functions().size());
  const auto& ma = entry(catalog, "core:moving_average");
  ASSERT_EQ(ma.binding_candidates.size(), 1u);
  EXPECT_EQ(
      json::to_compact(ma.binding_candidates[0]),
      R"({"parameter_name":"curve","allowed_types":[],"matches":[{"curve_name":"GR","original_mnemonic":"GR_RAW",)"
      R"("semantic_type":"GammaRay","unit":"gAPI"}]})");
  EXPECT_EQ(json::to_compact(ma.availability), R"("Available")");
  // Without the gamma ray among the numeric names, the input has no match.
  const auto not_numeric = r.catalog_for_log_asset(ds, {"DEPT"});
  // An input without allowed types is worded "no numeric curve"; one with types says "no
  // compatible curve" and lists them.
  EXPECT_EQ(json::to_compact(entry(not_numeric, "core:zscore_normalize").availability),
            R"({"Unavailable":{"reasons":["no numeric curve matches 'curve'"]}})");
}

TEST(ComputeCatalog, UnknownNumericCurvesMatchInputsWithoutAllowedTypesOnly) {
  const std::vector<CurveSemanticDescriptor> ds = {descriptor("X1", T::Unknown), descriptor("T", T::Time)};
  // Both names are numeric, so only the Time type of T explains its absence.
  const auto untyped = binding_candidates_for("curve", {}, ds, {"X1", "T"});
  ASSERT_EQ(untyped.matches.size(), 1u);
  EXPECT_EQ(untyped.matches[0].curve_name, "X1");
  // X1 is numeric, but once types are given the name list no longer counts, and Unknown is not
  // GammaRay.
  EXPECT_TRUE(binding_candidates_for("gr_curve", {T::GammaRay}, ds, {"X1"}).matches.empty());
  // Allowed types match by type alone, numeric or not.
  EXPECT_EQ(binding_candidates_for("u", {T::Unknown}, ds, {}).matches.size(), 1u);
  // Asking for Time outright does not lift the exclusion of Time curves.
  EXPECT_TRUE(binding_candidates_for("t", {T::Time}, ds, {"T"}).matches.empty());
}

TEST(ComputeCatalog, PairWithOneSideUnmatchedGivesOneReason) {
  // One pair specification must yield two separate candidates, so that each side can fail by
  // itself.
  const std::vector<ComputeInputSpec> specs = {
      CurvePairInputSpec{"vp_curve", {T::PVelocity}, "density_curve", {T::BulkDensity}}};
  const std::vector<CurveSemanticDescriptor> ds = {descriptor("VP", T::PVelocity)};
  const auto candidates = binding_candidates_for_input_specs(specs, ds, {"VP"});
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].parameter_name, "vp_curve");
  EXPECT_EQ(candidates[0].matches.size(), 1u);
  // The x delimiter is needed because the text holds a parenthesis followed by a quote, which
  // would end a plain raw string early.
  EXPECT_EQ(json::to_compact(availability_for_binding_candidates(candidates)),
            R"x({"Unavailable":{"reasons":["no compatible curve matches 'density_curve' (Bulk Density)"]}})x");
  // Several allowed types share one reason, joined by commas in the order given.
  const auto two_types = binding_candidates_for("p", {T::EffectivePorosity, T::NeutronPorosity}, {}, {});
  EXPECT_EQ(
      json::to_compact(availability_for_binding_candidates({two_types})),
      R"x({"Unavailable":{"reasons":["no compatible curve matches 'p' (Effective Porosity, Neutron Porosity)"]}})x");
  // With no candidates there is no unmatched input, hence no reason to refuse.
  EXPECT_EQ(json::to_compact(availability_for_binding_candidates({})), R"("Available")");
  EXPECT_TRUE(binding_candidates_for_input_specs({TrajectoryInputSpec{}, TopSetInputSpec{}}, ds, {}).empty());
}

TEST(ComputeCatalog, NoCurvesMakesEveryCurveInputUnavailable) {
  ComputeRegistry r;
  // This holds only while each log function has at least one curve input; one without would come
  // out Available and fail here.
  const auto catalog = r.catalog_for_log_asset({}, {});
  for (const auto& e : catalog.functions) {
    ASSERT_TRUE(std::holds_alternative<UnavailableCompute>(e.availability)) << e.metadata.id;
    // No descriptors means no candidate has a match, so reasons and candidates must be equal in
    // number.
    EXPECT_EQ(std::get<UnavailableCompute>(e.availability).reasons.size(), e.binding_candidates.size());
  }
}

TEST(ComputeCatalog, DescriptorFieldsAreCopiedButTheSource) {
  CurveSemanticDescriptor d = descriptor("EI", T::ElasticImpedance, "x");
  d.source = semantics::CurveSemanticSource::Computed;
  d.semantic_parameters = {{"incident_angle_deg", 30.0}};
  const auto c = binding_candidates_for("ei", {T::ElasticImpedance}, {d}, {});
  ASSERT_EQ(c.matches.size(), 1u);
  // The expected candidate has five values and none for the source. The numeric list is empty, so
  // the match comes from the type alone.
  EXPECT_EQ(c.matches[0], (CurveBindingCandidate{"EI", "EI_RAW", T::ElasticImpedance, "x", d.semantic_parameters}));
}

TEST(ComputeCatalog, RowFamilyCatalogs) {
  ComputeRegistry r;
  const struct {
    ComputeCatalog catalog;
    AssetSemanticFamily family;
    std::string spec;
    std::vector<std::string> ids;
  } cases[] = {
      {r.catalog_for_trajectory_asset(),
       AssetSemanticFamily::Trajectory,
       R"(["Trajectory"])",
       {"trajectory:smooth_inclination", "trajectory:normalize_azimuth"}},
      {r.catalog_for_top_set_asset(),
       AssetSemanticFamily::TopSet,
       R"(["TopSet"])",
       {"tops:sort_by_depth", "tops:fill_base_from_next_top"}},
      {r.catalog_for_pressure_asset(),
       AssetSemanticFamily::PressureObservation,
       R"(["PressureObservation"])",
       {"pressure:moving_average", "pressure:normalize_phase_labels"}},
      {r.catalog_for_drilling_asset(),
       AssetSemanticFamily::DrillingObservation,
       R"(["DrillingObservation"])",
       {"drilling:moving_average_value", "drilling:normalize_event_kind"}},
  };
  // The ids are compared as a whole list, so adding or reordering a row function means changing
  // the table above.
  for (const auto& c : cases) {
    EXPECT_EQ(c.catalog.asset_family, c.family);
    std::vector<std::string> got;
    for (const auto& e : c.catalog.functions) {
      got.push_back(e.metadata.id);
      EXPECT_EQ(json::to_compact(e.input_specs), c.spec);
      EXPECT_TRUE(e.binding_candidates.empty());
      EXPECT_TRUE(std::holds_alternative<AvailableCompute>(e.availability));
    }
    EXPECT_EQ(got, c.ids);
  }
  // Index 2 is the pressure case; moving the rows of the table would break the checks below.
  const std::string pressure = json::to_compact(cases[2].catalog);
  EXPECT_EQ(
      pressure.substr(0, 120),
      std::string(R"({"asset_family":"PressureObservation","functions":[{"metadata":{"id":"pressure:moving_average",)"
                  R"("provider":"pressure","name":"Smooth Pressure",)")
          .substr(0, 120));
  // Searching for adjoining keys also pins their order, and shows that a parameter is tagged with
  // its kind, here Number.
  EXPECT_NE(pressure.find(R"("input_specs":["PressureObservation"],"parameters":[{"Number":{"name":"window")"),
            std::string::npos);
  EXPECT_NE(pressure.find(R"("binding_candidates":[],"availability":"Available"})"), std::string::npos);
}

}  // namespace
}  // namespace quarvel_compute::registry
