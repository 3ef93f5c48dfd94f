/*
 * Turns raw bytes into UTF-8 text with LF line ends, and hashes and classifies those bytes. An
 * encoding asked for by name is settled first, then a byte-order mark, then detection, and
 * windows-1252 takes what is left. The scan's facts let the UTF-8 path skip validation for ASCII
 * and skip the newline pass when there is no CR. Both public decoders run decode_impl; they differ
 * in whether it may move the caller's buffer into the result.
 */
#include "quarvel_parser/parser/decode.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/hash/fnv1a_long.hpp"
#include "quarvel_platform/text/encoding.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_parser::parser {

using quarvel_core::LasError;
namespace text = quarvel_platform::text;

std::optional<LasEncoding> lookup_encoding(std::string_view name) {
  std::string n = text::ascii_lower(name);
  if (n == "utf-8" || n == "utf8" || n == "utf-8-sig") return LasEncoding::Utf8;
  if (n == "utf-16" || n == "utf-16le" || n == "utf16le") return LasEncoding::Utf16Le;
  if (n == "utf-16be" || n == "utf16be") return LasEncoding::Utf16Be;
  // "latin-1" and "iso-8859-1" name windows-1252 in the encoding standard.
  if (n == "cp1252" || n == "windows-1252" || n == "latin-1" || n == "iso-8859-1") return LasEncoding::Windows1252;
  return std::nullopt;
}

namespace {

// Looks at every second byte from `first`, 16 at most, so nothing past byte 31 counts. Four zeros
// need at least 8 bytes of input when `first` is 1 and 7 when it is 0; shorter input gives false.
bool zero_bytes_at(std::string_view bytes, std::size_t first) {
  int zeros = 0;
  for (std::size_t k = 0, i = first; k < 16 && i < bytes.size(); ++k, i += 2)
    if (bytes[i] == '\0') ++zeros;
  return zeros >= 4;
}

std::string decode_as(LasEncoding enc, std::string_view bytes) {
  switch (enc) {
    case LasEncoding::Utf8: return text::decode_utf8(bytes);
    case LasEncoding::Utf16Le: return text::decode_utf16le(bytes);
    case LasEncoding::Utf16Be: return text::decode_utf16be(bytes);
    default: return text::decode_windows1252(bytes);
  }
}

bool starts_with(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// The byte-order mark's encoding and the bytes after it.
std::optional<LasEncoding> take_bom(std::string_view& bytes) {
  // The view moves on only when a mark is found, so on nullopt the caller still holds all the
  // bytes.
  if (starts_with(bytes, kUtf8Bom)) {
    bytes.remove_prefix(3);
    return LasEncoding::Utf8;
  }
  if (starts_with(bytes, kUtf16LeBom)) {
    bytes.remove_prefix(2);
    return LasEncoding::Utf16Le;
  }
  if (starts_with(bytes, kUtf16BeBom)) {
    bytes.remove_prefix(2);
    return LasEncoding::Utf16Be;
  }
  return std::nullopt;
}

}  // namespace

bool looks_like_utf16_le(std::string_view bytes) { return zero_bytes_at(bytes, 1); }
bool looks_like_utf16_be(std::string_view bytes) { return zero_bytes_at(bytes, 0); }

std::string normalize_newlines(std::string s) {
  if (s.find('\r') == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      // Swallows the LF of a CR LF pair. In "\r\r\n" the first CR gives its own LF and the second
      // takes the LF with it, so two LFs come out.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string fingerprint_text(std::uint64_t fnv1a) { return fmt::format("{:016x}", fnv1a); }

std::string fingerprint_bytes(std::string_view bytes) {
  return fingerprint_text(quarvel_platform::hash::fnv1a64_long(bytes.data(), bytes.size()));
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;

// The byte classes of `bytes` gathered into three words: any high bit,
// any zero byte, any CR (each as a word whose 0x80 bits say it).
void gather_classes(std::string_view bytes, std::uint64_t& high, std::uint64_t& nul, std::uint64_t& cr) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // 64 bytes at a time while they last.
  const __m128i zero = _mm_setzero_si128(), return_byte = _mm_set1_epi8('\r');
  __m128i any = zero, zeros = zero, returns = zero;
  for (; i + 64 <= bytes.size(); i += 64) {
    const auto* v = reinterpret_cast<const __m128i*>(bytes.data() + i);
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(v + k);
      any = _mm_or_si128(any, x);
      zeros = _mm_or_si128(zeros, _mm_cmpeq_epi8(x, zero));
      returns = _mm_or_si128(returns, _mm_cmpeq_epi8(x, return_byte));
    }
  }
  // Only zero or nonzero under kHigh matters in these words, so one hit sets every high bit. The
  // movemask reads bit 7 of each byte, which the OR of the raw bytes keeps.
  if (_mm_movemask_epi8(any) != 0) high |= kHigh;
  if (_mm_movemask_epi8(zeros) != 0) nul |= kHigh;
  if (_mm_movemask_epi8(returns) != 0) cr |= kHigh;
#endif
  // Eight bytes at a time: a word holds a zero byte when (w - 0x01..) & ~w
  // & 0x80.. is not zero, and a CR when the word XOR 0x0D.. holds a zero.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    high |= w;
    // A borrow can also flag a 0x01 byte just above a zero byte, but only in a word that does hold
    // a zero. The answer per word is therefore exact, while the flagged positions are not.
    nul |= (w - kOnes) & ~w & kHigh;
    std::uint64_t x = w ^ (kOnes * '\r');
    cr |= (x - kOnes) & ~x & kHigh;
  }
  for (; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    high |= b;
    nul |= b == 0 ? kHigh : 0;
    cr |= b == '\r' ? kHigh : 0;
  }
}

}  // namespace

ByteFacts scan_bytes(std::string_view bytes) {
  ByteScanner scanner;
  scanner.add(bytes);
  return scanner.facts();
}

ByteFacts scan_byte_classes(std::string_view bytes) {
  std::uint64_t high = 0, nul = 0, cr = 0;
  gather_classes(bytes, high, nul, cr);
  return {0, (high & kHigh) == 0, nul != 0, cr != 0};
}

ByteScanner::ByteScanner() : fnv1a_(quarvel_platform::hash::kFnvOffset) {}

// Continues from the hash so far, so pieces fed out of order would give another value.
void ByteScanner::add_hash(std::string_view piece) {
  fnv1a_ = quarvel_platform::hash::fnv1a64_long(piece.data(), piece.size(), fnv1a_);
}

// Touches only high_, nul_ and cr_, while add_hash touches only fnv1a_; that separation is what
// lets two threads feed one scanner.
void ByteScanner::add_classes(std::string_view piece) { gather_classes(piece, high_, nul_, cr_); }

ByteFacts ByteScanner::facts() const {
  ByteFacts f = class_facts();
  f.fnv1a = fnv1a_;
  return f;
}

ByteFacts ByteScanner::class_facts() const { return {0, (high_ & kHigh) == 0, nul_ != 0, cr_ != 0}; }

bool decode_keeps_bytes(std::string_view bytes, const ReadOptions& options, const ByteFacts& facts) {
  std::string_view rest = bytes;
  // take_bom shortens the copy `rest`, so `bytes` stays whole for the validity check. These
  // conditions mirror the path to the first as_is() in decode_impl, so the two must change
  // together.
  if (options.encoding || take_bom(rest) || !options.autodetect_encoding) return false;
  return !facts.nul && !facts.cr && (facts.ascii || text::is_valid_utf8(bytes));
}

namespace {

// When `owned` is set, `bytes` views that same string. as_is may move it away, so it must be the
// last use of `bytes` on its path and run at most once.
DecodedText decode_impl(std::string_view bytes, std::string* owned, const ReadOptions& options,
                        const ByteFacts& facts) {
  // UTF-8 input that needs no change is taken over (or copied) whole.
  auto as_is = [&] { return owned ? std::move(*owned) : std::string(bytes); };
  DecodedText out;
  if (options.encoding) {
    auto enc = lookup_encoding(*options.encoding);
    if (!enc) throw LasError::parse(fmt::format("unknown encoding '{}'", *options.encoding));
    std::string_view rest = bytes;
    // A mark beats the requested encoding, but the label keeps the option: EF BB BF 78 with
    // "UTF-16" is decoded as UTF-8 to "x" and reported as "UTF-16".
    if (auto bom = take_bom(rest)) enc = bom;
    out.text = normalize_newlines(decode_as(*enc, rest));
    out.encoding = *options.encoding;
    return out;
  }
  std::string_view rest = bytes;
  if (auto bom = take_bom(rest)) {
    out.text = normalize_newlines(decode_as(*bom, rest));
    out.encoding = *bom == LasEncoding::Utf8 ? "utf-8-sig" : *bom == LasEncoding::Utf16Le ? "utf-16le" : "utf-16be";
    return out;
  }
  if (options.autodetect_encoding) {
    bool valid = facts.ascii || text::is_valid_utf8(bytes);
    // Text with NUL bytes is more likely UTF-16 without a mark than UTF-8
    // with NUL characters (ASCII in UTF-16 is valid UTF-8), so the zero-byte
    // tests come first for it.
    if (valid && !facts.nul) {
      out.text = facts.cr ? normalize_newlines(as_is()) : as_is();
      out.encoding = "utf-8";
      return out;
    }
    if (looks_like_utf16_le(bytes)) {
      out.text = normalize_newlines(text::decode_utf16le(bytes));
      out.encoding = "utf-16le";
      return out;
    }
    if (looks_like_utf16_be(bytes)) {
      out.text = normalize_newlines(text::decode_utf16be(bytes));
      out.encoding = "utf-16be";
      return out;
    }
    // Valid UTF-8 whose NULs are too few for either UTF-16 test, such as "a\0b" with its single
    // zero byte.
    if (valid) {
      out.text = normalize_newlines(as_is());
      out.encoding = "utf-8";
      return out;
    }
  }
  // Reached when detection is off or when none of its tests matched.
  out.text = normalize_newlines(text::decode_windows1252(bytes));
  out.encoding = "windows-1252";
  return out;
}

}  // namespace

DecodedText decode_bytes(std::string_view bytes, const ReadOptions& options) {
  return decode_impl(bytes, nullptr, options, scan_bytes(bytes));
}

DecodedText decode_owned_bytes(std::string&& bytes, const ReadOptions& options, const ByteFacts& facts) {
  std::string_view view = bytes;
  return decode_impl(view, &bytes, options, facts);
}

}  // namespace quarvel_parser::parser
