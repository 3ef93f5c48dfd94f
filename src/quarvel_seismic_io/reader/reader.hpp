#pragma once
// SegyReader: an opened SEG-Y file. Opening inspects it, reads the first
// trace header, settles the sample interval and maps the file read-only when
// it can. The reader then loads trace-header columns, reads and decodes
// trace samples (whole selections, or chunk by chunk into a sink, from the
// map or by streaming with one prefetch thread) and analyses the survey's
// geometry (reader/survey_geometry.hpp). A reader is immutable after
// opening; its operations read through the descriptor it opened the file
// with (positional reads, shared by every copy of the reader) or the shared
// map.
//
// Every operation throws ReadError. A sink's own exception passes through
// process_trace_chunks_into unchanged.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_seismic_io/file_io.hpp"
#include "quarvel_seismic_io/inspect/inspect.hpp"
#include "quarvel_seismic_io/reader/header_field.hpp"
#include "quarvel_seismic_io/reader/read_error.hpp"
#include "quarvel_seismic_io/reader/trace_selection.hpp"

namespace quarvel_seismic_io::reader {

using inspect::FileSummary;
using inspect::InspectOptions;
using inspect::SegyWarning;

struct IntervalOptions {
  // With `lenient` and no forced unit, a value in 1 to 99 is milliseconds.
  bool detect_milliseconds = false;
  std::optional<SampleIntervalUnit> unit;
};

struct ReaderOptions {
  HeaderMapping header_mapping;
  IntervalOptions interval;
  // Keep the binary-header interval (with a warning) when the first trace
  // disagrees, and allow the millisecond detection.
  bool lenient = false;
  InspectOptions inspect;
  // Map the file at opening. A single pass that reads by positional reads
  // (an import) leaves it unmapped: reads that need a map make one then.
  bool map = true;
};

// Four values of the first trace's header.
struct PrimaryTraceHeader {
  std::uint16_t sample_count = 0;
  std::int16_t sample_interval = 0;
  std::int16_t delay_recording_time = 0;  // milliseconds
  std::int16_t delay_scalar = 0;

  // 1 for 0, the scalar when positive, 1 / |scalar| when negative.
  float delay_scale() const;
};

using SharedMap = std::shared_ptr<const quarvel_platform::fs::MappedFile>;

struct TraceBlockLayout {
  std::uint64_t start_trace = 0;
  std::size_t trace_count = 0;
  std::size_t samples_per_trace = 0;
};

struct TraceBlock {
  std::vector<float> data;  // trace after trace
  std::uint64_t start_trace = 0;
  std::size_t trace_count = 0;
  std::size_t samples_per_trace = 0;

  // The i-th trace of the block (i below trace_count).
  std::span<const float> trace(std::size_t i) const {
    return std::span<const float>(data).subspan(i * samples_per_trace, samples_per_trace);
  }
};

// Valid only during the sink call: the next chunk overwrites the scratch.
struct DecodedTraceChunk {
  std::span<const float> samples;
  std::uint64_t start_trace = 0;
  std::size_t trace_count = 0;
  std::size_t samples_per_trace = 0;
};

using TraceChunkSink = std::function<void(const DecodedTraceChunk&)>;

struct GeometryOptions;
struct GeometryReport;
struct SegyCube;

class SegyReader {
 public:
  static SegyReader open(const std::filesystem::path& path, const ReaderOptions& options = {});

  const std::filesystem::path& path() const { return path_; }
  // The descriptor the file was opened with, for positional reads.
  const SegyFile& file() const { return *file_; }
  const FileSummary& summary() const { return summary_; }
  const HeaderMapping& header_mapping() const { return header_mapping_; }
  const std::vector<SegyWarning>& warnings() const { return warnings_; }
  const PrimaryTraceHeader& primary_trace_header() const { return primary_; }
  // Absent when the file could not be mapped at opening.
  const SharedMap& mmap() const { return mmap_; }
  std::uint16_t resolved_sample_interval_us() const { return sample_interval_us_; }
  // The time of every sample of a trace in milliseconds.
  std::vector<float> sample_axis_ms() const;

  HeaderTable load_trace_headers(std::span<const HeaderField> fields, TraceSelection selection) const;
  HeaderTable load_trace_headers_with_config(std::span<const HeaderField> fields, const HeaderLoadConfig& config) const;

  TraceBlockLayout trace_block_layout(TraceSelection selection) const;
  TraceBlock read_all_traces(const ChunkReadConfig& config) const;
  // `out` must hold exactly the selection's traces x samples.
  TraceBlockLayout read_all_traces_into(const ChunkReadConfig& config, std::span<float> out) const;
  // Calls the sink once per chunk, in ascending trace order, on this thread.
  void process_trace_chunks_into(const ChunkReadConfig& config, std::span<float> scratch,
                                 const TraceChunkSink& sink) const;

  GeometryReport analyze_geometry(const GeometryOptions& options) const;
  SegyCube assemble_cube() const;

 private:
  friend struct ReaderTestAccess;
  SegyReader() = default;

  std::filesystem::path path_;
  FileSummary summary_;
  HeaderMapping header_mapping_;
  std::vector<SegyWarning> warnings_;
  PrimaryTraceHeader primary_;
  std::shared_ptr<const SegyFile> file_;
  SharedMap mmap_;
  std::uint16_t sample_interval_us_ = 0;
};

inline SegyReader open(const std::filesystem::path& path, const ReaderOptions& options = {}) {
  return SegyReader::open(path, options);
}

// Maps the whole file read-only (the handle is closed once mapped); failures
// are ReadError Io.
SharedMap map_file(const std::filesystem::path& path);

// The first 240 bytes of every trace of the file, trace after trace, into
// `out` (trace count x 240 bytes), by positional reads on the default pool:
// no map is faulted in, and of long traces only the headers are read.
// InvalidDestinationBuffer for another length; Io when the file cannot be
// read or no longer holds every trace.
void read_trace_header_bytes_into(const std::filesystem::path& path, const FileSummary& summary,
                                  std::span<std::uint8_t> out);
// The same through the descriptor of an opened reader.
void read_trace_header_bytes_into(const SegyFile& file, const FileSummary& summary, std::span<std::uint8_t> out);
// A header table of `fields` decoded from such bytes, the traces numbered
// from 0 (InvalidHeaderField as for a load from the file).
HeaderTable header_table_from_header_bytes(std::span<const std::uint8_t> headers, std::span<const HeaderField> fields,
                                           Endianness endianness);

// The bytes of `count` whole traces from trace `first_trace`, checked
// against the map (TraceCountOverflow when the range does not fit in sizes,
// Io when it lies beyond the map).
std::span<const std::uint8_t> mapped_trace_bytes(const quarvel_platform::fs::MappedFile& map,
                                                 std::uint64_t first_trace_offset, std::uint64_t trace_size,
                                                 std::uint64_t first_trace, std::uint64_t count);

// Hands the consumer the mapped bytes without a copy and returns its result.
template <typename F>
decltype(auto) slice_mapped_trace_bytes(const quarvel_platform::fs::MappedFile& map, std::uint64_t first_trace_offset,
                                        std::uint64_t trace_size, std::uint64_t first_trace, std::uint64_t count,
                                        F&& consumer) {
  return consumer(mapped_trace_bytes(map, first_trace_offset, trace_size, first_trace, count));
}

namespace internal {
// The reader's map, or one made for this call; and a check that the file on
// disk still covers the bytes about to be read (a map of a file that shrank
// would fault).
SharedMap map_for(const SegyReader& reader);
void ensure_file_covers(const std::filesystem::path& path, std::uint64_t first_trace_offset, std::uint64_t trace_size,
                        std::uint64_t first_trace, std::uint64_t count);
}  // namespace internal

// The bytes of `count` whole traces from trace `first_trace`, from the
// reader's map or from a map made for this call and released afterwards.
template <typename F>
decltype(auto) with_trace_bytes(const SegyReader& reader, std::uint64_t first_trace_offset, std::uint64_t trace_size,
                                std::uint64_t first_trace, std::uint64_t count, F&& consumer) {
  SharedMap map = internal::map_for(reader);
  internal::ensure_file_covers(reader.path(), first_trace_offset, trace_size, first_trace, count);
  return slice_mapped_trace_bytes(*map, first_trace_offset, trace_size, first_trace, count, std::forward<F>(consumer));
}

}  // namespace quarvel_seismic_io::reader
