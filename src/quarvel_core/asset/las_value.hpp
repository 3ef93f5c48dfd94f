#pragma once
// One cell of a well-log document: a number, a text or nothing.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "quarvel_platform/cpu/level.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_core::asset {

enum class LasValueKind : unsigned char { Number, Text, Empty };

struct LasEmpty {
  static constexpr bool json_unit = true;
  friend bool operator==(LasEmpty, LasEmpty) { return true; }
};

// Eight bytes: logs hold millions of cells, nearly all numbers. A number is
// its own bits; Text and Empty live in the space of NaN bit patterns, so a
// NaN number is kept as the one canonical quiet NaN (its sign and payload
// are not kept), a text as a heap pointer under a NaN tag.
class LasValue {
 public:
  using Repr = std::variant<double, std::string, LasEmpty>;

  LasValue() noexcept : bits_(kEmptyBits) {}
  LasValue(double d) noexcept : bits_(number_bits(d)) {}
  template <typename N>
  requires(std::is_arithmetic_v<N> && !std::is_same_v<N, double> && !std::is_same_v<N, bool>) LasValue(N n)
  noexcept : LasValue(static_cast<double>(n)) {}
  // A text gives Empty when it has no bytes, Text otherwise (never trimmed).
  LasValue(std::string s);
  LasValue(std::string_view s);
  LasValue(const char* s) : LasValue(std::string_view(s)) {}

  // Inline: columns of a million numbers are copied whole; only a text
  // takes the slow road.
  LasValue(const LasValue& o) : bits_(o.bits_) {
    if (is_text()) [[unlikely]]
      copy_text_from(o);
  }
  LasValue(LasValue&& o) noexcept : bits_(o.bits_) { o.bits_ = kEmptyBits; }
  LasValue& operator=(const LasValue& o) {
    if (this != &o) *this = LasValue(o);
    return *this;
  }
  LasValue& operator=(LasValue&& o) noexcept {
    if (this != &o) {
      release();
      bits_ = o.bits_;
      o.bits_ = kEmptyBits;
    }
    return *this;
  }
  ~LasValue() { release(); }

  static LasValue number(double d) { return LasValue(d); }
  // Text even when `s` is empty (restoring stored values as they are).
  static LasValue text(std::string s);
  static LasValue empty() { return LasValue(); }

  LasValueKind kind() const {
    if ((bits_ & kTagMask) == kTextTag) return LasValueKind::Text;
    if (bits_ == kEmptyBits) return LasValueKind::Empty;
    return LasValueKind::Number;
  }
  bool is_number() const { return kind() == LasValueKind::Number; }
  bool is_text() const { return (bits_ & kTagMask) == kTextTag; }
  bool is_empty() const { return bits_ == kEmptyBits; }
  // The double of a Number; none for Text and Empty.
  std::optional<double> as_f64() const {
    if (!is_number()) return std::nullopt;
    return std::bit_cast<double>(bits_);
  }
  // The text of a Text; null otherwise.
  const std::string* as_text() const { return is_text() ? text_ptr() : nullptr; }
  bool is_nan() const { return bits_ == kCanonicalNaN; }

  // Which kinds occur among `n` cells, and whether a NaN number does: one
  // pass without branches, for scans of whole columns.
  struct Kinds {
    bool number = false, text = false, empty = false, nan = false;
  };
  static Kinds kinds_of(const LasValue* cells, std::size_t n);
  // The form kinds_of runs at the current processor level: the baseline's,
  // or x86-64-v3's from AVX2 on.
  static quarvel_platform::cpu::Level kinds_of_form();
  // Number: shortest round-trip digits, positional, "NaN"/"inf"/"-inf";
  // Text: the text; Empty: "".
  std::string display_string() const;

  // The same value as a std::variant.
  Repr repr() const;

  // Numbers compare as doubles (NaN never equal), texts byte for byte.
  friend bool operator==(const LasValue& a, const LasValue& b);

 private:
  static constexpr std::uint64_t kTagMask = 0xFFFF000000000000ULL;
  static constexpr std::uint64_t kTextTag = 0xFFF9000000000000ULL;
  static constexpr std::uint64_t kEmptyBits = 0xFFFA000000000000ULL;
  static constexpr std::uint64_t kCanonicalNaN = 0x7FF8000000000000ULL;

  static std::uint64_t number_bits(double d) noexcept {
    return d != d ? kCanonicalNaN : std::bit_cast<std::uint64_t>(d);
  }
  static std::uint64_t text_bits(std::string* s);
  void copy_text_from(const LasValue& o);
  const std::string* text_ptr() const {
    return reinterpret_cast<const std::string*>(static_cast<std::uintptr_t>(bits_ & ~kTagMask));
  }
  void release() noexcept {
    if (is_text()) delete text_ptr();
  }

  std::uint64_t bits_;
};

// The kinds among `values`, taken in blocks: the scan stops after the first
// block by which `enough` holds of what it has seen.
template <typename Enough>
LasValue::Kinds scan_kinds(const std::vector<LasValue>& values, Enough enough) {
  constexpr std::size_t kBlock = std::size_t{1} << 14;
  LasValue::Kinds seen;
  for (std::size_t at = 0; at < values.size(); at += kBlock) {
    const LasValue::Kinds k = LasValue::kinds_of(values.data() + at, std::min(kBlock, values.size() - at));
    seen.number = seen.number || k.number;
    seen.text = seen.text || k.text;
    seen.empty = seen.empty || k.empty;
    seen.nan = seen.nan || k.nan;
    if (enough(seen)) break;
  }
  return seen;
}

constexpr auto json_variant(LasValue::Repr*) {
  using namespace quarvel_platform::json;
  return variant_names<LasValue::Repr>("LasValue", Tagging::External, {"Number", "Text", "Empty"});
}

// {"Number": x}, {"Text": "s"}, "Empty". A stored non-finite number is
// written {"Number": null}; reading that back gives NaN.
void json_write(quarvel_platform::json::Writer& w, const LasValue& v);
LasValue json_read(const quarvel_platform::json::Value& v, LasValue*);
inline std::string json_expected(LasValue*) { return "enum LasValue"; }

}  // namespace quarvel_core::asset
