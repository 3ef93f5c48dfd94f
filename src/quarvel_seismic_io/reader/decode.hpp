#pragma once
// SEG-Y samples to 32-bit floats: one tight loop per format over contiguous
// bytes, into caller-owned buffers, with no allocation. Trace decoders take
// runs of whole traces (240-byte header, then the samples) straight from a
// file buffer or a memory map. Failures throw ReadError.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quarvel_platform/cpu/level.hpp"
#include "quarvel_seismic_io/inspect/sample_format.hpp"

namespace quarvel_seismic_io::reader {

using inspect::SampleFormat;

// IBM System/360 hexadecimal single: sign x (fraction / 2^24) x 16^(exponent
// - 64), exact in double precision and rounded once to single (subnormals,
// -0.0 and infinities included).
float decode_ibm32(std::uint32_t pattern);

// Three bytes as a signed (sign-extended from bit 23) or unsigned integer.
std::int32_t decode_i24(std::span<const std::uint8_t, 3> bytes, bool little_endian);
std::uint32_t decode_u24(std::span<const std::uint8_t, 3> bytes, bool little_endian);

// FixedPoint32 is not decoded: UnsupportedSampleFormat.
void ensure_supported_format(SampleFormat format);

// Converts min(whole samples in `raw`, out.size()) samples; the rest of
// `out` keeps its contents.
void decode_samples(std::span<const std::uint8_t> raw, std::span<float> out, SampleFormat format, bool little_endian);

// Whole traces of `traces` (a partial trace at the end is ignored) into
// `out`, trace after trace; `out` must hold exactly traces x samples
// (TraceCountOverflow otherwise). With `parallel` and more than one trace the
// traces are spread over the default thread pool.
void decode_trace_chunk_into(std::span<const std::uint8_t> traces, SampleFormat format, bool little_endian,
                             std::size_t samples_per_trace, std::span<float> out, bool parallel);

// Trace i into out[slots[i] x samples, +samples), in input order; `slots`
// must have one entry per whole trace (TraceCountOverflow otherwise). A slot
// whose trace would not fit inside `out` is refused before anything is
// written (InvalidDestinationBuffer).
void decode_trace_chunk_scatter_into(std::span<const std::uint8_t> traces, SampleFormat format, bool little_endian,
                                     std::size_t samples_per_trace, std::span<const std::size_t> slots,
                                     std::span<float> out);

// The form of the sample loops at the current processor level: the
// baseline's, or from AVX2 on eight samples at a time for IBM and IEEE
// singles and 16- and 32-bit integers (the other formats have the baseline's
// only).
quarvel_platform::cpu::Level sample_decode_form();

// How many whole traces the scratch holds: TraceCountOverflow for 0 samples
// per trace, InvalidDestinationBuffer when not even one.
std::size_t validate_chunk_scratch(std::span<const float> scratch, std::size_t samples_per_trace);

}  // namespace quarvel_seismic_io::reader
