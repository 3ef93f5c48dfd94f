/*
 * Computes CRC-32C eight bytes at a time, through lookup tables or the SSE4.2 instruction, as the
 * CPU level decides. Both forms take and return the inverted checksum, and the public function
 * does the inverting, so the forms are interchangeable.
 */
#include "quarvel_platform/hash/crc32c.hpp"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace quarvel_platform::hash {
namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;

// Slicing-by-8 tables, built by the compiler (no start-up cost).
constexpr std::array<std::array<std::uint32_t, 256>, 8> make_tables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][i] = c;
  }
  // t[s][i] is the effect of byte i followed by s zero bytes, which lets eight bytes be looked up
  // separately and combined by XOR.
  for (std::size_t s = 1; s < 8; ++s)
    for (std::size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
  return t;
}

constexpr auto kTables = make_tables();

std::uint32_t crc32c_portable(const std::uint8_t* p, std::size_t n, std::uint32_t c) {
  while (n >= 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= c;
    // The first byte has seven more behind it in the group, hence table 7; the last has none,
    // hence table 0.
    c = kTables[7][lo & 0xff] ^ kTables[6][(lo >> 8) & 0xff] ^ kTables[5][(lo >> 16) & 0xff] ^ kTables[4][lo >> 24] ^
        kTables[3][hi & 0xff] ^ kTables[2][(hi >> 8) & 0xff] ^ kTables[1][(hi >> 16) & 0xff] ^ kTables[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xff];
  return c;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t crc32c_sse42(const std::uint8_t* p, std::size_t n, std::uint32_t c) {
  std::uint64_t c64 = c;
  while (n >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    c64 = _mm_crc32_u64(c64, v);
    p += 8;
    n -= 8;
  }
  c = static_cast<std::uint32_t>(c64);
  while (n--) c = _mm_crc32_u8(c, *p++);
  return c;
}
#endif

using Crc = std::uint32_t (*)(const std::uint8_t*, std::size_t, std::uint32_t);
constexpr cpu::Forms<Crc> kCrc{
    {cpu::Level::Baseline, crc32c_portable},
#if defined(__x86_64__)
    {cpu::Level::Avx2, crc32c_sse42},
#endif
};

}  // namespace

std::uint32_t crc32c(const void* data, std::size_t n, std::uint32_t crc) {
  // Inverting the incoming value undoes the final inversion of an earlier call, which lets runs
  // chain; a start of 0 becomes all ones, and empty input returns crc unchanged.
  return ~kCrc.get()(static_cast<const std::uint8_t*>(data), n, ~crc);
}

cpu::Level crc32c_form() { return kCrc.chosen(); }

}  // namespace quarvel_platform::hash
