#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds), the hash
// behind every stable identifier, and FNV-1a 64 for quick fingerprints.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarvel_platform::hash {

// Incremental SipHash-1-3; feeding in pieces equals feeding the concatenation.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void update(const void* data, std::size_t n);
  void update(std::string_view s) { update(s.data(), s.size()); }
  void update_byte(std::uint8_t b) { update(&b, 1); }
  std::uint64_t finish() const;

  // The running state after what was fed so far: a hash of a long stream
  // can be carried past a prefix it shares with an earlier one.
  struct State {
    std::uint64_t v0 = 0, v1 = 0, v2 = 0, v3 = 0;
    std::uint64_t tail = 0;
    std::uint64_t tail_bytes = 0;
    std::uint64_t length = 0;
    friend bool operator==(const State&, const State&) = default;
  };
  State state() const;
  // Continues from `state` as if its stream had been fed again. A state
  // whose tail does not fit its byte count is refused (std::invalid_argument).
  static SipHasher13 resume(const State& state);

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t ntail_ = 0;
  std::size_t length_ = 0;
};

std::uint64_t siphash13(const void* data, std::size_t n, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// FNV-1a 64 over bytes, continuing from `state`.
inline std::uint64_t fnv1a64(const void* data, std::size_t n, std::uint64_t state = kFnvOffset) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    state ^= p[i];
    state *= kFnvPrime;
  }
  return state;
}
inline std::uint64_t fnv1a64(std::string_view s, std::uint64_t state = kFnvOffset) {
  return fnv1a64(s.data(), s.size(), state);
}
// The same for long runs of bytes: fnv1a64_long (fnv1a_long.hpp).

// Without this, fnv1a64("text", state) would pick the pointer overload and
// read `state` as a byte count.
inline std::uint64_t fnv1a64(const char* s, std::uint64_t state = kFnvOffset) {
  return fnv1a64(std::string_view(s), state);
}

}  // namespace quarvel_platform::hash
