#pragma once
// Byte-to-text decoders as the WHATWG Encoding Standard defines them. None
// fails: every malformed sequence becomes U+FFFD. The output is UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel_platform::text {

enum class Encoding { Utf8, Utf16Le, Utf16Be, Windows1252 };

// UTF-8 without touching a byte-order mark (a leading EF BB BF decodes to
// U+FEFF); one U+FFFD per maximal invalid subsequence.
std::string decode_utf8(std::string_view bytes);
// UTF-16 code units in the given byte order; a lone surrogate and an odd
// trailing byte each become U+FFFD.
std::string decode_utf16le(std::string_view bytes);
std::string decode_utf16be(std::string_view bytes);
// Every byte is one character: ASCII, the index's 0x80-0x9F (where 0x81,
// 0x8D, 0x8F, 0x90 and 0x9D are the C1 controls of the same number), and
// 0xA0-0xFF as U+00A0-U+00FF.
std::string decode_windows1252(std::string_view bytes);
char32_t windows1252_code_point(unsigned char byte);

// Decodes with `encoding`, no byte-order mark handling.
std::string decode_without_bom(Encoding encoding, std::string_view bytes);

// The encoding named by a leading byte-order mark (EF BB BF, FF FE, FE FF)
// and the mark's length.
struct Bom {
  Encoding encoding;
  std::size_t length;
};
std::optional<Bom> sniff_bom(std::string_view bytes);

// WHATWG "decode": a leading byte-order mark wins over `fallback` and is
// dropped; otherwise the whole input decodes with `fallback`.
struct Decoded {
  std::string text;
  Encoding encoding;  // the encoding actually used
};
Decoded decode(std::string_view bytes, Encoding fallback);

// WHATWG "UTF-8 decode": drops a leading UTF-8 mark only.
std::string utf8_decode_dropping_bom(std::string_view bytes);

}  // namespace quarvel_platform::text
