/*
 * Computes a keyed 64-bit SipHash with one mixing round for each 8-byte word and three at the end.
 * Input may arrive in pieces of any length: bytes that do not fill a word wait in tail_ until
 * later input completes it, so the way a stream is cut does not affect the result. The whole
 * progress can be exported as a State and continued in another hasher.
 */
#include "quarvel_platform/hash/siphash.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace quarvel_platform::hash {

namespace {
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}
}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::update(const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  length_ += n;
  // Complete a pending word byte by byte, then take whole words at once.
  while (n > 0 && ntail_ != 0) {
    // Bytes fill the word from the low end: with 3 bytes pending, the next lands in bits 24 to 31.
    tail_ |= static_cast<std::uint64_t>(*p++) << (8 * ntail_);
    --n;
    if (++ntail_ == 8) {
      v3_ ^= tail_;
      round(v0_, v1_, v2_, v3_);
      v0_ ^= tail_;
      tail_ = 0;
      ntail_ = 0;
    }
  }
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t m;
    std::memcpy(&m, p, 8);
    // Words are read as little-endian, so big-endian machines get the same hash.
    if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
    v3 ^= m;
    round(v0, v1, v2, v3);
    v0 ^= m;
  }
  v0_ = v0, v1_ = v1, v2_ = v2, v3_ = v3;
  // At most 7 bytes are left, and tail_ is empty whenever this loop runs.
  for (; n > 0; --n) tail_ |= static_cast<std::uint64_t>(*p++) << (8 * ntail_++);
}

std::uint64_t SipHasher13::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The tail never reaches the top byte, which takes the length modulo 256: after 259 bytes that
  // is 3, with 3 bytes in the tail.
  std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
  v3 ^= b;
  round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  round(v0, v1, v2, v3);
  round(v0, v1, v2, v3);
  round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

SipHasher13::State SipHasher13::state() const {
  return State{v0_, v1_, v2_, v3_, tail_, ntail_, length_};
}

SipHasher13 SipHasher13::resume(const State& s) {
  // The range test comes first to keep the shift below 64. For "abc" with tail_bytes set to 2, the
  // third byte survives the shift and the state is refused.
  if (s.tail_bytes >= 8 || (s.tail >> (8 * s.tail_bytes)) != 0 || (s.length & 7) != s.tail_bytes)
    throw std::invalid_argument("siphash state whose tail does not fit its length");
  // The default key does not matter, as all four words it set are overwritten.
  SipHasher13 h;
  h.v0_ = s.v0, h.v1_ = s.v1, h.v2_ = s.v2, h.v3_ = s.v3;
  h.tail_ = s.tail;
  h.ntail_ = static_cast<std::size_t>(s.tail_bytes);
  h.length_ = static_cast<std::size_t>(s.length);
  return h;
}

std::uint64_t siphash13(const void* data, std::size_t n, std::uint64_t k0, std::uint64_t k1) {
  SipHasher13 h(k0, k1);
  h.update(data, n);
  return h.finish();
}

}  // namespace quarvel_platform::hash
