#pragma once
// The horizon grid store inside a volume store: the "horizons" folder with
// its manifest and two flat files per horizon (values as little-endian f32,
// validity as one byte per cell, inline-major), the mapping of parsed xyz
// rows onto the survey grid, the import of whole files and the loading of the
// stored grids.
//
// An import either lands whole or leaves the folder as it was: each file is
// parsed and mapped and its data files are written under temporary names;
// only once every file got that far are they renamed into place and the
// manifest replaced (itself through a temporary file).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/imported_horizon.hpp"
#include "quarvel_seismic_runtime/horizons/coordinate_references.hpp"
#include "quarvel_seismic_runtime/horizons/draft.hpp"
#include "quarvel_seismic_runtime/horizons/xyz.hpp"

namespace quarvel_seismic_runtime::horizons {

using quarvel_seismic::contracts::domain::ImportedHorizonDescriptor;
using quarvel_seismic::contracts::views::SectionHorizonStyle;

inline constexpr const char* kHorizonsFolder = "horizons";
inline constexpr const char* kHorizonManifestFile = "manifest.json";
inline constexpr std::uint32_t kHorizonManifestVersion = 3;

struct StoredHorizonManifest {
  std::string id;
  std::string name;
  std::string source_path;
  std::uint64_t point_count = 0;
  std::uint64_t mapped_point_count = 0;
  std::uint64_t missing_cell_count = 0;
  TimeDepthDomain vertical_domain = default_horizon_vertical_domain();
  std::string vertical_unit = default_horizon_vertical_unit();
  std::uint64_t imported_at_unix_s = 0;
  std::optional<CoordinateReferenceDescriptor> source_coordinate_reference;
  std::optional<CoordinateReferenceDescriptor> aligned_coordinate_reference;
  bool transformed = false;
  std::vector<std::string> notes;
  SectionHorizonStyle style;
  std::string values_file;
  std::string validity_file;
  friend bool operator==(const StoredHorizonManifest&, const StoredHorizonManifest&) = default;
};

constexpr auto json_record(StoredHorizonManifest*) {
  using namespace quarvel_platform::json;
  using E = StoredHorizonManifest;
  return record<E>(
      "StoredHorizonManifest", field("id", &E::id), field("name", &E::name), field("source_path", &E::source_path),
      field("point_count", &E::point_count), field("mapped_point_count", &E::mapped_point_count),
      field("missing_cell_count", &E::missing_cell_count), defaulted("vertical_domain", &E::vertical_domain),
      defaulted("vertical_unit", &E::vertical_unit), field("imported_at_unix_s", &E::imported_at_unix_s),
      optional_skip("source_coordinate_reference", &E::source_coordinate_reference),
      optional_skip("aligned_coordinate_reference", &E::aligned_coordinate_reference),
      defaulted("transformed", &E::transformed), defaulted_skip("notes", &E::notes), field("style", &E::style),
      field("values_file", &E::values_file), field("validity_file", &E::validity_file));
}

struct HorizonStoreManifest {
  std::uint32_t version = kHorizonManifestVersion;
  std::vector<StoredHorizonManifest> horizons;
  friend bool operator==(const HorizonStoreManifest&, const HorizonStoreManifest&) = default;
};

constexpr auto json_record(HorizonStoreManifest*) {
  using namespace quarvel_platform::json;
  using M = HorizonStoreManifest;
  return record<M>("HorizonStoreManifest", field("version", &M::version), field("horizons", &M::horizons));
}

struct HorizonGridImport {
  std::vector<float> values;           // one per cell, canonical unit, 0.0 where empty
  std::vector<std::uint8_t> validity;  // one per cell, 1 where filled
  std::uint64_t point_count = 0;
  std::uint64_t mapped_point_count = 0;
  std::uint64_t missing_cell_count = 0;
};

struct ImportedHorizonGrid {
  ImportedHorizonDescriptor descriptor;
  std::uint64_t inline_count = 0;
  std::uint64_t xline_count = 0;
  std::vector<float> values;
  std::vector<std::uint8_t> validity;
};

// ---- mapping

// Snaps every row (reprojected first when the references say so) onto the
// grid; z × scale in f32. At least 90 % of the rows must fill distinct cells.
HorizonGridImport import_parsed_xyz_grid(std::span<const ParsedHorizonXyzRow> rows, std::string_view shown_path,
                                         const SurveyGridTransform& grid, std::uint64_t inline_count,
                                         std::uint64_t xline_count, const HorizonImportCoordinateReferences& refs,
                                         float scale);

// ---- importing

std::vector<ImportedHorizonDescriptor> import_horizon_xyzs_with_vertical_domain(
    const std::filesystem::path& store_root, const std::vector<std::string>& paths, TimeDepthDomain domain,
    const std::optional<std::string>& vertical_unit, const std::optional<std::string>& source_id,
    const std::optional<std::string>& source_name, bool assume_same_as_survey);

std::vector<ImportedHorizonDescriptor> import_horizon_xyzs_from_draft(const std::filesystem::path& store_root,
                                                                      const HorizonSourceImportCanonicalDraft& draft);

// The files of one import, written under temporary names beside their final
// names. `commit` writes the manifest the same way and renames everything
// into place; until then, and whenever this is destroyed uncommitted, the
// temporaries are removed (and the folder too when this created it).
class PendingHorizonFiles {
 public:
  explicit PendingHorizonFiles(std::filesystem::path folder);
  PendingHorizonFiles(const PendingHorizonFiles&) = delete;
  PendingHorizonFiles& operator=(const PendingHorizonFiles&) = delete;
  ~PendingHorizonFiles();

  const std::filesystem::path& folder() const { return folder_; }
  void write(const std::string& file_name, std::string_view bytes);
  void commit(const HorizonStoreManifest& manifest);

 private:
  void discard() noexcept;
  std::filesystem::path folder_;
  bool created_folder_ = false;
  bool committed_ = false;
  std::vector<quarvel_platform::fs::StagedFile> files_;
};

// Writes the entry's two data files (as pending files) and replaces its
// manifest entry in memory, keeping the entries sorted.
void store_horizon_grid_entry(PendingHorizonFiles& files, HorizonStoreManifest& manifest,
                              const ImportedHorizonDescriptor& descriptor, std::span<const float> values,
                              std::span<const std::uint8_t> validity);

// By name, then id, byte-wise; stable.
void sort_horizon_manifest_entries(std::vector<StoredHorizonManifest>& entries);

// ---- manifest files

// A folder without a manifest gives version 3 and no entries.
HorizonStoreManifest load_horizon_manifest(const std::filesystem::path& folder);
// Pretty JSON through a temporary file and a rename.
void save_horizon_manifest(const std::filesystem::path& folder, const HorizonStoreManifest& manifest);
std::string horizon_manifest_text(const HorizonStoreManifest& manifest);

// ---- loading

// The stored grids in manifest order; a store without a "horizons" folder or
// manifest has none.
std::vector<ImportedHorizonGrid> load_horizon_grids(const std::filesystem::path& store_root);

ImportedHorizonDescriptor imported_horizon_descriptor_from_manifest(const StoredHorizonManifest& entry);

// ---- small operations

std::string sanitize_horizon_id(std::string_view text);
std::string unique_horizon_id(const std::string& base, const std::set<std::string>& existing,
                              const std::set<std::string>& used_now);
std::uint64_t unix_timestamp_now();
// A size that is not a multiple of 4 is a Message.
std::vector<float> read_f32le_file(const std::filesystem::path& path);

}  // namespace quarvel_seismic_runtime::horizons
