#include "quarvel_core/asset/las_value.hpp"

#include <cmath>
#include <limits>

#include "quarvel_platform/json/number_format.hpp"

namespace quarvel_core::asset {

namespace {
LasValue::Repr from_text(std::string s) {
  if (s.empty()) return LasEmpty{};
  return s;
}
}  // namespace

LasValue::LasValue(std::string s) : repr_(from_text(std::move(s))) {}
LasValue::LasValue(std::string_view s) : repr_(from_text(std::string(s))) {}

LasValue LasValue::text(std::string s) {
  LasValue v;
  v.repr_ = std::move(s);
  return v;
}

std::optional<double> LasValue::as_f64() const {
  if (const double* d = std::get_if<double>(&repr_)) return *d;
  return std::nullopt;
}

bool LasValue::is_nan() const {
  const double* d = std::get_if<double>(&repr_);
  return d && std::isnan(*d);
}

std::string LasValue::display_string() const {
  switch (repr_.index()) {
    case 0:
      return quarvel_platform::json::plain_decimal(std::get<0>(repr_));
    case 1:
      return std::get<1>(repr_);
    default:
      return {};
  }
}

bool operator==(const LasValue& a, const LasValue& b) {
  if (a.repr_.index() != b.repr_.index()) return false;
  switch (a.repr_.index()) {
    case 0:
      return std::get<0>(a.repr_) == std::get<0>(b.repr_);
    case 1:
      return std::get<1>(a.repr_) == std::get<1>(b.repr_);
    default:
      return true;
  }
}

void json_write(quarvel_platform::json::Writer& w, const LasValue& v) {
  quarvel_platform::json::write(w, v.repr());
}

LasValue json_read(const quarvel_platform::json::Value& v, LasValue*) {
  namespace json = quarvel_platform::json;
  // The writer has no form for NaN and the infinities and writes null; take
  // that back as NaN so a stored document always reads again.
  if (v.is_object() && v.members().size() == 1 && v.members()[0].key == "Number" &&
      v.members()[0].value.is_null())
    return LasValue(std::numeric_limits<double>::quiet_NaN());
  auto repr = json::read<LasValue::Repr>(v);
  switch (repr.index()) {
    case 0:
      return LasValue(std::get<0>(repr));
    case 1:
      return LasValue::text(std::move(std::get<1>(repr)));
    default:
      return LasValue();
  }
}

}  // namespace quarvel_core::asset
