#pragma once
// The decimal readings every LAS value goes through: the platform's strict
// float reader, and signed integers.

#include <cstdint>
#include <optional>
#include <string_view>

#include "quarvel_platform/text/number.hpp"

namespace quarvel_parser::parser {

using quarvel_platform::text::read_f64;
// Optional sign and at least one digit, within the 64-bit signed range.
std::optional<std::int64_t> read_i64(std::string_view text);

}  // namespace quarvel_parser::parser
