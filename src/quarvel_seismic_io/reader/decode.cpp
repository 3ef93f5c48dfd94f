/*
 * Turns raw SEG-Y samples into floats, for a bare run of samples or for whole traces. The decoding
 * entry points first get one loop from converter, picked by format, byte order and processor
 * level, and then call it on contiguous samples. The two chunk functions also step over trace
 * headers, check the output size before writing, and read under with_bus_guard, turning its false
 * result into mapped_fault_error. The IBM loops share decode_ibm32 as the exact form for values
 * their fast path cannot express.
 */
#include "quarvel_seismic_io/reader/decode.hpp"

#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_seismic_io/bus_guard.hpp"
#include "quarvel_seismic_io/reader/mapped_fault.hpp"
#include "quarvel_seismic_io/reader/read_error.hpp"

namespace quarvel_seismic_io::reader {

// "parallel" names the callers' switch here.
namespace qp = quarvel_platform::parallel;
namespace algo = quarvel_platform::algo;
// load copies bytes in host order and swaps only for big-endian data, and the vector loops do the
// same; on a big-endian host both choices would be reversed.
static_assert(std::endian::native == std::endian::little, "the sample loads assume a little-endian host");

namespace {

// Bytes of trace header before the samples: trace_size_of adds them and the chunk loops skip them.
constexpr std::size_t kHeader = 240;

template <typename T>
inline T byteswap(T v) {
  // The builtins take unsigned words, so signed types pass through the unsigned type of equal
  // width. One-byte types match no branch and come back unchanged.
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(static_cast<std::uint16_t>(v)));
  if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(static_cast<std::uint32_t>(v)));
  if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(static_cast<std::uint64_t>(v)));
  return v;
}

template <typename T, bool Little>
inline T load(const std::uint8_t* p) {
  T v;
  // memcpy because p may have any alignment and points at bytes, not at a T.
  std::memcpy(&v, p, sizeof v);
  if constexpr (!Little) v = byteswap(v);
  return v;
}

// The fast IBM path: the fraction converts exactly to a float (it has at
// most 24 bits), and scaling by 16^(e - 64) only moves its exponent. Lanes
// whose result falls outside the normal float range are redone exactly.
inline std::uint32_t ibm_fast_bits(std::uint32_t p, std::uint32_t& out_of_range) {
  std::uint32_t frac = p & 0xFFFFFFu;
  std::int32_t e = static_cast<std::int32_t>((p >> 24) & 0x7Fu);
  // The fraction is at most 0xFFFFFF, so the signed conversion never sees a negative value and fb
  // has a clear sign bit.
  std::uint32_t fb = std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<std::int32_t>(frac)));
  // 280 is 256 + 24: 16^64 is 2^256, and the fraction is an integer over 2^24. For 0x42640000, e
  // is 66 and the fraction 6553600 = 1.5625 * 2^22 has biased exponent 149; 149 + 264 - 280 = 133,
  // which means 1.5625 * 2^6 = 100.
  std::int32_t biased = static_cast<std::int32_t>(fb >> 23) + 4 * e - 280;
  std::uint32_t sign = p & 0x80000000u;
  std::uint32_t bits = sign | (static_cast<std::uint32_t>(biased) << 23) | (fb & 0x7FFFFFu);
  bool zero = frac == 0;
  // Accepts biased exponents 1 to 254. The unsigned compare covers both ends at once, since 0 and
  // negative values wrap to huge ones. The flag is ORed in, so one test serves a whole block.
  out_of_range |= static_cast<std::uint32_t>(!zero & (static_cast<std::uint32_t>(biased - 1) > 253u));
  // A zero fraction is zero whatever its exponent, and keeps its sign as in decode_ibm32.
  return zero ? sign : bits;
}

template <bool Little>
void ibm_loop(const std::uint8_t* in, float* out, std::size_t n) {
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    std::uint32_t bad = 0;
    std::uint32_t bits[kBlock];
    for (std::size_t k = 0; k < kBlock; ++k)
      bits[k] = ibm_fast_bits(load<std::uint32_t, Little>(in + 4 * (i + k)), bad);
    std::memcpy(out + i, bits, sizeof bits);
    // The flag does not say which lane failed, so the whole block is decoded again; lanes that
    // were right get the same value. This rereads in after out was written, so the two must not
    // overlap.
    if (bad)
      for (std::size_t k = 0; k < kBlock; ++k) out[i + k] = decode_ibm32(load<std::uint32_t, Little>(in + 4 * (i + k)));
  }
  for (; i < n; ++i) out[i] = decode_ibm32(load<std::uint32_t, Little>(in + 4 * i));
}

#if defined(__x86_64__)
// Eight samples at a time: the same steps as ibm_fast_bits in AVX2 lanes.
template <bool Little>
[[gnu::target("avx2")]] void ibm_loop_avx2(const std::uint8_t* in, float* out, std::size_t n) {
  // The byte shuffle works within each 128-bit half separately, so the same 16 indices appear
  // twice.
  const __m256i reverse = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                           11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i fraction_mask = _mm256_set1_epi32(0xFFFFFF);
  const __m256i exponent_mask = _mm256_set1_epi32(0x7F);
  const __m256i sign_mask = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  const __m256i mantissa_mask = _mm256_set1_epi32(0x7FFFFF);
  const __m256i bias = _mm256_set1_epi32(280);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i top = _mm256_set1_epi32(254);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    if constexpr (!Little) p = _mm256_shuffle_epi8(p, reverse);
    __m256i frac = _mm256_and_si256(p, fraction_mask);
    __m256i e = _mm256_and_si256(_mm256_srli_epi32(p, 24), exponent_mask);
    __m256i fb = _mm256_castps_si256(_mm256_cvtepi32_ps(frac));
    __m256i biased = _mm256_add_epi32(_mm256_srli_epi32(fb, 23), _mm256_sub_epi32(_mm256_slli_epi32(e, 2), bias));
    __m256i sign = _mm256_and_si256(p, sign_mask);
    __m256i bits =
        _mm256_or_si256(_mm256_or_si256(sign, _mm256_slli_epi32(biased, 23)), _mm256_and_si256(fb, mantissa_mask));
    __m256i zero = _mm256_cmpeq_epi32(frac, _mm256_setzero_si256());
    // AVX2 compares integers only as signed, so the range 1 to 254 takes two tests.
    __m256i bad = _mm256_or_si256(_mm256_cmpgt_epi32(one, biased), _mm256_cmpgt_epi32(biased, top));
    // Zero fractions are taken out of bad. An all-zero sample has biased = -280, and without this
    // step every block holding one would take the slow path.
    bad = _mm256_andnot_si256(zero, bad);
    // Lanes with a zero fraction take just the sign bit, the others the assembled pattern.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(bits, sign, zero));
    if (!_mm256_testz_si256(bad, bad))
      for (std::size_t k = 0; k < 8; ++k) out[i + k] = decode_ibm32(load<std::uint32_t, Little>(in + 4 * (i + k)));
  }
  // Fewer than eight samples remain, less than one block of ibm_loop, so they go one by one
  // through decode_ibm32.
  ibm_loop<Little>(in + 4 * i, out + i, n - i);
}

// Four-byte samples whose value is the pattern itself (IEEE) or its integer
// conversion (ties to even, as the scalar cast).
template <bool Little, bool Integer>
[[gnu::target("avx2")]] void word32_loop_avx2(const std::uint8_t* in, float* out, std::size_t n) {
  const __m256i reverse = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                           11, 10, 9, 8, 15, 14, 13, 12);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    if constexpr (!Little) p = _mm256_shuffle_epi8(p, reverse);
    if constexpr (Integer) _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(p));
    else _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), p);
  }
  // The last samples, fewer than eight, are done singly so that nothing past n is read or written.
  for (; i < n; ++i) {
    std::uint32_t v = load<std::uint32_t, Little>(in + 4 * i);
    out[i] = Integer ? static_cast<float>(static_cast<std::int32_t>(v)) : std::bit_cast<float>(v);
  }
}

template <bool Little>
[[gnu::target("avx2")]] void int16_loop_avx2(const std::uint8_t* in, float* out, std::size_t n) {
  const __m128i reverse = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    // The swap must precede the widening, which copies the top bit of each 16-bit value as its
    // sign.
    if constexpr (!Little) p = _mm_shuffle_epi8(p, reverse);
    _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(p)));
  }
  for (; i < n; ++i) out[i] = static_cast<float>(load<std::int16_t, Little>(in + 2 * i));
}

// The levels that have loops here; sample_decode_form chooses among them.
constexpr std::initializer_list<quarvel_platform::cpu::Level> kDecodeForms = {quarvel_platform::cpu::Level::Baseline,
                                                                               quarvel_platform::cpu::Level::Avx2};
#else
constexpr std::initializer_list<quarvel_platform::cpu::Level> kDecodeForms = {quarvel_platform::cpu::Level::Baseline};
template <bool Little>
void ibm_loop_avx2(const std::uint8_t* in, float* out, std::size_t n) {
  ibm_loop<Little>(in, out, n);
}
// These empty bodies only let converter_for compile. kDecodeForms must not list Avx2 in this
// branch, or out would stay unwritten.
template <bool Little, bool Integer>
void word32_loop_avx2(const std::uint8_t*, float*, std::size_t) {}
template <bool Little>
void int16_loop_avx2(const std::uint8_t*, float*, std::size_t) {}
#endif

// Bytes 01 02 03 give 0x030201 when little-endian and 0x010203 when big-endian; the top byte of
// the result is zero.
template <bool Little>
inline std::uint32_t u24(const std::uint8_t* p) {
  return Little ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16
                : std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]};
}

template <bool Little>
inline std::int32_t i24(const std::uint8_t* p) {
  // Shifting left by 8 puts the sign bit at bit 31, and the arithmetic shift back copies it down:
  // 0xFFFFFE becomes 0xFFFFFE00 and then -2.
  return static_cast<std::int32_t>(u24<Little>(p) << 8) >> 8;
}

using ConvertFn = void (*)(const std::uint8_t*, float*, std::size_t);

// T sets the width, the signedness and the stride. Integers needing more than 24 significant bits
// are rounded, so 16777217 becomes 16777216.
template <typename T, bool Little>
void integer_loop(const std::uint8_t* in, float* out, std::size_t n) {
  // Straight to float, ties to even (64-bit values through double would
  // round twice).
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(load<T, Little>(in + sizeof(T) * i));
}

template <bool Little>
void ieee32_loop(const std::uint8_t* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = std::bit_cast<float>(load<std::uint32_t, Little>(in + 4 * i));
}

template <bool Little>
void ieee64_loop(const std::uint8_t* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(std::bit_cast<double>(load<std::uint64_t, Little>(in + 8 * i)));
}

// Any 24-bit integer fits a float's precision, so both conversions are exact.
template <bool Little, bool Signed>
void int24_loop(const std::uint8_t* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = Signed ? static_cast<float>(i24<Little>(in + 3 * i)) : static_cast<float>(u24<Little>(in + 3 * i));
}

template <bool Little>
ConvertFn converter_for(SampleFormat format) {
  const bool avx2 = sample_decode_form() == quarvel_platform::cpu::Level::Avx2;
  switch (format) {
    case SampleFormat::IbmFloat32:
      if (avx2) return ibm_loop_avx2<Little>;
      return ibm_loop<Little>;
    case SampleFormat::Int32:
      if (avx2) return word32_loop_avx2<Little, true>;
      return integer_loop<std::int32_t, Little>;
    case SampleFormat::Int16:
      if (avx2) return int16_loop_avx2<Little>;
      return integer_loop<std::int16_t, Little>;
    case SampleFormat::FixedPoint32: return nullptr;  // refused before any loop
    case SampleFormat::IeeeFloat32:
      if (avx2) return word32_loop_avx2<Little, false>;
      return ieee32_loop<Little>;
    case SampleFormat::IeeeFloat64: return ieee64_loop<Little>;
    case SampleFormat::Int24: return int24_loop<Little, true>;
    case SampleFormat::Int8: return integer_loop<std::int8_t, Little>;
    case SampleFormat::Int64: return integer_loop<std::int64_t, Little>;
    // Unsigned words cannot share word32_loop_avx2: its conversion is signed, and 0x80000000 would
    // come out negative.
    case SampleFormat::UInt32: return integer_loop<std::uint32_t, Little>;
    case SampleFormat::UInt16: return integer_loop<std::uint16_t, Little>;
    case SampleFormat::UInt64: return integer_loop<std::uint64_t, Little>;
    case SampleFormat::UInt24: return int24_loop<Little, false>;
    case SampleFormat::UInt8: return integer_loop<std::uint8_t, Little>;
  }
  return nullptr;
}

// The one loop for a format and byte order, chosen once per call.
ConvertFn converter(SampleFormat format, bool little) {
  // Must come first, because converter_for returns a null pointer for FixedPoint32 and the callers
  // call the result unchecked.
  ensure_supported_format(format);
  return little ? converter_for<true>(format) : converter_for<false>(format);
}

// Bytes from one trace to the next: 1000 samples of 4 bytes give 4240. The result is at least 240
// even with no samples, so callers can divide by it.
std::size_t trace_size_of(SampleFormat format, std::size_t samples_per_trace) {
  auto samples = algo::checked_mul<std::size_t>(samples_per_trace, format.bytes_per_sample());
  auto size = samples ? algo::checked_add<std::size_t>(*samples, kHeader) : std::nullopt;
  if (!size) throw ReadError::trace_count_overflow();
  return *size;
}

}  // namespace

quarvel_platform::cpu::Level sample_decode_form() {
  return quarvel_platform::cpu::widest_form(kDecodeForms, quarvel_platform::cpu::level());
}

float decode_ibm32(std::uint32_t p) {
  std::uint32_t frac = p & 0xFFFFFFu;
  bool negative = (p >> 31) != 0;
  // Matches the fast path, which also ignores the exponent of a zero fraction.
  if (frac == 0) return negative ? -0.0f : 0.0f;
  std::int32_t e = static_cast<std::int32_t>((p >> 24) & 0x7Fu);
  // 16^(e - 64) / 2^24 = 2^(4e - 280), a normal double for every e; the
  // product with a 24-bit fraction is exact, so the cast rounds once.
  double scale = std::bit_cast<double>(static_cast<std::uint64_t>(4 * e - 280 + 1023) << 52);
  // Results below the normal float range become subnormal or zero here, which the exponent
  // arithmetic of ibm_fast_bits cannot produce.
  float f = static_cast<float>(static_cast<double>(frac) * scale);
  return negative ? -f : f;
}

// The fixed-extent span carries the three-byte requirement in its type, so no length check is
// needed inside.
std::int32_t decode_i24(std::span<const std::uint8_t, 3> b, bool little) {
  return little ? i24<true>(b.data()) : i24<false>(b.data());
}

std::uint32_t decode_u24(std::span<const std::uint8_t, 3> b, bool little) {
  return little ? u24<true>(b.data()) : u24<false>(b.data());
}

void ensure_supported_format(SampleFormat format) {
  if (format == SampleFormat::FixedPoint32) throw ReadError(read_error::UnsupportedSampleFormat{format});
}

void decode_samples(std::span<const std::uint8_t> raw, std::span<float> out, SampleFormat format, bool little) {
  ConvertFn convert = converter(format, little);
  // The shorter side sets the count, and neither leftover bytes nor leftover room is an error: 10
  // bytes of a 4-byte format give at most 2 samples.
  std::size_t n = std::min(raw.size() / format.bytes_per_sample(), out.size());
  convert(raw.data(), out.data(), n);
}

void decode_trace_chunk_into(std::span<const std::uint8_t> traces, SampleFormat format, bool little,
                             std::size_t samples_per_trace, std::span<float> out, bool parallel) {
  ConvertFn convert = converter(format, little);
  std::size_t trace_size = trace_size_of(format, samples_per_trace);
  // Division drops a partial trace at the end; out must then match the whole traces exactly,
  // neither shorter nor longer.
  std::size_t count = traces.size() / trace_size;
  auto expected = algo::checked_mul(count, samples_per_trace);
  if (!expected || *expected != out.size()) throw ReadError::trace_count_overflow();
  if (count == 0 || samples_per_trace == 0) return;

  auto run = [&](std::size_t first, std::size_t last) {
    auto body = [&]() noexcept {
      for (std::size_t t = first; t < last; ++t)
        convert(traces.data() + t * trace_size + kHeader, out.data() + t * samples_per_trace, samples_per_trace);
    };
    // Only the traces of this part are guarded, headers included, so parallel parts each watch
    // their own bytes.
    return detail::with_bus_guard(traces.subspan(first * trace_size, (last - first) * trace_size), body);
  };
  if (parallel && count > 1) {
    // Workers record a fault instead of throwing; the calling thread throws once after the loop.
    // By then other traces may already be written, so out is not usable after an error. Relaxed
    // stores suffice because the flag publishes no other data.
    std::atomic<bool> faulted{false};
    qp::parallel_for(qp::Range(0, count), [&](const qp::Range& r) {
      if (!run(r.begin(), r.end())) faulted.store(true, std::memory_order_relaxed);
    });
    if (faulted.load()) throw mapped_fault_error();
  } else if (!run(0, count)) {
    throw mapped_fault_error();
  }
}

void decode_trace_chunk_scatter_into(std::span<const std::uint8_t> traces, SampleFormat format, bool little,
                                     std::size_t samples_per_trace, std::span<const std::size_t> slots,
                                     std::span<float> out) {
  ConvertFn convert = converter(format, little);
  std::size_t trace_size = trace_size_of(format, samples_per_trace);
  std::size_t count = traces.size() / trace_size;
  if (slots.size() != count) throw ReadError::trace_count_overflow();
  // All slots are checked before the first write. With 1000 samples per trace, slot 2 covers
  // floats 2000 to 2999 and needs an out of at least 3000. An end that overflows is reported as
  // UINT64_MAX.
  for (std::size_t slot : slots) {
    auto end = algo::checked_mul(slot, samples_per_trace);
    if (end) end = algo::checked_add(*end, samples_per_trace);
    if (!end || *end > out.size()) throw ReadError::invalid_destination_buffer(out.size(), end ? *end : UINT64_MAX);
  }
  if (count == 0 || samples_per_trace == 0) return;
  auto body = [&]() noexcept {
    // Traces go in order on one thread, so if two share a slot the later one stays. Slots that are
    // not named keep their old contents.
    for (std::size_t t = 0; t < count; ++t)
      convert(traces.data() + t * trace_size + kHeader, out.data() + slots[t] * samples_per_trace, samples_per_trace);
  };
  if (!detail::with_bus_guard(traces.first(count * trace_size), body)) throw mapped_fault_error();
}

std::size_t validate_chunk_scratch(std::span<const float> scratch, std::size_t samples_per_trace) {
  // Checked before the division below, which a zero would break.
  if (samples_per_trace == 0) throw ReadError::trace_count_overflow();
  // Counts the whole traces that fit: 2500 floats at 1000 samples hold 2, and the last 500 go
  // uncounted. Room for less than one trace is an error, so the result is at least 1.
  std::size_t traces = scratch.size() / samples_per_trace;
  if (traces == 0) throw ReadError::invalid_destination_buffer(scratch.size(), samples_per_trace);
  return traces;
}

}  // namespace quarvel_seismic_io::reader
