#pragma once
// The SEG-Y export bundle of a store imported from SEG-Y: the source's
// textual headers, binary header and trace headers byte for byte, and the
// grid cell of every trace, in the folder "segy-export" at the store root,
// described by the `segy_export` member of the store manifest. Captured once
// at import; copied unchanged into stores derived by processing and cropped
// to the kept traces by a subvolume cut. Every failure is a SeismicStoreError.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarvel_seismic_io/inspect/inspect.hpp"
#include "quarvel_seismic_io/reader/reader.hpp"
#include "quarvel_seismic_io/reader/survey_geometry.hpp"
#include "quarvel_seismic_runtime/metadata/segy_export.hpp"

namespace quarvel_seismic_runtime::segy_export {

using metadata::SegyExportDescriptor;
using quarvel_seismic_io::inspect::FileSummary;
using quarvel_seismic_io::reader::GeometryReport;
using quarvel_seismic_io::reader::SegyReader;

inline constexpr std::string_view kExportFolder = "segy-export";
inline constexpr std::string_view kTextHeadersFile = "text-headers.bin";
inline constexpr std::string_view kBinaryHeaderFile = "binary-header.bin";
inline constexpr std::string_view kTraceHeadersFile = "trace-headers.bin";
inline constexpr std::string_view kTraceIndexFile = "trace-index.bin";
inline constexpr std::uint32_t kBundleSchemaVersion = 1;

// Grid position of one captured trace in the grid of the store holding it.
struct TraceIndexEntry {
  std::uint32_t inline_index = 0;
  std::uint32_t crossline_index = 0;
  friend bool operator==(const TraceIndexEntry&, const TraceIndexEntry&) = default;
};

struct SegyExportBundle {
  std::string text_headers;   // 3200 bytes per textual header, in file order
  std::string binary_header;  // source bytes 3200..3600
  std::string trace_headers;  // 240 bytes per trace, in file order
  std::vector<TraceIndexEntry> trace_index;
  SegyExportDescriptor descriptor;
};

// "segy-export/{file_name}".
std::string export_relative_path(std::string_view file_name);

// Builds the bundle and writes it into the store; returns its descriptor.
SegyExportDescriptor attach_store_segy_export(const std::filesystem::path& store_root,
                                              const std::filesystem::path& source_path, const FileSummary& summary,
                                              const SegyReader& reader, const GeometryReport& report,
                                              bool contains_synthetic_traces);
// Nothing (and the target untouched) when the source store has no bundle.
std::optional<SegyExportDescriptor> copy_store_segy_export(const std::filesystem::path& source_root,
                                                           const std::filesystem::path& target_root);
// Keeps the traces inside the half-open index ranges of the source grid,
// their indices shifted by the range starts.
std::optional<SegyExportDescriptor> crop_store_segy_export(const std::filesystem::path& source_root,
                                                           const std::filesystem::path& target_root,
                                                           std::uint64_t inline_start, std::uint64_t inline_end,
                                                           std::uint64_t crossline_start, std::uint64_t crossline_end);
// The crop with the descriptor the source store's manifest holds, for a
// caller that has read that manifest already (a large survey's manifest
// costs milliseconds to read, a small crop little more).
std::optional<SegyExportDescriptor> crop_store_segy_export(const std::filesystem::path& source_root,
                                                           const std::optional<SegyExportDescriptor>& source_descriptor,
                                                           const std::filesystem::path& target_root,
                                                           std::uint64_t inline_start, std::uint64_t inline_end,
                                                           std::uint64_t crossline_start, std::uint64_t crossline_end);

// The headers come from the source file (read_trace_headers); the trace
// index from the captured headers' inline and crossline fields.
SegyExportBundle build_export_bundle(const std::filesystem::path& source_path, const FileSummary& summary,
                                     const SegyReader& reader, const GeometryReport& report,
                                     bool contains_synthetic_traces);
SegyExportBundle build_export_bundle(const std::filesystem::path& source_path, const FileSummary& summary,
                                     const SegyReader& reader, const GeometryReport& report,
                                     bool contains_synthetic_traces, std::string trace_headers,
                                     std::vector<TraceIndexEntry> trace_index);
// Replaces the folder "segy-export" (a link there is removed, not followed)
// and records the descriptor in the manifest.
void write_export_bundle(const std::filesystem::path& store_root, const SegyExportBundle& bundle);
// Paths from the manifest are checked before they join the store root.
std::optional<SegyExportBundle> read_export_bundle(const std::filesystem::path& store_root);

std::string read_binary_header(const std::filesystem::path& source_path);
// The same through the descriptor of the reader opened on the source.
std::string read_binary_header(const SegyReader& reader);
// The 240-byte header of every trace, in file order, by positional reads
// (no map is faulted in; of long traces only the headers are read).
std::string read_trace_headers(const std::filesystem::path& source_path, const FileSummary& summary);

// Header values to their positions in the report's sorted inline and
// crossline value lists; a value outside them is a Message ("inline header
// value {} is outside resolved geometry").
class GridIndex {
 public:
  explicit GridIndex(const GeometryReport& report);
  std::size_t inline_position(std::int64_t value) const;
  std::size_t crossline_position(std::int64_t value) const;

  // One axis: values spanning a range not much wider than their count are
  // looked up in a table indexed by value (every trace is looked up, several
  // times per import), others in a hash map.
  class Axis {
   public:
    explicit Axis(std::span<const std::int64_t> values);
    std::optional<std::size_t> find(std::int64_t value) const;

   private:
    std::int64_t low_ = 0;
    std::vector<std::uint32_t> table_;  // position + 1, 0 for none
    std::unordered_map<std::int64_t, std::size_t> map_;
  };

 private:
  Axis inlines_;
  Axis crosslines_;
};

// The bundle of an import that spooled its trace headers into a file of
// their own (240 bytes per trace, in file order, `trace_header_bytes` long):
// `move_trace_headers` puts that file at the path it is given (a rename),
// and "trace-index.bin" is written a block at a time from the grid
// positions of the two header columns, so neither file is held in memory.
// The folder is replaced and the manifest patched as write_export_bundle does.
SegyExportDescriptor attach_store_segy_export_spooled(
    const std::filesystem::path& store_root, const FileSummary& summary, std::string_view binary_header,
    bool contains_synthetic_traces, std::uint64_t trace_header_bytes,
    const std::function<void(const std::filesystem::path&)>& move_trace_headers,
    std::span<const std::int32_t> inline_values, std::span<const std::int32_t> crossline_values,
    const GridIndex& grid);
// From a header table of the report's inline and crossline fields.
std::vector<TraceIndexEntry> build_trace_index(const SegyReader& reader, const GeometryReport& report);
// The same from the two header columns, one value per trace.
std::vector<TraceIndexEntry> trace_index_from_columns(std::span<const std::int64_t> inline_values,
                                                      std::span<const std::int64_t> crossline_values,
                                                      const GeometryReport& report);
std::unordered_map<std::int64_t, std::size_t> geometry_index_lookup(std::span<const std::int64_t> values);

std::string encode_trace_index(std::span<const TraceIndexEntry> entries);
std::vector<TraceIndexEntry> decode_trace_index(std::string_view bytes);

// Reads "manifest.json" as the qmvol manifest, sets `segy_export` and writes
// the pretty document back through a temporary sibling and a rename.
void patch_store_manifest_descriptor(const std::filesystem::path& store_root,
                                     const std::optional<SegyExportDescriptor>& descriptor);

}  // namespace quarvel_seismic_runtime::segy_export
