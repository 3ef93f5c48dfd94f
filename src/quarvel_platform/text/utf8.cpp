/*
 * Validates, repairs, decodes and trims UTF-8 held in byte strings. One checker, valid_len, serves
 * both the validation, which stops at the first bad sequence, and the lossy conversion, which
 * writes U+FFFD and skips the length given in bad. The decoder next_code_point checks lengths but
 * not continuation bytes, so text of unknown origin has to pass one of those two first. Trimming
 * decodes from either end and returns views into the caller's bytes, which must outlive them.
 */
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::text {

namespace {
// Length of the valid sequence at p (0 when invalid) and, when invalid, the
// length of the maximal subpart to replace.
std::size_t valid_len(const unsigned char* p, std::size_t left, std::size_t& bad) {
  // Needs left to be at least 1, since the lead byte is read before any length check.
  unsigned char c = p[0];
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 match no branch: they could only encode values below 0x80, which take one byte.
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) {
    need = 2;
    // A smaller second byte would be an overlong form: E0 80 80 would spell U+0000 in three bytes.
    lo = 0xA0;
  } else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) {
    need = 2;
    // ED A0 80 and up would encode the surrogates U+D800 to U+DFFF.
    hi = 0x9F;
  } else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) {
    need = 3;
    // F4 90 80 80 would be U+110000, past the last code point.
    hi = 0x8F;
  } else return 0;
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= left) {
      bad = k;
      return 0;
    }
    unsigned char b = p[k];
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // Counts the lead and the continuation bytes accepted so far, not the offending byte, which
      // may itself start a sequence. For E1 80 C2 the check fails at k = 2, so two bytes are
      // replaced and C2 is looked at afresh.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    // Eight ASCII bytes at a time: most text checked here is ASCII.
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      // The mask picks the top bit of each byte, so the result does not depend on byte order. When
      // a bit is set, i stays put and the bytes are taken singly below.
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad;
    std::size_t len = valid_len(p + i, n - i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    std::size_t bad;
    std::size_t len = valid_len(p + i, n - i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // bad is at least 1 here, so the loop always moves forward.
      i += bad;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool is_unicode_whitespace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return false;
  }
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // A sequence cut off by the end of s fails this test and the longer ones below, as they need
  // even more bytes. It ends at the last lines, which consume one byte and give U+FFFD.
  if (c < 0xE0 && i + 1 < s.size()) {
    char32_t cp = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    i += 2;
    return cp;
  }
  if (c < 0xF0 && i + 2 < s.size()) {
    char32_t cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    i += 3;
    return cp;
  }
  if (i + 3 < s.size()) {
    char32_t cp = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    i += 4;
    return cp;
  }
  ++i;
  return 0xFFFD;
}

// Expects a code point up to U+10FFFF that is no surrogate and does not check it. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    // Decoding advances the copy j, so i still marks the start of the first code point to keep.
    char32_t cp = next_code_point(s, j);
    if (!is_unicode_whitespace(cp)) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Backs up over continuation bytes (10xxxxxx) to the lead byte, so that a whole code point is
    // decoded and dropped.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t j = start;
    char32_t cp = next_code_point(s, j);
    if (!is_unicode_whitespace(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace quarvel_platform::text
