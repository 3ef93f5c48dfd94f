#include "quarvel_core/asset/las_value.hpp"

#include <cmath>
#include <limits>
#include <new>

#include "quarvel_platform/json/number_format.hpp"

namespace quarvel_core::asset {

static_assert(sizeof(LasValue) == 8, "a cell stays one word");
static_assert(sizeof(void*) == 8, "texts are boxed in the 48 address bits of a NaN");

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
  if (!s.empty()) bits_ = text_bits(new std::string(std::move(s)));
}

LasValue::LasValue(std::string_view s) : bits_(kEmptyBits) {
  if (!s.empty()) bits_ = text_bits(new std::string(s));
}

void LasValue::copy_text_from(const LasValue& o) { bits_ = text_bits(new std::string(*o.text_ptr())); }

LasValue LasValue::text(std::string s) {
  LasValue v;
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

LasValue::Repr LasValue::repr() const {
  switch (kind()) {
    case LasValueKind::Number: return std::bit_cast<double>(bits_);
    case LasValueKind::Text: return *text_ptr();
    default: return LasEmpty{};
  }
}

bool operator==(const LasValue& a, const LasValue& b) {
  LasValueKind k = a.kind();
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
    case 1: return LasValue::text(std::move(std::get<1>(repr)));
    default: return LasValue();
  }
}

}  // namespace quarvel_core::asset
