#pragma once
// The strict decimal number reader shared by the LAS values, the well source
// tables and the vendor and horizon text files: an optional sign, then digits
// with an optional point (digits on at least one side of it) and an optional
// exponent ("e" or "E", optional sign, digits), or the words inf, infinity and
// nan in any letter case. Nothing else is accepted: no surrounding white
// space, no thousands separator or decimal comma, no hex, no "nan(...)".
//
// Overflow reads as a signed infinity and underflow as the correctly rounded
// value (a subnormal or a signed zero); neither is an error.

#include <optional>
#include <string_view>

namespace quarvel_platform::text {

std::optional<double> read_f64(std::string_view text);
std::optional<float> read_f32(std::string_view text);

// Why a text that the readers refuse is not a number, in the words the vendor
// readers print: "cannot parse float from empty string" for the empty text,
// "invalid float literal" for any other.
std::string_view float_error_message(std::string_view refused);

}  // namespace quarvel_platform::text
