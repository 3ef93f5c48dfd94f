// The project's overlay on the seismic operator catalog.

#include "quarvel_project/project/seismic/operator_catalog.hpp"

#include <string>
#include <variant>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project_contracts/operator_contracts.hpp"
#include "quarvel_seismic/contracts/processing/operator_catalog.hpp"

namespace quarvel_project::project::inline seismic {

namespace ops = quarvel_operators;
using ops::OperatorFamily;
using project_contracts::project_compute_contract_ref;

namespace {

// Marked as not returning, so the switches that end in it need no value after their default case.
[[noreturn]] void not_a_seismic_family() {
  // A seismic catalog never holds a well compute family.
  throw quarvel_core::LasError::storage(
      "internal error: entered unreachable code: project seismic catalog overlays only apply to seismic operator "
      "families");
}

}  // namespace

// Each family has its own request document. The id is a view of a string literal and stays valid
// for the whole run.
std::string_view project_seismic_request_contract_id(OperatorFamily family) {
  switch (family) {
    case OperatorFamily::TraceLocalProcessing: return "project_run_trace_local_processing_request";
    case OperatorFamily::PostStackNeighborhoodProcessing:
      return "project_run_post_stack_neighborhood_processing_request";
    case OperatorFamily::SubvolumeProcessing: return "project_run_subvolume_processing_request";
    case OperatorFamily::GatherProcessing: return "project_run_gather_processing_request";
    case OperatorFamily::SeismicAnalysis: return "project_velocity_scan_request";
    default: not_a_seismic_family();
  }
}

// The four processing families share one result document, while analysis answers with its own scan
// response.
std::string_view project_seismic_response_contract_id(OperatorFamily family) {
  switch (family) {
    case OperatorFamily::TraceLocalProcessing:
    case OperatorFamily::PostStackNeighborhoodProcessing:
    case OperatorFamily::SubvolumeProcessing:
    case OperatorFamily::GatherProcessing: return "project_run_seismic_asset_result";
    case OperatorFamily::SeismicAnalysis: return "project_velocity_scan_response";
    default: not_a_seismic_family();
  }
}

void apply_project_seismic_detail_overlay(ops::OperatorCatalogEntry& entry) {
  std::visit(
      [](auto& detail) {
        using D = std::decay_t<decltype(detail)>;
        // The branch is chosen at compile time for each alternative of the detail. One that is not
        // listed, such as the analysis detail, matches no branch and stays as the engine made it.
        if constexpr (std::is_same_v<D, ops::TraceLocalProcessingDetail>)
          detail.preview_contract = project_compute_contract_ref("project_preview_trace_local_processing_request");
        else if constexpr (std::is_same_v<D, ops::PostStackNeighborhoodProcessingDetail>)
          detail.preview_contract =
              project_compute_contract_ref("project_preview_post_stack_neighborhood_processing_request");
        else if constexpr (std::is_same_v<D, ops::SubvolumeProcessingDetail>)
          detail.preview_contract = project_compute_contract_ref("project_preview_subvolume_processing_request");
        else if constexpr (std::is_same_v<D, ops::GatherProcessingDetail>)
          detail.preview_contract = project_compute_contract_ref("project_preview_gather_processing_request");
      },
      entry.detail);
}

void apply_project_seismic_availability_overlay(ops::OperatorCatalogEntry& entry,
                                                const SeismicAssetMetadata& metadata) {
  // Both conditions must hold for a change: a trace-local entry on a volume, or a gather entry on
  // a prestack store, keeps the engine's availability.
  if (entry.family != OperatorFamily::TraceLocalProcessing || !metadata.store.is_prestack()) return;
  // Replaces the whole value and does not add to it: an entry already unavailable for reasons "a"
  // and "b" ends with this one reason.
  entry.availability = ops::OperatorUnavailable{{std::string(kTraceLocalOnGathersReason)}};
}

ops::OperatorCatalog project_seismic_operator_catalog(const SeismicAssetMetadata& metadata) {
  // The engine's catalog is taken by value and edited in place, so order, ids and all fields not
  // touched by the loop remain the engine's.
  ops::OperatorCatalog catalog =
      quarvel_seismic::contracts::operator_catalog::operator_catalog_for_trace_data(metadata.trace_data_descriptor);
  for (auto& entry : catalog.operators) {
    // Throws for a family outside the five, in which case the caller gets no catalog at all, not a
    // partly rewritten one.
    entry.request_contract = project_compute_contract_ref(project_seismic_request_contract_id(entry.family));
    entry.response_contract = project_compute_contract_ref(project_seismic_response_contract_id(entry.family));
    apply_project_seismic_detail_overlay(entry);
    apply_project_seismic_availability_overlay(entry, metadata);
  }
  return catalog;
}

}  // namespace quarvel_project::project::inline seismic
