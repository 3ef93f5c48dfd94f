#include "quarvel_parser/parser/number_line.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "quarvel_parser/parser/number.hpp"
#include "quarvel_platform/text/number.hpp"

namespace quarvel_parser::parser {

// Named so that the helpers stay apart from those of other sources in a
// unity build.
namespace number_line_scan {
namespace {

// White space as the data tokenizer sees it on ASCII input.
inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes a number the strict reader accepts can hold, bar the words inf,
// infinity and nan (which need letters and go to the general path).
constexpr auto kNumberByte = [] {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  t['.'] = t['+'] = t['-'] = t['e'] = t['E'] = true;
  return t;
}();

// The token [p, end) read by the exact path of the strict reader, or false
// (the strict reader then reads it, or refuses it).
inline bool exact_token(const char* p, const char* end, double& out) {
  const auto v = quarvel_platform::text::read_exact<double>(std::string_view(p, static_cast<std::size_t>(end - p)));
  if (!v) return false;
  out = *v;
  return true;
}

// A token the exact path does not take: a number when it is made of number
// bytes only and the strict reader accepts it.
inline bool strict_token(const char* p, const char* end, double& out) {
  for (const char* q = p; q < end; ++q)
    if (!kNumberByte[static_cast<unsigned char>(*q)]) return false;
  auto v = read_f64(std::string_view(p, static_cast<std::size_t>(end - p)));
  if (!v) return false;
  out = *v;
  return true;
}

inline bool any_token(const char* p, const char* end, double& out) {
  return exact_token(p, end, out) || strict_token(p, end, out);
}

long scalar_line(const char* p, const char* end, double* out, std::size_t capacity) {
  long n = 0;
  for (;;) {
    while (p < end && is_blank(*p)) ++p;
    if (p == end) return n;
    const char* t = p;
    while (p < end && !is_blank(*p)) ++p;
    double x;
    if (!any_token(t, p, x)) return -1;
    if (static_cast<std::size_t>(n) < capacity) out[n] = x;
    ++n;
  }
}

#if defined(__SSE2__)

// Eight digit values (0 to 9, the first in the lowest byte) as one number.
[[gnu::always_inline]] inline std::uint64_t eight_digits(std::uint64_t v) {
  v = v * 10 + (v >> 8);
  return ((((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
           (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
          32) &
         0xFFFFFFFFULL;
}

// The low n bytes (0 to 8) of a word, by a table rather than a shift that
// would be undefined for n = 8.
constexpr std::uint64_t kLowBytes[] = {0,
                                       0xFFULL,
                                       0xFFFFULL,
                                       0xFFFFFFULL,
                                       0xFFFFFFFFULL,
                                       0xFFFFFFFFFFULL,
                                       0xFFFFFFFFFFFFULL,
                                       0xFFFFFFFFFFFFFFULL,
                                       0xFFFFFFFFFFFFFFFFULL};

// The digit values in the low n bytes (1 to 8) of a word, as a number:
// shifted to the top, so the zeros it brings in are leading zeros.
[[gnu::always_inline]] inline std::uint64_t top_digits(std::uint64_t digits, unsigned n) {
  return eight_digits(digits << (8 * (8 - n)));
}

[[gnu::always_inline]] inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

constexpr std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
constexpr std::uint64_t kZeros = 0x3030303030303030ULL;

// Digits, points and white space (' ' or the bytes 9 to 13) of 64 bytes, one
// bit per byte.
struct BlockMasks {
  std::uint64_t digit, point, space, newline;
};

// With kNewlines, also the line feeds.
template <bool kNewlines = false>
[[gnu::always_inline]] inline BlockMasks block_masks(const char* p) {
  BlockMasks m{};
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), dot = _mm_set1_epi8('.');
  const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), four = _mm_set1_epi8(4);
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i d = _mm_sub_epi8(v, zero);
    const __m128i t = _mm_sub_epi8(v, tab);
    const auto digit = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d)));
    const auto point = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, dot)));
    const auto space = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(_mm_min_epu8(t, four), t))));
    m.digit |= static_cast<std::uint64_t>(digit) << (16 * k);
    m.point |= static_cast<std::uint64_t>(point) << (16 * k);
    m.space |= static_cast<std::uint64_t>(space) << (16 * k);
    if constexpr (kNewlines) {
      const auto newline = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)));
      m.newline |= static_cast<std::uint64_t>(newline) << (16 * k);
    }
  }
  return m;
}

// Bits i to i + 63 of the 128 bits next:cur (i from 0 to 63).
[[gnu::always_inline]] inline std::uint64_t window(std::uint64_t cur, std::uint64_t next, unsigned i) {
  return (cur >> i) | ((next << 1) << (63 - i));
}

// The common token at p, from its digit, point and space bits (bit 0 is p's
// byte; past the line's end no digit or point, only white space). Its
// grammar, a subset of the strict reader's: an optional "+" or "-", at most
// eight integer digits, then optionally a point and at most eight fraction
// digits, one to 15 digits in all, ending at white space or at the line's
// end ("7", "-999.25", "5.", ".5", "-0", "12345678.1234567"). It refuses an
// exponent, a ninth digit on either side, a 16th digit, a bare sign or point,
// a second point or sign, and any other byte; false sends the token to the
// other paths. Its value m / 10^b (m < 10^15, b <= 8) is within the exact
// path's limits, so it is the strict reader's.
[[gnu::always_inline]] inline bool mask_token(const char* p, std::uint64_t digit, std::uint64_t point,
                                              std::uint64_t space, double& out) {
  const unsigned c0 = static_cast<unsigned char>(*p);
  const unsigned negative = c0 == '-';
  const unsigned s = negative | (c0 == '+');
  // Runs of more than 16 digits are cut short (and then refused).
  const std::uint64_t other = ~digit | (std::uint64_t{1} << 17);
  const unsigned a = static_cast<unsigned>(std::countr_zero(other >> s));
  const unsigned q = s + a;
  const unsigned has_point = static_cast<unsigned>(point >> q) & 1;
  const unsigned f = q + has_point;
  const unsigned b = static_cast<unsigned>(std::countr_zero(other >> f)) & (0u - has_point);
  const unsigned e = f + b;
  const unsigned n = a + b;
  const unsigned refused = (static_cast<unsigned>(~(space >> e)) & 1) | (a > 8) | (b > 8) | (n - 1 > 14);
  if (refused != 0) [[unlikely]]
    return false;
  std::uint64_t m;
  if (n <= 8) [[likely]] {
    // Integer and fraction digits joined into one word, the point left out:
    // the fraction digits of the word one byte on sit where the point was.
    const std::uint64_t joined =
        (load8(p + s) & kLowBytes[a]) | (load8(p + s + 1) & kLowBytes[n] & ~kLowBytes[a]);
    m = top_digits(joined - (kZeros & kLowBytes[n]), n);
  } else {
    // Nine to fifteen digits: each side on its own (both have at least one).
    m = top_digits((load8(p + s) & kLowBytes[a]) - (kZeros & kLowBytes[a]), a) * kPow10Int[b] +
        top_digits((load8(p + f) & kLowBytes[b]) - (kZeros & kLowBytes[b]), b);
  }
  // Below 10^15 < 2^53, and 10^b with b <= 8: within the exact path's limits.
  out = quarvel_platform::text::exact_quotient<double>(m, b, negative != 0);
  return true;
}

// The line in blocks of 64 bytes with one block of look-ahead: masks of
// digits, points and white space give every token's start and shape at once,
// so no token waits for the one before it. Built for the baseline and for
// x86-64-v3 (wide_line_forms).
[[gnu::always_inline]] inline long wide_line(const char* p, const char* end, double* out, std::size_t capacity) {
  long n = 0;
  std::uint64_t carry = 1;  // the byte before the line counts as white space
  BlockMasks cur = block_masks(p);
  for (const char* block = p; block < end; block += 64) {
    const std::size_t left = static_cast<std::size_t>(end - block);
    BlockMasks next{};
    if (left > 64) {
      next = block_masks(block + 64);
    } else {
      next.space = ~std::uint64_t{0};
      if (left < 64) {
        // Past the line's end: white space only.
        const std::uint64_t past = ~std::uint64_t{0} << left;
        cur.space |= past;
        cur.digit &= ~past;
        cur.point &= ~past;
      }
    }
    std::uint64_t starts = ~cur.space & ((cur.space << 1) | carry);
    carry = cur.space >> 63;
    while (starts != 0) {
      const unsigned i = static_cast<unsigned>(std::countr_zero(starts));
      starts &= starts - 1;
      const char* t = block + i;
      double x;
      if (!mask_token(t, window(cur.digit, next.digit, i), window(cur.point, next.point, i),
                      window(cur.space, next.space, i), x)) [[unlikely]] {
        const char* e = t;
        while (e < end && !is_blank(*e)) ++e;
        if (!any_token(t, e, x)) return -1;
      }
      if (static_cast<std::size_t>(n) < capacity) out[n] = x;
      ++n;
    }
    cur = next;
  }
  return n;
}

long wide_line_sse2(const char* p, const char* end, double* out, std::size_t capacity) {
  return wide_line(p, end, out, capacity);
}

#if defined(__x86_64__)
[[gnu::target("arch=x86-64-v3")]] long wide_line_avx2(const char* p, const char* end, double* out,
                                                      std::size_t capacity) {
  return wide_line(p, end, out, capacity);
}
#endif

using LineScan = long (*)(const char*, const char*, double*, std::size_t);
constexpr quarvel_platform::cpu::Forms<LineScan> kLineScan{
    {quarvel_platform::cpu::Level::Baseline, wide_line_sse2},
#if defined(__x86_64__)
    {quarvel_platform::cpu::Level::Avx2, wide_line_avx2},
#endif
};

// Masks of 64 bytes from four 16-byte compares (Avx512Masks takes them in
// one).
struct SseMasks {
  static constexpr bool kBatch = false;
  static BlockMasks load(const char* p) { return block_masks<true>(p); }
  static std::uint64_t batch(const char*, std::uint64_t, double*) { return 0; }
};

#if defined(__x86_64__)
struct Avx512Masks {
  static constexpr bool kBatch = false;
  static std::uint64_t batch(const char*, std::uint64_t, double*) { return 0; }
  [[gnu::target("avx512f,avx512bw,avx2,bmi,bmi2,popcnt")]] static BlockMasks load(const char* p) {
    const __m512i v = _mm512_loadu_si512(p);
    BlockMasks m{};
    m.digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    m.point = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('.'));
    m.space = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
              _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('\t')), _mm512_set1_epi8(4));
    m.newline = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    return m;
  }
};

// The 512-bit masks, and the common tokens of a block read side by side
// rather than one after the other: each token's first 16 bytes are gathered
// into a 128-bit lane of its own, the shapes of eight tokens are found at
// once in the 16-bit lanes of their masks, and each token's digits, the
// sign and the point taken out and right-aligned, are joined into one
// number by multiply-adds. Its grammar, a subset of the strict reader's: an
// optional "+" or "-", then digits with at most one point among them (a
// digit at least), 14 bytes at most, ending at white space ("-999.25",
// "12345678901234", "-1234567.12345", "5.", ".5"). It refuses an exponent, a
// 15th byte, a bare sign or point, a second point or sign, and any other
// byte, which the one-by-one reading then takes. Its value is m / 10^b
// rounded once (m below 10^14, b at most 13): the exact path's division, so
// the strict reader's value.
struct Avx512BatchMasks : Avx512Masks {
  static constexpr bool kBatch = true;

  // Values of the tokens starting at the set bits of `starts` (each ending
  // within the 128 bytes from p on) into out[0..], in order; the bits of the
  // result mark the tokens read (bit k for the k-th), the others are left to
  // the one-by-one reading.
  [[gnu::target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,avx512bitalg,bmi,bmi2,popcnt")]] static std::
      uint64_t
      batch(const char* p, std::uint64_t starts, double* out) {
    const unsigned tokens = static_cast<unsigned>(std::popcount(starts));
    const __m512i lo = _mm512_loadu_si512(p), hi = _mm512_loadu_si512(p + 64);
    alignas(64) static constexpr std::array<std::uint8_t, 64> kIota = [] {
      std::array<std::uint8_t, 64> t{};
      for (unsigned i = 0; i < 64; ++i) t[i] = static_cast<std::uint8_t>(i);
      return t;
    }();
    // (Zero-masking forms throughout: the plain ones read an undefined
    // vector in GCC's headers, which -Wmaybe-uninitialized reports.)
    constexpr __mmask64 kAll = ~__mmask64{0};
    const __m512i iota = _mm512_load_si512(kIota.data());
    // Byte j of lane k: k, and j.
    const __m512i lane_of = _mm512_srli_epi16(_mm512_and_si512(iota, _mm512_set1_epi8(0x30)), 4);
    const __m512i in_lane = _mm512_and_si512(iota, _mm512_set1_epi8(0x0F));
    const __m512i first_bytes = _mm512_maskz_compress_epi8(starts, iota);
    std::uint64_t read = 0;
    for (unsigned t0 = 0; t0 < tokens; t0 += 8) {
      // Tokens t0 + 4h to t0 + 4h + 3 in the four lanes of half h; their
      // masks, 16 bits a token, then gathered for all eight in 16-bit lanes.
      __m512i digit_values[2];
      std::uint64_t digit[2], point[2], space[2], minus[2], plus[2];
      for (unsigned h = 0; h < 2; ++h) {
        const __m512i which = _mm512_add_epi8(lane_of, _mm512_set1_epi8(static_cast<char>(t0 + 4 * h)));
        const __m512i at = _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(kAll, which, first_bytes), in_lane);
        const __m512i w = _mm512_permutex2var_epi8(lo, at, hi);
        digit_values[h] = _mm512_sub_epi8(w, _mm512_set1_epi8('0'));
        digit[h] = _mm512_cmple_epu8_mask(digit_values[h], _mm512_set1_epi8(9));
        point[h] = _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8('.'));
        space[h] = _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8(' ')) |
                   _mm512_cmple_epu8_mask(_mm512_sub_epi8(w, _mm512_set1_epi8('\t')), _mm512_set1_epi8(4));
        minus[h] = _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8('-'));
        plus[h] = _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8('+'));
      }
      auto lanes = [](const std::uint64_t (&m)[2]) {
        return _mm_set_epi64x(static_cast<long long>(m[1]), static_cast<long long>(m[0]));
      };
      const __m128i one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
      const __m128i sign = _mm_and_si128(_mm_or_si128(lanes(minus), lanes(plus)), one);
      // White space within bytes 0 to 14, with byte 14 standing in where
      // there is none; the token's bytes are those before it.
      const __m128i ends = _mm_and_si128(lanes(space), _mm_set1_epi16(0x7FFF));
      const __m128i guarded = _mm_or_si128(ends, _mm_set1_epi16(0x4000));
      const __m128i end = _mm_and_si128(guarded, _mm_sub_epi16(zero, guarded));
      const __m128i body = _mm_sub_epi16(end, one);
      const __m128i digits = _mm_and_si128(body, lanes(digit));
      const __m128i points = _mm_and_si128(body, lanes(point));
      const __m128i stray = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(digits, points), sign), body);
      // Past the lowest of the points (or the end when there is none), a
      // second point is left.
      const __m128i marks = _mm_or_si128(points, end);
      const __m128i second_point = _mm_andnot_si128(end, _mm_and_si128(marks, _mm_sub_epi16(marks, one)));
      const __m128i point_or_end = _mm_and_si128(marks, _mm_sub_epi16(zero, marks));
      const __m128i after_point = _mm_andnot_si128(_mm_sub_epi16(_mm_slli_epi16(point_or_end, 1), one), body);
      const __m128i n = _mm_popcnt_epi16(digits);
      const __m128i b = _mm_popcnt_epi16(_mm_and_si128(digits, after_point));
      const __mmask8 good = _mm_test_epi16_mask(ends, ends) & _mm_test_epi16_mask(digits, digits) &
                            _mm_testn_epi16_mask(_mm_or_si128(stray, second_point), _mm_or_si128(stray, second_point));
      const __mmask8 negatives = _mm_test_epi16_mask(lanes(minus), one);
      __m512i m[2];
      for (unsigned h = 0; h < 2; ++h) {
        // The digits right-aligned in each lane: byte j of lane k takes a
        // digit when j + n_k >= 16.
        const __m512i word_of_lane =
            _mm512_add_epi8(_mm512_slli_epi16(lane_of, 1), _mm512_set1_epi8(static_cast<char>(8 * h)));
        const __m512i count = _mm512_maskz_permutexvar_epi8(kAll, word_of_lane, _mm512_zextsi128_si512(n));
        const std::uint64_t placed =
            _mm512_cmpge_epu8_mask(_mm512_add_epi8(in_lane, count), _mm512_set1_epi8(16));
        const auto token_digits =
            static_cast<std::uint64_t>(h == 0 ? _mm_cvtsi128_si64(digits) : _mm_extract_epi64(digits, 1));
        const __m512i r = _mm512_maskz_expand_epi8(placed, _mm512_maskz_compress_epi8(token_digits, digit_values[h]));
        const __m512i pairs = _mm512_maddubs_epi16(r, _mm512_set1_epi16(0x010A));
        const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
        const __m512i eights = _mm512_madd_epi16(_mm512_packus_epi32(fours, fours), _mm512_set1_epi32(0x00012710));
        m[h] = _mm512_add_epi64(_mm512_maskz_mul_epu32(0xFF, eights, _mm512_set1_epi64(100000000)),
                                _mm512_maskz_srli_epi64(0xFF, eights, 32));
      }
      // Lane k's number is its low quadword: the eight tokens in order.
      const __m512i order = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
      const __m512i mantissa = _mm512_permutex2var_epi64(m[0], order, m[1]);
      const __m512d tens = _mm512_permutex2var_pd(_mm512_setr_pd(1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7),
                                                  _mm512_maskz_cvtepu16_epi64(0xFF, b),
                                                  _mm512_setr_pd(1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15));
      const __m512d x = _mm512_div_pd(_mm512_cvtepu64_pd(mantissa), tens);
      const __m512i signed_x = _mm512_mask_xor_epi64(_mm512_castpd_si512(x), negatives, _mm512_castpd_si512(x),
                                                     _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ULL)));
      _mm512_storeu_si512(out + t0, signed_x);
      read |= static_cast<std::uint64_t>(good) << t0;
    }
    return read & ((std::uint64_t{1} << tokens) - 1);  // at most 32 tokens
  }
};
#endif

// A token the mask path refuses, [t, e): a number the strict reader accepts,
// or false. Apart from the scan so that its rare work stays out of the loop.
[[gnu::noinline]] bool slow_token(const char* t, const char* e, double& x) { return any_token(t, e, x); }

// The span's lines in blocks of 64 bytes, each block starting just past
// white space and ending at its last white space byte: every token of a
// block ends inside it, so a token's masks are the block's shifted, and one
// loop over the block's tokens handles the line feeds between them. A token
// of more than 64 bytes is found byte by byte.
template <typename Masks>
inline NumberRowsRead scan_rows(const char* p0, const char* end, const char* readable_end, std::size_t capacity,
                                NumberRowSink& sink) {
  const char* line_start = p0;
  std::size_t count = 0;  // tokens of the current line
  bool other = false;     // the current line holds a token that is not a plain number
  double* row = sink.row;
  const std::size_t stride = sink.stride;
  auto put = [&](double x) {
    if (count < capacity) row[count * stride] = x;
    ++count;
  };
  // The line that ends at the byte at `at` handed over; false when the
  // sink stops the scan.
  auto end_line = [&](const char* at) {
    if (other) {
      if (!sink.other(std::string_view(line_start, static_cast<std::size_t>(at - line_start)))) return false;
    } else {
      sink.numbers(count);
    }
    row = sink.row;
    line_start = at + 1;
    count = 0;
    other = false;
    return true;
  };
  // A block's masks and token starts, and the values of its common tokens
  // where the masks read them. The block after one is planned before that
  // one's tokens are handed over, so that the reading of the next values
  // overlaps the handing over.
  struct Block {
    const char* p;
    BlockMasks m;
    std::uint64_t starts, feeds, batched;
    unsigned last;  // the last white space, when the block holds any
    alignas(64) double values[Masks::kBatch ? 32 : 1];
  };
  // False past the span (a block loads 64 bytes and a token's words at
  // most 25 past the block).
  auto plan = [&](Block& b, const char* p) {
    if (!(p < end && readable_end - p >= 128)) return false;
    b.p = p;
    b.m = Masks::load(p);
    // The byte before p is white space, or p starts the span (after a line feed).
    b.starts = ~b.m.space & ((b.m.space << 1) | 1);
    b.feeds = b.m.newline;
    if (end - p < 64) {
      const std::uint64_t inside = (std::uint64_t{1} << (end - p)) - 1;
      b.starts &= inside;
      b.feeds &= inside;
    }
    b.batched = 0;
    if (b.m.space != 0) [[likely]] {
      b.last = 63u - static_cast<unsigned>(std::countl_zero(b.m.space));
      // Tokens starting after the last white space go on past the block.
      b.starts &= (std::uint64_t{1} << b.last) - 1;
      if constexpr (Masks::kBatch) b.batched = Masks::batch(p, b.starts, b.values);
    }
    return true;
  };
  Block blocks[2];
  unsigned k = 0;
  for (bool have = plan(blocks[0], p0); have;) {
    Block& b = blocks[k];
    const char* const p = b.p;
    if (b.m.space == 0) [[unlikely]] {
      // One token of more than 64 bytes, from p on.
      const char* e = p + 64;
      while (e < end && !is_blank(*e)) ++e;
      if (e >= end) break;
      double x;
      if (!other) {
        if (slow_token(p, e, x)) put(x);
        else other = true;
      }
      have = plan(b, e);
      continue;
    }
    const bool have_next = plan(blocks[k ^ 1], p + b.last + 1);
    std::uint64_t starts = b.starts, feeds = b.feeds, batched = b.batched;
    const double* next_value = b.values;
    if constexpr (Masks::kBatch) {
      // Runs of tokens between line feeds whose values were all read ahead
      // are stored as they are; any other token goes through the loop below.
      while (starts != 0) {
        const std::uint64_t before_feed = feeds == 0 ? ~std::uint64_t{0} : (feeds & (0 - feeds)) - 1;
        const std::uint64_t run = starts & before_feed;
        if (run == 0) {
          if (!end_line(p + std::countr_zero(feeds))) return {static_cast<std::size_t>(line_start - p0), true};
          feeds &= feeds - 1;
          continue;
        }
        const unsigned n = static_cast<unsigned>(std::popcount(run));
        const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
        if (other || (batched & all) != all || count + n > capacity) break;
        double* to = row + count * stride;
        for (unsigned j = 0; j < n; ++j) to[j * stride] = next_value[j];
        count += n;
        next_value += n;
        batched = n == 64 ? 0 : batched >> n;
        starts &= ~run;
      }
    }
    while (starts != 0) {
      const unsigned i = static_cast<unsigned>(std::countr_zero(starts));
      starts &= starts - 1;
      std::uint64_t before = feeds & ((std::uint64_t{1} << i) - 1);
      if (before != 0) [[unlikely]] {
        feeds ^= before;
        do {
          if (!end_line(p + std::countr_zero(before))) return {static_cast<std::size_t>(line_start - p0), true};
          before &= before - 1;
        } while (before != 0);
      }
      const bool in_batch = (batched & 1) != 0;
      const double value = Masks::kBatch ? *next_value : 0.0;  // nothing read ahead otherwise
      if constexpr (Masks::kBatch) {
        batched >>= 1;
        ++next_value;
      }
      if (other) continue;
      double x;
      if (in_batch) [[likely]]
        put(value);
      else if (mask_token(p + i, b.m.digit >> i, b.m.point >> i, b.m.space >> i, x) ||
               slow_token(p + i, p + i + std::countr_zero(b.m.space >> i), x))
        put(x);
      else
        other = true;
    }
    for (; feeds != 0; feeds &= feeds - 1)
      if (!end_line(p + std::countr_zero(feeds))) return {static_cast<std::size_t>(line_start - p0), true};
    k ^= 1;
    have = have_next;
  }
  return {static_cast<std::size_t>(line_start - p0), false};
}

NumberRowsRead rows_sse(const char* p, const char* end, const char* readable_end, std::size_t capacity,
                        NumberRowSink& sink) {
  return scan_rows<SseMasks>(p, end, readable_end, capacity, sink);
}

#if defined(__x86_64__)
[[gnu::flatten, gnu::target("avx2,bmi,bmi2,popcnt")]] NumberRowsRead rows_avx2(
    const char* p, const char* end, const char* readable_end, std::size_t capacity, NumberRowSink& sink) {
  return scan_rows<SseMasks>(p, end, readable_end, capacity, sink);
}

[[gnu::flatten, gnu::target("avx512f,avx512bw,avx2,bmi,bmi2,popcnt")]] NumberRowsRead rows_avx512(
    const char* p, const char* end, const char* readable_end, std::size_t capacity, NumberRowSink& sink) {
  return scan_rows<Avx512Masks>(p, end, readable_end, capacity, sink);
}

[[gnu::flatten,
  gnu::target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,avx512bitalg,avx2,bmi,bmi2,popcnt")]] NumberRowsRead
rows_avx512_batch(const char* p, const char* end, const char* readable_end, std::size_t capacity,
                  NumberRowSink& sink) {
  return scan_rows<Avx512BatchMasks>(p, end, readable_end, capacity, sink);
}

#endif

using RowsScan = NumberRowsRead (*)(const char*, const char*, const char*, std::size_t, NumberRowSink&);
// The plain AVX-512 masks are what an AVX-512 processor without VBMI2 runs.
constexpr quarvel_platform::cpu::Forms<RowsScan> kRowsScan{
    {quarvel_platform::cpu::Level::Baseline, rows_sse},
#if defined(__x86_64__)
    {quarvel_platform::cpu::Level::Avx2, rows_avx2},
    {quarvel_platform::cpu::Level::Avx512, rows_avx512},
    {quarvel_platform::cpu::Level::Avx512Vbmi2, rows_avx512_batch},
#endif
};

#endif

}  // namespace
}  // namespace number_line_scan

long read_number_line(std::string_view line, const char* readable_end, double* out, std::size_t capacity) {
  using namespace number_line_scan;
  const char* p = line.data();
  const char* end = p + line.size();
#if defined(__SSE2__)
  // Blocks and token windows load at most 64 bytes past the line's end.
  if (readable_end >= end && static_cast<std::size_t>(readable_end - end) >= 64)
    return kLineScan.get()(p, end, out, capacity);
#else
  (void)readable_end;
#endif
  return scalar_line(p, end, out, capacity);
}

std::optional<double> read_token_by_masks(std::string_view token) {
#if defined(__SSE2__)
  using namespace number_line_scan;
  // The token alone on a line: white space after it, as past a line's end.
  alignas(64) char buffer[128];
  if (token.empty() || token.size() > 48) return std::nullopt;
  std::memset(buffer, ' ', sizeof buffer);
  std::memcpy(buffer, token.data(), token.size());
  const BlockMasks m = block_masks(buffer);
  double x;
  if (mask_token(buffer, m.digit, m.point, m.space, x)) return x;
#else
  (void)token;
#endif
  return std::nullopt;
}

bool read_token_by_batch(std::string_view token, std::optional<double>& out) {
  out.reset();
#if defined(__SSE2__) && defined(__x86_64__)
  using namespace number_line_scan;
  if (quarvel_platform::cpu::level() < quarvel_platform::cpu::Level::Avx512Vbmi2) return false;
  // The token at the start of a block, white space after it.
  alignas(64) char buffer[192];
  if (token.empty() || token.size() > 48) return true;
  std::memset(buffer, ' ', sizeof buffer);
  std::memcpy(buffer, token.data(), token.size());
  alignas(64) double values[32];
  if (Avx512BatchMasks::batch(buffer, 1, values) & 1) out = values[0];
  return true;
#else
  (void)token;
  return false;
#endif
}

}  // namespace quarvel_parser::parser

namespace quarvel_parser::parser {

NumberRowsRead read_number_rows(std::string_view span, const char* readable_end, std::size_t capacity,
                                NumberRowSink& sink) {
#if defined(__SSE2__)
  const char* p = span.data();
  const char* end = p + span.size();
  using namespace number_line_scan;
  if (readable_end >= end) return kRowsScan.get()(p, end, readable_end, capacity, sink);
#else
  (void)span, (void)readable_end, (void)capacity, (void)sink;
#endif
  return {};
}

quarvel_platform::cpu::Level number_line_form() {
#if defined(__SSE2__)
  return number_line_scan::kLineScan.chosen();
#else
  return quarvel_platform::cpu::Level::Baseline;
#endif
}

quarvel_platform::cpu::Level number_rows_form() {
#if defined(__SSE2__)
  return number_line_scan::kRowsScan.chosen();
#else
  return quarvel_platform::cpu::Level::Baseline;
#endif
}

}  // namespace quarvel_parser::parser
