#pragma once
// The decimal readings every LAS value goes through: an optional sign, then
// digits with an optional point and exponent, or inf/infinity/nan in any case.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarvel_parser::parser {

std::optional<double> read_f64(std::string_view text);
// Optional sign and at least one digit, within the 64-bit signed range.
std::optional<std::int64_t> read_i64(std::string_view text);

}  // namespace quarvel_parser::parser
