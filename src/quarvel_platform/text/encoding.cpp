/*
 * Turns bytes in UTF-8, UTF-16 of either byte order or windows-1252 into UTF-8 text. decode() lets
 * a byte order mark choose the encoding and otherwise takes the caller's fallback; the mark is cut
 * off before the matching decoder runs. Broken UTF-16 does not fail but yields replacement
 * characters.
 */
#include "quarvel_platform/text/encoding.hpp"

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// windows-1252 index entries for 0x80..0x9F.
constexpr char32_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Holds a lead surrogate back until the next unit shows whether it is paired. D83D then DE00 gives
// U+1F600; D83D then 0041 gives a replacement character and "A"; of two leads in a row, the first
// is replaced and the second waits in its turn.
std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  // Only a first guess: a two-byte unit can take three bytes in UTF-8, and the string then grows.
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  char32_t lead_surrogate = 0;
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) {
    char32_t unit = little_endian ? (static_cast<char32_t>(p[i + 1]) << 8) | p[i]
                                  : (static_cast<char32_t>(p[i]) << 8) | p[i + 1];
    if (lead_surrogate != 0) {
      char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // The unpaired lead is an error; this unit is then read on its own.
      append_utf8(out, kReplacement);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A trail surrogate with no lead before it.
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  // A pending lead surrogate and an odd last byte end in one error together.
  if (lead_surrogate != 0 || i < n) append_utf8(out, kReplacement);
  return out;
}

}  // namespace

std::string decode_utf8(std::string_view bytes) { return lossy_utf8(bytes); }

std::string decode_utf16le(std::string_view bytes) { return decode_utf16(bytes, true); }
std::string decode_utf16be(std::string_view bytes) { return decode_utf16(bytes, false); }

char32_t windows1252_code_point(unsigned char byte) {
  // Only this range differs from Latin-1: 0x80 becomes U+20AC, while 0xE9 stays U+00E9.
  if (byte >= 0x80 && byte <= 0x9F) return kHigh1252[byte - 0x80];
  return byte;
}

std::string decode_windows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) append_utf8(out, windows1252_code_point(static_cast<unsigned char>(ch)));
  return out;
}

std::string decode_without_bom(Encoding encoding, std::string_view bytes) {
  switch (encoding) {
    case Encoding::Utf8: return decode_utf8(bytes);
    case Encoding::Utf16Le: return decode_utf16le(bytes);
    case Encoding::Utf16Be: return decode_utf16be(bytes);
    case Encoding::Windows1252: return decode_windows1252(bytes);
  }
  // Reached only by a value that is none of the enumerators.
  return decode_utf8(bytes);
}

std::optional<Bom> sniff_bom(std::string_view bytes) {
  // substr shortens itself to what is there, so empty or very short input just fails to match.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Bom{Encoding::Utf8, 3};
  if (bytes.substr(0, 2) == "\xFF\xFE") return Bom{Encoding::Utf16Le, 2};
  if (bytes.substr(0, 2) == "\xFE\xFF") return Bom{Encoding::Utf16Be, 2};
  return std::nullopt;
}

Decoded decode(std::string_view bytes, Encoding fallback) {
  // A mark wins over `fallback`, and the encoding really used is returned with the text.
  if (auto bom = sniff_bom(bytes))
    return Decoded{decode_without_bom(bom->encoding, bytes.substr(bom->length)), bom->encoding};
  return Decoded{decode_without_bom(fallback, bytes), fallback};
}

std::string utf8_decode_dropping_bom(std::string_view bytes) {
  // Only the UTF-8 mark is dropped here; unlike in decode(), FF FE does not switch to UTF-16.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return decode_utf8(bytes);
}

}  // namespace quarvel_platform::text
