#pragma once
// The numbers of a data line of blank-separated plain numbers, read without
// the general tokenizer and without the strict float reader where a token is
// a short plain decimal: those are converted exactly (a mantissa of at most
// 2^53 and an exact power of ten of at most 22 give the correctly rounded
// double in one operation, so the result is the strict reader's to the bit);
// every other token goes through the strict reader.

#include <cstddef>
#include <optional>
#include <string_view>

namespace quarvel_parser::parser {

// A token of an optional sign, digits with at most one point (a digit on at
// least one side) and an optional exponent, read exactly when its mantissa
// fits in 19 digits and 2^53 and its power of ten lies within 22 of the
// point; nothing for every other token (which the caller then gives to the
// strict reader). Never a value the strict reader would not give.
std::optional<double> read_plain_decimal(std::string_view token);

// The numbers of `line` (trimmed of white space, no line feed), separated by
// ASCII white space: the count of tokens, their values stored in `out` up to
// `capacity` (the rest counted, not stored), or -1 when a token is not a
// number the strict reader accepts (the caller then reads the line by the
// general rules). Bytes up to `readable_end` (at or after the line's end,
// inside the same buffer) may be loaded, so the scan can take the line in
// wide blocks; a line too close to it is scanned byte by byte.
long read_number_line(std::string_view line, const char* readable_end, double* out, std::size_t capacity);

}  // namespace quarvel_parser::parser
