#pragma once
// The shape of the SEG-Y layer's errors: one exception class per error type,
// whose variant's fields sit in a std::variant (in the order the kinds are
// declared) beside the display text.

#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quarvel_seismic_io {

template <typename T, typename V>
inline constexpr bool is_alternative_v = false;
template <typename T, typename... Ts>
inline constexpr bool is_alternative_v<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);

// Whether T is one of a std::variant's alternatives.
template <typename T, typename V>
concept is_alternative = is_alternative_v<T, V>;

template <typename Kind, typename DetailVariant>
class VariantError : public std::exception {
 public:
  using Detail = DetailVariant;

  Kind kind() const { return static_cast<Kind>(detail_.index()); }
  const Detail& detail() const { return detail_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&detail_);
  }

  // The display text.
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 protected:
  VariantError(Detail detail, std::string message) : detail_(std::move(detail)), message_(std::move(message)) {}

 private:
  Detail detail_;
  std::string message_;
};

}  // namespace quarvel_seismic_io
