/*
 * Holds connector data in two shapes: Definition structs whose spans view constant tables, and
 * owning records with strings and vectors that can be written as JSON. A vendor value selects the
 * tables, the public_ functions take one definition and return its owning record, and the two
 * Response types gather such records under a schema version and a vendor. Each json_enum and
 * json_record overload ties a type to its wire names, so those spellings are part of the published
 * documents. The prefix lookup skips the records and hands back a pointer to a definition.
 */
#pragma once
// The static connector tables of each vendor (phases and where they run,
// runtimes, bridges, provenance, notes), the two documents that publish
// them, and the bridge capability lookup by object id prefix, the one part of
// the tables that drives behaviour elsewhere.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project_vendor_import/common/bridge_documents.hpp"
#include "quarvel_project/project_vendor_import/common/runtime_probe_documents.hpp"
#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

namespace quarvel_project::project_vendor_import {

// Enumerator order matters, because the name list in json_enum below follows it position by
// position.
enum class VendorProjectConnectorPhase {
  Discovery,
  Planning,
  RuntimeProbe,
  BridgePreparation,
  BridgeExecution,
  CanonicalCommit,
};

// The pointer parameter has no name and is never read; it only lets overload resolution pick this
// function by type. A phase inserted in the middle needs its name inserted at the same place, or
// the phases after it are written under the wrong names.
constexpr auto json_enum(VendorProjectConnectorPhase*) {
  return quarvel_platform::json::enum_names<VendorProjectConnectorPhase>(
      "VendorProjectConnectorPhase",
      {"discovery", "planning", "runtime_probe", "bridge_preparation", "bridge_execution", "canonical_commit"});
}

enum class VendorProjectConnectorIsolationBoundary { InProcess, OutOfProcess, Hybrid };

// Same positional pairing as for the phases: the third enumerator, Hybrid, is written as "hybrid".
constexpr auto json_enum(VendorProjectConnectorIsolationBoundary*) {
  return quarvel_platform::json::enum_names<VendorProjectConnectorIsolationBoundary>(
      "VendorProjectConnectorIsolationBoundary", {"in_process", "out_of_process", "hybrid"});
}

enum class VendorProjectConnectorProvenanceGuarantee {
  VendorObjectId,
  SourcePath,
  BridgeArtifactPath,
  RuntimeIssue,
  CoordinateReferenceDecision,
};

// These five strings appear in the contract document, so renaming an enumerator is harmless while
// changing a string changes the published output.
constexpr auto json_enum(VendorProjectConnectorProvenanceGuarantee*) {
  return quarvel_platform::json::enum_names<VendorProjectConnectorProvenanceGuarantee>(
      "VendorProjectConnectorProvenanceGuarantee",
      {"vendor_object_id", "source_path", "bridge_artifact_path", "runtime_issue", "coordinate_reference_decision"});
}

// Static records, constant for the life of the process.
struct VendorProjectConnectorPhaseDefinition {
  VendorProjectConnectorPhase phase;
  VendorProjectConnectorIsolationBoundary isolation_boundary;
  // A span owns nothing, so the array behind it must have static storage; a span over a temporary
  // list would dangle as soon as the table was built.
  std::span<const std::string_view> notes;
};

struct VendorProjectBridgeCapabilityDefinition {
  // Compared with the start of an object id, case included: "seismic-cbvs:" would fit
  // "seismic-cbvs:x" but not "Seismic-CBVS:x".
  std::span<const std::string_view> vendor_object_prefixes;
  std::span<const VendorProjectBridgeFormat> accepted_output_formats;
  std::span<const VendorProjectBridgeFormat> automatic_execution_formats;
  std::span<const VendorProjectBridgeRuntimeRequirement> runtime_requirements;
  std::span<const std::string_view> notes;
  // There is no default here, so each table entry should name a format; one left out of a braced
  // initializer becomes the enumerator with value zero.
  VendorProjectBridgeFormat recommended_output_format;
  // The default lets a braced entry stop before this member. A table for another kind of bridge
  // has to set it, or its entry is taken for a CBVS volume export.
  VendorProjectBridgeKind bridge_kind = VendorProjectBridgeKind::OpendtectCbvsVolumeExport;
};

// Owning counterpart of the phase definition: the notes are strings of its own, so it can be
// moved, changed or kept without regard to the tables.
struct VendorProjectConnectorPhaseSupport {
  VendorProjectConnectorPhase phase = VendorProjectConnectorPhase::Discovery;
  VendorProjectConnectorIsolationBoundary isolation_boundary = VendorProjectConnectorIsolationBoundary::InProcess;
  std::vector<std::string> notes;
};

// Keys are camelCase while members are snake_case, and fields are written in the order listed
// here, so reordering them changes the bytes of the document.
constexpr auto json_record(VendorProjectConnectorPhaseSupport*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectConnectorPhaseSupport;
  return record<R>("VendorProjectConnectorPhaseSupport", field("phase", &R::phase),
                   field("isolationBoundary", &R::isolation_boundary), field("notes", &R::notes));
}

// Owning counterpart of the bridge definition, with the members in the order in which the document
// writes them rather than the order of the table struct.
struct VendorProjectBridgeCapability {
  VendorProjectBridgeKind bridge_kind = VendorProjectBridgeKind::OpendtectCbvsVolumeExport;
  std::vector<std::string> supported_vendor_object_prefixes;
  VendorProjectBridgeFormat recommended_output_format = VendorProjectBridgeFormat::Segy;
  std::vector<VendorProjectBridgeFormat> accepted_output_formats;
  std::vector<VendorProjectBridgeFormat> automatic_execution_formats;
  std::vector<VendorProjectBridgeRuntimeRequirement> runtime_requirements;
  std::vector<std::string> notes;
};

constexpr auto json_record(VendorProjectBridgeCapability*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectBridgeCapability;
  // The prefixes are published under the longer key "supportedVendorObjectPrefixes", which the
  // table member vendor_object_prefixes does not show.
  return record<R>("VendorProjectBridgeCapability", field("bridgeKind", &R::bridge_kind),
                   field("supportedVendorObjectPrefixes", &R::supported_vendor_object_prefixes),
                   field("recommendedOutputFormat", &R::recommended_output_format),
                   field("acceptedOutputFormats", &R::accepted_output_formats),
                   field("automaticExecutionFormats", &R::automatic_execution_formats),
                   field("runtimeRequirements", &R::runtime_requirements), field("notes", &R::notes));
}

struct VendorProjectConnectorContractResponse {
  std::uint32_t schema_version = 1;
  // Only a starting value: a response built without setting it would present itself as Petrel's.
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Petrel;
  std::vector<VendorProjectConnectorPhaseSupport> phases;
  std::vector<VendorProjectRuntimeKind> supported_runtime_kinds;
  std::vector<VendorProjectBridgeCapability> bridge_capabilities;
  std::vector<VendorProjectConnectorProvenanceGuarantee> provenance_guarantees;
  std::vector<std::string> notes;
};

constexpr auto json_record(VendorProjectConnectorContractResponse*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectConnectorContractResponse;
  return record<R>("VendorProjectConnectorContractResponse", field("schemaVersion", &R::schema_version),
                   field("vendor", &R::vendor), field("phases", &R::phases),
                   field("supportedRuntimeKinds", &R::supported_runtime_kinds),
                   field("bridgeCapabilities", &R::bridge_capabilities),
                   field("provenanceGuarantees", &R::provenance_guarantees), field("notes", &R::notes));
}

// Carries just the bridge part of the contract; the same capability record is used in both
// documents, so a change to it shows up in both.
struct VendorProjectBridgeCapabilitiesResponse {
  std::uint32_t schema_version = 1;
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Petrel;
  std::vector<VendorProjectBridgeCapability> capabilities;
};

constexpr auto json_record(VendorProjectBridgeCapabilitiesResponse*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectBridgeCapabilitiesResponse;
  return record<R>("VendorProjectBridgeCapabilitiesResponse", field("schemaVersion", &R::schema_version),
                   field("vendor", &R::vendor), field("capabilities", &R::capabilities));
}

// The vendor's constant tables, not copied.
std::span<const VendorProjectConnectorPhaseDefinition> connector_phase_definitions(VendorProjectImportVendor vendor);
// The lookup below returns the address of an element of this table, so the elements must keep
// their place in memory.
std::span<const VendorProjectBridgeCapabilityDefinition> bridge_capability_definitions(
    VendorProjectImportVendor vendor);
std::span<const VendorProjectRuntimeKind> supported_runtime_kinds(VendorProjectImportVendor vendor);
std::span<const VendorProjectConnectorProvenanceGuarantee> connector_provenance_guarantees(
    VendorProjectImportVendor vendor);
std::span<const std::string_view> connector_notes(VendorProjectImportVendor vendor);

VendorProjectConnectorPhaseSupport public_connector_phase(const VendorProjectConnectorPhaseDefinition& definition);
// Takes a definition by reference and returns a record that shares no storage with it, since
// strings and vectors hold their own elements.
VendorProjectBridgeCapability public_bridge_capability(const VendorProjectBridgeCapabilityDefinition& definition);
VendorProjectConnectorContractResponse vendor_project_connector_contract(VendorProjectImportVendor vendor);
VendorProjectBridgeCapabilitiesResponse vendor_project_bridge_capabilities(VendorProjectImportVendor vendor);

// The first capability of the vendor with a prefix the object's id starts
// with (case kept); only the id is examined.
const VendorProjectBridgeCapabilityDefinition* bridge_capability_for_object(VendorProjectImportVendor vendor,
                                                                            const VendorProjectObjectPreview& object);

}  // namespace quarvel_project::project_vendor_import
