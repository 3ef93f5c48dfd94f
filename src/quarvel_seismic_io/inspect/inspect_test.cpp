// Inspection of the generated fixtures: byte order, textual headers, the
// first trace offset and the failures in their order.
#include "quarvel_seismic_io/inspect/inspect.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_seismic_io/inspect/candidate.hpp"
#include "quarvel_seismic_io/test_support.hpp"

namespace quarvel_seismic_io::inspect {
namespace {

using testing::fixture;
namespace sw = segy_warning;

// Reduces a run to one line so a table can hold successes and failures alike. Only InspectError is
// caught; another exception type escapes and fails the test.
std::string outcome(const std::string& name, InspectOptions options = {}) {
  try {
    FileSummary s = inspect_file_with_options(fixture(name), options);
    return fmt::format("{} offset={} traces={} headers={}", s.endianness.text(), s.first_trace_offset, s.trace_count,
                       s.textual_headers.size());
  } catch (const InspectError& e) {
    return std::string(kind_name(e.kind())) + ": " + e.message();
  }
}

TEST(Inspect, FixtureOutcomes) {
  struct Case {
    std::string name;
    InspectOptions options;
    std::string expected;
  };
  // Offsets follow from the header counts: 3600 is the 3200-byte textual header plus the 400-byte
  // binary one, and each extended header adds 3200, so two give 10000 and one gives 6800. The
  // headers figure includes the primary one.
  const Case cases[] = {
      {"score_9_4", {}, "big offset=3600 traces=10 headers=1"},
      {"segyio_f1_little", {}, "little offset=3600 traces=20 headers=1"},
      {"struct_f16_little", {}, "little offset=3600 traces=20 headers=1"},
      {"offset_5000", {}, "InvalidFirstTraceOffset: derived first trace offset 5000 is beyond file size 3600"},
      {"offset_10000", {}, "big offset=10000 traces=3 headers=3"},
      {"declared_2", {}, "big offset=10000 traces=3 headers=3"},
      {"variable_stanza", {}, "big offset=10000 traces=4 headers=3"},
      {"variable_stanza_ebcdic", {}, "big offset=6800 traces=2 headers=2"},
      {"variable_missing",
       {},
       "MissingVariableExtendedTextualHeaderTerminator: SEG-Y declares a variable number of extended textual "
       "headers but no SEG:EndText stanza was found"},
      {"tie_unknown", {}, "UnableToDetermineEndianness: unable to determine file endianness from binary header"},
      {"score_zero", {}, "UnableToDetermineEndianness: unable to determine file endianness from binary header"},
      {"size_3599", {}, "FileTooSmall: file is too small to be a SEG-Y file: 3599 bytes"},
      {"no_traces", {}, "big offset=3600 traces=0 headers=1"},
      {"unaligned", {}, "UnalignedTraceData: trace data payload of 777 bytes is not aligned to trace size 388"},
      {"format_13", {Endianness::Big}, "UnsupportedSampleFormat: unsupported SEG-Y sample format code 13"},
      // A forced order is never questioned: the code reads as 256.
      {"score_9_4", {Endianness::Little}, "UnsupportedSampleFormat: unsupported SEG-Y sample format code 256"},
      {"format_4", {}, "big offset=3600 traces=2 headers=1"},
      {"missing_file", {}, "Io: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.name, c.options), c.expected) << c.name;
}

TEST(Inspect, SummaryFields) {
  FileSummary s = inspect_file(fixture("score_9_4"));
  // Ten traces of 4240 bytes, each a 240-byte header and 1000 samples of 4 bytes, follow the 3600
  // header bytes: 46000 in all.
  EXPECT_EQ(s.file_size, 3600u + 10 * 4240);
  EXPECT_EQ(s.sample_interval_us, 4000);
  EXPECT_EQ(s.samples_per_trace, 1000);
  EXPECT_EQ(s.sample_format_code, 1);
  EXPECT_EQ(s.sample_format, SampleFormat::IbmFloat32);
  EXPECT_EQ(s.bytes_per_sample, 4);
  // The high byte is the major revision and the low byte the minor, so 0x0100 splits into 1 and 0.
  EXPECT_EQ(s.revision_raw, 0x0100);
  // ASSERT stops the test here, since the next line dereferences the optional.
  ASSERT_TRUE(s.revision.has_value());
  EXPECT_EQ(*s.revision, (std::pair<std::uint8_t, std::uint8_t>(1, 0)));
  EXPECT_EQ(s.fixed_length_trace_flag_raw, 1);
  EXPECT_EQ(s.extended_textual_header_count, 0);
  EXPECT_EQ(s.trace_size_bytes, 4240u);
  EXPECT_EQ(s.path, fixture("score_9_4"));
  ASSERT_EQ(s.textual_headers.size(), 1u);
  EXPECT_EQ(s.textual_headers[0].raw.size(), 3200u);
  EXPECT_TRUE(s.textual_headers[0].text.starts_with("C 1 quarvel struct fixture"));
  EXPECT_TRUE(s.warnings.empty());
}

TEST(Inspect, UnalignedPayloadIsOneByteOverWholeTraces) {
  try {
    inspect_file(fixture("unaligned"));
    // Reached only if nothing was thrown; without it, a file wrongly accepted would pass the test.
    FAIL();
  } catch (const InspectError& e) {
    auto* d = e.get<inspect_error::UnalignedTraceData>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->data_bytes % d->trace_size_bytes, 1u);
  }
}

TEST(Inspect, ByteOrderScores) {
  std::string bytes = testing::read_bytes(fixture("score_9_4"));
  std::span<const std::uint8_t> header(reinterpret_cast<const std::uint8_t*>(bytes.data()), 3600);
  auto big = detail::Candidate::read(header, Endianness::Big, bytes.size());
  auto little = detail::Candidate::read(header, Endianness::Little, bytes.size());
  EXPECT_EQ(big.score(), 9);
  EXPECT_EQ(little.score(), 4);
  // Swapping the bytes of the true values gives these: 1 is 0x0001 and reads as 0x0100 = 256, 1000
  // is 0x03E8 and reads as 0xE803 = 59395, 4000 is 0x0FA0 and reads as 0xA00F = 40975.
  EXPECT_EQ(little.sample_format_code, 256);
  EXPECT_EQ(little.samples_per_trace, 59395);
  EXPECT_EQ(little.sample_interval_us, 40975);
  EXPECT_EQ(detail::autodetect_candidate(big, little).endianness, Endianness::Big);
}

TEST(Inspect, TieRule) {
  // Equal scores: big wins with a known format, then little, else failure.
  detail::Candidate known, unknown;
  // known scores through its format alone, with no sample count or interval set; unknown is the
  // reverse.
  known.sample_format = SampleFormat::Int16;
  known.file_size = 0;
  known.first_trace_offset_raw = 1;  // file shorter than the hint: no size points
  unknown.samples_per_trace = 1;
  unknown.sample_interval_us = 1;
  unknown.file_size = 0;
  unknown.first_trace_offset_raw = 1;
  // The rule applies only to equal scores, so both are pinned to 3 before it is tried.
  ASSERT_EQ(known.score(), 3);
  ASSERT_EQ(unknown.score(), 3);
  known.endianness = Endianness::Big;
  unknown.endianness = Endianness::Little;
  EXPECT_EQ(detail::autodetect_candidate(known, unknown).endianness, Endianness::Big);
  // The same two candidates swap byte orders, and the arguments swap with them to keep big first.
  // The winner is now little, so the known format decides and not the position.
  known.endianness = Endianness::Little;
  unknown.endianness = Endianness::Big;
  EXPECT_EQ(detail::autodetect_candidate(unknown, known).endianness, Endianness::Little);
  // Equal scores with no known format on either side fail, even though the score is above zero.
  EXPECT_THROW(detail::autodetect_candidate(unknown, unknown), InspectError);
  // The other fields keep their defaults, so this is the tie at zero.
  detail::Candidate empty;
  empty.first_trace_offset_raw = 1;
  EXPECT_EQ(empty.score(), 0);
  EXPECT_THROW(detail::autodetect_candidate(empty, empty), InspectError);
}

TEST(Inspect, TextualHeaderEncodingsAndWarnings) {
  struct Case {
    std::string name;
    std::vector<TextualHeaderEncoding> encodings;
    std::vector<SegyWarning> warnings;
    std::string primary_starts;
  };
  using E = TextualHeaderEncoding;
  // The number in each textual warning is the header's index from 0, so declared_2 warns about its
  // third header. \xEF\xBF\xBD is U+FFFD in UTF-8, which replaces bytes that are not ASCII.
  const Case cases[] = {
      {"ebcdic_header", {E::Ebcdic}, {sw::TextualHeaderTranscoded{0, E::Ebcdic}}, "C 1 CLIENT QUARVEL LINE"},
      // 160 letters at 0x80 and above, blanks (0x40, '@' in ASCII) otherwise.
      {"ebcdic_few_letters", {E::Ascii}, {sw::TextualHeaderLossy{0, E::Ascii}}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"ascii_lossy", {E::Ascii}, {sw::TextualHeaderLossy{0, E::Ascii}}, "C 1 caf\xEF\xBF\xBD "},
      {"declared_2", {E::Ascii, E::Ascii, E::Ebcdic}, {sw::TextualHeaderTranscoded{2, E::Ebcdic}}, "C 1 quarvel"},
      // The binary-header warning comes before the textual ones.
      {"interval_4", {E::Ascii}, {sw::SuspiciousSampleInterval{SampleIntervalSource::BinaryHeader, 4}}, "C 1"},
      {"variable_stanza_ebcdic", {E::Ascii, E::Ebcdic}, {sw::TextualHeaderTranscoded{1, E::Ebcdic}}, "C 1"},
  };
  for (const Case& c : cases) {
    FileSummary s = inspect_file(fixture(c.name));
    std::vector<TextualHeaderEncoding> encodings;
    for (std::size_t i = 0; i < s.textual_headers.size(); ++i) {
      encodings.push_back(s.textual_headers[i].encoding);
      EXPECT_EQ(s.textual_headers[i].index, i);
    }
    EXPECT_EQ(encodings, c.encodings) << c.name;
    // Whole vectors are compared, so an extra, missing or reordered warning fails too.
    EXPECT_EQ(s.warnings, c.warnings) << c.name;
    EXPECT_TRUE(s.textual_headers[0].text.starts_with(c.primary_starts))
        << c.name << ": " << s.textual_headers[0].text.substr(0, 40);
  }
  FileSummary few = inspect_file(fixture("ebcdic_few_letters"));
  // Taken as ASCII, the blanks stay 0x40 and print as '@'; read as EBCDIC they would have become
  // spaces.
  EXPECT_TRUE(few.textual_headers[0].text.ends_with("@@@@"));
  FileSummary s = inspect_file(fixture("interval_4"));
  EXPECT_EQ(s.sample_interval_us, 4);
}

TEST(Inspect, EncodingThresholds) {
  // High bytes fill from the front and unprintable ones from the back, so the two groups stay
  // apart while their sum is at most 3200. The rest are spaces.
  auto block = [](std::size_t high, std::size_t unprintable) {
    std::vector<std::uint8_t> b(3200, ' ');
    for (std::size_t i = 0; i < high; ++i) b[i] = 0xC1;
    for (std::size_t i = 0; i < unprintable; ++i) b[3199 - i] = 0x01;
    return b;
  };
  // 160 is 5% of 3200 bytes: exactly that many high bytes still counts as ASCII, and one more tips
  // it to EBCDIC.
  EXPECT_EQ(detect_textual_header_encoding(block(160, 0)), TextualHeaderEncoding::Ascii);
  EXPECT_EQ(detect_textual_header_encoding(block(161, 0)), TextualHeaderEncoding::Ebcdic);
  // 2880 printable bytes is enough; 2879 is not.
  EXPECT_EQ(detect_textual_header_encoding(block(0, 320)), TextualHeaderEncoding::Ascii);
  EXPECT_EQ(detect_textual_header_encoding(block(0, 321)), TextualHeaderEncoding::Ebcdic);
  // If NUL counted as unprintable like 0x01, these 3198 would far exceed the 320 that ASCII
  // tolerates.
  std::vector<std::uint8_t> nul_and_breaks(3200, 0);
  nul_and_breaks[5] = '\n';
  nul_and_breaks[6] = '\r';
  EXPECT_EQ(detect_textual_header_encoding(nul_and_breaks), TextualHeaderEncoding::Ascii);
}

TEST(Inspect, EndTextStanza) {
  struct Case {
    std::string text;
    bool stanza;
  };
  // Blanks, tabs and letter case do not matter and words may follow, but text before the brackets
  // spoils the match. The split literals keep the E of EndText out of the preceding \x escape,
  // which would otherwise take it as a hex digit.
  const Case cases[] = {
      {"((SEG: EndText))", true},
      {"  (( seg : endtext ))  trailing words", true},
      {"((SEG:EndText))\r\nmore lines", true},
      {"(( SEG:\xC2\x85"
       "EndText ))",
       true},  // U+0085, EBCDIC 0x15
      {"((SEG:\xE3\x80\x80"
       "EndText))",
       true},  // U+3000 ideographic space
      {"\t((SEG:EndText))", true},
      {"C 1 ((SEG:EndText))", false},
      {"\n((SEG:EndText))", false},  // only the first line counts
      {"((SEG:EndTex))", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_end_text_stanza(c.text), c.stanza) << c.text;
}

}  // namespace
}  // namespace quarvel_seismic_io::inspect
