#pragma once
// The numbers of a data line of blank-separated plain numbers, read without
// the general tokenizer. A token is a number when it is made of digits,
// points, signs and exponent letters only and the strict float reader
// accepts it (quarvel_platform/text/number.hpp), and its value is that
// reader's to the bit: the common tokens are read from the block masks by
// the narrower grammars documented beside them in number_line.cpp, and
// converted by the reader's exact path; every other one goes to the reader.

#include <cstddef>
#include <optional>
#include <string_view>

#include "quarvel_platform/cpu/level.hpp"

namespace quarvel_parser::parser {

// The numbers of `line` (trimmed of white space, no line feed), separated by
// ASCII white space: the count of tokens, their values stored in `out` up to
// `capacity` (the rest counted, not stored), or -1 when a token is not a
// number the strict reader accepts (the caller then reads the line by the
// general rules). Bytes up to `readable_end` (at or after the line's end,
// inside the same buffer) may be loaded, so the scan can take the line in
// wide blocks; a line too close to it is scanned byte by byte.
long read_number_line(std::string_view line, const char* readable_end, double* out, std::size_t capacity);

// A token alone (no white space in it, at most 48 bytes) as the narrower
// grammars of the block scans read it, for the tests that hold them to the
// strict reader: its value, or nothing where the grammar leaves it to the
// strict reader. The mask grammar serves the wide line reading and every
// block scan; the batch grammar serves the widest block scan, and
// read_token_by_batch is false below the avx512vbmi2 processor level
// (quarvel_platform/cpu).
std::optional<double> read_token_by_masks(std::string_view token);
bool read_token_by_batch(std::string_view token, std::optional<double>& out);

// Where the lines of a span go as read_number_rows reads them, one call per
// line in order.
class NumberRowSink {
 public:
  // Where the current line's numbers go, `capacity` of them (the rest are
  // counted, not stored), number k at row[k * stride]. The sink may move
  // `row` in each call.
  double* row = nullptr;
  std::size_t stride = 1;
  // A line of `count` numbers ended (none for a blank line), the numbers in
  // `row`.
  virtual void numbers(std::size_t count) = 0;
  // A line with a token that is not a plain number the strict reader
  // accepts (a comment, a text, a placeholder): for the general rules.
  // False stops the scan.
  virtual bool other(std::string_view line) = 0;

 protected:
  ~NumberRowSink() = default;
};

struct NumberRowsRead {
  std::size_t bytes = 0;  // read: whole lines, each with its line feed
  bool stopped = false;   // by the sink
};

// The lines of `span` read as read_number_line reads them, each handed to
// the sink, in blocks of 64 bytes through the whole span rather than line by
// line. Reads as far as its blocks may load (bytes up to `readable_end`, at
// or after the span's end) and stops at the start of a line; the caller reads
// the lines left (a few at the end of the readable bytes) one by one.
NumberRowsRead read_number_rows(std::string_view span, const char* readable_end, std::size_t capacity,
                                NumberRowSink& sink);

// The forms the current processor level (quarvel_platform/cpu) runs:
// read_number_line's wide scan has a baseline and an AVX2 form;
// read_number_rows's block scan a baseline form (16-byte compares), an AVX2
// one, an AVX-512 one (64-byte compares) and one at AVX-512 with VBMI2 that
// also reads the common tokens of a block side by side.
quarvel_platform::cpu::Level number_line_form();
quarvel_platform::cpu::Level number_rows_form();

}  // namespace quarvel_parser::parser
