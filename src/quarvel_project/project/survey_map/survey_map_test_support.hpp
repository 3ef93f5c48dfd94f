/*
 * Builds test inputs at two levels: DTO values made in memory, and domain values stored in an
 * imported package on disk. seed_survey writes a volume store, imports it and then rewrites the
 * package metadata; the store path it returns can be handed to write_horizon_grids to add horizons
 * to the same survey. The two spatial builders share EPSG:32631 and, by default, one origin, so
 * results from both levels can be compared number for number.
 */
#pragma once
// Fixtures of the survey map and section overlay tests: command output
// capture for the Python and PROJ peers, survey placements, and seismic
// assets whose metadata and horizon grids are written by hand.

#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_core/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"
#include "quarvel_project/project/seismic/seismic_assets_test_support.hpp"
#include "quarvel_project/project/survey_map/survey_map.hpp"
#include "quarvel_seismic_runtime/horizons/grid_store.hpp"

namespace quarvel_project::project::testing {

namespace horizons = quarvel_seismic_runtime::horizons;
namespace domain = quarvel_seismic::contracts::domain;

// Standard output of a shell command, trailing newlines removed.
inline std::string capture(const std::string& command) {
  // Only standard output passes through the pipe; error output still goes to the test's own stream
  // unless the command redirects it.
  FILE* f = ::popen(command.c_str(), "r");
  // The failure comes back as text, so a test comparing output shows it in its message.
  if (!f) return "popen failed";
  std::string out;
  // Blocks are appended by count, so zero bytes inside the output survive, and a read of zero
  // bytes ends the loop.
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  ::pclose(f);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Turning a flag off drops that part only: availability stays Available even with neither grid nor
// footprint.
inline resolve_dtos::SurveyMapSpatialDescriptorDto utm_spatial(bool grid = true, bool footprint = true) {
  resolve_dtos::SurveyMapSpatialDescriptorDto d;
  d.coordinate_reference =
      resolve_dtos::CoordinateReferenceDto{"EPSG:32631", "WGS 84 / UTM zone 31N", std::nullopt, "m"};
  if (grid) d.grid_transform = resolve_dtos::SurveyMapGridTransformDto{{430000, 6700000}, {0, 25}, {12.5, 0}};
  // The ring repeats its first corner to close. It spans four steps of each grid vector: 4 x 25 =
  // 100 in y and 4 x 12.5 = 50 in x.
  if (footprint)
    d.footprint = resolve_dtos::ProjectedPolygon2Dto{
        {{430000, 6700000}, {430000, 6700100}, {430050, 6700100}, {430050, 6700000}, {430000, 6700000}}};
  d.availability = resolve_dtos::SurveyMapSpatialAvailabilityDto::Available;
  d.notes = {"native note"};
  return d;
}

// Passing nullopt gives an effective reference that has a name and a unit but no identifier.
inline resolve_dtos::CoordinateReferenceBindingDto binding_with_effective(std::optional<std::string> id) {
  resolve_dtos::CoordinateReferenceBindingDto b;
  b.effective = resolve_dtos::CoordinateReferenceDto{std::move(id), "effective name", std::nullopt, "m"};
  b.source = resolve_dtos::CoordinateReferenceSourceDto::UserOverride;
  return b;
}

// One horizon of a hand-made grid store.
struct HorizonSpec {
  // Becomes the stem of both grid file names, so it must be unique within one store.
  std::string id;
  std::string name;
  std::vector<float> values;
  // Meant to hold one byte for each entry of values; the writer does not compare the two lengths.
  std::vector<std::uint8_t> validity;
};

// Writes the horizons folder of a store: its manifest and the value and
// validity files, in the given order.
inline void write_horizon_grids(const fs::path& store, const std::vector<HorizonSpec>& specs) {
  const fs::path folder = store / horizons::kHorizonsFolder;
  fs::create_directories(folder);
  horizons::HorizonStoreManifest manifest;
  for (const auto& s : specs) {
    horizons::StoredHorizonManifest e;
    e.id = s.id;
    e.name = s.name;
    e.source_path = "/data/" + s.name + ".xyz";
    // Both counts come from the number of values, whatever the validity bytes say.
    e.point_count = s.values.size();
    e.mapped_point_count = s.values.size();
    e.notes = {"stored note of " + s.id};
    e.values_file = s.id + ".values.f32le";
    e.validity_file = s.id + ".validity.u8";
    // Four bytes per float, with sample k at offset 4k: three values take 12 bytes and the last
    // starts at 8. The copy keeps the host's byte order, which matches the f32le suffix on a
    // little-endian machine.
    std::string bytes(s.values.size() * 4, '\0');
    for (std::size_t k = 0; k < s.values.size(); ++k) std::memcpy(bytes.data() + 4 * k, &s.values[k], 4);
    quarvel_core::files::write_bytes(folder / e.values_file, bytes);
    quarvel_core::files::write_bytes(folder / e.validity_file, std::string(s.validity.begin(), s.validity.end()));
    // The entry is moved only now because both writes above still read its file names.
    manifest.horizons.push_back(std::move(e));
  }
  // Written once after the loop, so an empty list of specs still leaves a manifest, with no
  // horizons in it.
  quarvel_core::files::write_bytes(folder / horizons::kHorizonManifestFile,
                                   quarvel_platform::json::to_pretty(manifest));
}

// A seismic asset of ni x nx traces imported into the project, whose package
// metadata then carries `spatial` and `binding` as given.
struct SeededSurvey {
  AssetRecord asset;
  fs::path package;
  fs::path store;
};

// The name serves both as the file stem in scratch and as the name given to the import, so surveys
// sharing a scratch folder need different names.
inline SeededSurvey seed_survey(QuarvelProject& project, const fs::path& scratch, const std::string& name,
                                std::uint64_t ni, std::uint64_t nx,
                                const std::optional<domain::SurveySpatialDescriptor>& spatial,
                                const std::optional<domain::CoordinateReferenceBinding>& binding) {
  const fs::path source = scratch / (name + ".qmvol");
  write_volume_store(source, ni, nx, 4);
  const auto result = import_seismic_trace_data_store(project, source, well_binding(), name);
  SeededSurvey s{result.asset, fs::path(result.asset.package_path), fs::path(result.asset.package_path) / "store"};
  // Reading back what the import wrote and changing two fields keeps the rest of the metadata as
  // imported. The fields are replaced, not merged, so nullopt clears whatever was there.
  SeismicAssetMetadata metadata = read_seismic_asset_metadata(s.package);
  metadata.descriptor.spatial = spatial;
  metadata.descriptor.coordinate_reference_binding = binding;
  write_seismic_asset_metadata(s.package, metadata);
  return s;
}

// The caller picks both basis vectors, so rotated or skewed grids can be described as easily as
// axis-aligned ones.
inline domain::SurveySpatialDescriptor domain_spatial(domain::ProjectedVector2 inline_basis,
                                                      domain::ProjectedVector2 xline_basis,
                                                      domain::ProjectedPoint2 origin = {430000, 6700000}) {
  domain::SurveySpatialDescriptor d;
  d.coordinate_reference = domain::CoordinateReferenceDescriptor{"EPSG:32631", std::nullopt, std::nullopt, "m"};
  d.grid_transform = domain::SurveyGridTransform{origin, inline_basis, xline_basis};
  d.availability = domain::SurveySpatialAvailability::Available;
  return d;
}

// An id other than EPSG:32631 makes the binding disagree with the reference that domain_spatial
// writes.
inline domain::CoordinateReferenceBinding domain_binding(const std::string& id) {
  domain::CoordinateReferenceBinding b;
  b.effective = domain::CoordinateReferenceDescriptor{id, std::nullopt, std::nullopt, "m"};
  b.source = domain::CoordinateReferenceSource::UserOverride;
  return b;
}

}  // namespace quarvel_project::project::testing
