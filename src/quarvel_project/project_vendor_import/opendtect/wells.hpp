#pragma once
// The wells of an OpendTect survey: the "WellInfo" families (file stems cut
// at the first "^"), the four objects each family yields in a scan, and the
// readers of the family's files: track stations into trajectory rows, marker
// records into marker rows, a binary log into an in-memory LAS 2.0 document,
// and depth to two-way-time files into one-dimensional models.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_project/project_assets/asset_tables.hpp"
#include "quarvel_project/project_contracts/asset_binding.hpp"
#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"

namespace quarvel_project::project_vendor_import::opendtect {

struct OpendtectWellFamilyFiles {
  std::optional<fs::path> well_path;
  std::optional<fs::path> markers_path;
  std::optional<fs::path> time_depth_path;
  std::optional<fs::path> checkshot_model_path;
  std::vector<fs::path> log_paths;
  friend bool operator==(const OpendtectWellFamilyFiles&, const OpendtectWellFamilyFiles&) = default;
};

void scan_opendtect_wells(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects);
OptionalText vendor_group_stem(const fs::path& path);
// The last file of each kind in path order wins; logs sorted.
OpendtectWellFamilyFiles opendtect_well_family_files(const fs::path& root, std::string_view stem);
// The text after the first ":".
OptionalText opendtect_stem_for_vendor_object_id(std::string_view vendor_object_id);

std::vector<project_assets::TrajectoryRow> parse_opendtect_well_track(const fs::path& path);
std::vector<project_assets::WellMarkerRow> parse_opendtect_well_markers(const fs::path& path);
// The log's display name and its document.
std::pair<std::string, quarvel_core::asset::LasFile> parse_opendtect_log_file(
    const fs::path& path, const project_contracts::AssetBindingInput& binding);
// Decodes a log already in memory (the reader and the fuzz target).
std::pair<std::string, quarvel_core::asset::LasFile> parse_opendtect_log_bytes(
    const fs::path& path, std::string_view bytes, const project_contracts::AssetBindingInput& binding);
quarvel_seismic::contracts::models::WellTimeDepthModel1D parse_opendtect_time_depth_model(
    const fs::path& path, quarvel_seismic::contracts::models::TimeDepthTransformSourceKind source_kind);
quarvel_seismic::contracts::models::WellTimeDepthModel1D parse_opendtect_time_depth_text(
    const fs::path& path, std::string_view body,
    quarvel_seismic::contracts::models::TimeDepthTransformSourceKind source_kind);

std::string normalized_opendtect_display_name(const OptionalText& name, std::string_view fallback);
std::string sanitize_las_mnemonic(std::string_view text);
// "source-…" over "{byte count}:{h}", h = h * 16777619 + b wrapping.
std::string source_fingerprint_for_bytes(std::string_view bytes);
std::uint64_t now_unix_seconds();

}  // namespace quarvel_project::project_vendor_import::opendtect
