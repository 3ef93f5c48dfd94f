#pragma once
// SEG-Y file inspection: the fixed headers at the start of a file (the
// 3200-byte textual header, the 400-byte binary header and any extended
// textual headers) summarised into what reading its traces needs. Trace data
// is never read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quarvel_seismic_io/file_io.hpp"
#include "quarvel_seismic_io/inspect/inspect_error.hpp"
#include "quarvel_seismic_io/inspect/sample_format.hpp"

namespace quarvel_seismic_io::inspect {

inline constexpr std::size_t kTextualHeaderBytes = 3200;
inline constexpr std::size_t kBinaryHeaderBytes = 400;
inline constexpr std::size_t kFixedHeaderBytes = kTextualHeaderBytes + kBinaryHeaderBytes;  // 3600
inline constexpr std::size_t kTraceHeaderBytes = 240;

struct InspectOptions {
  // Absent: detect the byte order; present: force it.
  std::optional<Endianness> endianness;
};

enum class TextualHeaderEncoding : std::uint8_t { Ascii, Ebcdic };

constexpr std::string_view name(TextualHeaderEncoding e) {
  return e == TextualHeaderEncoding::Ascii ? "Ascii" : "Ebcdic";
}

struct TextualHeader {
  std::size_t index = 0;  // 0 for the primary header, then the extended ones in file order
  TextualHeaderEncoding encoding = TextualHeaderEncoding::Ascii;
  std::vector<std::uint8_t> raw;  // the 3200 bytes as read
  std::string text;               // decoded, UTF-8
};

enum class SampleIntervalSource : std::uint8_t { BinaryHeader, TraceHeader };

// Warnings: plain values that never stop an operation.
namespace segy_warning {
struct TextualHeaderTranscoded {
  std::size_t index = 0;
  TextualHeaderEncoding encoding = TextualHeaderEncoding::Ebcdic;
  friend bool operator==(const TextualHeaderTranscoded&, const TextualHeaderTranscoded&) = default;
};
struct TextualHeaderLossy {
  std::size_t index = 0;
  TextualHeaderEncoding encoding = TextualHeaderEncoding::Ascii;
  friend bool operator==(const TextualHeaderLossy&, const TextualHeaderLossy&) = default;
};
struct SuspiciousSampleInterval {
  SampleIntervalSource source = SampleIntervalSource::BinaryHeader;
  std::int32_t value = 0;
  friend bool operator==(const SuspiciousSampleInterval&, const SuspiciousSampleInterval&) = default;
};
struct SampleCountMismatch {
  std::uint16_t binary_header = 0;
  std::uint16_t trace_header = 0;
  friend bool operator==(const SampleCountMismatch&, const SampleCountMismatch&) = default;
};
struct SampleIntervalConflict {
  std::int16_t binary_header = 0;
  std::int16_t trace_header = 0;
  std::uint16_t resolved_us = 0;
  friend bool operator==(const SampleIntervalConflict&, const SampleIntervalConflict&) = default;
};
}  // namespace segy_warning

using SegyWarning = std::variant<segy_warning::TextualHeaderTranscoded, segy_warning::TextualHeaderLossy,
                                 segy_warning::SuspiciousSampleInterval, segy_warning::SampleCountMismatch,
                                 segy_warning::SampleIntervalConflict>;

struct FileSummary {
  std::filesystem::path path;
  std::uint64_t file_size = 0;
  Endianness endianness = Endianness::Big;
  std::vector<TextualHeader> textual_headers;
  std::vector<SegyWarning> warnings;
  std::uint16_t sample_interval_us = 0;
  std::uint16_t samples_per_trace = 0;
  std::uint16_t sample_format_code = 0;
  SampleFormat sample_format = SampleFormat::IbmFloat32;
  std::uint16_t bytes_per_sample = 0;
  std::uint16_t revision_raw = 0;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> revision;  // (major, minor)
  std::uint16_t fixed_length_trace_flag_raw = 0;
  std::int16_t extended_textual_header_count = 0;
  std::uint64_t first_trace_offset = 0;
  std::uint64_t trace_size_bytes = 0;
  std::uint64_t trace_count = 0;
};

// Throws InspectError.
FileSummary inspect_file(const std::filesystem::path& path);
FileSummary inspect_file_with_options(const std::filesystem::path& path, const InspectOptions& options);
// The same from `file`, already open on `path`, which reading the traces
// goes on to use: the file is opened once.
FileSummary inspect_open_file(SegyFile& file, const std::filesystem::path& path, const InspectOptions& options);

TextualHeaderEncoding detect_textual_header_encoding(std::span<const std::uint8_t> bytes);
// Whether a decoded textual header is the "((SEG: EndText))" stanza that ends
// a variable run of extended headers.
bool is_end_text_stanza(std::string_view text);

}  // namespace quarvel_seismic_io::inspect
