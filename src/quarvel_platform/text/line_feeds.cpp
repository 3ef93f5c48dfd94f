#include "quarvel_platform/text/line_feeds.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarvel_platform::text {

namespace {

// What a scan has found so far: the line feeds, and any of the watched bytes.
struct Found {
  std::size_t feeds = 0;
  bool seen[2] = {false, false};
};

#if defined(__x86_64__)
// Whole rounds of 64 bytes from p on, up to the first round holding the stop
// byte (with kStop), which is left to the byte loop: the bytes taken.
template <bool kStop, bool kWatch>
[[gnu::target("avx512f,avx512bw,popcnt")]] std::size_t rounds_512(const char* p, std::size_t left, char stop,
                                                                   const char* watched, Found& found) {
  const __m512i feed = _mm512_set1_epi8('\n'), mark = _mm512_set1_epi8(stop);
  const __m512i first = _mm512_set1_epi8(watched[0]), second = _mm512_set1_epi8(watched[1]);
  std::uint64_t any_first = 0, any_second = 0;
  std::size_t taken = 0;
  for (; left - taken >= 64; taken += 64) {
    const __m512i v = _mm512_loadu_si512(p + taken);
    if constexpr (kStop)
      if (_mm512_cmpeq_epi8_mask(v, mark) != 0) break;
    found.feeds += static_cast<std::size_t>(std::popcount(_mm512_cmpeq_epi8_mask(v, feed)));
    if constexpr (kWatch) {
      any_first |= _mm512_cmpeq_epi8_mask(v, first);
      any_second |= _mm512_cmpeq_epi8_mask(v, second);
    }
  }
  found.seen[0] = found.seen[0] || any_first != 0;
  found.seen[1] = found.seen[1] || any_second != 0;
  return taken;
}
#endif

#if defined(__SSE2__)
// Whether any of the four 16-byte vectors holds the byte of `mark`.
inline __m128i any_equal(__m128i w, __m128i x, __m128i y, __m128i z, __m128i mark) {
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, mark), _mm_cmpeq_epi8(x, mark)),
                      _mm_or_si128(_mm_cmpeq_epi8(y, mark), _mm_cmpeq_epi8(z, mark)));
}

template <bool kStop, bool kWatch>
std::size_t rounds_128(const char* p, std::size_t left, char stop, const char* watched, Found& found) {
  // Each byte of the sum gains at most 4 a round, so it is added up (and
  // cleared) every 63 rounds.
  const __m128i feed = _mm_set1_epi8('\n'), mark = _mm_set1_epi8(stop);
  const __m128i first = _mm_set1_epi8(watched[0]), second = _mm_set1_epi8(watched[1]);
  __m128i any_first = _mm_setzero_si128(), any_second = _mm_setzero_si128();
  std::size_t taken = 0;
  bool marked = false;
  while (left - taken >= 64 && !marked) {
    const std::size_t rounds = std::min<std::size_t>((left - taken) / 64, 63);
    __m128i sum = _mm_setzero_si128();
    std::size_t r = 0;
    for (; r < rounds; ++r) {
      const auto* v = reinterpret_cast<const __m128i*>(p + taken + 64 * r);
      const __m128i w = _mm_loadu_si128(v), x = _mm_loadu_si128(v + 1);
      const __m128i y = _mm_loadu_si128(v + 2), z = _mm_loadu_si128(v + 3);
      if constexpr (kStop) {
        if (_mm_movemask_epi8(any_equal(w, x, y, z, mark)) != 0) {
          marked = true;
          break;
        }
      }
      const __m128i a = _mm_cmpeq_epi8(w, feed), b = _mm_cmpeq_epi8(x, feed);
      const __m128i c = _mm_cmpeq_epi8(y, feed), d = _mm_cmpeq_epi8(z, feed);
      // Each match is -1: subtracting counts it.
      sum = _mm_sub_epi8(sum, _mm_add_epi8(_mm_add_epi8(a, b), _mm_add_epi8(c, d)));
      if constexpr (kWatch) {
        any_first = _mm_or_si128(any_first, any_equal(w, x, y, z, first));
        any_second = _mm_or_si128(any_second, any_equal(w, x, y, z, second));
      }
    }
    const __m128i halves = _mm_sad_epu8(sum, _mm_setzero_si128());
    found.feeds += static_cast<std::size_t>(_mm_cvtsi128_si64(halves)) +
                   static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
    taken += 64 * r;
  }
  found.seen[0] = found.seen[0] || _mm_movemask_epi8(any_first) != 0;
  found.seen[1] = found.seen[1] || _mm_movemask_epi8(any_second) != 0;
  return taken;
}
#else
template <bool kStop, bool kWatch>
std::size_t rounds_128(const char*, std::size_t, char, const char*, Found&) {
  return 0;  // all to the byte loop
}
#endif

template <bool kStop, bool kWatch>
using Rounds = std::size_t (*)(const char*, std::size_t, char, const char*, Found&);

template <bool kStop, bool kWatch>
constexpr cpu::Forms<Rounds<kStop, kWatch>> kRounds{
    {cpu::Level::Baseline, rounds_128<kStop, kWatch>},
#if defined(__x86_64__)
    {cpu::Level::Avx512, rounds_512<kStop, kWatch>},
#endif
};

// The line feeds of `text`; with kStop, only those before the first `stop`
// byte, whose position goes to `stop_at` (npos when there is none); with
// kWatch, whether each watched byte lies among the bytes counted.
template <bool kStop, bool kWatch>
Found line_feeds(std::string_view text, char stop, std::size_t& stop_at, const char* watched) {
  const char* const begin = text.data();
  Found found;
  const char none[2] = {'\n', '\n'};
  if (!kWatch) watched = none;
  const std::size_t taken = kRounds<kStop, kWatch>.get()(begin, text.size(), stop, watched, found);
  for (const char* p = begin + taken; p < begin + text.size(); ++p) {
    if (kStop && *p == stop) {
      stop_at = static_cast<std::size_t>(p - begin);
      return found;
    }
    found.feeds += *p == '\n';
    if constexpr (kWatch) {
      found.seen[0] = found.seen[0] || *p == watched[0];
      found.seen[1] = found.seen[1] || *p == watched[1];
    }
  }
  stop_at = std::string_view::npos;
  return found;
}

}  // namespace

cpu::Level line_feeds_form() { return kRounds<false, false>.chosen(); }

std::size_t count_line_feeds(std::string_view text) {
  std::size_t unused = 0;
  return line_feeds<false, false>(text, '\n', unused, nullptr).feeds;
}

std::size_t count_line_feeds_until(std::string_view text, char stop, std::size_t& stop_at) {
  return line_feeds<true, false>(text, stop, stop_at, nullptr).feeds;
}

std::size_t count_line_feeds_until(std::string_view text, char stop, std::size_t& stop_at, WatchedBytes& watched) {
  const Found found = line_feeds<true, true>(text, stop, stop_at, watched.bytes);
  watched.seen[0] = watched.seen[0] || found.seen[0];
  watched.seen[1] = watched.seen[1] || found.seen[1];
  return found.feeds;
}

}  // namespace quarvel_platform::text
