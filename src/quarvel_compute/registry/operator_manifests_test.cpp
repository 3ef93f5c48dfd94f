// The built-in operator package built from the registry.

#include "quarvel_compute/registry/operator_manifests.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "quarvel_compute/registry/registry.hpp"

namespace quarvel_compute::registry {
namespace {

namespace json = quarvel_platform::json;
using operators::OperatorOutputLifecycle;
using operators::OperatorStability;

// Pins the package's identity and its layout: log operators at 0 to 19, then two each for
// trajectory (20, 21), top sets (22, 23), pressure (24, 25) and drilling (26, 27). Adding or
// removing a function moves these indices, and with them the counts and tables below.
TEST(BuiltInOperatorPackage, PackageAndOperators) {
  ComputeRegistry r;
  const auto m = r.built_in_operator_package_manifest();
  // Two builds must be equal, so nothing in the package may vary from call to call.
  EXPECT_EQ(m, r.built_in_operator_package_manifest());
  EXPECT_EQ(m.schema_version, 1u);
  EXPECT_EQ(m.package_name, "quarvel-builtins");
  EXPECT_EQ(m.package_version, "0.1.0");
  EXPECT_EQ(m.provider, "quarvel");
  EXPECT_EQ(m.runtime, operators::OperatorRuntimeKind::Host);
  EXPECT_EQ(m.compatibility.quarvel_api, "0.1.0");
  EXPECT_FALSE(m.entrypoint.has_value());
  ASSERT_EQ(m.operators.size(), 28u);
  // The first log operator, the first row operator and the last of all fix the order of the
  // families without listing every id.
  EXPECT_EQ(m.operators[0].id, "core:moving_average");
  EXPECT_EQ(m.operators[20].id, "trajectory:smooth_inclination");
  EXPECT_EQ(m.operators[27].id, "drilling:normalize_event_kind");
  std::set<std::string> ids;
  for (const auto& op : m.operators) {
    ids.insert(op.id);
    EXPECT_EQ(op.output_lifecycle, OperatorOutputLifecycle::DerivedAsset) << op.id;
    EXPECT_EQ(op.stability, OperatorStability::Preview) << op.id;
    EXPECT_TRUE(op.deterministic) << op.id;
    // No built-in function works on this family, so an operator carrying it would have been given
    // the wrong one.
    EXPECT_NE(op.asset_family, AssetSemanticFamily::WellMarkerSet) << op.id;
  }
  // The set drops repeats, so 28 ids for 28 operators means that none occurs twice.
  EXPECT_EQ(ids.size(), 28u);
  EXPECT_NO_THROW(m.validate());

  // Log operators take the function's own parts, row operators their family's unit input.
  for (std::size_t i = 0; i < r.log_functions().size(); ++i) {
    // The same index serves both lists because the package starts with the log functions in
    // registry order.
    const auto& f = *r.log_functions()[i];
    const auto& op = m.operators[i];
    EXPECT_EQ(op.asset_family, AssetSemanticFamily::Log);
    EXPECT_EQ(op.id, f.metadata().id);
    EXPECT_EQ(op.tags, f.metadata().tags);
    EXPECT_EQ(op.input_specs, f.input_specs());
    EXPECT_EQ(op.parameters, f.parameters());
  }
  // Ties each row operator's index to its family and the one input specification expected of it.
  const struct {
    std::size_t index;
    AssetSemanticFamily family;
    ComputeInputSpec spec;
  } rows[] = {
      {20, AssetSemanticFamily::Trajectory, TrajectoryInputSpec{}},
      {21, AssetSemanticFamily::Trajectory, TrajectoryInputSpec{}},
      {22, AssetSemanticFamily::TopSet, TopSetInputSpec{}},
      {23, AssetSemanticFamily::TopSet, TopSetInputSpec{}},
      {24, AssetSemanticFamily::PressureObservation, PressureObservationInputSpec{}},
      {25, AssetSemanticFamily::PressureObservation, PressureObservationInputSpec{}},
      {26, AssetSemanticFamily::DrillingObservation, DrillingObservationInputSpec{}},
      {27, AssetSemanticFamily::DrillingObservation, DrillingObservationInputSpec{}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(m.operators[row.index].asset_family, row.family) << row.index;
    EXPECT_EQ(m.operators[row.index].input_specs, std::vector<ComputeInputSpec>{row.spec}) << row.index;
  }
  // The exact text fixes key order and spelling, which comparing fields would miss: the lifecycle
  // is written as "derived_asset", the stability as "preview", and a specification without fields
  // as the bare string "TopSet" inside the list.
  EXPECT_EQ(json::to_compact(m.operators[22]),
            R"({"id":"tops:sort_by_depth","provider":"tops","name":"Sort Tops by Depth","asset_family":"TopSet",)"
            R"("category":"Interpretation","description":"Sort top markers by ascending top depth.",)"
            R"("default_output_mnemonic":"tops_sort_by_depth","output_curve_type":"Computed","input_specs":["TopSet"],)"
            R"("parameters":[],"output_lifecycle":"derived_asset","deterministic":true,"stability":"preview",)"
            R"("tags":["tops","ordering"]})");
}

TEST(BuiltInOperatorPackage, CatalogEntriesOfOperators) {
  ComputeRegistry r;
  const auto m = r.built_in_operator_package_manifest();
  // A log with a single gamma ray curve, listed both as a descriptor and by name among the numeric
  // curves.
  const operators::LogCatalogContext context{
      {CurveSemanticDescriptor{"GR", "GR", "gAPI", CurveSemanticType::GammaRay, {}, {}}}, {"GR"}};
  // A trajectory operator given a log context binds nothing and is available.
  const auto trajectory = r.catalog_entry_for_operator_manifest(m.operators[20], &context);
  EXPECT_TRUE(trajectory.binding_candidates.empty());
  EXPECT_EQ(json::to_compact(trajectory.availability), R"("Available")");
  // A built-in log operator's entry equals the registry's own catalog entry.
  const auto catalog = r.catalog_for_log_asset(context.descriptors, context.numeric_curve_names);
  // The catalogue lists log functions only, and its entry i belongs to operator i; the loop
  // therefore stops before the row operators.
  for (std::size_t i = 0; i < catalog.functions.size(); ++i)
    EXPECT_EQ(r.catalog_entry_for_operator_manifest(m.operators[i], &context), catalog.functions[i])
        << m.operators[i].id;
}

}  // namespace
}  // namespace quarvel_compute::registry
