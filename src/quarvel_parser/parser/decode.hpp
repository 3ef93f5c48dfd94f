#pragma once
// From raw LAS bytes to text: settle the encoding, decode, normalise line
// ends; and the fingerprint of the raw bytes.

#include <optional>
#include <string>
#include <string_view>

#include "quarvel_parser/parser/options.hpp"

namespace quarvel_parser::parser {

enum class LasEncoding { Utf8, Utf16Le, Utf16Be, Windows1252 };

struct DecodedText {
  std::string text;      // only LF line ends remain
  std::string encoding;  // "utf-8-sig", "utf-16le", "utf-16be", "utf-8", "windows-1252", or the option as given
};

// Throws LasError (parse) "unknown encoding '{}'" for an unknown option.
DecodedText decode_bytes(std::string_view bytes, const ReadOptions& options);
std::optional<LasEncoding> lookup_encoding(std::string_view name);
// At least 4 zero bytes among the first 16 odd (LE) or even (BE) positions.
bool looks_like_utf16_le(std::string_view bytes);
bool looks_like_utf16_be(std::string_view bytes);
// CR LF becomes LF, then every remaining CR becomes LF.
std::string normalize_newlines(std::string text);
// FNV-1a 64 of the bytes as 16 lowercase hexadecimal digits.
std::string fingerprint_bytes(std::string_view bytes);

}  // namespace quarvel_parser::parser
