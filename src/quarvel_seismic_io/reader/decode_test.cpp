// Sample conversion: the documented vectors, every IBM pattern against its
// definition (the loops of every processor level), and the trace decoders'
// length and slot rules.
#include "quarvel_seismic_io/reader/decode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "quarvel_platform/testing/cpu_level.hpp"
#include "quarvel_seismic_io/reader/read_error.hpp"
#include "quarvel_seismic_io/test_support.hpp"

namespace quarvel_seismic_io::reader {
namespace {

using testing::error_text;

// Taking ints lets the vectors be written as plain hex literals; each value is narrowed to its low
// byte, so entries must stay within 0 to 255.
std::vector<std::uint8_t> bytes(std::initializer_list<int> v) { return std::vector<std::uint8_t>(v.begin(), v.end()); }

// Decodes the first sample of `raw` through a one-element output span. The odd starting value
// makes a decoder that writes nothing show up as 12345 rather than as a plausible zero.
float one(SampleFormat format, std::vector<std::uint8_t> raw, bool little = false) {
  float out = 12345.0f;
  decode_samples(raw, std::span<float>(&out, 1), format, little);
  return out;
}

// Comparing patterns instead of values tells -0.0f from 0.0f, which `==` calls equal.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Expected values are compared bit for bit. For example, C2 76 A0 00 has the sign bit set,
// exponent 0x42 = 66 and fraction 0x76A000 / 2^24, so it is -(0x76A000 / 2^24) x 16^2 = -118.625.
// 00 10 00 00 is 16^-65, far below the smallest subnormal single, and rounds to zero; 7F FF FF FF
// is just under 16^63 and overflows to infinity.
TEST(Decode, DocumentedVectors) {
  struct Case {
    SampleFormat::Value format;
    std::vector<std::uint8_t> raw;
    bool little;
    float expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {SampleFormat::IbmFloat32, bytes({0x41, 0x10, 0x00, 0x00}), false, 1.0f},
      {SampleFormat::IbmFloat32, bytes({0xC2, 0x76, 0xA0, 0x00}), false, -118.625f},
      {SampleFormat::IbmFloat32, bytes({0x42, 0x64, 0x00, 0x00}), false, 100.0f},
      {SampleFormat::IbmFloat32, bytes({0x80, 0x00, 0x00, 0x00}), false, -0.0f},
      {SampleFormat::IbmFloat32, bytes({0x00, 0x10, 0x00, 0x00}), false, 0.0f},
      {SampleFormat::IbmFloat32, bytes({0x7F, 0xFF, 0xFF, 0xFF}), false, inf},
      {SampleFormat::IbmFloat32, bytes({0x00, 0x00, 0x10, 0x41}), true, 1.0f},
      {SampleFormat::Int24, bytes({0xFF, 0xFF, 0xFE}), false, -2.0f},
      {SampleFormat::Int24, bytes({0xFE, 0xFF, 0xFF}), true, -2.0f},
      {SampleFormat::UInt24, bytes({0xFF, 0xFF, 0xFF}), false, 16777215.0f},
      {SampleFormat::Int32, bytes({0x01, 0x00, 0x00, 0x01}), false, 16777216.0f},  // 16777217
      {SampleFormat::Int32, bytes({0x01, 0x00, 0x00, 0x03}), false, 16777220.0f},  // 16777219: ties to even
      {SampleFormat::IeeeFloat64, bytes({0x7E, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C}), false, inf},  // 1e300
      {SampleFormat::Int16, bytes({0x80, 0x00}), false, -32768.0f},
      {SampleFormat::Int16, bytes({0x00, 0x80}), true, -32768.0f},
      {SampleFormat::UInt16, bytes({0xFF, 0xFF}), false, 65535.0f},
      {SampleFormat::Int8, bytes({0x80}), false, -128.0f},
      {SampleFormat::UInt8, bytes({0xFF}), false, 255.0f},
      {SampleFormat::UInt32, bytes({0xFF, 0xFF, 0xFF, 0xFF}), false, 4294967296.0f},
      {SampleFormat::Int64, bytes({0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}), false, 9007199254740992.0f},
      {SampleFormat::UInt64, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false, 18446744073709551616.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bits(one(c.format, c.raw, c.little)), bits(c.expected))
        << SampleFormat(c.format).name() << " " << one(c.format, c.raw, c.little);
  // NaN is kept out of the table because only its being a NaN is asked for here, not its payload.
  EXPECT_TRUE(std::isnan(one(SampleFormat::IeeeFloat32, bytes({0x7F, 0xC0, 0x00, 0x01}))));
}

TEST(Decode, Int64GoesStraightToFloat) {
  // Through double this value rounds twice and lands one step lower.
  std::int64_t v = (std::int64_t{1} << 56) + (std::int64_t{1} << 32) + 1;
  // Singles near 2^56 are 2^33 apart, so 2^32 is exactly half a step and the final 1 tips v
  // upwards to 2^56 + 2^33. Doubles there are 16 apart and drop that 1, leaving a tie that goes to
  // the even neighbour, 2^56.
  double through_double = static_cast<double>(v);
  // Guards the premise: if both routes gave the same single, the checks below could not tell them
  // apart.
  ASSERT_NE(static_cast<float>(through_double), static_cast<float>(v));
  std::vector<std::uint8_t> raw(8);
  // Writes v big-endian, the top byte first: i = 0 shifts by 56 and i = 7 by 0.
  for (int i = 0; i < 8; ++i) raw[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (56 - 8 * i));
  EXPECT_EQ(one(SampleFormat::Int64, raw), static_cast<float>(v));
  // v is positive, so the same eight bytes mean the same number when read as unsigned.
  EXPECT_EQ(one(SampleFormat::UInt64, raw), static_cast<float>(static_cast<std::uint64_t>(v)));
}

// 80 00 00 big-endian is 0x800000: bit 23 is set, so the signed reader gives 8388608 - 2^24 =
// -8388608. Read little-endian the same bytes are 0x000080 = 128, with no sign to extend. FF FF 7F
// little-endian is the largest positive value, 0x7FFFFF.
TEST(Decode, TwentyFourBitReaders) {
  std::array<std::uint8_t, 3> b{0x80, 0x00, 0x00};
  EXPECT_EQ(decode_i24(b, false), -8388608);
  EXPECT_EQ(decode_u24(b, false), 8388608u);
  EXPECT_EQ(decode_i24(b, true), 128);
  std::array<std::uint8_t, 3> max{0xFF, 0xFF, 0x7F};
  EXPECT_EQ(decode_i24(max, true), 8388607);
}

// The shorter of input and output sets the count, and the 7s mark the elements that must not be
// touched.
TEST(Decode, SampleCounts) {
  std::vector<std::uint8_t> ten(40, 0);  // ten IEEE zeros
  std::vector<float> out(8, 7.0f);
  decode_samples(ten, out, SampleFormat::IeeeFloat32, false);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
  std::vector<float> wide(10, 7.0f);
  // 32 bytes hold eight singles, so elements 8 and 9 of the ten keep their 7s.
  decode_samples(std::span(ten).first(32), wide, SampleFormat::IeeeFloat32, false);
  EXPECT_EQ(std::vector<float>(wide.begin() + 8, wide.end()), std::vector<float>(2, 7.0f));
  EXPECT_EQ(wide[7], 0.0f);
  // Three big-endian Int16 values and one stray byte; the 9 is half a sample and must not be
  // decoded.
  std::vector<std::uint8_t> seven{0, 1, 0, 2, 0, 3, 9};
  std::vector<float> four(4, 7.0f);
  decode_samples(seven, four, SampleFormat::Int16, false);
  EXPECT_EQ(four, (std::vector<float>{1, 2, 3, 7}));
  // The refusal must come before any output is written, so `four` still holds the previous result.
  EXPECT_EQ(error_text<ReadError>([&] { decode_samples(seven, four, SampleFormat::FixedPoint32, false); }),
            "sample format FixedPoint32 is not yet supported for data reads");
  EXPECT_EQ(four, (std::vector<float>{1, 2, 3, 7}));
}

// Traces of Int16 samples whose values are trace * 100 + sample.
std::vector<std::uint8_t> int16_traces(std::size_t traces, std::size_t samples) {
  std::vector<std::uint8_t> b;
  for (std::size_t t = 0; t < traces; ++t) {
    // A filler that is not zero: if a decoder took header bytes for samples, 0xABAB would appear
    // as -21589 instead of passing for a real value.
    b.insert(b.end(), 240, 0xAB);
    for (std::size_t s = 0; s < samples; ++s) {
      // Stored high byte first, so callers pass little_endian = false. Values must fit in 16 bits,
      // and stay distinct as long as a trace has at most 100 samples.
      int v = static_cast<int>(t * 100 + s);
      b.push_back(static_cast<std::uint8_t>(v >> 8));
      b.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return b;
}

TEST(Decode, TraceChunks) {
  auto raw = int16_traces(3, 4);
  // The serial and the parallel path must both put each trace at its own index, whatever order the
  // pool runs them in.
  for (bool parallel : {false, true}) {
    std::vector<float> out(12, -1.0f);
    decode_trace_chunk_into(raw, SampleFormat::Int16, false, 4, out, parallel);
    EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 100, 101, 102, 103, 200, 201, 202, 203}));
  }
  // A partial trace at the end is ignored.
  auto partial = raw;
  // A whole trace here is 240 + 4 x 2 = 248 bytes, so the 100 extra bytes cannot make a fourth
  // one.
  partial.resize(raw.size() + 100, 0);
  std::vector<float> out(12);
  decode_trace_chunk_into(partial, SampleFormat::Int16, false, 4, out, true);
  EXPECT_EQ(out[11], 203.0f);
  // Room for two of the three traces: the length must match exactly, and the call fails without
  // decoding the two that would fit.
  std::vector<float> short_out(8, -1.0f);
  EXPECT_EQ(
      error_text<ReadError>([&] { decode_trace_chunk_into(raw, SampleFormat::Int16, false, 4, short_out, true); }),
      "trace count overflow while materializing data");
  EXPECT_EQ(short_out, std::vector<float>(8, -1.0f));
  // The format is refused even when there are no traces to decode.
  EXPECT_EQ(error_text<ReadError>([&] { decode_trace_chunk_into({}, SampleFormat::FixedPoint32, false, 4, {}, true); }),
            "sample format FixedPoint32 is not yet supported for data reads");
  // No samples: every trace is a bare header and nothing is written.
  std::vector<std::uint8_t> headers(480, 0);
  EXPECT_NO_THROW(decode_trace_chunk_into(headers, SampleFormat::Int16, false, 0, {}, true));
}

TEST(Decode, ScatteredTraces) {
  auto raw = int16_traces(3, 2);
  std::vector<float> out(6, -1.0f);
  // Trace 0 goes to out[4..5], trace 1 to out[0..1] and trace 2 to out[2..3].
  const std::size_t slots[] = {2, 0, 1};
  decode_trace_chunk_scatter_into(raw, SampleFormat::Int16, false, 2, slots, out);
  EXPECT_EQ(out, (std::vector<float>{100, 101, 200, 201, 0, 1}));
  // A slot outside the output is refused before anything is written.
  std::vector<float> untouched(6, -1.0f);
  // Slot 3 would end at 3 x 2 + 2 = 8, the length named in the message. The bad slot comes last,
  // so a decoder that checked slots while writing would already have filled the first four floats.
  const std::size_t outside[] = {0, 1, 3};
  EXPECT_EQ(error_text<ReadError>(
                [&] { decode_trace_chunk_scatter_into(raw, SampleFormat::Int16, false, 2, outside, untouched); }),
            "destination buffer has length 6, expected 8");
  EXPECT_EQ(untouched, std::vector<float>(6, -1.0f));
  // With wrapping arithmetic SIZE_MAX x 2 + 2 comes out as 0, which would pass a plain
  // end-of-range comparison; the slot must be refused all the same.
  const std::size_t huge[] = {0, 1, SIZE_MAX};
  EXPECT_THROW(decode_trace_chunk_scatter_into(raw, SampleFormat::Int16, false, 2, huge, untouched), ReadError);
  const std::size_t two[] = {0, 1};
  EXPECT_EQ(
      error_text<ReadError>([&] { decode_trace_chunk_scatter_into(raw, SampleFormat::Int16, false, 2, two, out); }),
      "trace count overflow while materializing data");
  // A slot used twice keeps the later trace.
  const std::size_t twice[] = {1, 1, 0};
  decode_trace_chunk_scatter_into(raw, SampleFormat::Int16, false, 2, twice, out);
  // Slot 1 starts at 1 x 2 = 2; trace 0 was written there first, then replaced by trace 1.
  EXPECT_EQ(out[2], 100.0f);
  EXPECT_EQ(out[0], 200.0f);
}

// 2500 floats hold two traces of 1000, and the remaining 500 do not count. With 999 not even one
// fits, which is an error rather than a count of 0.
TEST(Decode, ChunkScratch) {
  std::vector<float> scratch(2500);
  EXPECT_EQ(validate_chunk_scratch(scratch, 1000), 2u);
  EXPECT_EQ(error_text<ReadError>([&] { validate_chunk_scratch(std::span(scratch).first(999), 1000); }),
            "destination buffer has length 999, expected 1000");
  EXPECT_EQ(error_text<ReadError>([&] { validate_chunk_scratch(scratch, 0); }),
            "trace count overflow while materializing data");
}

// The loops of each processor level.
class DecodeForms : public quarvel_platform::testing::AtCpuLevel {};
QUARVEL_AT_EVERY_CPU_LEVEL(DecodeForms);

TEST_P(DecodeForms, RunsTheFormOfTheLevel) {
  using quarvel_platform::cpu::Level;
  // Levels above AVX2 have no form of their own and report Avx2; those below it report Baseline.
  EXPECT_EQ(sample_decode_form(), GetParam() >= Level::Avx2 ? Level::Avx2 : Level::Baseline);
}

TEST_P(DecodeForms, WideLoopsMatchTheScalarConversions) {
  // 1001 random patterns: the vector body and the scalar tail both run.
  std::vector<std::uint8_t> raw(1001 * 4);
  // A fixed seed gives the same bytes on every run. It must not be zero, since a xorshift state of
  // zero never changes.
  std::uint64_t x = 0x2545F4914F6CDD1Dull;
  for (auto& b : raw) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  for (bool little : {false, true}) {
    // Sized for the Int16 pass, which finds 2002 samples in the same bytes; the 32-bit passes fill
    // the first 1001.
    std::vector<float> out(1001 * 2);
    // Assembles sample i of width w byte by byte, most significant first, independently of the
    // host's byte order. Bytes 01 02 give 0x0102 big-endian and 0x0201 little-endian.
    auto word = [&](std::size_t i, std::size_t w) {
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < w; ++k) v = v << 8 | raw[w * i + (little ? w - 1 - k : k)];
      return v;
    };
    decode_samples(raw, out, SampleFormat::Int32, little);
    for (std::size_t i = 0; i < 1001; ++i)
      ASSERT_EQ(bits(out[i]), bits(static_cast<float>(static_cast<std::int32_t>(word(i, 4))))) << i;
    decode_samples(raw, out, SampleFormat::IeeeFloat32, little);
    // IEEE singles must come through with their bits unchanged, apart from byte order; this
    // includes any NaN patterns among the random words.
    for (std::size_t i = 0; i < 1001; ++i) ASSERT_EQ(bits(out[i]), word(i, 4)) << i;
    decode_samples(raw, out, SampleFormat::Int16, little);
    for (std::size_t i = 0; i < 2002; ++i)
      ASSERT_EQ(out[i], static_cast<float>(static_cast<std::int16_t>(word(i, 2)))) << i;
  }
}

// The definition, literally: sign x (fraction / 2^24) x 16^(exponent - 64)
// in double precision, rounded once to single.
struct IbmDefinition {
  std::array<double, 128> pow16{};
  IbmDefinition() {
    // Entry e is 16^(e - 64), from 2^-256 to 2^252: powers of two that a double holds exactly.
    for (int e = 0; e < 128; ++e) pow16[e] = std::pow(16.0, e - 64);
  }
  // A 24-bit fraction and a power of two multiply exactly in double, so the final cast is the only
  // rounding. 0x41100000 gives 1/16 x 16^1 = 1, and 0x80000000 gives -1 x 0 = -0.0.
  float operator()(std::uint32_t p) const {
    double sign = (p >> 31) ? -1.0 : 1.0;
    double fraction = static_cast<double>(p & 0xFFFFFFu) / 16777216.0;
    return static_cast<float>(sign * fraction * pow16[(p >> 24) & 0x7Fu]);
  }
};

TEST_P(DecodeForms, EveryIbmPatternMatchesTheDefinition) {
  // Four billion patterns: once per form, not again at a level that runs a
  // lower level's.
  if (sample_decode_form() != GetParam())
    GTEST_SKIP() << "this level runs the " << quarvel_platform::cpu::level_name(sample_decode_form())
                 << " form, tested at that level";
  const IbmDefinition definition;
  // 2^32 patterns in blocks of 65536 make 65536 blocks, so each worker needs only small buffers.
  constexpr std::uint64_t kBlock = 1 << 16;
  std::atomic<std::uint64_t> mismatches{0};
  // UINT64_MAX means none yet; no 32-bit pattern can equal it.
  std::atomic<std::uint64_t> first_bad{UINT64_MAX};
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, (std::uint64_t{1} << 32) / kBlock),
                    [&](const tbb::blocked_range<std::uint64_t>& r) {
                      // Buffers belong to the range being run, so the two atomics are all that the
                      // workers write in common.
                      std::vector<std::uint32_t> big_endian(kBlock);
                      std::vector<float> out(kBlock);
                      for (std::uint64_t b = r.begin(); b < r.end(); ++b) {
                        std::uint32_t base = static_cast<std::uint32_t>(b * kBlock);
                        // Swapped so that on a little-endian host the bytes lie in memory in
                        // big-endian order and sample i decodes as pattern base + i.
                        for (std::uint32_t i = 0; i < kBlock; ++i) big_endian[i] = __builtin_bswap32(base + i);
                        std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(big_endian.data()),
                                                          kBlock * 4);
                        decode_samples(raw, out, SampleFormat::IbmFloat32, false);
                        for (std::uint32_t i = 0; i < kBlock; ++i) {
                          if (bits(out[i]) != bits(definition(base + i))) {
                            mismatches.fetch_add(1);
                            // Reset for every mismatch, because a failed exchange overwrites
                            // `expected`. Only the first exchange succeeds, so the pattern kept is
                            // the first one recorded, not necessarily the lowest.
                            std::uint64_t expected = UINT64_MAX;
                            first_bad.compare_exchange_strong(expected, base + i);
                          }
                        }
                      }
                    });
  EXPECT_EQ(mismatches.load(), 0u) << "first mismatch at pattern " << std::hex << first_bad.load();
}

TEST_P(DecodeForms, IbmLittleEndianAndScalarAgree) {
  const IbmDefinition definition;
  std::vector<std::uint32_t> patterns;
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  // 100003 is 12500 x 8 + 3, so an eight-wide loop leaves three samples for the tail.
  for (int i = 0; i < 100003; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    patterns.push_back(static_cast<std::uint32_t>(x));
  }
  std::vector<std::uint8_t> raw(patterns.size() * 4);
  // Copies the words in host order, which is why the decode below asks for little-endian.
  std::memcpy(raw.data(), patterns.data(), raw.size());
  std::vector<float> out(patterns.size());
  decode_samples(raw, out, SampleFormat::IbmFloat32, true);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    ASSERT_EQ(bits(out[i]), bits(definition(patterns[i]))) << std::hex << patterns[i];
    // The single-value function must agree with the bulk loops bit for bit, so callers may mix the
    // two.
    ASSERT_EQ(bits(decode_ibm32(patterns[i])), bits(out[i])) << std::hex << patterns[i];
  }
}

}  // namespace
}  // namespace quarvel_seismic_io::reader
