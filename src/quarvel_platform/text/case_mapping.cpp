/*
 * Upper-cases ASCII text directly and sends any other text through ICU, found at run time with
 * dlopen. That road turns UTF-8 into UTF-16, lets ICU map it and turns the result back. The
 * library and its entry point are looked up once and shared by later calls; each failure comes out
 * as CaseMappingUnavailable.
 */
#include "quarvel_platform/text/case_mapping.hpp"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include "quarvel_platform/text/utf8.hpp"

// ICU renames its entry points by version (u_strToUpper is u_strToUpper_72);
// the headers give both that name and the library's.
#define QUARVEL_ICU_STRINGIFY2(x) #x
// The extra step lets the argument expand first, so the string holds the versioned name and not
// plain u_strToUpper.
#define QUARVEL_ICU_STRINGIFY(x) QUARVEL_ICU_STRINGIFY2(x)

namespace quarvel_platform::text {

namespace {

using ToUpperFn = decltype(&u_strToUpper);

// The version comes from the headers, so the library opened matches the symbol name built below.
constexpr const char* kIcuLibrary = "libicuuc.so." U_ICU_VERSION_SHORT;
constexpr const char* kToUpperSymbol = QUARVEL_ICU_STRINGIFY(u_strToUpper);

struct Icu {
  ToUpperFn to_upper = nullptr;
  std::string failure;
};

// Loaded once per process, on first use; the library stays loaded.
const Icu& icu() {
  static Icu loaded;
  static std::once_flag once;
  // A failed load is kept as well: later calls get the same message and do not try again.
  std::call_once(once, [] {
    void* handle = ::dlopen(kIcuLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      loaded.failure = std::string("cannot load ") + kIcuLibrary + ": " + (why ? why : "unknown error");
      return;
    }
    loaded.to_upper = reinterpret_cast<ToUpperFn>(::dlsym(handle, kToUpperSymbol));
    if (!loaded.to_upper) loaded.failure = std::string(kIcuLibrary) + " has no " + kToUpperSymbol;
  });
  return loaded;
}

// U+1F600 leaves 0xF600 after the subtraction and becomes the pair D83D DE00.
void append_utf16(std::vector<UChar>& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<UChar>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<UChar>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<UChar>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

std::string to_upper_full(std::string_view utf8) {
  if (is_ascii(utf8)) return ascii_upper(utf8);
  const Icu& lib = icu();
  if (!lib.to_upper) throw CaseMappingUnavailable("full Unicode case mapping is unavailable: " + lib.failure);

  // Keeps the sizes within ICU's int32_t: 2^28 units times three, plus one, is 805306369.
  if (utf8.size() > (1u << 28)) throw CaseMappingUnavailable("text too long for upper-casing");
  std::vector<UChar> source;
  source.reserve(utf8.size());
  // No step in the loop header: next_code_point moves `i` on.
  for (std::size_t i = 0; i < utf8.size();) append_utf16(source, next_code_point(utf8, i));

  // Upper-casing can lengthen the text (at most three units per unit).
  std::vector<UChar> upper(source.size() * 3 + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = lib.to_upper(upper.data(), static_cast<int32_t>(upper.size()), source.data(),
                           static_cast<int32_t>(source.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // On overflow ICU returns the length it needs, so one retry with that size is enough.
    upper.resize(static_cast<std::size_t>(n) + 1);
    status = U_ZERO_ERROR;
    n = lib.to_upper(upper.data(), static_cast<int32_t>(upper.size()), source.data(),
                     static_cast<int32_t>(source.size()), "", &status);
  }
  if (U_FAILURE(status))
    throw CaseMappingUnavailable("u_strToUpper failed with ICU error " + std::to_string(static_cast<int>(status)));

  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    char32_t cp = upper[static_cast<std::size_t>(i)];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n) {
      char32_t low = upper[static_cast<std::size_t>(i) + 1];
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace quarvel_platform::text
