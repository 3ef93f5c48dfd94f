/*
 * Defines the records exchanged around a bridge run and, beside each one, the json_record or
 * json_enum overload that describes its JSON form. A run request names a vendor object and an
 * output format, and the run response answers with the output, the artifacts, the command and a
 * status. The output is a type of its own because it is carried both in that response and in a
 * later commit request. The structs hold plain values and check nothing themselves, so consistency
 * between members is up to the code that fills them.
 */
#pragma once
// The bridge documents: what a plan asks a vendor bridge for (a request per
// bridgeable object), what a bridge produced (an output, which a commit
// request hands back), the files a bridge run prepared, and the bridge run
// request and response. Readers ignore unknown keys and refuse duplicates; a
// list or boolean key may not be null, an optional one may.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

namespace quarvel_project::project_vendor_import {

// With a single enumerator, display_name can ignore its argument. A second kind needs a case there
// as well as a name in json_enum.
enum class VendorProjectBridgeKind { OpendtectCbvsVolumeExport };

// The unnamed pointer only selects the overload by type and is not read, so a null pointer of the
// right type is enough.
constexpr auto json_enum(VendorProjectBridgeKind*) {
  return quarvel_platform::json::enum_names<VendorProjectBridgeKind>("VendorProjectBridgeKind",
                                                                     {"opendtect_cbvs_volume_export"});
}
// Gives the enumerator's spelling, OpendtectCbvsVolumeExport, and not the JSON name
// opendtect_cbvs_volume_export.
std::string_view display_name(VendorProjectBridgeKind kind);

// A new format touches three places: this list, the names in json_enum, and the switch in
// display_name, which would otherwise report it as Segy.
enum class VendorProjectBridgeFormat { Segy, ZarrStore, QmvolStore, OpenVdsStore };

// Only position ties a name to its enumerator here: the third name, qmvol_store, stands for the
// third enumerator, QmvolStore. Insert or reorder in both lists together.
constexpr auto json_enum(VendorProjectBridgeFormat*) {
  return quarvel_platform::json::enum_names<VendorProjectBridgeFormat>(
      "VendorProjectBridgeFormat", {"segy", "zarr_store", "qmvol_store", "open_vds_store"});
}
// "Segy", "ZarrStore", "QmvolStore", "OpenVdsStore".
std::string_view display_name(VendorProjectBridgeFormat format);

enum class VendorProjectBridgeArtifactKind { ParameterFile, LogFile, BridgeOutput };

// The names follow the enumerator order above, and the two lists must stay in step.
constexpr auto json_enum(VendorProjectBridgeArtifactKind*) {
  return quarvel_platform::json::enum_names<VendorProjectBridgeArtifactKind>(
      "VendorProjectBridgeArtifactKind", {"parameter_file", "log_file", "bridge_output"});
}

enum class VendorProjectBridgeExecutionStatus { Prepared, Executed };

// Same positional pairing: prepared is the first enumerator and executed the second.
constexpr auto json_enum(VendorProjectBridgeExecutionStatus*) {
  return quarvel_platform::json::enum_names<VendorProjectBridgeExecutionStatus>("VendorProjectBridgeExecutionStatus",
                                                                                {"prepared", "executed"});
}

enum class VendorProjectBridgeRuntimeRequirement { VendorBatchExecutable, VendorProjectDataRoot };

constexpr auto json_enum(VendorProjectBridgeRuntimeRequirement*) {
  return quarvel_platform::json::enum_names<VendorProjectBridgeRuntimeRequirement>(
      "VendorProjectBridgeRuntimeRequirement", {"vendor_batch_executable", "vendor_project_data_root"});
}

// Describes how one vendor object can be bridged. The three format members answer different
// questions: which format to prefer, which ones are acceptable, and which ones can be run
// automatically. The bridge capability table draws the same distinction, with four accepted
// formats but only Segy automatic.
struct VendorProjectBridgeRequest {
  std::string vendor_object_id;
  std::string display_name;
  VendorProjectBridgeKind bridge_kind = VendorProjectBridgeKind::OpendtectCbvsVolumeExport;
  OptionalText vendor_native_id;
  VendorProjectBridgeFormat recommended_output_format = VendorProjectBridgeFormat::Segy;
  std::vector<VendorProjectBridgeFormat> accepted_output_formats;
  std::vector<VendorProjectBridgeFormat> automatic_execution_formats;
  std::vector<VendorProjectBridgeRuntimeRequirement> runtime_requirements;
  std::vector<std::string> source_paths;
  std::vector<std::string> notes;
  // Compares member by member, so list order counts: accepted formats {Segy, ZarrStore} and
  // {ZarrStore, Segy} are unequal. A new member joins the comparison by itself but has to be added
  // to json_record by hand.
  friend bool operator==(const VendorProjectBridgeRequest&, const VendorProjectBridgeRequest&) = default;
};

// Keys are camelCase while members are snake_case, so each pair is spelled out. The keys follow
// the member order of the struct.
constexpr auto json_record(VendorProjectBridgeRequest*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectBridgeRequest;
  return record<R>("VendorProjectBridgeRequest", field("vendorObjectId", &R::vendor_object_id),
                   field("displayName", &R::display_name), field("bridgeKind", &R::bridge_kind),
                   defaulted_skip("vendorNativeId", &R::vendor_native_id),
                   field("recommendedOutputFormat", &R::recommended_output_format),
                   field("acceptedOutputFormats", &R::accepted_output_formats),
                   defaulted_skip("automaticExecutionFormats", &R::automatic_execution_formats),
                   defaulted_skip("runtimeRequirements", &R::runtime_requirements),
                   field("sourcePaths", &R::source_paths), field("notes", &R::notes));
}

// Names where a bridged object ended up. vendor_object_id is the only link from the output back to
// the vendor object, so it has to survive the trip through the commit request unchanged.
struct VendorProjectBridgeOutput {
  std::string vendor_object_id;
  VendorProjectBridgeFormat format = VendorProjectBridgeFormat::Segy;
  std::string path;
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  std::vector<std::string> notes;
  friend bool operator==(const VendorProjectBridgeOutput&, const VendorProjectBridgeOutput&) = default;
};

constexpr auto json_record(VendorProjectBridgeOutput*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectBridgeOutput;
  // coordinateReference goes through optional and not optional_skip, unlike sizeBytes in the
  // artifact record below.
  return record<R>("VendorProjectBridgeOutput", field("vendorObjectId", &R::vendor_object_id),
                   field("format", &R::format), field("path", &R::path),
                   optional("coordinateReference", &R::coordinate_reference), field("notes", &R::notes));
}

// Written only.
struct VendorProjectBridgeArtifact {
  // Tells apart the files a run leaves behind: its parameter file, its log and the exported data.
  VendorProjectBridgeArtifactKind kind = VendorProjectBridgeArtifactKind::BridgeOutput;
  std::string path;
  // A snapshot taken when the record is built. bridge_artifact does not look again, so a record
  // made before a command runs does not show what the command wrote.
  bool exists = false;
  // Filled by bridge_artifact only when exists is true. An empty file therefore has size 0, while
  // an absent one has no size at all.
  std::optional<std::uint64_t> size_bytes;
  friend bool operator==(const VendorProjectBridgeArtifact&, const VendorProjectBridgeArtifact&) = default;
};

constexpr auto json_record(VendorProjectBridgeArtifact*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectBridgeArtifact;
  return record<R>("VendorProjectBridgeArtifact", field("kind", &R::kind), field("path", &R::path),
                   field("exists", &R::exists), optional_skip("sizeBytes", &R::size_bytes));
}

// The artifact record of a path as the file system reports it now.
VendorProjectBridgeArtifact bridge_artifact(VendorProjectBridgeArtifactKind kind, const fs::path& path);

// Read only.
struct VendorProjectBridgeRunRequest {
  // The initialisers of vendor and output_format only give a fresh object a definite value; both
  // keys go through field in json_record, not defaulted.
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Opendtect;
  std::string project_root;
  std::string vendor_object_id;
  VendorProjectBridgeFormat output_format = VendorProjectBridgeFormat::Segy;
  std::string output_path;
  OptionalText installation_root;
  OptionalText executable_path;
  OptionalText parameter_file_path;
  OptionalText log_path;
  // Both switches start out false, so a request built in code neither runs the command nor
  // replaces an existing output unless it says so.
  bool execute = false;
  bool overwrite_existing_output = false;
  friend bool operator==(const VendorProjectBridgeRunRequest&, const VendorProjectBridgeRunRequest&) = default;
};

constexpr auto json_record(VendorProjectBridgeRunRequest*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectBridgeRunRequest;
  // The five keys that identify the object and its destination go through field. The remaining
  // six, four paths and two switches, go through defaulted.
  return record<R>("VendorProjectBridgeRunRequest", field("vendor", &R::vendor), field("projectRoot", &R::project_root),
                   field("vendorObjectId", &R::vendor_object_id), field("outputFormat", &R::output_format),
                   field("outputPath", &R::output_path), defaulted("installationRoot", &R::installation_root),
                   defaulted("executablePath", &R::executable_path),
                   defaulted("parameterFilePath", &R::parameter_file_path), defaulted("logPath", &R::log_path),
                   defaulted("execute", &R::execute),
                   defaulted("overwriteExistingOutput", &R::overwrite_existing_output));
}

// Written only.
struct VendorProjectBridgeRunResponse {
  // Version of the response document, separate from the versions of other documents that carry the
  // same key.
  std::uint32_t schema_version = 1;
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Opendtect;
  std::string project_root;
  std::string vendor_object_id;
  std::string display_name;
  VendorProjectBridgeKind bridge_kind = VendorProjectBridgeKind::OpendtectCbvsVolumeExport;
  OptionalText vendor_native_id;
  // The same record type that a commit request takes in bridge_outputs, so a caller can pass it on
  // without converting it.
  VendorProjectBridgeOutput output;
  // A plain string here although the request holds it as optional text: a response has to name a
  // concrete parameter file even when the caller chose none.
  std::string parameter_file_path;
  OptionalText log_path;
  std::vector<VendorProjectBridgeArtifact> artifacts;
  // One entry per string rather than one joined line, so an argument containing spaces keeps its
  // boundaries.
  std::vector<std::string> command;
  // Starts as Prepared, so code that really runs the command has to set Executed itself.
  VendorProjectBridgeExecutionStatus execution_status = VendorProjectBridgeExecutionStatus::Prepared;
  std::vector<std::string> notes;
  std::vector<VendorProjectImportIssue> issues;
  friend bool operator==(const VendorProjectBridgeRunResponse&, const VendorProjectBridgeRunResponse&) = default;
};

constexpr auto json_record(VendorProjectBridgeRunResponse*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectBridgeRunResponse;
  // vendorNativeId uses optional_skip while logPath uses optional, so the two unset texts are not
  // described alike. Changing either helper changes the document that clients see.
  return record<R>("VendorProjectBridgeRunResponse", field("schemaVersion", &R::schema_version),
                   field("vendor", &R::vendor), field("projectRoot", &R::project_root),
                   field("vendorObjectId", &R::vendor_object_id), field("displayName", &R::display_name),
                   field("bridgeKind", &R::bridge_kind), optional_skip("vendorNativeId", &R::vendor_native_id),
                   field("output", &R::output), field("parameterFilePath", &R::parameter_file_path),
                   optional("logPath", &R::log_path), field("artifacts", &R::artifacts), field("command", &R::command),
                   field("executionStatus", &R::execution_status), field("notes", &R::notes),
                   field("issues", &R::issues));
}

}  // namespace quarvel_project::project_vendor_import
