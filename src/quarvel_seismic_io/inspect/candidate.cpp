/*
 * Decodes the binary header under one byte order and scores how plausible the result looks, so
 * that the big- and little-endian readings can be compared. read() never fails: an unknown format
 * code just leaves sample_format and trace_size_bytes empty, which costs points in score().
 */
#include "quarvel_seismic_io/inspect/candidate.hpp"

#include "quarvel_seismic_io/inspect/inspect.hpp"
#include "quarvel_seismic_io/inspect/inspect_error.hpp"

namespace quarvel_seismic_io::inspect::detail {

namespace ie = inspect_error;

Candidate Candidate::read(std::span<const std::uint8_t> header, Endianness e, std::uint64_t file_size) {
  Candidate c;
  c.endianness = e;
  c.file_size = file_size;
  c.sample_interval_us = e.read_u16(header, 3216);
  c.samples_per_trace = e.read_u16(header, 3220);
  c.sample_format_code = e.read_u16(header, 3224);
  c.revision_raw = e.read_u16(header, 3500);
  c.fixed_length_trace_flag_raw = e.read_u16(header, 3502);
  c.extended_textual_header_count = e.read_i16(header, 3504);
  c.first_trace_offset_raw = e.read_u64(header, 3520);
  c.sample_format = SampleFormat::from_code(c.sample_format_code);
  // At most 240 + 65535 x 8: no overflow in 64 bits.
  if (c.sample_format)
    c.trace_size_bytes = kTraceHeaderBytes + std::uint64_t{c.samples_per_trace} * c.sample_format->bytes_per_sample();
  return c;
}

std::uint64_t Candidate::resolved_first_trace_offset_hint() const {
  if (first_trace_offset_raw != 0) return first_trace_offset_raw;
  std::uint64_t count = extended_textual_header_count > 0 ? std::uint64_t(extended_textual_header_count) : 0;
  return kFixedHeaderBytes + kTextualHeaderBytes * count;
}

// Format code 5 read in the wrong byte order becomes 1280, which is unknown, so that reading loses
// the 3 points here and also the 2 for alignment.
int Candidate::score() const {
  int s = 0;
  if (sample_format) s += 3;
  if (samples_per_trace != 0) s += 2;
  if (sample_interval_us != 0) s += 1;
  std::uint64_t hint = resolved_first_trace_offset_hint();
  if (file_size >= hint) {
    s += 1;
    // With 1000 four-byte samples a trace takes 4240 bytes, so a 46000-byte file with hint 3600
    // holds 42400 data bytes, exactly 10 traces.
    if (trace_size_bytes && *trace_size_bytes != 0 && (file_size - hint) % *trace_size_bytes == 0) s += 2;
  }
  return s;
}

const Candidate& autodetect_candidate(const Candidate& big, const Candidate& little) {
  int b = big.score(), l = little.score();
  if (b == 0 && l == 0) throw InspectError(ie::UnableToDetermineEndianness{});
  if (b > l) return big;
  if (l > b) return little;
  // Reached only on a tie above zero.
  if (big.sample_format) return big;
  if (little.sample_format) return little;
  throw InspectError(ie::UnableToDetermineEndianness{});
}

}  // namespace quarvel_seismic_io::inspect::detail
