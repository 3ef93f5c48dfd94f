#pragma once
// Reading a record straight from its text, without building the document
// tree: for requests that carry millions of numbers, where the tree (one
// Value of 128 bytes per number) costs far more than the numbers themselves.
//
// `from_str_fast<T>` gives exactly what `from_str<T>` gives, errors included.
// The direct reader takes only the well-formed common case: objects for
// records, plain ASCII strings without escapes, numbers that the tree reader
// keeps as they are, internally tagged unions whose tag comes first, maps as
// record members. On anything else (a syntax or type error, a duplicate or
// missing required key, a duplicate map key, an escape, the positional form,
// a tag after other keys, deep nesting) it declines, and the text is read
// through the tree as before, which then produces the value or the precise
// error. Types without a direct form (other tagged unions, hand-made codecs,
// trees, and maps on their own) take the tree: on their own, the whole text;
// as a member of a record, the member's own text (a survey manifest's few
// hand-made members then no longer cost a tree of its long axes).

#include <array>
#include <map>
#include <variant>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"

namespace quarvel_platform::json {

namespace fast {

// Thrown by the direct reader where it does not take the text whole.
struct Declined {};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  void skip_ws() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }
  bool at_end() const { return i_ >= s_.size(); }
  // The next byte, or 0 at the end.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void expect(char c) {
    if (peek() != c) throw Declined{};
    ++i_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  void literal(std::string_view word);
  // A string of printable ASCII without escapes, its quotes consumed.
  std::string_view plain_string();
  // A number token as the tree reader's grammar takes it; `integer` tells
  // whether it has neither fraction nor exponent.
  std::string_view number(bool& integer);
  double f64();
  template <typename I>
  I integer();
  // Skips one value of any kind (a key the record does not know).
  void skip_value(int depth);
  // Skips one value and returns its text.
  std::string_view value_text(int depth) {
    const std::size_t start = i_;
    skip_value(depth);
    return s_.substr(start, i_ - start);
  }
  // Just after a '[': the number of items up to the closing ']' when the
  // array holds only scalars without strings (numbers, null, true, false),
  // counted without reading them; 0 otherwise or when it is not closed.
  std::size_t count_flat_items() const;

  // Containers nested deeper than this are left to the tree reader, whose
  // own limit is higher.
  static constexpr int kMaxDepth = 64;

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

bool parse_u64(std::string_view token, std::uint64_t& out);
bool parse_i64(std::string_view token, std::int64_t& out);

template <typename I>
I Scanner::integer() {
  bool is_integer = false;
  const std::string_view tok = number(is_integer);
  if (!is_integer) throw Declined{};
  if (tok[0] == '-') {
    std::int64_t v = 0;
    // "-0" is a float to the tree reader.
    if (!parse_i64(tok, v) || v == 0) throw Declined{};
    if constexpr (std::is_unsigned_v<I>) {
      throw Declined{};
    } else {
      if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min())) throw Declined{};
      return static_cast<I>(v);
    }
  }
  std::uint64_t u = 0;
  if (!parse_u64(tok, u) || u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) throw Declined{};
  return static_cast<I>(u);
}

template <typename T, typename Enable = void>
struct Codec;  // no direct form

template <typename T>
concept Readable = requires(Scanner& s, int depth) {
  { Codec<T>::read(s, depth) } -> std::same_as<T>;
};

template <>
struct Codec<bool> {
  static bool read(Scanner& s, int) {
    if (s.peek() == 't') {
      s.literal("true");
      return true;
    }
    s.literal("false");
    return false;
  }
};

template <typename I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static I read(Scanner& s, int) { return s.integer<I>(); }
};

template <>
struct Codec<double> {
  static double read(Scanner& s, int) { return s.f64(); }
};

template <>
struct Codec<float> {
  static float read(Scanner& s, int) { return narrow_to_f32(s.f64()); }
};

template <>
struct Codec<std::string> {
  static std::string read(Scanner& s, int) { return std::string(s.plain_string()); }
};

template <typename T>
requires Readable<T>
struct Codec<std::optional<T>> {
  static std::optional<T> read(Scanner& s, int depth) {
    if (s.peek() == 'n') {
      s.literal("null");
      return std::nullopt;
    }
    return Codec<T>::read(s, depth);
  }
};

// Below this many items the doubling costs less than counting first.
inline constexpr std::size_t kCountedItems = 4096;

template <typename T>
requires Readable<T>
struct Codec<std::vector<T>> {
  static std::vector<T> read(Scanner& s, int depth) {
    if (depth + 1 >= Scanner::kMaxDepth) throw Declined{};
    s.expect('[');
    std::vector<T> out;
    s.skip_ws();
    if (s.take(']')) return out;
    // Arrays of numbers run to millions of items: one allocation of the
    // right size rather than a doubling chain of copies and fresh pages.
    if constexpr (std::is_arithmetic_v<T> || is_optional<T>::value) {
      if (const std::size_t n = s.count_flat_items(); n >= kCountedItems)
        memory::reserve_large(out, n, memory::Prefault::No);
    }
    for (;;) {
      s.skip_ws();
      out.push_back(Codec<T>::read(s, depth + 1));
      s.skip_ws();
      if (s.take(']')) return out;
      s.expect(',');
    }
  }
};

template <typename E>
requires HasEnum<E>
struct Codec<E> {
  static E read(Scanner& s, int) {
    const auto found = enum_from_name<E>(s.plain_string());
    if (!found) throw Declined{};
    return *found;
  }
};

// A map read as a record member (maps alone keep the tree: the tree
// reader's last-wins duplicate keys are left to it).
template <typename M>
struct MemberMap : std::false_type {};
template <typename T>
requires Readable<T>
struct MemberMap<std::map<std::string, T>> : std::true_type {
  static std::map<std::string, T> read(Scanner& s, int depth) {
    if (depth + 1 >= Scanner::kMaxDepth) throw Declined{};
    s.expect('{');
    std::map<std::string, T> out;
    s.skip_ws();
    if (s.take('}')) return out;
    for (;;) {
      s.skip_ws();
      std::string key(s.plain_string());
      s.skip_ws();
      s.expect(':');
      s.skip_ws();
      T value = Codec<T>::read(s, depth + 1);
      if (!out.emplace(std::move(key), std::move(value)).second) throw Declined{};
      s.skip_ws();
      if (s.take('}')) return out;
      s.expect(',');
    }
  }
};

// A member without a direct form, read by the tree from the member's own
// text: the value the tree gives it inside the whole text, since a member's
// codec sees its own value only. Any failure there is left to the tree on
// the whole text, which reports it at its place in that text.
template <typename M>
M read_through_tree(Scanner& s, int depth) {
  const std::string_view text = s.value_text(depth);
  try {
    return from_str<M>(text);
  } catch (...) {
    throw Declined{};
  }
}

template <typename M>
M read_member(Scanner& s, int depth) {
  if constexpr (Readable<M>) return Codec<M>::read(s, depth);
  else if constexpr (MemberMap<M>::value) return MemberMap<M>::read(s, depth);
  else return read_through_tree<M>(s, depth);
}

// Every member of a record can be read (some through the tree).
template <typename R>
concept DirectRecord = HasRecord<R>;

// The members of a record up to its closing brace: from just after the
// opening brace, or (`after_member`) after a first member someone else read,
// the tag of a union. A key equal to `tag` is declined (the tree refuses a
// second tag).
template <typename R>
requires DirectRecord<R> R read_record_members(Scanner& s, int depth, bool after_member, std::string_view tag = {}) {
  constexpr auto spec = json_record(static_cast<R*>(nullptr));
  constexpr std::size_t n = decltype(spec.fields)::size;
  R r{};
  std::array<bool, n> seen{};
  s.skip_ws();
  bool done = s.take('}');
  if (!done && after_member) s.expect(',');
  while (!done) {
    s.skip_ws();
    const std::string_view key = s.plain_string();
    if (!tag.empty() && key == tag) throw Declined{};
    s.skip_ws();
    s.expect(':');
    s.skip_ws();
    bool matched = false;
    for_each_indexed(spec.fields, [&](auto I, const auto& f) {
      if (matched || f.name != key) return;
      matched = true;
      if (seen[I]) throw Declined{};
      seen[I] = true;
      using M = std::remove_reference_t<decltype(r.*f.member)>;
      r.*f.member = read_member<M>(s, depth + 1);
    });
    if (!matched) {
      if (spec.deny_unknown) throw Declined{};
      s.skip_value(depth + 1);
    }
    s.skip_ws();
    if (s.take('}')) break;
    s.expect(',');
  }
  for_each_indexed(spec.fields, [&](auto I, const auto& f) {
    if (seen[I]) return;
    if (!detail::field_missing_ok(f)) throw Declined{};
    detail::default_field(r, f);
  });
  return r;
}

template <typename R>
requires DirectRecord<R>
struct Codec<R> {
  static R read(Scanner& s, int depth) {
    if (depth + 1 >= Scanner::kMaxDepth) throw Declined{};
    s.expect('{');
    return read_record_members<R>(s, depth, false);
  }
};

template <typename V>
constexpr bool internal_direct_union() {
  if constexpr (!HasVariant<V>) {
    return false;
  } else {
    if (json_variant(static_cast<V*>(nullptr)).tagging != Tagging::Internal) return false;
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return ((IsUnit<std::variant_alternative_t<I, V>> || DirectRecord<std::variant_alternative_t<I, V>>)&&...);
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
  }
}

// An internally tagged union whose tag is the object's first key (the form
// this program writes); a tag anywhere else is left to the tree.
template <typename V>
requires(internal_direct_union<V>()) struct Codec<V> {
  static V read(Scanner& s, int depth) {
    constexpr auto& names = quarvel_platform::json::detail::variant_table<V>;
    constexpr std::size_t count = quarvel_platform::json::detail::variant_count<V>;
    if (depth + 1 >= Scanner::kMaxDepth) throw Declined{};
    s.expect('{');
    s.skip_ws();
    if (s.plain_string() != names[count + 1]) throw Declined{};
    s.skip_ws();
    s.expect(':');
    s.skip_ws();
    const std::string_view name = s.plain_string();
    std::size_t index = count;
    for (std::size_t i = 0; i < count; ++i)
      if (names[i] == name) index = i;
    return read_alternative(s, depth, index);
  }

 private:
  template <std::size_t I = 0>
  static V read_alternative(Scanner& s, int depth, std::size_t index) {
    constexpr std::string_view tag_key =
        quarvel_platform::json::detail::variant_table<V>[quarvel_platform::json::detail::variant_count<V> + 1];
    if constexpr (I < std::variant_size_v<V>) {
      using A = std::variant_alternative_t<I, V>;
      if (index != I) return read_alternative<I + 1>(s, depth, index);
      if constexpr (IsUnit<A>) {
        s.skip_ws();
        s.expect('}');
        return V(std::in_place_index<I>, A{});
      } else {
        // A field named like the tag takes the tag's text in the tree.
        for_each_indexed(json_record(static_cast<A*>(nullptr)).fields, [&](auto, const auto& f) {
          if (f.name == tag_key) throw Declined{};
        });
        return V(std::in_place_index<I>, read_record_members<A>(s, depth, true, tag_key));
      }
    } else {
      throw Declined{};  // not one of the names
    }
  }
};

}  // namespace fast

// The record read directly from the text, or nothing where the direct
// reader declines.
template <typename T>
std::optional<T> try_from_str_fast(std::string_view text) {
  if constexpr (fast::Readable<T>) {
    try {
      fast::Scanner s(text);
      s.skip_ws();
      T value = fast::Codec<T>::read(s, 0);
      s.skip_ws();
      if (s.at_end()) return value;
    } catch (const fast::Declined&) {
    }
  }
  return std::nullopt;
}

template <typename T>
T from_str_fast(std::string_view text) {
  if (auto value = try_from_str_fast<T>(text)) return std::move(*value);
  return from_str<T>(text);
}

}  // namespace quarvel_platform::json
