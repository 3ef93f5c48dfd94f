#pragma once
// One reading of the binary header in one byte order, and the choice between
// the big- and little-endian readings. Internal to inspection; declared here
// so the scoring can be tested on its own.

#include <cstdint>
#include <optional>
#include <span>

#include "quarvel_seismic_io/inspect/sample_format.hpp"

namespace quarvel_seismic_io::inspect::detail {

struct Candidate {
  Endianness endianness = Endianness::Big;
  std::uint64_t file_size = 0;
  std::uint16_t sample_interval_us = 0;
  std::uint16_t samples_per_trace = 0;
  std::uint16_t sample_format_code = 0;
  std::uint16_t revision_raw = 0;
  std::uint16_t fixed_length_trace_flag_raw = 0;
  std::int16_t extended_textual_header_count = 0;
  std::uint64_t first_trace_offset_raw = 0;  // at 3520; 0 means not given
  std::optional<SampleFormat> sample_format;
  std::optional<std::uint64_t> trace_size_bytes;

  // `header` is the first 3600 bytes of the file.
  static Candidate read(std::span<const std::uint8_t> header, Endianness endianness, std::uint64_t file_size);
  // The offset at 3520 when given, else 3600 + 3200 x max(count, 0); for
  // scoring only.
  std::uint64_t resolved_first_trace_offset_hint() const;
  // 0 to 9.
  int score() const;
};

// The higher score wins; a tie goes to the reading whose format is known,
// big-endian first. Throws InspectError when neither reading will do.
const Candidate& autodetect_candidate(const Candidate& big, const Candidate& little);

}  // namespace quarvel_seismic_io::inspect::detail
