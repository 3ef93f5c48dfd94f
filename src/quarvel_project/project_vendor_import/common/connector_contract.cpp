/*
 * Holds fixed tables saying what each vendor connector can do, and converts them into response
 * documents. Small lookup functions pick a table by vendor and return a span over it without
 * copying. The two response builders walk those spans and copy the contents into owned strings and
 * vectors, while bridge_capability_for_object searches the same tables by object identifier.
 * Nothing here changes at run time, so the calls need no set-up and no order.
 */
#include "quarvel_project/project_vendor_import/common/connector_contract.hpp"

#include <array>

namespace quarvel_project::project_vendor_import {

namespace {

using Phase = VendorProjectConnectorPhase;
using Boundary = VendorProjectConnectorIsolationBoundary;
using Format = VendorProjectBridgeFormat;
using Requirement = VendorProjectBridgeRuntimeRequirement;
using Guarantee = VendorProjectConnectorProvenanceGuarantee;

// The tables below refer to these arrays through spans, which own nothing. Namespace-scope
// constants live as long as the program, so the spans stay valid wherever they are handed.
constexpr std::string_view kOdDiscovery[] = {
    "Discovery is file-system metadata driven and does not require a vendor runtime."};
constexpr std::string_view kOdPlanning[] = {
    "Planning resolves canonical targets, bridge requests, CRS decisions, and warnings before import."};
constexpr std::string_view kOdProbe[] = {
    "Runtime probing executes the vendor-supported ODBind surface out of process."};
constexpr std::string_view kOdPreparation[] = {
    "Bridge preparation materializes parameter files and command lines inside Quarvel."};
constexpr std::string_view kOdExecution[] = {
    "Bridge execution is runtime-dependent and should run in an isolated vendor worker environment."};
constexpr std::string_view kOdCommit[] = {
    "Canonical commit remains inside Quarvel and records provenance from vendor discovery and bridge outputs."};
constexpr std::string_view kPetrelDiscovery[] = {
    "Discovery parses a Petrel export-bundle folder in process and previews wells, logs, trajectories, tops, "
    "checkshots, and horizon point exports."};
constexpr std::string_view kPetrelPlanning[] = {
    "Planning resolves export-bundle object selection, single-well commit boundaries, and geospatial gating."};
constexpr std::string_view kPetrelCommit[] = {
    "Phase one canonical commit supports Petrel LAS logs, .dev trajectories, tops exports, and checkshot exports "
    "for one selected well per request.",
    "Horizon point exports currently preserve as raw source bundles until their survey/grid-aware canonical "
    "mappings and policies are finalized."};

// Phases appear in the order they are reported. The probe and the bridge execution are the two
// marked OutOfProcess; preparing a bridge stays in process because it only writes parameter files
// and command lines.
constexpr VendorProjectConnectorPhaseDefinition kOpendtectPhases[] = {
    {Phase::Discovery, Boundary::InProcess, kOdDiscovery},
    {Phase::Planning, Boundary::InProcess, kOdPlanning},
    {Phase::RuntimeProbe, Boundary::OutOfProcess, kOdProbe},
    {Phase::BridgePreparation, Boundary::InProcess, kOdPreparation},
    {Phase::BridgeExecution, Boundary::OutOfProcess, kOdExecution},
    {Phase::CanonicalCommit, Boundary::InProcess, kOdCommit},
};
// Has three phases where the table above has six: the probe and both bridge phases are left out,
// in line with the empty capability and runtime lists returned for this vendor.
constexpr VendorProjectConnectorPhaseDefinition kPetrelPhases[] = {
    {Phase::Discovery, Boundary::InProcess, kPetrelDiscovery},
    {Phase::Planning, Boundary::InProcess, kPetrelPlanning},
    {Phase::CanonicalCommit, Boundary::InProcess, kPetrelCommit},
};

// The colon is part of the prefix, so an identifier must have the whole kind before it to match.
constexpr std::string_view kCbvsPrefixes[] = {"seismic-cbvs:"};
constexpr Format kCbvsAccepted[] = {Format::Segy, Format::QmvolStore, Format::ZarrStore, Format::OpenVdsStore};
// A subset of the accepted formats: the other three can be taken as a bridge's output but are not
// listed for automatic execution.
constexpr Format kCbvsAutomatic[] = {Format::Segy};
constexpr Requirement kCbvsRequirements[] = {Requirement::VendorBatchExecutable, Requirement::VendorProjectDataRoot};
constexpr std::string_view kCbvsNotes[] = {
    "Phase-one canonical import can consume a bridge-exported SEG-Y companion immediately.",
    "A future native bridge may emit qmvol directly and skip the extra ingest step."};

// The initialisers are positional: five spans first, then the recommended format and the bridge
// kind. Accepted and automatic formats have the same element type, so swapping those two would
// still compile.
constexpr VendorProjectBridgeCapabilityDefinition kOpendtectCapabilities[] = {
    {kCbvsPrefixes, kCbvsAccepted, kCbvsAutomatic, kCbvsRequirements, kCbvsNotes, Format::Segy,
     VendorProjectBridgeKind::OpendtectCbvsVolumeExport},
};

constexpr VendorProjectRuntimeKind kOpendtectRuntimes[] = {VendorProjectRuntimeKind::OpendtectOdbind};

constexpr Guarantee kOpendtectGuarantees[] = {Guarantee::VendorObjectId, Guarantee::SourcePath,
                                              Guarantee::BridgeArtifactPath, Guarantee::RuntimeIssue,
                                              Guarantee::CoordinateReferenceDecision};
// Leaves out BridgeArtifactPath and RuntimeIssue, since this connector lists neither a bridge nor
// a runtime.
constexpr Guarantee kPetrelGuarantees[] = {Guarantee::VendorObjectId, Guarantee::SourcePath,
                                           Guarantee::CoordinateReferenceDecision};

constexpr std::string_view kOpendtectNotes[] = {
    "Vendor import is modeled as phased discovery, planning, runtime validation, extraction, and canonical commit.",
    "Bridge execution remains capability-gated because real ODBind and batch extraction behavior is "
    "runtime-dependent."};
constexpr std::string_view kPetrelNotes[] = {
    "Phase one targets Petrel export bundles and future plugin-emitted export contracts, not private native "
    "project internals.",
    "Petrel canonical commit is available for single-well logs, trajectories, tops, and checkshots; horizon point "
    "exports preserve as raw source bundles, and runtime probe and bridge execution remain unimplemented."};

// The single test on which every vendor lookup below branches.
bool is_opendtect(VendorProjectImportVendor vendor) { return vendor == VendorProjectImportVendor::Opendtect; }

// T is deduced from a span, so callers pass a span and not a bare array, for which deduction would
// fail. The vector owns its elements and does not depend on the table.
template <typename T>
std::vector<T> copy_of(std::span<const T> items) {
  return {items.begin(), items.end()};
}

// Building a string from a string_view is an explicit conversion, so copy_of, which keeps the
// element type, cannot do this. The vector's range constructor makes each string directly.
std::vector<std::string> texts_of(std::span<const std::string_view> items) { return {items.begin(), items.end()}; }

}  // namespace

// A vendor other than Opendtect gets the Petrel table, so a further vendor needs its own branch
// here and in the lookups below.
std::span<const VendorProjectConnectorPhaseDefinition> connector_phase_definitions(VendorProjectImportVendor vendor) {
  if (is_opendtect(vendor)) return kOpendtectPhases;
  return kPetrelPhases;
}

std::span<const VendorProjectBridgeCapabilityDefinition> bridge_capability_definitions(
    VendorProjectImportVendor vendor) {
  if (is_opendtect(vendor)) return kOpendtectCapabilities;
  // An empty span means no bridges. Callers loop over it zero times and need no separate test.
  return {};
}

std::span<const VendorProjectRuntimeKind> supported_runtime_kinds(VendorProjectImportVendor vendor) {
  if (is_opendtect(vendor)) return kOpendtectRuntimes;
  return {};
}

// The fallback is the shorter Petrel list, not an empty one, unlike the capability and runtime
// lookups above.
std::span<const VendorProjectConnectorProvenanceGuarantee> connector_provenance_guarantees(
    VendorProjectImportVendor vendor) {
  if (is_opendtect(vendor)) return kOpendtectGuarantees;
  return kPetrelGuarantees;
}

std::span<const std::string_view> connector_notes(VendorProjectImportVendor vendor) {
  if (is_opendtect(vendor)) return kOpendtectNotes;
  return kPetrelNotes;
}

VendorProjectConnectorPhaseSupport public_connector_phase(const VendorProjectConnectorPhaseDefinition& definition) {
  return {definition.phase, definition.isolation_boundary, texts_of(definition.notes)};
}

// The result is filled by position in a different order from the table entry: kind first,
// recommended format third. Match it to the members of the public type, not to
// kOpendtectCapabilities.
VendorProjectBridgeCapability public_bridge_capability(const VendorProjectBridgeCapabilityDefinition& definition) {
  return {definition.bridge_kind,
          texts_of(definition.vendor_object_prefixes),
          definition.recommended_output_format,
          copy_of(definition.accepted_output_formats),
          copy_of(definition.automatic_execution_formats),
          copy_of(definition.runtime_requirements),
          texts_of(definition.notes)};
}

// Gathers all five lookups into one document, keeping table order in each list. For Opendtect that
// gives six phases, one runtime, one capability, five guarantees and two notes; for Petrel three
// phases, no runtimes or capabilities, three guarantees and two notes.
VendorProjectConnectorContractResponse vendor_project_connector_contract(VendorProjectImportVendor vendor) {
  VendorProjectConnectorContractResponse response;
  response.vendor = vendor;
  for (const auto& phase : connector_phase_definitions(vendor))
    response.phases.push_back(public_connector_phase(phase));
  response.supported_runtime_kinds = copy_of(supported_runtime_kinds(vendor));
  for (const auto& capability : bridge_capability_definitions(vendor))
    response.bridge_capabilities.push_back(public_bridge_capability(capability));
  response.provenance_guarantees = copy_of(connector_provenance_guarantees(vendor));
  response.notes = texts_of(connector_notes(vendor));
  return response;
}

// Returns the same capability entries as the full contract, for callers that need only those. The
// vendor is set even when the list stays empty.
VendorProjectBridgeCapabilitiesResponse vendor_project_bridge_capabilities(VendorProjectImportVendor vendor) {
  VendorProjectBridgeCapabilitiesResponse response;
  response.vendor = vendor;
  for (const auto& capability : bridge_capability_definitions(vendor))
    response.capabilities.push_back(public_bridge_capability(capability));
  return response;
}

// Finds the bridge for an object by the start of its identifier, in table order, and gives nullptr
// when none fits. The comparison is case-sensitive: seismic-cbvs:12 matches, seismic-cbvs without
// the colon does not.
const VendorProjectBridgeCapabilityDefinition* bridge_capability_for_object(VendorProjectImportVendor vendor,
                                                                            const VendorProjectObjectPreview& object) {
  // The loop variable must stay a reference, because its address is returned. It then points into
  // the constant table and outlives the call, whereas a copy would be gone on return.
  for (const auto& capability : bridge_capability_definitions(vendor))
    for (std::string_view prefix : capability.vendor_object_prefixes)
      if (std::string_view(object.vendor_object_id).starts_with(prefix)) return &capability;
  // Also the result for each object of a vendor without capabilities, so callers must test the
  // pointer before using it.
  return nullptr;
}

}  // namespace quarvel_project::project_vendor_import
