#pragma once
// From raw LAS bytes to text: settle the encoding, decode, normalise line
// ends; and the fingerprint of the raw bytes.

#include <cstdint>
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
// What one pass over the raw bytes learns: the fingerprint's hash, and
// whether the bytes are all ASCII, hold a NUL or a CR.
struct ByteFacts {
  std::uint64_t fnv1a = 0;
  bool ascii = true;
  bool nul = false;
  bool cr = false;
};
ByteFacts scan_bytes(std::string_view bytes);
// The same facts without the hash (which is one long serial chain), fast.
ByteFacts scan_byte_classes(std::string_view bytes);
// scan_bytes over bytes that come in pieces, in order: each piece is
// scanned as it arrives (while it is still in the cache). The hash and the
// byte classes can also be fed apart, from two threads (each its own half,
// every piece in order).
class ByteScanner {
 public:
  ByteScanner();
  void add(std::string_view piece) {
    add_hash(piece);
    add_classes(piece);
  }
  void add_hash(std::string_view piece);
  void add_classes(std::string_view piece);
  ByteFacts facts() const;
  // The facts without the hash (fnv1a left 0), while the hash is still fed.
  ByteFacts class_facts() const;

 private:
  std::uint64_t fnv1a_;
  std::uint64_t high_ = 0, nul_ = 0, cr_ = 0;
};
// Whether decoding gives the bytes back unchanged as the text (UTF-8 without
// a mark, CR or NUL, no encoding asked for), given scan_byte_classes of them.
bool decode_keeps_bytes(std::string_view bytes, const ReadOptions& options, const ByteFacts& facts);
// decode_bytes reusing the buffer when the bytes are already the text, and
// the facts of scan_bytes over the same bytes.
DecodedText decode_owned_bytes(std::string&& bytes, const ReadOptions& options, const ByteFacts& facts);
std::optional<LasEncoding> lookup_encoding(std::string_view name);
// At least 4 zero bytes among the first 16 odd (LE) or even (BE) positions.
bool looks_like_utf16_le(std::string_view bytes);
bool looks_like_utf16_be(std::string_view bytes);
// CR LF becomes LF, then every remaining CR becomes LF.
std::string normalize_newlines(std::string text);
// FNV-1a 64 of the bytes as 16 lowercase hexadecimal digits.
std::string fingerprint_bytes(std::string_view bytes);
std::string fingerprint_text(std::uint64_t fnv1a);

}  // namespace quarvel_parser::parser
