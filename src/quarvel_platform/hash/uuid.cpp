/*
 * Draws 16 bytes from the kernel, overwrites the version and variant bits, and prints them as
 * hyphenated hex.
 */
#include "quarvel_platform/hash/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace quarvel_platform::hash {

namespace {
void fill_random(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from done until the buffer is full.
    ssize_t got = ::getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system random source failed (os error " + std::to_string(errno) + ")");
    }
    done += static_cast<std::size_t>(got);
  }
}
}  // namespace

std::array<std::uint8_t, 16> uuid_v4_bytes() {
  std::array<std::uint8_t, 16> b{};
  fill_random(b.data(), b.size());
  // The low four bits stay random: 0xFF becomes 0x4F here, and 0xBF in byte 8, which keeps six.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return b;
}

std::string format_uuid(const std::array<std::uint8_t, 16>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::string uuid_v4() { return format_uuid(uuid_v4_bytes()); }

}  // namespace quarvel_platform::hash
