/*
 * Packs a cell into one 64-bit word and unpacks it again: a number is its own bits, a text is a
 * heap pointer under a NaN tag, and Empty is one fixed pattern. Any path that makes a text passes
 * through text_bits, which takes over the new string. Column scans work on the raw words through a
 * form chosen for the processor. JSON goes by way of the variant from repr(), apart from a null
 * number.
 */
#include "quarvel_core/asset/las_value.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

#include "quarvel_platform/json/number_format.hpp"

namespace quarvel_core::asset {

static_assert(sizeof(LasValue) == 8, "a cell stays one word");
// This checks only the pointer's width; whether an address fits in 48 bits is tested for each text
// in text_bits.
static_assert(sizeof(void*) == 8, "texts are boxed in the 48 address bits of a NaN");

namespace {

// Each field ends as zero or all ones; nonzero means the kind was seen. A NaN sets both number and
// nan.
struct KindBits {
  std::uint64_t number, text, empty, nan;
};

// One cell's kinds as all-ones masks, or'ed in: no branch, so that the
// loops below are vectorised.
inline void add_kinds(std::uint64_t b, std::uint64_t tag_mask, std::uint64_t text_tag, std::uint64_t empty_bits,
                      std::uint64_t nan_bits, KindBits& k) {
  // 0 - 1 wraps to all ones and 0 - 0 stays zero, which turns the comparison into a mask.
  const std::uint64_t t = 0 - static_cast<std::uint64_t>((b & tag_mask) == text_tag);
  const std::uint64_t e = 0 - static_cast<std::uint64_t>(b == empty_bits);
  k.text |= t;
  k.empty |= e;
  k.nan |= 0 - static_cast<std::uint64_t>(b == nan_bits);
  // Whatever is neither text nor empty is a number, so no separate test for numbers is needed.
  k.number |= ~(t | e);
}

// Built for the baseline and for x86-64-v3 (kKindBits).
[[gnu::always_inline]] inline KindBits kind_bits(const std::uint64_t* p, std::size_t n, std::uint64_t tag_mask,
                                                 std::uint64_t text_tag, std::uint64_t empty_bits,
                                                 std::uint64_t nan_bits) {
  KindBits k{0, 0, 0, 0};
  constexpr std::size_t kRun = 32;
  std::size_t i = 0;
  // Full runs of 32 first, then the tail: for n = 100 three runs cover cells 0 to 95 and the last
  // loop takes four. With n = 0 neither loop reads the pointer, so null is allowed.
  for (; i + kRun <= n; i += kRun)
    for (std::size_t j = 0; j < kRun; ++j) add_kinds(p[i + j], tag_mask, text_tag, empty_bits, nan_bits, k);
  for (; i < n; ++i) add_kinds(p[i], tag_mask, text_tag, empty_bits, nan_bits, k);
  return k;
}

KindBits kind_bits_baseline(const std::uint64_t* p, std::size_t n, std::uint64_t tag_mask, std::uint64_t text_tag,
                            std::uint64_t empty_bits, std::uint64_t nan_bits) {
  return kind_bits(p, n, tag_mask, text_tag, empty_bits, nan_bits);
}

#if defined(__x86_64__)
// The shared body is forced inline here, so it is compiled with this function's wider instruction
// set.
[[gnu::target("arch=x86-64-v3")]] KindBits kind_bits_avx2(const std::uint64_t* p, std::size_t n,
                                                          std::uint64_t tag_mask, std::uint64_t text_tag,
                                                          std::uint64_t empty_bits, std::uint64_t nan_bits) {
  return kind_bits(p, n, tag_mask, text_tag, empty_bits, nan_bits);
}
#endif

using KindBitsScan = KindBits (*)(const std::uint64_t*, std::size_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                  std::uint64_t);
constexpr quarvel_platform::cpu::Forms<KindBitsScan> kKindBits{
    {quarvel_platform::cpu::Level::Baseline, kind_bits_baseline},
#if defined(__x86_64__)
    {quarvel_platform::cpu::Level::Avx2, kind_bits_avx2},
#endif
};

}  // namespace

LasValue::Kinds LasValue::kinds_of(const LasValue* cells, std::size_t n) {
  // A cell is its bits alone.
  static_assert(sizeof(LasValue) == sizeof(std::uint64_t) && std::is_standard_layout_v<LasValue>);
  // The patterns are private to LasValue, so they are handed to the free functions as arguments.
  const KindBits k = kKindBits.get()(reinterpret_cast<const std::uint64_t*>(cells), n, kTagMask, kTextTag, kEmptyBits,
                                     kCanonicalNaN);
  return {k.number != 0, k.text != 0, k.empty != 0, k.nan != 0};
}

quarvel_platform::cpu::Level LasValue::kinds_of_form() { return kKindBits.chosen(); }

// Takes ownership of the string, even on failure, when it is deleted before the throw. Address
// 0x0000555500001230 becomes 0xFFF9555500001230.
std::uint64_t LasValue::text_bits(std::string* s) {
  auto address = reinterpret_cast<std::uintptr_t>(s);
  if (address & kTagMask) {
    // An address beyond 48 bits cannot be boxed; no supported platform
    // hands one out for ordinary allocations.
    delete s;
    throw std::bad_alloc();
  }
  return kTextTag | address;
}

LasValue::LasValue(std::string s) : bits_(kEmptyBits) {
  // An empty string allocates nothing and leaves the cell Empty.
  if (!s.empty()) bits_ = text_bits(new std::string(std::move(s)));
}

LasValue::LasValue(std::string_view s) : bits_(kEmptyBits) {
  if (!s.empty()) bits_ = text_bits(new std::string(s));
}

// Called while bits_ still holds the other cell's pointer, so it is overwritten without being
// released. If the allocation throws, the copy constructor has not finished and no destructor
// frees the shared text.
void LasValue::copy_text_from(const LasValue& o) { bits_ = text_bits(new std::string(*o.text_ptr())); }

LasValue LasValue::text(std::string s) {
  LasValue v;
  // No check for an empty string, unlike the constructors: "" is boxed and stays Text.
  v.bits_ = text_bits(new std::string(std::move(s)));
  return v;
}

std::string LasValue::display_string() const {
  switch (kind()) {
    case LasValueKind::Number: return quarvel_platform::json::plain_decimal(std::bit_cast<double>(bits_));
    case LasValueKind::Text: return *text_ptr();
    default: return {};
  }
}

// The alternatives' order is relied on by json_read, which switches on the index. A text is
// copied.
LasValue::Repr LasValue::repr() const {
  switch (kind()) {
    case LasValueKind::Number: return std::bit_cast<double>(bits_);
    case LasValueKind::Text: return *text_ptr();
    default: return LasEmpty{};
  }
}

bool operator==(const LasValue& a, const LasValue& b) {
  LasValueKind k = a.kind();
  // Different kinds are never equal, so the number 1 differs from the text "1", and a boxed empty
  // text differs from Empty.
  if (k != b.kind()) return false;
  switch (k) {
    case LasValueKind::Number: return std::bit_cast<double>(a.bits_) == std::bit_cast<double>(b.bits_);
    case LasValueKind::Text: return *a.text_ptr() == *b.text_ptr();
    default: return true;
  }
}

void json_write(quarvel_platform::json::Writer& w, const LasValue& v) { quarvel_platform::json::write(w, v.repr()); }

LasValue json_read(const quarvel_platform::json::Value& v, LasValue*) {
  namespace json = quarvel_platform::json;
  // The writer has no form for NaN and the infinities and writes null; take
  // that back as NaN so a stored document always reads again.
  if (v.is_object() && v.members().size() == 1 && v.members()[0].key == "Number" && v.members()[0].value.is_null())
    return LasValue(std::numeric_limits<double>::quiet_NaN());
  auto repr = json::read<LasValue::Repr>(v);
  switch (repr.index()) {
    case 0: return LasValue(std::get<0>(repr));
    // Uses text() and not the constructor, so a stored {"Text":""} does not turn into Empty.
    case 1: return LasValue::text(std::move(std::get<1>(repr)));
    default: return LasValue();
  }
}

}  // namespace quarvel_core::asset
