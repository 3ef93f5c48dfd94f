// FNV-1a 64 over long inputs without its chain of one multiplication per
// byte.
//
// With h the state and l its low byte, a step h' = (h ^ b) * P is
// h' = P * (h + e), e = (l ^ b) - l, and the low byte of h' depends only on
// l and b: l' = (179 * (l ^ b)) mod 256 (179 is P mod 256). So after n bytes
// h_n = P^n h_0 + sum_k P^(n-k) e_k, a sum whose terms are independent once
// the low bytes l_k are known, and the low bytes are found one bit at a time
// for 64 positions at once: bit i of l_(k+1) is bit i of l_k, of b_k and of
// ((l_k ^ b_k) mod 2^i) * 179, the last of which needs only the lower bits.
// With those known, bit i along the run is a prefix XOR (a carry-less
// multiplication by all ones). Eight passes over a block give all its low
// bytes; the sum is taken a span at a time with the span's fixed weights in
// 16-bit digits, and the spans are joined by Horner steps.

#include <bit>
#include <cstdint>
#include <cstring>

#include "quarvel_platform/hash/fnv1a_long.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarvel_platform::hash {

namespace {

#if defined(__x86_64__)

constexpr std::uint64_t kPrimeLow = kFnvPrime & 0xFF;  // 179

constexpr std::size_t kGroups = 8;  // of 64 bytes in one block
constexpr std::size_t kBlock = 64 * kGroups;

// The flip of bit i from one position to the next, as a table of the
// position's x = low ^ byte (whose bit i is the byte's while the low bit is
// still clear): bit i of ((x mod 2^i) * 179) ^ bit i of x. For i < 6 it is
// 64 bits indexed by x's low six bits; planes 6 and 7 index seven bits, with
// bytes whose bit 7 is the flip (plane 7's lacks x's own bit 7, added after).
struct FlipTables {
  std::uint64_t bits[6];
  alignas(64) std::uint8_t wide[2][128];
};

constexpr FlipTables make_flip_tables() {
  FlipTables t{};
  for (unsigned i = 0; i < 6; ++i)
    for (unsigned j = 0; j < 64; ++j)
      if (((((j & ((1u << i) - 1)) * kPrimeLow) >> i) ^ (j >> i)) & 1) t.bits[i] |= std::uint64_t{1} << j;
  for (unsigned j = 0; j < 128; ++j) {
    t.wide[0][j] = (((((j & 63) * kPrimeLow) >> 6) ^ (j >> 6)) & 1) ? 0x80 : 0;
    t.wide[1][j] = (((j * kPrimeLow) >> 7) & 1) ? 0x80 : 0;
  }
  return t;
}

constexpr FlipTables kFlipTables = make_flip_tables();

// A 64-bit weight as four signed 16-bit digits, lowest first: their sum
// shifted into place is the weight mod 2^64.
struct Digits {
  std::int16_t d[4];
};

constexpr Digits signed_digits(std::uint64_t rest) {
  Digits out{};
  for (std::size_t k = 0; k < 4; ++k) {
    std::int64_t digit = static_cast<std::int64_t>(rest & 0xFFFF);
    if (digit >= 0x8000) digit -= 0x10000;
    out.d[k] = static_cast<std::int16_t>(digit);
    rest = (rest - static_cast<std::uint64_t>(digit)) >> 16;
  }
  return out;
}

// The sum mod 2^64 of the four digits' lanes (`width` lanes each, one
// after the other), each digit's exact sum shifted to its place.
inline std::uint64_t digit_sums(const std::int32_t* lanes, std::size_t width) {
  std::uint64_t sum = 0;
  for (std::size_t d = 0; d < 4; ++d) {
    std::int64_t digit_sum = 0;
    for (std::size_t k = 0; k < width; ++k) digit_sum += lanes[d * width + k];
    sum += static_cast<std::uint64_t>(digit_sum) << (16 * d);
  }
  return sum;
}

// A run's sum is taken with fixed weights P^(run - k) in four signed 16-bit
// digits, for the byte k that each 16-bit word of a vector's low or high
// byte unpack holds: [vector][low or high unpack][digit][word].
template <std::size_t kVectors, std::size_t kWords>
struct WeightTables {
  alignas(64) std::int16_t w[kVectors][2][4][kWords];
  std::uint64_t run_prime;  // P^run
};

// byte_of(vector, part, word): the byte of the run that word holds.
template <std::size_t kVectors, std::size_t kWords, std::size_t kRun, typename ByteOf>
constexpr WeightTables<kVectors, kWords> make_weight_tables(ByteOf byte_of) {
  WeightTables<kVectors, kWords> t{};
  std::uint64_t weight[kRun + 1] = {};
  weight[0] = 1;
  for (std::size_t j = 1; j <= kRun; ++j) weight[j] = weight[j - 1] * kFnvPrime;
  t.run_prime = weight[kRun];
  for (std::size_t v = 0; v < kVectors; ++v)
    for (std::size_t part = 0; part < 2; ++part)
      for (std::size_t word = 0; word < kWords; ++word) {
        const Digits digits = signed_digits(weight[kRun - byte_of(v, part, word)]);
        for (std::size_t d = 0; d < 4; ++d) t.w[v][part][d][word] = digits.d[d];
      }
  return t;
}

// The 512-bit form weighs spans of four blocks, a vector per group of 64
// bytes; unpacking interleaves within 128-bit lanes.
constexpr std::size_t kSpanBlocks = 4;
constexpr std::size_t kSpanGroups = kSpanBlocks * kGroups;
constexpr std::size_t kSpan = kBlock * kSpanBlocks;

constexpr auto kSpanWeights =
    make_weight_tables<kSpanGroups, 32, kSpan>([](std::size_t g, std::size_t part, std::size_t word) {
      return 64 * g + 16 * (word / 8) + 8 * part + word % 8;
    });

[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512bitalg,avx512vnni,pclmul")]] std::uint64_t fnv1a64_planes(
    const unsigned char* p, std::size_t n, std::uint64_t h) {
  const std::size_t spans = n / kSpan;
  __m512i narrow[6];
  for (int i = 0; i < 6; ++i) narrow[i] = _mm512_set1_epi64(static_cast<long long>(kFlipTables.bits[i]));
  const __m512i wide6a = _mm512_load_si512(kFlipTables.wide[0]), wide6b = _mm512_load_si512(kFlipTables.wide[0] + 64);
  const __m512i wide7a = _mm512_load_si512(kFlipTables.wide[1]), wide7b = _mm512_load_si512(kFlipTables.wide[1] + 64);
  const __m128i all_ones = _mm_set1_epi64x(-1);
  const __m512i zero = _mm512_setzero_si512();
  // carry[i]: all ones where bit i of the low byte before the next group is set.
  std::uint64_t carry[8];
  for (unsigned i = 0; i < 8; ++i) carry[i] = 0 - ((h >> i) & 1);

  for (std::size_t s = 0; s < spans; ++s) {
    __m512i acc[4] = {zero, zero, zero, zero};
    for (std::size_t b = 0; b < kSpanBlocks; ++b) {
      const unsigned char* q = p + s * kSpan + b * kBlock;
      __m512i bytes[kGroups], lows[kGroups];
#pragma GCC unroll 8
      for (std::size_t g = 0; g < kGroups; ++g) {
        bytes[g] = _mm512_loadu_si512(q + 64 * g);
        lows[g] = zero;
      }
      // Unrolled whole, so that the block stays in registers.
#pragma GCC unroll 8
      for (unsigned i = 0; i < 8; ++i) {
        std::uint64_t c = carry[i];
        const __m512i bit = _mm512_set1_epi8(static_cast<char>(1u << i));
#pragma GCC unroll 8
        for (std::size_t g = 0; g < kGroups; ++g) {
          const __m512i x = _mm512_xor_si512(lows[g], bytes[g]);
          // Bit k: whether bit i flips from position k to k + 1.
          std::uint64_t flips;
          if (i < 6)
            flips = _cvtmask64_u64(_mm512_bitshuffle_epi64_mask(narrow[i], x));
          else if (i == 6)
            flips = _cvtmask64_u64(_mm512_movepi8_mask(_mm512_permutex2var_epi8(wide6a, x, wide6b)));
          else
            flips = _cvtmask64_u64(
                _mm512_movepi8_mask(_mm512_xor_si512(_mm512_permutex2var_epi8(wide7a, x, wide7b), x)));
          const std::uint64_t prefix = static_cast<std::uint64_t>(
              _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(flips)), all_ones, 0)));
          const std::uint64_t plane = (prefix << 1) ^ c;
          // The carry out flips with the parity of the flips, the prefix's top bit.
          c ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(prefix) >> 63);
          // Bit i is still clear in every low byte: adding it sets it.
          lows[g] = _mm512_mask_add_epi8(lows[g], _cvtu64_mask64(plane), lows[g], bit);
        }
        carry[i] = c;
      }
      // e = x - low, weighed by the span's digits. Each lane sums at most
      // 2 * 2 * kSpanGroups products below 2^23: no overflow.
#pragma GCC unroll 8
      for (std::size_t g = 0; g < kGroups; ++g) {
        const __m512i x = _mm512_xor_si512(lows[g], bytes[g]);
        const __m512i e[2] = {_mm512_sub_epi16(_mm512_unpacklo_epi8(x, zero), _mm512_unpacklo_epi8(lows[g], zero)),
                              _mm512_sub_epi16(_mm512_unpackhi_epi8(x, zero), _mm512_unpackhi_epi8(lows[g], zero))};
        const auto& w = kSpanWeights.w[b * kGroups + g];
        for (std::size_t part = 0; part < 2; ++part)
          for (std::size_t d = 0; d < 4; ++d)
            acc[d] = _mm512_dpwssd_epi32(acc[d], e[part], _mm512_load_si512(w[part][d]));
      }
    }
    alignas(64) std::int32_t lanes[4 * 16];
    for (std::size_t d = 0; d < 4; ++d) _mm512_store_si512(lanes + 16 * d, acc[d]);
    h = kSpanWeights.run_prime * h + digit_sums(lanes, 16);
  }
  const std::size_t done = spans * kSpan;
  return fnv1a64(p + done, n - done, h);
}

// The same with 256-bit vectors, for processors without the 512-bit
// instructions. Without a byte permutation, bit i of a byte's flip is read
// off the product itself: bit i of ((x mod 2^i) * 179) ^ x_i is bit i of
// x * 179, and with the low byte's bit i still clear x_i is the input
// byte's, which the flip cancels, so the flip is bit i of x * 179 (bytes
// multiplied in 16-bit lanes, each half of a lane on its own). The state is
// kept as x = low ^ byte, and the block's sum is taken per block with fixed
// weights P^(512 - k), in four signed 16-bit digits (a vector per 32
// bytes), so that no 64-bit multiplication is needed per byte.
constexpr auto kDigitTables =
    make_weight_tables<kBlock / 32, 16, kBlock>([](std::size_t half, std::size_t part, std::size_t word) {
      return 32 * half + 16 * (word / 8) + 8 * part + word % 8;
    });

[[gnu::target("avx2,pclmul,popcnt")]] std::uint64_t fnv1a64_planes256(const unsigned char* p, std::size_t n,
                                                                        std::uint64_t h) {
  const std::size_t blocks = n / kBlock;
  constexpr std::size_t kHalves = kBlock / 32;
  const __m256i high_bytes = _mm256_set1_epi16(static_cast<short>(0xFF00));
  // A 64-bit plane broadcast to every lane, spread back to bytes: byte k of
  // half `part` takes byte 4 * part + k / 8 of the plane, and its bit k % 8.
  const __m256i spread_index[2] = {
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3),
      _mm256_setr_epi8(4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7)};
  const __m256i spread_bit = _mm256_set1_epi64x(0x8040201008040201LL);
  const __m128i all_ones = _mm_set1_epi64x(-1);
  const __m128i zero128 = _mm_setzero_si128();
  const __m256i zero = _mm256_setzero_si256();

  // carry[i]: all ones where bit i of the low byte before the next group is
  // set. It runs from block to block, so that the planes never wait on the
  // block's sum.
  __m128i carry[8];
  for (unsigned i = 0; i < 8; ++i) carry[i] = _mm_set1_epi64x(-static_cast<long long>((h >> i) & 1));

  for (std::size_t blk = 0; blk < blocks; ++blk) {
    const unsigned char* q = p + blk * kBlock;
    __m256i x[kHalves];
    for (std::size_t v = 0; v < kHalves; ++v) x[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * v));
#pragma GCC unroll 8
    for (unsigned i = 0; i < 8; ++i) {
      const __m256i factor = _mm256_set1_epi16(static_cast<short>((kPrimeLow << (7 - i)) & 0xFFFF));
      const __m256i bit = _mm256_set1_epi8(static_cast<char>(1u << i));
      __m128i c = carry[i];
#pragma GCC unroll 8
      for (std::size_t g = 0; g < kHalves / 2; ++g) {
        // Bit 7 of each byte of the product, shifted there, is bit i of x * 179.
        std::uint64_t flips = 0;
        for (std::size_t part = 0; part < 2; ++part) {
          const __m256i v = x[2 * g + part];
          const __m256i lo = _mm256_mullo_epi16(v, factor);
          const __m256i hi = _mm256_mullo_epi16(_mm256_and_si256(v, high_bytes), factor);
          flips |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_blendv_epi8(lo, hi, high_bytes)))}
                   << (32 * part);
        }
        const __m128i prefix = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(flips)), all_ones, 0);
        const __m128i plane = _mm_xor_si128(_mm_slli_epi64(prefix, 1), c);
        c = _mm_cmpgt_epi64(zero128, _mm_xor_si128(prefix, c));  // the sign bit: the carry out
        const __m256i planes = _mm256_broadcastq_epi64(plane);
        for (std::size_t part = 0; part < 2; ++part) {
          const __m256i s = _mm256_and_si256(_mm256_shuffle_epi8(planes, spread_index[part]), spread_bit);
          const __m256i set = _mm256_cmpeq_epi8(s, spread_bit);
          x[2 * g + part] = _mm256_xor_si256(x[2 * g + part], _mm256_and_si256(set, bit));
        }
      }
      carry[i] = c;
    }
    // e = x - low, with low = x ^ byte, weighed by the block's digits.
    __m256i acc[4] = {zero, zero, zero, zero};
    for (std::size_t v = 0; v < kHalves; ++v) {
      const __m256i l = _mm256_xor_si256(x[v], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * v)));
      const __m256i e[2] = {_mm256_sub_epi16(_mm256_unpacklo_epi8(x[v], zero), _mm256_unpacklo_epi8(l, zero)),
                            _mm256_sub_epi16(_mm256_unpackhi_epi8(x[v], zero), _mm256_unpackhi_epi8(l, zero))};
      for (std::size_t part = 0; part < 2; ++part)
        for (std::size_t d = 0; d < 4; ++d)
          acc[d] = _mm256_add_epi32(
              acc[d], _mm256_madd_epi16(e[part], _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                                      kDigitTables.w[v][part][d]))));
    }
    // Each lane sums 64 products below 2^23: no overflow.
    alignas(32) std::int32_t lanes[4 * 8];
    for (std::size_t d = 0; d < 4; ++d) _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8 * d), acc[d]);
    h = kDigitTables.run_prime * h + digit_sums(lanes, 8);
  }
  const std::size_t done = blocks * kBlock;
  return fnv1a64(p + done, n - done, h);
}

#endif

// The byte loop, the form every processor runs.
std::uint64_t fnv1a64_bytes(const unsigned char* p, std::size_t n, std::uint64_t h) { return fnv1a64(p, n, h); }

using LongFnv = std::uint64_t (*)(const unsigned char*, std::size_t, std::uint64_t);
constexpr cpu::Forms<LongFnv> kLongFnv{
    {cpu::Level::Baseline, fnv1a64_bytes},
#if defined(__x86_64__)
    {cpu::Level::Avx2, fnv1a64_planes256},
    {cpu::Level::Avx512Vbmi2, fnv1a64_planes},
#endif
};

// Below a span of the 512-bit form the plain loop is as quick.
constexpr std::size_t kLongRun = 2048;
#if defined(__x86_64__)
static_assert(kLongRun == kSpan && kLongRun == 4 * kBlock);
#endif

}  // namespace

std::uint64_t fnv1a64_long(const void* data, std::size_t n, std::uint64_t state) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (n >= kLongRun) return kLongFnv.get()(p, n, state);
  return fnv1a64(p, n, state);
}

cpu::Level fnv1a64_long_form() { return kLongFnv.chosen(); }

}  // namespace quarvel_platform::hash
