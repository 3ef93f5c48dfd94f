#pragma once
// The vocabulary every vendor import document shares: the vendor, the object
// kinds, canonical targets and dispositions, the issue record, the survey
// metadata and the scan documents, with the small path and text helpers of
// the module. Documents use camelCase keys and snake_case enumeration strings;
// messages name enumeration values by their display names.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/asset_manifest.hpp"
#include "quarvel_seismic/contracts/coordinate_reference.hpp"

namespace quarvel_project::project_vendor_import {

namespace fs = std::filesystem;
using OptionalText = std::optional<std::string>;
using CoordinateReferenceDescriptor = quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor;

enum class VendorProjectImportVendor { Opendtect, Petrel };

constexpr auto json_enum(VendorProjectImportVendor*) {
  return quarvel_platform::json::enum_names<VendorProjectImportVendor>("VendorProjectImportVendor",
                                                                       {"opendtect", "petrel"});
}
// "Opendtect" or "Petrel".
std::string_view display_name(VendorProjectImportVendor vendor);

enum class VendorProjectObjectKind {
  Survey,
  SeismicVolume,
  SeismicHorizon,
  Well,
  WellLog,
  TopSet,
  WellMarkerSet,
  WellTimeDepthModel,
  CheckshotVspObservationSet,
  Fault,
  Body,
  PickSet,
  RandomLine,
  VelocityFunction,
  Shapefile,
  Unknown,
};

constexpr auto json_enum(VendorProjectObjectKind*) {
  return quarvel_platform::json::enum_names<VendorProjectObjectKind>(
      "VendorProjectObjectKind", {"survey", "seismic_volume", "seismic_horizon", "well", "well_log", "top_set",
                                  "well_marker_set", "well_time_depth_model", "checkshot_vsp_observation_set", "fault",
                                  "body", "pick_set", "random_line", "velocity_function", "shapefile", "unknown"});
}

enum class VendorProjectCanonicalTargetKind {
  SeismicTraceData,
  SurveyStoreHorizon,
  Log,
  Trajectory,
  TopSet,
  WellMarkerSet,
  WellTimeDepthModel,
  CheckshotVspObservationSet,
  RawSourceBundle,
  ExternalOpenFormat,
  None,
};

constexpr auto json_enum(VendorProjectCanonicalTargetKind*) {
  return quarvel_platform::json::enum_names<VendorProjectCanonicalTargetKind>(
      "VendorProjectCanonicalTargetKind",
      {"seismic_trace_data", "survey_store_horizon", "log", "trajectory", "top_set", "well_marker_set",
       "well_time_depth_model", "checkshot_vsp_observation_set", "raw_source_bundle", "external_open_format", "none"});
}

enum class VendorProjectImportDisposition { Canonical, CanonicalWithLoss, RawSourceOnly };

constexpr auto json_enum(VendorProjectImportDisposition*) {
  return quarvel_platform::json::enum_names<VendorProjectImportDisposition>(
      "VendorProjectImportDisposition", {"canonical", "canonical_with_loss", "raw_source_only"});
}

enum class VendorProjectImportIssueSeverity { Info, Warning, Blocking };

constexpr auto json_enum(VendorProjectImportIssueSeverity*) {
  return quarvel_platform::json::enum_names<VendorProjectImportIssueSeverity>("VendorProjectImportIssueSeverity",
                                                                              {"info", "warning", "blocking"});
}

// Read back inside the plan a commit request carries: unknown keys ignored,
// a duplicate key refused, the two trailing keys may be absent or null.
struct VendorProjectImportIssue {
  VendorProjectImportIssueSeverity severity = VendorProjectImportIssueSeverity::Info;
  std::string code;
  std::string message;
  OptionalText source_path;
  OptionalText vendor_object_id;
  friend bool operator==(const VendorProjectImportIssue&, const VendorProjectImportIssue&) = default;
};

constexpr auto json_record(VendorProjectImportIssue*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectImportIssue;
  return record<R>("VendorProjectImportIssue", field("severity", &R::severity), field("code", &R::code),
                   field("message", &R::message), defaulted("sourcePath", &R::source_path),
                   defaulted("vendorObjectId", &R::vendor_object_id));
}

VendorProjectImportIssue vendor_issue(VendorProjectImportIssueSeverity severity, std::string code, std::string message,
                                      OptionalText source_path = std::nullopt,
                                      OptionalText vendor_object_id = std::nullopt);

// Written only; every key always present.
struct VendorProjectSurveyMetadata {
  OptionalText name;
  OptionalText survey_data_type;
  std::optional<std::array<std::int32_t, 3>> inline_range;
  std::optional<std::array<std::int32_t, 3>> crossline_range;
  std::optional<std::array<double, 3>> z_range;
  OptionalText z_domain;
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  OptionalText coordinate_reference_source_path;
  std::vector<std::string> notes;
  friend bool operator==(const VendorProjectSurveyMetadata&, const VendorProjectSurveyMetadata&) = default;
};

constexpr auto json_record(VendorProjectSurveyMetadata*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectSurveyMetadata;
  return record<R>("VendorProjectSurveyMetadata", optional("name", &R::name),
                   optional("surveyDataType", &R::survey_data_type), optional("inlineRange", &R::inline_range),
                   optional("crosslineRange", &R::crossline_range), optional("zRange", &R::z_range),
                   optional("zDomain", &R::z_domain), optional("coordinateReference", &R::coordinate_reference),
                   optional("coordinateReferenceSourcePath", &R::coordinate_reference_source_path),
                   field("notes", &R::notes));
}

struct VendorProjectObjectPreview {
  std::string vendor_object_id;
  VendorProjectObjectKind vendor_kind = VendorProjectObjectKind::Unknown;
  std::string display_name;
  std::vector<std::string> source_paths;
  VendorProjectCanonicalTargetKind canonical_target_kind = VendorProjectCanonicalTargetKind::None;
  VendorProjectImportDisposition disposition = VendorProjectImportDisposition::Canonical;
  bool requires_crs_decision = false;
  bool default_selected = false;
  std::vector<std::string> notes;
  friend bool operator==(const VendorProjectObjectPreview&, const VendorProjectObjectPreview&) = default;
};

constexpr auto json_record(VendorProjectObjectPreview*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectObjectPreview;
  return record<R>("VendorProjectObjectPreview", field("vendorObjectId", &R::vendor_object_id),
                   field("vendorKind", &R::vendor_kind), field("displayName", &R::display_name),
                   field("sourcePaths", &R::source_paths), field("canonicalTargetKind", &R::canonical_target_kind),
                   field("disposition", &R::disposition), field("requiresCrsDecision", &R::requires_crs_decision),
                   field("defaultSelected", &R::default_selected), field("notes", &R::notes));
}

// No JSON form: built from command operands or from another phase's request.
struct VendorProjectScanRequest {
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Petrel;
  std::string project_root;
};

struct VendorProjectScanResponse {
  std::uint32_t schema_version = 1;
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Petrel;
  std::string project_root;
  OptionalText vendor_project;
  VendorProjectSurveyMetadata survey_metadata;
  std::vector<VendorProjectObjectPreview> objects;
  std::vector<VendorProjectImportIssue> issues;
  friend bool operator==(const VendorProjectScanResponse&, const VendorProjectScanResponse&) = default;
};

constexpr auto json_record(VendorProjectScanResponse*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectScanResponse;
  return record<R>("VendorProjectScanResponse", field("schemaVersion", &R::schema_version), field("vendor", &R::vendor),
                   field("projectRoot", &R::project_root), optional("vendorProject", &R::vendor_project),
                   field("surveyMetadata", &R::survey_metadata), field("objects", &R::objects),
                   field("issues", &R::issues));
}

// ---------------------------------------------------------------- helpers

// The path as text, invalid UTF-8 replaced by U+FFFD.
std::string path_string(const fs::path& path);
bool default_true();
// The extension after the last dot of the file name, compared ignoring ASCII
// case; ".survey" has none. A non-UTF-8 extension never matches.
bool extension_eq(const fs::path& path, std::string_view extension);
// Full paths of a folder's entries in byte order of their names; a path that
// is not a folder gives none. Failures are the I/O kind.
std::vector<fs::path> read_dir_sorted(const fs::path& dir);
// The file name without its last extension; fails (validation) when there is
// no file name or the stem is not UTF-8.
std::string file_stem_string(const fs::path& path);
// Trimmed (Unicode white space); none when nothing is left.
OptionalText non_empty_string(std::string_view text);
// Every U+0020 becomes "_".
std::string sanitize_vendor_object_key(std::string_view text);
// The bridge administration setting: fixed at build time, off.
constexpr bool admin_bridge_mode_enabled() { return false; }
project::CoordinateReference project_coordinate_reference_from_descriptor(
    const CoordinateReferenceDescriptor& descriptor);

// The folders of one scan's walk. Links inside a vendor folder are followed
// (large files often live on other disks), but each folder is entered once,
// known by device and inode, so a link back to an ancestor cannot loop or
// list the same files twice.
class VendorFolderWalk {
 public:
  // The sorted entries of `dir` the first time it is entered; none for a
  // folder already entered or for something that is not a folder.
  std::vector<fs::path> enter(const fs::path& dir);

 private:
  std::set<std::pair<std::uint64_t, std::uint64_t>> entered_;
};

}  // namespace quarvel_project::project_vendor_import
