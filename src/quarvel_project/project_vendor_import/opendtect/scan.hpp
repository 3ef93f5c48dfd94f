#pragma once
// The OpendTect survey directory scan: the ".survey" definition and the
// objects of the survey's data folders, found by name and extension only,
// and the lookup of a volume's native storage id in "Proc" and "Attribs".
// Reads only; opens no project and starts no process.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

namespace quarvel_project::project_vendor_import::opendtect {

VendorProjectScanResponse scan_opendtect_project(const VendorProjectScanRequest& request);
VendorProjectSurveyMetadata parse_opendtect_survey(const fs::path& survey_file);

void scan_opendtect_rawdata(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects);
void scan_opendtect_seismics(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects);
void scan_opendtect_surfaces(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects);
void scan_opendtect_locations(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects);
void scan_opendtect_shapefiles(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects);

// The primary's path text, then each "{stem}.{ext}" beside it that is a
// regular file, in the given order (extensions tested as given).
std::vector<std::string> collect_primary_with_companions(const fs::path& primary,
                                                         const std::vector<std::string_view>& extensions);

struct OpendtectNativeIdMatch {
  std::string native_id;
  std::string source_path;
  friend bool operator==(const OpendtectNativeIdMatch&, const OpendtectNativeIdMatch&) = default;
};

// A "Proc/*.par" whose stem's name key contains the object's, then an
// "Attribs/*.attr" record whose "UserRef" key equals it.
std::optional<OpendtectNativeIdMatch> discover_opendtect_native_id(const fs::path& root, std::string_view object_name);
OptionalText parse_opendtect_input_id_from_par(const fs::path& path);
OptionalText parse_opendtect_storage_id_from_attr(const fs::path& path, std::string_view name_key);
OptionalText parse_opendtect_storage_id_from_definition(std::string_view definition);

// Shared by the scan steps.
VendorProjectObjectPreview opendtect_object(std::string id, VendorProjectObjectKind kind, std::string display,
                                            std::vector<std::string> sources, VendorProjectCanonicalTargetKind target,
                                            VendorProjectImportDisposition disposition, bool crs, bool selected,
                                            std::string note);

}  // namespace quarvel_project::project_vendor_import::opendtect
