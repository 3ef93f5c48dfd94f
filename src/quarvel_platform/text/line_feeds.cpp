#include "quarvel_platform/text/line_feeds.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarvel_platform::text {

namespace {

// The line feeds of `text`; with kStop, only those before the first `stop`
// byte, whose position goes to `stop_at` (npos when there is none).
template <bool kStop>
std::size_t line_feeds(std::string_view text, char stop, std::size_t& stop_at) {
  const char* const begin = text.data();
  const char* p = begin;
  std::size_t left = text.size();
  std::size_t count = 0;
#if defined(__SSE2__)
  // 64 bytes a round; each byte of the sum gains at most 4 a round, so it
  // is added up (and cleared) every 63 rounds. A round holding the stop
  // byte is left to the byte loop.
  const __m128i feed = _mm_set1_epi8('\n'), mark = _mm_set1_epi8(stop);
  bool marked = false;
  while (left >= 64 && !marked) {
    const std::size_t rounds = std::min<std::size_t>(left / 64, 63);
    __m128i sum = _mm_setzero_si128();
    std::size_t r = 0;
    for (; r < rounds; ++r, p += 64) {
      const auto* v = reinterpret_cast<const __m128i*>(p);
      const __m128i w = _mm_loadu_si128(v), x = _mm_loadu_si128(v + 1);
      const __m128i y = _mm_loadu_si128(v + 2), z = _mm_loadu_si128(v + 3);
      if constexpr (kStop) {
        const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, mark), _mm_cmpeq_epi8(x, mark)),
                                           _mm_or_si128(_mm_cmpeq_epi8(y, mark), _mm_cmpeq_epi8(z, mark)));
        if (_mm_movemask_epi8(stops) != 0) {
          marked = true;
          break;
        }
      }
      const __m128i a = _mm_cmpeq_epi8(w, feed), b = _mm_cmpeq_epi8(x, feed);
      const __m128i c = _mm_cmpeq_epi8(y, feed), d = _mm_cmpeq_epi8(z, feed);
      // Each match is -1: subtracting counts it.
      sum = _mm_sub_epi8(sum, _mm_add_epi8(_mm_add_epi8(a, b), _mm_add_epi8(c, d)));
    }
    const __m128i halves = _mm_sad_epu8(sum, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(halves)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
    left -= 64 * r;
  }
#endif
  for (; left > 0; --left, ++p) {
    if (kStop && *p == stop) {
      stop_at = static_cast<std::size_t>(p - begin);
      return count;
    }
    count += *p == '\n';
  }
  stop_at = std::string_view::npos;
  return count;
}

}  // namespace

std::size_t count_line_feeds(std::string_view text) {
  std::size_t unused = 0;
  return line_feeds<false>(text, '\n', unused);
}

std::size_t count_line_feeds_until(std::string_view text, char stop, std::size_t& stop_at) {
  return line_feeds<true>(text, stop, stop_at);
}

}  // namespace quarvel_platform::text
