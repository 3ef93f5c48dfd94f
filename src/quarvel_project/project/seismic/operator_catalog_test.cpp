/*
 * Compares the project's operator catalog with the engine's catalog for the same store, entry by
 * entry, on a volume and on a gather store. A table gives the expected contract names for each
 * family, and whatever the overlay should leave alone is checked by putting the engine's values
 * back into a copy and comparing whole entries. Further tests cover an entry that was already
 * unavailable, the error for well families, and the catalog obtained through a project's imported
 * asset.
 */
#include "quarvel_project/project/seismic/operator_catalog.hpp"

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/compute/compute_catalogs.hpp"
#include "quarvel_project/project/seismic/seismic_assets_test_support.hpp"
#include "quarvel_seismic/contracts/processing/operator_catalog.hpp"

namespace quarvel_project::project {
namespace {

namespace ops = quarvel_operators;
using ops::OperatorFamily;
using testing::scratch_dir;

// Gives a pointer into the detail passed in, so that detail must outlive its use. Null means that
// the alternative held has no preview contract.
const ops::OperatorContractRef* preview_of(const ops::OperatorDetail& detail) {
  return std::visit(
      [](const auto& d) -> const ops::OperatorContractRef* {
        // Asks whether the type has the member, so the test does not repeat the list of detail
        // types that the overlay names.
        if constexpr (requires { d.preview_contract; }) return &d.preview_contract;
        else return nullptr;
      },
      detail);
}

struct Expected {
  OperatorFamily family;
  const char* request;
  const char* response;
  const char* preview;  // null: the detail is left as it was
};

const Expected kTable[] = {
    {OperatorFamily::TraceLocalProcessing, "project_run_trace_local_processing_request",
     "project_run_seismic_asset_result", "project_preview_trace_local_processing_request"},
    {OperatorFamily::PostStackNeighborhoodProcessing, "project_run_post_stack_neighborhood_processing_request",
     "project_run_seismic_asset_result", "project_preview_post_stack_neighborhood_processing_request"},
    {OperatorFamily::SubvolumeProcessing, "project_run_subvolume_processing_request",
     "project_run_seismic_asset_result", "project_preview_subvolume_processing_request"},
    {OperatorFamily::GatherProcessing, "project_run_gather_processing_request", "project_run_seismic_asset_result",
     "project_preview_gather_processing_request"},
    {OperatorFamily::SeismicAnalysis, "project_velocity_scan_request", "project_velocity_scan_response", nullptr},
};

const Expected& expected_for(OperatorFamily f) {
  for (const auto& e : kTable)
    if (e.family == f) return e;
  // Throws because the function must return a reference and so cannot use a fatal assertion. A
  // family missing from the table ends the test with an exception.
  throw std::logic_error("family outside the table");
}

void check_catalog(const SeismicAssetMetadata& metadata, bool gathers) {
  // The baseline is built from the same descriptor that the project's catalog starts from, so any
  // difference comes from the overlay.
  const auto engine =
      quarvel_seismic::contracts::operator_catalog::operator_catalog_for_trace_data(metadata.trace_data_descriptor);
  const auto catalog = project_seismic_operator_catalog(metadata);
  EXPECT_EQ(catalog.schema_version, engine.schema_version);
  EXPECT_EQ(catalog.subject_kind, engine.subject_kind);
  // Fatal, because the loop indexes both lists with the same position.
  ASSERT_EQ(catalog.operators.size(), engine.operators.size());
  std::set<OperatorFamily> seen;
  for (std::size_t i = 0; i < catalog.operators.size(); ++i) {
    const auto& got = catalog.operators[i];
    const auto& was = engine.operators[i];
    EXPECT_EQ(got.id, was.id);
    seen.insert(got.family);
    const auto& want = expected_for(got.family);
    EXPECT_EQ(got.request_contract, (ops::OperatorContractRef{"quarvel.project.compute.v1", want.request})) << got.id;
    EXPECT_EQ(got.response_contract, (ops::OperatorContractRef{"quarvel.project.compute.v1", want.response}));
    if (want.preview) {
      // Fatal, because the next line dereferences the pointer.
      ASSERT_NE(preview_of(got.detail), nullptr);
      EXPECT_EQ(*preview_of(got.detail), (ops::OperatorContractRef{"quarvel.project.compute.v1", want.preview}));
    } else {
      EXPECT_EQ(got.detail, was.detail);
    }
    // Everything but the contracts, the detail and (for trace-local entries
    // on gathers) the availability is the engine's.
    auto same = got;
    // The overlaid fields are set back to the engine's values one at a time; the comparison at the
    // end then covers every other field, including ones added later.
    same.request_contract = was.request_contract;
    same.response_contract = was.response_contract;
    same.detail = was.detail;
    // On volumes the availability is not set back, so the final comparison also proves that it was
    // left alone there.
    if (gathers && got.family == OperatorFamily::TraceLocalProcessing) {
      EXPECT_EQ(got.availability,
                ops::OperatorAvailability(ops::OperatorUnavailable{{std::string(kTraceLocalOnGathersReason)}}));
      same.availability = was.availability;
    }
    EXPECT_EQ(same, was) << got.id;
  }
  // Both store kinds must list all five families. On gathers the trace-local operators are thus
  // marked unavailable, not dropped.
  EXPECT_EQ(seen.size(), 5u);
}

TEST(ProjectSeismicOperatorCatalog, VolumeAndGatherAssets) {
  auto dir = scratch_dir();
  testing::write_volume_store(dir / "cube.qmvol", 3, 3, 10);
  testing::write_gather_store(dir / "g.qmgath", 2, 2, 3, 8);
  check_catalog(describe_project_seismic_store(dir / "cube.qmvol"), false);
  check_catalog(describe_project_seismic_store(dir / "g.qmgath"), true);
  // The trace-local overlay follows the store kind alone, whatever it was.
  auto gathers = describe_project_seismic_store(dir / "g.qmgath");
  ops::OperatorCatalogEntry entry;
  entry.family = OperatorFamily::TraceLocalProcessing;
  // Starts with two reasons of its own, to show that they are replaced and not kept beside the new
  // one.
  entry.availability = ops::OperatorUnavailable{{"a", "b"}};
  apply_project_seismic_availability_overlay(entry, gathers);
  EXPECT_EQ(entry.availability,
            ops::OperatorAvailability(ops::OperatorUnavailable{{std::string(kTraceLocalOnGathersReason)}}));
}

TEST(ProjectSeismicOperatorCatalog, WellFamiliesAreAnInternalError) {
  const std::string message =
      "Storage error: internal error: entered unreachable code: project seismic catalog overlays only apply to "
      "seismic operator families";
  // The request and the response lookup each have their own default case, so both are called for
  // each well family.
  for (auto f : {OperatorFamily::LogCompute, OperatorFamily::DrillingCompute}) {
    EXPECT_EQ(testing::error_text([&] { project_seismic_request_contract_id(f); }), message);
    EXPECT_EQ(testing::error_text([&] { project_seismic_response_contract_id(f); }), message);
  }
}

TEST(ProjectSeismicOperatorCatalog, TheProjectRoadReadsThePackageMetadata) {
  auto dir = scratch_dir();
  auto project = QuarvelProject::create(dir / "p");
  testing::write_gather_store(dir / "g.qmgath", 2, 2, 3, 8);
  auto r = import_seismic_trace_data_store(project, dir / "g.qmgath", testing::well_binding(), std::nullopt);
  // The lookup by asset id must equal the overlay applied to the metadata read from the published
  // package.
  EXPECT_EQ(list_operator_catalog(project, r.asset.id),
            project_seismic_operator_catalog(read_seismic_asset_metadata(r.asset.package_path)));
}

}  // namespace
}  // namespace quarvel_project::project
