// Opening, the sample interval, the sample axis and header loading.
#include "quarvel_seismic_io/reader/reader.hpp"

#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_seismic_io/reader/survey_geometry.hpp"
#include "quarvel_seismic_io/test_support.hpp"

namespace quarvel_seismic_io::reader {
namespace {
namespace reader_test {

using inspect::SampleIntervalSource;
using testing::error_text;
using testing::fixture;
namespace sw = inspect::segy_warning;

// Options for the cases that need an opening to go on where a strict one would refuse. Detection
// and a forced unit stay off unless asked for, so a case changes one rule at a time.
ReaderOptions lenient(bool detect_ms = false, std::optional<SampleIntervalUnit> unit = std::nullopt) {
  ReaderOptions o;
  o.lenient = true;
  o.interval.detect_milliseconds = detect_ms;
  o.interval.unit = unit;
  return o;
}

// Folds both outcomes of an opening into one string, so that successes and refusals can share the
// table below. Only a ReadError is turned into text; another exception escapes and fails the test.
std::string opened(const std::string& name, const ReaderOptions& options = {}) {
  try {
    SegyReader r = SegyReader::open(fixture(name), options);
    return fmt::format("{} us, {} warnings", r.resolved_sample_interval_us(), r.warnings().size());
  } catch (const ReadError& e) {
    return std::string(kind_name(e.kind())) + ": " + e.message();
  }
}

// Pins the choice between the binary header's interval and the first trace's. In the paired
// fixture names the binary-header value comes first, as the text of the first refusal shows.
TEST(Open, SampleIntervalRules) {
  ReaderOptions strict;
  ReaderOptions forced_us;
  forced_us.interval.unit = SampleIntervalUnit::Microseconds;
  ReaderOptions forced_ms;
  forced_ms.interval.unit = SampleIntervalUnit::Milliseconds;
  struct Case {
    std::string name;
    ReaderOptions options;
    std::string expected;
  };
  // A conflict is refused when strict, while lenient keeps the binary value and warns. A binary
  // value of 0 gives way to the trace's, and two zeros leave nothing to resolve. Under detection 4
  // becomes 4000 us. 80 ms would be 80000 us and 66 ms 66000 us, both above 65535, the most that
  // 16 unsigned bits hold, and both are refused. 40000 read as signed 16 bits is 40000 - 65536 =
  // -25536, so it is treated like 0.
  const Case cases[] = {
      {"interval_4000_2000", strict,
       "InconsistentSampleInterval: binary-header sample interval 4000 disagrees with first-trace interval 2000"},
      {"interval_4000_2000", lenient(), "4000 us, 1 warnings"},
      {"interval_0_2000", strict, "2000 us, 0 warnings"},
      {"interval_0_0", strict,
       "UnableToResolveSampleInterval: unable to resolve a positive sample interval from SEG-Y headers"},
      {"interval_4", lenient(true), "4000 us, 2 warnings"},
      {"interval_4", strict, "4 us, 2 warnings"},
      {"interval_4", forced_us, "4 us, 2 warnings"},
      {"interval_80_0", lenient(true),
       "SampleIntervalOverflow: sample interval value 80 in Milliseconds does not fit in the supported microsecond "
       "range"},
      {"interval_66_0", forced_ms,
       "SampleIntervalOverflow: sample interval value 66 in Milliseconds does not fit in the supported microsecond "
       "range"},
      // Millisecond detection needs lenient.
      {"interval_80_0",
       [] {
         // Set up by hand because lenient() would also switch on the leniency whose absence this
         // case is about.
         ReaderOptions o;
         o.interval.detect_milliseconds = true;
         return o;
       }(),
       "80 us, 2 warnings"},
      // 40000 is negative as a signed 16-bit value: absent.
      {"interval_40000_2000", strict, "2000 us, 0 warnings"},
      {"interval_40000_0", strict,
       "UnableToResolveSampleInterval: unable to resolve a positive sample interval from SEG-Y headers"},
      {"no_traces", strict, "Io: failed to fill whole buffer"},
      {"size_3599", strict, "Inspect: file is too small to be a SEG-Y file: 3599 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(opened(c.name, c.options), c.expected) << c.name;
}

TEST(Open, WarningsInOrder) {
  SegyReader conflict = SegyReader::open(fixture("interval_4000_2000"), lenient());
  // The conflict has to be the last warning. Its fields are the binary value, the trace value and
  // the interval that was kept, here the binary one.
  EXPECT_EQ(conflict.warnings().back(), SegyWarning(sw::SampleIntervalConflict{4000, 2000, 4000}));
  // Raised twice: once by inspection, once by the opening.
  SegyReader ms = SegyReader::open(fixture("interval_4"), lenient(true));
  const SegyWarning twice = sw::SuspiciousSampleInterval{SampleIntervalSource::BinaryHeader, 4};
  EXPECT_EQ(ms.warnings(), (std::vector<SegyWarning>{twice, twice}));
  SegyReader mismatch = SegyReader::open(fixture("count_mismatch"));
  // The two headers disagree on the sample count. The axis below follows the 37, while the primary
  // trace header still reports its own 38, so neither value is overwritten by the other.
  EXPECT_EQ(mismatch.warnings(), (std::vector<SegyWarning>{sw::SampleCountMismatch{37, 38}}));
  EXPECT_EQ(mismatch.sample_axis_ms().size(), 37u);
  EXPECT_EQ(mismatch.primary_trace_header().sample_count, 38);
}

// The axis starts at the scaled delay and advances by the interval in milliseconds: from -10 in
// steps of 2, the 37th sample lies at -10 + 36 * 2 = 62.
TEST(Open, SampleAxis) {
  SegyReader r = SegyReader::open(fixture("delay"));
  EXPECT_EQ(r.primary_trace_header().delay_scale(), 0.1f);
  std::vector<float> axis = r.sample_axis_ms();
  ASSERT_EQ(axis.size(), 37u);
  EXPECT_EQ(axis[0], -10.0f);
  EXPECT_EQ(axis[1], -8.0f);
  EXPECT_EQ(axis[36], -10.0f + 36.0f * 2.0f);
  PrimaryTraceHeader p;
  // A default header must scale by 1, not by 0, or the delay would vanish. A positive scalar
  // multiplies and a negative one divides, so 7 gives 7 and -32768 gives 1/32768.
  EXPECT_EQ(p.delay_scale(), 1.0f);
  p.delay_scalar = 7;
  EXPECT_EQ(p.delay_scale(), 7.0f);
  // The lowest 16-bit value: its magnitude, 32768, does not fit in a signed 16-bit integer, so
  // negating it in that width would go wrong.
  p.delay_scalar = -32768;
  EXPECT_EQ(p.delay_scale(), 1.0f / 32768.0f);
}

TEST(Open, KeepsTheFileFacts) {
  SegyReader r = open(fixture("segyio_f1_big"));
  EXPECT_EQ(r.path(), fixture("segyio_f1_big"));
  EXPECT_EQ(r.summary().trace_count, 20u);
  EXPECT_NE(r.mmap(), nullptr);
  // An opening without options must leave the mapping at its defaults, which is what the geometry
  // fields are resolved from.
  EXPECT_EQ(r.header_mapping(), HeaderMapping{});
  HeaderMapping m;
  // Overriding one field must not disturb the others: the inline field moves to byte 9 and the
  // crossline field still falls back to the standard one.
  m.inline_3d = HeaderField{"MY_INLINE", 9, HeaderValueType::I32};
  EXPECT_EQ(m.inline_3d_field().start_byte, 9);
  EXPECT_EQ(m.crossline_3d_field(), CROSSLINE_3D);
}

// Start bytes count from 1, so the inline field at byte 189 occupies h[188] to h[191]. FF FF FF FE
// is -2 in big-endian order; in little-endian order the same bytes form 0xFEFFFFFF, which is
// -16777217.
TEST(HeaderFields, ReadAndValidity) {
  std::vector<std::uint8_t> h(240, 0);
  h[188] = 0xFF, h[189] = 0xFF, h[190] = 0xFF, h[191] = 0xFE;
  EXPECT_EQ(INLINE_3D.read(h, Endianness::Big), -2);
  EXPECT_EQ(INLINE_3D.read(h, Endianness::Little), -16777217);
  h[238] = 0x80, h[239] = 0x01;
  // The last place where two bytes fit: 239 and 240. The bytes 80 01 read as 0x8001, or -32767,
  // which also checks the sign extension.
  const HeaderField last{"LAST", 239, HeaderValueType::I16};
  EXPECT_TRUE(last.is_valid());
  EXPECT_EQ(last.read(h, Endianness::Big), -32767);
  // Four bytes from 238 would end at 238 + 4 - 1 = 241, one past the header. Zero is refused
  // because the first byte is number 1.
  EXPECT_FALSE((HeaderField{"PAST", 238, HeaderValueType::I32}.is_valid()));
  EXPECT_FALSE((HeaderField{"ZERO", 0, HeaderValueType::I16}.is_valid()));
  EXPECT_TRUE((HeaderField{"FIRST", 1, HeaderValueType::I32}.is_valid()));
}

// Builds a complete configuration, so that a test names only what it varies; by default it decodes
// in parallel and selects the whole file.
HeaderLoadConfig load_config(TraceIoMode mode, std::size_t chunk, bool parallel = true,
                             TraceSelection selection = TraceSelection::All()) {
  HeaderLoadConfig c;
  c.selection = selection;
  c.chunk_traces = chunk;
  c.io_mode = mode;
  c.parallel_decode = parallel;
  return c;
}

// The ways of reading that must be indistinguishable in their results and in their refusals.
constexpr TraceIoMode kModes[] = {TraceIoMode::Auto, TraceIoMode::Streaming, TraceIoMode::Mmap};

TEST(HeaderLoading, MatchesTheReferenceInEveryMode) {
  // segyio's attributes(189) and (193) for its own files, struct's values for
  // the others.
  for (const char* name : {"segyio_f1_big", "segyio_f5_little", "struct_f7_little", "thousand"}) {
    SegyReader r = SegyReader::open(fixture(name));
    auto il = testing::read_dump<std::int32_t>(name, ".il.i32");
    auto xl = testing::read_dump<std::int32_t>(name, ".xl.i32");
    const HeaderField fields[] = {INLINE_3D, CROSSLINE_3D};
    for (TraceIoMode mode : kModes)
      for (std::size_t chunk : {1, 7, 4096})
        for (bool parallel : {false, true}) {
          // The chunk sizes cover one trace at a time, a size that does not divide 20 or 1000
          // traces evenly, and one larger than either count, so that full, partial and single
          // chunks are all decoded.
          HeaderTable t = r.load_trace_headers_with_config(fields, load_config(mode, chunk, parallel));
          // Has to stop the test on a mismatch, because the comparisons below walk the column for
          // as many values as the reference holds.
          ASSERT_EQ(t.rows(), il.size()) << name;
          ASSERT_EQ(t.columns.size(), 2u);
          EXPECT_TRUE(std::equal(il.begin(), il.end(), t.column(INLINE_3D)->begin())) << name << " chunk " << chunk;
          EXPECT_TRUE(std::equal(xl.begin(), xl.end(), t.column(CROSSLINE_3D)->begin())) << name;
          // For a load of the whole file, the row number and the trace number coincide.
          for (std::size_t i = 0; i < t.rows(); ++i) ASSERT_EQ(t.trace_indices[i], i);
        }
  }
}

TEST(HeaderLoading, RangesAndColumns) {
  SegyReader r = SegyReader::open(fixture("thousand"));
  auto il = testing::read_dump<std::int32_t>("thousand", ".il.i32");
  const HeaderField fields[] = {INLINE_3D, TRACE_SAMPLE_COUNT, INLINE_3D};
  for (TraceIoMode mode : kModes) {
    // The range is half open, so 10 to 20 gives ten rows. Chunks of 3 split them as 3, 3, 3 and 1,
    // which puts a short chunk at the end.
    HeaderTable t = r.load_trace_headers_with_config(fields, load_config(mode, 3, true, TraceSelection::Range(10, 20)));
    ASSERT_EQ(t.rows(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
      // The indices are positions in the file, not in the selection: row 0 is trace 10.
      EXPECT_EQ(t.trace_indices[i], 10 + i);
      EXPECT_EQ(t.columns[0].values[i], il[10 + i]);
      EXPECT_EQ(t.columns[1].values[i], 8);
    }
    EXPECT_EQ(t.columns.size(), 3u);  // request order, repeats kept
  }
  // A column is found only by the same name, start byte and type.
  HeaderTable t = r.load_trace_headers(fields, TraceSelection::Range(0, 2));
  EXPECT_NE(t.column(INLINE_3D), nullptr);
  EXPECT_EQ(t.column(HeaderField{"OTHER_NAME", 189, HeaderValueType::I32}), nullptr);
  EXPECT_EQ(t.column(HeaderField{"INLINE_3D", 189, HeaderValueType::I16}), nullptr);
  // Empty selections give empty columns.
  HeaderTable empty = r.load_trace_headers(fields, TraceSelection::Range(5, 5));
  EXPECT_EQ(empty.rows(), 0u);
  ASSERT_EQ(empty.columns.size(), 3u);
  EXPECT_TRUE(empty.columns[2].values.empty());
}

// Selections and fields are checked against the file before values are returned. An end of 1001 is
// one past the 1000 traces, and a start above the end is refused rather than taken as empty.
TEST(HeaderLoading, Refusals) {
  SegyReader r = SegyReader::open(fixture("thousand"));
  const HeaderField fields[] = {INLINE_3D};
  EXPECT_EQ(error_text<ReadError>([&] { r.load_trace_headers_with_config(fields, load_config(TraceIoMode::Auto, 0)); }),
            "chunk size must be greater than zero");
  EXPECT_EQ(error_text<ReadError>([&] { r.load_trace_headers(fields, TraceSelection::Range(5, 1001)); }),
            "invalid trace selection [5, 1001) for file with 1000 traces");
  EXPECT_EQ(error_text<ReadError>([&] { r.load_trace_headers(fields, TraceSelection::Range(6, 5)); }),
            "invalid trace selection [6, 5) for file with 1000 traces");
  // Four bytes from 239 would run to byte 242, two bytes into the samples, so the load must refuse
  // the field whichever way it reads.
  const HeaderField outside[] = {HeaderField{"PAST_THE_END", 239, HeaderValueType::I32}};
  for (TraceIoMode mode : kModes)
    EXPECT_EQ(error_text<ReadError>([&] { r.load_trace_headers_with_config(outside, load_config(mode, 10)); }),
              "header field PAST_THE_END (I32 at byte 239) does not lie inside the 240-byte trace header");
}

// The headers read once by positional reads: the bytes at the start of every
// trace, for short traces (read whole), long ones (one read per header) and
// traces without samples; the tables and the geometry decoded from them are
// those of the loads from the file.
TEST(HeaderLoading, HeaderBytesByPositionalReads) {
  for (const char* name : {"segyio_f1_big", "segyio_f5_little", "struct_f7_little", "thousand", "score_9_4",
                           "long_traces", "no_samples"}) {
    SCOPED_TRACE(name);
    SegyReader r = SegyReader::open(fixture(name));
    const FileSummary& s = r.summary();
    const std::string file = testing::read_bytes(fixture(name));
    std::vector<std::uint8_t> headers(s.trace_count * kTraceHeaderBytes);
    read_trace_header_bytes_into(fixture(name), s, headers);
    // Trace t starts at the first trace offset plus t whole trace sizes; only its leading header
    // bytes are compared, not its samples.
    for (std::uint64_t t = 0; t < s.trace_count; ++t)
      ASSERT_EQ(std::memcmp(headers.data() + t * kTraceHeaderBytes,
                            file.data() + s.first_trace_offset + t * s.trace_size_bytes, kTraceHeaderBytes),
                0)
          << "trace " << t;
    // The repeated inline field checks that decoding from bytes keeps request order and repeats,
    // as the load does.
    const HeaderField fields[] = {INLINE_3D, CROSSLINE_3D, TRACE_SAMPLE_COUNT, INLINE_3D};
    HeaderTable from_bytes = header_table_from_header_bytes(headers, fields, s.endianness);
    HeaderTable loaded = r.load_trace_headers(fields, TraceSelection::All());
    EXPECT_EQ(from_bytes.trace_indices, loaded.trace_indices);
    ASSERT_EQ(from_bytes.columns.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(from_bytes.columns[c].values, loaded.columns[c].values);
    // Both calls get the same mapping and default options, so a difference can come only from how
    // the headers were obtained or decoded.
    const GeometryReport a = analyze_geometry_of_header_bytes(headers, r.header_mapping(), s.endianness, {});
    const GeometryReport b = r.analyze_geometry({});
    EXPECT_EQ(a.inline_values, b.inline_values);
    EXPECT_EQ(a.crossline_values, b.crossline_values);
    EXPECT_EQ(a.classification, b.classification);
    EXPECT_EQ(a.observed_trace_count, b.observed_trace_count);
    EXPECT_EQ(a.missing_bin_count, b.missing_bin_count);
  }
}

TEST(HeaderLoading, HeaderBytesRefusals) {
  SegyReader r = SegyReader::open(fixture("thousand"));
  // One header short: 999 * 240 = 239760 bytes where 1000 * 240 = 240000 are needed. The size must
  // match exactly, and the refusal names both.
  std::vector<std::uint8_t> short_buffer(999 * kTraceHeaderBytes);
  EXPECT_EQ(
      error_text<ReadError>([&] { read_trace_header_bytes_into(fixture("thousand"), r.summary(), short_buffer); }),
      "destination buffer has length 239760, expected 240000");
  std::vector<std::uint8_t> headers(1000 * kTraceHeaderBytes);
  const HeaderField outside[] = {HeaderField{"PAST_THE_END", 239, HeaderValueType::I32}};
  EXPECT_EQ(error_text<ReadError>([&] { header_table_from_header_bytes(headers, outside, r.summary().endianness); }),
            "header field PAST_THE_END (I32 at byte 239) does not lie inside the 240-byte trace header");
  // A file that shrank since it was inspected, with short and long traces.
  for (const char* name : {"thousand", "long_traces"}) {
    testing::ScratchCopy copy(name);
    SegyReader shrinking = SegyReader::open(copy.path);
    // Taken before the file is cut, so it still promises the old trace count. Cutting exactly one
    // trace leaves the earlier headers readable, and the failure comes at the last one.
    const FileSummary s = shrinking.summary();
    std::filesystem::resize_file(copy.path, s.first_trace_offset + (s.trace_count - 1) * s.trace_size_bytes);
    std::vector<std::uint8_t> out(s.trace_count * kTraceHeaderBytes);
    try {
      read_trace_header_bytes_into(copy.path, s, out);
      ADD_FAILURE() << name << ": no error";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.kind(), ReadErrorKind::Io) << name;
    }
  }
  try {
    // The buffer has the right size for this summary, so the size check passes and the missing
    // file is what fails.
    read_trace_header_bytes_into("/nonexistent/quarvel.sgy", r.summary(), headers);
    ADD_FAILURE() << "no error";
  } catch (const ReadError& e) {
    EXPECT_EQ(e.kind(), ReadErrorKind::Io);
  }
}

}  // namespace reader_test
}  // namespace
}  // namespace quarvel_seismic_io::reader
