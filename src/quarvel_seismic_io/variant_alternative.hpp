#pragma once
// Whether T is one of a std::variant's alternatives, for the error classes'
// constructors from one variant's fields.

#include <type_traits>
#include <variant>

namespace quarvel_seismic_io {

template <typename T, typename V>
inline constexpr bool is_alternative_v = false;
template <typename T, typename... Ts>
inline constexpr bool is_alternative_v<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);

template <typename T, typename V>
concept is_alternative = is_alternative_v<T, V>;

}  // namespace quarvel_seismic_io
