#pragma once
// One generic codec for every record, enumeration and tagged union.
//
// A record declares its fields once, next to the type, through an ADL hook:
//
//   struct Curve { std::string name; std::optional<double> scale; };
//   constexpr auto json_record(Curve*) {
//     using namespace quarvel_platform::json;
//     return record<Curve>("Curve",
//         field("name", &Curve::name),              // required
//         optional("scale", &Curve::scale));         // absent -> nullopt, written as null
//   }
//
// Field policies: `field` (required), `optional` (std::optional, missing key
// reads as absent, written as null), `optional_skip` (same, left out when
// absent), `defaulted` (missing key takes the member's default or a given
// default function), `defaulted_skip` (read like `defaulted`, left out when
// the optional is absent or the container empty), `defaulted_key` (a missing
// key takes the default, the array form still needs the element). Records read from an object (unknown keys ignored, a
// duplicate key refused) or from an array holding the values in key order.
//
// An enumeration declares its variant names in value order:
//   constexpr auto json_enum(Severity*) { return enum_names<Severity>("Severity", {"Info", "Warning"}); }
// and reads "Name" or {"Name": null}.
//
// A tagged union is a std::variant whose alternatives are records, units
// (empty structs with `static constexpr bool json_unit = true;`) or any other
// codec type:
//   constexpr auto json_variant(Shape*) { return variant_names<Shape>("Shape", Tagging::External, {"circle", "square"}); }
// External: {"name": payload} (units as "name"); Internal: {"kind": "name", ...fields}
// (read also as ["name", field values...]; a second tag key is refused);
// Untagged: the first alternative that reads.
//
// Errors take serde_json's texts and positions: a refused array or object is
// reported where it begins, any other value where it ends; an error inside the
// content of an internally tagged or untagged union has no position until the
// container around it places it (so at the top level it has none).
//
// A type with a hand-made form provides ADL functions
//   void json_write(Writer&, const T&);  T json_read(const Value&, T*);
// plus optionally `std::string json_expected(T*)`.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "quarvel_platform/json/value.hpp"
#include "quarvel_platform/json/writer.hpp"

namespace quarvel_platform::json {

template <typename T, typename Enable = void>
struct Codec;

[[noreturn]] void throw_invalid_type(const Value& v, std::string_view expected);
[[noreturn]] void throw_invalid_value(const Value& v, std::string_view expected);
// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::string expected_one_of(const std::string_view* names, std::size_t n);

namespace detail {

// The position of a value's first character (where serde_json reports an
// unexpected extra element).
inline Position first_char(const Value& v) {
  Position b = v.begin();
  return b.known() ? Position{b.line, b.column + 1} : v.end();
}

[[noreturn]] inline void throw_trailing(const Value& extra) { throw Error("trailing characters", first_char(extra)); }

// Errors raised inside an internally tagged or untagged union carry no
// position (their content was read ahead). The container around such a value
// places them as serde_json does: after the failing value, or after the
// container's own end when that value was its last.
template <typename F>
decltype(auto) in_container(const Value& container, const Value& item, bool last, F&& read) {
  try {
    return read();
  } catch (const Error& e) {
    if (e.position().known()) throw;
    throw Error(e.message(), last ? container.end() : item.end());
  }
}

template <typename F>
decltype(auto) without_position(F&& read) {
  try {
    return read();
  } catch (const Error& e) {
    throw Error(e.message());
  }
}

}  // namespace detail

// ---------------------------------------------------------------- fields

enum class FieldPolicy { Required, Optional, OptionalSkip, Defaulted, DefaultedSkip, DefaultedKey };

template <typename R, typename M>
struct Field {
  std::string_view name;
  M R::*member;
  FieldPolicy policy;
  M (*make_default)() = nullptr;
};

template <typename R, typename M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
  return {name, member, FieldPolicy::Required};
}
template <typename R, typename M>
constexpr Field<R, M> optional(std::string_view name, M R::*member) {
  return {name, member, FieldPolicy::Optional};
}
template <typename R, typename M>
constexpr Field<R, M> optional_skip(std::string_view name, M R::*member) {
  return {name, member, FieldPolicy::OptionalSkip};
}
template <typename R, typename M>
constexpr Field<R, M> defaulted(std::string_view name, M R::*member, M (*make)() = nullptr) {
  return {name, member, FieldPolicy::Defaulted, make};
}
// Read like `defaulted` (a missing key or a missing trailing array element
// takes the default); written only when the member holds something: an
// engaged optional or a non-empty container.
template <typename R, typename M>
constexpr Field<R, M> defaulted_skip(std::string_view name, M R::*member, M (*make)() = nullptr) {
  return {name, member, FieldPolicy::DefaultedSkip, make};
}

// A missing key takes the default (as `defaulted`), but the array form must
// still hold the element; always written.
template <typename R, typename M>
constexpr Field<R, M> defaulted_key(std::string_view name, M R::*member, M (*make)() = nullptr) {
  return {name, member, FieldPolicy::DefaultedKey, make};
}

// A record's fields in declaration order. Not a std::tuple: every header
// that declares records deduces each json_record's type where it is
// declared, and a std::tuple of a record's fields costs its constructors'
// constraint checks in every source that includes the header (a third of the
// front end's time in the sources that include many records). This is a
// plain aggregate of one base per field.
namespace detail {
template <std::size_t I, typename F>
struct FieldSlot {
  F field;
};
template <typename Indices, typename... Fs>
struct FieldListBase;
template <std::size_t... I, typename... Fs>
struct FieldListBase<std::index_sequence<I...>, Fs...> : FieldSlot<I, Fs>... {};
template <std::size_t I, typename F>
constexpr const F& slot_field(const FieldSlot<I, F>& s) {
  return s.field;
}
}  // namespace detail

template <typename... Fs>
struct FieldList : detail::FieldListBase<std::index_sequence_for<Fs...>, Fs...> {
  static constexpr std::size_t size = sizeof...(Fs);
};

template <typename... Fs>
constexpr FieldList<Fs...> field_list(Fs... fields) {
  return {{{fields}...}};
}

// The I-th field.
template <std::size_t I, typename... Fs>
constexpr const auto& get(const FieldList<Fs...>& list) {
  return detail::slot_field<I>(list);
}

// f(fields...): every field of the list as an argument.
template <typename F, typename... Fs>
constexpr decltype(auto) apply_fields(F&& f, const FieldList<Fs...>& list) {
  return [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) { return f(detail::slot_field<I>(list)...); }
  (std::index_sequence_for<Fs...>{});
}

// The fields of `a`, then those of `b`.
template <typename... As, typename... Bs>
constexpr FieldList<As..., Bs...> concat_fields(const FieldList<As...>& a, const FieldList<Bs...>& b) {
  return apply_fields(
      [&](const As&... x) { return apply_fields([&](const Bs&... y) { return field_list(x..., y...); }, b); }, a);
}

template <typename R, typename... Fs>
struct RecordSpec {
  std::string_view name;
  FieldList<Fs...> fields;
  bool deny_unknown = false;
};

template <typename R, typename... Fs>
constexpr RecordSpec<R, Fs...> record(std::string_view name, Fs... fields) {
  return {name, field_list(fields...), false};
}
// Same, but a key the record does not declare is refused.
template <typename R, typename... Fs>
constexpr RecordSpec<R, Fs...> strict_record(std::string_view name, Fs... fields) {
  return {name, field_list(fields...), true};
}
// A record of fields put together elsewhere (a shared header's, then the
// record's own).
template <typename R, typename... Fs>
constexpr RecordSpec<R, Fs...> record_of(std::string_view name, const FieldList<Fs...>& fields) {
  return {name, fields, false};
}

// ---------------------------------------------------------------- enums

template <typename E, std::size_t N>
struct EnumSpec {
  std::string_view name;
  std::array<std::string_view, N> names;
};

template <typename E, std::size_t N>
constexpr EnumSpec<E, N> enum_names(std::string_view name, const std::string_view (&names)[N]) {
  EnumSpec<E, N> s{name, {}};
  for (std::size_t i = 0; i < N; ++i) s.names[i] = names[i];
  return s;
}

enum class Tagging { External, Internal, Untagged };

template <typename V, std::size_t N>
struct VariantSpec {
  std::string_view name;
  Tagging tagging;
  std::array<std::string_view, N> names;
  std::string_view tag_key = "kind";
};

template <typename V, std::size_t N>
constexpr VariantSpec<V, N> variant_names(std::string_view name, Tagging tagging, const std::string_view (&names)[N],
                                          std::string_view tag_key = "kind") {
  VariantSpec<V, N> s{name, tagging, {}, tag_key};
  for (std::size_t i = 0; i < N; ++i) s.names[i] = names[i];
  return s;
}

// The strings of one declaration laid end to end in one char array, each
// ended by a NUL, with their offsets: a table without pointers, so the loader
// relocates nothing for it when a command starts (an array of string_views in
// every function that reads the declaration would be relocated, page by page).
namespace detail {

template <std::size_t N, std::size_t Chars>
struct PackedNames {
  char chars[Chars];
  std::uint32_t offsets[N + 1];
  constexpr std::string_view operator[](std::size_t i) const {
    return {chars + offsets[i], offsets[i + 1] - offsets[i] - 1};
  }
};

template <std::size_t N>
constexpr std::size_t packed_chars(const std::array<std::string_view, N>& strings) {
  std::size_t n = 0;
  for (std::string_view s : strings) n += s.size() + 1;
  return n;
}

template <std::size_t Chars, std::size_t N>
constexpr PackedNames<N, Chars> pack_names(const std::array<std::string_view, N>& strings) {
  PackedNames<N, Chars> p{};
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < N; ++i) {
    p.offsets[i] = at;
    for (char c : strings[i]) p.chars[at++] = c;
    p.chars[at++] = '\0';
  }
  p.offsets[N] = at;
  return p;
}

// The variant names in order, then the type's name (and, for variants, the
// tag key).
template <typename E>
constexpr auto enum_strings() {
  constexpr auto spec = json_enum(static_cast<E*>(nullptr));
  constexpr std::size_t n = spec.names.size();
  std::array<std::string_view, n + 1> out{};
  for (std::size_t i = 0; i < n; ++i) out[i] = spec.names[i];
  out[n] = spec.name;
  return out;
}

template <typename V>
constexpr auto variant_strings() {
  constexpr auto spec = json_variant(static_cast<V*>(nullptr));
  constexpr std::size_t n = spec.names.size();
  std::array<std::string_view, n + 2> out{};
  for (std::size_t i = 0; i < n; ++i) out[i] = spec.names[i];
  out[n] = spec.name;
  out[n + 1] = spec.tag_key;
  return out;
}

template <typename E>
inline constexpr std::size_t enum_count = json_enum(static_cast<E*>(nullptr)).names.size();
template <typename E>
inline constexpr auto enum_table = pack_names<packed_chars(enum_strings<E>())>(enum_strings<E>());

template <typename V>
inline constexpr std::size_t variant_count = json_variant(static_cast<V*>(nullptr)).names.size();
template <typename V>
inline constexpr Tagging variant_tagging = json_variant(static_cast<V*>(nullptr)).tagging;
template <typename V>
inline constexpr auto variant_table = pack_names<packed_chars(variant_strings<V>())>(variant_strings<V>());

// The names as string_views, for the error paths that list them.
template <std::size_t Count, typename Table>
std::array<std::string_view, Count> unpacked_names(const Table& table) {
  std::array<std::string_view, Count> out;
  for (std::size_t i = 0; i < Count; ++i) out[i] = table[i];
  return out;
}

}  // namespace detail

// ---------------------------------------------------------------- detection

template <typename T>
concept HasRecord = requires {
  json_record(static_cast<T*>(nullptr));
};
template <typename T>
concept HasEnum = std::is_enum_v<T> && requires {
  json_enum(static_cast<T*>(nullptr));
};
template <typename T>
concept HasVariant = requires {
  json_variant(static_cast<T*>(nullptr));
};
template <typename T>
concept HasCustom = requires(Writer& w, const T& t, const Value& v) {
  json_write(w, t);
  { json_read(v, static_cast<T*>(nullptr)) } -> std::same_as<T>;
};
template <typename T>
concept IsUnit = requires {
  requires T::json_unit;
};

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// ---------------------------------------------------------------- entry points

template <typename T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

template <typename T>
T read(const Value& v) {
  return Codec<T>::read(v);
}

template <typename T>
std::string expected_of() {
  return Codec<T>::expected();
}

template <typename T>
std::string to_pretty(const T& v) {
  Writer w(Layout::Pretty);
  Codec<T>::write(w, v);
  return w.take_text();
}

template <typename T>
std::string to_compact(const T& v, FloatStyle style = FloatStyle::Ordinary) {
  Writer w(Layout::Compact, style);
  Codec<T>::write(w, v);
  return w.take_text();
}

template <typename T>
Value to_value(const T& v) {
  Writer w(Layout::Tree);
  Codec<T>::write(w, v);
  return w.take_value();
}

template <typename T>
T from_str(std::string_view text) {
  return Codec<T>::read(parse(text));
}

// ---------------------------------------------------------------- primitives

template <>
struct Codec<Value> {
  static void write(Writer& w, const Value& v) { w.value(v); }
  static Value read(const Value& v) { return v; }
  static std::string expected() { return "any valid JSON value"; }
};

template <>
struct Codec<bool> {
  static void write(Writer& w, bool b) { w.boolean(b); }
  static bool read(const Value& v) {
    if (!v.is_bool()) throw_invalid_type(v, "a boolean");
    return v.as_bool();
  }
  static std::string expected() { return "a boolean"; }
};

template <typename I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_signed_v<I>) return "i64";
  else return "u64";
}

template <typename I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static void write(Writer& w, I i) {
    if constexpr (std::is_signed_v<I>) w.i64(static_cast<std::int64_t>(i));
    else w.u64(static_cast<std::uint64_t>(i));
  }
  static I read(const Value& v) {
    if (!v.is_number() || v.number_kind() == NumberKind::Float) throw_invalid_type(v, int_name<I>());
    if (v.number_kind() == NumberKind::PosInt) {
      std::uint64_t u = v.as_u64_raw();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) throw_invalid_value(v, int_name<I>());
      return static_cast<I>(u);
    }
    std::int64_t s = v.as_i64_raw();
    if constexpr (std::is_unsigned_v<I>) {
      if (s < 0) throw_invalid_value(v, int_name<I>());
    } else {
      if (s < static_cast<std::int64_t>(std::numeric_limits<I>::min())) throw_invalid_value(v, int_name<I>());
    }
    return static_cast<I>(s);
  }
  static std::string expected() { return std::string(int_name<I>()); }
};

template <>
struct Codec<double> {
  static void write(Writer& w, double d) { w.f64(d); }
  static double read(const Value& v) {
    if (!v.is_number()) throw_invalid_type(v, "f64");
    return v.as_f64();
  }
  static std::string expected() { return "f64"; }
};

// Narrows to nearest; beyond the largest float (and half its last step) the
// value is an infinity, not undefined behaviour.
inline float narrow_to_f32(double d) {
  if (std::fabs(d) >= 0x1.ffffffp127)
    return d < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

template <>
struct Codec<float> {
  static void write(Writer& w, float f) { w.f32(f); }
  static float read(const Value& v) {
    if (!v.is_number()) throw_invalid_type(v, "f32");
    return narrow_to_f32(v.as_f64());
  }
  static std::string expected() { return "f32"; }
};

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& s) { w.string(s); }
  static std::string read(const Value& v) {
    if (!v.is_string()) throw_invalid_type(v, "a string");
    return v.as_string();
  }
  static std::string expected() { return "a string"; }
};

template <typename T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& o) {
    if (o) Codec<T>::write(w, *o);
    else w.null();
  }
  static std::optional<T> read(const Value& v) {
    if (v.is_null()) return std::nullopt;
    return Codec<T>::read(v);
  }
  static std::string expected() { return Codec<T>::expected(); }
};

template <typename T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& xs) {
    w.begin_array();
    for (const auto& x : xs) Codec<T>::write(w, x);
    w.end_array();
  }
  static std::vector<T> read(const Value& v) {
    if (!v.is_array()) throw_invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.items().size());
    const auto& items = v.items();
    for (std::size_t i = 0; i < items.size(); ++i)
      out.push_back(detail::in_container(v, items[i], i + 1 == items.size(), [&] { return Codec<T>::read(items[i]); }));
    return out;
  }
  static std::string expected() { return "a sequence"; }
};

template <typename T, std::size_t N>
struct Codec<std::array<T, N>> {
  static void write(Writer& w, const std::array<T, N>& xs) {
    w.begin_array();
    for (const auto& x : xs) Codec<T>::write(w, x);
    w.end_array();
  }
  static std::array<T, N> read(const Value& v) {
    if (!v.is_array()) throw_invalid_type(v, expected());
    if (v.items().size() < N)
      throw Error(fmt::format("invalid length {}, expected {}", v.items().size(), expected()), v.end());
    if (v.items().size() > N) detail::throw_trailing(v.items()[N]);
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i)
      out[i] = detail::in_container(v, v.items()[i], i + 1 == N, [&] { return Codec<T>::read(v.items()[i]); });
    return out;
  }
  static std::string expected() { return fmt::format("an array of length {}", N); }
};

// Maps keyed by text keep their key order when written from std::map (sorted).
template <typename T>
struct Codec<std::map<std::string, T>> {
  static void write(Writer& w, const std::map<std::string, T>& m) {
    w.begin_object();
    for (const auto& [k, x] : m) {
      w.key(k);
      Codec<T>::write(w, x);
    }
    w.end_object();
  }
  static std::map<std::string, T> read(const Value& v) {
    if (!v.is_object()) throw_invalid_type(v, "a map");
    std::map<std::string, T> out;
    for (const auto& m : v.members())
      out.insert_or_assign(
          m.key, detail::in_container(v, m.value, &m == &v.members().back(), [&] { return Codec<T>::read(m.value); }));
    return out;
  }
  static std::string expected() { return "a map"; }
};

// An ordered map: insertion order is kept both ways.
template <typename T>
struct OrderedMap {
  std::vector<std::pair<std::string, T>> entries;
  const T* find(std::string_view k) const {
    for (const auto& e : entries)
      if (e.first == k) return &e.second;
    return nullptr;
  }
  T& insert_or_assign(std::string k, T v) {
    for (auto& e : entries)
      if (e.first == k) return e.second = std::move(v);
    entries.emplace_back(std::move(k), std::move(v));
    return entries.back().second;
  }
  bool empty() const { return entries.empty(); }
  std::size_t size() const { return entries.size(); }
  auto begin() const { return entries.begin(); }
  auto end() const { return entries.end(); }
  friend bool operator==(const OrderedMap&, const OrderedMap&) = default;
};

template <typename T>
struct Codec<OrderedMap<T>> {
  static void write(Writer& w, const OrderedMap<T>& m) {
    w.begin_object();
    for (const auto& [k, x] : m.entries) {
      w.key(k);
      Codec<T>::write(w, x);
    }
    w.end_object();
  }
  static OrderedMap<T> read(const Value& v) {
    if (!v.is_object()) throw_invalid_type(v, "a map");
    OrderedMap<T> out;
    for (const auto& m : v.members())
      out.insert_or_assign(
          m.key, detail::in_container(v, m.value, &m == &v.members().back(), [&] { return Codec<T>::read(m.value); }));
    return out;
  }
  static std::string expected() { return "a map"; }
};

// ---------------------------------------------------------------- records

namespace detail {

template <typename R, typename M>
void write_field(Writer& w, const R& r, const Field<R, M>& f) {
  if constexpr (is_optional<M>::value) {
    if ((f.policy == FieldPolicy::OptionalSkip || f.policy == FieldPolicy::DefaultedSkip) && !(r.*f.member)) return;
  } else if constexpr (requires(const M& m) {
                         { m.empty() } -> std::same_as<bool>;
                       }) {
    if (f.policy == FieldPolicy::DefaultedSkip && (r.*f.member).empty()) return;
  }
  w.key(f.name);
  Codec<M>::write(w, r.*f.member);
}

template <typename R, typename M>
void default_field(R& r, const Field<R, M>& f) {
  if (f.make_default) r.*f.member = f.make_default();
}

template <typename R, typename M>
bool field_missing_ok(const Field<R, M>& f) {
  return f.policy != FieldPolicy::Required;
}

template <typename R, typename M>
bool field_seq_default_ok(const Field<R, M>& f) {
  return f.policy == FieldPolicy::Defaulted || f.policy == FieldPolicy::DefaultedSkip;
}

}  // namespace detail

template <typename R>
requires HasRecord<R>
void write_record_fields(Writer& w, const R& r) {
  // Not static, here or in the readers: a static copy of every record's
  // fields is a table of pointers that the loader relocates, page by page,
  // at the start of every command.
  constexpr auto spec = json_record(static_cast<R*>(nullptr));
  apply_fields([&](const auto&... f) { (detail::write_field(w, r, f), ...); }, spec.fields);
}

template <typename... Fs, typename F>
void for_each_indexed(const FieldList<Fs...>& t, F&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (fn(std::integral_constant<std::size_t, I>{}, detail::slot_field<I>(t)), ...);
  }
  (std::index_sequence_for<Fs...>{});
}

namespace detail {
// The refusals of the record readers, out of line: the readers are
// instantiated for every record, these once.
[[noreturn]] void throw_duplicate_field(std::string_view key, Position where);
[[noreturn]] void throw_missing_field(std::string_view name, Position where);
[[noreturn]] void throw_unknown_field(std::string_view key, Position where, const std::string_view* names,
                                      std::size_t n);
[[noreturn]] void throw_short_record(std::size_t got, std::string_view name, std::size_t n, Position where);

// Reads `value` into field `index` of `r`: one function for both forms of a
// record.
template <typename R>
void read_field_at(R& r, std::size_t index, const Value& value) {
  constexpr auto spec = json_record(static_cast<R*>(nullptr));
  for_each_indexed(spec.fields, [&](auto I, const auto& f) {
    if (I != index) return;
    using M = std::remove_reference_t<decltype(r.*f.member)>;
    r.*f.member = Codec<M>::read(value);
  });
}
}  // namespace detail

// Reads the fields of R from an object, ignoring `skip_key` (the tag of an
// internally tagged union).
template <typename R>
requires HasRecord<R> R read_record_object(const Value& v, std::string_view skip_key = {}) {
  constexpr auto spec = json_record(static_cast<R*>(nullptr));
  constexpr std::size_t n = decltype(spec.fields)::size;
  R r{};
  std::array<bool, n> seen{};
  for (const auto& m : v.members()) {
    // The first field of that name, n for none.
    std::size_t index = n;
    for_each_indexed(spec.fields, [&](auto I, const auto& f) {
      if (index == n && f.name == m.key) index = I;
    });
    if (index == n) {
      if (spec.deny_unknown && m.key != skip_key) {
        // serde's wording: "expected `a`", "expected `a` or `b`", "expected one of ..."
        std::array<std::string_view, n> names{};
        for_each_indexed(spec.fields, [&](auto I, const auto& f) { names[I] = f.name; });
        detail::throw_unknown_field(m.key, m.key_end, names.data(), n);
      }
      continue;
    }
    if (seen[index]) detail::throw_duplicate_field(m.key, m.key_end);
    seen[index] = true;
    detail::in_container(v, m.value, &m == &v.members().back(), [&] { detail::read_field_at(r, index, m.value); });
  }
  for_each_indexed(spec.fields, [&](auto I, const auto& f) {
    if (seen[I]) return;
    if (!detail::field_missing_ok(f)) detail::throw_missing_field(f.name, v.end());
    detail::default_field(r, f);
  });
  return r;
}

template <typename R>
requires HasRecord<R> R read_record_array(const Value& v) {
  constexpr auto spec = json_record(static_cast<R*>(nullptr));
  constexpr std::size_t n = decltype(spec.fields)::size;
  const auto& items = v.items();
  R r{};
  const std::size_t given = std::min(items.size(), n);
  for (std::size_t i = 0; i < given; ++i) {
    detail::in_container(v, items[i], i + 1 == items.size(), [&] { detail::read_field_at(r, i, items[i]); });
  }
  for_each_indexed(spec.fields, [&](auto I, const auto& f) {
    if (I < given) return;
    // Like serde, the length reported is the position of the missing
    // value: defaulted values before it count as present.
    if (!detail::field_seq_default_ok(f)) detail::throw_short_record(I, spec.name, n, v.end());
    detail::default_field(r, f);
  });
  if (items.size() > n) detail::throw_trailing(items[n]);
  return r;
}

template <typename R>
requires HasRecord<R>
struct Codec<R> {
  static void write(Writer& w, const R& r) {
    w.begin_object();
    write_record_fields(w, r);
    w.end_object();
  }
  static R read(const Value& v) {
    if (v.is_object()) return read_record_object<R>(v);
    if (v.is_array()) return read_record_array<R>(v);
    throw_invalid_type(v, expected());
  }
  static std::string expected() {
    constexpr auto spec = json_record(static_cast<R*>(nullptr));
    return fmt::format("struct {}", spec.name);
  }
};

// ---------------------------------------------------------------- enums

std::string expected_one_of(const std::string_view* names, std::size_t n);
[[noreturn]] void throw_unknown_variant(const std::string& got, Position where, const std::string_view* names,
                                        std::size_t n);

template <typename E>
requires HasEnum<E> std::string_view enum_name(E e) { return detail::enum_table<E>[static_cast<std::size_t>(e)]; }

// Finds the enum value named `name`, exact match.
template <typename E>
requires HasEnum<E> std::optional<E> enum_from_name(std::string_view name) {
  for (std::size_t i = 0; i < detail::enum_count<E>; ++i)
    if (detail::enum_table<E>[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

template <typename E>
requires HasEnum<E>
struct Codec<E> {
  static void write(Writer& w, E e) { w.string(enum_name(e)); }
  static E read(const Value& v) {
    const Value* tag = &v;
    std::string name;
    Position where = v.end();
    if (v.is_string()) {
      name = v.as_string();
    } else if (v.is_object() && v.members().size() == 1) {
      name = v.members()[0].key;
      where = v.members()[0].key_end;
      tag = &v.members()[0].value;
    } else {
      throw_invalid_type(v, expected());
    }
    auto found = enum_from_name<E>(name);
    if (!found) {
      const auto names = detail::unpacked_names<detail::enum_count<E>>(detail::enum_table<E>);
      throw_unknown_variant(name, where, names.data(), names.size());
    }
    if (tag != &v && !tag->is_null()) throw_invalid_type(*tag, "unit");
    return *found;
  }
  static std::string expected() { return fmt::format("enum {}", detail::enum_table<E>[detail::enum_count<E>]); }
};

// ---------------------------------------------------------------- variants

template <typename V>
requires HasVariant<V> std::string_view variant_name(const V& v) { return detail::variant_table<V>[v.index()]; }

namespace detail {

template <typename V, std::size_t I = 0>
V read_alternative(std::size_t index, const Value& payload) {
  if constexpr (I < std::variant_size_v<V>) {
    using A = std::variant_alternative_t<I, V>;
    if (index == I) {
      if constexpr (IsUnit<A>) {
        if (!payload.is_null()) throw_invalid_type(payload, "unit");
        return V(std::in_place_index<I>, A{});
      } else {
        return V(std::in_place_index<I>, Codec<A>::read(payload));
      }
    }
    return read_alternative<V, I + 1>(index, payload);
  } else {
    throw Error("variant index out of range");
  }
}

template <typename V, std::size_t I = 0>
bool alternative_is_unit(std::size_t index) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index == I) return IsUnit<std::variant_alternative_t<I, V>>;
    return alternative_is_unit<V, I + 1>(index);
  } else {
    return false;
  }
}

template <typename V, std::size_t I = 0>
bool alternative_is_record(std::size_t index) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index == I) return HasRecord<std::variant_alternative_t<I, V>>;
    return alternative_is_record<V, I + 1>(index);
  } else {
    return false;
  }
}

template <typename V, std::size_t I = 0>
V read_internal(std::size_t index, const Value& obj, std::string_view tag_key) {
  if constexpr (I < std::variant_size_v<V>) {
    using A = std::variant_alternative_t<I, V>;
    if (index == I) {
      if constexpr (IsUnit<A>) {
        return V(std::in_place_index<I>, A{});
      } else if constexpr (HasRecord<A>) {
        return V(std::in_place_index<I>, read_record_object<A>(obj, tag_key));
      } else {
        // Only records and units can sit beside an internal tag; other
        // alternatives serve the external and untagged forms.
        throw_invalid_type(obj, "struct variant");
      }
    }
    return read_internal<V, I + 1>(index, obj, tag_key);
  } else {
    throw Error("variant index out of range");
  }
}

// The array form of an internally tagged union: the values after the tag.
template <typename V, std::size_t I = 0>
V read_internal_seq(std::size_t index, const Value& rest) {
  if constexpr (I < std::variant_size_v<V>) {
    using A = std::variant_alternative_t<I, V>;
    if (index == I) {
      if constexpr (IsUnit<A>) {
        if (!rest.items().empty()) detail::throw_trailing(rest.items()[0]);
        return V(std::in_place_index<I>, A{});
      } else if constexpr (HasRecord<A>) {
        return V(std::in_place_index<I>, read_record_array<A>(rest));
      } else {
        throw_invalid_type(rest, "struct variant");
      }
    }
    return read_internal_seq<V, I + 1>(index, rest);
  } else {
    throw Error("variant index out of range");
  }
}

template <typename V, std::size_t I = 0>
std::optional<V> read_untagged(const Value& v) {
  if constexpr (I < std::variant_size_v<V>) {
    using A = std::variant_alternative_t<I, V>;
    if constexpr (IsUnit<A>) {
      if (v.is_null()) return V(std::in_place_index<I>, A{});
    } else {
      try {
        return V(std::in_place_index<I>, Codec<A>::read(v));
      } catch (const Error&) {
      }
    }
    return read_untagged<V, I + 1>(v);
  } else {
    return std::nullopt;
  }
}

}  // namespace detail

template <typename V>
requires HasVariant<V>
struct Codec<V> {
  static constexpr auto& names = detail::variant_table<V>;
  static constexpr std::size_t count = detail::variant_count<V>;
  static constexpr Tagging tagging = detail::variant_tagging<V>;
  static std::string_view type_name() { return names[count]; }
  static std::string_view tag_key() { return names[count + 1]; }

  static void write(Writer& w, const V& v) {
    std::visit(
        [&](const auto& alt) {
          using A = std::decay_t<decltype(alt)>;
          std::string_view name = names[v.index()];
          if (tagging == Tagging::Untagged) {
            if constexpr (IsUnit<A>) w.null();
            else Codec<A>::write(w, alt);
          } else if (tagging == Tagging::Internal) {
            w.begin_object();
            w.key(tag_key());
            w.string(name);
            if constexpr (HasRecord<A>) write_record_fields(w, alt);
            w.end_object();
          } else {
            if constexpr (IsUnit<A>) {
              w.string(name);
            } else {
              w.begin_object();
              w.key(name);
              Codec<A>::write(w, alt);
              w.end_object();
            }
          }
        },
        v);
  }
  static V read(const Value& v) {
    auto index_of = [&](const std::string& name, Position where) -> std::size_t {
      for (std::size_t i = 0; i < count; ++i)
        if (names[i] == name) return i;
      const auto all = detail::unpacked_names<count>(names);
      throw_unknown_variant(name, where, all.data(), all.size());
    };
    if (tagging == Tagging::Untagged) {
      if (auto r = detail::read_untagged<V>(v)) return *r;
      throw Error(fmt::format("data did not match any variant of untagged enum {}", type_name()));
    }
    if (tagging == Tagging::Internal) {
      if (v.is_array()) {
        // [tag, values of the variant's fields in order]
        if (v.items().empty())
          throw Error(fmt::format("invalid length 0, expected internally tagged enum {}", type_name()), v.end());
        const Value& tag = v.items()[0];
        if (!tag.is_string()) throw_invalid_type(tag, "variant identifier");
        Value rest = Value::array();
        for (std::size_t i = 1; i < v.items().size(); ++i) rest.push(v.items()[i]);
        rest.set_end(v.end());
        std::size_t index = index_of(tag.as_string(), tag.end());
        return detail::without_position([&] { return detail::read_internal_seq<V>(index, rest); });
      }
      if (!v.is_object()) throw_invalid_type(v, fmt::format("internally tagged enum {}", type_name()));
      const Value* tag = nullptr;
      Position where = v.end();
      for (const auto& m : v.members())
        if (m.key == tag_key()) {
          if (tag) throw Error(fmt::format("duplicate field `{}`", tag_key()), m.key_end);
          tag = &m.value;
          where = m.value.end();
        }
      if (!tag) throw Error(fmt::format("missing field `{}`", tag_key()), v.end());
      if (!tag->is_string()) throw_invalid_type(*tag, "variant identifier");
      std::size_t index = index_of(tag->as_string(), where);
      return detail::without_position([&] { return detail::read_internal<V>(index, v, tag_key()); });
    }
    if (v.is_string()) {
      static const Value null_value;
      std::size_t index = index_of(v.as_string(), v.end());
      // A bare name cannot carry the fields of a record alternative.
      if (detail::alternative_is_record<V>(index))
        throw Error("invalid type: unit variant, expected struct variant", v.end());
      if (!detail::alternative_is_unit<V>(index))
        throw Error("invalid type: unit variant, expected newtype variant", v.end());
      return detail::read_alternative<V>(index, null_value);
    }
    if (v.is_object() && v.members().size() == 1) {
      const auto& m = v.members()[0];
      return detail::read_alternative<V>(index_of(m.key, m.key_end), m.value);
    }
    throw_invalid_type(v, expected());
  }
  static std::string expected() { return fmt::format("enum {}", type_name()); }
};

// ---------------------------------------------------------------- custom

template <typename T>
requires HasCustom<T> &&(!HasRecord<T>)&&(!HasVariant<T>)&&(!HasEnum<T>)struct Codec<T> {
  static void write(Writer& w, const T& v) { json_write(w, v); }
  static T read(const Value& v) { return json_read(v, static_cast<T*>(nullptr)); }
  static std::string expected() {
    if constexpr (requires { json_expected(static_cast<T*>(nullptr)); }) return json_expected(static_cast<T*>(nullptr));
    else return "a value";
  }
};

}  // namespace quarvel_platform::json
