#pragma once
// Curve definitions of ~C and the rows of ~A: delimiters, quoting, wrapped
// rows, row widths, and typing of every cell.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_parser/parser/options.hpp"
#include "quarvel_parser/parser/sections.hpp"

namespace quarvel_parser::parser {

using quarvel_core::asset::CurveItem;

SectionItems<CurveItem> parse_curve_section(const SectionCapture& capture, const ReadOptions& options,
                                            std::vector<IngestIssue>& issues);

// One column per curve key, in key order, each with one value per row.
std::vector<std::vector<LasValue>> parse_data_section(const std::vector<BodyLine>& lines,
                                                      const std::vector<std::string>& curve_keys,
                                                      std::string_view delimiter, bool wrapped,
                                                      const std::vector<CompiledSubstitution>& substitutions,
                                                      const std::vector<ResolvedNullRule>& null_rules,
                                                      const ReadOptions& options, std::vector<IngestIssue>& issues);

// The same over the deferred body of a data capture (capture_sections with
// `defer_data`), or over its body lines when it has them.
std::vector<std::vector<LasValue>> parse_data_capture(const SectionCapture& capture,
                                                      const std::vector<std::string>& curve_keys,
                                                      std::string_view delimiter, bool wrapped,
                                                      const std::vector<CompiledSubstitution>& substitutions,
                                                      const std::vector<ResolvedNullRule>& null_rules,
                                                      const ReadOptions& options, std::vector<IngestIssue>& issues);
// The rows parse_data_capture reads, with its failures and issues, keeping
// no cell: for a reader that reports only the data's shape.
std::size_t count_data_capture_rows(const SectionCapture& capture, const std::vector<std::string>& curve_keys,
                                    std::string_view delimiter, bool wrapped,
                                    const std::vector<CompiledSubstitution>& substitutions,
                                    const std::vector<ResolvedNullRule>& null_rules, const ReadOptions& options,
                                    std::vector<IngestIssue>& issues);
// An unwrapped deferred body longer than this many bytes is read in chunks
// of about this size on the default pool (4 MiB unless set; tests set it
// small to put chunk ends everywhere).
void set_data_chunk_bytes(std::size_t bytes);
std::size_t data_chunk_bytes();
// Whether lines of plain numbers take the number-line reader (on unless
// set; tests turn it off to read every line by the general rules).
void set_plain_number_path(bool enabled);
bool plain_number_path();

// infer_delimiter over a data capture, deferred or not.
std::string infer_capture_delimiter(const SectionCapture& capture);

// "TAB", "COMMA" or "SPACE".
std::string infer_delimiter(const std::vector<BodyLine>& lines);
std::vector<std::string> split_data_line(std::string_view line, std::string_view delimiter);
std::vector<std::string> split_quoted_tokens(std::string_view line, char delimiter);
std::vector<std::string> split_whitespace_tokens(std::string_view line);
LasValue parse_token_to_value(std::string_view token, DType dtype, const std::vector<ResolvedNullRule>& rules);
std::optional<std::string> detect_index_unit(const CurveItem& index_curve, const SectionItems<HeaderItem>& well);

// The whitespace tokenizer's pattern, for the engine-backed path.
inline constexpr std::string_view kWhitespaceTokenPattern = "([^\\s\"']+)|\"([^\"]*)\"|'([^']*)'";

}  // namespace quarvel_parser::parser
