#pragma once
// The catalog of the twenty seismic operators for one dataset, in the
// operator catalog format shared with the well compute operators. Only the
// dataset's layout matters: it decides availability and which signature is
// the dataset's own.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarvel_operators/catalog.hpp"
#include "quarvel_seismic/contracts/assets.hpp"
#include "quarvel_seismic/contracts/processing/gather.hpp"
#include "quarvel_seismic/contracts/processing/operator_documentation.hpp"
#include "quarvel_seismic/contracts/processing/operator_metadata.hpp"
#include "quarvel_seismic/contracts/processing/post_stack_neighborhood.hpp"
#include "quarvel_seismic/contracts/processing/subvolume.hpp"
#include "quarvel_seismic/contracts/processing/trace_local.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"

namespace quarvel_seismic::contracts::operator_catalog {

using quarvel_operators::CanonicalAssetKind;
using quarvel_operators::OperatorAvailability;
using quarvel_operators::OperatorCatalog;
using quarvel_operators::OperatorCatalogEntry;
using quarvel_operators::OperatorContractRef;
using quarvel_operators::OperatorDetail;
using quarvel_operators::OperatorFamily;
using quarvel_operators::OperatorParameterDoc;
using quarvel_operators::OperatorParameterSpec;
using quarvel_operators::OperatorParameterValueKind;
using quarvel_operators::OperatorPortSpec;
using quarvel_operators::OperatorSignature;
using processing::ProcessingLayoutCompatibility;

inline constexpr std::uint32_t kSeismicCatalogSchemaVersion = 2;
inline constexpr std::string_view kSeismicProvider = "quarvel";
inline constexpr std::string_view kSeismicContractSchemaId = "quarvel.seismic.operations.v1";

// The detail record of one seismic family; its position is the family's
// order among the seismic families.
using SeismicCatalogDetailRegistration =
    std::variant<quarvel_operators::TraceLocalProcessingDetail,
                 quarvel_operators::PostStackNeighborhoodProcessingDetail, quarvel_operators::SubvolumeProcessingDetail,
                 quarvel_operators::GatherProcessingDetail, quarvel_operators::SeismicAnalysisDetail>;

OperatorFamily family(const SeismicCatalogDetailRegistration& detail);
OperatorDetail into_detail(SeismicCatalogDetailRegistration detail);

// Everything register_seismic_operator makes an entry from; never serialized.
struct SeismicOperatorRegistration {
  SeismicCatalogDetailRegistration detail;
  std::string id;
  std::string name;
  std::string description;
  std::vector<std::string> tags;
  quarvel_operators::OperatorDocumentation documentation;
  std::vector<OperatorParameterDoc> parameter_docs;
  std::string group;
  std::string group_id;
  std::string request_contract_id;
  std::string response_contract_id;
  quarvel_operators::OperatorExecutionKind execution_kind = quarvel_operators::OperatorExecutionKind::Job;
  quarvel_operators::OperatorOutputLifecycle output_lifecycle =
      quarvel_operators::OperatorOutputLifecycle::DerivedAsset;
  quarvel_operators::OperatorStability stability = quarvel_operators::OperatorStability::Preview;
  ProcessingLayoutCompatibility layout_compatibility = ProcessingLayoutCompatibility::AnyTraceMatrix;
};

// The twelve trace-local, three post-stack neighbourhood, crop, three gather
// and velocity-scan entries, in that order, for any layout.
OperatorCatalog operator_catalog_for_trace_data(const SeismicTraceDataDescriptor& descriptor);

OperatorCatalogEntry register_seismic_operator(SeismicLayout layout, SeismicOperatorRegistration registration);

std::vector<OperatorCatalogEntry> trace_local_operator_entries(SeismicLayout layout);
std::vector<OperatorCatalogEntry> post_stack_neighborhood_operator_entries(SeismicLayout layout);
OperatorCatalogEntry subvolume_operator_entry(SeismicLayout layout);
std::vector<OperatorCatalogEntry> gather_operator_entries(SeismicLayout layout);
OperatorCatalogEntry velocity_scan_operator_entry(SeismicLayout layout);

// The operations whose catalog metadata the entries show, in catalog order.
std::vector<processing::TraceLocalProcessingOperation> trace_local_operator_prototypes();
std::vector<processing::PostStackNeighborhoodProcessingOperation> post_stack_neighborhood_operator_prototypes();
processing::SubvolumeCropOperation subvolume_operator_prototype();
std::vector<processing::GatherProcessingOperation> gather_operator_prototypes();

// One signature per supported asset kind; the dataset's own kind is
// labelled with the display name.
std::vector<OperatorSignature> operator_signatures_for_registration(std::string_view entry_id,
                                                                    std::string_view display_name,
                                                                    ProcessingLayoutCompatibility compatibility,
                                                                    OperatorFamily family, SeismicLayout layout,
                                                                    const std::vector<OperatorParameterDoc>& docs);

// The kinds of layout codes 0 to 9 that the compatibility supports.
std::vector<CanonicalAssetKind> supported_asset_kinds(ProcessingLayoutCompatibility compatibility);
OperatorAvailability availability_for_layout(ProcessingLayoutCompatibility compatibility, SeismicLayout layout);

std::vector<OperatorPortSpec> output_ports_for_family(OperatorFamily family, CanonicalAssetKind kind);
OperatorPortSpec asset_input_port(std::string name, std::string label, std::string description,
                                  CanonicalAssetKind kind);
OperatorPortSpec asset_output_port(std::string name, std::string label, std::string description,
                                   CanonicalAssetKind kind, std::string semantic_role);

std::vector<OperatorParameterSpec> operator_parameter_specs(std::string_view entry_id,
                                                            const std::vector<OperatorParameterDoc>& docs);
OperatorParameterValueKind parameter_value_kind(std::string_view value_kind);
OperatorContractRef contract_ref(std::string_view contract_id);

// "agc_rms" gives "Agc Rms": pieces between underscores, first character
// upper-cased, empty pieces dropped.
std::string title_case(std::string_view identifier);

// Identifier texts put the dimension after an underscore
// ("post_stack_3d_volume"), unlike the JSON names.
std::string_view canonical_asset_kind_id(CanonicalAssetKind kind);
std::string_view canonical_asset_kind_label(CanonicalAssetKind kind);
constexpr CanonicalAssetKind canonical_asset_kind_for_layout(SeismicLayout layout) {
  return assets::canonical_asset_kind_for_layout(layout);
}

// The planner hints of an operation's catalog metadata, as the identity
// code reads them.
quarvel_operators::ProcessingPlannerHintSummary trace_local_operator_planner_hints(
    const processing::TraceLocalProcessingOperation& op);
quarvel_operators::ProcessingPlannerHintSummary post_stack_neighborhood_operator_planner_hints(
    const processing::PostStackNeighborhoodProcessingOperation& op);
quarvel_operators::ProcessingPlannerHintSummary subvolume_operator_planner_hints(
    const processing::SubvolumeCropOperation& op);
quarvel_operators::ProcessingPlannerHintSummary gather_operator_planner_hints(
    const processing::GatherProcessingOperation& op);

}  // namespace quarvel_seismic::contracts::operator_catalog
