/*
 * Turns the headers at the start of a SEG-Y file into a FileSummary, or throws InspectError.
 * inspect_open_file() reads the 3600 fixed bytes, picks a byte order through Candidate, then reads
 * the extended textual headers, whose extent fixes where the traces begin. Only with that offset
 * can into_summary() check that the remaining bytes divide into whole traces and count them.
 * Warnings gathered on the way are added to the summary and stop nothing.
 */
#include "quarvel_seismic_io/inspect/inspect.hpp"

#include <algorithm>
#include <array>

#include "quarvel_platform/text/ebcdic.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_io/file_io.hpp"
#include "quarvel_seismic_io/inspect/candidate.hpp"

namespace quarvel_seismic_io::inspect {

namespace ie = inspect_error;
namespace text = quarvel_platform::text;
using detail::Candidate;

// Guesses from byte statistics alone. EBCDIC letters and digits lie at 0x80 and above, where ASCII
// has nothing. Empty input fails both tests below and counts as Ascii.
TextualHeaderEncoding detect_textual_header_encoding(std::span<const std::uint8_t> bytes) {
  std::size_t printable = 0, high = 0;
  for (std::uint8_t b : bytes) {
    if ((b >= 0x20 && b <= 0x7E) || b == 0x00 || b == 0x0A || b == 0x0D) ++printable;
    if (b >= 0x80) ++high;
  }
  std::size_t len = bytes.size();
  // For a 3200-byte header this means more than 160 high bytes, or fewer than 2880 printable ones.
  if (high > len / 20 || printable < (len * 9) / 10) return TextualHeaderEncoding::Ebcdic;
  return TextualHeaderEncoding::Ascii;
}

// Only the first line is examined, and text after the stanza on that line is allowed. "(( SEG :
// End Text ))" squeezes to the same prefix and matches too.
bool is_end_text_stanza(std::string_view decoded) {
  std::string_view line = decoded.substr(0, decoded.find('\n'));
  if (decoded.find('\n') != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = text::trim(line);
  // Deleting every White_Space character matters: EBCDIC 0x15 decodes to
  // U+0085, which an ASCII test would keep. Only ASCII letters and
  // punctuation can match the prefix, and no other character lower-cases to
  // one of them, so ASCII lower-casing is exact here.
  std::string squeezed;
  squeezed.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    std::size_t start = i;
    // next_code_point moves i past the character, so start to i spans its bytes, which are copied
    // whole.
    char32_t cp = text::next_code_point(line, i);
    if (text::is_unicode_whitespace(cp)) continue;
    squeezed.append(line.substr(start, i - start));
  }
  return text::ascii_lower(squeezed).starts_with("((seg:endtext))");
}

namespace {

TextualHeader decode_textual_header(std::vector<std::uint8_t> raw, std::size_t index,
                                    std::vector<SegyWarning>& warnings) {
  TextualHeader h;
  h.index = index;
  h.encoding = detect_textual_header_encoding(raw);
  std::string_view bytes(reinterpret_cast<const char*>(raw.data()), raw.size());
  if (h.encoding == TextualHeaderEncoding::Ebcdic) {
    h.text = text::decode_ebcdic1047(bytes);
    warnings.push_back(segy_warning::TextualHeaderTranscoded{index, TextualHeaderEncoding::Ebcdic});
  } else {
    h.text = text::lossy_utf8(bytes);
    // Looks for U+FFFD, the replacement character. A header that already contained it as valid
    // UTF-8 is reported as lossy too.
    if (h.text.find("\xEF\xBF\xBD") != std::string::npos)
      warnings.push_back(segy_warning::TextualHeaderLossy{index, TextualHeaderEncoding::Ascii});
  }
  // Moved only now, because `bytes` is a view into raw's storage during the decoding above.
  h.raw = std::move(raw);
  return h;
}

struct TextualHeaders {
  std::vector<TextualHeader> headers;
  std::vector<SegyWarning> warnings;
  std::uint64_t first_trace_offset = 0;

  void add(std::vector<std::uint8_t> raw) {
    // The index is the number of headers stored so far, so the primary header must be added first
    // to get 0.
    headers.push_back(decode_textual_header(std::move(raw), headers.size(), warnings));
  }
};

// Sizes the block anew on each call, which lets callers move the previous one away into a header.
std::optional<IoError> read_block(SegyFile& file, std::vector<std::uint8_t>& block) {
  block.assign(kTextualHeaderBytes, 0);
  return file.read_exact(block);
}

TextualHeaders read_textual_headers(SegyFile& file, std::span<const std::uint8_t> fixed, const Candidate& c) {
  TextualHeaders out;
  out.add(std::vector<std::uint8_t>(fixed.begin(), fixed.begin() + kTextualHeaderBytes));
  std::vector<std::uint8_t> block;
  if (c.first_trace_offset_raw != 0) {
    // The stated offset decides how many extended headers there are.
    std::uint64_t offset = c.first_trace_offset_raw;
    // An offset of 10000 passes, being 3600 plus two blocks of 3200; 3600 itself means no extended
    // headers. The header's own count is not consulted in this branch.
    if (offset < kFixedHeaderBytes || (offset - kFixedHeaderBytes) % kTextualHeaderBytes != 0)
      throw InspectError(ie::InvalidFirstTraceOffset{offset, kFixedHeaderBytes});
    if (auto e = file.seek(kFixedHeaderBytes)) throw InspectError(*e);
    std::uint64_t count = (offset - kFixedHeaderBytes) / kTextualHeaderBytes;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (auto e = read_block(file, block)) throw InspectError(*e);
      out.add(std::move(block));
    }
    out.first_trace_offset = offset;
  } else if (c.extended_textual_header_count < 0) {
    if (auto e = file.seek(kFixedHeaderBytes)) throw InspectError(*e);
    std::uint64_t extended = 0;
    // A negative count gives no number, so blocks are read until one decodes to the end stanza.
    // Running out of file first is reported as a missing terminator, other read errors as they
    // are.
    for (;;) {
      if (auto e = read_block(file, block)) {
        if (e->kind == IoErrorKind::UnexpectedEof)
          throw InspectError(ie::MissingVariableExtendedTextualHeaderTerminator{});
        throw InspectError(*e);
      }
      out.add(std::move(block));
      // Counted before the stanza test because the terminating block also occupies 3200 bytes: two
      // headers plus the terminator put the first trace at 13200.
      ++extended;
      if (is_end_text_stanza(out.headers.back().text)) break;
    }
    out.first_trace_offset = kFixedHeaderBytes + kTextualHeaderBytes * extended;
  } else {
    if (auto e = file.seek(kFixedHeaderBytes)) throw InspectError(*e);
    std::uint64_t count = static_cast<std::uint64_t>(c.extended_textual_header_count);
    for (std::uint64_t i = 0; i < count; ++i) {
      if (auto e = read_block(file, block)) throw InspectError(*e);
      out.add(std::move(block));
    }
    out.first_trace_offset = kFixedHeaderBytes + kTextualHeaderBytes * count;
  }
  return out;
}

FileSummary into_summary(const Candidate& c, std::uint64_t first_trace_offset) {
  if (!c.sample_format) throw InspectError(ie::UnsupportedSampleFormat{c.sample_format_code});
  if (!c.trace_size_bytes) throw InspectError(ie::TraceSizeOverflow{});
  // Must precede the unsigned subtraction below, which would otherwise wrap to a huge size.
  if (c.file_size < first_trace_offset)
    throw InspectError(ie::InvalidFirstTraceOffset{first_trace_offset, c.file_size});
  std::uint64_t data_bytes = c.file_size - first_trace_offset;
  std::uint64_t trace_size = *c.trace_size_bytes;
  // The trace size includes the 240-byte trace header, so it cannot be zero here. A file ending
  // exactly at the first trace offset passes with a trace count of 0.
  if (data_bytes % trace_size != 0) throw InspectError(ie::UnalignedTraceData{data_bytes, trace_size});

  FileSummary s;
  s.file_size = c.file_size;
  s.endianness = c.endianness;
  s.sample_interval_us = c.sample_interval_us;
  s.samples_per_trace = c.samples_per_trace;
  s.sample_format_code = c.sample_format_code;
  s.sample_format = *c.sample_format;
  s.bytes_per_sample = c.sample_format->bytes_per_sample();
  s.revision_raw = c.revision_raw;
  // The high byte is the major number: 0x0201 gives (2, 1). Zero leaves the revision absent.
  if (c.revision_raw != 0)
    s.revision = std::pair<std::uint8_t, std::uint8_t>(static_cast<std::uint8_t>(c.revision_raw >> 8),
                                                       static_cast<std::uint8_t>(c.revision_raw & 0xFF));
  s.fixed_length_trace_flag_raw = c.fixed_length_trace_flag_raw;
  s.extended_textual_header_count = c.extended_textual_header_count;
  s.first_trace_offset = first_trace_offset;
  s.trace_size_bytes = trace_size;
  s.trace_count = data_bytes / trace_size;
  if (c.sample_interval_us >= 1 && c.sample_interval_us <= 99)
    s.warnings.push_back(
        segy_warning::SuspiciousSampleInterval{SampleIntervalSource::BinaryHeader, std::int32_t{c.sample_interval_us}});
  return s;
}

}  // namespace

FileSummary inspect_file(const std::filesystem::path& path) { return inspect_file_with_options(path, {}); }

FileSummary inspect_file_with_options(const std::filesystem::path& path, const InspectOptions& options) {
  SegyFile file;
  if (auto e = SegyFile::open(path, file)) throw InspectError(*e);
  return inspect_open_file(file, path, options);
}

FileSummary inspect_open_file(SegyFile& file, const std::filesystem::path& path, const InspectOptions& options) {
  // The caller's file may stand at any position, and the fixed headers are read from the current
  // one.
  if (auto e = file.seek(0)) throw InspectError(*e);
  std::uint64_t file_size = 0;
  if (auto e = file.size(file_size)) throw InspectError(*e);
  // Tested before reading so that a short file is reported with its size, not as an unexpected end
  // of file.
  if (file_size < kFixedHeaderBytes) throw InspectError(ie::FileTooSmall{file_size});
  std::array<std::uint8_t, kFixedHeaderBytes> fixed{};
  if (auto e = file.read_exact(fixed)) throw InspectError(*e);

  // A forced byte order skips the scoring and its errors. autodetect_candidate returns a reference
  // to one of the two temporaries, so the result has to be copied into `chosen` within this
  // statement.
  Candidate chosen = options.endianness
                         ? Candidate::read(fixed, *options.endianness, file_size)
                         : detail::autodetect_candidate(Candidate::read(fixed, Endianness::Big, file_size),
                                                        Candidate::read(fixed, Endianness::Little, file_size));
  TextualHeaders headers = read_textual_headers(file, fixed, chosen);
  FileSummary summary = into_summary(chosen, headers.first_trace_offset);
  summary.path = path;
  summary.textual_headers = std::move(headers.headers);
  // Appended after the sample interval warning that into_summary() may have added, so header
  // warnings come last.
  for (SegyWarning& w : headers.warnings) summary.warnings.push_back(std::move(w));
  return summary;
}

}  // namespace quarvel_seismic_io::inspect
