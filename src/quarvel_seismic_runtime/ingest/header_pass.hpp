#pragma once
// The one pass of a SEG-Y import over its whole file, front to back, in
// large sequential reads through the reader's descriptor. Every byte goes to
// the source's content hash when one is asked for (hashed on a thread of its
// own), the 240-byte trace headers go into a spool file beside the new
// store (the export bundle takes that file as it is), and of every trace
// only what the geometry and the map placement need stays in memory: the
// inline, crossline, CDP X and CDP Y values as 32-bit numbers and SCALCO,
// 18 bytes per trace, with the coordinate-units codes counted. Memory stays
// at those columns and a few read buffers whatever the file's size.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_seismic_io/reader/header_field.hpp"
#include "quarvel_seismic_io/reader/reader.hpp"
#include "quarvel_seismic_runtime/ingest/options.hpp"
#include "quarvel_seismic_runtime/ingest/spatial.hpp"

namespace quarvel_seismic_runtime::ingest {

// A file of trace headers, 240 bytes per trace in file order, written front
// to back: a hidden file beside the store root, removed with this object
// unless it was moved into place.
class HeaderSpool {
 public:
  HeaderSpool() = default;
  // Creates the file (exclusively, mode 0600) in `folder`; Io errors.
  static HeaderSpool create_in(const std::filesystem::path& folder, std::string_view lead);
  HeaderSpool(HeaderSpool&& o) noexcept;
  HeaderSpool& operator=(HeaderSpool&& o) noexcept;
  HeaderSpool(const HeaderSpool&) = delete;
  HeaderSpool& operator=(const HeaderSpool&) = delete;
  ~HeaderSpool();

  void append(std::span<const std::uint8_t> bytes);
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }
  // Closes the file and renames it to `to` (on the same file system).
  void move_to(const std::filesystem::path& to);

 private:
  void drop() noexcept;

  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// What the pass keeps of the survey.
struct SurveyHeaders {
  // One value per trace, in file order; a column stays empty when its field
  // does not lie inside the header (the analysis then names it).
  std::vector<std::int32_t> inline_values;
  std::vector<std::int32_t> crossline_values;
  std::vector<std::int32_t> cdp_x;
  std::vector<std::int32_t> cdp_y;
  std::vector<std::int16_t> scalco;
  std::vector<std::uint64_t> unit_counts;  // per coordinate-units code + 32768
  // Whether the grid fields and all six placement fields were decoded.
  bool grid_decoded = false;
  bool placement_decoded = false;
  // Source bytes 3200 to 3600, as read by the pass.
  std::string binary_header;
  HeaderSpool spool;

  std::uint64_t rows() const { return inline_values.size(); }
  PlacementColumns placement() const {
    return {inline_values, crossline_values, cdp_x, cdp_y, scalco, unit_counts};
  }
  // The placement columns are done with once the placement is derived.
  void release_placement();
};

// Reads the file of `reader` once. `spool_folder` receives the header spool
// (the folder of the new store, so that the spool moves into it by rename).
// With `hash`, the file's content (its length, then its bytes) is fed into
// it as it is read; a file whose size is not the one it had when the pass
// began leaves it marked changed. Read failures are SeisIoRead (Io).
SurveyHeaders read_survey_headers(const quarvel_seismic_io::reader::SegyReader& reader,
                                  const HeaderField& inline_field, const HeaderField& crossline_field,
                                  const std::filesystem::path& spool_folder, SourceContentHashSlot* hash);

// The folder a store root's header spool goes into: the nearest existing
// folder of the root's, on the file system the store will be built on.
std::filesystem::path header_spool_folder(const std::filesystem::path& store_root);

// The placement of `report`'s survey from the pass's columns (the
// non-cartesian descriptor without reading them); fields outside the header
// fail as a header table of them would (SeisIoRead).
metadata::SurveySpatialDescriptor survey_placement(const SurveyHeaders& headers, const HeaderMapping& mapping,
                                                   const GeometryReport& report);

struct GridColumns;
// The export bundle of the new store from the pass: its spool becomes the
// trace headers, the grid gives the trace index.
void attach_spooled_segy_export(const std::filesystem::path& store_root, const FileSummary& summary,
                                SurveyHeaders& headers, bool contains_synthetic_traces, const GridColumns& grid);

}  // namespace quarvel_seismic_runtime::ingest
