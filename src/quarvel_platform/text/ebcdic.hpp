#pragma once
// EBCDIC code page 1047 (Latin-1 open systems) to Unicode: every byte is one
// character. SEG-Y textual headers written on IBM systems use it.

#include <array>
#include <string>
#include <string_view>

namespace quarvel_platform::text {

// The code point of each byte.
const std::array<char16_t, 256>& ebcdic1047_table();
char32_t ebcdic1047_code_point(unsigned char byte);
// The bytes as UTF-8 text.
std::string decode_ebcdic1047(std::string_view bytes);

}  // namespace quarvel_platform::text
