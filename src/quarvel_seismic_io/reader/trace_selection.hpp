#pragma once
// Which traces an operation covers, how it reaches their bytes, and the
// options of header loading and chunked reading.

#include <cstddef>
#include <cstdint>

namespace quarvel_seismic_io::reader {

// A resolved half-open run of traces.
struct TraceRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t count() const { return end - start; }
  friend bool operator==(const TraceRange&, const TraceRange&) = default;
};

// Every trace of the file, or a half-open range of trace indices.
class TraceSelection {
 public:
  static constexpr TraceSelection All() { return TraceSelection(); }
  static constexpr TraceSelection Range(std::uint64_t start, std::uint64_t end) { return TraceSelection(start, end); }

  constexpr TraceSelection() = default;
  constexpr bool is_all() const { return all_; }
  constexpr std::uint64_t start() const { return start_; }
  constexpr std::uint64_t end() const { return end_; }

  // All gives [0, trace_count); a range resolves to itself when
  // start <= end <= trace_count, else ReadError InvalidSelection.
  TraceRange resolve(std::uint64_t trace_count) const;

  friend constexpr bool operator==(const TraceSelection&, const TraceSelection&) = default;

 private:
  constexpr TraceSelection(std::uint64_t start, std::uint64_t end) : all_(false), start_(start), end_(end) {}
  bool all_ = true;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
};

enum class TraceIoMode : std::uint8_t {
  Auto,       // try the map; on a failure of the mapped access read the file
  Streaming,  // never map
  Mmap,       // map only; a failure of the mapped access is returned
};

// False only for Streaming.
constexpr bool should_try_mmap(TraceIoMode mode) { return mode != TraceIoMode::Streaming; }

struct HeaderLoadConfig {
  TraceSelection selection;
  std::size_t chunk_traces = 4096;
  bool parallel_decode = true;
  TraceIoMode io_mode = TraceIoMode::Auto;
};

struct ChunkReadConfig {
  TraceSelection selection;
  std::size_t chunk_traces = 512;
  bool parallel_decode = true;
  TraceIoMode io_mode = TraceIoMode::Auto;
};

}  // namespace quarvel_seismic_io::reader
