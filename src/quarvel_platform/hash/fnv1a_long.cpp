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
// bytes; the sum is kept in 64 lanes of Horner steps by P^64.

#include <bit>
#include <cstdint>
#include <cstring>

#include "quarvel_platform/hash/siphash.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarvel_platform::hash {

namespace {

#if defined(__x86_64__)

constexpr std::uint64_t kPrimeLow = kFnvPrime & 0xFF;  // 179

// For bit plane i < 7: entry j is 0x80 when bit i of ((j mod 2^i) * 179) is
// set (the table is indexed by the low six bits of a byte); plane 7 needs
// seven bits and takes two tables of 64.
struct PlaneTables {
  alignas(64) std::uint8_t plane[9][64];
};

constexpr PlaneTables make_plane_tables() {
  PlaneTables t{};
  for (unsigned i = 0; i < 7; ++i)
    for (unsigned j = 0; j < 64; ++j)
      t.plane[i][j] = (((j & ((1u << i) - 1)) * kPrimeLow) >> i) & 1 ? 0x80 : 0;
  for (unsigned j = 0; j < 128; ++j) t.plane[7 + j / 64][j % 64] = ((j * kPrimeLow) >> 7) & 1 ? 0x80 : 0;
  return t;
}

constexpr PlaneTables kPlaneTables = make_plane_tables();

// The permutation that moves byte 8k + q of a vector to the low byte of
// lane q, for k from 0 to 7.
struct SpreadTables {
  alignas(64) std::uint8_t index[8][64];
};

constexpr SpreadTables make_spread_tables() {
  SpreadTables t{};
  for (unsigned k = 0; k < 8; ++k)
    for (unsigned q = 0; q < 8; ++q) t.index[k][8 * q] = static_cast<std::uint8_t>(8 * k + q);
  return t;
}

constexpr SpreadTables kSpreadTables = make_spread_tables();

constexpr std::size_t kGroups = 8;  // of 64 bytes in one block
constexpr std::size_t kBlock = 64 * kGroups;

[[gnu::target("avx512f,avx512bw,avx512dq,avx512vbmi,pclmul,popcnt")]] std::uint64_t fnv1a64_planes(
    const unsigned char* p, std::size_t n, std::uint64_t h) {
  const std::size_t blocks = n / kBlock;
  std::uint64_t p64 = 1;
  for (int i = 0; i < 64; ++i) p64 *= kFnvPrime;
  const __m512i prime64 = _mm512_set1_epi64(static_cast<long long>(p64));
  __m512i table[9];
  for (int i = 0; i < 9; ++i) table[i] = _mm512_load_si512(kPlaneTables.plane[i]);
  __m512i spread[8];
  for (int k = 0; k < 8; ++k) spread[k] = _mm512_load_si512(kSpreadTables.index[k]);
  const __m128i all_ones = _mm_set1_epi64x(-1);
  constexpr __mmask64 kLowByteOfLane = 0x0101010101010101ULL;

  // sum[k] lane q: the Horner sum of e at the positions 8k + q of every group.
  __m512i sum[8];
  for (auto& s : sum) s = _mm512_setzero_si512();
  std::uint64_t prime_n = 1;  // P^(bytes done)
  unsigned low = static_cast<unsigned>(h & 0xFF);

  for (std::size_t blk = 0; blk < blocks; ++blk) {
    const unsigned char* q = p + blk * kBlock;
    __m512i bytes[kGroups], lows[kGroups];
#pragma GCC unroll 8
    for (std::size_t g = 0; g < kGroups; ++g) {
      bytes[g] = _mm512_loadu_si512(q + 64 * g);
      lows[g] = _mm512_setzero_si512();
    }
    unsigned next_low = 0;
    // Unrolled whole, so that the block stays in registers.
#pragma GCC unroll 8
    for (unsigned i = 0; i < 8; ++i) {
      std::uint64_t carry = (low >> i) & 1;  // bit i of the low byte before the group
      const __m512i bit = _mm512_set1_epi8(static_cast<char>(1u << i));
#pragma GCC unroll 8
      for (std::size_t g = 0; g < kGroups; ++g) {
        const __m512i x = _mm512_xor_si512(lows[g], bytes[g]);
        // (The zero-masking form: the plain one reads an undefined vector
        // in GCC's header, which -Wmaybe-uninitialized reports.)
        const __m512i t = i < 7 ? _mm512_maskz_permutexvar_epi8(~__mmask64{0}, x, table[i])
                                : _mm512_permutex2var_epi8(table[7], x, table[8]);
        // Bit k: whether bit i flips from position k to k + 1.
        const std::uint64_t flips =
            _cvtmask64_u64(_mm512_movepi8_mask(t)) ^ _cvtmask64_u64(_mm512_test_epi8_mask(bytes[g], bit));
        const std::uint64_t prefix = static_cast<std::uint64_t>(
            _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(flips)), all_ones, 0)));
        const std::uint64_t plane = (prefix << 1) ^ (0 - carry);
        // The carry out is the parity of the flips: off the multiplication.
        carry ^= static_cast<std::uint64_t>(std::popcount(flips)) & 1;
        // Bit i is still clear in every low byte: adding it sets it.
        lows[g] = _mm512_mask_add_epi8(lows[g], _cvtu64_mask64(plane), lows[g], bit);
      }
      next_low |= static_cast<unsigned>(carry) << i;
    }
    low = next_low;
#pragma GCC unroll 8
    for (std::size_t g = 0; g < kGroups; ++g) {
      const __m512i x = _mm512_xor_si512(lows[g], bytes[g]);
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) {
        const __m512i xk = _mm512_maskz_permutexvar_epi8(kLowByteOfLane, spread[k], x);
        const __m512i lk = _mm512_maskz_permutexvar_epi8(kLowByteOfLane, spread[k], lows[g]);
        sum[k] = _mm512_add_epi64(_mm512_mullo_epi64(sum[k], prime64), _mm512_sub_epi64(xk, lk));
      }
      prime_n *= p64;
    }
  }

  // Position j of a group ends 64 - j steps before the group's end.
  alignas(64) std::uint64_t lanes[64];
  for (int k = 0; k < 8; ++k) _mm512_store_si512(lanes + 8 * k, sum[k]);
  std::uint64_t total = 0, weight = kFnvPrime;
  for (int j = 63; j >= 0; --j) {
    total += weight * lanes[j];
    weight *= kFnvPrime;
  }
  const std::size_t done = blocks * kBlock;
  return fnv1a64(p + done, n - done, prime_n * h + total);
}

bool planes_supported() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
                                __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("popcnt");
  return supported;
}

#endif

}  // namespace

std::uint64_t fnv1a64_long(const void* data, std::size_t n, std::uint64_t state, FnvPath path) {
  const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
  if (path != FnvPath::Bytewise && n >= 4 * kBlock && planes_supported()) return fnv1a64_planes(p, n, state);
#else
  (void)path;
#endif
  return fnv1a64(p, n, state);
}

bool fnv1a64_long_is_wide() {
#if defined(__x86_64__)
  return planes_supported();
#else
  return false;
#endif
}

}  // namespace quarvel_platform::hash
